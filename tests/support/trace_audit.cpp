#include "tests/support/trace_audit.h"

#include <algorithm>
#include <regex>
#include <set>
#include <sstream>

namespace {

const char* const SUCCESS_MESSAGES[] = {"Account Created..", "Record Updated", "Record Deleted ..",
                                        "imported ", ": balances "};
// The end of the warnings "The change is not in the journal: " (a menu choice), "the
// import is not in the journal: " and "the change is made but not in the journal: " (a
// command), on standard output or standard error.
const char* const NOT_JOURNALED = "not in the journal: ";

struct Call {
    std::string name;
    std::string args;
    std::string result;
};

// "1234 name(args) = result", the pid being there with -f.
bool parse(const std::string& line, Call& call) {
    static const std::regex shape(
        R"(^(?:\[?(?:pid\s+)?\d+\]?\s+)?([a-z0-9_]+)\((.*)\)\s+=\s+(.*)$)");
    std::smatch match;
    if (!std::regex_match(line, match, shape)) return false;
    call.name = match[1];
    call.args = match[2];
    call.result = match[3];
    return true;
}

// The file named by the first argument "N</path>", or by a quoted first path argument.
std::string firstPath(const std::string& args) {
    const std::size_t open = args.find('<');
    const std::size_t comma = args.find(',');
    if (open != std::string::npos && (comma == std::string::npos || open < comma)) {
        const std::size_t close = args.find('>', open);
        return args.substr(open + 1, close - open - 1);
    }
    return {};
}

// The file a call writes to: the first argument's, but for copy_file_range the third
// one's, as its first is the file copied from.
std::string writtenPath(const Call& call) {
    if (call.name != "copy_file_range") return firstPath(call.args);
    static const std::regex target(R"(^\d+<[^>]*>, [^,]*, (\d+<[^>]*>))");
    std::smatch match;
    return std::regex_search(call.args, match, target) ? firstPath(match[1]) : std::string();
}

std::string baseName(const std::string& path) {
    const std::size_t slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

// A file made with O_TMPFILE shows as "#inode" until it is linked in as the first store.
bool unnamed(const std::string& name) { return !name.empty() && name.front() == '#'; }

// The register's files: the store, the scratch files of a close and the private files
// a creation without unnamed files writes before it renames one into place.
bool watched(const std::string& name) {
    const auto endsWith = [&](const std::string& suffix) {
        return name.size() >= suffix.size() &&
               name.compare(name.size() - suffix.size(), suffix.size(), suffix) == 0;
    };
    return name.rfind("account.dat", 0) == 0 || name.rfind("Temp", 0) == 0 || endsWith(".tmp") ||
           endsWith(".Temp") || unnamed(name);
}

// The journal beside the store: "account.log", or NAME.log beside a linked store.
bool isJournal(const std::string& name) {
    return name.size() > 4 && name.compare(name.size() - 4, 4, ".log") == 0;
}

bool isSync(const Call& call) { return call.name == "fsync" || call.name == "fdatasync"; }

bool isWrite(const std::string& name) {
    return name == "write" || name == "pwrite64" || name == "writev" || name == "pwritev" ||
           name == "pwritev2" || name == "ftruncate" || name == "copy_file_range";
}

bool succeeded(const Call& call) { return call.result.rfind("-1", 0) != 0; }

// A transfer's piece: the 60 bytes with its magic that it appends to the store.
bool isPiece(const Call& call) {
    const std::size_t quote = call.args.find('"');
    return call.result == "60" && quote != std::string::npos &&
           call.args.compare(quote + 1, 4, "TKX2") == 0;
}

// A write of a transfer's journal lines, both or the second alone.
bool holdsTransferLines(const Call& call) {
    return call.args.find(",transfer-out,") != std::string::npos ||
           call.args.find(",transfer-in,") != std::string::npos;
}

// The quoted strings among a call's arguments, in order.
std::vector<std::string> quoted(const std::string& args) {
    std::vector<std::string> strings;
    for (std::size_t at = args.find('"'); at != std::string::npos; at = args.find('"', at + 1)) {
        std::size_t end = at + 1;
        while (end < args.size() && args[end] != '"') end += args[end] == '\\' ? 2u : 1u;
        strings.push_back(args.substr(at + 1, end - at - 1));
        at = end;
    }
    return strings;
}

// What the trace has shown so far, up to the call in hand: the bookkeeping every rule
// reads. Only recordCall below changes it.
struct TraceSoFar {
    std::set<std::string> unsynced;  // watched files written since their last sync
    // Watched files whose last sync failed with nothing written to them since: syncing
    // one again would be a retry. Writing the old bytes back (an undo) starts afresh.
    std::set<std::string> failedSyncs;
    bool aSyncFailed = false;
    std::string directory;  // the working directory, from AT_FDCWD<...>
    bool directoryUnsynced = false;
    std::set<std::string> directories;  // paths opened with O_DIRECTORY
    // The files "account.dat" was found to name (behind a symbolic link, another name).
    std::set<std::string> storeNames;
    // Files that can never become the store, whose writes need no sync: an unnamed file
    // made with O_EXCL (it can never be linked), or a file whose name is removed, such as
    // the private file in which an import keeps its rows while it reads them.
    std::set<std::string> privateFiles;
    // The journal: whether it was written, and whether it waits for its own sync or for
    // the sync of the directory it was just made in, or one of its steps failed.
    bool journalWritten = false;
    bool journalUnsynced = false;
    bool journalFailed = false;
    bool journalDirectoryUnsynced = false;  // the journal was made just now
    // Whether the directory was synced since the store was opened: a store a close renamed
    // into place is then durable before anything is written to it.
    bool directorySyncedSinceOpen = false;
    // Watched files with bytes written (not a cut) since their last sync.
    std::set<std::string> unsyncedWrites;
    // A transfer's piece, appended in this run and not cut off yet; it, or the directory
    // after it, not synced yet; its lines synced since (the commit); a sync of the store
    // failed after the commit, so that the transfer is made but not confirmed.
    bool pieceLeft = false;
    bool pieceUnsynced = false;
    bool pieceDirectoryUnsynced = false;
    bool committed = false;
    bool unconfirmed = false;
    // A transfer's lines (its own, or the second one a settling writes) not synced yet.
    bool transferLinesUnsynced = false;
    // The store was cut (a piece cut off, an append undone) since its last sync.
    bool cutUnsynced = false;
    // The success message last written, while no new operation has opened the store.
    std::string reported;

    bool isStore(const std::string& name) const {
        return !privateFiles.contains(name) && (watched(name) || storeNames.contains(name));
    }
};

// One call of the trace as the rules see it.
enum class Step {
    JournalWrite,
    JournalCut,  // the journal's torn tail, or the lines of a refused transfer, cut off
    JournalSync,
    JournalDirectorySync,  // the directory sync of a journal just made
    StoreWrite,            // a write to the store or a scratch file
    PieceWrite,            // a transfer's piece appended to the store
    StoreCut,              // the store cut (ftruncate)
    Sync,                  // a sync of the store, a scratch file or the directory
    Rename,                // a rename from or to one of the register's files
    StoreLink,             // a file linked in as "account.dat"
    Unlink,
    Open,
    Message,  // a success message written to standard output
};

struct Event {
    Step step;
    const Call& call;
    std::string file;    // the file written or synced; what is renamed, linked or removed
    std::string target;  // what a rename renames to
    bool isDirectory = false;
    const char* message = nullptr;
    std::size_t next = 0;  // where the trace goes on after this call's line
};

using Findings = std::vector<std::string>;

std::string nameIn(const std::string& result) {
    const std::size_t arrow = result.find('<');
    if (arrow == std::string::npos) return {};
    return result.substr(arrow + 1, result.find('>', arrow) - arrow - 1);
}

// The file an open returned, by its last part, without " (deleted)".
std::string openedName(const Call& opened) {
    if (opened.result.find('<') == std::string::npos) return {};
    std::string name = baseName(nameIn(opened.result));
    const std::size_t deleted = name.find(" (deleted)");
    if (deleted != std::string::npos) name.erase(deleted);
    return name;
}

// The steps one call of the trace makes, in order; none for a call no rule looks at.
std::vector<Event> eventsOf(const Call& call, TraceSoFar& so, std::size_t next) {
    const std::size_t cwd = call.args.find("AT_FDCWD<");
    if (so.directory.empty() && cwd != std::string::npos) {
        so.directory = call.args.substr(cwd + 9, call.args.find('>', cwd) - cwd - 9);
    }
    std::string path = writtenPath(call);
    const std::size_t deleted = path.find(" (deleted)");
    if (deleted != std::string::npos) path.erase(deleted);
    const std::string file = baseName(path);
    const bool isDirectory = (!so.directory.empty() && path == so.directory) ||
                             so.directories.contains(path);
    const auto one = [&](Step step, const std::string& name = std::string(),
                         const std::string& target = std::string()) {
        return std::vector<Event>{Event{step, call, name, target, isDirectory, nullptr, next}};
    };
    if (isWrite(call.name) && isJournal(file)) {
        return one(call.name == "ftruncate" ? Step::JournalCut : Step::JournalWrite, file);
    }
    if (isSync(call) && isJournal(file)) return one(Step::JournalSync, file);
    if (isSync(call) && so.journalWritten && so.journalDirectoryUnsynced && isDirectory) {
        return one(Step::JournalDirectorySync);
    }
    if (isWrite(call.name) && so.isStore(file)) {
        if (call.name == "ftruncate") return one(Step::StoreCut, file);
        return one(isPiece(call) ? Step::PieceWrite : Step::StoreWrite, file);
    }
    if (isSync(call)) {
        if (!so.isStore(file) && !isDirectory) return {};
        return one(Step::Sync, file);
    }
    if (call.name == "rename" || call.name == "renameat" || call.name == "renameat2") {
        const std::vector<std::string> names = quoted(call.args);
        if (names.size() != 2 || !succeeded(call)) return {};
        const std::string from = baseName(names[0]);
        const std::string to = baseName(names[1]);
        if (!so.isStore(from) && !so.isStore(to)) return {};
        return one(Step::Rename, from, to);
    }
    if ((call.name == "linkat" || call.name == "link") && succeeded(call)) {
        const std::vector<std::string> names = quoted(call.args);
        if (names.size() != 2 || baseName(names[1]) != "account.dat") return {};
        // linkat names an unnamed file through /proc; link names a private file.
        return one(Step::StoreLink, baseName(names[0]));
    }
    if ((call.name == "unlink" || call.name == "unlinkat") && succeeded(call)) {
        const std::vector<std::string> names = quoted(call.args);
        if (names.empty()) return {};
        return one(Step::Unlink, baseName(names[0]));
    }
    if ((call.name == "openat" || call.name == "open") && succeeded(call)) {
        const std::vector<std::string> names = quoted(call.args);
        return one(Step::Open, names.empty() ? std::string() : baseName(names[0]));
    }
    std::vector<Event> messages;
    if (call.name == "write" && call.args.rfind("1<", 0) == 0) {
        for (const char* message : SUCCESS_MESSAGES) {
            if (call.args.find(message) == std::string::npos) continue;
            messages.push_back(Event{Step::Message, call, {}, {}, isDirectory, message, next});
        }
    }
    return messages;
}

// Whether `dirty` is the file `event` links in as the new store: an unnamed file, or the
// private file it names.
bool linkedIn(const Event& event, const std::string& dirty) {
    return unnamed(dirty) || dirty == event.file;
}

std::string quotedMessage(const Event& event) { return std::string("\"") + event.message + "\""; }

// Rule: once a success message is written, nothing writes, renames, links or removes the
// register's files until the next operation opens the store.
void nothingChangesAfterTheMessage(const Event& event, const TraceSoFar& so, Findings& findings) {
    if (so.reported.empty()) return;
    std::string what;
    if (event.step == Step::StoreWrite || event.step == Step::PieceWrite ||
        event.step == Step::StoreCut) {
        what = event.file + " is written";
    }
    if (event.step == Step::Rename) what = event.file + " is renamed";
    if (event.step == Step::StoreLink) what = "account.dat is linked";
    if (event.step == Step::Unlink && event.file == "account.dat") what = "account.dat is removed";
    if (!what.empty()) findings.push_back(what + " after \"" + so.reported + "\" was written");
}

// Rule: what is written to the store or a scratch file is synced before the file is
// renamed ("Temp.dat" over the store) or linked in as the new store, and before a success
// message.
void writesSyncedFirst(const Event& event, const TraceSoFar& so, Findings& findings) {
    if (event.step == Step::Rename && so.unsynced.contains(event.file)) {
        findings.push_back(event.file + " is renamed before it is synced");
    } else if (event.step == Step::StoreLink) {
        for (const std::string& dirty : so.unsynced) {
            if (linkedIn(event, dirty))
                findings.push_back("the new store is linked before it is synced");
        }
    } else if (event.step == Step::Message && !so.unconfirmed) {
        for (const std::string& dirty : so.unsynced) {
            findings.push_back(quotedMessage(event) + " before " + dirty + " is synced");
        }
    }
}

// Rule: the directory is synced after every write, rename or creation of the store, and
// before a success message.
void directorySyncedBeforeTheMessage(const Event& event, const TraceSoFar& so, Findings& findings) {
    if (event.step == Step::Message && so.directoryUnsynced && !so.unconfirmed) {
        findings.push_back(quotedMessage(event) + " before the directory is synced");
    }
}

// Rule: after a failed sync there is neither a retried sync of that file (one after its
// old bytes were written back is an undo, not a retry) nor a success message.
void noRetryAndNoSuccessAfterAFailedSync(const Event& event, const TraceSoFar& so,
                                         Findings& findings) {
    if (event.step == Step::Sync) {
        const std::string what = event.isDirectory ? std::string("the directory") : event.file;
        if (so.failedSyncs.contains(what)) {
            findings.push_back("the sync of " + what + " is retried after it failed");
        }
    } else if (event.step == Step::Message && so.aSyncFailed && !so.unconfirmed) {
        findings.push_back(quotedMessage(event) + " after a failed sync");
    }
}

// Rule: the journal is written only once the change is synced, and synced (with the
// directory, when it was just made) before a success message; when one of its steps
// failed, the success message is followed by the warning that the change is not in it.
void journalBetweenTheChangeAndTheMessage(const Event& event, const std::string& trace,
                                          const TraceSoFar& so, Findings& findings) {
    if (event.step == Step::JournalWrite && (!so.unsynced.empty() || so.directoryUnsynced)) {
        findings.push_back(event.file + " is written before the change is synced");
    }
    if (event.step != Step::Message) return;
    if (so.journalFailed) {
        if (trace.find(NOT_JOURNALED, event.next) == std::string::npos &&
            event.call.args.find(NOT_JOURNALED) == std::string::npos) {
            findings.push_back(quotedMessage(event) + " after the journal failed, with no warning");
        }
    } else if (so.journalUnsynced) {
        findings.push_back(quotedMessage(event) + " before the journal is synced");
    } else if (so.journalDirectoryUnsynced) {
        findings.push_back(quotedMessage(event) +
                           " before the directory of the new journal is synced");
    }
}

// Rule: a transfer's journal, made ready (a new one with its header, or a torn tail cut
// off), is synced, with its directory, before the piece is written, which says where the
// lines will begin. The piece, and the directory after it, are synced before its lines are
// written to the journal; the records are written only once those lines are synced (the
// commit point), by the transfer or by the settling that wrote the second one; the piece
// is cut off only once the records are synced, and the cut synced before anything more is
// written or the result is out. A sync of the store that fails after the commit leaves the
// transfer made, and the result is followed by the warning that it is not confirmed.
void transferInOrder(const Event& event, const std::string& trace, const TraceSoFar& so,
                     Findings& findings) {
    const bool written = event.step == Step::StoreWrite || event.step == Step::PieceWrite ||
                         event.step == Step::JournalWrite;
    // Where the lines will begin is in the piece: the journal must hold it for good first.
    if (event.step == Step::PieceWrite && (so.journalUnsynced || so.journalDirectoryUnsynced)) {
        findings.push_back("the transfer's piece is written before the journal is synced");
    }
    if (event.step == Step::JournalWrite && holdsTransferLines(event.call) && so.pieceLeft &&
        (so.pieceUnsynced || so.pieceDirectoryUnsynced)) {
        findings.push_back(
            "the transfer's lines are written before its piece and the directory "
            "are synced");
    }
    if (event.step == Step::StoreWrite &&
        ((so.pieceLeft && !so.committed) || so.transferLinesUnsynced)) {
        findings.push_back(event.file + " is written before the transfer's lines are synced");
    }
    if (event.step == Step::StoreCut && so.unsyncedWrites.contains(event.file) &&
        !so.failedSyncs.contains(event.file)) {
        findings.push_back(event.file + " is cut before what was written to it is synced");
    }
    if (written && so.cutUnsynced) {
        findings.push_back(event.file + " is written before the cut of the store is synced");
    }
    if (event.step != Step::Message) return;
    if (so.unconfirmed) {
        if (trace.find("not confirmed on disk: ", event.next) == std::string::npos) {
            findings.push_back(quotedMessage(event) + " after a failed sync, with no warning");
        }
    } else if (so.pieceLeft) {
        findings.push_back(quotedMessage(event) + " before the transfer's piece is cut");
    }
}

// What one step changes in the bookkeeping, once the rules have looked at it.
void recordCall(const Event& event, TraceSoFar& so) {
    const Call& call = event.call;
    switch (event.step) {
    case Step::JournalWrite:
        so.journalWritten = true;
        so.journalUnsynced = true;
        if (holdsTransferLines(call)) so.transferLinesUnsynced = true;
        break;
    case Step::JournalCut:
        // Lines cut off are no lines waiting for their sync.
        so.journalUnsynced = true;
        so.transferLinesUnsynced = false;
        break;
    case Step::JournalSync:
        if (succeeded(call)) {
            so.journalUnsynced = false;
            if (so.transferLinesUnsynced && so.pieceLeft) so.committed = true;
            so.transferLinesUnsynced = false;
        } else {
            so.journalFailed = true;
            // A transfer's lines that are not synced refuse it: nothing may be reported.
            if (so.pieceLeft) so.aSyncFailed = true;
        }
        break;
    case Step::JournalDirectorySync:
        if (succeeded(call)) {
            so.directoryUnsynced = false;
            so.journalDirectoryUnsynced = false;
        } else {
            so.journalFailed = true;
        }
        break;
    case Step::PieceWrite:
        so.pieceLeft = true;
        so.pieceUnsynced = true;
        so.pieceDirectoryUnsynced = true;
        so.committed = false;
        so.unconfirmed = false;
        [[fallthrough]];
    case Step::StoreWrite:
        so.unsynced.insert(event.file);
        so.failedSyncs.erase(event.file);
        if (succeeded(call)) so.unsyncedWrites.insert(event.file);
        // Every change reported done syncs the directory too, unless it did since it
        // opened the store: the store may be one a close renamed into place whose
        // directory sync failed.
        if (!so.directorySyncedSinceOpen) so.directoryUnsynced = true;
        break;
    case Step::StoreCut:
        so.unsynced.insert(event.file);
        so.failedSyncs.erase(event.file);
        so.cutUnsynced = true;
        so.pieceLeft = false;
        break;
    case Step::Sync:
        if (!succeeded(call)) {
            so.failedSyncs.insert(event.isDirectory ? std::string("the directory") : event.file);
            so.aSyncFailed = true;
            if (so.committed) so.unconfirmed = true;
        } else if (event.isDirectory) {
            so.directoryUnsynced = false;
            so.directorySyncedSinceOpen = true;
            if (!so.pieceUnsynced) so.pieceDirectoryUnsynced = false;
        } else {
            so.unsynced.erase(event.file);
            so.unsyncedWrites.erase(event.file);
            so.cutUnsynced = false;
            so.pieceUnsynced = false;
        }
        break;
    case Step::Rename:
        if (so.unsynced.contains(event.file)) {
            so.unsynced.erase(event.file);
            so.unsynced.insert(event.target);  // its unsynced bytes now sit under the new name
        }
        so.directoryUnsynced = true;
        break;
    case Step::StoreLink:
        std::erase_if(so.unsynced,
                      [&](const std::string& dirty) { return linkedIn(event, dirty); });
        so.directoryUnsynced = true;  // the new name needs its directory entry synced
        break;
    case Step::Unlink:
        if (event.file != "account.dat") {
            so.privateFiles.insert(event.file);
            so.unsynced.erase(event.file);
        }
        break;
    case Step::Open:
        if (call.args.find("O_DIRECTORY") != std::string::npos &&
            call.result.find('<') != std::string::npos) {
            so.directories.insert(nameIn(call.result));
        }
        if (call.args.find("O_TMPFILE") != std::string::npos &&
            call.args.find("O_EXCL") != std::string::npos) {
            so.privateFiles.insert(openedName(call));
        } else if (call.args.find("O_CREAT") != std::string::npos) {
            so.privateFiles.erase(openedName(call));
        }
        if (event.file == "account.dat") {
            so.reported.clear();
            so.directorySyncedSinceOpen = false;
            if (call.result.find('<') != std::string::npos) {
                so.storeNames.insert(baseName(nameIn(call.result)));
            }
            if (call.args.find("O_CREAT") != std::string::npos) {
                so.directoryUnsynced = true;  // a new store needs its directory entry synced
            }
        }
        if (isJournal(event.file) && call.args.find("O_CREAT") != std::string::npos) {
            so.journalDirectoryUnsynced = true;  // so does a new journal
        }
        break;
    case Step::Message:
        so.reported = event.message;
        break;
    }
}

}  // namespace

bool aJournalSyncFailed(const std::string& trace) {
    std::istringstream lines(trace);
    std::string line;
    Call call;
    bool changed = false;  // a change written before the journal: its line comes after
    bool journalWritten = false;
    bool failed = false;
    while (std::getline(lines, line)) {
        if (!parse(line, call)) continue;
        const std::string file = baseName(writtenPath(call));
        // A transfer's journal is made ready and its lines synced before the commit: a
        // failure there refuses it.
        if (isWrite(call.name) && isPiece(call)) return false;
        const std::string path = writtenPath(call);
        if (isWrite(call.name) && path.starts_with("/") && !isJournal(file)) changed = true;
        if (isWrite(call.name) && isJournal(file) && changed) journalWritten = true;
        if (isSync(call) && !succeeded(call) && ((isJournal(file) && changed) || journalWritten)) {
            failed = true;
        }
    }
    return failed;
}

bool aTransferSyncFailedAfterItsCommit(const std::string& trace) {
    std::istringstream lines(trace);
    std::string line;
    Call call;
    bool pieceWritten = false;
    bool linesWritten = false;
    bool committed = false;
    while (std::getline(lines, line)) {
        if (!parse(line, call)) continue;
        const std::string file = baseName(writtenPath(call));
        if (isWrite(call.name) && isPiece(call)) pieceWritten = true;
        if (pieceWritten && isWrite(call.name) && isJournal(file) && holdsTransferLines(call)) {
            linesWritten = true;
        }
        if (isSync(call) && !succeeded(call)) return committed;
        if (linesWritten && isSync(call) && isJournal(file)) committed = true;
    }
    return false;
}

int successMessagesIn(const std::string& trace) {
    std::istringstream lines(trace);
    std::string line;
    int count = 0;
    Call call;
    while (std::getline(lines, line)) {
        if (!parse(line, call) || call.name != "write" || call.args.rfind("1<", 0) != 0) continue;
        for (const char* message : SUCCESS_MESSAGES) {
            if (call.args.find(message) != std::string::npos) ++count;
        }
    }
    return count;
}

// Every rule looks at each step of the trace in turn, before the step is recorded; so the
// findings come in the trace's order, and for one step in the order of the rules.
std::vector<std::string> auditSyncOrder(const std::string& trace) {
    Findings findings;
    TraceSoFar so;
    Call call;
    for (std::size_t at = 0; at < trace.size();) {
        const std::size_t end = std::min(trace.find('\n', at), trace.size());
        const std::size_t next = end < trace.size() ? end + 1 : trace.size();
        const std::string line = trace.substr(at, end - at);
        at = next;
        if (!parse(line, call)) continue;
        for (const Event& event : eventsOf(call, so, next)) {
            nothingChangesAfterTheMessage(event, so, findings);
            writesSyncedFirst(event, so, findings);
            directorySyncedBeforeTheMessage(event, so, findings);
            noRetryAndNoSuccessAfterAFailedSync(event, so, findings);
            journalBetweenTheChangeAndTheMessage(event, trace, so, findings);
            transferInOrder(event, trace, so, findings);
            recordCall(event, so);
        }
    }
    return findings;
}

namespace {

// The path of the descriptor "N</path>" that a call's result or first argument gives.
std::string annotatedPath(const std::string& text) {
    const std::size_t open = text.find('<');
    const std::size_t close = text.rfind('>');
    return open == std::string::npos || close == std::string::npos || close < open
               ? std::string()
               : text.substr(open + 1, close - open - 1);
}

std::string parentOf(const std::string& path) { return path.substr(0, path.rfind('/')); }

}  // namespace

std::vector<std::string> auditBackupOrder(const std::string& trace) {
    std::vector<std::string> findings;
    static const std::regex scratchName(R"(/[^/]+\.[A-Za-z0-9]{6}\.tmp$)");
    std::set<std::string> copiesUnsynced;
    std::string scratch;  // the scratch directory, as a full path
    bool scratchSynced = false;
    bool renamed = false;
    bool holdingSynced = false;
    std::istringstream lines(trace);
    for (std::string text; std::getline(lines, text);) {
        Call call;
        if (!parse(text, call) || call.result.starts_with("-1")) continue;
        if (call.name == "openat" && call.args.find("O_CREAT") != std::string::npos) {
            const std::string path = annotatedPath(call.result);
            if (std::regex_search(parentOf(path), scratchName)) {
                copiesUnsynced.insert(path);
                scratch = parentOf(path);
            }
        } else if (call.name == "fsync" || call.name == "fdatasync") {
            const std::string path = annotatedPath(call.args);
            copiesUnsynced.erase(path);
            if (!scratch.empty() && path == scratch) scratchSynced = true;
            if (renamed && !scratch.empty() && path == parentOf(scratch)) holdingSynced = true;
        } else if (call.name.starts_with("rename") &&
                   call.args.find(".tmp\"") != std::string::npos && !scratch.empty()) {
            for (const std::string& copy : copiesUnsynced) {
                findings.push_back("the copy " + copy + " is renamed in unsynced");
            }
            if (!scratchSynced) findings.push_back("the scratch directory is renamed unsynced");
            renamed = true;
        } else if (call.name == "write" && call.args.find("\"backup: ") != std::string::npos) {
            if (!renamed) findings.push_back("the backup is said written before its rename");
            if (renamed && !holdingSynced) {
                findings.push_back(
                    "the backup is said written before the directory holding it "
                    "is synced");
            }
        }
    }
    if (scratch.empty()) findings.push_back("no copy was made in a scratch directory");
    return findings;
}
