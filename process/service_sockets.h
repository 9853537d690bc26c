#pragma once

#include <QtGlobal>

// Sockets a service manager opened for the process and handed over (systemd's socket
// activation): the program serves on them instead of opening its own.
namespace process {

// The first listening socket handed over; -1 when none was (or the system has no such thing).
// The handing over is taken once: the environment that announced it is cleared.
qintptr handed_over_socket();

} // namespace process
