#include "account/store_builder.h"

#include <unistd.h>

#include "account/record_format.h"
#include "account/scratch_names.h"

StoreBuilder::~StoreBuilder() {
    if (!name_.empty()) {
        // Removed while still locked: the name is surely still this file's, and no
        // cleaner can take it for a leftover.
        (void)::unlink(name_.c_str());
        file_.close();
    }
}

StoreStatus StoreBuilder::appendRecord(const unsigned char* record) {
    return writer_.write(record, RECORD_SIZE);
}

StoreStatus StoreBuilder::appendRecords(const unsigned char* records, std::size_t count) {
    return writer_.write(records, count * RECORD_SIZE);
}

StoreStatus StoreBuilder::syncRecords() {
    const StoreStatus status = writer_.flush();
    return status.ok() ? syncFile(file_.fd()) : status;
}

void StoreBuilder::tookStoreName() {
    unmarkScratchFile(file_.fd());
    name_.clear();
}
