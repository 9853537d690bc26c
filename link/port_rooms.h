#pragma once

#include <QList>
#include <QString>

// A ports file names receivers by room: one port a line, or NAME = PORT
// ("room-204 = tcp://10.0.4.21:4001"). kz-orba-cli runs the rooms of one; the window may point a
// COM entry at a room of one, and follows an edit of the file.
namespace port_rooms {

struct Target
{
    QString name; // the name given to the port, or the port itself
    QString port; // as written: COM1 .. COM9, a device path, tcp:// or rfc2217://HOST:PORT

    // Whether the ports file gave it a name of its own.
    bool named() const { return name != port; }
    friend bool operator==(const Target &, const Target &) = default;
};

// Reads a ports file's text: one port a line, or NAME = PORT; blank lines and # comments
// skipped. A name is letters, digits, '-', '_' and '.', and names one port only. False with
// the reason (naming the line) for a line that is neither, holds a control byte, or gives a
// name twice.
bool parse_targets(const QString &text, QList<Target> *targets, QString *error);

// The target a word names: by its name, or by its port as the ports file writes it. Null when
// it names none of them.
const Target *find_target(const QList<Target> &targets, const QString &word);

// Whether word may be a room's name: letters, digits, '-', '_' and '.'.
bool room_name_like(const QString &word);

// Reads and parses the ports file at path (at most 1 MiB). False with the reason, naming the
// file, when it cannot be read or does not parse.
bool read_rooms(const QString &path, QList<Target> *targets, QString *error);

} // namespace port_rooms
