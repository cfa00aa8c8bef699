// --json on show, list, history and check: the exact lines the programs write, and every
// line read back by Python's json module, which takes only valid UTF-8 and strict JSON.
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <limits>
#include <optional>
#include <random>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "tests/support/fault_run.h"
#include "tests/support/history_rows.h"
#include "tests/support/interactive_run.h"
#include "tests/support/program_run.h"
#include "tests/support/screen_texts.h"

namespace {

// The two ends of the 32-bit range a stored balance has. They make the programs write all ten
// digits, with and without a sign, and two records of MAX beside one of 30 add up to 4294967324, a
// total that a 32-bit sum could not hold.
const std::int32_t MAX = std::numeric_limits<std::int32_t>::max();
const std::int32_t MIN = std::numeric_limits<std::int32_t>::min();
// A stored name may fill its whole field, a byte past the longest the menu takes.
constexpr std::size_t NAME_LIMIT = 50;

// A code point's shortest UTF-8 form, made here apart from the program.
std::string utf8(std::uint32_t cp) {
    // The ranges are tested from the smallest up, so the first that fits gives the shortest form.
    // Surrogates are not refused here: a caller that wants valid UTF-8 must keep 0xD800 to 0xDFFF
    // out, as randomName does.
    std::string s;
    // The values handed in are at most 0xFF, so the cast to char loses no bits, even where char is
    // signed and a byte above 0x7F becomes negative.
    const auto put = [&s](std::uint32_t byte) { s.push_back(static_cast<char>(byte)); };
    if (cp < 0x80) {
        put(cp);
    } else if (cp < 0x800) {
        // Two bytes carry 5 and 6 bits. U+00E9 gives 0xC0 | 3 = 0xC3, then 0x80 | 0x29 = 0xA9: the
        // pair that the Latin-1 byte E9 becomes in the expected JSON lines.
        put(0xC0 | (cp >> 6));
        put(0x80 | (cp & 0x3F));
    } else if (cp < 0x10000) {
        // Three bytes carry 4, 6 and 6 bits. U+20AC gives 0xE2, 0x82, 0xAC.
        put(0xE0 | (cp >> 12));
        put(0x80 | ((cp >> 6) & 0x3F));
        put(0x80 | (cp & 0x3F));
    } else {
        // Four bytes carry 3, 6, 6 and 6 bits. The last code point, U+10FFFF, gives 0xF4, 0x8F,
        // 0xBF, 0xBF.
        put(0xF0 | (cp >> 18));
        put(0x80 | ((cp >> 12) & 0x3F));
        put(0x80 | ((cp >> 6) & 0x3F));
        put(0x80 | (cp & 0x3F));
    }
    return s;
}

// Runs a command in its JSON form, with nothing on standard input. The arguments are taken by
// value because --json is added after them, behind the command and its own options. TZ is set so
// that the days given to --since and --until do not hang on the time zone of the machine.
RunResult runJson(const ProgramDir& dir, std::vector<std::string> arguments,
                  const std::string& program = mainProgram()) {
    RunOptions options;
    arguments.emplace_back("--json");
    options.arguments = std::move(arguments);
    options.environment = {"TZ=UTC"};
    return dir.run(program, "", options);
}

// The text form of the same command. It has the same environment as runJson, so that a test which
// compares the two runs sees no difference but that of --json.
RunResult runText(const ProgramDir& dir, const std::vector<std::string>& arguments) {
    RunOptions options;
    options.arguments = arguments;
    options.environment = {"TZ=UTC"};
    return dir.run(mainProgram(), "", options);
}

// Empty where there is no python3, and the tests then skip themselves. With CI set in the
// environment that would hide a broken setup, so a failure is recorded first; a skip that follows
// does not take it back.
std::string pythonPath() {
    std::string path = findProgram("python3");
    if (path.empty() && std::getenv("CI") != nullptr) {
        ADD_FAILURE() << "python3 is missing; .ci/run installs it";
    }
    return path;
}

// What `script` writes with `input` on its standard input; the script must succeed.
std::string runPython(const std::string& script, const std::string& input,
                      const std::vector<std::string>& arguments = {}) {
    // Without Python the result is a sentence that no test expects, so a test that forgot
    // SKIP_WITHOUT_PYTHON fails at its comparison instead of passing on an empty string.
    const std::string python = pythonPath();
    if (python.empty()) return "python3 is not installed";
    // The script runs in a directory of its own, not in that of the register under test. A script
    // that needs a file from there gets its path as an argument, which it finds from sys.argv[1]
    // on.
    ProgramDir scratch;
    RunOptions options;
    options.arguments = {"-c", script};
    options.arguments.insert(options.arguments.end(), arguments.begin(), arguments.end());
    const RunResult run = scratch.run(python, input, options);
    // EXPECT and not ASSERT, since an ASSERT returns without a value and so cannot stand in a
    // function that returns a string. The output so far is still returned, and what Python wrote
    // on standard error explains the failure.
    EXPECT_EQ(run.exitStatus, 0) << run.err;
    return run.out;
}

// Each line of `output` as Python's json module reads it, one line each, written back
// with Python's ascii(): a decoded object, {'name': 'Ren\xe9', ...}, in its keys' order.
// The lines must be strict UTF-8 and each one JSON value, with no empty line and a line
// end after the last; anything else fails the reading, and the test with it.
std::string readBackWithPython(const std::string& output) {
    // Splitting after a final line end leaves one empty piece, which [:-1] drops. An empty line
    // elsewhere stays in and makes json.loads raise, which ends the script with a failing status
    // that runPython reports. The bytes are split before they are decoded, so one bad line cannot
    // shift the others.
    return runPython(
        "import json, sys\n"
        "data = sys.stdin.buffer.read()\n"
        "assert data == b'' or data.endswith(b'\\n'), 'no line end after the last'\n"
        "for line in data.split(b'\\n')[:-1]:\n"
        "    print(ascii(json.loads(line.decode('utf-8', 'strict'))))\n",
        output);
}

// The rule for stored bytes, told to Python's own UTF-8 decoder: where it finds no valid
// sequence, the byte it stopped at is the code point of its value, and decoding goes on
// from the next byte.
const std::string PYTHON_CODE_POINT_RULE =
    "import codecs\n"
    "codecs.register_error('codepoint', lambda e: (chr(e.object[e.start]), e.start + 1))\n";

// `text` decoded by that rule, written back as UTF-8.
std::string asCodePoints(const std::string& text) {
    // A lone E9 becomes U+00E9, written as C3 A9. For a cut-short E2 82 the handler is called
    // twice: E2 becomes C3 A2, and decoding goes on at 82, which becomes C2 82. This is the name
    // of account 9 below.
    return runPython(PYTHON_CODE_POINT_RULE +
                         "import sys\n"
                         "text = sys.stdin.buffer.read().decode('utf-8', 'codepoint')\n"
                         "sys.stdout.buffer.write(text.encode('utf-8'))\n",
                     text);
}

// A macro because GTEST_SKIP returns from the function it stands in: inside a helper it would
// leave the helper alone and the test would go on. The do and while make it one statement that
// takes a semicolon. It belongs at the top of a test, before Python is first needed.
#define SKIP_WITHOUT_PYTHON()                                                         \
    do {                                                                              \
        if (pythonPath().empty()) GTEST_SKIP() << notInstalled("python3", "python3"); \
    } while (false)

// The line of an account of type S whose name needs no escape.
std::string accountObject(std::int32_t no, const std::string& name, std::int32_t balance) {
    // The name is put between the quotes as it is, so the caller passes it in UTF-8, already in
    // the form the program should write. The line end is part of the result, unlike in
    // StoredAccount::json.
    return R"({"number":)" + std::to_string(no) + R"(,"name":")" + name +
           R"(","type":"S","balance":)" + std::to_string(balance) + "}\n";
}

