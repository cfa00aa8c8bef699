// Every job in every surrounding: the commands of the command table, and the menu's
// changes and list, each run end to end in a fresh directory laid out as one surrounding,
// and held to one promise in every cell:
//   - done (status 0; for the menu, the register changed) means on disk: the register as a
//     plain directory leaves it, the journal's torn tail cut and new lines that replay to
//     that register (or the journal untouched and one warning), every other file as before;
//   - refused or failed means the register, the journal and every file and name of the
//     directories as before, byte for byte, and one line on standard error;
//   - never a signal (but the one a cell sends, and then nothing changed), never a hang
//     past the cell's deadline, never a file touched that is not the register's.
//
// The cells are not the whole cross product. Rows are surroundings, columns jobs:
//   - the surroundings of the files (where the register lives, what the register, its
//     journal account.log, a scratch name Temp.dat.* and the intent name account.transfer
//     are, the stored names and the journal's shapes) run every job but those that never
//     reach the file varied (untouchedJobs), so a new command joins them the day its row
//     is written;
//   - the standard streams run every job too (each writes its result or report its own
//     way, and a refusal must not wait on input), but the menu is left out where its
//     input never comes (it is meant to wait for its operator);
//   - signals and limits run only REPRESENTATIVE jobs, one per way of going to disk: an
//     append (open), a rewrite (deposit), two records and an intent (transfer), a
//     replacement (close, import), a copy (backup), a report (list) and the menu's.
// The cells that today's program fails for a known reason are in KNOWN_FAULTS, skipped.
#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <map>
#include <memory>
#include <optional>
#include <random>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "shell/command_line.h"
#include "tests/support/append_only.h"
#include "tests/support/cell_run.h"
#include "tests/support/fault_run.h"
#include "tests/support/history_rows.h"
#include "tests/support/journal_replay.h"
#include "tests/support/program_run.h"

namespace {

namespace fs = std::filesystem;

// ---------------------------------------------------------------------------------------
// The fixture register, its journal and the inputs the jobs need.

const std::string& HEADER = JOURNAL_HEADER;
// What a journal the job makes starts with.
const std::string& NEW_HEADER = NEW_JOURNAL_HEADER;
const std::string ANN = storedRecord(7, "Ann", 'S', 1000);
const std::string BOB = storedRecord(9, "Bob", 'C', 50);
const std::string REGISTER = ANN + BOB;
const std::string OPEN_ANN = "2026-03-01T09:00:00Z,ann,tallykeep,open,7,Ann,S,1000,,,,\r\n";
const std::string OPEN_BOB = "2026-03-01T09:00:00Z,ann,tallykeep,open,9,Bob,C,50,,,,\r\n";
const std::string JOURNAL = HEADER + OPEN_ANN + OPEN_BOB;
const std::string IMPORT_CSV = "number,name,type,balance\n5,Eve,S,10\n";

// The operands each command takes on the fixture register, by its word. Every command of
// the table must have its entry here (CommandTable.EveryCommandHasItsOperands fails
// otherwise), so a new command cannot miss the matrix. An option among them (a word
// starting with "--") runs in every cell of its command.
const std::map<std::string, std::vector<std::string>> OPERANDS = {
    {"open", {"5", "Eve", "S", "10", "--duplicate"}},
    // A memo and a value date ride on some changes, so the journal's longer lines meet
    // every surrounding too.
    {"deposit", {"7", "1", "--memo", "Friday's takings, \"cash\""}},
    {"withdraw", {"7", "1"}},
    {"transfer", {"7", "9", "1", "--date", "2027-01-01"}},
    {"edit", {"7", "Ann Lee", "C"}},
    {"close", {"9"}},
    {"show", {"9"}},
    {"list", {}},
    {"history", {"7"}},
    {"export", {}},
    {"import", {"in.csv", "--duplicates"}},
    {"check", {}},
    {"backup", {"bk"}},
    {"help", {"deposit"}},
};

// The menu's changes and its list, as scripted sessions. Each answer after the account
// number is one that the menu, were the job refused at that prompt, takes as no choice
// (9, a name's letters) or as the exit, so a refusal changes nothing on the way out.
struct MenuJob {
    std::string name;
    std::string input;
};
const std::vector<MenuJob> MENU_JOBS = {
    {"menu_1_open", "1\n5\nEve\nS\n9\n\n8\n\n"}, {"menu_2_deposit", "2\n7\n9\n\n8\n\n"},
    {"menu_3_withdraw", "3\n7\n9\n\n8\n\n"},     {"menu_5_list", "5\n\n8\n\n"},
    {"menu_6_close", "6\n9\n\n8\n\n"},           {"menu_7_edit", "7\n7\nAnn Lee\nc\n9\n\n8\n\n"},
};

struct Job {
    std::string name;  // the command's word, or the menu job's name
    bool menu = false;
    std::vector<std::string> arguments;  // a command's word and operands
    std::string input;                   // the menu's session
    bool known = true;                   // false: a command with no entry in OPERANDS
};

std::vector<Job> everyJob() {
    std::vector<Job> jobs;
    for (const CommandRow& row : commandRows()) {
        Job job{std::string(row.name), false, {}, {}, true};
        job.arguments = {std::string(row.name)};
        const auto operands = OPERANDS.find(job.name);
        job.known = operands != OPERANDS.end();
        if (job.known) {
            job.arguments.insert(job.arguments.end(), operands->second.begin(),
                                 operands->second.end());
        }
        jobs.push_back(job);
    }
    for (const MenuJob& m : MENU_JOBS) jobs.push_back(Job{m.name, true, {}, m.input});
    return jobs;
}

// The jobs whose status 1, with what they found on standard output and nothing on
// standard error, is their verdict on the register, not a refusal.
const std::set<std::string> FINDS = {"check"};

const std::set<std::string> REPRESENTATIVE = {"open",   "deposit", "transfer", "close",
                                              "import", "backup",  "list",     "menu_6_close"};

// The jobs that never look at a scratch name (they neither build a register nor report
// leftovers), at the journal, or at standard input while their operator is away.
const std::vector<std::string> NO_SCRATCH = {
    "deposit",        "withdraw",        "edit",        "show",       "list", "history", "export",
    "menu_2_deposit", "menu_3_withdraw", "menu_5_list", "menu_7_edit"};
const std::vector<std::string> NO_JOURNAL = {"show", "list", "export", "menu_5_list"};
const std::vector<std::string> WAITS_FOR_ITS_OPERATOR = {"menu_1_open",     "menu_2_deposit",
                                                         "menu_3_withdraw", "menu_5_list",
                                                         "menu_6_close",    "menu_7_edit"};

// ---------------------------------------------------------------------------------------
// The cells that today's program fails for a reason already known. Each cell here is
// skipped with its fault's description; once the fault is mended, its lines go.

// Every job of the matrix today.
const std::vector<std::string> ALL_JOBS = {
    "open",       "deposit",     "withdraw",       "transfer",        "edit",        "close",
    "show",       "list",        "history",        "export",          "import",      "check",
    "backup",     "menu_1_open", "menu_2_deposit", "menu_3_withdraw", "menu_5_list", "menu_6_close",
    "menu_7_edit"};

struct KnownFault {
    std::vector<std::string> surroundings;
    std::vector<std::string> jobs;
    std::string fault;
};

// Empty while every cell keeps its promise; a fault found and not yet mended goes here,
// with the cells it breaks, so that it is told rather than hidden.
const std::vector<KnownFault> KNOWN_FAULTS = {};

const KnownFault* knownFault(const std::string& surrounding, const std::string& job) {
    for (const KnownFault& known : KNOWN_FAULTS) {
        const auto has = [](const std::vector<std::string>& names, const std::string& name) {
            return std::find(names.begin(), names.end(), name) != names.end();
        };
        if (has(known.surroundings, surrounding) && has(known.jobs, job)) return &known;
    }
    return nullptr;
}

// ---------------------------------------------------------------------------------------
// A surrounding lays the files out in a scene.

constexpr uid_t OWNER = 4242;
constexpr gid_t GROUP = 4343;
constexpr uid_t COLLEAGUE = 4545;

bool runningAsRoot() { return ::geteuid() == 0; }

struct Scene {
    std::unique_ptr<ProgramDir> work;
    std::unique_ptr<ProgramDir> elsewhere;
    fs::path registerFile;                   // where the register's bytes are
    fs::path journalFile;                    // the name of the journal beside it
    std::vector<std::string> leadArguments;  // before the job's own
    std::optional<uid_t> uid;
    std::optional<gid_t> gid;
    std::vector<gid_t> groups;
    mode_t umask = 022;
    // What the program reads as its register and journal, as a plain directory gives
    // them to the reference run; nullopt: none.
    std::optional<std::string> registerBytes = REGISTER;
    std::optional<std::string> journalBytes = JOURNAL;
    std::vector<fs::path> appendOnly;  // cleared before the directories go
    std::string skip;                  // not empty: this cell cannot be laid out here

