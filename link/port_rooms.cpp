/*
 * Turns a ports file's text into a list of Targets and finds a target by a word. read_rooms checks
 * that the file exists, reads at most 1 MiB and passes the text to parse_targets. parse_targets
 * stops at the first bad line and fills targets only when every line parsed.
 */
#include "link/port_rooms.h"

#include "fields/text_lines.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>

#include <algorithm>
#include <optional>

namespace port_rooms {

using fields::control_byte;
using fields::without_comment;

// Anchored at both ends, so an empty word or one holding a space, '/' or ':' is no room's name.
bool room_name_like(const QString &word)
{
    static const QRegularExpression name_pattern(QStringLiteral("^[A-Za-z0-9._-]+$"));
    return name_pattern.match(word).hasMatch();
}

bool parse_targets(const QString &text, QList<Target> *targets, QString *error)
{
    QList<Target> result;
    const QStringList lines = text.split(QLatin1Char('\n'));
    for (qsizetype i = 0; i < lines.size(); ++i) {
        const QString line = without_comment(lines.at(i)).trimmed();
        if (line.isEmpty())
            continue;
        if (const std::optional<QString> control = control_byte(line)) {
            *error = QStringLiteral("line %1: holds the control byte %2").arg(i + 1).arg(*control);
            return false;
        }
        Target target;
        const qsizetype equals = line.indexOf(QLatin1Char('='));
        // A line without '=' is a bare port naming itself and skips room_name_like: "/dev/ttyUSB0"
        // becomes a target whose name is its path.
        if (equals < 0) {
            target.name = target.port = line;
        } else {
            target.name = line.left(equals).trimmed();
            target.port = line.mid(equals + 1).trimmed();
            if (!room_name_like(target.name) || target.port.isEmpty()) {
                *error = QStringLiteral("line %1: expected PORT or NAME = PORT (a name of letters, "
                                        "digits, '-', '_' and '.')")
                             .arg(i + 1);
                return false;
            }
        }
        // Names compare exactly, case included; a repeated identical line is skipped, while the
        // same name with another port fails.
        const auto earlier = std::find_if(result.cbegin(), result.cend(),
            [&](const Target &known) { return known.name == target.name; });
        if (earlier == result.cend()) {
            result << target;
        } else if (earlier->port != target.port) {
            // The same line twice counts once; one name for two ports is a mistake.
            *error = QStringLiteral("line %1: the name %2 is given to %3 already")
                         .arg(i + 1)
                         .arg(target.name, earlier->port);
            return false;
        }
    }
    *targets = result;
    return true;
}

// All names are searched before any port, so a word that is one target's name and another's port
// gives the named one.
const Target *find_target(const QList<Target> &targets, const QString &word)
{
    for (const Target &target : targets) {
        if (target.name == word)
            return &target;
    }
    for (const Target &target : targets) {
        if (target.port == word)
            return &target;
    }
    return nullptr;
}

bool read_rooms(const QString &path, QList<Target> *targets, QString *error)
{
    const QString name = QDir::toNativeSeparators(path);
    // A missing file gets its own message naming the file; the read's own error is passed on
    // unchanged.
    if (!QFileInfo::exists(path)) {
        *error = QStringLiteral("%1: no such file").arg(name);
        return false;
    }
    QString text;
    if (!fields::read_text_file(
            path, 1 << 20, QStringLiteral("longer than 1 MiB, not a ports file"), &text, error))
        return false;
    QString why;
    if (!parse_targets(text, targets, &why)) {
        *error = QStringLiteral("%1: %2").arg(name, why);
        return false;
    }
    return true;
}

} // namespace port_rooms
