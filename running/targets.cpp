/*
 * Gathers the run's receivers from --port words and an optional ports file, then checks every port
 * before any is opened. A --port word that matches a file line, by room name or by port, turns the
 * file from a list of receivers into a lookup of rooms. Each port appears once, and the fallback
 * stands in when nothing is named.
 */
#include "running/targets.h"

#include "link/port_names.h"
#include "model/profile.h"
#include "running/input_files.h"

#include <algorithm>

namespace running {

using model::control_byte;
using model::printable;

bool read_targets(const TargetSources &sources, QList<Target> *targets, QString *error)
{
    // Control bytes in --port are refused before the ports file is read.
    for (const QString &port : sources.ports) {
        if (const std::optional<QString> control = control_byte(port)) {
            *error = QStringLiteral("--port holds the control byte %1").arg(*control);
            return false;
        }
    }
    QList<Target> rooms;
    if (!sources.ports_file.isEmpty()) {
        QString text, why;
        if (!read_input_file(sources.ports_file, &text, error))
            return false;
        if (!parse_targets(text, &rooms, &why)) {
            *error = QStringLiteral("%1: %2").arg(printable(sources.ports_file), why);
            return false;
        }
        // A file that parses but lists nothing is refused instead of falling through to the
        // fallback.
        if (rooms.isEmpty()) {
            *error = QStringLiteral("%1 names no port (only blank lines and comments)")
                         .arg(printable(sources.ports_file));
            return false;
        }
    }
    // A port given that is a line of the file, by its room's name or by its port, picks that
    // line; then the file only says where the rooms are.
    const auto room_named = [&rooms](const QString &word) {
        const Target *room = find_target(rooms, word);
        // find_target gives a pointer into rooms, and its distance from constData makes an
        // iterator, with cend meaning no match.
        return room ? rooms.cbegin() + (room - rooms.constData()) : rooms.cend();
    };
    const bool picks = std::any_of(sources.ports.cbegin(), sources.ports.cend(),
        [&](const QString &port) { return room_named(port) != rooms.cend(); });
    // With file rooms a and b: --port a --port COM3 picks, so the result is a, then Target{COM3,
    // COM3}. With only --port COM3 the result is a, b, COM3.
    QList<Target> result = picks ? QList<Target>() : rooms;
    for (const QString &port : sources.ports) {
        const auto room = room_named(port);
        const Target target = room != rooms.cend() ? *room : Target { port, port };
        // Repeats are compared by port, so a room given by name and by its port is kept once.
        const bool known = std::any_of(result.cbegin(), result.cend(),
            [&](const Target &earlier) { return earlier.port == target.port; });
        if (!known)
            result << target;
    }
    // The fallback is both port and name.
    if (result.isEmpty())
        result << Target { sources.fallback, sources.fallback };
    // Every target is checked, file lines included. The first problem is the error, and targets is
    // left unchanged.
    for (const Target &target : std::as_const(result)) {
        if (const std::optional<QString> problem = port_problem(target.port)) {
            *error = *problem;
            return false;
        }
    }
    *targets = result;
    return true;
}

QStringList target_ports(const QList<Target> &targets)
{
    QStringList ports;
    for (const Target &target : targets)
        ports << target.port;
    return ports;
}

} // namespace running
