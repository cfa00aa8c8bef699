/*
 * Replays a trace into a model of a file system that keeps, beside the state the program saw, the
 * state already durable and the changes still pending. simulatePowerCuts parses the trace, then
 * alternates between checking one cut point and replaying one more event. For each cut it pairs a
 * number of surviving name changes with a way for data to survive, rebuilds the store and, if
 * asked, the journal, and compares them with what the plan allows. Building a state only reads the
 * model, so many can be derived from the same point.
 */
#include "tests/support/power_cut.h"

#include <algorithm>
#include <sstream>
#include <stdexcept>
#include <utility>

namespace {

constexpr std::size_t SECTOR = 512;
// Limits the descriptions alone; badStates goes on counting past it.
constexpr std::size_t EXAMPLES = 5;

struct Event {
    std::string kind;
    std::vector<std::string> fields;  // after the kind; hex fields decoded
};

std::string fromHex(const std::string& hex) {
    // Takes digits and lower-case letters only: "7f" gives 7 * 16 + 15 = 127.
    const auto digit = [](char c) { return c <= '9' ? c - '0' : c - 'a' + 10; };
    std::string bytes(hex.size() / 2, '\0');
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        bytes[i] = static_cast<char>(digit(hex[2 * i]) * 16 + digit(hex[2 * i + 1]));
    }
    return bytes;
}

std::vector<Event> parseTrace(const std::string& trace) {
    std::vector<Event> events;
    std::istringstream lines(trace);
    std::string line;
    while (std::getline(lines, line)) {
        Event event;
        std::size_t start = 0;
        // Runs once for each tab and once more for the rest of the line, so empty fields keep
        // their place and the positions used in replay stay right.
        for (;;) {
            const std::size_t tab = line.find('\t', start);
            const std::string field = line.substr(
                start, tab == std::string::npos ? std::string::npos : tab - start);
            if (event.kind.empty()) {
                event.kind = field;
            } else {
                event.fields.push_back(field);
            }
            if (tab == std::string::npos) break;
            start = tab + 1;
        }
        // Decoded here so that replay works on raw bytes. `at` throws when a line has too few
        // fields, which ends the simulation instead of checking a wrong state.
        if (event.kind == "write") event.fields.at(2) = fromHex(event.fields.at(2));
        if (event.kind == "out") event.fields.at(0) = fromHex(event.fields.at(0));
        events.push_back(std::move(event));
    }
    return events;
}

// One change to a file's bytes that no fsync has made durable yet.
struct DataChange {
    bool truncation = false;
    std::size_t offset = 0;  // a truncation: the new length
    std::string bytes;
};

// `durable` with all of `pending` applied in order and in full gives `current`. Whatever changes
// one of them has to keep that true, since a cut is rebuilt from the first two alone.
struct Inode {
    std::string durable;
    std::vector<DataChange> pending;
    std::string current;
};

using Name = std::pair<std::string, std::string>;  // directory, last part

// One change to a directory's names that no fsync of the directory has made durable.
struct NameChange {
    // The directory whose fsync makes the change durable; for a rename it is the one the new name
    // is in.
    std::string directory;
    std::optional<Name> removed;  // the name it takes away (a rename's old name)
    std::optional<Name> added;    // the name it gives `inode`
    int inode = -1;
};

void apply(std::map<Name, int>& names, const NameChange& change) {
    if (change.removed) {
        const auto at = names.find(*change.removed);
        // The old name goes only while it still stands for the inode the change was about, so a
        // name since given to another file is kept.
        if (at != names.end() && (change.inode < 0 || at->second == change.inode)) {
            names.erase(at);
        }
    }
    if (change.added) names[*change.added] = change.inode;
}

