/*
 * Words store and file failures as one line on standard error, and turns failed standard output
 * into exit status 1.
 */
#include "operations/report_output.h"

#include <iostream>

#include "console/program_identity.h"

void complainAboutStore(const StoreStatus& status) { complainAboutFile(STORE_FILE, status); }

void complainAboutFile(const std::string& name, const StoreStatus& status) {
    std::cerr << PROGRAM_NAME << ": " << name << ": " << status.reason() << '\n';
}

void sayStoreNotOpened(const StoreStatus& why) {
    if (why.busy()) {
        std::cout << STORE_IN_USE;
        return;
    }
    std::cout.flush();
    complainAboutStore(why);
    std::cout << FILE_OPEN_FAILURE;
}

int finishReport(int status) {
    std::cout.flush();
    // A stream's error state lasts until cleared, so a write that failed earlier in the report
    // counts here too.
    if (std::cout) return status;
    std::cerr << PROGRAM_NAME << ": write error\n";
    return 1;
}