// Names and types of every awkward kind, in the register as another program may have
// left them, and each one's object.
struct StoredAccount {
    // The record's bytes as they go into the register. The two texts beside it have no line end;
    // the tests add one where they compare whole lines.
    std::string record;
    std::string json;    // the object's line as the program writes it
    std::string python;  // the object as Python reads it back
};

// The order matters. JsonShow asks for number 7 + i and expects entry i, so the numbers must run
// on from 7 without a gap, and the last entry must be the one that repeats an earlier number. A
// new account goes before that last one, with the next number.
const std::vector<StoredAccount>& awkwardAccounts() {
    static const std::vector<StoredAccount> accounts = {
        {storedRecord(7, "Alice", 'S', 1100),
         R"({"number":7,"name":"Alice","type":"S","balance":1100})",
         "{'number': 7, 'name': 'Alice', 'type': 'S', 'balance': 1100}"},
        // A Latin-1 name and type: each byte alone is the code point of its value.
        {storedRecord(8, "Ren\xE9", '\xE9', -5),
         "{\"number\":8,\"name\":\"Ren\xC3\xA9\",\"type\":\"\xC3\xA9\",\"balance\":-5}",
         "{'number': 8, 'name': 'Ren\\xe9', 'type': '\\xe9', 'balance': -5}"},
        // Valid UTF-8 stays as it is, a C1 control too; a cut-short sequence does not.
        {storedRecord(9, "Zo\xC3\xAB \xE2\x82\xAC \xC2\x9B \xE2\x82", 'C', MAX),
         "{\"number\":9,\"name\":\"Zo\xC3\xAB \xE2\x82\xAC \xC2\x9B \xC3\xA2\xC2\x82\","
         "\"type\":\"C\",\"balance\":2147483647}",
         "{'number': 9, 'name': 'Zo\\xeb \\u20ac \\x9b \\xe2\\x82', 'type': 'C', 'balance': "
         "2147483647}"},
        {storedRecord(10, "Say \"hi\" \\ bye", 'S', MIN),
         R"({"number":10,"name":"Say \"hi\" \\ bye","type":"S","balance":-2147483648})",
         "{'number': 10, 'name': 'Say \"hi\" \\\\ bye', 'type': 'S', 'balance': -2147483648}"},
        {storedRecord(11, "Tab\there\rCR\x1b[2J\x7f\x01", '\n', 0),
         R"({"number":11,"name":"Tab\there\rCR\u001b[2J\u007f\u0001","type":"\n","balance":0})",
         "{'number': 11, 'name': 'Tab\\there\\rCR\\x1b[2J\\x7f\\x01', 'type': '\\n', 'balance': "
         "0}"},
        // No type byte at all, as the export leaves its field empty; an empty name.
        {storedRecord(12, "", '\0', 3), R"({"number":12,"name":"","type":null,"balance":3})",
         "{'number': 12, 'name': '', 'type': None, 'balance': 3}"},
        // A name that fills its field, with no terminator: all 50 bytes.
        {storedRecord(13, std::string(50, 'x'), 'C', 1, 'Z'),
         R"({"number":13,"name":")" + std::string(50, 'x') + R"(","type":"C","balance":1})",
         "{'number': 13, 'name': '" + std::string(50, 'x') + "', 'type': 'C', 'balance': 1}"},
        // The second record with a number: the list shows it, show does not.
        {storedRecord(7, "Alice again", 'C', 2),
         R"({"number":7,"name":"Alice again","type":"C","balance":2})",
         "{'number': 7, 'name': 'Alice again', 'type': 'C', 'balance': 2}"},
    };
    return accounts;
}

// The records stand one after another in the order of the list, and the ten bytes after them are
// fewer than the 64 of a record. A list must therefore end after the eighth record and say nothing
// of the rest.
ProgramDir& withAwkwardRegister(ProgramDir& dir) {
    std::string store;
    for (const StoredAccount& account : awkwardAccounts()) store += account.record;
    // A torn tail is no record.
    dir.writeStore(store + "torn piece");
    return dir;
}

TEST(JsonList, EveryRecordIsOneObjectPerLineInFileOrder) {
    SKIP_WITHOUT_PYTHON();
    ProgramDir dir;
    withAwkwardRegister(dir);
    // Taken with the ten loose bytes at the end, so the comparison below also shows that a list
    // does not cut them off.
    const std::optional<std::string> before = dir.store();
    const RunResult run = runJson(dir, {"list"});
    std::string out;
    std::string python;
    for (const StoredAccount& account : awkwardAccounts()) {
        out += account.json + "\n";
        python += account.python + "\n";
    }
    EXPECT_EQ(run.out, out);
    EXPECT_EQ(run.err, "");
    EXPECT_EQ(run.exitStatus, 0);
    EXPECT_EQ(readBackWithPython(run.out), python);
    EXPECT_EQ(dir.store(), before) << "a report changes nothing";
}

