/*
 * Decides which device or gateway each entry COM1 to COM9 opens, and puts that choice into words
 * for people. resolve_line is the single decision: it reads the lines file and lets a set
 * KZ_ORBA_COMn win. Otherwise it follows a remembered device, gateway or room, and only for an
 * automatic entry falls to choose_port over the adapters sorted by adapter_order. resolve_port and
 * port_problem gather the system's facts for it through system_facts, while port_table,
 * line_description and port_source_text only format the PortChoice it returns. Each call rereads
 * the lines file and any ports file.
 */
#include "link/port_names.h"

#include "link/port_rooms.h"
#include "link/transport_factory.h"

#include <QDir>

#include <QFileInfo>
#include <QRegularExpression>
#include <QSerialPortInfo>
#include <QtGlobal>

#include <algorithm>

using namespace Qt::StringLiterals;

namespace {

QString base_name(const QString &device)
{
    // Everything after the last '/', so "/dev/cu.usbserial-1410" gives "cu.usbserial-1410"; a name
    // without '/', such as "COM3", comes back whole because lastIndexOf gives -1.
    return device.mid(device.lastIndexOf(u'/') + 1);
}

// Sort group for adapter_order: "/dev/ttyACM0" lands in group 1 whatever its usb flag, and
// "/dev/ttyS0" without a vendor id lands in group 3.
int group_of(const ReportedPort &port)
{
    const QString name = base_name(port.device);
    if (name.startsWith(u"ttyUSB"_s) || name.startsWith(u"cu.usbserial"_s))
        return 0;
    if (name.startsWith(u"ttyACM"_s) || name.startsWith(u"cu.usbmodem"_s))
        return 1;
    return port.usb ? 2 : 3;
}

// Compares names with each run of digits taken as a number: ttyUSB2 < ttyUSB10.
bool natural_less(const QString &a, const QString &b)
{
    // i walks a and j walks b separately, because digit runs of different lengths ("01" and "1")
    // can compare equal and leave the two positions apart.
    qsizetype i = 0;
    qsizetype j = 0;
    while (i < a.size() && j < b.size()) {
        if (a.at(i).isDigit() && b.at(j).isDigit()) {
            qsizetype ei = i;
            qsizetype ej = j;
            while (ei < a.size() && a.at(ei).isDigit())
                ++ei;
            while (ej < b.size() && b.at(ej).isDigit())
                ++ej;
            // Without leading zeros, a longer run is a larger number.
            QStringView da = QStringView(a).mid(i, ei - i);
            QStringView db = QStringView(b).mid(j, ej - j);
            // A lone "0" is kept, so a run of zeros still compares as one digit.
            while (da.size() > 1 && da.front() == u'0')
                da = da.mid(1);
            while (db.size() > 1 && db.front() == u'0')
                db = db.mid(1);
            // With leading zeros gone, "10" against "2" returns at once on length 2 > 1, so
            // ttyUSB2 sorts before ttyUSB10; runs of equal length fall to a character compare,
            // which for digits is numeric order.
            if (da.size() != db.size())
                return da.size() < db.size();
            if (const int c = da.compare(db); c != 0)
                return c < 0;
            i = ei;
            j = ej;
            continue;
        }
        if (a.at(i) != b.at(j))
            return a.at(i) < b.at(j);
        ++i;
        ++j;
    }
    // One name ran out first, and the shorter remainder is smaller: "ttyS" sorts before "ttyS1".
    if ((a.size() - i) != (b.size() - j))
        return a.size() - i < b.size() - j;
    // Traced: "ttyS01" against "ttyS1" reduces both runs to "1", both positions reach the end with
    // nothing left, and the plain compare puts "ttyS01" first because '0' < '1'.
    return a < b; // equal as numbers ("ttyS01", "ttyS1"): still a fixed order
}

} // namespace

QString port_name(int port_no)
{
    return u"COM%1"_s.arg(port_no);
}

QString port_entry(int port_no)
{
    return port_name(port_no) + u':';
}

bool entry_like(const QString &name)
{
    // At least one character must follow "COM", so "COM" alone is not entry-like while "com12" is.
    if (name.size() < 4 || !name.startsWith(u"COM"_s, Qt::CaseInsensitive))
        return false;
    for (qsizetype i = 3; i < name.size(); ++i) {
        if (name.at(i) < u'0' || name.at(i) > u'9')
            return false;
    }
    return true;
}

