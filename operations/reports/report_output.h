// What the operations share in telling how the store went: their complaints, the opening
// of the store that says why it failed, and the block output of the command-line reports.
#pragma once

#include <string>
#include <string_view>

#include "account/account.h"
#include "account/store.h"
#include "console/exit_status.h"

// "<program>: REGISTER: <reason>" (account.dat, or the name given) on standard error, the
// name shown as quotedName shows it.
void complainAboutStore(const StoreStatus& status);
// The same for another file.
void complainAboutFile(const std::string& name, const StoreStatus& status);
// "<program>: WHAT: REASON" on standard error: a command's refusal or error. A file name
// in WHAT goes through quotedName first.
void complainAbout(std::string_view what, std::string_view reason);

// The menu's answer to a store that openStore could not open: the busy message, or the
// open failure on standard output with its reason on standard error (standard output
// first, so the two stay in order on one terminal).
void sayStoreNotOpened(const StoreStatus& why);

// Opens the store with `access` for a job of the menu. When it cannot, the operator is
// told as sayStoreNotOpened tells, and the result is not open.
StoreFile openStoreOrSay(StoreAccess access);

// What a job of the command line says when there is no register yet: for account.dat in
// the current directory, on its own after the program's name; for one named by -f or
// TALLYKEEP_FILE, after that name.
inline constexpr const char* MISSING_DEFAULT_STORE =
    "no register here yet: open an account, or name one with -f";
inline constexpr const char* MISSING_NAMED_STORE =
    "no register yet: open an account in it, or name another with -f";

// Says why the store could not be opened, as complainAboutStore does, but a register
// that is not there yet (in a directory that is) as MISSING_DEFAULT_STORE or
// MISSING_NAMED_STORE.
void complainAboutUnopenedStore(const StoreStatus& why);

// Whether a job may go on where there is no register yet.
enum class MissingStore { Fails, Allowed };

// Whether a job of the command line can go on with `store` as an open gave it: it is
// open, or there is none yet (ENOENT) where `missing` allows that. Otherwise says why on
// standard error, as complainAboutUnopenedStore does.
bool storeUsableOrComplain(const StoreFile& store, MissingStore missing = MissingStore::Fails);

// A report's rows are gathered into blocks of about this size before they are written.
inline constexpr std::size_t OUTPUT_BLOCK = std::size_t{64} * 1024;

// Writes `block` to standard output, after what the stream already holds. False once
// standard output has failed (its reader gone, a full disk): the report stops there and
// reads no further, since nobody will see the rest.
bool writeReportBlock(std::string_view block);

// Writes `rows` and empties it once it holds a whole block; false as writeReportBlock.
bool writeFullBlock(std::string& rows);

// Appends one record's row of a report to `out`.
using AppendRow = void (*)(std::string& out, const Account& ac);

// The report of every record in file order: `out` (a heading, or nothing), then each
// record's row as `append` makes it, written in blocks of about OUTPUT_BLOCK. The register
// is read as the reports read it, under the shared lock for each block and none while they
// write, and no further once standard output has failed. A missing register is an error.
ExitStatus reportEveryRecord(std::string out, AppendRow append);

// Flushes standard output: ok, or why the report's output could not be written.
StoreStatus flushReport();

// Flushes standard output. Returns `status`, or Failed when the output could not be written,
// so a full disk never passes for a complete export: "<program>: write error: <reason>"
// on standard error, except for a reader that has gone (a closed pipe), who needs no
// message.
ExitStatus finishReport(ExitStatus status);