// A name of random pieces: valid UTF-8 of every length, stray bytes of every value, and
// sequences cut short where the name ends or the next piece starts.
std::string randomName(std::mt19937& random) {
    // Kinds 2 and 3 both fall to the default branch, so about half the pieces are whole code
    // points and a quarter are single bytes of arbitrary value. Such a byte may be zero, and the
    // stored name then ends there, however much follows it.
    std::uniform_int_distribution<int> pieceKind(0, 3);
    std::uniform_int_distribution<std::uint32_t> codePoint(0, 0x10FFFF);
    std::uniform_int_distribution<int> anyByte(0, 255);
    std::uniform_int_distribution<int> ascii(0x20, 0x7E);
    // Zero gives an empty name and NAME_LIMIT one that fills the field without a terminator, so
    // both ends of the range are drawn.
    std::uniform_int_distribution<std::size_t> length(0, NAME_LIMIT);
    const std::size_t wanted = length(random);
    std::string name;
    while (name.size() < wanted) {
        switch (pieceKind(random)) {
        case 0:
            name.push_back(static_cast<char>(ascii(random)));
            break;
        case 1:
            name.push_back(static_cast<char>(anyByte(random)));
            break;
        default: {
            std::uint32_t cp = codePoint(random);
            // UTF-8 has no form for the surrogates, and Python's decoder would take their three
            // bytes as invalid. Moving them down by 0x800 puts them at 0xD000 to 0xD7FF, which are
            // valid and also three bytes long.
            if (cp >= 0xD800 && cp <= 0xDFFF) cp -= 0x800;
            name += utf8(cp);
        }
        }
    }
    // The last piece may run past the wanted length. With 10 wanted and 9 bytes there, a four-byte
    // code point makes 13, and the cut back to 10 leaves its first byte alone: this is how a
    // sequence gets cut short at the end of a name.
    name.resize(std::min(name.size(), wanted));
    return name;
}

TEST(JsonList, RandomNamesAreWhatPythonsDecoderMakesOfTheirBytesByTheRule) {
    SKIP_WITHOUT_PYTHON();
    // A fixed seed, so that a failing run can be repeated with the same names. No expected names
    // are written down: Python works them out from the register's bytes, so the test holds for
    // whatever values are drawn.
    std::mt19937 random(20270101);
    std::uniform_int_distribution<int> anyByte(0, 255);
    ProgramDir dir;
    std::string store;
    constexpr int RECORDS = 3000;
    // The script below depends on the layout of the 64-byte record: the number at byte 0, the name
    // in bytes 4 to 53, the balance at 56 and the type at 60, with both numbers signed and
    // little-endian. A change of the layout has to be made there too.
    for (int no = 1; no <= RECORDS; ++no) {
        store += storedRecord(no, randomName(random), static_cast<char>(anyByte(random)), -no,
                              static_cast<unsigned char>(anyByte(random)));
    }
    dir.writeStore(store);
    const RunResult run = runJson(dir, {"list"});
    EXPECT_EQ(run.exitStatus, 0);
    // Python reads each record's bytes from the register itself: the name up to its
    // terminator, the type byte, and each decoded by the rule.
    const std::string checked = runPython(
        PYTHON_CODE_POINT_RULE +
            "import json, struct, sys\n"
            "data = open(sys.argv[1], 'rb').read()\n"
            "# not splitlines(), which splits at U+0085 and U+2028 too, as a JSON string may hold\n"
            "lines = sys.stdin.buffer.read().decode('utf-8', 'strict').split('\\n')[:-1]\n"
            "assert len(lines) == len(data) // 64, (len(lines), len(data))\n"
            "for i, line in enumerate(lines):\n"
            "    r = data[i * 64:(i + 1) * 64]\n"
            "    number, = struct.unpack_from('<i', r, 0)\n"
            "    balance, = struct.unpack_from('<i', r, 56)\n"
            "    name = r[4:54].split(b'\\0')[0].decode('utf-8', 'codepoint')\n"
            "    kind = None if r[60] == 0 else r[60:61].decode('utf-8', 'codepoint')\n"
            "    expected = {'number': number, 'name': name, 'type': kind, 'balance': balance}\n"
            "    assert json.loads(line) == expected, (line, expected)\n"
            "print(len(lines), 'records')\n",
        run.out, {(dir.path() / "account.dat").string()});
    // The script prints its count after the last assertion has held. A line that differs stops it
    // with a failing status and both values on standard error, so this comparison fails as well.
    EXPECT_EQ(checked, std::to_string(RECORDS) + " records\n");
}

TEST(JsonShow, TheFirstRecordWithTheNumberIsOneObject) {
    SKIP_WITHOUT_PYTHON();
    ProgramDir dir;
    withAwkwardRegister(dir);
    const std::vector<StoredAccount>& accounts = awkwardAccounts();
    // The last account is left out because it shares number 7 with the first. The round with i = 0
    // asks for 7 and must get Alice with 1100, not "Alice again" with 2; the last round, i = 6,
    // asks for 13.
    for (std::size_t i = 0; i + 1 < accounts.size(); ++i) {
        const std::string number = std::to_string(7 + i);
        const RunResult run = runJson(dir, {"show", number});
        EXPECT_EQ(run.out, accounts[i].json + "\n") << number;
        EXPECT_EQ(run.err, "") << number;
        EXPECT_EQ(run.exitStatus, 0) << number;
        EXPECT_EQ(readBackWithPython(run.out), accounts[i].python + "\n") << number;
    }
}

TEST(JsonShow, NoSuchAccountIsOneLineOnStandardError) {
    ProgramDir dir;
    withAwkwardRegister(dir);
    // The lowest number and zero are account numbers like others: a leading minus must not be
    // taken for an option, and the message gives the number back as it was typed.
    for (const char* number : {"99", "-2147483648", "0"}) {
        const RunResult run = runJson(dir, {"show", number});
        EXPECT_EQ(run.out, "") << number;
        EXPECT_EQ(run.err, std::string("tallykeep: account ") + number + ": no such account\n");
        EXPECT_EQ(run.exitStatus, 1) << number;
    }
    // The message starts with the name of the program that was run, so the second program is asked
    // too.
    const RunResult alt = runJson(dir, {"show", "99"}, altProgram());
    EXPECT_EQ(alt.err, "tallykeep-alt: account 99: no such account\n");
    EXPECT_EQ(alt.exitStatus, 1);
}

TEST(JsonList, AnEmptyRegisterIsNoLineAndAManyBlockOneIsWhole) {
    // A register of zero bytes is a register without records, so the list succeeds and writes
    // nothing. A missing file is an error instead, as the JsonReports test shows.
    ProgramDir empty;
    empty.writeStore("");
    RunResult run = runJson(empty, {"list"});
    EXPECT_EQ(run.out, "");
    EXPECT_EQ(run.err, "");
    EXPECT_EQ(run.exitStatus, 0);

    // Far more than one output block and one read block of the register.
    ProgramDir many;
    std::string store;
    std::string out;
    for (std::int32_t no = 1; no <= 5000; ++no) {
        // The number is joined on at run time, because digits written straight after \xE9 in the
        // literal would be read as part of the escape. Each name has a byte that grows to two in
        // the output, so the output's blocks do not keep step with those of the register.
        store += storedRecord(no, "Holder \xE9" + std::to_string(no), 'S', -no);
        out += accountObject(no, "Holder \xC3\xA9" + std::to_string(no), -no);
    }
    many.writeStore(store);
    run = runJson(many, {"list"});
    // Compared without printing: a failure would print hundreds of kilobytes.
    EXPECT_TRUE(run.out == out) << "the list's lines differ";
    EXPECT_EQ(run.exitStatus, 0);
}

