#include "tests/support/real_power_cut.h"

#include <fcntl.h>
#include <linux/loop.h>
#include <sched.h>
#include <sys/ioctl.h>
#include <sys/mount.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <stdexcept>
#include <thread>
#include <vector>

#include "tests/support/fault_run.h"

namespace fs = std::filesystem;

namespace {

// The shutdown call of xfs, which ext4 answers too (FS_IOC_SHUTDOWN, EXT4_IOC_SHUTDOWN),
// and its flag that drops the log's unwritten part instead of flushing it: what
// `xfs_io -x -c shutdown` asks for without -f. The kernel's headers for user space do
// not all carry the names.
constexpr unsigned long SHUTDOWN = _IOR('X', 125, std::uint32_t);
constexpr std::uint32_t SHUTDOWN_WITHOUT_LOG_FLUSH = 2;

// The smallest images each kind makes well: recent mkfs.xfs refuses less than 300 MiB.
// The files are sparse, so most of it is never written.
std::uintmax_t imageBytes(const std::string& kind) {
    return (kind == "xfs" ? 300U : 32U) * 1024U * 1024U;
}

std::string mkfsName(const std::string& kind) { return "mkfs." + kind; }

// mkfs lives in the system's directories, which a user's PATH may leave out.
std::string findTool(const std::string& name) {
    std::string found = findProgram(name);
    for (const char* dir : {"/usr/sbin/", "/sbin/"}) {
        if (!found.empty()) break;
        if (::access((dir + name).c_str(), X_OK) == 0) found = dir + name;
    }
    return found;
}

std::runtime_error failure(const std::string& what) {
    return std::runtime_error(what + ": " + std::strerror(errno));
}

// Moves this process, and the programs it starts, into a mount namespace of its own
// whose mounts propagate nowhere, once: a mount left behind by a test that died goes
// away with the namespace. Empty when it worked, else why not.
std::string enterPrivateMountNamespace() {
    static const std::string outcome = []() -> std::string {
        if (::unshare(CLONE_NEWNS) != 0) return failure("unshare(CLONE_NEWNS)").what();
        if (::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) {
            return failure("making the mounts private").what();
        }
        return {};
    }();
    return outcome;
}

void runOrThrow(const fs::path& dir, const std::vector<std::string>& argv) {
    const RunResult run = runCommand(dir, Command{argv, {}, ""});
    if (run.exitStatus != 0) {
        throw std::runtime_error(argv.front() + " failed: " + run.out + run.err);
    }
}

}  // namespace

std::string realFileSystemUnavailable(const std::string& kind, bool& required) {
    required = false;
    if (::geteuid() != 0) return "it needs root, to attach loop devices and mount";
    if (!fs::exists("/dev/loop-control")) return "there are no loop devices (no /dev/loop-control)";
    if (findTool(mkfsName(kind)).empty()) {
        required = kind == "xfs";
        return mkfsName(kind) + " is not installed (Debian package " +
               (kind == "xfs" ? "xfsprogs" : "e2fsprogs") + ")";
    }
    return enterPrivateMountNamespace();
}

RealFileSystem::RealFileSystem(const std::string& kind) : kind_(kind) {
    const std::string privateMounts = enterPrivateMountNamespace();
    if (!privateMounts.empty()) throw std::runtime_error(privateMounts);
    std::string pattern = (fs::temp_directory_path() / "tallykeep-realfs-XXXXXX").string();
    if (::mkdtemp(pattern.data()) == nullptr) throw failure("mkdtemp");
    scratch_ = pattern;
    image_ = scratch_ / (kind + ".img");
    mountPoint_ = scratch_ / "mnt";
    try {
        fs::create_directory(mountPoint_);
        { const std::ofstream create(image_, std::ios::binary); }
        fs::resize_file(image_, imageBytes(kind));
        runOrThrow(scratch_,
                   {findTool(mkfsName(kind)), kind == "xfs" ? "-f" : "-F", "-q", image_.string()});

        const int control = ::open("/dev/loop-control", O_RDWR | O_CLOEXEC);
        if (control < 0) throw failure("/dev/loop-control");
        const int image = ::open(image_.c_str(), O_RDWR | O_CLOEXEC);
        // Another test may take the free device first: then ask again.
        for (int attempt = 0; attempt < 50 && loopFd_ < 0 && image >= 0; ++attempt) {
            const int number = ::ioctl(control, LOOP_CTL_GET_FREE);
            if (number < 0) break;
            const std::string device = "/dev/loop" + std::to_string(number);
            const int fd = ::open(device.c_str(), O_RDWR | O_CLOEXEC);
            if (fd < 0) continue;
            // Autoclear: the device lets the image go once nothing holds it, so neither a
            // failed test nor a killed one leaves it attached.
            loop_config config{};
            config.fd = static_cast<std::uint32_t>(image);
            config.info.lo_flags = LO_FLAGS_AUTOCLEAR;
            if (::ioctl(fd, LOOP_CONFIGURE, &config) == 0) {
                loopFd_ = fd;
                loopDevice_ = device;
            } else {
                ::close(fd);
            }
        }
        const int savedErrno = errno;
        if (image >= 0) ::close(image);
        ::close(control);
        errno = savedErrno;
        if (loopFd_ < 0) throw failure("no loop device for " + image_.string());
        mount();
    } catch (...) {
        unmount();
        if (loopFd_ >= 0) ::close(loopFd_);
        std::error_code ignored;
        fs::remove_all(scratch_, ignored);
        throw;
    }
}

RealFileSystem::~RealFileSystem() {
    try {
        unmount();
    } catch (const std::exception&) {
        // Still busy after all the retries: detached, it goes once its last user ends.
        ::umount2(mountPoint_.c_str(), MNT_DETACH);
    }
    ::close(loopFd_);
    std::error_code ignored;
    fs::remove_all(scratch_, ignored);
}

void RealFileSystem::mount() {
    if (::mount(loopDevice_.c_str(), mountPoint_.c_str(), kind_.c_str(), 0, nullptr) != 0) {
        throw failure("mounting " + loopDevice_ + " (" + kind_ + ")");
    }
    mounted_ = true;
}

void RealFileSystem::unmount() {
    if (!mounted_) return;
    // A program just killed may still be letting its files go.
    for (int attempt = 0; ::umount2(mountPoint_.c_str(), 0) != 0; ++attempt) {
        if (errno != EBUSY || attempt == 500) throw failure("unmounting " + mountPoint_.string());
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    mounted_ = false;
}

void RealFileSystem::sync() const {
    const int fd = ::open(mountPoint_.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) throw failure("opening " + mountPoint_.string());
    const int synced = ::syncfs(fd);
    const int savedErrno = errno;
    ::close(fd);
    errno = savedErrno;
    if (synced != 0) throw failure("syncfs");
}

void RealFileSystem::cutPower() const {
    const int fd = ::open(mountPoint_.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) throw failure("opening " + mountPoint_.string());
    std::uint32_t flags = SHUTDOWN_WITHOUT_LOG_FLUSH;
    const int shut = ::ioctl(fd, SHUTDOWN, &flags);
    const int savedErrno = errno;
    ::close(fd);
    errno = savedErrno;
    if (shut != 0) throw failure("shutting " + kind_ + " down");
}

void RealFileSystem::remount() {
    unmount();
    mount();
}