    Scene() : work(std::make_unique<ProgramDir>()) {
        registerFile = work->path() / "account.dat";
        journalFile = work->path() / "account.log";
    }
    ~Scene() {
        for (const fs::path& file : appendOnly) setAppendOnly(file, false);
        std::error_code ignored;
        fs::permissions(work->path(), fs::perms::owner_all, fs::perm_options::add, ignored);
    }
    Scene(const Scene&) = delete;
    Scene& operator=(const Scene&) = delete;

    fs::path at(const std::string& name) const { return work->path() / name; }

    void makeAppendOnly(const fs::path& file) {
        if (setAppendOnly(file, true)) {
            appendOnly.push_back(file);
        } else {
            skip = "the append-only flag cannot be set here (needs root on ext4, xfs or tmpfs)";
        }
    }

    // The run is made as OWNER, who owns every file of the work directory, so that a mode
    // keeps root's rights out; as another user the files are already out of reach.
    void runAsTheOwner() {
        if (!runningAsRoot()) return;
        work->shareWithEveryone();
        for (const fs::directory_entry& entry : fs::recursive_directory_iterator(work->path())) {
            EXPECT_EQ(::lchown(entry.path().c_str(), OWNER, OWNER), 0) << entry.path();
        }
        uid = OWNER;
        gid = OWNER;
    }
};

// The fixture: the register and journal (each when given), the import's input and the
// backup's empty directory.
void lay(Scene& s, const std::optional<std::string>& store,
         const std::optional<std::string>& journal) {
    if (store) s.work->writeStore(*store);
    if (journal) s.work->writeFile("account.log", *journal);
    s.work->writeFile("in.csv", IMPORT_CSV);
    fs::create_directory(s.at("bk"));
    s.registerBytes = store;
    s.journalBytes = journal;
}

void layPlain(Scene& s) { lay(s, REGISTER, JOURNAL); }

// The register in a setgid directory its group shares (umask 002), run by `who`, a member.
void layGroupShared(Scene& s, uid_t who) {
    if (!runningAsRoot()) {
        s.skip = "a second user needs root";
        return;
    }
    layPlain(s);
    s.work->shareWithEveryone();
    for (const fs::directory_entry& e : fs::recursive_directory_iterator(s.work->path())) {
        EXPECT_EQ(::lchown(e.path().c_str(), OWNER, GROUP), 0);
        EXPECT_EQ(::chmod(e.path().c_str(), e.is_directory() ? 02775 : 0664), 0);
    }
    EXPECT_EQ(::chown(s.work->path().c_str(), 0, GROUP), 0);
    EXPECT_EQ(::chmod(s.work->path().c_str(), 02775), 0);
    s.umask = 002;
    s.uid = who;
    s.gid = who;
    s.groups = {GROUP};
}

// Replaces `name` in the work directory by a thing of `kind`; the register's bytes stay
// in account.dat for the hard link.
enum class Kind {
    Absent,
    DanglingLink,
    Directory,
    Fifo,
    HardLinkToRegister,
    Unwritable,
    AppendOnly
};

void replaceBy(Scene& s, const std::string& name, Kind kind, const std::string& bytes) {
    const fs::path file = s.at(name);
    fs::remove(file);
    switch (kind) {
    case Kind::Absent:
        break;
    case Kind::DanglingLink:
        // Into a directory that is not there, so nothing can be made through it.
        fs::create_symlink("gone/" + name, file);
        break;
    case Kind::Directory:
        fs::create_directory(file);
        break;
    case Kind::Fifo:
        EXPECT_EQ(::mkfifo(file.c_str(), 0644), 0);
        break;
    case Kind::HardLinkToRegister:
        fs::create_hard_link(s.at("account.dat"), file);
        break;
    case Kind::Unwritable:
        s.work->writeFile(name, bytes);
        s.runAsTheOwner();
        fs::permissions(file,
                        fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read);
        break;
    case Kind::AppendOnly:
        s.work->writeFile(name, bytes);
        s.makeAppendOnly(file);
        break;
    }
}

std::string storeWithName(const std::string& name) {
    return storedRecord(7, name, 'S', 1000) + BOB;
}

enum class Moment { None, Random, AfterResult };
enum class Limit { None, Descriptors, AddressSpace, FileSize };

struct Surrounding {
    std::string name;
    std::function<void(Scene&)> build;
    std::vector<std::string> untouchedJobs = {};
    bool representativeOnly = false;
    InputKind in = InputKind::Script;
    OutputKind out = OutputKind::Pipe;
    OutputKind err = OutputKind::Pipe;
    int signal = 0;
    Moment moment = Moment::None;
    Limit limit = Limit::None;
    bool mustRefuse = false;  // every job must be refused here
    // Whether a report says here what it says in a plain directory: false where it
    // speaks of what the surrounding put beside or in place of the register.
    bool sameWords = true;
};

std::vector<Surrounding> placements() {
    return {
        {"register_behind_a_symlink",
         [](Scene& s) {
             s.elsewhere = std::make_unique<ProgramDir>();
             s.elsewhere->writeFile("books.dat", REGISTER);
             s.elsewhere->writeFile("books.log", JOURNAL);
             lay(s, std::nullopt, std::nullopt);
             s.registerBytes = REGISTER;
             s.journalBytes = JOURNAL;
             fs::create_symlink(s.elsewhere->path() / "books.dat", s.at("account.dat"));
             s.registerFile = s.elsewhere->path() / "books.dat";
             s.journalFile = s.elsewhere->path() / "books.log";
         }},
        {"register_by_its_second_hard_link",
         [](Scene& s) {
             layPlain(s);
             fs::create_hard_link(s.at("account.dat"), s.at("books.dat"));
         }},
        {"register_on_tmpfs",
         [](Scene& s) {
             if (::access("/dev/shm", W_OK) != 0) {
                 s.skip = "/dev/shm is not a writable tmpfs here";
                 return;
             }
             const char* old = std::getenv("TMPDIR");
             const std::string kept = old != nullptr ? old : "";
             ::setenv("TMPDIR", "/dev/shm", 1);
             s.work = std::make_unique<ProgramDir>();
             if (old != nullptr) {
                 ::setenv("TMPDIR", kept.c_str(), 1);
             } else {
                 ::unsetenv("TMPDIR");
             }
             s.registerFile = s.at("account.dat");
             s.journalFile = s.at("account.log");
             layPlain(s);
         }},
        {"register_in_a_read_only_directory",
         [](Scene& s) {
             layPlain(s);
             s.runAsTheOwner();
             if (runningAsRoot()) {
                 EXPECT_EQ(::chown(s.work->path().c_str(), 0, 0), 0);
             }
             fs::permissions(s.work->path(), fs::perms::owner_read | fs::perms::owner_exec |
                                                 fs::perms::group_read | fs::perms::group_exec |
                                                 fs::perms::others_read | fs::perms::others_exec);
         }},
        {"register_group_shared_run_by_its_owner", [](Scene& s) { layGroupShared(s, OWNER); }},
        {"register_group_shared_run_by_a_colleague",
         [](Scene& s) { layGroupShared(s, COLLEAGUE); }},
        {"register_with_an_acl",
         [](Scene& s) {
             layPlain(s);
             const std::string acl = accessAcl(4444);
             if (::setxattr(s.registerFile.c_str(), "system.posix_acl_access", acl.data(),
                            acl.size(), 0) != 0) {
                 s.skip = "the file system keeps no ACL";
             }
         }},
        // The journal named as the register: whatever the job, it must not take it for one.
        {"file_option_naming_the_journal",
         [](Scene& s) {
             layPlain(s);
             s.leadArguments = {"-f", "account.log"};
             s.registerBytes = JOURNAL;
         },
         {},
         false,
         InputKind::Script,
         OutputKind::Pipe,
         OutputKind::Pipe,
         0,
         Moment::None,
         Limit::None,
         true},
    };
}

struct KindRow {
    const char* name;
    Kind kind;
};
const KindRow KINDS[] = {
    {"absent", Kind::Absent},
    {"a_dangling_link", Kind::DanglingLink},
    {"a_directory", Kind::Directory},
    {"a_fifo", Kind::Fifo},
    {"a_hard_link_to_the_register", Kind::HardLinkToRegister},
    {"unwritable", Kind::Unwritable},
    {"append_only", Kind::AppendOnly},
};

std::vector<Surrounding> neighbours() {
    std::vector<Surrounding> rows;
    for (const KindRow& k : KINDS) {
        const Kind kind = k.kind;
        if (kind != Kind::HardLinkToRegister) {
            rows.push_back({std::string("register_") + k.name, [kind](Scene& s) {
                                layPlain(s);
                                replaceBy(s, "account.dat", kind, REGISTER);
                                const bool readable = kind == Kind::Unwritable ||
                                                      kind == Kind::AppendOnly;
                                s.registerBytes = readable ? std::optional<std::string>(REGISTER)
                                                           : std::nullopt;
                            }});
        }
        rows.push_back(
            {std::string("journal_") + k.name,
             [kind](Scene& s) {
                 layPlain(s);
                 replaceBy(s, "account.log", kind, JOURNAL);
                 const bool readable = kind == Kind::Unwritable || kind == Kind::AppendOnly;
                 s.journalBytes = readable ? std::optional<std::string>(JOURNAL) : std::nullopt;
             },
             NO_JOURNAL});
        if (kind == Kind::Absent) continue;  // the plain layout has neither of these
        rows.push_back({std::string("scratch_name_") + k.name,
                        [kind](Scene& s) {
                            layPlain(s);
                            replaceBy(s, "Temp.dat.Abc123", kind, "a file of the user's");
                        },
                        NO_SCRATCH});
        rows.push_back({std::string("intent_") + k.name, [kind](Scene& s) {
                            layPlain(s);
                            replaceBy(s, "account.transfer", kind, "not an intent\n");
                        }});
    }
    rows.push_back({"scratch_name_without_its_suffix",
                    [](Scene& s) {
                        layPlain(s);
                        s.work->writeFile("Temp.dat", "the user's own Temp.dat");
                    },
                    NO_SCRATCH});
    return rows;
}

std::vector<Surrounding> storedNamesAndJournals() {
    const struct {
        const char* name;
        std::string bytes;
    } names[] = {
        {"name_with_a_cr", "Ann\rLee"},
        {"name_with_an_lf", "Ann\nLee"},
        {"name_with_cr_lf", "Ann\r\nLee"},
        {"name_with_other_control_bytes", "\x1b[2J\x07\x7f\x01"},
        {"name_with_invalid_utf8", "\xff\xfe\xc3(\x80\xed\xa0\x80"},
        {"name_filling_its_field", std::string(50, 'N')},
    };
    std::vector<Surrounding> rows;
    for (const auto& n : names) {
        const std::string bytes = n.bytes;
        rows.push_back({n.name, [bytes](Scene& s) { lay(s, storeWithName(bytes), std::nullopt); }});
    }
    rows.push_back({"journal_with_times_going_backwards", [](Scene& s) {
                        std::string later = OPEN_ANN;
                        later.replace(0, 20, "2026-03-02T09:00:00Z");
                        lay(s, REGISTER, HEADER + later + OPEN_BOB);
                    }});
    rows.push_back({"journal_cut_to_its_header", [](Scene& s) { lay(s, REGISTER, HEADER); }});
    rows.push_back({"journal_with_a_torn_tail",
                    [](Scene& s) { lay(s, REGISTER, JOURNAL + OPEN_ANN.substr(0, 30)); }});
    return rows;
}

std::vector<Surrounding> streams() {
    const auto plain = [](Scene& s) { layPlain(s); };
    std::vector<Surrounding> rows = {
        {"stdin_closed", plain, {}, false, InputKind::Closed},
        {"stdin_a_directory", plain, {}, false, InputKind::Directory},
        {"stdin_an_open_pipe_never_written", plain, WAITS_FOR_ITS_OPERATOR, false,
         InputKind::SilentPipe},
        // Every job but the open and the import is refused: a refusal must not wait either.
        {"stdin_an_open_pipe_never_written_and_no_register",
         [](Scene& s) { lay(s, std::nullopt, std::nullopt); }, WAITS_FOR_ITS_OPERATOR, false,
         InputKind::SilentPipe},
        {"stdout_closed", plain, {}, false, InputKind::Script, OutputKind::Closed},
        {"stdout_dev_full", plain, {}, false, InputKind::Script, OutputKind::Full},
        {"stderr_closed",
         plain,
         {},
         false,
         InputKind::Script,
         OutputKind::Pipe,
         OutputKind::Closed},
        {"stderr_dev_full",
         plain,
         {},
         false,
         InputKind::Script,
         OutputKind::Pipe,
         OutputKind::Full},
    };
    return rows;
}

std::vector<Surrounding> signalsAndLimits() {
    const auto plain = [](Scene& s) { layPlain(s); };
    std::vector<Surrounding> rows;
    const struct {
        const char* name;
        int signal;
    } signals[] = {{"sigint", SIGINT}, {"sigterm", SIGTERM}, {"sighup", SIGHUP}};
    for (const auto& sig : signals) {
        Surrounding random{std::string(sig.name) + "_at_random_moments", plain};
        random.representativeOnly = true;
        random.signal = sig.signal;
        random.moment = Moment::Random;
        rows.push_back(random);
        Surrounding after{std::string(sig.name) + "_at_every_mask_change_to_the_end", plain};
        after.representativeOnly = true;
        after.signal = sig.signal;
        after.moment = Moment::AfterResult;
        rows.push_back(after);
    }
    for (const auto& [name, limit] : {std::pair{"ulimit_n_low", Limit::Descriptors},
                                      std::pair{"ulimit_v_low", Limit::AddressSpace},
                                      std::pair{"ulimit_f_low", Limit::FileSize}}) {
        Surrounding row{name, plain};
        row.representativeOnly = true;
        row.limit = limit;
        rows.push_back(row);
    }
    return rows;
}

std::vector<Surrounding> everySurrounding() {
    std::vector<Surrounding> all;
    for (std::vector<Surrounding> part : {placements(), neighbours()}) {
        for (Surrounding& row : part) row.sameWords = false;
        all.insert(all.end(), part.begin(), part.end());
    }
    for (const auto& part : {storedNamesAndJournals(), streams(), signalsAndLimits()}) {
        all.insert(all.end(), part.begin(), part.end());
    }
    return all;
}

// ---------------------------------------------------------------------------------------
// What the directories hold: every name, its kind, bytes (a link's target), owner, mode,
// inode and access ACL. FIFOs are never opened.

struct Entry {
    char kind = '?';
    std::string bytes;
    mode_t mode = 0;
    uid_t uid = 0;
    gid_t gid = 0;
    ino_t inode = 0;
    std::string acl;

