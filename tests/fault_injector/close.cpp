// Closing a watched descriptor.

#include <dlfcn.h>
#include <fcntl.h>
#include <pthread.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <sys/uio.h>
#include <sys/xattr.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "tests/fault_injector/fault_injector.h"

using namespace fault_injector;

extern "C" {

// Takes the place of the C library's close for the program it is loaded into: an unwatched
// descriptor goes straight through, a watched one is closed for real whatever the decision, and
// only the reported result changes.
int close(int fd) {
    using Close = int (*)(int);
    static const auto realClose = real<Close>("close");
    if (!watchedFd(fd)) return realClose(fd);
    // Done before the real close, since the number may be given to another file once released.
    unwatch(fd);
    const Decision decision = decide(CLOSE);
    // Linux releases the descriptor even when close reports an error.
    const int result = decision.action == Action::Call ? realClose(fd) : (realClose(fd), 0);
    afterCall(decision);
    if (decision.action == Action::Fail) {
        errno = decision.error;
        return -1;
    }
    return result;
}

}  // extern "C"
