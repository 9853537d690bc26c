#pragma once

#include <QAbstractSocket>
#include <QString>

// How soon a connection whose gateway vanished without closing it (switched off, its cable
// pulled, the network between gone) ends on its own. The system probes a connection that has been
// quiet for idle_s every interval_s and gives up after count probes without an answer; data
// sent that stays unacknowledged for as long (user_timeout_ms) ends it too, where the system
// offers that. About 11 s in all, where the systems' defaults wait two hours.
struct KeepAlive
{
    int idle_s = 5;
    int interval_s = 2;
    int count = 3;
    int user_timeout_ms = 11000;
};

// Turns keepalive on for a connected socket with these timings: Qt's KeepAliveOption, then the
// per-socket timings the system offers (Linux: TCP_KEEPIDLE, TCP_KEEPINTVL, TCP_KEEPCNT and
// TCP_USER_TIMEOUT; macOS: TCP_KEEPALIVE, TCP_KEEPINTVL, TCP_KEEPCNT; Windows:
// SIO_KEEPALIVE_VALS, whose probe count is the system's own). Empty when all were set, else what
// the system refused.
QString set_keepalive(QAbstractSocket &socket, const KeepAlive &timings = {});
