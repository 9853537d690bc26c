#pragma once

#include "link/port_rooms.h"

#include <QList>
#include <QString>
#include <QStringList>

// The receivers a run names: each a port, and optionally a name given to it in a ports file
// ("room-204 = tcp://10.0.4.21:4001"), under which every report shows it and by which --port and
// the exporter's targets may pick it.
namespace running {

// The reader of ports files lives with the ports, where the window's entries find rooms too.
using port_rooms::find_target;
using port_rooms::parse_targets;
using port_rooms::Target;

// Where the receivers of one run are named.
struct TargetSources
{
    QStringList ports; // every --port, in order
    QString ports_file; // empty: none
    QString fallback = QStringLiteral("COM1"); // when nothing names a receiver
};

// The receivers of a run: every line of the ports file, then every port given that the file does
// not hold, each port once. A port given that is a line of the file (by its room's name or by its
// port) picks that line instead: then only the lines so picked and the other ports given are the
// run's, and the file only says where the rooms are. The fallback when nothing names one. Every
// port is checked before anything is opened: false with the reason (a control byte, a file that
// cannot be read or names no port, a line that is no port, a gateway's address that cannot be
// meant).
bool read_targets(const TargetSources &sources, QList<Target> *targets, QString *error);

// The ports of targets, in order.
QStringList target_ports(const QList<Target> &targets);

} // namespace running
