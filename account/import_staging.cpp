#include "account/import_staging.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

#include "account/scratch_names.h"

StagedRecords::~StagedRecords() {
    if (!name_.empty()) (void)::unlink(name_.c_str());
}

StoreStatus StagedRecords::create(const std::string& directory) {
    file_ = StoreFile(::open(directory.c_str(), O_TMPFILE | O_EXCL | O_RDWR | O_CLOEXEC, 0600));
    if (!file_.isOpen()) {
        const int error = file_.openStatus().error;
        if (error != EOPNOTSUPP && error != EISDIR) return file_.openStatus();
        // A scratch file's name, so a kill before the unlink leaves a leftover that the
        // next close or import removes.
        file_ = createScratchFile(directory, name_);
        if (!file_.isOpen()) return file_.openStatus();
        // A name that cannot go now goes with this object, another try.
        if (::unlink(name_.c_str()) == 0) name_.clear();
    }
    writer_.attach(file_.fd());
    return {};
}

StoreStatus StagedRecords::append(const RecordBytes& record) {
    const StoreStatus status = writer_.write(record.data(), record.size());
    if (status.ok()) ++count_;
    return status;
}

StoreStatus StagedRecords::finish() { return writer_.flush(); }