// A list whose reader has stopped reading holds no lock while it waits to write.
TEST(JsonList, AStalledListKeepsNoChangeOut) {
    ProgramDir dir;
    std::string store;
    std::string expected;
    // Far more rows than a pipe and an output block hold, so the list stays unfinished.
    for (std::int32_t no = 1; no <= 30000; ++no) {
        // The balance equals the number, so account 7 starts at 7 and a deposit of 5 must leave 12
        // in the register, while the list still shows 7.
        store += storedRecord(no, "Holder", 'S', no);
        expected += accountObject(no, "Holder", no);
    }
    dir.writeStore(store);
    InteractiveRun lister(mainProgram(), dir.path(), {"list", "--json"});
    // This wait fixes the order: once the first line has come, the list has read its first block,
    // which holds account 7. Without it the deposit could come first, and the list would rightly
    // show 12. Until finish() the rest of the output is left to fill the pipe, which holds the
    // list up in the middle.
    ASSERT_TRUE(lister.waitFor(accountObject(1, "Holder", 1)));

    using namespace screen;
    // The whole screen is compared, so a deposit that was refused, or that had something to say
    // about a register in use, fails here and not just at the stored bytes.
    EXPECT_EQ(
        dir.run(altProgram(), "2\n7\n5\n\n8\n\n").out,
        MENU + ACCOUNT_PROMPT + details(7, "Holder", 'S', 7) + DEPOSIT + UPDATED + MENU + CREDITS);
    std::string after = store;
    // Account 7 is the seventh record and starts at byte 6 * 64 = 384. The other records must be
    // unchanged.
    after.replace(6 * 64, 64, storedRecord(7, "Holder", 'S', 12));
    // Compared without printing: a failure would print two megabytes of records.
    EXPECT_TRUE(dir.store() == after) << "the deposit did not reach the register";

    // Account 7 was in the first block the list read, before the deposit.
    const RunResult listed = lister.finish();
    EXPECT_TRUE(listed.out == expected) << "the list's lines differ";
    EXPECT_EQ(listed.exitStatus, 0);
}

// Where there is no register to read, the JSON forms say so as the text reports do.
TEST(JsonReports, ARegisterThatCannotBeReadIsTheTextReportsError) {
    // The history command is not in this list, since it reads the journal:
    // PythonReadsEveryColumnsValue runs it in a directory without a register.
    const std::vector<std::vector<std::string>> commands = {{"show", "7"}, {"list"}, {"check"}};
    for (const std::vector<std::string>& command : commands) {
        SCOPED_TRACE(command.front());
        ProgramDir missing;
        RunResult run = runJson(missing, command);
        EXPECT_EQ(run.out, "");
        EXPECT_EQ(run.err,
                  "tallykeep: no register here yet: open an account, or name one with -f\n");
        EXPECT_EQ(run.exitStatus, 1);
        // A report on a missing register must not leave an empty one behind, or the next report
        // would find a register without records instead of giving this error.
        EXPECT_FALSE(missing.exists("account.dat"));

        // A directory by the register's name exists but cannot be read as a file, so the error is
        // the system's own text and not the advice to open an account.
        ProgramDir directory;
        std::filesystem::create_directory(directory.path() / "account.dat");
        run = runJson(directory, command);
        EXPECT_EQ(run.out, "");
        EXPECT_EQ(run.err, "tallykeep: account.dat: Is a directory\n");
        EXPECT_EQ(run.exitStatus, 1);

        ProgramDir locked;
        locked.writeStore(storedRecord(7, "Ann", 'S', 100));
        // What a copy of the program in the middle of a deposit holds on the store.
        const int fd = ::open((locked.path() / "account.dat").c_str(), O_RDWR | O_CLOEXEC);
        ASSERT_GE(fd, 0);
        // The lock belongs to this open descriptor, so the program, which opens the file for
        // itself, meets it as it would that of another process. O_CLOEXEC keeps the descriptor out
        // of the program under test. The lock must last until the run is over, so the close comes
        // after it.
        ASSERT_EQ(::flock(fd, LOCK_EX), 0);
        run = runJson(locked, command);
        ::close(fd);
        EXPECT_EQ(run.out, "");
        EXPECT_EQ(
            run.err,
            "tallykeep: account.dat: the register is in use by another copy of the program\n");
        EXPECT_EQ(run.exitStatus, 1);
    }
}

// ---- history ----

const std::string& HEADER = JOURNAL_HEADER;

// Account 5's life and a neighbour's, with names the journal quotes and guards, a Latin-1
// byte, control characters, and a type byte above 0x7F.
const std::string JOURNAL =
    HEADER +
    "2026-12-31T23:59:59Z,ann,tallykeep,open,5,Ren\xE9,S,100,,,,\r\n"
    "2027-01-01T00:00:00Z,b\xF6"
    "b,tallykeep-alt,deposit,5,Ren\xE9,S,150,50,,,\r\n"
    "2027-01-01T08:00:00Z,ann,tallykeep,open,6,\"Say \"\"hi\"\" \\ bye\",\xE9,7,,,,\r\n"
    "2027-01-15T12:00:00Z,ann,tallykeep,edit,5,\"Ann, \"\"B\"\"\",C,140,,Ren\xE9,S,150\r\n"
    "2027-01-31T23:59:59Z,ann,tallykeep,withdraw,5,\"Ann, \"\"B\"\"\",C,110,30,,,\r\n"
    "2027-02-01T00:00:00Z,ann,tallykeep,deposit,6,Tab\there\x1b[2J,,17,10,,,\r\n"
    "2027-02-02T00:00:00Z,ann,tallykeep,close,5,'=x,C,110,,,,\r\n";

// The user, name, type, amount and old fields are passed as finished JSON, with their own quotes
// or as null, because their escapes and nulls are what the tests are about. The time, program and
// operation are plain text and get their quotes here.
std::string historyObject(const std::string& time, const std::string& user,
                          const std::string& program, const std::string& operation, int number,
                          const std::string& name, const std::string& type, int balance,
                          const std::string& amount, const std::string& oldFields) {
    return R"({"time":")" + time + R"(","user":)" + user + R"(,"program":")" + program +
           R"(","operation":")" + operation + R"(","number":)" + std::to_string(number) +
           R"(,"name":)" + name + R"(,"type":)" + type + R"(,"balance":)" +
           std::to_string(balance) + R"(,"amount":)" + amount + "," + oldFields + "}\n";
}

