// The line each entry "COMn:" opens once it is pointed from the window: the remembered lines file
// (its text, a round trip, a damaged one) and the one resolver that the window and kz-orba-cli
// ask, environment over remembered over automatic, with rooms of a ports file and adapters by
// their lasting names.
#include "link/adapter_identity.h"
#include "link/port_lines.h"
#include "link/port_names.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

using namespace Qt::StringLiterals;

// Registers the identity list and PortSource with Qt's meta-type system, so they can be columns of
// the data-driven rows and be fetched and compared by QFETCH and QTEST.
Q_DECLARE_METATYPE(QList<AdapterIdentity>)
Q_DECLARE_METATYPE(PortSource)

namespace {

// QVERIFY and QCOMPARE return from the function they sit in, so this helper must return void. A
// failed open or a short write marks the running test as failed.
void write(const QString &path, const QByteArray &bytes)
{
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    // Comparing the written count with the size catches a short write as well as a failed call.
    QCOMPARE(file.write(bytes), bytes.size());
}

// A lasting adapter name under adapter_id_folder. The rows below use it both as a remembered
// target and as the identity reported for a device.
const QString by_id
    = QString::fromLatin1(adapter_id_folder) + u"/usb-FTDI_FT232R_USB_UART_A50285BI-if00-port0"_s;

} // namespace

