#include "process/service_sockets.h"

#ifdef KZ_HAVE_LIBSYSTEMD
#include <systemd/sd-daemon.h>
#endif

namespace process {

qintptr handed_over_socket()
{
#ifdef KZ_HAVE_LIBSYSTEMD
    // Cleared, so that no program this one starts takes the socket for its own.
    if (sd_listen_fds(1) >= 1)
        return SD_LISTEN_FDS_START;
#endif
    return -1;
}

} // namespace process
