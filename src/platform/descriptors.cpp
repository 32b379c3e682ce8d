/*
 * Answers come from /proc/self/fd and the soft RLIMIT_NOFILE, read afresh at each call with no
 * state kept here.
 */
#include "platform/descriptors.h"

#include <algorithm>
#include <dirent.h>
#include <fcntl.h>
#include <sys/resource.h>
#include <unistd.h>

size_t open_descriptors() {
    DIR* fds = ::opendir("/proc/self/fd");
    if (fds == nullptr) return SIZE_MAX;
    size_t n = 0;
    while (const dirent* e = ::readdir(fds))
        if (e->d_name[0] != '.') ++n;
    ::closedir(fds);
    return n - 1;  // the folder's own
}

bool fewer_descriptors_allowed_than(uint64_t count) {
    rlimit files{};
    return ::getrlimit(RLIMIT_NOFILE, &files) == 0 && files.rlim_cur < count;
}

size_t descriptors_to_spare(size_t held, size_t rest, size_t most) {
    rlimit files{};
    if (::getrlimit(RLIMIT_NOFILE, &files) != 0) return 0;
    if (files.rlim_cur == RLIM_INFINITY) return held == SIZE_MAX ? 0 : most;
    // With a limit of 1024, 10 held and 100 for the rest, 914 are left, cut to `most`. An unknown
    // `held` (SIZE_MAX) wraps in this sum, but then fails the test against the limit and gives 0.
    const rlim_t taken = held + rest;
    return held < files.rlim_cur && files.rlim_cur > taken ? std::min<rlim_t>(files.rlim_cur - taken, most) : 0;
}

void grow_descriptor_table(size_t count) {
    // A descriptor at the top of the range grows the table; it is closed again.
    const int any = ::open("/", O_PATH | O_CLOEXEC);
    if (any < 0) return;
    // The kernel picks the lowest free number from count - 1 up.
    const int top = ::fcntl(any, F_DUPFD_CLOEXEC, static_cast<int>(count - 1));
    if (top >= 0) ::close(top);
    ::close(any);
}