std::optional<int> entry_number(const QString &name)
{
    // Only a single nonzero digit makes an entry: "COM0" and "COM12" are entry-like yet give none,
    // and "com4" gives 4.
    if (!entry_like(name) || name.size() != 4 || name.at(3) == u'0')
        return std::nullopt;
    return name.at(3).unicode() - u'0';
}

QStringList adapter_order(const QList<ReportedPort> &reported)
{
    // The call-out names are collected without "cu." first, so a dial-in "tty.NAME" is dropped
    // whichever order the two were reported in.
    QStringList call_out;
    for (const ReportedPort &port : reported) {
        const QString name = base_name(port.device);
        if (name.startsWith(u"cu."_s))
            call_out << name.mid(3);
    }
    QList<ReportedPort> kept;
    for (const ReportedPort &port : reported) {
        const QString name = base_name(port.device);
        // A port with no device cannot be opened and is not counted.
        if (port.device.isEmpty())
            continue;
        if (name.startsWith(u"tty."_s) && call_out.contains(name.mid(4)))
            continue;
        const auto same = std::find_if(kept.begin(), kept.end(),
            [&](const ReportedPort &k) { return k.device == port.device; });
        // The same path reported twice is kept once, and it counts as USB if either report had a
        // vendor id, which can move it into group 2.
        if (same != kept.end()) {
            same->usb = same->usb || port.usb;
            continue;
        }
        kept << port;
    }
    // Sorting by group and then by natural name makes the result depend only on the set of ports,
    // not on the order of the report.
    std::sort(kept.begin(), kept.end(), [](const ReportedPort &a, const ReportedPort &b) {
        const int ga = group_of(a);
        const int gb = group_of(b);
        if (ga != gb)
            return ga < gb;
        return natural_less(a.device, b.device);
    });
    QStringList out;
    for (const ReportedPort &port : kept)
        out << port.device;
    return out;
}

// The cases are tried in priority order, and a port_no outside 1 to adapters.size() falls back:
// entry 3 with two adapters gives "/dev/ttyS2". The Windows case ignores the list, but adapters is
// recorded in every case for port_source_text.
PortChoice choose_port(
    int port_no, const QString &environment, bool windows, const QStringList &adapters)
{
    PortChoice choice;
    choice.adapters = int(adapters.size());
    if (!environment.isEmpty()) {
        choice.device = environment;
        choice.source = PortSource::Environment;
    } else if (windows) {
        choice.device = port_name(port_no);
        choice.source = PortSource::Windows;
    } else if (port_no >= 1 && port_no <= adapters.size()) {
        choice.device = adapters.at(port_no - 1);
        choice.source = PortSource::Adapter;
    } else {
        choice.device = u"/dev/ttyS%1"_s.arg(port_no - 1);
        choice.source = PortSource::Fallback;
    }
    return choice;
}

// Remembered with a problem returns the problem itself. Fallback leaves the switch to report how
// many adapters were seen, so entry 3 with 2 adapters reads "only 2 adapters reported".
QString port_source_text(int port_no, const PortChoice &choice)
{
    switch (choice.source) {
    case PortSource::Environment:
        if (!choice.line.automatic())
            return u"set by KZ_ORBA_COM%1, over the line chosen in the window (%2)"_s.arg(
                QString::number(port_no), port_line_text(choice.line));
        return u"set by KZ_ORBA_COM%1"_s.arg(port_no);
    case PortSource::Windows:
        return u"Windows port"_s;
    case PortSource::Adapter:
        return u"adapter %1 of %2"_s.arg(port_no).arg(choice.adapters);
    case PortSource::Remembered:
        if (!choice.problem.isEmpty())
            return choice.problem;
        if (choice.line.kind == PortLine::Kind::Room)
            return u"room %1 of %2"_s.arg(
                choice.line.target, QDir::toNativeSeparators(choice.line.rooms_file));
        return u"chosen in the window"_s;
    case PortSource::Fallback:
        break;
    }
    if (choice.adapters == 0)
        return u"no adapter reported"_s;
    return choice.adapters == 1 ? u"only 1 adapter reported"_s
                                : u"only %1 adapters reported"_s.arg(choice.adapters);
}

