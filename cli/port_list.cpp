/*
 * Answers the ports command. Each numbered entry from 1 to port_count is resolved to a device
 * against the ports the system reports. The output is either a JSON document of receiver objects,
 * or the port table followed by the reported ports that no entry points at. Both paths end with
 * status_done.
 */
#include "cli/port_list.h"

#include "link/port_names.h"
#include "running/exit_status.h"
#include "running/json_output.h"

#include <QJsonObject>
#include <QTextStream>

#include <algorithm>

namespace cli {

using namespace model;
using namespace running;

int list_ports(Console &console, bool json)
{
    // The reported ports are read once and reused for every lookup below.
    const QList<ReportedPort> reported = reported_ports();
    QList<PortChoice> choices;
    QStringList com_devices;
    // com_devices stays in step with choices: index n-1 holds entry n's device.
    for (int n = 1; n <= port_count; ++n) {
        choices << resolve_port(n, reported);
        com_devices << choices.last().device;
    }
    if (json) {
        // Each entry and each other port as a receiver object: its device in "settings".
        QList<QJsonObject> receivers;
        // Keys from more go into settings first; device, present and usb are inserted after them.
        // The port word fills both members of the Target.
        const auto entry = [&](const QString &port, const QString &device, bool usb,
                               const QJsonObject &more = {}) {
            ReceiverMembers members;
            for (auto it = more.begin(); it != more.end(); ++it)
                members.settings.insert(it.key(), it.value());
            members.settings.insert(QStringLiteral("device"), device);
            members.settings.insert(QStringLiteral("present"), port_present(device, reported));
            members.settings.insert(QStringLiteral("usb"), usb);
            receivers << receiver_object(Target { port, port }, members);
        };
        for (int n = 1; n <= port_count; ++n) {
            const QString &device = com_devices.at(n - 1);
            // usb is true only when a reported port with the same device says so; a device that is
            // not reported counts as false.
            const bool usb = std::any_of(reported.begin(), reported.end(),
                [&](const ReportedPort &port) { return port.device == device && port.usb; });
            // Where the entry's line comes from: the adapter's lasting name, the line chosen in
            // the window.
            const PortChoice &choice = choices.at(n - 1);
            QJsonObject more;
            more.insert(QStringLiteral("source"), port_source_text(n, choice));
            if (!choice.id_path.isEmpty())
                more.insert(QStringLiteral("by_id"), choice.id_path);
            if (!choice.line.automatic())
                more.insert(QStringLiteral("chosen"), port_line_text(choice.line));
            entry(port_name(n), device, usb, more);
        }
        // Reported ports that sit behind no entry are listed under their device path as their own
        // name.
        for (const ReportedPort &port : reported) {
            if (!com_devices.contains(port.device))
                entry(port.device, port.device, port.usb);
        }
        console.out << QString::fromUtf8(json_document(receivers));
        console.out.flush();
        return status_done;
    }
    for (const QString &line : port_table(reported))
        console.out << line << '\n';
    // Each leftover port gets a "  usb" suffix when it is USB. With none left, the heading ends in
    // " none".
    QStringList others;
    for (const ReportedPort &port : reported) {
        if (!com_devices.contains(port.device))
            others << port.device + (port.usb ? QStringLiteral("  usb") : QString());
    }
    console.out << "other serial ports:" << (others.isEmpty() ? " none" : "") << '\n';
    for (const QString &line : std::as_const(others))
        console.out << "  " << line << '\n';
    return status_done;
}

} // namespace cli
