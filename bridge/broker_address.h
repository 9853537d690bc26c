#pragma once

#include <QString>

#include <optional>

// Where the bridge finds its broker: mqtt://HOST[:PORT] or mqtts://HOST[:PORT] (TLS), as
// --broker writes it.
namespace bridge {

struct BrokerAddress
{
    QString host; // without brackets, also for IPv6
    int port = 1883;
    bool tls = false;

    // "mqtt://127.0.0.1:1883", "mqtts://[::1]:8883": as reports name it.
    QString text() const;
};

// Reads --broker: the scheme mqtt:// (default port 1883) or mqtts:// (8883), a host name or
// address (IPv6 in brackets), an optional port from 1 to 65535; nothing after it. None with the
// reason otherwise.
std::optional<BrokerAddress> parse_broker(const QString &text, QString *why);

} // namespace bridge