// The three old columns are written as null on a line that is no edit, so the keys are there on
// every row. This constant must stay above the rows: they are built from it before main starts, in
// the order they are written.
const std::string NO_OLD = R"("old_name":null,"old_type":null,"old_balance":null)";
// This and the rows below are the objects of the lines of JOURNAL, in the same order. A change to
// a line there needs the same change in its row.
const std::string ROW_OPEN = historyObject("2026-12-31T23:59:59Z", R"("ann")", "tallykeep", "open",
                                           5, "\"Ren\xC3\xA9\"", R"("S")", 100, "null", NO_OLD);
// The literal is broken off after \xB6 because the next letter, b, is a hexadecimal digit and
// would be drawn into the escape.
const std::string ROW_DEPOSIT = historyObject("2027-01-01T00:00:00Z",
                                              "\"b\xC3\xB6"
                                              "b\"",
                                              "tallykeep-alt", "deposit", 5, "\"Ren\xC3\xA9\"",
                                              R"("S")", 150, "50", NO_OLD);
// The name goes through two kinds of quoting. The journal's CSV doubles each quote, so the reader
// must first make one of the two, and JSON then puts a backslash before it and before the name's
// own backslash.
const std::string ROW_OPEN_6 = historyObject("2027-01-01T08:00:00Z", R"("ann")", "tallykeep",
                                             "open", 6, R"("Say \"hi\" \\ bye")", "\"\xC3\xA9\"", 7,
                                             "null", NO_OLD);
// An edit has no amount, but it fills the three old columns with what the account held before:
// here the balance went from 150 to 140.
const std::string ROW_EDIT = historyObject(
    "2027-01-15T12:00:00Z", R"("ann")", "tallykeep", "edit", 5, R"("Ann, \"B\"")", R"("C")", 140,
    "null", "\"old_name\":\"Ren\xC3\xA9\",\"old_type\":\"S\",\"old_balance\":150");
const std::string ROW_WITHDRAW = historyObject("2027-01-31T23:59:59Z", R"("ann")", "tallykeep",
                                               "withdraw", 5, R"("Ann, \"B\"")", R"("C")", 110,
                                               "30", NO_OLD);
