#include <cctype>
#include <iostream>
#include <string>

#include "account/account.h"
#include "account/record_format.h"
#include "account/store.h"
#include "console/console.h"
#include "console/control_characters.h"
#include "console/program_identity.h"
#include "operations/changes/change_steps.h"
#include "operations/journal_line.h"
#include "operations/operations.h"

bool Account::readNewDetails() {
    clearScreen();
    if (!askInteger("\n\t\t\tEnter the Account No. : ", accountNo)) return false;
    if (!askName(NAME_PROMPT, holderName, NAME_FIELD_SIZE)) return false;
    char type = 0;
    if (!askCharacter("\n\t\t\tEnter Type of the Account (C/S) : ", type)) return false;
    accountType = static_cast<char>(std::toupper(static_cast<unsigned char>(type)));
    return askInteger("\n\t\t\tEnter The Initial amount : ", balance);
}

void openAccount() {
    Account ac;
    if (!ac.readNewDetails()) return;
    // The form is filled in before the store is touched, so an abandoned form leaves
    // no trace, and the success message waits until the record is on disk.
    JournalAppender journal;
    const RecordBytes record = newRecordJournaled(ac, journal);
    // From the append until its message is out, a signal that asks the program to end
    // waits, so no operator is left to open the account again.
    const DeferredSignals deferred;
    StoreStatus journaled;
    const StoreStatus status = appendRecord(record, journal, journaled);
    if (!status.ok()) {
        std::cout << "\n\n\t\t\tAccount not saved: ";
        if (status.error == NOT_REGULAR_FILE) {
            std::cout << quotedName(storeFile()) << " is not a regular file";
        } else {
            std::cout << status.reason();
        }
        return;
    }
    std::cout << "\n\n\t\t\tAccount Created..";
    sayIfNotJournaled(journaled, journal.name());
    std::cout.flush();
}
