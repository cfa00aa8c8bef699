// Making the store where there is none.
#pragma once

#include <functional>
#include <string>

#include "account/block_writer.h"
#include "account/record_format.h"
#include "account/store_builder.h"
#include "account/store_status.h"

class JournalAppender;

// Work that must follow the store's making while it is still locked exclusively: given
// its descriptor once its name is durable.
using AfterChange = std::function<void(int storeFd)>;

// A store made whole before it has its name: its records are written and synced while
// the file has no name (or one no other copy knows), and then it takes the store's name
// in one step that never replaces a store another copy made meanwhile. So a kill at any
// moment leaves no store or a whole one. The new store is locked from before it has its
// name until its name is durable. It needs nothing but the directory: where the file
// system has no unnamed files, or /proc is not there to name one, a scratch file (see
// scratch_names.h) is renamed into place; a kill before the rename leaves it beside the
// store, never read, for the next close or import to remove. Until commit() succeeds,
// destroying it leaves no store, and while it exists the signals that end the program
// wait (see DeferredSignals).
class NewStore : public StoreBuilder {
public:
    NewStore() = default;

    StoreStatus create(Writeback writeback = Writeback::AtSync);
    // Syncs the records, gives the file the store's name and syncs the directory; then
    // runs `afterChange`, if any, with the new store still locked. `nameTaken`: another
    // copy made the store meanwhile, and this one stays unnamed. ENOENT: "account.dat"
    // is a symbolic link that leads nowhere.
    StoreStatus commit(bool& nameTaken, const AfterChange& afterChange = {});

private:
    StoreStatus createPrivateFile();
    StoreStatus moveToPrivateFile();
    StoreStatus renamePrivateFile(bool& nameTaken);
    StoreStatus renameIntoPlace(bool& nameTaken);
};

// Makes "account.dat" holding `record`, as NewStore does. `nameTaken`: another copy made
// the store meanwhile, and nothing was done. `journal` is prepared before the store takes
// its name (when that fails, nothing is done) and its lines are appended once the name is
// durable, with the new store still locked; `journaled` says how that went.
StoreStatus createStore(const RecordBytes& record, bool& nameTaken, JournalAppender& journal,
                        StoreStatus& journaled);
