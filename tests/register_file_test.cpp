// The register named on the command line (-f FILE, --file FILE, --file=FILE) or by
// TALLYKEEP_FILE: the menu and every option work on that file, its journal and scratch
// files go beside it, and every message names it as it was given.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "tests/support/program_run.h"
#include "tests/support/screen_texts.h"

namespace fs = std::filesystem;

namespace {

using screen::ACCOUNT_NOT_SAVED;
using screen::CREATED;
using screen::NAME_PROMPT;
using screen::OPEN_FORM;

const std::string ANN = storedRecord(7, "Ann", 'S', 150);
const std::string BOB = storedRecord(8, "Bob", 'C', 900);
// Opens account 7 for Ann and ends.
const std::string OPEN_ANN = "1\n7\nAnn\nS\n150\n\n8\n\n";
// A function: MENU and CREDITS belong to another unit, whose statics may come later.
std::string openAnnScreen() { return MENU + OPEN_FORM + CREATED + MENU + CREDITS; }

RunOptions withArguments(std::vector<std::string> arguments,
                         std::vector<std::string> environment = {}) {
    RunOptions options;
    options.arguments = std::move(arguments);
    options.environment = std::move(environment);
    return options;
}

std::vector<std::string> namesIn(const fs::path& directory) {
    std::vector<std::string> names;
    for (const fs::directory_entry& entry : fs::directory_iterator(directory)) {
        names.push_back(entry.path().filename().string());
    }
    std::sort(names.begin(), names.end());
    return names;
}

// The ways of naming other/books.dat as the register.
struct Naming {
    const char* what;
    std::vector<std::string> arguments;
    std::vector<std::string> environment;
};

const std::vector<Naming>& namingsOfBooks() {
    static const std::vector<Naming> namings = {
        {"-f FILE", {"-f", "other/books.dat"}, {}},
        {"--file FILE", {"--file", "other/books.dat"}, {}},
        {"--file=FILE", {"--file=other/books.dat"}, {}},
        {"a prefix of --file", {"--fi", "other/books.dat"}, {}},
        {"TALLYKEEP_FILE", {}, {"TALLYKEEP_FILE=other/books.dat"}},
        {"-f beats TALLYKEEP_FILE", {"-f", "other/books.dat"}, {"TALLYKEEP_FILE=else.dat"}},
    };
    return namings;
}

TEST(RegisterFile, TheMenuWorksOnTheNamedRegisterAndLeavesTheCurrentDirectoryAlone) {
    for (const Naming& naming : namingsOfBooks()) {
        ProgramDir dir;
        fs::create_directory(dir.path() / "other");
        const RunOptions options = withArguments(naming.arguments, naming.environment);
        // An open makes the register; a second open, then a close, builds the new register
        // in a scratch file, which must be made beside it.
        const RunResult opened = dir.run(mainProgram(), OPEN_ANN, options);
        EXPECT_EQ(opened.out, openAnnScreen()) << naming.what;
        EXPECT_EQ(opened.err, "") << naming.what;
        EXPECT_EQ(opened.exitStatus, 0) << naming.what;
        const RunResult closed = dir.run(mainProgram(), "1\n8\nBob\nC\n900\n\n6\n7\n\n8\n\n",
                                         options);
        EXPECT_EQ(closed.exitStatus, 0) << naming.what;
        EXPECT_NE(closed.out.find(screen::DELETED), std::string::npos) << naming.what;
        EXPECT_EQ(dir.readFile("other/books.dat"), BOB) << naming.what;
        // Three changes, three lines after the header.
        const std::string journal = dir.readFile("other/books.log").value_or("");
        EXPECT_EQ(std::count(journal.begin(), journal.end(), '\n'), 4) << naming.what;
        EXPECT_EQ(dir.names(), std::vector<std::string>{"other"}) << naming.what;
        EXPECT_EQ(namesIn(dir.path() / "other"),
                  (std::vector<std::string>{"books.dat", "books.log"}))
            << naming.what;
    }
}

TEST(RegisterFile, AnEmptyVariableLeavesTheRegisterInTheCurrentDirectory) {
    ProgramDir dir;
    const RunResult run = dir.run(mainProgram(), OPEN_ANN, withArguments({}, {"TALLYKEEP_FILE="}));
    EXPECT_EQ(run.out, openAnnScreen());
    EXPECT_EQ(dir.store(), ANN);
    EXPECT_EQ(dir.names(), (std::vector<std::string>{"account.dat", "account.log"}));
}

// ".dat" becomes ".log"; any other name has ".log" added, so a journal kept beside a
// register of another name stays its journal, and "x.log" is never its own.
TEST(RegisterFile, TheJournalIsTheNameWithLogInPlaceOfDat) {
    struct Case {
        const char* file;
        const char* journal;
    };
    const Case cases[] = {
        {"books", "books.log"},         {"books.dat", "books.log"},
        {"books.txt", "books.txt.log"}, {"books.old.dat", "books.old.log"},
        {"x.log", "x.log.log"},         {".dat", ".dat.log"},
        {".reg", ".reg.log"},           {".reg.dat", ".reg.log"},
        {"a.b/c", "a.b/c.log"},         {"a.b/c.dat", "a.b/c.log"},
        {"./books.dat", "books.log"},
    };
    for (const Case& c : cases) {
        ProgramDir dir;
        fs::create_directory(dir.path() / "a.b");
        const RunResult run = dir.run(mainProgram(), OPEN_ANN, withArguments({"-f", c.file}));
        EXPECT_EQ(run.out, openAnnScreen()) << c.file;
        EXPECT_EQ(dir.readFile(c.file), ANN) << c.file;
        EXPECT_TRUE(dir.exists(c.journal)) << c.file;
        const RunResult history = dir.run(mainProgram(), "",
                                          withArguments({"--history", "-f", c.file}));
        EXPECT_EQ(history.exitStatus, 0) << c.file << history.err;
        EXPECT_NE(history.out.find("Ann"), std::string::npos) << c.file;
    }
}

TEST(RegisterFile, BehindALinkTheJournalAndScratchFilesGoBesideTheFileItNames) {
    ProgramDir dir;
    fs::create_directory(dir.path() / "other");
    fs::create_directory(dir.path() / "shared");
    dir.writeFile("shared/real.dat", ANN);
    fs::create_symlink("../shared/real.dat", dir.path() / "other" / "books.dat");
    const RunOptions options = withArguments({"-f", "other/books.dat"});
    const RunResult run = dir.run(mainProgram(), "1\n8\nBob\nC\n900\n\n6\n7\n\n8\n\n", options);
    EXPECT_EQ(run.exitStatus, 0);
    EXPECT_EQ(dir.readFile("shared/real.dat"), BOB);
    EXPECT_TRUE(fs::is_symlink(dir.path() / "other" / "books.dat"));
    EXPECT_EQ(namesIn(dir.path() / "other"), std::vector<std::string>{"books.dat"});
    EXPECT_EQ(namesIn(dir.path() / "shared"), (std::vector<std::string>{"real.dat", "real.log"}));
    EXPECT_EQ(dir.names(), (std::vector<std::string>{"other", "shared"}));
}

// The commands, run one after another on a register named in each way: each says what
// it did, and nothing but the register and its journal is left beside the file the name
// finally leads to (a transfer's intent file included).
TEST(RegisterFile, EveryCommandWorksOnTheNamedRegister) {
    struct Case {
        const char* what;
        std::vector<std::string> arguments;
        std::vector<std::string> environment;
        const char* directory;  // where the register's own file is, and its journal
        std::vector<std::string> names;
        const char* given;  // the register's name as given, which each change's result ends with
    };
    std::vector<Case> cases;
    for (const Naming& naming : namingsOfBooks()) {
        cases.push_back({naming.what,
                         naming.arguments,
                         naming.environment,
                         "other",
                         {"books.dat", "books.log"},
                         "other/books.dat"});
    }
    cases.push_back({"a name without extension",
                     {"-f", "other/books"},
                     {},
                     "other",
                     {"books", "books.log"},
                     "other/books"});
    cases.push_back({"behind a link",
                     {"--file=other/link.dat"},
                     {},
                     "shared",
                     {"real.dat", "real.log"},
                     "other/link.dat"});
    // The results of changes, to which the register's name is added; the reports' lines.
    const std::vector<std::pair<std::vector<std::string>, std::string>> steps = {
        {{"open", "7", "Ann", "S", "150"}, "open 7: balance 150"},
        {{"open", "8", "Bob", "C", "900"}, "open 8: balance 900"},
        {{"deposit", "7", "50"}, "deposit 7: balance 200"},
        {{"transfer", "8", "7", "100"}, "transfer 8 7: balances 800 300"},
        {{"withdraw", "7", "25"}, "withdraw 7: balance 275"},
        {{"edit", "7", "Ann Lee", "c"}, "edit 7: balance 275"},
        {{"show", "7"}, "7\tAnn Lee\tC\t275\n"},
        {{"close", "8"}, "close 8: balance 800"},
        {{"list"}, "7\tAnn Lee\tC\t275\n"},
    };
    for (const Case& c : cases) {
        ProgramDir dir;
        fs::create_directory(dir.path() / "other");
        fs::create_directory(dir.path() / "shared");
        fs::create_symlink("../shared/real.dat", dir.path() / "other" / "link.dat");
        const bool linked = std::string(c.directory) == "shared";
        // A link is followed only to a file that is there: an empty register.
        if (linked) dir.writeFile("shared/real.dat", "");
        for (const auto& [command, line] : steps) {
            std::vector<std::string> arguments = c.arguments;
            arguments.insert(arguments.end(), command.begin(), command.end());
            const RunResult run = dir.run(mainProgram(), "",
                                          withArguments(arguments, c.environment));
            const std::string said = line.ends_with('\n') ? line : line + " (" + c.given + ")\n";
            EXPECT_EQ(run.out, said) << c.what << ": " << command.front();
            EXPECT_EQ(run.err, "") << c.what << ": " << command.front();
            EXPECT_EQ(run.exitStatus, 0) << c.what << ": " << command.front();
        }
        std::vector<std::string> other = linked ? std::vector<std::string>{} : c.names;
        other.push_back("link.dat");
        std::sort(other.begin(), other.end());
        EXPECT_EQ(namesIn(dir.path() / "other"), other) << c.what;
        EXPECT_EQ(namesIn(dir.path() / "shared"), linked ? c.names : std::vector<std::string>{})
            << c.what;
        EXPECT_EQ(dir.names(), (std::vector<std::string>{"other", "shared"})) << c.what;
        // The journal has the header and a line for each change, two for the transfer.
        const std::string journal =
            dir.readFile(std::string(c.directory) + "/" + c.names[1]).value_or("");
        EXPECT_EQ(std::count(journal.begin(), journal.end(), '\n'), 9) << c.what;
    }
}

// Each option run on other/books.dat does what it does on account.dat in the current
// directory, and its messages name the register and its journal as given.
TEST(RegisterFile, EveryOptionWorksOnTheNamedRegister) {
    ProgramDir made;
    ASSERT_EQ(made.run(mainProgram(), "1\n7\nAnn\nS\n150\n\n1\n8\nBob\nC\n900\n\n8\n\n").exitStatus,
              0);
    const std::string store = made.store().value_or("");
    const std::string journal = made.readFile("account.log").value_or("");
    const std::string csv = "number,name,type,balance\n20,Cy,C,70\n";
    struct Case {
        const char* what;
        std::vector<std::string> arguments;
    };
    const Case cases[] = {
        {"--export-csv", {"--export-csv"}},
        {"--check", {"--check"}},
        {"--history", {"--history"}},
        {"--history NUMBER", {"--history", "8"}},
        {"--import-csv", {"--import-csv", "in.csv"}},
        {"--dry-run --import-csv", {"--dry-run", "--import-csv", "in.csv"}},
        {"--backup", {"--backup", "copies"}},
    };
    for (const Case& c : cases) {
        ProgramDir plain;
        plain.writeStore(store);
        plain.writeFile("account.log", journal);
        plain.writeFile("in.csv", csv);
        fs::create_directory(plain.path() / "copies");
        ProgramDir named;
        fs::create_directory(named.path() / "other");
        named.writeFile("other/books.dat", store);
        named.writeFile("other/books.log", journal);
        named.writeFile("in.csv", csv);
        fs::create_directory(named.path() / "copies");

        const RunResult expected = plain.run(mainProgram(), "", withArguments(c.arguments));
        std::vector<std::string> arguments = c.arguments;
        arguments.insert(arguments.begin(), {"-f", "other/books.dat"});
        const RunResult run = named.run(mainProgram(), "", withArguments(arguments));
        auto renamed = [](std::string text) {
            for (const auto& [from, to] :
                 {std::pair{"account.dat", "books.dat"}, std::pair{"account.log", "books.log"}}) {
                for (std::size_t at = text.find(from); at != std::string::npos;
                     at = text.find(from, at)) {
                    text.replace(at, std::string(from).size(), to);
                }
            }
            return text;
        };
        auto located = [](std::string text) {
            for (std::size_t at = text.find("books."); at != std::string::npos;
                 at = text.find("books.", at + 12)) {
                text.insert(at, "other/");
            }
            return text;
        };
        EXPECT_EQ(run.exitStatus, expected.exitStatus) << c.what;
        // The backup names its copies after the register's own files; the other options
        // name the register and its journal by their paths.
        const std::string out = c.arguments[0] == "--backup" ? renamed(expected.out)
                                                             : located(renamed(expected.out));
        EXPECT_EQ(run.out, out) << c.what;
        EXPECT_EQ(run.err, located(renamed(expected.err))) << c.what;
        EXPECT_EQ(named.readFile("other/books.dat"), plain.store()) << c.what;
        EXPECT_EQ(named.readFile("other/books.log"), plain.readFile("account.log")) << c.what;
        EXPECT_EQ(named.names(), (std::vector<std::string>{"copies", "in.csv", "other"})) << c.what;
        if (c.arguments[0] == "--backup") {
            EXPECT_EQ(named.readFile("copies/books.dat"), store);
            EXPECT_EQ(named.readFile("copies/books.log"), journal);
            EXPECT_EQ(namesIn(named.path() / "copies"),
                      (std::vector<std::string>{"books.dat", "books.log"}));
        }
    }
}

// A change's result names the register unless it is account.dat in the current
// directory, so a script run with TALLYKEEP_FILE set tells which register it changed; a
// name is shown as a record's name is, one line whatever it holds.
TEST(RegisterFile, AChangesResultNamesARegisterOtherThanTheDefault) {
    struct Case {
        const char* what;
        std::vector<std::string> arguments;
        std::vector<std::string> environment;
        const char* file;  // where the register is, from the current directory
        const char* result;
    };
    const Case cases[] = {
        {"the default", {}, {}, "account.dat", "deposit 7: balance 155\n"},
        {"named as the default",
         {"-f", "account.dat"},
         {},
         "account.dat",
         "deposit 7: balance 155\n"},
        {"the default by its path",
         {"-f", "./account.dat"},
         {},
         "account.dat",
         "deposit 7: balance 155\n"},
        {"-f", {"-f", "shop.dat"}, {}, "shop.dat", "deposit 7: balance 155 (shop.dat)\n"},
        {"TALLYKEEP_FILE",
         {},
         {"TALLYKEEP_FILE=shop.dat"},
         "shop.dat",
         "deposit 7: balance 155 (shop.dat)\n"},
        {"account.dat elsewhere",
         {"-f", "other/account.dat"},
         {},
         "other/account.dat",
         "deposit 7: balance 155 (other/account.dat)\n"},
        {"a line feed in the name",
         {"-f", "a\nb.dat"},
         {},
         "a\nb.dat",
         "deposit 7: balance 155 (a?b.dat)\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ProgramDir dir;
        fs::create_directory(dir.path() / "other");
        dir.writeFile(c.file, ANN);
        std::vector<std::string> arguments = c.arguments;
        arguments.insert(arguments.end(), {"deposit", "7", "5"});
        const RunResult run = dir.run(mainProgram(), "", withArguments(arguments, c.environment));
        EXPECT_EQ(run.out, c.result);
        EXPECT_EQ(run.err, "");
        EXPECT_EQ(run.exitStatus, 0);
        EXPECT_EQ(dir.readFile(c.file), storedRecord(7, "Ann", 'S', 155));
    }
    // A transfer's, a close's and an open's too.
    ProgramDir dir;
    dir.writeFile("shop.dat", ANN + BOB);
    const std::pair<std::vector<std::string>, const char*> changes[] = {
        {{"transfer", "8", "7", "100"}, "transfer 8 7: balances 800 250 (shop.dat)\n"},
        {{"close", "8"}, "close 8: balance 800 (shop.dat)\n"},
        {{"open", "9", "Cy", "C", "0"}, "open 9: balance 0 (shop.dat)\n"},
    };
    for (const auto& [command, result] : changes) {
        const RunResult run = dir.run(mainProgram(), "",
                                      withArguments(command, {"TALLYKEEP_FILE=shop.dat"}));
        EXPECT_EQ(run.out, result);
        EXPECT_EQ(run.exitStatus, 0);
    }
}

// A job on a register that is not there yet says what to do, naming a register given by
// name; a directory that is not there is the system's reason, which no first account
// mends. Nothing is made.
TEST(RegisterFile, AMissingRegisterSaysHowToMakeOne) {
    const std::string here =
        "tallykeep: no register here yet: open an account, or name one with -f\n";
    struct Case {
        std::vector<std::string> arguments;
        std::vector<std::string> environment;
        std::string err;
    };
    const Case cases[] = {
        {{"list"}, {}, here},
        {{"deposit", "7", "5"}, {}, here},
        {{"--export-csv"}, {}, here},
        {{"backup", "other"}, {}, here},
        {{"-f", "account.dat", "show", "7"}, {}, here},
        {{"check"},
         {"TALLYKEEP_FILE=shop.dat"},
         "tallykeep: shop.dat: no register yet: open an account in it, or name another with -f\n"},
        {{"-f", "other/shop.dat", "transfer", "7", "8", "1"},
         {},
         "tallykeep: other/shop.dat: no register yet: open an account in it, or name another "
         "with -f\n"},
        {{"-f", "nowhere/shop.dat", "close", "7"},
         {},
         "tallykeep: nowhere/shop.dat: No such file or directory\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.arguments));
        ProgramDir dir;
        fs::create_directory(dir.path() / "other");
        const RunResult run = dir.run(mainProgram(), "", withArguments(c.arguments, c.environment));
        EXPECT_EQ(run.out, "");
        EXPECT_EQ(run.err, c.err);
        EXPECT_EQ(run.exitStatus, 1);
        EXPECT_EQ(dir.names(), std::vector<std::string>{"other"});
        EXPECT_TRUE(namesIn(dir.path() / "other").empty());
    }
}

TEST(RegisterFile, ABackupIsRefusedInTheDirectoryOfTheNamedRegister) {
    ProgramDir dir;
    fs::create_directory(dir.path() / "other");
    dir.writeFile("other/books.dat", ANN);
    const RunResult run = dir.run(mainProgram(), "",
                                  withArguments({"-f", "other/books.dat", "--backup", "other"}));
    EXPECT_EQ(run.exitStatus, 1);
    EXPECT_EQ(run.err, "tallykeep: other: is the register's own directory\n");
    EXPECT_EQ(namesIn(dir.path() / "other"), std::vector<std::string>{"books.dat"});
}

TEST(RegisterFile, MessagesNameTheRegisterAsGiven) {
    ProgramDir dir;
    fs::create_directory(dir.path() / "other");
    // No register there yet; in a directory that is not there, the system's reason.
    RunResult run = dir.run(mainProgram(), "",
                            withArguments({"-f", "other/books.dat", "--export-csv"}));
    EXPECT_EQ(run.exitStatus, 1);
    EXPECT_EQ(run.out, "");
    EXPECT_EQ(run.err,
              "tallykeep: other/books.dat: no register yet: open an account in it, or "
              "name another with -f\n");
    run = dir.run(mainProgram(), "",
                  withArguments({"--export-csv"}, {"TALLYKEEP_FILE=nowhere/books.dat"}));
    EXPECT_EQ(run.err, "tallykeep: nowhere/books.dat: No such file or directory\n");
    // A directory as the register.
    run = dir.run(mainProgram(), "", withArguments({"-f", "other", "--export-csv"}));
    EXPECT_EQ(run.exitStatus, 1);
    EXPECT_EQ(run.err, "tallykeep: other: Is a directory\n");
    // A FIFO as the register is refused without waiting for a writer.
    ASSERT_EQ(::mkfifo((dir.path() / "other" / "books.dat").c_str(), 0600), 0);
    run = dir.run(mainProgram(), OPEN_ANN, withArguments({"-f", "other/books.dat"}));
    EXPECT_EQ(run.out, MENU + OPEN_FORM + ACCOUNT_NOT_SAVED +
                           "other/books.dat is not a regular file" + MENU + CREDITS);
    EXPECT_EQ(run.exitStatus, 0);
    EXPECT_EQ(namesIn(dir.path() / "other"), std::vector<std::string>{"books.dat"});
    EXPECT_EQ(dir.names(), std::vector<std::string>{"other"});
}

TEST(RegisterFile, ARegisterInADirectoryThatIsNotThereIsNotMade) {
    for (const char* file : {"nowhere/books.dat", "other"}) {
        ProgramDir dir;
        fs::create_directory(dir.path() / "other");
        const RunResult run = dir.run(mainProgram(), OPEN_ANN, withArguments({"--file", file}));
        const std::string reason = std::string(file) == "other" ? "Is a directory"
                                                                : "No such file or directory";
        EXPECT_EQ(run.out, MENU + OPEN_FORM + ACCOUNT_NOT_SAVED + reason + MENU + CREDITS) << file;
        EXPECT_EQ(dir.names(), std::vector<std::string>{"other"}) << file;
        EXPECT_TRUE(namesIn(dir.path() / "other").empty()) << file;
    }
}

TEST(RegisterFile, AFileOptionWithoutItsFileIsMisuse) {
    struct Case {
        std::vector<std::string> arguments;
        const char* complaint;
    };
    const Case cases[] = {
        {{"-f"}, "option '--file' requires an argument"},
        {{"--file"}, "option '--file' requires an argument"},
        {{"--export-csv", "-f"}, "option '--file' requires an argument"},
        {{"-f", ""}, "invalid register file ''"},
        {{"--file="}, "invalid register file ''"},
        {{"-f", "a.dat", "extra"}, "unknown command 'extra'"},
        {{"-f", "a.dat", "--check", "--export-csv"}, "only one option may be given"},
        {{"-f", "a.dat", "--dry-run"}, "option '--dry-run' needs --import-csv"},
    };
    for (const Case& c : cases) {
        ProgramDir dir;
        const RunResult run = dir.run(mainProgram(), "", withArguments(c.arguments));
        EXPECT_EQ(run.exitStatus, 2) << c.complaint;
        EXPECT_EQ(run.out, "") << c.complaint;
        EXPECT_EQ(run.err, std::string("tallykeep: ") + c.complaint +
                               "\nTry 'tallykeep --help' for more information.\n");
        EXPECT_TRUE(dir.names().empty()) << c.complaint;
    }
}

// A journal named as the register is refused by every job before a record is read or
// written: its lines would be taken for records, and a change would write over them.
TEST(RegisterFile, AJournalNamedAsTheRegisterIsRefusedWithNothingWritten) {
    ProgramDir dir;
    RunOptions first;
    first.arguments = {"open", "1", "Ann", "S", "5"};
    ASSERT_EQ(dir.run(mainProgram(), "", first).exitStatus, 0);
    dir.writeFile("rows.csv", "number,name,type,balance\r\n2,Bo,C,1\r\n");
    const std::string journal = dir.readFile("account.log").value_or("");
    const std::string refused = "tallykeep: account.log: is a journal, not a register\n";
    const std::vector<std::vector<std::string>> jobs = {
        {"open", "2", "Bo", "C", "5"},
        {"deposit", "1", "5"},
        {"withdraw", "1", "1"},
        {"edit", "1", "X", "S"},
        {"close", "1"},
        {"transfer", "1", "2", "1"},
        {"import", "rows.csv"},
        {"list"},
        {"show", "1"},
        {"--check"},
        {"backup", "bk"},
    };
    fs::create_directory(dir.path() / "bk");
    for (std::vector<std::string> job : jobs) {
        SCOPED_TRACE(job.front());
        RunOptions options;
        job.insert(job.begin(), {"-f", "account.log"});
        options.arguments = job;
        const RunResult run = dir.run(mainProgram(), "", options);
        EXPECT_EQ(run.out, "");
        EXPECT_EQ(run.err, refused);
        EXPECT_EQ(run.exitStatus, 1);
        EXPECT_EQ(dir.readFile("account.log"), journal);
        EXPECT_TRUE(fs::is_empty(dir.path() / "bk"));
    }
    // The menu's deposit: the register cannot be opened, and the menu goes on.
    RunOptions menu;
    menu.arguments = {"-f", "account.log"};
    const RunResult run = dir.run(mainProgram(), "2\n1\n5\n\n8\n\n", menu);
    EXPECT_NE(run.err.find(refused), std::string::npos) << run.err;
    EXPECT_EQ(run.exitStatus, 0);
    EXPECT_EQ(dir.readFile("account.log"), journal);
}

}  // namespace
