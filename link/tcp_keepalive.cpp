/*
 * Turns on TCP keepalive for a connected Qt socket and sets its timings on the native descriptor,
 * using the call each platform offers: SIO_KEEPALIVE_VALS on Windows, and setsockopt on Unix for
 * each option the system defines. It returns an empty string when every call succeeds, and
 * otherwise each refusal, joined by "; ".
 */
#include "link/tcp_keepalive.h"

#include <QStringList>
#include <QVariant>

#if defined(Q_OS_WIN)
// winsock2.h first: the others use its types.
#include <winsock2.h>

#include <mstcpip.h>
#include <ws2tcpip.h>
#elif defined(Q_OS_UNIX)
#include <cerrno>
#include <cstring>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#endif

using namespace Qt::StringLiterals;

namespace {

#if defined(Q_OS_UNIX)
// A failure is recorded with the option's name and the system's error text; it does not stop the
// other options.
void set_option(int fd, int option, int value, const char *name, QStringList *refused)
{
    if (::setsockopt(fd, IPPROTO_TCP, option, &value, sizeof value) != 0)
        *refused << u"%1: %2"_s.arg(
            QLatin1String(name), QString::fromLocal8Bit(std::strerror(errno)));
}
#endif

} // namespace

QString set_keepalive(QAbstractSocket &socket, const KeepAlive &timings)
{
    socket.setSocketOption(QAbstractSocket::KeepAliveOption, 1);
    const qintptr descriptor = socket.socketDescriptor();
    // Without a native descriptor, none of the timings can be set.
    if (descriptor == -1)
        return u"the connection has no socket"_s;
    QStringList refused;
#if defined(Q_OS_WIN)
    tcp_keepalive values {};
    values.onoff = 1;
    // Milliseconds are computed in ULONG, so an idle time of 60 s becomes 60000.
    values.keepalivetime = static_cast<ULONG>(timings.idle_s) * 1000;
    values.keepaliveinterval = static_cast<ULONG>(timings.interval_s) * 1000;
    DWORD returned = 0;
    // This structure carries no probe count and no user timeout, so those timings go unused on
    // Windows.
    if (WSAIoctl(static_cast<SOCKET>(descriptor), SIO_KEEPALIVE_VALS, &values, sizeof values,
            nullptr, 0, &returned, nullptr, nullptr)
        != 0)
        refused << u"SIO_KEEPALIVE_VALS: error %1"_s.arg(WSAGetLastError());
#elif defined(Q_OS_UNIX)
    const int fd = static_cast<int>(descriptor);
#if defined(TCP_KEEPIDLE)
    // Where TCP_KEEPIDLE is not defined, TCP_KEEPALIVE takes the idle time; an option the system
    // lacks is skipped without a refusal.
    set_option(fd, TCP_KEEPIDLE, timings.idle_s, "TCP_KEEPIDLE", &refused);
#elif defined(TCP_KEEPALIVE)
    set_option(fd, TCP_KEEPALIVE, timings.idle_s, "TCP_KEEPALIVE", &refused);
#endif
#if defined(TCP_KEEPINTVL)
    set_option(fd, TCP_KEEPINTVL, timings.interval_s, "TCP_KEEPINTVL", &refused);
#endif
#if defined(TCP_KEEPCNT)
    set_option(fd, TCP_KEEPCNT, timings.count, "TCP_KEEPCNT", &refused);
#endif
#if defined(TCP_USER_TIMEOUT)
    set_option(fd, TCP_USER_TIMEOUT, timings.user_timeout_ms, "TCP_USER_TIMEOUT", &refused);
#endif
#else
    Q_UNUSED(timings);
#endif
    return refused.join(u"; "_s);
}
