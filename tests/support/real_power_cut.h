// A small file system of a real kind (ext4, xfs) in a sparse image file, mounted through
// a loop device in this process's own mount namespace, and its power cut: the kernel's
// shutdown of the file system without a log flush (the call `xfs_io -x -c shutdown`
// makes), which drops everything that has not reached the device, as a power loss does.
#pragma once

#include <cstdlib>
#include <filesystem>
#include <string>

// Whether this machine can make and mount file systems of `kind`: empty when it can,
// else why not (not root, no loop devices, no mkfs for that kind, no mount namespace).
// `required` is set when the reason is one that the CI setup should have removed (its
// package list installs xfsprogs), so that under CI the test fails instead of skipping.
std::string realFileSystemUnavailable(const std::string& kind, bool& required);

// Skips the test when a file system of `kind` cannot be made here, saying why after
// `what`; under CI, where the setup installs every tool, a missing one fails it instead.
#define SKIP_WITHOUT_FILE_SYSTEM(kind, what)                                       \
    do {                                                                           \
        bool required = false;                                                     \
        const std::string unavailable = realFileSystemUnavailable(kind, required); \
        if (!unavailable.empty()) {                                                \
            const char* ci = std::getenv("CI");                                    \
            if (required && ci != nullptr && *ci != '\0') {                        \
                FAIL() << unavailable << ", which the CI setup installs";          \
            }                                                                      \
            GTEST_SKIP() << (what) << " skipped: " << unavailable;                 \
        }                                                                          \
    } while (false)

class RealFileSystem {
public:
    // Makes the image in a fresh temporary directory and mounts it. Throws
    // std::runtime_error, with the reason, when a step fails.
    explicit RealFileSystem(const std::string& kind);
    // Unmounts the file system, which lets the loop device go, and removes the image.
    ~RealFileSystem();
    RealFileSystem(const RealFileSystem&) = delete;
    RealFileSystem& operator=(const RealFileSystem&) = delete;

    // The file system's root, where the programs run.
    const std::filesystem::path& root() const { return mountPoint_; }
    // A directory on the ordinary disk beside the mount point, for files that must not
    // take part in the cut (the programs' input files, the fault injector's signals).
    const std::filesystem::path& beside() const { return scratch_; }

    // Writes everything out and empties the file system's log, so what it holds now is
    // on the device.
    void sync() const;
    // Shuts the file system down without flushing its log: from here on nothing it was
    // asked to write reaches the device.
    void cutPower() const;
    // Unmounts the file system and mounts it again, which replays its log as the boot
    // after a power loss does.
    void remount();

private:
    void mount();
    void unmount();

    std::string kind_;
    std::filesystem::path scratch_;
    std::filesystem::path image_;
    std::filesystem::path mountPoint_;
    int loopFd_ = -1;
    std::string loopDevice_;
    bool mounted_ = false;
};