QList<ReportedPort> reported_ports()
{
    QList<ReportedPort> out;
    const QList<QSerialPortInfo> ports = QSerialPortInfo::availablePorts();
    for (const QSerialPortInfo &info : ports)
        out << ReportedPort { info.systemLocation(), info.hasVendorIdentifier() };
    return out;
}

namespace {

// A device as remembered or named by a room: by its identity link when it has one, opening the
// device that adapter is now.
void take_device(PortChoice &choice, const QString &device, const LineFacts &facts)
{
    // When device_of finds a current device for the remembered name, that device is opened and the
    // remembered name is kept as id_path.
    const QString now = device_of(device, facts.identities);
    if (!now.isEmpty()) {
        choice.device = now;
        choice.id_path = device;
        return;
    }
    // Not found now: device is opened as it stands. id_path is the identity link itself, or, for
    // an ordinary path such as "/dev/ttyUSB0", what identity_of finds for it.
    choice.device = device;
    // An identity link whose adapter is not plugged in keeps its name: the open fails naming it.
    choice.id_path = device.startsWith(QLatin1String(adapter_id_folder) + u'/')
        ? device
        : identity_of(device, facts.identities);
}

// Each failure sets problem and leaves device empty, so nothing else opens in the room's place: an
// unreadable ports file, the room gone, the room naming an entry, or a problem with its port.
void take_room(PortChoice &choice, const PortLine &line, const LineFacts &facts)
{
    QList<port_rooms::Target> rooms;
    QString why;
    if (!port_rooms::read_rooms(line.rooms_file, &rooms, &why)) {
        choice.problem = why;
        return;
    }
    const auto room = std::find_if(rooms.cbegin(), rooms.cend(),
        [&](const port_rooms::Target &target) { return target.name == line.target; });
    if (room == rooms.cend()) {
        choice.problem = u"%1 holds no room %2 any more"_s.arg(
            QDir::toNativeSeparators(line.rooms_file), line.target);
        return;
    }
    // An entry behind a room could lead back to this one: the room must say where it is.
    if (entry_like(room->port)) {
        choice.problem
            = u"the room %1 names the entry %2, not a line"_s.arg(line.target, room->port);
        return;
    }
    // port_problem is asked only after the entry check above, because on an entry name it resolves
    // that entry again and could come back to this room.
    if (const std::optional<QString> problem = port_problem(room->port)) {
        choice.problem = u"the room %1: %2"_s.arg(line.target, *problem);
        return;
    }
    // A gateway address is opened as written; anything else is a device that may be an identity
    // link, so it goes through take_device like a remembered device.
    if (is_network_address(room->port))
        choice.device = room->port;
    else
        take_device(choice, room->port, facts);
}

} // namespace

PortChoice resolve_line(int port_no, const LineFacts &facts)
{
    PortLines lines;
    QString damaged;
    // A lines file that fails to read or parse leaves no lines and puts its reason in damaged; an
    // empty lines_file makes every entry automatic.
    if (!facts.lines_file.isEmpty() && !read_port_lines(facts.lines_file, &lines, &damaged))
        lines.clear();
    const PortLine line = lines.value(port_no);
    // The environment is checked before the damaged file, so KZ_ORBA_COMn still opens its device
    // while the file is broken; the remembered line is kept so port_source_text can name what it
    // overrides.
    if (!facts.environment.isEmpty()) {
        // The empty adapter list is never consulted because environment is not empty, and adapters
        // stays 0.
        PortChoice choice = choose_port(port_no, facts.environment, facts.windows, {});
        choice.line = line;
        if (!is_network_address(choice.device))
            choice.id_path = identity_of(choice.device, facts.identities);
        return choice;
    }
    PortChoice choice;
    choice.line = line;
    if (!damaged.isEmpty()) {
        // A damaged file is not guessed at: no entry opens anything until it is mended.
        choice.source = PortSource::Remembered;
        choice.problem = damaged;
        return choice;
    }
    switch (line.kind) {
    case PortLine::Kind::Automatic:
        break;
    case PortLine::Kind::Device:
        choice.source = PortSource::Remembered;
        take_device(choice, line.target, facts);
        return choice;
    case PortLine::Kind::Gateway:
        choice.source = PortSource::Remembered;
        choice.device = line.target;
        return choice;
    case PortLine::Kind::Room:
        choice.source = PortSource::Remembered;
        take_room(choice, line, facts);
        return choice;
    }
    // Only an automatic line reaches here. On Windows no adapter list is built and no identity is
    // looked up.
    choice = choose_port(port_no, QString(), facts.windows,
        facts.windows ? QStringList() : adapter_order(facts.reported));
    if (!facts.windows)
        choice.id_path = identity_of(choice.device, facts.identities);
    return choice;
}