// The type column of this line is empty, which becomes null and not an empty string, the same as
// for a record with no type byte.
const std::string ROW_DEPOSIT_6 = historyObject("2027-02-01T00:00:00Z", R"("ann")", "tallykeep",
                                                "deposit", 6, R"("Tab\there\u001b[2J")", "null", 17,
                                                "10", NO_OLD);
// The journal has '=x, with an apostrophe that guards the name from being read as a formula. The
// object gives the name without it.
const std::string ROW_CLOSE = historyObject("2027-02-02T00:00:00Z", R"("ann")", "tallykeep",
                                            "close", 5, R"("=x")", R"("C")", 110, "null", NO_OLD);

// The balances are passed as text because they may be null: there is none before the account's
// first line. The two sums are numbers, and zero when nothing moved.
std::string periodSummary(const std::string& before, int in, int out, const std::string& after) {
    return R"({"balance_before":)" + before + R"(,"paid_in":)" + std::to_string(in) +
           R"(,"taken_out":)" + std::to_string(out) + R"(,"balance_after":)" + after + "}\n";
}

TEST(JsonHistory, EveryJournalLineIsAnObjectOfEveryColumn) {
    SKIP_WITHOUT_PYTHON();
    struct Case {
        const char* what;
        std::vector<std::string> arguments;
        std::string out;
    };
    // In the month the balance starts at 100, as the line of 31 December left it; 50 is paid in
    // and 30 taken out, yet it ends at 110 and not 120. The edit's drop from 150 to 140 counts in
    // neither sum. An opening does count: the last case has its 100 as paid in. After a close the
    // balance is 0, not null.
    const Case cases[] = {
        {"the whole journal",
         {"history"},
         ROW_OPEN + ROW_DEPOSIT + ROW_OPEN_6 + ROW_EDIT + ROW_WITHDRAW + ROW_DEPOSIT_6 + ROW_CLOSE},
        {"one account", {"history", "6"}, ROW_OPEN_6 + ROW_DEPOSIT_6},
        {"an account with no lines", {"history", "77"}, ""},
        {"a month, then its summary",
         {"history", "5", "--since", "2027-01-01", "--until", "2027-01-31"},
         ROW_DEPOSIT + ROW_EDIT + ROW_WITHDRAW + periodSummary("100", 50, 30, "110")},
        {"a period before every line: no balance before or after",
         {"history", "5", "--until", "2026-12-30"},
         periodSummary("null", 0, 0, "null")},
        {"a period after the close",
         {"history", "5", "--since", "2027-03-01"},
         periodSummary("0", 0, 0, "0")},
        {"a period from the first line",
         {"history", "5", "--until", "2026-12-31"},
         ROW_OPEN + periodSummary("null", 100, 0, "100")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ProgramDir dir;
        dir.writeStore(storedRecord(6, "Tab\there\x1b[2J", '\0', 17));
        dir.writeFile("account.log", JOURNAL);
        const RunResult run = runJson(dir, c.arguments);
        EXPECT_EQ(run.out, c.out);
        EXPECT_EQ(run.err, "");
        EXPECT_EQ(run.exitStatus, 0);
        // As many objects as the text form has rows.
        std::string python = readBackWithPython(run.out);
        // Python's ascii() writes a line feed inside a string as an escape, so one object is one
        // line and counting line ends counts objects.
        EXPECT_EQ(std::count(python.begin(), python.end(), '\n'),
                  std::count(c.out.begin(), c.out.end(), '\n'));
    }
}

TEST(JsonHistory, PythonReadsEveryColumnsValue) {
    SKIP_WITHOUT_PYTHON();
    ProgramDir dir;
    dir.writeFile("account.log", JOURNAL);
    // The period starts on the day of the edit, so the balance before it is the deposit's 150. The
    // close takes out what was left: 30 withdrawn and 110 at the close make 140, and the balance
    // after is 0.
    const RunResult run = runJson(dir, {"history", "5", "--since", "2027-01-15"});
    EXPECT_EQ(run.exitStatus, 0);
    EXPECT_EQ(readBackWithPython(run.out),
              "{'time': '2027-01-15T12:00:00Z', 'user': 'ann', 'program': 'tallykeep', "
              "'operation': 'edit', 'number': 5, 'name': 'Ann, \"B\"', 'type': 'C', "
              "'balance': 140, 'amount': None, 'old_name': 'Ren\\xe9', 'old_type': 'S', "
              "'old_balance': 150}\n"
              "{'time': '2027-01-31T23:59:59Z', 'user': 'ann', 'program': 'tallykeep', "
              "'operation': 'withdraw', 'number': 5, 'name': 'Ann, \"B\"', 'type': 'C', "
              "'balance': 110, 'amount': 30, 'old_name': None, 'old_type': None, "
              "'old_balance': None}\n"
              "{'time': '2027-02-02T00:00:00Z', 'user': 'ann', 'program': 'tallykeep', "
              "'operation': 'close', 'number': 5, 'name': '=x', 'type': 'C', 'balance': 110, "
              "'amount': None, 'old_name': None, 'old_type': None, 'old_balance': None}\n"
              "{'balance_before': 150, 'paid_in': 0, 'taken_out': 140, 'balance_after': 0}\n");
}

// A transfer's two lines each have the thirteenth column, the other account.
TEST(JsonHistory, ATransfersLinesHaveTheOtherNumber) {
    SKIP_WITHOUT_PYTHON();
    ProgramDir dir;
    dir.writeFile("account.log",
                  HEADER + "2027-01-01T09:00:00Z,ann,tallykeep,open,2,Bob,C,200,,,,\r\n" +
                      "2027-01-01T10:00:00Z,ann,tallykeep,transfer-out,2,Bob,C,150,50,,,,1\r\n" +
                      "2027-01-01T10:00:00Z,ann,tallykeep,transfer-in,1,Ann,S,150,50,,,,2\r\n");
    // The other account's number comes last, and the key is there just on lines that have that
    // column: the open line of the same run ends with old_balance. A reader of the JSON must not
    // expect the key on every object.
    const std::string transferOut =
        R"({"time":"2027-01-01T10:00:00Z","user":"ann","program":"tallykeep",)"
        R"("operation":"transfer-out","number":2,"name":"Bob","type":"C","balance":150,)"
        R"("amount":50,"old_name":null,"old_type":null,"old_balance":null,"other_number":1})"
        "\n";
    // A transfer counts in the sums as money moved: 200 from the opening are paid in, 50 sent away
    // are taken out, and 150 remain. The balance before is null because the account's first line
    // falls within the period.
    RunResult run = runJson(dir, {"history", "2", "--since", "2027-01-01"});
    EXPECT_EQ(run.out, R"({"time":"2027-01-01T09:00:00Z","user":"ann","program":"tallykeep",)"
                       R"("operation":"open","number":2,"name":"Bob","type":"C","balance":200,)"
                       R"("amount":null,"old_name":null,"old_type":null,"old_balance":null})"
                       "\n" +
                           transferOut + periodSummary("null", 200, 50, "150"));
    EXPECT_EQ(run.exitStatus, 0);
    // The transfer-out line names account 1 as well, but in its last column. Lines are chosen by
    // their own account number, so just the transfer-in line is given.
    run = runJson(dir, {"history", "1"});
    EXPECT_EQ(readBackWithPython(run.out),
              "{'time': '2027-01-01T10:00:00Z', 'user': 'ann', 'program': 'tallykeep', "
              "'operation': 'transfer-in', 'number': 1, 'name': 'Ann', 'type': 'S', "
              "'balance': 150, 'amount': 50, 'old_name': None, 'old_type': None, "
              "'old_balance': None, 'other_number': 2}\n");
}

// The journal's CSV guards a user that starts like a formula, as it does a name: JSON
// gives both as they were, without the guard's apostrophe.
TEST(JsonHistory, AGuardedUserIsGivenAsItWas) {
    ProgramDir dir;
    dir.writeFile("account.log",
                  HEADER + "2027-01-01T09:00:00Z,'=cx,tallykeep,open,7,'=A,C,5,,,,\r\n" +
                      "2027-01-01T10:00:00Z,'''+q,tallykeep,deposit,7,'=A,C,6,1,,,\r\n" +
                      "2027-01-01T11:00:00Z,'ann,tallykeep,deposit,7,'=A,C,7,1,,,\r\n");
    // One apostrophe is dropped where a formula character follows it, directly or after more
    // apostrophes: '=cx becomes =cx, and '''+q becomes ''+q. In 'ann a letter follows, so nothing
    // is dropped.
    const RunResult run = runJson(dir, {"history"});
    EXPECT_EQ(run.out, historyObject("2027-01-01T09:00:00Z", R"("=cx")", "tallykeep", "open", 7,
                                     R"("=A")", R"("C")", 5, "null", NO_OLD) +
                           historyObject("2027-01-01T10:00:00Z", R"("''+q")", "tallykeep",
                                         "deposit", 7, R"("=A")", R"("C")", 6, "1", NO_OLD) +
                           // No formula follows the apostrophe: it is the user's own.
                           historyObject("2027-01-01T11:00:00Z", R"("'ann")", "tallykeep",
                                         "deposit", 7, R"("=A")", R"("C")", 7, "1", NO_OLD));
    EXPECT_EQ(run.err, "");
    EXPECT_EQ(run.exitStatus, 0);
}

// Where there is no JSON to give, the text's error lines and status.
TEST(JsonHistory, ItsErrorsAreTheTextForms) {
    struct Case {
        const char* what;
        std::optional<std::string> journal;
        std::string out;
        std::string err;
    };
    const Case cases[] = {
        {"no journal", std::nullopt, "", "tallykeep: account.log: No such file or directory\n"},
        {"a malformed line among good ones",
         HEADER + "2027-01-01T00:00:00Z,ann,tallykeep,deposit,5,Ann,S,150,,,,\r\n" +
             "2026-12-31T23:59:59Z,ann,tallykeep,open,5,Ren\xE9,S,100,,,,\r\n",
         ROW_OPEN, "tallykeep: account.log: line 2: the amount is not a 32-bit whole number\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ProgramDir dir;
        dir.writeStore(storedRecord(5, "Ann", 'S', 150));
        if (c.journal) dir.writeFile("account.log", *c.journal);
        const RunResult json = runJson(dir, {"history"});
        EXPECT_EQ(json.out, c.out);
        EXPECT_EQ(json.err, c.err);
        EXPECT_EQ(json.exitStatus, 1);
        // The text form runs on the same files. Its standard output has another layout, so just
        // the error lines and the status are compared.
        const RunResult text = runText(dir, {"history"});
        EXPECT_EQ(json.err, text.err) << "the same words as the text form";
        EXPECT_EQ(json.exitStatus, text.exitStatus);
    }
}

// ---- check ----

std::string checkSummary(int records, std::int64_t total, bool journal, int lines, int accounts,
                         bool ok) {
    // The total is passed in 64 bits, since the balances of a few records can add up past 32.
    // Without a journal the last two counts are not used, and all three journal keys become null.
    // The journal's name is fixed here, so a test with another register writes its summary out
    // itself.
    std::string text = R"({"records":)" + std::to_string(records) + R"(,"total_balance":)" +
                       std::to_string(total);
    if (journal) {
        text += R"(,"journal":"account.log","journal_lines":)" + std::to_string(lines) +
                R"(,"journal_accounts":)" + std::to_string(accounts);
    } else {
        text += R"(,"journal":null,"journal_lines":null,"journal_accounts":null)";
    }
    return text + R"(,"ok":)" + (ok ? "true" : "false") + "}\n";
}

// The text form's lines without its two summaries, the register's and the journal's.
std::string textFindings(const std::string& text) {
    static const std::regex summary(
        R"(-?\d+ records?, total balance -?\d+|account\.log: \d+ lines? on \d+ accounts?.*)");
    std::istringstream lines(text);
    std::string findings;
    for (std::string line; std::getline(lines, line);) {
        if (!std::regex_match(line, summary)) findings += line + "\n";
    }
    return findings;
}

// The "message" of every object that has one, as Python reads it, one a line.
std::string messagesReadBack(const std::string& output) {
    // The summary has no message key, so get() returns None and the line is passed over. The text
    // is written as UTF-8 bytes, which keeps Python's choice of output encoding out of the
    // comparison.
    return runPython(
        "import json, sys\n"
        "for line in sys.stdin.buffer.read().decode('utf-8', 'strict').split('\\n')[:-1]:\n"
        "    message = json.loads(line).get('message')\n"
        "    if message is not None: sys.stdout.buffer.write(message.encode('utf-8') + b'\\n')\n",
        output);
}

const std::string JOURNAL_OPEN_5 = "2027-01-01T00:00:00Z,ann,tallykeep,open,5,Ann,C,10,,,,\r\n";

TEST(JsonCheck, EachFindingIsAnObjectThenTheSummary) {
    SKIP_WITHOUT_PYTHON();
    struct Case {
        const char* what;
        std::string store;
        std::optional<std::string> journal;
        bool leftover;
        std::string out;
        int status;
    };
    // In these cases the status is 0 exactly when the summary's ok is true. Odd names and types, a
    // number on two records and a clock stepped back are told but leave ok true. A disagreement
    // with the journal, a torn journal line, and a torn record beside a leftover file make it
    // false.
    const Case cases[] = {
        {"a sound register without a journal",
         storedRecord(1, "Ann", 'S', 100) + storedRecord(2, "Bob", 'C', -30), std::nullopt, false,
         checkSummary(2, 70, false, 0, 0, true), 0},
        {"a sound register and its journal", storedRecord(5, "Ann", 'C', 10),
         HEADER + JOURNAL_OPEN_5, false, checkSummary(1, 10, true, 1, 1, true), 0},
        {"an empty register and a journal of no line", "", HEADER, false,
         checkSummary(0, 0, true, 0, 0, true), 0},
        {"odd records are reported but allowed, the sum in 64 bits",
         storedRecord(5, "Ann", 'S', MAX) + storedRecord(6, std::string(50, 'b'), 'C', MAX, 'Z') +
             storedRecord(5, "Esc\x1b[2J \xE9", '\xE9', 30),
         std::nullopt, false,
         R"({"record":2,"offset":64,"account":6,"message":"record 2 at byte 64 (account 6): )"
         R"(the name has no terminator"})"
         "\n"
         R"({"record":3,"offset":128,"account":5,"message":"record 3 at byte 128 (account 5): )"
         R"(the name holds a control character"})"
         "\n"
         R"({"record":3,"offset":128,"account":5,"message":"record 3 at byte 128 (account 5): )"
         R"(the type byte 0xE9 is neither C nor S"})"
         "\n"
         R"({"account":5,"records":2,"message":"account number 5 is on 2 records"})"
         "\n" +
             checkSummary(3, 4294967324, false, 0, 0, true),
         0},
        {"a torn record and a leftover scratch file", storedRecord(1, "Ann", 'S', 100) + "abc",
         std::nullopt, true,
         R"({"offset":64,"bytes":3,"message":"the last record is torn: 3 bytes after the )"
         R"(last whole record"})"
         "\n"
         R"({"bytes":21,"file":"Temp.dat.Kill01","message":"leftover scratch file )"
         R"(Temp.dat.Kill01, 21 bytes: the next close or import removes it"})"
         "\n" +
             checkSummary(1, 100, false, 0, 0, false),
         1},
        {"a journal that disagrees, with a malformed line",
         storedRecord(5, "Ann", 'C', 20) + storedRecord(7,
                                                        "B\xF6"
                                                        "b",
                                                        'S', 1),
         HEADER + JOURNAL_OPEN_5 + "not a line of the journal\r\n" +
             "2027-01-01T00:00:01Z,ann,tallykeep,open,9,Cy,C,5,,,,\r\n",
         false,
         R"({"journal":"account.log","line":3,"message":"account.log line 3 is malformed: )"
         R"(not 12 or 15 fields"})"
         "\n"
         R"({"account":5,"journal":"account.log","line":2,"message":"account 5: account.log )"
         R"(line 2 has 'Ann', type C, balance 10, the register has 'Ann', type C, balance 20"})"
         "\n"
         R"({"account":7,"journal":"account.log","message":"account 7: account.log never )"
         "mentions it, the register has 'B\xC3\xB6"
         R"(b', type S, balance 1"})"
         "\n"
         R"({"account":9,"journal":"account.log","line":4,"message":"account 9: account.log )"
         R"(line 4 has 'Cy', type C, balance 5, the register has no such account"})"
         "\n" +
             checkSummary(2, 21, true, 3, 2, false),
         1},
        {"a journal of its header alone", storedRecord(5, "Ann", 'C', 10), HEADER, false,
         R"({"account":5,"journal":"account.log","message":"account 5: account.log never )"
         R"(mentions it, the register has 'Ann', type C, balance 10"})"
         "\n" +
             checkSummary(1, 10, true, 0, 0, false),
         1},
        {"a clock stepped back is a warning", storedRecord(5, "Ann", 'C', 10),
         HEADER + "2027-01-01T00:00:01Z,ann,tallykeep,open,5,Ann,C,5,,,,\r\n" +
             "2027-01-01T00:00:00Z,ann,tallykeep,deposit,5,Ann,C,10,5,,,\r\n",
         false,
         R"({"journal":"account.log","line":3,"message":"account.log line 3 is older than )"
         R"(line 2: was the clock stepped back?"})"
         "\n" +
             checkSummary(1, 10, true, 2, 1, true),
         0},
        {"a torn journal line", storedRecord(5, "Ann", 'C', 10),
         HEADER + JOURNAL_OPEN_5 + "2027-01-02T00:00", false,
         R"({"journal":"account.log","line":3,"bytes":16,"message":"account.log line 3 is )"
         R"(torn: 16 bytes after the last whole line"})"
         "\n" +
             checkSummary(1, 10, true, 1, 1, false),
         1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ProgramDir dir;
        dir.writeStore(c.store);
        if (c.journal) dir.writeFile("account.log", *c.journal);
        // The content is 21 bytes long, the size that the expected message gives.
        if (c.leftover) dir.writeLeftoverScratchFile("Temp.dat.Kill01", "left by a killed copy");
        const RunResult json = runJson(dir, {"check"});
        // The journal's line count takes in a malformed line but not a torn one: the case with one
        // bad line between two good ones has 3 lines on 2 accounts, and the one with 16 loose
        // bytes after its first line has 1.
        EXPECT_EQ(json.out, c.out);
        EXPECT_EQ(json.err, "");
        EXPECT_EQ(json.exitStatus, c.status);
        (void)readBackWithPython(json.out);
        // Each message is the line the text form writes, in the same order, its bytes
        // read by the code-point rule.
        const RunResult text = runText(dir, {"check"});
        // The text form writes the names' raw bytes, which need not be UTF-8, so they go through
        // the code-point rule before they can equal the decoded messages. Taking out the summaries
        // first leaves the findings, and comparing them as one string checks their order too.
        EXPECT_EQ(messagesReadBack(json.out), asCodePoints(textFindings(text.out)));
        EXPECT_EQ(json.exitStatus, text.exitStatus);
    }
}

