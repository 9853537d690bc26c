/*
 * Reads, checks and writes the file that maps COM entries 1 to 9 to the line each opens: a device,
 * a gateway address, or a room in a rooms file. Automatic entries are left out when it is written.
 * parse_port_lines fills the caller's map only when every row passes, so a failure leaves that map
 * untouched. read_port_lines treats a missing file as an empty map. write_port_lines replaces the
 * file through QSaveFile. The path in use is a file-wide string, set by set_port_lines_file and
 * returned unchanged by port_lines_file.
 */
#include "link/port_lines.h"

#include "fields/text_lines.h"
#include "link/port_names.h"
#include "link/port_rooms.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>

#include <algorithm>

using namespace Qt::StringLiterals;

namespace {

QString lines_file_in_use;

// A control byte is any code below 0x20 except tab, or DEL (0x7F).
bool has_control(const QString &text)
{
    return std::any_of(text.cbegin(), text.cend(),
        [](QChar c) { return (c.unicode() < 0x20 && c != u'\t') || c.unicode() == 0x7F; });
}

} // namespace

QString port_line_text(const PortLine &line)
{
    switch (line.kind) {
    case PortLine::Kind::Automatic:
        return u"automatic"_s;
    case PortLine::Kind::Device:
    case PortLine::Kind::Gateway:
        return line.target;
    case PortLine::Kind::Room:
        // This writes the same "room NAME in FILE" form that parse_port_lines reads back; the
        // parser turns native separators back into forward slashes.
        return u"room "_s + line.target + u" in "_s + QDir::toNativeSeparators(line.rooms_file);
    }
    // Reached only for a kind outside the listed cases, which yields empty text.
    return QString();
}

QString port_lines_text(const PortLines &lines)
{
    QString text = u"# The line each COM entry opens, chosen in kz-orba-ctrl (\"Line of COMn:\"); "
                   u"kz-orba-cli's COMn follow it.\n"_s;
    for (auto it = lines.cbegin(); it != lines.cend(); ++it) {
        if (!it.value().automatic())
            text += port_name(it.key()) + u" = "_s + port_line_text(it.value()) + u'\n';
    }
    return text;
}

bool parse_port_lines(const QString &text, PortLines *lines, QString *error)
{
    PortLines result;
    const QStringList rows = text.split(u'\n');
    for (qsizetype i = 0; i < rows.size(); ++i) {
        QString row = rows.at(i);
        // CRLF files are accepted by cutting the carriage return from each row before trimming.
        if (row.endsWith(u'\r'))
            row.chop(1);
        row = row.trimmed();
        if (row.isEmpty() || row.startsWith(u'#'))
            continue;
        const auto failed = [&](const QString &why) {
            *error = u"line %1: %2"_s.arg(i + 1).arg(why);
            return false;
        };
        if (has_control(row))
            return failed(u"holds a control byte"_s);
        const qsizetype equals = row.indexOf(u'=');
        // The split is at the first '=', so any later '=' stays part of the value.
        const std::optional<int> number
            = equals < 0 ? std::nullopt : entry_number(row.left(equals).trimmed());
        const QString value = equals < 0 ? QString() : row.mid(equals + 1).trimmed();
        if (!number || value.isEmpty())
            return failed(u"expected COMn = LINE, n 1 to 9"_s);
        // A second row for the same entry fails the whole file rather than overriding the first.
        if (result.contains(*number))
            return failed(u"%1 is given twice"_s.arg(port_name(*number)));
        PortLine line;
        if (value.startsWith(u"room "_s)) {
            // Example: "room lab in /srv/rooms.txt" gives target "lab" and file "/srv/rooms.txt".
            // The split is at the first " in ", so a room name cannot contain one.
            const QString rest = value.mid(5).trimmed();
            const qsizetype in = rest.indexOf(u" in "_s);
            line.kind = PortLine::Kind::Room;
            line.target = in < 0 ? QString() : rest.left(in).trimmed();
            line.rooms_file = in < 0 ? QString() : rest.mid(in + 4).trimmed();
            if (!port_rooms::room_name_like(line.target) || line.rooms_file.isEmpty()
                || !QDir::isAbsolutePath(line.rooms_file))
                return failed(u"expected room NAME in FILE, FILE a whole path"_s);
            line.rooms_file = QDir::fromNativeSeparators(line.rooms_file);
        } else if (is_network_address(value)) {
            if (const std::optional<QString> problem = port_problem(value))
                return failed(*problem);
            line.kind = PortLine::Kind::Gateway;
            line.target = value;
        } else {
            // Checked first: port_problem() of an entry resolves it, through this file.
            if (entry_like(value))
                return failed(u"%1 is an entry, not a device"_s.arg(value));
            if (const std::optional<QString> problem = port_problem(value))
                return failed(*problem);
            line.kind = PortLine::Kind::Device;
            line.target = value;
        }
        result.insert(*number, line);
    }
    *lines = result;
    return true;
}

bool read_port_lines(const QString &path, PortLines *lines, QString *error)
{
    const QFileInfo info(path);
    // A dangling link does not count as missing; it goes on to the read, which reports the
    // failure.
    if (!info.exists() && !info.isSymLink()) {
        lines->clear();
        return true;
    }
    QString text;
    if (!fields::read_text_file(path, 64 * 1024, u"longer than 64 KiB"_s, &text, error))
        return false;
    QString why;
    if (!parse_port_lines(text, lines, &why)) {
        *error = u"%1: %2"_s.arg(QDir::toNativeSeparators(path), why);
        return false;
    }
    return true;
}

bool write_port_lines(const QString &path, const PortLines &lines, QString *error)
{
    const QByteArray data = port_lines_text(lines).toUtf8();
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly)) {
        *error = u"cannot be created: "_s + file.errorString();
        return false;
    }
    // write() only fills Qt's buffer; the disk's answer comes with flush().
    if (file.write(data) != data.size() || !file.flush()) {
        *error = u"cannot be written: "_s + file.errorString();
        // cancelWriting discards the temporary file, so the existing file stays as it was.
        file.cancelWriting();
        return false;
    }
    if (!file.commit()) {
        *error = u"cannot be written: "_s + file.errorString();
        return false;
    }
    return true;
}

void set_port_lines_file(const QString &path)
{
    lines_file_in_use = path;
}

QString port_lines_file()
{
    return lines_file_in_use;
}
