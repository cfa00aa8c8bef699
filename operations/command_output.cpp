/*
 * Checks the details a command is given and builds the text that tells how the command went. The
 * line writers take a position in a buffer and return the position after their last byte, so calls
 * chain and a line can be made in a fixed array; they check no bounds, so the caller must provide
 * the room. A ResultLine is complete once constructed, and its text is then handed to
 * tellChangeMade after the change. Refusals go through complainAbout instead, and
 * reportFirstNumbered reads the register and prints one row.
 */
#include "operations/command_output.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstring>
#include <iostream>
#include <optional>

#include "account/record_format.h"
#include "console/control_characters.h"
#include "console/program_identity.h"
#include "operations/account_fields.h"
#include "operations/reports/report_output.h"

namespace {

char* copyText(char* out, std::string_view text) {
    return std::copy(text.begin(), text.end(), out);
}

}  // namespace

std::string accountWhat(std::int32_t n) { return "account " + std::to_string(n); }

std::string nameProblem(std::string_view name) {
    // The control byte first, as the form gives it when both hold.
    std::string why = nameControlProblem(name);
    if (why.empty()) why = nameLengthProblem(name.size());
    return why;
}

bool takeDetails(std::string_view name, std::string_view type, Account& ac) {
    // Both checks come before the first write to `ac`, so a refusal leaves it as it was. When both
    // fields are bad, the name alone is reported.
    if (const std::string why = nameProblem(name); !why.empty()) {
        complainAbout("name", why);
        return false;
    }
    if (const std::string why = typeProblem(type); !why.empty()) {
        complainAbout("type", why);
        return false;
    }
    // Clearing the whole field first drops the tail of a longer old name: "Al" over "Alice" would
    // otherwise still read "Alice". The zeros left after the copy also terminate the name.
    std::memset(ac.holderName, 0, NAME_FIELD_SIZE);
    std::memcpy(ac.holderName, name.data(), name.size());
    // toupper is undefined for negative values other than EOF, which a plain char can hold, hence
    // the cast.
    ac.accountType = static_cast<char>(std::toupper(static_cast<unsigned char>(type.front())));
    return true;
}

char* writeAccountLine(char* out, const Account& ac) {
    out = writeDecimal(out, ac.accountNo);
    *out++ = '\t';
    // Shown as the list shows them on a terminal, so that a tab or a line feed in a name
    // never splits one record's line.
    out = copyShowable(out, std::string_view(ac.holderName, ac.holderNameLength()));
    *out++ = '\t';
    out = copyShowable(out, std::string_view(&ac.accountType, 1));
    *out++ = '\t';
    out = writeDecimal(out, ac.balance);
    *out++ = '\n';
    return out;
}

ResultLine::ResultLine(std::string_view command, std::int32_t n, std::int32_t balance) {
    // The cut to 16 bytes bounds the line: 16 for the command, 1 space and 10 for ": balance "
    // make 27 bytes beside the two numbers, within the 32 that text_ sets aside for words.
    char* out = copyText(text_, command.substr(0, 16));
    *out++ = ' ';
    out = writeDecimal(out, n);
    out = copyText(out, ": balance ");
    out = writeDecimal(out, balance);
    finish(out);
}

ResultLine::ResultLine(std::int32_t from, std::int32_t to, std::int32_t fromBalance,
                       std::int32_t toBalance) {
    char* out = copyText(text_, "transfer ");
    out = writeDecimal(out, from);
    *out++ = ' ';
    out = writeDecimal(out, to);
    out = copyText(out, ": balances ");
    out = writeDecimal(out, fromBalance);
    *out++ = ' ';
    out = writeDecimal(out, toBalance);
    finish(out);
}