TEST(JsonCheck, PythonReadsAFindingAndTheSummary) {
    SKIP_WITHOUT_PYTHON();
    ProgramDir dir;
    dir.writeStore(storedRecord(5, "Ren\xE9", 'x', -7));
    // The name's byte E9 gives no finding, only the type does, and the summary's ok stays true.
    // The expected message stands in double quotes because Python chooses them for a string that
    // holds single ones.
    const RunResult run = runJson(dir, {"check"});
    EXPECT_EQ(readBackWithPython(run.out),
              "{'record': 1, 'offset': 0, 'account': 5, 'message': \"record 1 at byte 0 "
              "(account 5): the type 'x' is neither C nor S\"}\n"
              "{'records': 1, 'total_balance': -7, 'journal': None, 'journal_lines': None, "
              "'journal_accounts': None, 'ok': True}\n");
}

// The journal goes by the name its messages give it: a register named by -f has its own.
TEST(JsonCheck, TheJournalIsNamedAsItsMessagesNameIt) {
    ProgramDir dir;
    dir.writeFile("books.dat", storedRecord(5, "Ann", 'C', 11));
    dir.writeFile("books.log", HEADER + JOURNAL_OPEN_5);
    // The register and its journal differ by 1, 11 against 10, so that there is a finding to carry
    // the journal's name. The name must be the same in the finding's journal key, in its message
    // and in the summary.
    const RunResult run = runJson(dir, {"-f", "books.dat", "check"});
    EXPECT_EQ(run.out,
              R"({"account":5,"journal":"books.log","line":2,"message":"account 5: books.log )"
              R"(line 2 has 'Ann', type C, balance 10, the register has 'Ann', type C, balance )"
              R"(11"})"
              "\n"
              R"({"records":1,"total_balance":11,"journal":"books.log","journal_lines":1,)"
              R"("journal_accounts":1,"ok":false})"
              "\n");
    EXPECT_EQ(run.err, "");
    EXPECT_EQ(run.exitStatus, 1);
}

