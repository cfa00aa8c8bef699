#include "tests/support/trace_audit.h"

#include <map>
#include <regex>
#include <set>
#include <sstream>

namespace {

const char* const SUCCESS_MESSAGES[] = {"Account Created..", "Record Updated", "Record Deleted ..",
                                        "imported "};
// The end of the warnings "The change is not in the journal: " (a menu choice) and "the
// import is not in the journal: ", on standard output or standard error.
const char* const NOT_JOURNALED = " is not in the journal: ";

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

}  // namespace

bool aJournalSyncFailed(const std::string& trace) {
    std::istringstream lines(trace);
    std::string line;
    Call call;
    bool journalWritten = false;
    while (std::getline(lines, line)) {
        if (!parse(line, call)) continue;
        const std::string file = baseName(writtenPath(call));
        if (isWrite(call.name) && isJournal(file)) journalWritten = true;
        if (isSync(call) && !succeeded(call) && (isJournal(file) || journalWritten)) return true;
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

std::vector<std::string> auditSyncOrder(const std::string& trace) {
    std::vector<std::string> findings;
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
    const auto isStore = [&](const std::string& name) {
        return !privateFiles.contains(name) && (watched(name) || storeNames.contains(name));
    };
    const auto resultName = [](const Call& opened) {
        const std::size_t arrow = opened.result.find('<');
        if (arrow == std::string::npos) return std::string();
        std::string name = baseName(
            opened.result.substr(arrow + 1, opened.result.find('>', arrow) - arrow - 1));
        const std::size_t deleted = name.find(" (deleted)");
        if (deleted != std::string::npos) name.erase(deleted);
        return name;
    };
    // The journal: written after the change is synced, synced itself (and the directory,
    // when the journal was made) before the success message, unless one of its own steps
    // failed and the message is followed by the warning that the change is not in it.
    bool journalWritten = false;
    bool journalUnsynced = false;
    bool journalFailed = false;
    bool journalDirectoryUnsynced = false;  // the journal was made just now
    // The success message last written, while no new operation has opened the store.
    std::string reported;
    const auto changedAfterReport = [&](const std::string& what) {
        if (!reported.empty()) {
            findings.push_back(what + " after \"" + reported + "\" was written");
        }
    };
    std::istringstream lines(trace);
    std::string line;
    Call call;
    while (std::getline(lines, line)) {
        if (!parse(line, call)) continue;
        const std::size_t cwd = call.args.find("AT_FDCWD<");
        if (directory.empty() && cwd != std::string::npos) {
            directory = call.args.substr(cwd + 9, call.args.find('>', cwd) - cwd - 9);
        }
        std::string path = writtenPath(call);
        const std::size_t deleted = path.find(" (deleted)");
        if (deleted != std::string::npos) path.erase(deleted);
        const std::string file = baseName(path);

        const bool isDirectory = (!directory.empty() && path == directory) ||
                                 directories.contains(path);
        if (isWrite(call.name) && isJournal(file)) {
            if (!unsynced.empty() || directoryUnsynced) {
                findings.push_back(file + " is written before the change is synced");
            }
            journalWritten = true;
            journalUnsynced = true;
        } else if (isSync(call) && isJournal(file)) {
            if (succeeded(call)) {
                journalUnsynced = false;
            } else {
                journalFailed = true;
            }
        } else if (isSync(call) && journalWritten && isDirectory) {
            // The directory sync of a journal just made.
            if (succeeded(call)) {
                directoryUnsynced = false;
                journalDirectoryUnsynced = false;
            } else {
                journalFailed = true;
            }
        } else if (isWrite(call.name) && isStore(file)) {
            changedAfterReport(file + " is written");
            unsynced.insert(file);
            failedSyncs.erase(file);
            // Every change reported done syncs the directory too: the store may be one a
            // close renamed into place whose directory sync failed.
            directoryUnsynced = true;
        } else if (isSync(call)) {
            if (!isStore(file) && !isDirectory) continue;
            const std::string what = isDirectory ? std::string("the directory") : file;
            if (failedSyncs.contains(what)) {
                findings.push_back("the sync of " + what + " is retried after it failed");
            }
            if (!succeeded(call)) {
                failedSyncs.insert(what);
                aSyncFailed = true;
            } else if (isDirectory) {
                directoryUnsynced = false;
            } else {
                unsynced.erase(file);
            }
        } else if (call.name == "rename" || call.name == "renameat" || call.name == "renameat2") {
            const std::vector<std::string> names = quoted(call.args);
            if (names.size() != 2 || !succeeded(call)) continue;
            const std::string from = baseName(names[0]);
            const std::string to = baseName(names[1]);
            if (!isStore(from) && !isStore(to)) continue;
            changedAfterReport(from + " is renamed");
            if (unsynced.contains(from)) {
                findings.push_back(from + " is renamed before it is synced");
                unsynced.erase(from);
                unsynced.insert(to);  // its unsynced bytes now sit under the new name
            }
            directoryUnsynced = true;
        } else if ((call.name == "linkat" || call.name == "link") && succeeded(call)) {
            const std::vector<std::string> names = quoted(call.args);
            if (names.size() != 2 || baseName(names[1]) != "account.dat") continue;
            changedAfterReport("account.dat is linked");
            // linkat names an unnamed file through /proc; link names a private file.
            const std::string from = baseName(names[0]);
            for (const std::string& dirty : unsynced) {
                if (unnamed(dirty) || dirty == from)
                    findings.push_back("the new store is linked before it is synced");
            }
            std::erase_if(unsynced, [&](const std::string& dirty) {
                return unnamed(dirty) || dirty == from;
            });
            directoryUnsynced = true;  // the new name needs its directory entry synced
        } else if ((call.name == "unlink" || call.name == "unlinkat") && succeeded(call)) {
            const std::vector<std::string> names = quoted(call.args);
            if (!names.empty() && baseName(names[0]) == "account.dat") {
                changedAfterReport("account.dat is removed");
            }
            if (!names.empty() && baseName(names[0]) != "account.dat") {
                privateFiles.insert(baseName(names[0]));
                unsynced.erase(baseName(names[0]));
            }
        } else if ((call.name == "openat" || call.name == "open") && succeeded(call)) {
            if (call.args.find("O_DIRECTORY") != std::string::npos) {
                const std::size_t arrow = call.result.find('<');
                if (arrow != std::string::npos) {
                    directories.insert(
                        call.result.substr(arrow + 1, call.result.find('>', arrow) - arrow - 1));
                }
            }
            if (call.args.find("O_TMPFILE") != std::string::npos &&
                call.args.find("O_EXCL") != std::string::npos) {
                privateFiles.insert(resultName(call));
            } else if (call.args.find("O_CREAT") != std::string::npos) {
                privateFiles.erase(resultName(call));
            }
            const std::vector<std::string> names = quoted(call.args);
            if (!names.empty() && baseName(names[0]) == "account.dat") {
                reported.clear();
                const std::size_t arrow = call.result.find('<');
                if (arrow != std::string::npos) {
                    storeNames.insert(baseName(
                        call.result.substr(arrow + 1, call.result.find('>', arrow) - arrow - 1)));
                }
            }
            if (!names.empty() && baseName(names[0]) == "account.dat" &&
                call.args.find("O_CREAT") != std::string::npos) {
                directoryUnsynced = true;  // a new store needs its directory entry synced
            }
            if (!names.empty() && isJournal(baseName(names[0])) &&
                call.args.find("O_CREAT") != std::string::npos) {
                journalDirectoryUnsynced = true;  // so does a new journal
            }
        } else if (call.name == "write" && call.args.rfind("1<", 0) == 0) {
            for (const char* message : SUCCESS_MESSAGES) {
                if (call.args.find(message) == std::string::npos) continue;
                reported = message;
                for (const std::string& dirty : unsynced) {
                    findings.push_back(std::string("\"") + message + "\" before " + dirty +
                                       " is synced");
                }
                if (directoryUnsynced) {
                    findings.push_back(std::string("\"") + message +
                                       "\" before the directory is synced");
                }
                if (aSyncFailed) {
                    findings.push_back(std::string("\"") + message + "\" after a failed sync");
                }
                if (journalFailed) {
                    const std::streamoff next = lines.tellg();
                    const std::size_t from = next < 0 ? trace.size()
                                                      : static_cast<std::size_t>(next);
                    if (trace.find(NOT_JOURNALED, from) == std::string::npos &&
                        call.args.find(NOT_JOURNALED) == std::string::npos) {
                        findings.push_back(std::string("\"") + message +
                                           "\" after the journal failed, with no warning");
                    }
                } else if (journalUnsynced) {
                    findings.push_back(std::string("\"") + message +
                                       "\" before the journal is synced");
                } else if (journalDirectoryUnsynced) {
                    findings.push_back(std::string("\"") + message +
                                       "\" before the directory of the new journal is synced");
                }
            }
        }
    }
    return findings;
}