void apply(std::string& content, const DataChange& change, std::size_t keep) {
    if (change.truncation) {
        // A truncation takes effect in full, whatever `keep` says, and may also lengthen the file,
        // with zeros.
        content.resize(change.offset, '\0');
        return;
    }
    const std::size_t size = std::min(keep, change.bytes.size());
    // A write past the end fills the gap with zeros: 2 bytes at offset 5 of a 3-byte file leave 7
    // bytes, those at 3 and 4 being zero. After a cut this also happens when an earlier write that
    // filled the gap was lost.
    if (content.size() < change.offset + size) content.resize(change.offset + size, '\0');
    content.replace(change.offset, size, change.bytes, 0, size);
}

// The bytes of a write that survive when only its first `sectors` sectors do.
std::size_t tornLength(const DataChange& change, std::size_t sectors) {
    // Sector bounds are counted from the start of the file, not of the write. 1000 bytes at offset
    // 500 touch three sectors: the first alone keeps 12 bytes, the first two 12 + 512 = 524.
    // `sectors` must be at least 1, or the subtraction wraps.
    const std::size_t firstEnd = (change.offset / SECTOR + 1) * SECTOR - change.offset;
    return std::min(change.bytes.size(), firstEnd + (sectors - 1) * SECTOR);
}

std::size_t sectorsOf(const DataChange& change) {
    // The answer 1 marks a change that cannot be torn. It also keeps the subtraction below away
    // from a size of zero.
    if (change.truncation || change.bytes.empty()) return 1;
    return (change.offset + change.bytes.size() - 1) / SECTOR - change.offset / SECTOR + 1;
}

// Files are indexes into inodes_, and byIno_ maps the trace's identifiers to them. Entries of
// inodes_ are not removed, so a file that has lost its last name can still be written and synced
// through its identifier, and the indexes held by the name tables and the pending changes stay
// valid.
class FileSystem {
public:
    FileSystem(const std::string& directory, const std::map<std::string, std::string>& files) {
        for (const auto& [name, bytes] : files) {
            const int inode = newInode();
            inodes_[static_cast<std::size_t>(inode)].durable = bytes;
            inodes_[static_cast<std::size_t>(inode)].current = bytes;
            durableNames_[{directory, name}] = inode;
            currentNames_[{directory, name}] = inode;
        }
    }

    void replay(const Event& event) {
        const std::vector<std::string>& f = event.fields;
        if (event.kind == "open") {
            const Name name{f.at(2), f.at(3)};
            // Field 1 tells a creation from the opening of an existing file. A creation gets a
            // fresh inode even if the identifier was seen before, since a file system may reuse
            // the number of a removed file.
            if (f.at(1) == "1") {
                const int inode = newInode();
                byIno_[f.at(0)] = inode;
                changeName({name.first, std::nullopt, name, inode});
            } else if (const auto at = currentNames_.find(name); at != currentNames_.end()) {
                byIno_[f.at(0)] = at->second;
            } else if (!byIno_.contains(f.at(0))) {
                byIno_[f.at(0)] = newInode();  // a file outside what the plan knows
            }
        } else if (event.kind == "tmpfile") {
            // A file without a name: it can be written and synced, but no cut finds it until a
            // link event names it.
            byIno_[f.at(0)] = newInode();
        } else if (event.kind == "write") {
            changeData(f.at(0), {false, std::stoul(f.at(1)), f.at(2)});
        } else if (event.kind == "trunc") {
            changeData(f.at(0), {true, std::stoul(f.at(1)), {}});
        } else if (event.kind == "sync") {
            // Settles the bytes alone. The file's name stays pending until its directory is
            // synced, so a synced file may still be missing after a cut.
            Inode& inode = inodeOf(f.at(0));
            inode.durable = inode.current;
            inode.pending.clear();
        } else if (event.kind == "dsync") {
            std::vector<NameChange> left;
            for (const NameChange& change : pendingNames_) {
                if (change.directory == f.at(0)) {
                    apply(durableNames_, change);
                } else {
                    // Changes in other directories keep their relative order, which namedAfterCut
                    // relies on when it takes a prefix.
                    left.push_back(change);
                }
            }
            pendingNames_ = std::move(left);
        } else if (event.kind == "rename") {
            const Name from{f.at(0), f.at(1)};
            const auto at = currentNames_.find(from);
            if (at == currentNames_.end()) return;
            // Removing the old name and adding the new one form a single change, so no cut falls
            // between them and leaves both names or neither.
            changeName({f.at(2), from, Name{f.at(2), f.at(3)}, at->second});
        } else if (event.kind == "link") {
            changeName({f.at(1), std::nullopt, Name{f.at(1), f.at(2)}, indexOf(f.at(0))});
        } else if (event.kind == "unlink") {
            const Name name{f.at(0), f.at(1)};
            const auto at = currentNames_.find(name);
            if (at == currentNames_.end()) return;
            changeName({f.at(0), name, std::nullopt, at->second});
        } else if (event.kind == "out") {
            output_ += f.at(0);
        }
    }