// Tests the remembered-lines file (writing, reading, rejecting damaged text) and resolve_line,
// which picks one entry's line from environment, remembered line, rooms of a ports file and
// reported adapters.
class TestPortLines : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // Four entries of three kinds, including a bracketed IPv6 gateway and a room file whose path
    // holds spaces, must read back exactly as written.
    void lines_file_round_trip()
    {
        QTemporaryDir dir;
        const QString path = dir.filePath(u"com_lines.txt"_s);
        PortLines lines;
        // The third member stays empty for devices and gateways; only a room carries the path of
        // its ports file.
        lines.insert(1, { PortLine::Kind::Device, by_id, {} });
        lines.insert(2, { PortLine::Kind::Gateway, u"tcp://10.0.4.21:4001"_s, {} });
        lines.insert(
            3, { PortLine::Kind::Room, u"room-204"_s, u"/home/ann/rooms with space.txt"_s });
        lines.insert(9, { PortLine::Kind::Gateway, u"rfc2217://[::1]:2217"_s, {} });
        // why receives the error text when a call fails; QVERIFY2 prints it.
        QString why;
        QVERIFY2(write_port_lines(path, lines, &why), qPrintable(why));
        PortLines back;
        QVERIFY2(read_port_lines(path, &back, &why), qPrintable(why));
        // Comparing the whole map proves that kinds, targets and room files all survive the text
        // form.
        QCOMPARE(back, lines);
        // The text a person may read and mend.
        QFile file(path);
        QVERIFY(file.open(QIODevice::ReadOnly));
        const QString text = QString::fromUtf8(file.readAll());
        // The newlines on both sides pin a whole line: a gateway is written bare after "COM2 = ",
        // and some line comes before it.
        QVERIFY2(text.contains(u"\nCOM2 = tcp://10.0.4.21:4001\n"_s), qPrintable(text));
        // The room path is written unquoted after " in ", so a reader must take all the rest of
        // the line as the file, spaces included.
        QVERIFY2(text.contains(u"\nCOM3 = room room-204 in /home/ann/rooms with space.txt\n"_s),
            qPrintable(text));
        // An automatic entry is not written; the others stay.
        lines.insert(2, PortLine {});
        QVERIFY(write_port_lines(path, lines, &why));
        QVERIFY(read_port_lines(path, &back, &why));
        QCOMPARE(back.keys(), (QList<int> { 1, 3, 9 }));
        // No temporary file is left beside it.
        QCOMPARE(QDir(dir.path()).entryList(QDir::Files), QStringList { u"com_lines.txt"_s });
    }

    // A lines file that does not exist means no remembered lines rather than an error.
    void missing_file_holds_no_lines()
    {
        QTemporaryDir dir;
        PortLines lines { { 2, { PortLine::Kind::Gateway, u"tcp://h:1"_s, {} } } };
        QString why;
        // Reading succeeds and clears the map, so the pre-filled entry 2 is gone.
        QVERIFY(read_port_lines(dir.filePath(u"none.txt"_s), &lines, &why));
        QVERIFY(lines.isEmpty());
        // A folder at that path is an error, and the message ends with ": not a regular file".
        QVERIFY(!read_port_lines(dir.path(), &lines, &why));
        QVERIFY2(why.endsWith(u": not a regular file"_s), qPrintable(why));
    }

    void damaged_file_data()
    {
        QTest::addColumn<QByteArray>("text");
        QTest::addColumn<QString>("problem");
        QTest::newRow("no equals")
            << QByteArray("COM2 tcp://h:1\n") << u"line 1: expected COMn = LINE"_s;
        // Only entries COM1 to COM9 are accepted. COM0 and COM10 get the same message as a line
        // without "=".
        QTest::newRow("entry 0") << QByteArray("COM0 = /dev/ttyS0\n")
                                 << u"line 1: expected COMn = LINE"_s;
        QTest::newRow("entry 10") << QByteArray("# c\nCOM10 = /dev/ttyS0\n")
                                  << u"line 2: expected COMn = LINE"_s;
        // An empty right side is refused rather than read as automatic.
        QTest::newRow("empty line") << QByteArray("COM2 =\n") << u"line 1: expected COMn = LINE"_s;
        // Entry names match case-insensitively, so com2 collides with COM2. The duplicate is
        // reported on the second line, with the name in upper case.
        QTest::newRow("twice") << QByteArray("COM2 = tcp://h:1\ncom2 = tcp://h:2\n")
                               << u"line 2: COM2 is given twice"_s;
        // A bare host and port is refused with a hint, not taken as a device path.
        QTest::newRow("gateway without scheme") << QByteArray("COM2 = 10.0.4.21:4001\n")
                                                << u"line 1: 10.0.4.21:4001 looks like a gateway"_s;
        // Only the prefix up to the target is pinned, so the wording of the missing-port complaint
        // is not fixed here.
        QTest::newRow("gateway without port")
            << QByteArray("COM2 = tcp://10.0.4.21\n") << u"line 1: tcp://10.0.4.21: "_s;
        // A line may not point at another entry, which would make one entry resolve through
        // another.
        QTest::newRow("entry for a device")
            << QByteArray("COM2 = COM3\n") << u"line 1: COM3 is an entry, not a device"_s;
        // A room needs " in FILE", and FILE must be absolute. A relative path gets the same
        // message.
        QTest::newRow("room without file")
            << QByteArray("COM2 = room r1\n") << u"line 1: expected room NAME in FILE"_s;
        QTest::newRow("room in relative file") << QByteArray("COM2 = room r1 in rooms.txt\n")
                                               << u"line 1: expected room NAME in FILE"_s;
        // An escape byte anywhere in a line rejects the file.
        QTest::newRow("control byte")
            << QByteArray("COM2 = /dev/tty\x1b[2J\n") << u"line 1: holds a control byte"_s;
    }

    // Every damaged text must fail, and the message must start with the native-separator path, ":
    // ", then the row's problem.
    void damaged_file()
    {
        QFETCH(QByteArray, text);
        QFETCH(QString, problem);
        QTemporaryDir dir;
        const QString path = dir.filePath(u"com_lines.txt"_s);
        write(path, text);
        // The pre-filled entry 5 shows whether a failed read touched the caller's map.
        PortLines lines { { 5, { PortLine::Kind::Gateway, u"tcp://h:1"_s, {} } } };
        QString why;
        QVERIFY(!read_port_lines(path, &lines, &why));
        QVERIFY2(
            why.startsWith(QDir::toNativeSeparators(path) + u": "_s + problem), qPrintable(why));
        // Nothing is guessed from what did parse.
        QCOMPARE(lines.value(5).target, u"tcp://h:1"_s);
    }

    // The rows cover the precedence: environment, then a remembered line (possibly through a
    // room), then the automatic choice of the nth reported adapter or a built-in fallback.
    void resolver_data()
    {
        QTest::addColumn<int>("port_no");
        QTest::addColumn<QString>("environment");
        QTest::addColumn<QByteArray>("lines"); // empty: no file; ROOMS stands for the ports file
        QTest::addColumn<QByteArray>("rooms"); // empty: no ports file
        QTest::addColumn<QList<AdapterIdentity>>("identities");
        QTest::addColumn<QString>("device");
        QTest::addColumn<PortSource>("source");
        QTest::addColumn<QString>("id_path");
        QTest::addColumn<QString>("problem"); // the start of it; empty: none

        const QList<AdapterIdentity> none;
        // The identity maps to /dev/ttyUSB3, which is not in facts.reported, so only a lookup by
        // identity can reach that device.
        const QList<AdapterIdentity> plugged { { by_id, u"/dev/ttyUSB3"_s } };
        // identity_of() follows links on disk: a device that exists everywhere.
        const QList<AdapterIdentity> null { { by_id, u"/dev/null"_s } };
        const QByteArray gateway2("COM2 = tcp://127.0.0.1:4001\n");
        // resolver() replaces ROOMS with the real ports-file path before writing, since a room
        // needs an absolute file.
        const QByteArray room2("COM2 = room room-204 in ROOMS\n");
        // A ports file maps room names to targets with the same "NAME = TARGET" shape.
        const QByteArray rooms("room-101 = /dev/ttyS4\nroom-204 = tcp://10.0.4.21:4001\n");

        // The reported ports are ttyUSB0 then /dev/null, so entry 1 is ttyUSB0 from the adapter
        // order.
        QTest::newRow("automatic: the nth adapter")
            << 1 << QString() << QByteArray() << QByteArray() << none << u"/dev/ttyUSB0"_s
            << PortSource::Adapter << QString() << QString();
        // Entry 3 lies beyond the two adapters and falls back to /dev/ttyS2, the built-in device
        // numbered one below the entry.
        QTest::newRow("automatic: fallback")
            << 3 << QString() << QByteArray() << QByteArray() << none << u"/dev/ttyS2"_s
            << PortSource::Fallback << QString() << QString();
        // /dev/null is entry 2's adapter, and the `null` list gives it by_id, which becomes
        // id_path.
        QTest::newRow("automatic: the adapter's lasting name")
            << 2 << QString() << QByteArray() << QByteArray() << null << u"/dev/null"_s
            << PortSource::Adapter << by_id << QString();
        // gateway2 speaks only for entry 2, so the next row's entry 1 stays automatic.
        QTest::newRow("remembered over automatic")
            << 2 << QString() << gateway2 << QByteArray() << none << u"tcp://127.0.0.1:4001"_s
            << PortSource::Remembered << QString() << QString();
        QTest::newRow("another entry stays automatic")
            << 1 << QString() << gateway2 << QByteArray() << none << u"/dev/ttyUSB0"_s
            << PortSource::Adapter << QString() << QString();
        QTest::newRow("environment over remembered")
            << 2 << u"/dev/ttyS7"_s << gateway2 << QByteArray() << none << u"/dev/ttyS7"_s
            << PortSource::Environment << QString() << QString();
        // The environment wins even when the lines file cannot be read, and no problem is
        // reported.
        QTest::newRow("environment over a damaged file")
            << 2 << u"tcp://h:9"_s << QByteArray("garbage\n") << QByteArray() << none
            << u"tcp://h:9"_s << PortSource::Environment << QString() << QString();
        QTest::newRow("damaged file opens nothing")
            << 1 << QString() << QByteArray("COM2 = tcp://h:1\ngarbage\n") << QByteArray() << none
            << QString() << PortSource::Remembered << QString() << u"LINES: line 2: "_s;
        QTest::newRow("room of a ports file")
            << 2 << QString() << room2 << rooms << none << u"tcp://10.0.4.21:4001"_s
            << PortSource::Remembered << QString() << QString();
        // In each failing room row the device is empty, the source stays Remembered, and the
        // problem names the ports file.
        QTest::newRow("room gone from the file")
            << 2 << QString() << room2 << QByteArray("room-101 = /dev/ttyS4\n") << none << QString()
            << PortSource::Remembered << QString() << u"ROOMS holds no room room-204 any more"_s;
        // An empty rooms column means no ports file is written at all.
        QTest::newRow("ports file gone")
            << 2 << QString() << room2 << QByteArray() << none << QString()
            << PortSource::Remembered << QString() << u"ROOMS: no such file"_s;
        QTest::newRow("ports file damaged")
            << 2 << QString() << room2 << QByteArray("room-204 = a = b = \x01\n") << none
            << QString() << PortSource::Remembered << QString() << u"ROOMS: line 1: "_s;
        QTest::newRow("room naming an entry")
            << 2 << QString() << room2 << QByteArray("room-204 = COM2\n") << none << QString()
            << PortSource::Remembered << QString() << u"the room room-204 names the entry COM2"_s;
        // A room whose target is the identity resolves to the plugged device and keeps by_id as
        // id_path.
        QTest::newRow("room of an adapter by its lasting name")
            << 2 << QString() << room2 << QByteArray("room-204 = " + by_id.toUtf8() + "\n")
            << plugged << u"/dev/ttyUSB3"_s << PortSource::Remembered << by_id << QString();
        QTest::newRow("adapter by its lasting name, plugged in")
            << 4 << QString() << QByteArray("COM4 = " + by_id.toUtf8() + "\n") << QByteArray()
            << plugged << u"/dev/ttyUSB3"_s << PortSource::Remembered << by_id << QString();
        // When the identity is not plugged in, the device is the identity path itself with no
        // problem; line_texts shows this as "(not plugged in)".
        QTest::newRow("adapter by its lasting name, not plugged in")
            << 4 << QString() << QByteArray("COM4 = " + by_id.toUtf8() + "\n") << QByteArray()
            << none << by_id << PortSource::Remembered << by_id << QString();
        // A device remembered by its present name still gets its identity, because `null` maps
        // by_id to /dev/null.
        QTest::newRow("remembered device by its present name")
            << 4 << QString() << QByteArray("COM4 = /dev/null\n") << QByteArray() << null
            << u"/dev/null"_s << PortSource::Remembered << by_id << QString();
    }

    // Runs one resolver row. Files are written only for non-empty columns, and each row gets its
    // own temporary folder.
    void resolver()
    {
        QFETCH(int, port_no);
        QFETCH(QString, environment);
        QFETCH(QByteArray, lines);
        QFETCH(QByteArray, rooms);
        QFETCH(QList<AdapterIdentity>, identities);
        QTemporaryDir dir;
        const QString lines_path = dir.filePath(u"com_lines.txt"_s);
        const QString rooms_path = dir.filePath(u"rooms.txt"_s);
        if (!lines.isEmpty())
            write(lines_path, lines.replace("ROOMS", rooms_path.toUtf8()));
        if (!rooms.isEmpty())
            write(rooms_path, rooms);

        LineFacts facts;
        facts.environment = environment;
        // Both are reported as USB, so the automatic order gives entry 1 ttyUSB0 and entry 2
        // /dev/null.
        facts.reported = { { u"/dev/ttyUSB0"_s, true }, { u"/dev/null"_s, true } };
        facts.identities = identities;
        // The path is set even when no file was written; a missing file means no remembered lines.
        facts.lines_file = lines_path;
        const PortChoice choice = resolve_line(port_no, facts);

        QTEST(choice.device, "device");
        QTEST(choice.source, "source");
        QTEST(choice.id_path, "id_path");
        QFETCH(QString, problem);
        // The placeholders become native-separator paths, so the rows need not know the temporary
        // folder.
        problem.replace(u"ROOMS"_s, QDir::toNativeSeparators(rooms_path))
            .replace(u"LINES"_s, QDir::toNativeSeparators(lines_path));
        // An empty expected problem demands none. Otherwise only the start of the message is
        // compared.
        if (problem.isEmpty())
            QVERIFY2(choice.problem.isEmpty(), qPrintable(choice.problem));
        else
            QVERIFY2(choice.problem.startsWith(problem), qPrintable(choice.problem));
    }

    // The room is read again at each use: an edit of the ports file is followed.
    void room_follows_an_edit_of_its_file()
    {
        QTemporaryDir dir;
        const QString rooms = dir.filePath(u"rooms.txt"_s);
        const QString lines = dir.filePath(u"com_lines.txt"_s);
        // The room starts out pointing at one gateway.
        write(rooms, "room-204 = tcp://10.0.4.21:4001\n");
        write(lines, "COM2 = room room-204 in " + rooms.toUtf8() + "\n");
        LineFacts facts;
        facts.lines_file = lines;
        QCOMPARE(resolve_line(2, facts).device, u"tcp://10.0.4.21:4001"_s);
        // A room's description shows the room name before the device it resolved to.
        QCOMPARE(line_description(2, resolve_line(2, facts)),
            u"COM2 = room-204, tcp://10.0.4.21:4001"_s);
        // The rewrite adds a comment line and moves the room. The next resolve must see it, so
        // nothing from the first read may be kept.
        write(rooms, "# moved\nroom-204 = rfc2217://10.0.4.22:2217\n");
        QCOMPARE(resolve_line(2, facts).device, u"rfc2217://10.0.4.22:2217"_s);
    }

    // kz-orba-cli's COMn ask the same resolver, through the file set for the process.
    void command_line_entries_follow_the_file()
    {
        QTemporaryDir dir;
        const QString lines = dir.filePath(u"com_lines.txt"_s);
        write(lines, "COM2 = tcp://127.0.0.1:4001\n");
        // With the variable unset, only the file set below decides COM2.
        qunsetenv("KZ_ORBA_COM2");
        // Sets the lines file for the whole process; port_address, port_problem and port_table
        // read it. It is cleared at the end so later tests see no lines file.
        set_port_lines_file(lines);
        // Entry names are matched in any case.
        QCOMPARE(port_address(u"com2"_s), u"tcp://127.0.0.1:4001"_s);
        // nullopt means COM2 has no problem to report.
        QCOMPARE(port_problem(u"COM2"_s), std::nullopt);
        qputenv("KZ_ORBA_COM2", "/dev/ttyS6");
        QCOMPARE(port_address(u"COM2"_s), u"/dev/ttyS6"_s);
        // With no reported ports, row index 1 of the table is COM2.
        const QStringList table = port_table({});
        // The table names the variable and shows the remembered line it overrides.
        QVERIFY2(table.at(1).contains(u"set by KZ_ORBA_COM2, over the line chosen in the window "
                                      u"(tcp://127.0.0.1:4001)"_s),
            qPrintable(table.at(1)));
        qunsetenv("KZ_ORBA_COM2");
        // Without the variable, the row ends with the kind of line and where it was chosen.
        QVERIFY2(port_table({}).at(1).endsWith(u"network  chosen in the window"_s),
            qPrintable(port_table({}).at(1)));
        write(lines, "COM2 = nonsense\nCOM2 = tcp://h:1\n");
        const std::optional<QString> problem = port_problem(u"COM2"_s);
        QVERIFY(problem);
        // The problem is prefixed with the entry name, then the lines path and the line number.
        QVERIFY2(problem->startsWith(u"COM2: %1: line 2: COM2 is given twice"_s.arg(
                     QDir::toNativeSeparators(lines))),
            qPrintable(*problem));
        // A damaged file leaves the row's state unknown rather than guessed.
        QVERIFY2(port_table({}).at(1).contains(u"unknown"_s), qPrintable(port_table({}).at(1)));
        set_port_lines_file(QString());
    }

    // Pairs a hand-made choice with its one-line description and its settings text.
    void line_texts_data()
    {
        QTest::addColumn<QString>("device");
        QTest::addColumn<QString>("id_path");
        QTest::addColumn<PortSource>("source");
        QTest::addColumn<QString>("description");
        QTest::addColumn<QString>("settings");
        // An adapter with an identity shows only the last part of the identity path in
        // parentheses.
        QTest::newRow("adapter")
            << u"/dev/ttyUSB0"_s << by_id << PortSource::Adapter
            << u"COM1 = /dev/ttyUSB0 (usb-FTDI_FT232R_USB_UART_A50285BI-if00-port0)"_s
            << u"115200,8,N,1"_s;
        // When the device equals the identity path, the text says the adapter is not plugged in.
        QTest::newRow("unplugged")
            << by_id << by_id << PortSource::Remembered
            << u"COM1 = %1 (not plugged in)"_s.arg(by_id) << u"115200,8,N,1"_s;
        QTest::newRow("built-in") << u"/dev/ttyS0"_s << QString() << PortSource::Fallback
                                  << u"COM1 = /dev/ttyS0"_s << u"115200,8,N,1"_s;
        // A tcp gateway shows "by gateway" instead of serial settings.
        QTest::newRow("raw gateway")
            << u"tcp://10.0.4.21:4001"_s << QString() << PortSource::Remembered
            << u"COM1 = tcp://10.0.4.21:4001"_s << u"by gateway"_s;
        // The scheme is matched in upper case too. Unlike the tcp row, rfc2217 keeps the serial
        // settings, and an environment source adds the variable's name.
        QTest::newRow("rfc 2217") << u"RFC2217://10.0.4.21:2217"_s << QString()
                                  << PortSource::Environment
                                  << u"COM1 = RFC2217://10.0.4.21:2217, set by KZ_ORBA_COM1"_s
                                  << u"115200,8,N,1"_s;
    }

    void line_texts()
    {
        QFETCH(QString, device);
        QFETCH(QString, id_path);
        QFETCH(PortSource, source);
        // The choice is built by hand, so the text functions are tried apart from the resolver.
        PortChoice choice;
        choice.device = device;
        choice.id_path = id_path;
        choice.source = source;
        QTEST(line_description(1, choice), "description");
        QTEST(line_settings_text(choice), "settings");
    }
};

// Runs the tests with a core application and no GUI.
QTEST_GUILESS_MAIN(TestPortLines)
#include "test_port_lines.moc"