namespace {

// Reads KZ_ORBA_COMn for this one entry only and leaves reported empty for the caller to fill.
LineFacts system_facts(int port_no)
{
    LineFacts facts;
    const QByteArray variable = "KZ_ORBA_COM" + QByteArray::number(port_no);
    facts.environment = qEnvironmentVariable(variable.constData());
#ifdef Q_OS_WIN
    facts.windows = true;
#endif
    facts.lines_file = port_lines_file();
    facts.identities = adapter_identities();
    return facts;
}

// Whether the automatic rule may decide the entry, so that the system's port list is needed.
bool needs_port_list(int port_no, const LineFacts &facts)
{
    if (facts.windows || !facts.environment.isEmpty())
        return false;
    PortLines lines;
    QString why;
    if (facts.lines_file.isEmpty())
        return true;
    // An unreadable or damaged file gives false, since resolve_line then reports the damage and
    // would not use the list.
    return read_port_lines(facts.lines_file, &lines, &why) && lines.value(port_no).automatic();
}

} // namespace

PortChoice resolve_port(int port_no, const QList<ReportedPort> &reported)
{
    // The caller's list is used as given, so port_table asks the system once for all nine entries.
    LineFacts facts = system_facts(port_no);
    facts.reported = reported;
    return resolve_line(port_no, facts);
}

PortChoice resolve_port(int port_no)
{
    LineFacts facts = system_facts(port_no);
    // Asking for the list costs time (Windows names its ports itself); only the rule needs it.
    if (needs_port_list(port_no, facts))
        facts.reported = reported_ports();
    return resolve_line(port_no, facts);
}

QString port_device(int port_no)
{
    return resolve_port(port_no).device;
}

// An adapter found now reads "COM1 = /dev/ttyUSB0 (NAME)" with identity_name of the link. An
// unplugged one has device equal to id_path, because take_device opened the link itself, and reads
// "(not plugged in)". The room's name is written only when the remembered room decided, not under
// the environment.
QString line_description(int port_no, const PortChoice &choice)
{
    QString text = port_name(port_no) + u" = "_s;
    if (!choice.problem.isEmpty())
        return text
            + (choice.line.kind == PortLine::Kind::Room ? choice.line.target + u": "_s : QString())
            + choice.problem;
    if (choice.line.kind == PortLine::Kind::Room && choice.source == PortSource::Remembered)
        text += choice.line.target + u", "_s;
    text += choice.device;
    if (!choice.id_path.isEmpty() && choice.id_path != choice.device)
        text += u" ("_s + identity_name(choice.id_path) + u')';
    else if (!choice.id_path.isEmpty())
        text += u" (not plugged in)"_s;
    if (choice.source == PortSource::Environment)
        text += u", set by KZ_ORBA_COM%1"_s.arg(port_no);
    return text;
}

QString line_settings_text(const PortChoice &choice)
{
    const QString device = choice.device.trimmed();
    if (device.startsWith(u"tcp://"_s, Qt::CaseInsensitive))
        return u"by gateway"_s;
    return u"115200,8,N,1"_s;
}

// A report matches by full path or by its last part, ignoring case, so "ttyS0" matches
// "/dev/ttyS0". Outside Windows, a node the report leaves out still counts when its path exists;
// on Windows only the list decides.
bool port_present(const QString &device, const QList<ReportedPort> &reported)
{
    for (const ReportedPort &port : reported) {
        if (port.device.compare(device, Qt::CaseInsensitive) == 0
            || base_name(port.device).compare(device, Qt::CaseInsensitive) == 0)
            return true;
    }
#ifdef Q_OS_WIN
    return false;
#else
    return QFileInfo::exists(device);
#endif
}