    const std::string& output() const { return output_; }
    std::size_t pendingNameChanges() const { return pendingNames_.size(); }

    // The inode that `name` gives after a cut that keeps the first `kept` pending name
    // changes, or -1.
    int namedAfterCut(const Name& name, std::size_t kept) const {
        // Works on a copy, since the same pending changes are tried with each length of prefix.
        std::map<Name, int> names = durableNames_;
        for (std::size_t i = 0; i < kept && i < pendingNames_.size(); ++i) {
            apply(names, pendingNames_[i]);
        }
        const auto at = names.find(name);
        return at == names.end() ? -1 : at->second;
    }

    // The reference holds only until the next file is added, which may move the vector's elements.
    const Inode& inodeAt(int index) const { return inodes_.at(static_cast<std::size_t>(index)); }

private:
    int newInode() {
        inodes_.emplace_back();
        return static_cast<int>(inodes_.size()) - 1;
    }

    int indexOf(const std::string& ino) {
        const auto at = byIno_.find(ino);
        if (at == byIno_.end()) throw std::runtime_error("the trace names an unknown file " + ino);
        return at->second;
    }

    Inode& inodeOf(const std::string& ino) {
        return inodes_.at(static_cast<std::size_t>(indexOf(ino)));
    }

    void changeData(const std::string& ino, const DataChange& change) {
        Inode& inode = inodeOf(ino);
        // The program sees its own write whole and at once; a torn length matters only after a
        // cut.
        apply(inode.current, change, change.bytes.size());
        inode.pending.push_back(change);
    }

    void changeName(const NameChange& change) {
        apply(currentNames_, change);
        pendingNames_.push_back(change);
    }

    std::vector<Inode> inodes_;
    std::map<std::string, int> byIno_;
    std::map<Name, int> durableNames_;
    std::map<Name, int> currentNames_;
    std::vector<NameChange> pendingNames_;
    std::string output_;
};

// How much of each pending change of a file survives: everything, nothing, or a random
// choice of whole, torn and lost for each.
enum class Survival { All, None, Random };

std::string contentAfterCut(const Inode& inode, Survival survival, std::mt19937& random) {
    std::string content = inode.durable;
    // Each change lands on what survived of the earlier ones, so the order of `pending` decides
    // which bytes win where writes overlap.
    for (const DataChange& change : inode.pending) {
        std::size_t keep = change.bytes.size();
        bool kept = survival != Survival::None;
        if (survival == Survival::Random) {
            // 0 loses the change, 1 keeps it whole and 2 tears it. A change of one sector cannot
            // be torn, so for it 2 keeps the whole as well.
            const auto choice = std::uniform_int_distribution<int>(0, 2)(random);
            kept = choice != 0;
            const std::size_t sectors = sectorsOf(change);
            if (choice == 2 && sectors > 1) {
                // At least one sector survives and at least one is lost, so a torn write differs
                // in length from both a whole and a lost one.
                keep = tornLength(
                    change, std::uniform_int_distribution<std::size_t>(1, sectors - 1)(random));
            }
        }
        if (kept) apply(content, change, keep);
    }
    return content;
}

std::string describe(const std::optional<std::string>& store) {
    if (!store) return "no store";
    return "a store of " + std::to_string(store->size()) + " bytes";
}

}  // namespace