void ResultLine::finish(char* out) {
    if (!storeIsTheDefault()) {
        // Shown as a record's name is, so that a line feed in the name never splits the
        // result; a name the system could open fits.
        const std::string_view name = std::string_view(storeFile()).substr(0, PATH_MAX);
        out = copyText(out, " (");
        out = copyShowable(out, name);
        *out++ = ')';
    }
    *out++ = '\n';
    // The text has no terminator to rely on, so its length is the distance written from the start
    // of text_.
    size_ = static_cast<std::size_t>(out - text_);
}

void appendRegisterName(std::string& out) {
    if (storeIsTheDefault()) return;
    const std::string_view name = std::string_view(storeFile()).substr(0, PATH_MAX);
    const std::size_t start = out.size();
    // The 3 extra bytes are " (" and ")": for shop.dat the string grows by 11. The pointer is
    // taken after this resize, which may move the buffer; `start` is an offset and stays valid.
    out.resize(start + name.size() + 3);
    char* end = copyText(out.data() + start, " (");
    end = copyShowable(end, name);
    *end++ = ')';
    // Trims the string to what was really written.
    out.resize(static_cast<std::size_t>(end - out.data()));
}

ExitStatus tellChangeMade(std::string_view result, const StoreStatus& journaled,
                          std::string_view journal, const StoreStatus& confirmed) {
    // Before anything is said: a signal from here on must not end the program with its
    // status, since the change stands.
    DeferredSignals::holdUntilExit();
    ExitStatus status = ExitStatus::Done;
    errno = 0;  // so a failed write's reason is the one given
    std::cout << result;
    std::cout.flush();
    if (!std::cout) {
        // A stream can fail without setting errno, for instance when it had already failed before
        // this write; EIO then stands in, so that the warning still has a reason.
        const StoreStatus why{errno != 0 ? errno : EIO};
        std::cerr << PROGRAM_NAME << ": write error: " << why.reason() << " (the change is made)\n";
    }
    if (!confirmed.ok()) {
        std::cerr << PROGRAM_NAME << ": " << quotedName(storeFile())
                  << ": the change is made but not confirmed on disk: " << confirmed.reason()
                  << '\n';
        status = ExitStatus::Failed;
    }
    if (!journaled.ok()) {
        std::cerr << PROGRAM_NAME << ": " << quotedName(journal)
                  << ": the change is made but not in the journal: " << journaled.reason() << '\n';
    }
    return status;
}

void appendAccountLine(std::string& out, const Account& ac) {
    char line[ACCOUNT_LINE_ROOM];
    const char* end = writeAccountLine(line, ac);
    out.append(line, static_cast<std::size_t>(end - line));
}

ExitStatus reportFirstNumbered(std::int32_t n, AppendRow append) {
    const StoreFile store = openStore(StoreAccess::Read);
    if (!storeUsableOrComplain(store)) return ExitStatus::Failed;
    RecordScanner scan(store.fd(), ScanLock::EachRead);
    const unsigned char* record = nullptr;
    // False means either that no record matched or that reading failed; the scan's status tells
    // which, so a read error is not reported as a missing account.
    if (!scan.nextNumbered(n, record)) {
        if (!scan.status().ok()) {
            complainAboutStore(scan.status());
        } else {
            complainAbout(accountWhat(n), "no such account");
        }
        return ExitStatus::Failed;
    }
    std::string out;
    append(out, decodeAccount(record));
    (void)writeReportBlock(out);
    return finishReport(ExitStatus::Done);
}

void complainAboutBalance(std::int32_t n, BalanceRefusal refusal, std::int32_t balance,
                          const char* kind, std::int32_t amount) {
    const std::string balances = "(balance " + std::to_string(balance) + ", " + kind + " " +
                                 std::to_string(amount) + ")";
    // Every refusal other than Insufficient is worded as out of range, so a new BalanceRefusal
    // value needs its own case here.
    complainAbout(accountWhat(n), refusal == BalanceRefusal::Insufficient
                                      ? "insufficient balance " + balances
                                      : "balance out of range " + balances);
}
