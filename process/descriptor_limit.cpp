/*
 * On Unix, raises the open-file soft limit to the hard one and reports the resulting limit, and
 * probes whether one more descriptor can be opened; elsewhere the limit is -1 and the probe is
 * false.
 */
#include "process/descriptor_limit.h"

#include <QtGlobal>

#include <algorithm>

#ifdef Q_OS_UNIX
#include <cerrno>
#include <fcntl.h>
#include <sys/resource.h>
#include <unistd.h>
#endif

namespace process {

long raise_descriptor_limit()
{
#ifdef Q_OS_UNIX
    rlimit files {};
    if (::getrlimit(RLIMIT_NOFILE, &files) != 0)
        return -1;
    if (files.rlim_cur < files.rlim_max) {
        rlimit raised = files;
        raised.rlim_cur = files.rlim_max;
        // macOS refuses more than OPEN_MAX for an unlimited hard limit: keep the soft one then.
        if (::setrlimit(RLIMIT_NOFILE, &raised) == 0)
            files = raised;
    }
    if (files.rlim_cur == RLIM_INFINITY)
        return -1;
    // Capped at 2^30 so that the result fits a long.
    return long(std::min<rlim_t>(files.rlim_cur, rlim_t(1) << 30));
#else
    return -1;
#endif
}

bool descriptors_exhausted()
{
#ifdef Q_OS_UNIX
    // Duplicates descriptor 0 onto the lowest free number and closes it at once; only EMFILE or
    // ENFILE count as exhausted.
    const int probe = ::fcntl(0, F_DUPFD_CLOEXEC, 0);
    if (probe >= 0) {
        ::close(probe);
        return false;
    }
    return errno == EMFILE || errno == ENFILE;
#else
    return false;
#endif
}

} // namespace process