bool is_network_address(const QString &address)
{
    const QString text = address.trimmed();
    return text.startsWith(u"tcp://"_s, Qt::CaseInsensitive)
        || text.startsWith(u"rfc2217://"_s, Qt::CaseInsensitive);
}

QString port_state_text(const QString &device, const QList<ReportedPort> &reported)
{
    if (is_network_address(device))
        return u"network"_s;
    return port_present(device, reported) ? u"present"_s : u"missing"_s;
}

QString port_error_text(int port_no, const QString &device, const QString &reason)
{
    // The first line stays fixed. ": " joins device and reason only when there is a device, so an
    // empty device leaves just the reason on the second line.
    QString text = u"RS-232 port error on COM %1: !\n"_s.arg(port_no) + device;
    if (!reason.isEmpty())
        text += (device.isEmpty() ? QString() : u": "_s) + reason;
    // On Linux a serial device belongs to a group (dialout, uucp) whose members may open it.
    if (reason.contains(u"Permission denied"_s, Qt::CaseInsensitive)) {
        // The path is resolved first so that a by-id link yields the group of the node it leads
        // to; an unresolvable path falls to the sentence without a group.
        const QFileInfo info(QFileInfo(device).canonicalFilePath());
        const QString group = info.exists() ? info.group() : QString();
        text += group.isEmpty()
            ? u"; the user must be in the group that owns the device"_s
            : u"; the user must be in the group \"%1\" that owns the device"_s.arg(group);
    }
    return text;
}

QStringList port_table(const QList<ReportedPort> &reported)
{
    QList<PortChoice> choices;
    qsizetype width = 0;
    // The first pass resolves every entry to find the widest device name, so the second can pad
    // each device to that width and keep the columns aligned.
    for (int n = 1; n <= port_count; ++n) {
        choices << resolve_port(n, reported);
        width = std::max(width, choices.last().device.size());
    }
    QStringList lines;
    for (int n = 1; n <= port_count; ++n) {
        const PortChoice &choice = choices.at(n - 1);
        // A problem leaves the device empty, so that row shows "unknown" rather than asking
        // port_present about an empty path.
        const QString present
            = choice.device.isEmpty() ? u"unknown"_s : port_state_text(choice.device, reported);
        // Joined, not formatted with arg(): a device name may hold a '%'.
        QString line = port_entry(n) + u"  "_s + choice.device.leftJustified(width) + u"  "_s
            + present + u"  "_s + port_source_text(n, choice);
        if (!choice.id_path.isEmpty())
            line += u"  id "_s + identity_name(choice.id_path);
        lines << line;
    }
    return lines;
}

// Only COM1 to COM9 are resolved; "COM12" or "/dev/ttyUSB0" come back unchanged.
QString port_address(const QString &port)
{
    if (const std::optional<int> number = entry_number(port))
        return port_device(*number);
    return port;
}

// Checked in order: an entry name, then a gateway address with its scheme, then a bare HOST:PORT.
// Anything else, a device path included, gets no problem here even when nothing exists at it.
std::optional<QString> port_problem(const QString &port)
{
    if (const std::optional<int> number = entry_number(port)) {
        // A problem lies in the lines file or a ports file: the system's port list is not needed.
        const PortChoice choice = resolve_line(*number, system_facts(*number));
        if (choice.problem.isEmpty())
            return std::nullopt;
        return u"%1: %2"_s.arg(port_name(*number), choice.problem);
    }
    if (is_network_address(port)) {
        QString why;
        if (check_address(port, &why))
            return std::nullopt;
        return QStringLiteral("%1: %2").arg(port, why);
    }
    static const QRegularExpression host_and_port(
        QStringLiteral("^([A-Za-z0-9.-]+|\\[[0-9A-Fa-f:.]+\\]):[0-9]{1,5}$"));
    if (host_and_port.match(port).hasMatch())
        return QStringLiteral("%1 looks like a gateway's address: write tcp://%1").arg(port);
    return std::nullopt;
}
