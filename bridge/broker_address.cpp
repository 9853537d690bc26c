/*
 * Turns the --broker text into a host, a port and a TLS flag, and turns those back into the
 * URL-like text that reports show. parse_broker strips the scheme, which fixes TLS and the default
 * port, then matches the rest against one pattern and checks the port's range.
 */
#include "bridge/broker_address.h"

#include "model/profile.h"

#include <QRegularExpression>

namespace bridge {

QString BrokerAddress::text() const
{
    const QString shown_host
        = host.contains(QLatin1Char(':')) ? QStringLiteral("[%1]").arg(host) : host;
    return QStringLiteral("%1://%2:%3")
        .arg(tls ? QStringLiteral("mqtts") : QStringLiteral("mqtt"), shown_host)
        .arg(port);
}

std::optional<BrokerAddress> parse_broker(const QString &text, QString *why)
{
    // Writes the reason into *why, so why must not be null; the reason starts with the input,
    // written printably.
    const auto refuse = [&](const QString &reason) -> std::optional<BrokerAddress> {
        *why = QStringLiteral("--broker %1: %2").arg(model::printable(text), reason);
        return std::nullopt;
    };
    BrokerAddress broker;
    QString rest;
    if (text.startsWith(QLatin1String("mqtt://"))) {
        // 7 and 8 are the lengths of the two schemes; plain mqtt keeps the struct's default port.
        rest = text.mid(7);
    } else if (text.startsWith(QLatin1String("mqtts://"))) {
        rest = text.mid(8);
        broker.tls = true;
        broker.port = 8883;
    } else {
        return refuse(QStringLiteral("write mqtt://HOST[:PORT] or mqtts://HOST[:PORT]"));
    }
    // A host name, an IPv4 address, or an IPv6 address in brackets; then perhaps a port.
    static const QRegularExpression form(
        QStringLiteral("^(?:\\[([0-9A-Fa-f:.]+)\\]|([A-Za-z0-9](?:[A-Za-z0-9.-]*[A-Za-z0-9])?))(?::"
                       "([0-9]{1,5}))?\\z"));
    const QRegularExpressionMatch match = form.match(rest);
    if (!match.hasMatch())
        return refuse(QStringLiteral(
            "not a host name or address with an optional port, and nothing after it"));
    // Capture 1 is a bracketed IPv6 address without its brackets and capture 2 a name or IPv4
    // address; only one of them matches.
    broker.host = match.captured(1).isEmpty() ? match.captured(2) : match.captured(1);
    if (match.hasCaptured(3) && !match.captured(3).isEmpty()) {
        // At most five digits, so toInt cannot overflow; "0" and "70000" pass the pattern but fail
        // the range check.
        const int port = match.captured(3).toInt();
        if (port < 1 || port > 65535)
            return refuse(QStringLiteral("the port is a number from 1 to 65535"));
        broker.port = port;
    }
    return broker;
}

} // namespace bridge