    bool sameButBytes(const Entry& o) const {
        return kind == o.kind && mode == o.mode && uid == o.uid && gid == o.gid && acl == o.acl;
    }
    bool operator==(const Entry& o) const {
        return sameButBytes(o) && bytes == o.bytes && inode == o.inode;
    }
};

using Snapshot = std::map<std::string, Entry>;

std::string slurp(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

std::string aclOf(const fs::path& file) {
    char buffer[256];
    const ssize_t n = ::lgetxattr(file.c_str(), "system.posix_acl_access", buffer, sizeof buffer);
    return n > 0 ? std::string(buffer, static_cast<std::size_t>(n)) : std::string();
}

void addEntry(Snapshot& snapshot, const std::string& key, const fs::path& file) {
    struct stat st {};
    if (::lstat(file.c_str(), &st) != 0) return;
    Entry e;
    e.mode = st.st_mode & 07777;
    e.uid = st.st_uid;
    e.gid = st.st_gid;
    e.inode = st.st_ino;
    e.acl = aclOf(file);
    if (S_ISREG(st.st_mode)) {
        e.kind = 'f';
        e.bytes = slurp(file);
    } else if (S_ISLNK(st.st_mode)) {
        e.kind = 'l';
        e.bytes = fs::read_symlink(file).string();
    } else if (S_ISDIR(st.st_mode)) {
        e.kind = 'd';
    } else if (S_ISFIFO(st.st_mode)) {
        e.kind = 'p';
    }
    snapshot[key] = e;
}

struct Roots {
    std::vector<std::pair<std::string, fs::path>> dirs;  // label, directory

    explicit Roots(const Scene& s) {
        dirs.emplace_back("w", s.work->path());
        if (s.elsewhere) dirs.emplace_back("e", s.elsewhere->path());
    }
    // The snapshot key of `file`, a path in one of the directories.
    std::string keyOf(const fs::path& file) const {
        for (const auto& [label, dir] : dirs) {
            const fs::path relative = file.lexically_relative(dir);
            if (!relative.empty() && *relative.begin() != "..")
                return label + "/" + relative.string();
        }
        return "?" + file.string();
    }
    Snapshot take() const {
        Snapshot snapshot;
        for (const auto& [label, dir] : dirs) {
            for (const fs::directory_entry& entry : fs::recursive_directory_iterator(dir)) {
                addEntry(snapshot, keyOf(entry.path()), entry.path());
            }
        }
        return snapshot;
    }
};

std::string describe(const Snapshot& before, const Snapshot& after) {
    std::ostringstream out;
    for (const auto& [key, entry] : before) {
        const auto found = after.find(key);
        if (found == after.end()) {
            out << "  " << key << " is gone\n";
        } else if (!(found->second == entry)) {
            out << "  " << key << " changed"
                << (found->second.bytes != entry.bytes ? " (bytes)" : "")
                << (found->second.inode != entry.inode ? " (inode)" : "")
                << (!found->second.sameButBytes(entry) ? " (kind, owner, mode or ACL)" : "")
                << "\n";
        }
    }
    for (const auto& [key, entry] : after) {
        if (!before.contains(key)) out << "  " << key << " is new\n";
    }
    return out.str();
}

// The bytes of a regular file, following links; nullopt for anything else.
std::optional<std::string> regularBytes(const fs::path& file) {
    struct stat st {};
    if (::stat(file.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return std::nullopt;
    return slurp(file);
}

std::size_t lineCount(const std::string& text) {
    return static_cast<std::size_t>(std::count(text.begin(), text.end(), '\n'));
}

bool oneLine(const std::string& text) {
    return lineCount(text) == 1 && text.back() == '\n' && text.starts_with("tallykeep");
}

// A CR or LF that is not part of a CRLF.
bool holdsBareLineEnd(const std::string& text) {
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '\r' && (i + 1 == text.size() || text[i + 1] != '\n')) return true;
        if (text[i] == '\n' && (i == 0 || text[i - 1] != '\r')) return true;
    }
    return false;
}

// The CRLFs in a journal: its header and whole lines.
std::size_t lineEnds(const std::optional<std::string>& journal) {
    std::size_t count = 0;
    for (std::size_t at = 0; journal && (at = journal->find("\r\n", at)) != std::string::npos;
         at += 2) {
        ++count;
    }
    return journal ? count : 1;
}

// What the job does in a plain directory from the same register and journal.
struct Reference {
    RunResult run;
    std::optional<std::string> store;
    std::optional<std::string> journal;
    std::vector<std::string> backup;  // the copies' bytes, sorted
    long microseconds = 0;
};

std::vector<std::string> backupCopies(const fs::path& dir) {
    std::vector<std::string> copies;
    if (!fs::is_directory(dir)) return copies;
    for (const fs::directory_entry& e : fs::directory_iterator(dir)) {
        copies.push_back(regularBytes(e.path()).value_or("<not a file>"));
    }
    std::sort(copies.begin(), copies.end());
    return copies;
}

std::vector<std::string> argumentsOf(const Scene& s, const Job& job) {
    std::vector<std::string> arguments = s.leadArguments;
    arguments.insert(arguments.end(), job.arguments.begin(), job.arguments.end());
    return arguments;
}

Reference referenceRun(const Scene& cell, const Job& job) {
    Scene plain;
    lay(plain, cell.registerBytes, cell.journalBytes);
    RunOptions options;
    options.arguments = job.arguments;
    options.timeoutSeconds = 10;
    const auto start = std::chrono::steady_clock::now();
    Reference ref;
    ref.run = plain.work->run(mainProgram(), job.input, options);
    ref.microseconds = static_cast<long>(std::chrono::duration_cast<std::chrono::microseconds>(
                                             std::chrono::steady_clock::now() - start)
                                             .count());
    ref.store = regularBytes(plain.at("account.dat"));
    ref.journal = regularBytes(plain.at("account.log"));
    ref.backup = backupCopies(plain.at("bk"));
    EXPECT_EQ(ref.run.signal, 0) << "the job in a plain directory: " << ref.run.err;
    return ref;
}

// ---------------------------------------------------------------------------------------
// One run of a cell and its judgement.

struct Trial {
    CellLaunch launch;        // argv empty: the plain program with the job's arguments
    std::string what;         // for the messages
    bool viaOptions = false;  // run through ProgramDir::run, as another user
};

CellOutcome runTrial(const Scene& s, const Job& job, const Surrounding& row, Trial trial) {
    if (s.uid) {
        RunOptions options;
        options.arguments = argumentsOf(s, job);
        options.timeoutSeconds = 10;
        options.uid = s.uid;
        options.gid = s.gid;
        options.groups = s.groups;
        const mode_t old = ::umask(s.umask);
        CellOutcome outcome;
        outcome.run = s.work->run(mainProgram(), job.input, options);
        ::umask(old);
        outcome.hung = outcome.run.signal == SIGALRM;
        if (outcome.hung) outcome.run.signal = 0;
        return outcome;
    }
    CellLaunch& launch = trial.launch;
    if (launch.argv.empty()) {
        launch.argv = {mainProgram()};
        const std::vector<std::string> arguments = argumentsOf(s, job);
        launch.argv.insert(launch.argv.end(), arguments.begin(), arguments.end());
    }
    launch.input = job.input;
    launch.in = row.in;
    launch.out = row.out;
    launch.err = row.err;
    const mode_t old = ::umask(s.umask);
    CellOutcome outcome = runCell(s.work->path(), launch);
    ::umask(old);
    return outcome;
}

struct Judge {
    const Scene& scene;
    const Job& job;
    const Surrounding& row;
    const Reference& ref;
    const Snapshot& before;
    std::string trial;
    bool limited = false;  // under a resource limit, where the loader may not start

    void operator()(const CellOutcome& outcome, const Snapshot& after) const {
        const RunResult& run = outcome.run;
        SCOPED_TRACE(trial + "\nstdout: " + run.out.substr(0, 600) + "\nstderr: " + run.err);
        ASSERT_FALSE(outcome.hung) << "no end within the deadline";
        const bool sentSignal = row.signal != 0 && run.signal == row.signal;
        EXPECT_TRUE(run.signal == 0 || sentSignal) << "ended by signal " << run.signal;
        const Roots roots(scene);
        const std::string storeKey = roots.keyOf(fs::weakly_canonical(scene.registerFile));
        const std::optional<std::string> storeBefore = before.contains(storeKey) &&
                                                               before.at(storeKey).kind == 'f'
                                                           ? std::optional<std::string>(
                                                                 before.at(storeKey).bytes)
                                                           : std::nullopt;
        const std::optional<std::string> storeAfter = regularBytes(scene.registerFile);
        // The menu says 0 whatever its choices did: its job is done when the register
        // changed (its list changes nothing, so it is held to that alone).
        const bool done = job.menu ? storeAfter != storeBefore : run.exitStatus == 0;
        // Help reads no register: it is never refused for one.
        const bool readsTheRegister = job.name != "help";
        if (row.mustRefuse && readsTheRegister) {
            EXPECT_FALSE(done) << "done where it must be refused";
        }
        if (!readsTheRegister) {
            // Its status is its output's: 1 when that cannot be written.
            EXPECT_TRUE(after == before) << "help changed a file";
        } else if (done && !row.mustRefuse) {
            expectDone(run, after, roots, storeKey, storeBefore, storeAfter, sentSignal);
        } else {
            expectNothingChanged(run, after, sentSignal);
        }
    }

    void expectNothingChanged(const RunResult& run, const Snapshot& after, bool sentSignal) const {
        EXPECT_TRUE(after == before) << "not done, but the directories changed:\n"
                                     << describe(before, after);
        if (job.menu) {
            EXPECT_LE(lineCount(run.err), 1u);
            return;
        }
        if (sentSignal || row.err != OutputKind::Pipe) return;
        // The loader or the sanitizers' runtime could not start: the program never ran.
        if (limited && (run.exitStatus == 127 || !run.err.starts_with("tallykeep"))) return;
        // The job's own verdict on this register, as a plain directory gives it, or the
        // findings of a job that reports what is odd.
        if (run.exitStatus == ref.run.exitStatus && run.err == ref.run.err) return;
        if (FINDS.contains(job.name) && run.exitStatus == 1 && run.err.empty() &&
            !run.out.empty()) {
            return;
        }
        EXPECT_TRUE(oneLine(run.err)) << "a refusal says why in one line on standard error";
    }

    void expectDone(const RunResult& run, const Snapshot& after, const Roots& roots,
                    const std::string& storeKey, const std::optional<std::string>& storeBefore,
                    const std::optional<std::string>& storeAfter, bool sentSignal) const {
        // The menu, once its change is made and said, ends as a signal held back asks;
        // a command ends with status 0, so that no script makes its change twice.
        if (!(job.menu && sentSignal)) {
            EXPECT_EQ(run.exitStatus, 0) << "the change is made: the status must say so";
        }
        EXPECT_TRUE(storeAfter == ref.store) << "the register is not what the job makes of it";
        EXPECT_EQ(backupCopies(scene.at("bk")), ref.backup);
        // The journal: its new lines, after the torn tail, replay to the register; or,
        // where it cannot take them, it is as it was and a warning says so.
        const std::string journalKey = roots.keyOf(scene.journalFile);
        const bool journalWasFile = before.contains(journalKey) &&
                                    before.at(journalKey).kind == 'f';
        const bool journalIsStore = journalWasFile && before.contains(storeKey) &&
                                    before.at(journalKey).inode == before.at(storeKey).inode;
        const std::string old = journalWasFile && !journalIsStore ? before.at(journalKey).bytes
                                                                  : "";
        const bool refJournaled = ref.journal != scene.journalBytes;
        const auto afterJournal = after.find(journalKey);
        const bool journalUntouched = journalIsStore ||
                                      (before.contains(journalKey)
                                           ? afterJournal != after.end() &&
                                                 afterJournal->second == before.at(journalKey)
                                           : afterJournal == after.end());
        bool warned = false;
        if (refJournaled && journalUntouched) {
            warned = job.menu ? run.out.find("journal") != std::string::npos : oneLine(run.err);
            EXPECT_TRUE(warned || row.err != OutputKind::Pipe)
                << "the journal did not take the change, and nothing said so";
        } else if (refJournaled) {
            ASSERT_NE(afterJournal, after.end());
            const std::string& journal = afterJournal->second.bytes;
            const std::string kept = old.empty() ? NEW_HEADER
                                                 : old.substr(0, old.rfind("\r\n") + 2);
            ASSERT_TRUE(journal.starts_with(kept)) << "the journal's old lines are not kept";
            const std::string added = journal.substr(kept.size());
            const std::string header = journal.substr(0, journal.find("\r\n") + 2);
            EXPECT_FALSE(holdsBareLineEnd(added)) << "a journal line holds a bare CR or LF";
            EXPECT_EQ(journalLines(header + added).size(),
                      lineEnds(ref.journal) - lineEnds(scene.journalBytes))
                << "not as many journal lines as the job makes";
            if (storeBefore) {
                EXPECT_EQ(replayJournal(*storeBefore, header + added), storeAfter.value_or(""))
                    << "the journal's new lines do not make the register";
            }
        } else {
            EXPECT_TRUE(journalUntouched) << "a job that journals nothing changed the journal";
        }
        // What a change says is the same everywhere; a report may speak of the
        // surroundings (a link, a second name, a file beside the register).
        const bool changed = ref.store != scene.registerBytes || refJournaled ||
                             !ref.backup.empty();
        const bool wordsAsPlain = (changed || row.sameWords) && !warned && !sentSignal &&
                                  row.out == OutputKind::Pipe;
        if (wordsAsPlain) {
            EXPECT_EQ(run.out, ref.run.out);
        }
        if (wordsAsPlain && !job.menu && row.err == OutputKind::Pipe) {
            EXPECT_EQ(run.err, ref.run.err);
        }
        // Every other name as before: the register's other names hold its old or new bytes.
        const bool storeWasThere = before.contains(storeKey);
        const ino_t storeInode = storeWasThere ? before.at(storeKey).inode : 0;
        for (const auto& [key, entry] : before) {
            const auto found = after.find(key);
            if (key == journalKey && !journalUntouched) continue;
            // The backup makes its directory anew, and the copies in it.
            if (key == "w/bk" || key.starts_with("w/bk/")) continue;
            if (found == after.end()) {
                ADD_FAILURE() << key << " is gone";
                continue;
            }
            if (key == storeKey ||
                (entry.kind == 'f' && storeWasThere && entry.inode == storeInode)) {
                EXPECT_TRUE(found->second.sameButBytes(entry))
                    << key << ": owner, mode or ACL changed";
                EXPECT_TRUE(found->second.bytes == entry.bytes ||
                            std::optional<std::string>(found->second.bytes) == storeAfter)
                    << key << ", a name of the register, holds neither the old nor the new one";
                continue;
            }
            EXPECT_TRUE(found->second == entry) << key << ", a file not the register's, changed";
        }
        for (const auto& [key, entry] : after) {
            if (before.contains(key) || key == storeKey || key == journalKey || key == "w/bk" ||
                key.starts_with("w/bk/")) {
                continue;
            }
            ADD_FAILURE() << key << " is new";
        }
    }
};

// ---------------------------------------------------------------------------------------
// The cells.

struct Cell {
    std::size_t surrounding;
    std::size_t job;
};

const std::vector<Surrounding>& surroundings() {
    static const std::vector<Surrounding> all = everySurrounding();
    return all;
}

const std::vector<Job>& jobs() {
    static const std::vector<Job> all = everyJob();
    return all;
}

std::vector<Cell> everyCell() {
    std::vector<Cell> cells;
    for (std::size_t r = 0; r < surroundings().size(); ++r) {
        const Surrounding& row = surroundings()[r];
        for (std::size_t j = 0; j < jobs().size(); ++j) {
            const std::string& name = jobs()[j].name;
            const auto& untouched = row.untouchedJobs;
            if (std::find(untouched.begin(), untouched.end(), name) != untouched.end()) continue;
            if (row.representativeOnly && !REPRESENTATIVE.contains(name)) continue;
            cells.push_back({r, j});
        }
    }
    return cells;
}

std::string cellName(const testing::TestParamInfo<Cell>& info) {
    std::string name = surroundings()[info.param.surrounding].name + "__" +
                       jobs()[info.param.job].name;
    for (char& c : name) {
        if (std::isalnum(static_cast<unsigned char>(c)) == 0) c = '_';
    }
    return name;
}

// How many calls of rt_sigprocmask the job makes, counted by strace.
long maskChanges(const std::string& strace, const Scene& s, const Job& job) {
    const fs::path trace = s.work->path().parent_path() / "mask-trace";
    CellLaunch launch;
    launch.argv = {strace,
                   "-f",
                   "-qq",
                   "-o",
                   trace.string(),
                   "-e",
                   "trace=rt_sigprocmask",
                   "-E",
                   "ASAN_OPTIONS=detect_leaks=0:verify_asan_link_order=0",
                   mainProgram()};
    const std::vector<std::string> arguments = argumentsOf(s, job);
    launch.argv.insert(launch.argv.end(), arguments.begin(), arguments.end());
    launch.input = job.input;
    runCell(s.work->path(), launch);
    const std::string text = slurp(trace);
    return static_cast<long>(lineCount(text));
}

// The cell's name, where gtest would print its bytes.
void PrintTo(const Cell& cell, std::ostream* out) {
    *out << surroundings()[cell.surrounding].name << " / " << jobs()[cell.job].name;
}

class SurroundingsMatrix : public testing::TestWithParam<Cell> {};

TEST_P(SurroundingsMatrix, KeepsThePromise) {
    const Surrounding& row = surroundings()[GetParam().surrounding];
    const Job& job = jobs()[GetParam().job];
    ASSERT_TRUE(job.known) << "the command '" << job.name
                           << "' has no operands in OPERANDS: give it its entry";
    // The sanitizers' runtimes need room of their own: AddressSanitizer far more address
    // space than a small limit leaves, UndefinedBehaviorSanitizer descriptors to read the
    // memory map with for its checks.
    if (TALLYKEEP_SANITIZER_BUILD &&
        (row.limit == Limit::Descriptors || row.limit == Limit::AddressSpace)) {
        GTEST_SKIP() << "the sanitizers cannot run under such limits";
    }
    if (const KnownFault* known = knownFault(row.name, job.name)) {
        GTEST_SKIP() << "known fault: " << known->fault;
    }
    const auto layout = [&row](Scene& s) {
        row.build(s);
        return s.skip;
    };
    std::vector<Trial> trials;
    Reference ref;
    {
        Scene probe;
        if (const std::string skip = layout(probe); !skip.empty()) GTEST_SKIP() << skip;
        ref = referenceRun(probe, job);
        if (row.moment == Moment::Random) {
            // Spread over the job's own run time and a little past it.
            // Each trial's moment is in its message, so a failure can be repeated.
            const long span = std::max(ref.microseconds * 3 / 2, 2000L);
            std::mt19937 random{std::random_device{}()};
            std::uniform_int_distribution<long> within(0, span / 8);
            for (long i = 0; i < 8; ++i) {
                Trial t;
                t.launch.signal = row.signal;
                t.launch.signalDelayUs = span * i / 8 + within(random);
                t.what = "signal after " + std::to_string(t.launch.signalDelayUs) + " us";
                trials.push_back(t);
            }
        } else if (row.moment == Moment::AfterResult) {
            const std::string strace = findProgram("strace");
            if (strace.empty()) GTEST_SKIP() << "strace is not installed";
            // A job that never holds signals back is signalled once, halfway through.
            const long count = maskChanges(strace, probe, job);
            if (count == 0) {
                Trial t;
                t.launch.signal = row.signal;
                t.launch.signalDelayUs = ref.microseconds / 2;
                t.what = "no mask change: signal after " + std::to_string(ref.microseconds / 2) +
                         " us";
                trials.push_back(t);
            }
            for (long k = 1; k <= count; ++k) {
                std::vector<std::string> argv = {mainProgram()};
                const std::vector<std::string> arguments = argumentsOf(probe, job);
                argv.insert(argv.end(), arguments.begin(), arguments.end());
                const Command command = underStrace(
                    strace,
                    "rt_sigprocmask:signal=" + std::string(sigabbrev_np(row.signal)) +
                        ":when=" + std::to_string(k),
                    argv);
                Trial t;
                t.launch.argv = command.argv;
                t.launch.environment = command.environment;
                t.what = "SIG" + std::string(sigabbrev_np(row.signal)) + " at mask change " +
                         std::to_string(k) + " of " + std::to_string(count);
                trials.push_back(t);
            }
        } else if (row.limit == Limit::Descriptors) {
            for (rlim_t n = 3; n <= 10; ++n) {
                Trial t;
                t.launch.descriptors = n;
                t.what = "ulimit -n " + std::to_string(n);
                trials.push_back(t);
            }
        } else if (row.limit == Limit::AddressSpace) {
            for (const rlim_t mib : {2UL, 4UL, 6UL, 8UL, 16UL, 32UL}) {
                Trial t;
                t.launch.addressSpace = mib << 20;
                t.what = "ulimit -v " + std::to_string(mib << 10);
                trials.push_back(t);
            }
        } else if (row.limit == Limit::FileSize) {
            for (const rlim_t bytes : {0UL, 64UL, 128UL, 200UL, 300UL, 1000UL}) {
                Trial t;
                t.launch.fileSize = bytes;
                t.what = "file-size limit " + std::to_string(bytes) + " bytes";
                trials.push_back(t);
            }
        } else {
            trials.push_back(Trial{});
        }
    }
    for (const Trial& trial : trials) {
        Scene scene;
        layout(scene);
        const Roots roots(scene);
        const Snapshot before = roots.take();
        const CellOutcome outcome = runTrial(scene, job, row, trial);
        const Snapshot after = roots.take();
        const Judge judge{
            scene,
            job,
            row,
            ref,
            before,
            row.name + " / " + job.name + (trial.what.empty() ? "" : ": " + trial.what),
            row.limit != Limit::None};
        judge(outcome, after);
        if (HasFatalFailure()) return;
    }
}

INSTANTIATE_TEST_SUITE_P(Cells, SurroundingsMatrix, testing::ValuesIn(everyCell()), cellName);

// A new command cannot escape the matrix: it needs its operands, and the jobs the
// matrix picks by name must still be jobs.
TEST(SurroundingsMatrixTable, EveryCommandHasItsOperands) {
    std::set<std::string> words;
    for (const CommandRow& row : commandRows()) {
        const std::string word(row.name);
        words.insert(word);
        const auto operands = OPERANDS.find(word);
        if (operands == OPERANDS.end()) {
            ADD_FAILURE() << "the command '" << word << "' has no operands in OPERANDS";
            continue;
        }
        // The operands proper: an option, and the argument it takes, are not counted.
        std::size_t given = 0;
        const std::vector<std::string>& list = operands->second;
        for (std::size_t i = 0; i < list.size(); ++i) {
            if (!list[i].starts_with("--")) {
                ++given;
                continue;
            }
            for (const OptionRow& option : optionRows()) {
                if (list[i] == option.name && option.argument != OptionArgument::None) ++i;
            }
        }
        EXPECT_LE(given, operandCount(row)) << word;
        EXPECT_GE(given, operandCount(row) - row.optional) << word;
    }
    for (const MenuJob& m : MENU_JOBS) words.insert(m.name);
    for (const auto& names :
         {std::vector<std::string>(REPRESENTATIVE.begin(), REPRESENTATIVE.end()), NO_SCRATCH,
          NO_JOURNAL, WAITS_FOR_ITS_OPERATOR, ALL_JOBS}) {
        for (const std::string& name : names) EXPECT_TRUE(words.contains(name)) << name;
    }
    for (const KnownFault& known : KNOWN_FAULTS) {
        for (const std::string& name : known.jobs) EXPECT_TRUE(words.contains(name)) << name;
        for (const std::string& name : known.surroundings) {
            const auto& all = surroundings();
            EXPECT_TRUE(std::any_of(all.begin(), all.end(), [&name](const Surrounding& s) {
                return s.name == name;
            })) << name;
        }
    }
}

}  // namespace
