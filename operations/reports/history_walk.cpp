#include <iostream>
#include <optional>
#include <string>
#include <string_view>

#include "account/journal.h"
#include "account/store.h"
#include "console/control_characters.h"
#include "console/program_identity.h"
#include "operations/journal_line.h"
#include "operations/reports/history_period.h"
#include "operations/reports/history_walk.h"
#include "operations/reports/report_output.h"

namespace {

// Reads a line for the statement. False with the reason in `why` when it is malformed,
// or when `form` cannot show it.
bool parseRow(JournalReader::Step step, std::string_view text, const HistoryForm& form,
              JournalLine& line, std::string& why) {
    if (step == JournalReader::Step::Long) {
        why = LONG_LINE;
        return false;
    }
    return parseJournalLine(text, line, why) && form.readable(line, why);
}

void complainAboutLine(const std::string& journal, std::uint64_t number, const std::string& why) {
    std::cerr << PROGRAM_NAME << ": " << quotedName(journal) << ": line " << number << ": " << why
              << '\n';
}

// Opens the journal of the store held open on `store` (or of a plain "account.dat",
// when there is no store), and sets `path` to its name. Complains when it cannot.
StoreFile openJournalOf(const StoreFile& store, std::string& path) {
    StoreLocation where;
    if (!storeUsableOrComplain(store, MissingStore::Allowed)) {
        return StoreFile::failed(store.openStatus());
    }
    if (store.isOpen()) {
        const StoreStatus status = locateLockedStore(store.fd(), where);
        if (!status.ok()) {
            complainAboutStore(status);
            return StoreFile::failed(status);
        }
    }
    path = journalPath(where);
    StoreFile journal = openJournal(where);
    if (journal.isOpen() && store.isOpen() && sameFile(journal.fd(), store.fd())) {
        journal = StoreFile::failed(StoreStatus{JOURNAL_IS_STORE});
    }
    if (!journal.isOpen()) complainAboutFile(path, journal.openStatus());
    return journal;
}

// Most lines of a journal with many accounts are another account's: they are told by
// their number alone, before the whole line is read.
bool plainlyAnotherAccounts(std::string_view text, std::optional<std::int32_t> account) {
    if (!account) return false;
    const std::optional<std::int32_t> number = quickAccountNumber(text);
    return number && *number != *account;
}

}  // namespace

ExitStatus writeHistory(std::optional<std::int32_t> account, const StatementPeriod& period,
                        const HistoryForm& form) {
    // The store's shared lock keeps every change, and so every journal append, out while
    // the journal is read. With no store there is no journal being written either.
    const StoreFile store = openStore(StoreAccess::Read);
    std::string path;
    const StoreFile journal = openJournalOf(store, path);
    if (!journal.isOpen()) return ExitStatus::Failed;

    std::string out = form.heading;
    ExitStatus status = ExitStatus::Done;
    // Each block of the journal is read under the store's shared lock, let go before the
    // rows are written, so a slow reader of the statement keeps no change out.
    JournalReader reader(journal.fd(), store.isOpen() ? store.fd() : -1);
    std::string_view text;
    JournalLine line;
    std::string why;
    const bool inPeriodOnly = account && period.bounded();
    const PeriodTimes times = periodTimes(period);
    PeriodSummary summary;
    for (JournalReader::Step step; (step = reader.next(text)) != JournalReader::Step::End;) {
        if (step == JournalReader::Step::Torn) {
            complainAboutLine(path, reader.lineNumber(), "torn: the end of a cut-short write");
            break;
        }
        if (reader.lineNumber() == 1 && isJournalHeader(text)) continue;
        if (plainlyAnotherAccounts(text, account)) continue;
        if (!parseRow(step, text, form, line, why)) {
            complainAboutLine(path, reader.lineNumber(), why);
            status = ExitStatus::Failed;
            continue;
        }
        if (account && line.after.accountNo != *account) continue;
        if (inPeriodOnly && !takeIntoPeriod(line, times, summary)) continue;
        form.putRow(out, line);
        // Once nobody reads the statement, the rest of the journal is not read either.
        if (!writeFullBlock(out)) return finishReport(status);
    }
    if (inPeriodOnly) form.putSummary(out, summary);
    if (!writeReportBlock(out)) return finishReport(status);
    if (!reader.status().ok()) {
        complainAboutFile(path, reader.status());
        return finishReport(ExitStatus::Failed);
    }
    return finishReport(status);
}

ExitStatus showHistory(std::optional<std::int32_t> account, const StatementPeriod& period,
                       std::optional<std::size_t> width, ReportForm form) {
    return form == ReportForm::Json ? showHistoryJson(account, period)
                                    : showHistoryText(account, period, width);
}