PowerCutResult simulatePowerCuts(const std::string& trace, const PowerCutPlan& plan,
                                 std::mt19937& random, int randomStates) {
    const std::vector<Event> events = parseTrace(trace);
    FileSystem fs(plan.directory, plan.initialFiles);
    const Name store{plan.directory, plan.storeName};
    PowerCutResult result;
    // Cut n sees the events before index n, so the loop runs once more than there are events and
    // the last round checks the finished run.
    for (std::size_t cut = 0; cut <= events.size(); ++cut) {
        // The milestones whose messages were out before this cut.
        std::size_t reached = 0;
        std::size_t from = 0;
        while (reached < plan.milestones.size()) {
            // Each search starts after the previous message, so two milestones with the same text
            // need it to be printed twice.
            const std::size_t at = fs.output().find(plan.milestones[reached].message, from);
            if (at == std::string::npos) break;
            from = at + plan.milestones[reached].message.size();
            ++reached;
        }
        // With two messages out, the list of milestone 1 holds; before the first message, the
        // plan's own list.
        const auto& allowed = reached == 0 ? plan.allowedAtFirst
                                           : plan.milestones[reached - 1].allowed;
        ++result.cuts;

        const std::size_t names = fs.pendingNameChanges();
        std::vector<std::pair<std::size_t, Survival>> states;
        // Each prefix of the name changes, none and all included, meets both extremes of the data.
        // With 3 pending changes and 10 random states that makes 4 * 2 + 10 = 18 states at this
        // cut.
        for (std::size_t kept = 0; kept <= names; ++kept) {
            states.emplace_back(kept, Survival::All);
            states.emplace_back(kept, Survival::None);
        }
        for (int i = 0; i < randomStates; ++i) {
            states.emplace_back(std::uniform_int_distribution<std::size_t>(0, names)(random),
                                Survival::Random);
        }
        for (const auto& [kept, survival] : states) {
            ++result.states;
            const int inode = fs.namedAfterCut(store, kept);
            std::optional<std::string> survivor;
            // Without a surviving name `survivor` stays nullopt, which matches only a nullopt in
            // `allowed`; a file that exists but is empty is a different state.
            if (inode >= 0) survivor = contentAfterCut(fs.inodeAt(inode), survival, random);
            std::optional<std::string> journal;
            if (plan.checkJournal || plan.settle) {
                // The journal is looked up with the same `kept` as the store, so both belong to
                // one state of the directory. Random data survival is drawn separately for each
                // file.
                const int journalInode = fs.namedAfterCut({plan.directory, plan.journalName}, kept);
                if (journalInode >= 0) {
                    journal = contentAfterCut(fs.inodeAt(journalInode), survival, random);
                }
            }
            // Has to come before both checks, as it may rewrite the store and the journal they
            // look at.
            if (plan.settle) plan.settle(survivor, journal);
            std::string journalFault;
            if (plan.checkJournal) journalFault = plan.checkJournal(survivor, journal, reached);
            const bool storeAllowed = std::find(allowed.begin(), allowed.end(), survivor) !=
                                      allowed.end();
            if (storeAllowed && journalFault.empty()) continue;
            ++result.badStates;
            if (result.examples.size() < EXAMPLES) {
                result.examples.push_back(
                    "cut after event " + std::to_string(cut) + " (" +
                    (cut == 0 ? std::string("none") : events[cut - 1].kind) + "), " +
                    std::to_string(kept) + " of " + std::to_string(names) + " name changes kept, " +
                    (survival == Survival::All    ? "every write kept"
                     : survival == Survival::None ? "no unsynced write kept"
                                                  : "unsynced writes kept at random") +
                    ", " + std::to_string(reached) + " messages out: " + describe(survivor) +
                    (journalFault.empty() ? "" : "; the journal: " + journalFault));
            }
        }
        // Comes after the checks, so that cut 0 sees the initial files untouched.
        if (cut < events.size()) fs.replay(events[cut]);
    }
    return result;
}