// What the opening of the register did with an interrupted transfer is a finding; a
// transfer's file that matches nothing stops the check there, without a summary.
TEST(JsonCheck, AnInterruptedTransferIsAFinding) {
    struct Case {
        const char* what;
        // The bytes put straight after the last whole record, where the messages place the intent
        // of a transfer.
        std::string intent;
        std::string out;
        int status;
    };
    // The loose bytes decide what is reported. "TKX" is taken for the start of an intent and
    // leaves the register sound, with status 0, while "abc" in the test of findings is a torn
    // record and gives 1. The damaged intent ends the check at its finding: no summary follows,
    // and the status is 1.
    const Case cases[] = {
        {"cut short before any record changed", "TKX",
         R"({"file":"account.dat","message":"the intent of an interrupted transfer at the end )"
         R"(of account.dat was cut short before any record changed: removed"})"
         "\n" +
             checkSummary(1, 10, false, 0, 0, true),
         0},
        {"damaged", std::string(60, 'n'),
         R"({"file":"account.dat","message":"account.dat ends with the damaged intent of an )"
         R"(interrupted transfer (its bytes are no whole transfer's): left as it is, and the )"
         R"(register with it"})"
         "\n",
         1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ProgramDir dir;
        dir.writeStore(storedRecord(5, "Ann", 'C', 10) + c.intent);
        const RunResult run = runJson(dir, {"check"});
        EXPECT_EQ(run.out, c.out);
        EXPECT_EQ(run.err, "");
        EXPECT_EQ(run.exitStatus, c.status);
    }
}

// A check that cannot go through has no summary: its findings so far, then the text's
// error line and status.
TEST(JsonCheck, AJournalThatCannotBeReadEndsItWithoutASummary) {
    ProgramDir dir;
    // The odd type gives the check something to report before it comes to the journal. The records
    // are gone through first, so this finding must be out although the run then fails.
    dir.writeStore(storedRecord(5, "Ann", 'x', 10));
    std::filesystem::create_directory(dir.path() / "account.log");
    const RunResult json = runJson(dir, {"check"});
    EXPECT_EQ(json.out,
              R"({"record":1,"offset":0,"account":5,"message":"record 1 at byte 0 (account 5): )"
              R"(the type 'x' is neither C nor S"})"
              "\n");
    const RunResult text = runText(dir, {"check"});
    // Needed beside the comparison below, which two empty strings would also pass.
    EXPECT_NE(json.err, "");
    EXPECT_EQ(json.err, text.err);
    EXPECT_EQ(json.exitStatus, 1);
    EXPECT_EQ(text.exitStatus, 1);
}

}  // namespace
