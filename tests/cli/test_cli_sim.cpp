// The real kz-orba-cli against simulated receivers: copying a receiver, the exit statuses, bad
// profiles, a silent receiver, a lost line and the trace; and the bytes and order of its commands
// next to what the real window sends for the same choices.
// The tables of cases are written with plain string literals.
#undef QT_NO_CAST_FROM_ASCII

#include "sim/pty_sim.h"
#include "tests/support/cli_runner.h"
#include "tests/support/deaf_listener.h"
#include "tests/support/window_fixture.h"

#include <QAbstractButton>
#include <QComboBox>
#include <QElapsedTimer>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QRegularExpression>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QTest>

#include <memory>
#include <mutex>

namespace {

// A simulated receiver on a link in a folder of its own.
struct Receiver
{
    QTemporaryDir dir;
    PtySimulator sim;
    QString path;

    // The folder is declared before path, and members are built in declaration order, so the
    // folder exists when path is made from it. The path names an entry inside that folder, and it
    // is handed to sim.start(). The folder is removed together with the Receiver.
    explicit Receiver(const QByteArray &identify = QByteArrayLiteral("TX"))
        : sim(identify)
        , path(dir.filePath(QStringLiteral("receiver")))
    { }
    // Tests call start() once and check its result before any CLI run or any model access.
    bool start() { return sim.start(path); }
    // Puts "--port PATH" in front of the given words, so every run made through this helper talks
    // only to this receiver. Options such as --json or --trace that the tests add still stand
    // before the command word, and so after --port.
    CliRun cli(QStringList words)
    {
        words.prepend(path);
        words.prepend(QStringLiteral("--port"));
        return run_cli(words);
    }
    // Reads the raw bytes that the simulated model holds under a message prefix such as
    // "WP_PictureHue[". The tests use it to check what the receiver actually took, independent of
    // what the CLI printed or claimed.
    QByteArray value(const char *prefix)
    {
        QByteArray v;
        sim.with_model([&](ReceiverModel &m) { v = m.value(prefix); });
        return v;
    }
    // Plants a value straight in the model, not through the line, to set up a starting state. The
    // QVERIFY fails the test when the model refuses the value.
    void set(const char *prefix, const QByteArray &value)
    {
        sim.with_model([&](ReceiverModel &m) { QVERIFY(m.set_value(prefix, value)); });
    }
};

// The receivers' lines and the summary of a fleet run, without the reports ("kz-orba-cli: ...")
// that stand among them on stderr.
QStringList receiver_lines(const QString &err)
{
    // Splits on '\n' and drops empty lines. Every line that starts with the tool's own
    // "kz-orba-cli: " report prefix is left out. What remains, in printed order, is each
    // receiver's one-line outcome followed by the closing summary line.
    QStringList lines;
    for (const QString &line : err.split('\n', Qt::SkipEmptyParts)) {
        if (!line.startsWith(QStringLiteral("kz-orba-cli: ")))
            lines << line;
    }
    return lines;
}

// Writes the text as UTF-8 and closes the file when it leaves scope. The path comes back even when
// the open failed, so a write failure shows up later as a missing profile rather than here.
QString write_file(const QTemporaryDir &dir, const QString &name, const QString &text)
{
    const QString path = dir.filePath(name);
    QFile file(path);
    if (file.open(QIODevice::WriteOnly))
        file.write(text.toUtf8());
    return path;
}

// Every command that choosing these entries sends: (name, value) pairs in one set.
QStringList assignments(const QList<std::pair<QString, QString>> &pairs)
{
    // Builds the words of a single set command with the pairs in their given order. For example,
    // {("hue","9"),("aspect","Full")} gives ["set", "hue=9", "aspect=Full"].
    QStringList words { QStringLiteral("set") };
    for (const auto &[name, value] : pairs)
        words << name + QLatin1Char('=') + value;
    return words;
}

// The one receiver of a --json document.
QJsonObject only_receiver(const QString &out)
{
    // A parse error, a schema other than 1, or a receivers array without exactly one entry each
    // give an empty object. Callers detect this with isEmpty(), or by finding the keys they look
    // up missing.
    QJsonParseError error;
    const QJsonObject root = QJsonDocument::fromJson(out.toUtf8(), &error).object();
    if (error.error != QJsonParseError::NoError || root.value("schema") != QJsonValue(1))
        return {};
    const QJsonArray receivers = root.value("receivers").toArray();
    return receivers.size() == 1 ? receivers.first().toObject() : QJsonObject();
}

// A profile from --json settings, as a script writes one: numbers in decimal, arrays joined with
// ",", values no entry names left out.
QString profile_of(const QJsonObject &settings)
{
    // Keys come in the object's own order. Numbers become decimal through toInt, strings stay as
    // they are, and arrays are joined with ",". Null, bool and nested objects are skipped, so an
    // unread value shown as null never enters the profile. Example:
    // {"hue":7,"projector_port":[19200,7,"E",2]} gives "hue = 7" and "projector_port =
    // 19200,7,E,2".
    QString text;
    for (auto it = settings.begin(); it != settings.end(); ++it) {
        QString value;
        if (it->isDouble())
            value = QString::number(it->toInt());
        else if (it->isString())
            value = it->toString();
        else if (it->isArray()) {
            QStringList parts;
            for (const QJsonValue part : it->toArray())
                parts << (part.isDouble() ? QString::number(part.toInt()) : part.toString());
            value = parts.join(',');
        } else
            continue;
        text += it.key() + " = " + value + "\n";
    }
    return text;
}

} // namespace

class TestCliSim : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // The whole copy path. Room 1's read is written as a profile, and diff against room 2 reports
    // differences with status 1. apply then writes them, a second diff returns 0 with no output,
    // and finally the two simulated models are compared value by value.
    void copy_a_receiver_end_to_end()
    {
        Receiver room1, room2;
        QVERIFY(room1.start());
        QVERIFY(room2.start());
        // Room 1 is set up; room 2 is in a different state.
        room1.set("WP_Aspect[", "4:3");
        room1.set("WP_Output[", "7");
        room1.set("WP_OverscanH[", "12");
        room1.set("WP_AutoOff[", "600");
        room1.set("WP_Input[", "Hdmi2");
        room1.set("WP_PictureHue[", "7");
        room1.set("WP_ProjSW[", "45");
        room1.set("WP_AutoDispOff[", "Off");
        room1.set("WP_DisplaySet[", "19200,7,E,2");
        // A value holding bytes outside printable ASCII, a NUL among them. The explicit length 5
        // keeps the bytes after the NUL, which a bare literal would drop. The read prints such a
        // value as spaced hex bytes.
        room1.set("WP_DisplayOn[", QByteArray("\x00]$\rA", 5));
        room2.set("WP_Display[", "Off");

        // read prints a profile on stdout with one "name = value" line per setting. A value shows
        // as its list entry's text: the raw 4:3 appears as "4:3 TV" and output 7 as "1280x1024".
        const CliRun read = room1.cli({ QStringLiteral("read") });
        QCOMPARE(read.status, 0);
        // stderr is a pipe under run_cli, so read prints no progress there, and the empty
        // comparison depends on that.
        QCOMPARE(read.err, QString()); // no progress when stderr is not a terminal
        QVERIFY(read.out.contains(QStringLiteral("aspect = 4:3 TV\n")));
        QVERIFY(read.out.contains(QStringLiteral("output_resolution = 1280x1024\n")));
        QVERIFY(read.out.contains(QStringLiteral("display_on_command = 00 5D 24 0D 41\n")));
        QTemporaryDir dir;
        // The read's stdout is saved unchanged as the profile, so the rest of the test also checks
        // that a read's text is itself a valid profile.
        const QString profile = write_file(dir, QStringLiteral("room1.profile"), read.out);

        const CliRun before = room2.cli({ QStringLiteral("diff"), profile });
        // diff exits 1 when the receiver differs from the profile, and prints one "name: current
        // -> wanted" line per difference.
        QCOMPARE(before.status, 1);
        QVERIFY(before.out.contains(QStringLiteral("aspect: Full -> 4:3 TV\n")));
        QVERIFY(before.out.contains(QStringLiteral("display: Off -> On\n")));

        // Clears earlier traffic so the list read afterwards holds only what apply itself sent.
        room2.sim.clear_received();
        const CliRun apply = room2.cli({ QStringLiteral("apply"), profile });
        QCOMPARE(apply.status, 0);
        QVERIFY2(apply.err.isEmpty(), qPrintable(apply.err));
        // Eleven change lines: as many as the ten values planted in room 1 plus display, which
        // room 2 holds Off.
        QCOMPARE(apply.out.split(QLatin1Char('\n'), Qt::SkipEmptyParts).size(), 11);
        QVERIFY(apply.out.contains(QStringLiteral("input_source: Hdmi1 -> Hdmi2\n")));
        // Only what differed was sent.
        const QList<QByteArray> sent = room2.sim.received();
        // display was written because the rooms differed there, while audio never was, since both
        // rooms hold the same value. This shows that apply writes only what differs.
        QVERIFY(sent.contains(QByteArray("WP_Display[On]$\r")));
        QVERIFY(!sent.contains(QByteArray("WP_AudioEn[On]$\r")));
        // The explicit length 23 keeps the NUL inside the expected message, so the full frame,
        // bytes after the NUL included, must match one received message.
        QVERIFY(sent.contains(QByteArray("WP_DisplayOn[5,\0]$\rA]$\r", 23)));

        // After apply, the same profile compares equal: no output and status 0.
        const CliRun after = room2.cli({ QStringLiteral("diff"), profile });
        QCOMPARE(after.out, QString());
        QCOMPARE(after.status, 0);
        // Compares the raw model values for each setting planted in room 1, plus display, so the
        // copy is checked below the CLI's own formatting.
        for (const char *prefix : { "WP_Aspect[", "WP_Output[", "WP_AutoOff[", "WP_Input[",
                 "WP_PictureHue[", "WP_ProjSW[", "WP_DisplaySet[", "WP_DisplayOn[", "WP_Display[" })
            QCOMPARE(room2.value(prefix), room1.value(prefix));
    }

    // A dry run still reads the receiver to find the differences, but each message it sends must
    // be a query ("[?]$"). stdout lists "would change" lines in the profile's order.
    void apply_dry_run_sends_no_setting()
    {
        Receiver room;
        QVERIFY(room.start());
        QTemporaryDir dir;
        const QString profile = write_file(
            dir, QStringLiteral("p"), QStringLiteral("aspect = Keep Ratio\nhue = 9\n"));
        const CliRun run
            = room.cli({ QStringLiteral("apply"), profile, QStringLiteral("--dry-run") });
        QCOMPARE(run.status, 0);
        QCOMPARE(run.out,
            QStringLiteral("would change aspect: Full -> Keep Ratio\nwould change hue: 50 -> 9\n"));
        for (const QByteArray &message : room.sim.received())
            QVERIFY2(message.contains("[?]$"), message.constData());
    }

    // "commands" in --json: the messages that write, as they left (queries are not listed), with
    // bytes outside printable ASCII as \xHH; a dry run lists, without sending, what the real run
    // then sends.
    void json_commands_are_the_messages_sent_data()
    {
        // expected counts only writing messages. The apply profile holds three settings, the set
        // row names two, and key and vga-auto send one each. Read-backs are queries and are not
        // counted.
        QTest::addColumn<QStringList>("words");
        QTest::addColumn<int>("expected");
        // "@profile" is a marker that the test body replaces with the path of the profile it
        // writes.
        const QString profile = QStringLiteral("@profile");
        QTest::newRow("apply") << QStringList { "apply", profile } << 3;
        QTest::newRow("set") << QStringList { "set", "display_on_command=50 57 52 0D", "hue=9" }
                             << 2;
        QTest::newRow("key") << QStringList { "key", "menu" } << 1;
        QTest::newRow("vga-auto") << QStringList { "vga-auto" } << 1;
    }

    void json_commands_are_the_messages_sent()
    {
        QFETCH(QStringList, words);
        QFETCH(int, expected);
        Receiver room;
        QVERIFY(room.start());
        QTemporaryDir dir;
        // replaceInStrings swaps the marker only in rows that carry it; rows without it keep their
        // words unchanged.
        words.replaceInStrings(QStringLiteral("@profile"),
            write_file(dir, QStringLiteral("p"),
                QStringLiteral(
                    "aspect = Keep Ratio\nhue = 9\ndisplay_on_command = 50 57 52 0D\n")));
        // Mirrors the tool's JSON form: printable ASCII stays, while every other byte, and the
        // backslash itself, becomes \xHH. arg() gives lowercase hex, toUpper() also raises the x,
        // and replace() lowers it again. For CR 0x0D: "\x0d", then "\X0D", then "\x0D".
        const auto escaped = [](const QByteArray &bytes) {
            QString text;
            for (const char c : bytes) {
                const auto b = static_cast<unsigned char>(c);
                text += b >= 0x20 && b < 0x7F && b != '\\'
                    ? QString(QLatin1Char(c))
                    : QStringLiteral("\\x%1")
                          .arg(int(b), 2, 16, QLatin1Char('0'))
                          .toUpper()
                          .replace("\\X", "\\x");
            }
            return text;
        };
        // Lists every message the simulator has received since start, without the queries, each
        // escaped as above.
        const auto writes = [&] {
            QStringList out;
            for (const QByteArray &message : room.sim.received()) {
                if (!message.contains("[?]$"))
                    out << escaped(message);
            }
            return out;
        };

        // The dry run goes first on a fresh receiver, so writes() must be empty after it.
        // received() is not cleared between the two runs, so after the real run writes() holds
        // only that run's writes, because the dry run added none.
        const CliRun dry = room.cli(QStringList { "--json" } + words + QStringList { "--dry-run" });
        QCOMPARE(dry.status, 0);
        QCOMPARE(writes(), QStringList());
        // The dry run's listed commands are kept so they can be compared with what the real run
        // then sends.
        const QJsonArray would = only_receiver(dry.out).value("commands").toArray();

        const CliRun run = room.cli(QStringList { "--json" } + words);
        QCOMPARE(run.status, 0);
        const QStringList sent = writes();
        // The number of writes that actually reached the simulator must match the row's count.
        QCOMPARE(sent.size(), expected);
        QCOMPARE(
            only_receiver(run.out).value("commands").toArray(), QJsonArray::fromStringList(sent));
        // The dry run's list must equal the real run's messages byte for byte and in the same
        // order.
        QCOMPARE(would, QJsonArray::fromStringList(sent));
        // The display command's own CR is in it, escaped, before the frame's.
        if (words.contains("hue=9") || words.first() == "apply")
            QVERIFY2(sent.join(' ').contains("PWR\\x0D]$\\x0D"), qPrintable(sent.join(' ')));
    }

    // set, key, reset and vga-auto with --dry-run open no line: a port nobody can open still
    // gives the messages, and a read (which needs the line) with the same port fails.
    void dry_runs_that_need_no_line()
    {
        // The port names a file that is never created in a temporary folder, so any attempt to
        // open it fails.
        QTemporaryDir dir;
        const QStringList port { "--port", dir.filePath(QStringLiteral("nobody")), "--json" };
        const CliRun set = run_cli(port + QStringList { "set", "aspect=Full", "--dry-run" });
        QCOMPARE(set.status, 0);
        QCOMPARE(only_receiver(set.out).value("commands").toArray(),
            QJsonArray({ QStringLiteral("WP_Aspect[Full]$\\x0D") }));
        const CliRun key = run_cli(port + QStringList { "key", "plus", "--dry-run" });
        QCOMPARE(key.status, 0);
        QCOMPARE(only_receiver(key.out).value("commands").toArray().size(), 1);
        // The same set without --dry-run needs the line and exits 3, the status these tests expect
        // when a line cannot be opened or is lost.
        QCOMPARE(run_cli(port + QStringList { "set", "aspect=Full" }).status, 3);
        // Without --json, a dry run prints one "would send" line per message, escaped the same way
        // as in the JSON.
        const CliRun text = run_cli(QStringList {
            "--port", dir.filePath(QStringLiteral("nobody")), "set", "aspect=Full", "--dry-run" });
        QCOMPARE(text.out, QStringLiteral("would send WP_Aspect[Full]$\\x0D\n"));
    }

    // Across the rows, statuses are 0 done, 1 failed against a receiver, 2 usage or bad profile,
    // and 3 line unopenable or lost. Every status-2 row sets nothing_sent, since those are refused
    // before any message. reported is a substring that must appear in stderr; an empty one matches
    // anything.
    void exit_statuses_data()
    {
        QTest::addColumn<QStringList>("words"); // after --port PATH
        QTest::addColumn<QString>("profile"); // written to PROFILE when not empty
        // 0 none, 1 silent, 2 silent aspect, 3 hang up on output, 4 wrong prefix, 5 no such port,
        // 6 silent hue once the aspect has been set, 7 a reply whose second half comes too late
        QTest::addColumn<int>("fault");
        QTest::addColumn<int>("status");
        QTest::addColumn<bool>("nothing_sent");
        QTest::addColumn<QString>("reported");

        // Plain successes, run against an unfaulted receiver.
        QTest::newRow("done: a key")
            << QStringList { "key", "plus" } << "" << 0 << 0 << false << "";
        QTest::newRow("done: reset") << QStringList { "reset" } << "" << 0 << 0 << false << "";
        // Usage errors with status 2 and nothing sent.
        QTest::newRow("usage: unknown command")
            << QStringList { "rset" } << "" << 0 << 2 << true << "unknown command";
        QTest::newRow("usage: unknown setting in get")
            << QStringList { "get", "brightnes" } << "" << 0 << 2 << true << "unknown setting";
        QTest::newRow("usage: set value the list does not offer") << QStringList { "set", "hue=50",
            "aspect=16:9" } << "" << 0 << 2 << true << "aspect: \"16:9\" is not an entry";
        QTest::newRow("usage: set read-only")
            << QStringList { "set", "tx_firmware=V2" } << "" << 0 << 2 << true << "read only";
        QTest::newRow("bad profile: unknown name")
            << QStringList { "apply", "PROFILE" } << "aspect = Full\ncolour = red\n"
            << 0 << 2 << true << "line 2: unknown setting \"colour\"";
        QTest::newRow("bad profile: value")
            << QStringList { "diff", "PROFILE" } << "# c\nprojsw_mode = 31\n"
            << 0 << 2 << true << "line 2: projsw_mode";
        QTest::newRow("bad profile: missing file")
            << QStringList { "apply", "/nonexistent/room.profile" } << "" << 0 << 2 << true
            << "/nonexistent/room.profile";
        QTest::newRow("usage: set a name twice") << QStringList { "set", "hue=40",
            "hue=41" } << "" << 0 << 2 << true << "hue is given twice; nothing was sent";
        // An escape sequence inside a set value. It is reported as \x1B, and the test body checks
        // that no raw ESC reaches stdout or stderr.
        QTest::newRow("usage: control byte in a set value")
            << QStringList { "set", "hue=4\x1b[2J" } << "" << 0 << 2 << true
            << "holds the control byte \\x1B; nothing was sent";
        QTest::newRow("usage: control byte in a values name") << QStringList { "values",
            "asp\x1b[2J" } << "" << 0 << 2 << true << "a setting name holds the control byte \\x1B";
        QTest::newRow("usage: control byte in a get name") << QStringList { "get",
            "aspect\r" } << "" << 0 << 2 << true << "holds the control byte \\x0D";
        QTest::newRow("bad profile: name twice")
            << QStringList { "apply", "PROFILE" } << "hue = 3\naspect = Full\nhue = 4\n"
            << 0 << 2 << true << "line 3: hue is given twice";
        // The explicit length keeps the embedded NUL and the text after it inside the profile
        // string, which a bare literal would cut at the NUL.
        QTest::newRow("bad profile: NUL in a value")
            << QStringList { "apply", "PROFILE" }
            << QString::fromUtf8("hue = 3\naspect = Full\0x\n", 25) << 0 << 2 << true
            << "line 2: holds the control byte \\x00";
        QTest::newRow("bad profile: escape sequence in a value")
            << QStringList { "diff", "PROFILE" } << "aspect = \x1b]0;owned\x07Full\n"
            << 0 << 2 << true << "line 1: holds the control byte \\x1B";
        // Slips are answered with what was meant, and still nothing is sent.
        QTest::newRow("usage: misspelt setting")
            << QStringList { "get", "aspct" } << "" << 0 << 2 << true
            << "unknown setting \"aspct\" (did you mean \"aspect\"?); nothing was sent";
        QTest::newRow("usage: value in the wrong case") << QStringList { "set",
            "display=off" } << "" << 0 << 2 << true << "(did you mean \"Off\"?); nothing was sent";
        // A number out of range is refused with the nearest bound suggested: 101 above a 0 .. 100
        // range gives "100".
        QTest::newRow("usage: value outside a range")
            << QStringList { "set", "hue=101" } << "" << 0 << 2 << true
            << "hue: \"101\" is not a whole number from 0 .. 100 (did you mean \"100\"?); nothing "
               "was sent";
        QTest::newRow("usage: read-only said once")
            << QStringList { "set", "transmitter=TX" } << "" << 0 << 2 << true
            << "transmitter: read only: read and get show it, set cannot change it";
        QTest::newRow("usage: key in the wrong case") << QStringList { "key", "Minus" } << "" << 0
                                                      << 2 << true << "(did you mean \"minus\"?)";
        // An option given after the command is refused with advice to move it in front of the
        // command.
        QTest::newRow("usage: option after the command")
            << QStringList { "get", "aspect", "--trace", "t" } << "" << 0 << 2 << true
            << "--trace is an option of kz-orba-cli, not of get: put it before the command";
        // These rows carry their own --port; the test body prepends its --port before them.
        QTest::newRow("usage: gateway without tcp://")
            << QStringList { "--port", "127.0.0.1:4001", "get", "aspect" } << "" << 0 << 2 << true
            << "127.0.0.1:4001 looks like a gateway's address: write tcp://127.0.0.1:4001";
        QTest::newRow("usage: IPv6 gateway without brackets")
            << QStringList { "--port", "tcp://::1:4001", "get", "aspect" } << "" << 0 << 2 << true
            << "an IPv6 address stands in brackets: tcp://[ADDRESS]:PORT";
        // DIR is replaced with the test's temporary folder, which is not a regular file.
        QTest::newRow("bad profile: a folder")
            << QStringList { "apply", "DIR" } << "" << 0 << 2 << true << "not a regular file";
        QTest::newRow("bad profile: a device") << QStringList { "apply", "/dev/zero" } << "" << 0
                                               << 2 << true << "/dev/zero: not a regular file";
        // LINK is replaced with a symbolic link in the test folder that points at "gone", a file
        // that never exists.
        QTest::newRow("usage: trace is a dangling link") << QStringList { "--trace", "LINK",
            "read" } << "" << 0 << 2 << true << "symbolic link to nothing";
        QTest::newRow("usage: trace is a device") << QStringList { "--trace", "/dev/null", "read" }
                                                  << "" << 0 << 2 << true << "not a regular file";
        QTest::newRow("bad profile: empty")
            << QStringList { "apply", "PROFILE" } << "" << 0 << 2 << true
            << "profile: holds no setting (it is empty, or holds only comments and blank lines); "
               "nothing was sent";
        QTest::newRow("bad profile: comments and blank lines only")
            << QStringList { "diff", "PROFILE" } << "# room 1\n\n  # aspect = Full\n"
            << 0 << 2 << true << "holds no setting";
        QTest::newRow("bad profile: read-only settings only")
            << QStringList { "apply", "PROFILE" } << "transmitter = TX\n"
            << 0 << 2 << true << "holds only read-only settings";
        // A line without the "name = value" shape is refused and identified by its line number.
        QTest::newRow("bad profile: not a profile, not quoted")
            << QStringList { "diff", "PROFILE" } << "root:$6$Secret:19000:0:99999:7:::\n"
            << 0 << 2 << true << "profile: line 1: not \"name = value\"; nothing was sent";
        // Control bytes inside a file name are shown escaped in the report rather than raw.
        QTest::newRow("bad profile: escape sequence in its name")
            << QStringList { "apply", "/nonexistent/\x1b[2Jroom" } << "" << 0 << 2 << true
            << "/nonexistent/\\x1B[2Jroom: no such file";
        QTest::newRow("bad profile: line end in its name")
            << QStringList { "diff", "/nonexistent/room\nhue = 3" } << "" << 0 << 2 << true
            << "/nonexistent/room\\x0Ahue = 3: no such file";
        // The trace path holds a line end and lies under DIR, and its name is reported with the
        // line end escaped.
        QTest::newRow("usage: line end in the trace's name")
            << QStringList { "--trace", "DIR/t\nx/y", "get", "hue" } << "" << 0 << 2 << true
            << "t\\x0Ax/y";
        QTest::newRow("done: comment after a value")
            << QStringList { "diff", "PROFILE" } << "aspect = Full # as in room one\n# c\n"
            << 0 << 0 << false << "";
        // Fault 1 silences every message, so the first query, the transmitter identify, gets no
        // reply within the wait.
        QTest::newRow("failed: silent receiver")
            << QStringList { "read" } << "" << 1 << 1 << false
            << "transmitter: sent \"WP_IdentifyTx[?]$\\x0D\", no complete reply within 302 ms "
               "(nothing came back)";
        // Fault 2 silences only aspect. hue is sent and confirmed before it, aspect is sent but
        // unanswered, and display is never sent, because set stops at the first failure.
        QTest::newRow("failed: set not confirmed")
            << QStringList { "set", "hue=3", "aspect=Full", "display=Off" } << "" << 2 << 1 << false
            << "sent and confirmed: hue; sent, not confirmed (it may have taken): aspect; not "
               "sent: display";
        // Fault 6 is installed by the hook in the test body: once "WP_Aspect[4:3]" arrives, hue
        // replies stop. hue was sent without waiting, so its later read-back fails, while aspect
        // and audio end up confirmed.
        QTest::newRow("failed: apply not confirmed")
            << QStringList { "apply", "PROFILE" } << "hue = 3\naspect = 4:3 TV\naudio = Off\n"
            << 6 << 1
            << false
            // hue is sent without waiting and read back: the read-back has no answer.
            << "hue: sent \"WP_PictureHue[?]$\\x0D\", no complete reply within 302 ms (nothing "
               "came back)\n"
               "kz-orba-cli: sent and confirmed: aspect, audio; sent, not confirmed (it may have "
               "taken): hue";
        // Fault 4 answers the display query with the WP_Input[ prefix, which the tool names as not
        // being a reply to what it sent.
        QTest::newRow("failed: foreign reply")
            << QStringList { "get", "display" } << "" << 4 << 1 << false
            << "received \"WP_Input[On]$\\x0D\", which is not a reply to it";
        // Fault 7 splits the reply, so only its first part arrives within the wait, and the report
        // quotes that part.
        QTest::newRow("failed: reply cut short")
            << QStringList { "get", "aspect" } << "" << 7 << 1 << false
            << "no complete reply within 302 ms (received only \"WP_Aspe";
        // A profile that differs gives status 1 and reports no error, so reported is empty.
        QTest::newRow("failed: diff differs")
            << QStringList { "diff", "PROFILE" } << "display = Off\n"
            << 0 << 1 << false << "";
        // Fault 3 hangs up when an output message arrives. A read reaches that query, and the run
        // exits 3.
        QTest::newRow("line: lost during a read")
            << QStringList { "read" } << "" << 3 << 3 << false << "the line was lost";
        // The profile's Auto differs from the 3 planted in the body, so apply sends an output
        // message and the line drops.
        QTest::newRow("line: lost during apply")
            << QStringList { "apply", "PROFILE" } << "output_resolution = Auto\n"
            << 3 << 3 << false << "the line was lost";
        // Fault 5 points --port at a missing file in the test folder, so nothing can be sent.
        QTest::newRow("line: no such port")
            << QStringList { "read" } << "" << 5 << 3 << true << "cannot open";
    }
    void exit_statuses()
    {
        QFETCH(QStringList, words);
        QFETCH(QString, profile);
        QFETCH(int, fault);
        QFETCH(int, status);
        QFETCH(bool, nothing_sent);
        QFETCH(QString, reported);
        Receiver room;
        QVERIFY(room.start());
        // The planted 3 makes "output_resolution = Auto" a real difference, so the apply rows send
        // the output message that fault 3 hangs up on.
        room.set("WP_Output[", "3"); // so that a profile can make it send
        SimFaults faults;
        // The empty prefix in silent stands for every message.
        if (fault == 1)
            faults.silent << QByteArray();
        if (fault == 2)
            faults.silent << QByteArray("WP_Aspect[");
        if (fault == 3) {
            faults.hang_up = true;
            faults.hang_up_only = "WP_Output[";
        }
        if (fault == 4)
            faults.wrong_prefix = "WP_Input[";
        // With a 100 ms delay and a 600 ms gap, the second part of the reply arrives long after
        // the roughly 300 ms wait, even on a slow machine.
        if (fault == 7) {
            // The second half of the reply comes well after the reply wait, so that a loaded
            // machine that runs the deadline late still finds only the first half.
            faults.delay_ms = 100;
            faults.split_gap_ms = 600;
        }
        room.sim.set_faults(faults);
        // Fault 6 cannot be set up front: the hook replaces the faults when the aspect message
        // arrives. The hook keeps a raw pointer to the simulator, which lives as long as room
        // does.
        if (fault == 6) {
            PtySimulator *sim = &room.sim;
            room.sim.set_message_hook([sim](const QByteArray &message) {
                if (message.startsWith("WP_Aspect[4:3]")) {
                    SimFaults later;
                    later.silent << QByteArray("WP_PictureHue[");
                    sim->set_faults(later);
                }
            });
        }
        // All placeholders are filled on every row. The "link" to the missing "gone" is created
        // each time, whether or not the row uses LINK, and DIR becomes the temporary folder.
        QTemporaryDir dir;
        const QString path = write_file(dir, QStringLiteral("profile"), profile);
        words.replaceInStrings(QStringLiteral("PROFILE"), path);
        words.replaceInStrings(QStringLiteral("DIR"), dir.path());
        QVERIFY(QFile::link(
            dir.filePath(QStringLiteral("gone")), dir.filePath(QStringLiteral("link"))));
        words.replaceInStrings(QStringLiteral("LINK"), dir.filePath(QStringLiteral("link")));
        // --port goes in front of the row's words. Fault 5 rows get a path that does not exist;
        // the others get the receiver.
        words.prepend(fault == 5 ? dir.filePath(QStringLiteral("no-such-port")) : room.path);
        words.prepend(QStringLiteral("--port"));

        const CliRun run = run_cli(words);
        QCOMPARE(run.status, status);
        // The reported text may sit anywhere in stderr, among other lines.
        QVERIFY2(run.err.contains(reported), qPrintable(run.err));
        // Whatever the words held, no escape sequence reaches the terminal.
        QVERIFY2(!run.err.contains(QLatin1Char('\x1b')) && !run.out.contains(QLatin1Char('\x1b')),
            qPrintable(run.err));
        // Status-2 rows and the missing port must leave the simulator untouched. The other rows
        // must have reached it with at least one message.
        if (nothing_sent)
            QCOMPARE(room.sim.received(), QList<QByteArray>());
        else if (fault != 5)
            QVERIFY(!room.sim.received().isEmpty());
        // What a read prints is a whole profile, or its last line says that it is not.
        const bool reads
            = words.contains(QStringLiteral("read")) || words.contains(QStringLiteral("get"));
        const QStringList out_lines = run.out.split(QLatin1Char('\n'), Qt::SkipEmptyParts);
        const bool says_incomplete
            = !out_lines.isEmpty() && out_lines.last().startsWith(QStringLiteral("# incomplete"));
        if (reads && status != 2)
            QVERIFY2(says_incomplete == (status != 0), qPrintable(run.out));
    }

    // Values by reply: a number the receiver did not plainly report is shown as unread in every
    // form (a comment, null with a note), and diff does not take it for a value of the list.
    // A receiver's error names the line it came from: an entry with the device it stands for, a
    // room of the ports file with its port, a path as it is; a failed open says which line.
    void errors_name_the_line_data()
    {
        // The port word is one of three things: an entry (COM2), a room name from a ports file, or
        // the raw path. PATH is replaced with the receiver's path both here and in said.
        QTest::addColumn<QString>("port"); // PATH: the receiver's path
        QTest::addColumn<bool>("present"); // the receiver is there, and silent
        QTest::addColumn<QString>("said");
        QTest::newRow("an entry, silent") << "COM2" << true << "COM2 = PATH: transmitter: sent";
        QTest::newRow("an entry, missing") << "COM2" << false << "cannot open COM2 = PATH: ";
        QTest::newRow("a room, silent") << "room-1" << true << "room-1 (PATH): transmitter: sent";
        QTest::newRow("a room, missing") << "room-1" << false << "cannot open room-1 (PATH): ";
        QTest::newRow("a path, silent") << "PATH" << true << "PATH: transmitter: sent";
        QTest::newRow("a path, missing") << "PATH" << false << "cannot open PATH: ";
    }
    // Checks that a receiver's error names the line it came from. A silent receiver gives status 1
    // and a port that cannot be opened gives 3, and in each case stderr must open with the line
    // named in the expected form.
    void errors_name_the_line()
    {
        QFETCH(QString, port);
        QFETCH(bool, present);
        QFETCH(QString, said);
        // When the receiver is absent it is never started, so its path names nothing and the open
        // fails with status 3. The folder still exists, so the ports file can still be written
        // into it.
        Receiver room;
        if (present) {
            QVERIFY(room.start());
            SimFaults silent;
            silent.silent << QByteArray(); // every message
            room.sim.set_faults(silent);
        }
        // KZ_ORBA_COM2 points the COM2 entry at this receiver's path. It is unset right after the
        // run so later tests do not inherit it.
        qputenv("KZ_ORBA_COM2", QFile::encodeName(room.path));
        QStringList words { "--port", QString(port).replace(QStringLiteral("PATH"), room.path),
            "read" };
        // Room rows put --ports-file before the --port words, keeping every option in front of the
        // command.
        if (port.startsWith(QStringLiteral("room")))
            words = QStringList { "--ports-file",
                write_file(room.dir, QStringLiteral("rooms.txt"), "room-1 = " + room.path + "\n") }
                + words;
        const CliRun run = run_cli(words);
        qunsetenv("KZ_ORBA_COM2");
        QCOMPARE(run.status, present ? 1 : 3);
        said.replace(QStringLiteral("PATH"), room.path);
        // The line must be named at the very start of stderr's first line, right after the tool's
        // prefix.
        QVERIFY2(run.err.startsWith("kz-orba-cli: " + said), qPrintable(run.err));
    }

    // COM2 opens the line the window pointed it at (com_lines.txt in the same folder), here a room
    // of a ports file, read again at each run; a line that cannot be told is refused before
    // anything is opened, and the environment still decides over it.
    void entries_follow_the_lines_chosen_in_the_window()
    {
        // Checks that a COM2 entry follows what com_lines.txt in the config folder says. The file
        // is read again at each run, and the environment variable still takes precedence over it.
        Receiver room;
        QVERIFY(room.start());
        QTemporaryDir config;
        // The data files are copied into a fresh config folder, so writing com_lines.txt there
        // changes nothing shared with other tests.
        const QDir data(QStringLiteral(KZ_DATA_DIR));
        for (const QString &name : data.entryList(QDir::Files))
            QVERIFY(QFile::copy(data.filePath(name), config.filePath(name)));
        const QString rooms
            = write_file(room.dir, QStringLiteral("rooms.txt"), "room-9 = " + room.path + "\n");
        // com_lines.txt maps COM2 to room room-9 of the rooms file just written.
        write_file(
            config, QStringLiteral("com_lines.txt"), "COM2 = room room-9 in " + rooms + "\n");
        CliSetup setup;
        setup.config_dir = config.path();
        // The environment variable is unset so that com_lines.txt alone decides the first two
        // runs.
        qunsetenv("KZ_ORBA_COM2");

        // Lowercase "com2" also resolves to the entry.
        CliRun run = run_cli({ "--port", "com2", "read" }, setup);
        QCOMPARE(run.status, 0);
        QVERIFY2(run.out.contains("\naspect = Full\n"), qPrintable(run.out + run.err));

        // The rooms file is rewritten without room-9. Since the mapping is read on each run, COM2
        // can no longer be resolved, and it is refused before anything reaches the receiver.
        write_file(room.dir, QStringLiteral("rooms.txt"), "room-1 = /dev/null\n");
        room.sim.clear_received();
        run = run_cli({ "--port", "COM2", "read" }, setup);
        QVERIFY(run.status != 0);
        QVERIFY2(run.err.contains("COM2: " + rooms + " holds no room room-9 any more"),
            qPrintable(run.err));
        QVERIFY(room.sim.received().isEmpty());

        // With the environment variable set, COM2 opens the receiver again, even though
        // com_lines.txt still points at a missing room.
        qputenv("KZ_ORBA_COM2", QFile::encodeName(room.path));
        run = run_cli({ "--port", "COM2", "read" }, setup);
        qunsetenv("KZ_ORBA_COM2");
        QCOMPARE(run.status, 0);
    }

    void garbled_numbers_are_unread_data()
    {
        QTest::addColumn<QByteArray>("reply");
        // Replies that are not a plain decimal number: letters, empty, a sign alone, trailing
        // text, hex, an exponent, and a fraction. Each row is named after its reply.
        for (const char *reply :
            { "abc", "", "-", "7xyz", "12 ; display = Off", "0x20", "300abc", "1e1", "50.0" })
            QTest::addRow("\"%s\"", reply) << QByteArray(reply);
    }
    void garbled_numbers_are_unread()
    {
        QFETCH(QByteArray, reply);
        Receiver room;
        QVERIFY(room.start());
        room.set("WP_PictureHue[", reply);
        // The note must read the same in the text form and in the JSON notes.
        const QString note = QStringLiteral("the receiver reports \"%1\", which is not a number")
                                 .arg(QString::fromLatin1(reply));

        const CliRun text = room.cli({ "get", "hue", "aspect" });
        QCOMPARE(text.status, 0);
        // In text, the unread hue becomes a comment line so the output stays a valid profile,
        // while aspect prints normally after it.
        QCOMPARE(text.out, "# hue: " + note + "\naspect = Full\n");

        // In JSON, the hue key is present with a null value, and the note sits under "notes".
        const QJsonObject json = only_receiver(room.cli({ "--json", "get", "hue" }).out);
        QVERIFY(json.value("settings").toObject().contains("hue"));
        QVERIFY(json.value("settings").toObject().value("hue").isNull());
        QCOMPARE(json.value("notes").toObject().value("hue").toString(), note);

        QTemporaryDir dir;
        const QString profile = write_file(dir, "p", "hue = 50\naspect = Full\n");
        // diff shows the unread value as "(no entry)" and counts it as a difference (status 1),
        // even though the profile asks for 50. aspect matches and is not listed.
        const CliRun diff = room.cli({ "diff", profile });
        QCOMPARE(diff.status, 1);
        QCOMPARE(diff.out, QStringLiteral("hue: (no entry) -> 50\n"));
        const QJsonObject differs = only_receiver(room.cli({ "--json", "diff", profile }).out);
        QCOMPARE(differs.value("result").toString(), QStringLiteral("differs"));
        // In JSON, the change has a null "from" and the profile's 50 as "to".
        QCOMPARE(differs.value("changes").toArray(),
            (QJsonArray { QJsonObject {
                { "setting", "hue" }, { "from", QJsonValue::Null }, { "to", 50 } } }));
    }

    // Partial changes: a setting sent and confirmed is a change; one sent whose confirmation did
    // not come may have taken and is listed apart; one never sent is neither. The profile sends
    // aspect, display, brightness and hue in this order; the fault strikes at brightness, once
    // display has been set.
    void partial_changes_are_reported_data()
    {
        // Fault numbers as listed here. Faults 0 to 2 are installed by the hook once display is
        // set; fault 3 changes the model after the brightness message.
        QTest::addColumn<int>("fault"); // 0 dropped reply, 1 line lost, 2 foreign reply,
                                        // 3 read back as another value
        QTest::addColumn<int>("status");
        QTest::addColumn<QStringList>("changes");
        QTest::addColumn<QStringList>("unconfirmed");
        QTest::addColumn<QString>("reported");
        // The common start of the error text for faults 0 to 2; each row appends "not sent: hue".
        const QString first_two = "sent and confirmed: aspect, display; sent, not confirmed (it "
                                  "may have taken): brightness";
        QTest::newRow("dropped reply")
            << 0 << 1 << QStringList { "aspect", "display" } << QStringList { "brightness" }
            << first_two + "; not sent: hue";
        QTest::newRow("line lost after the send")
            << 1 << 3 << QStringList { "aspect", "display" } << QStringList { "brightness" }
            << first_two + "; not sent: hue";
        QTest::newRow("reply for another command")
            << 2 << 1 << QStringList { "aspect", "display" } << QStringList { "brightness" }
            << first_two + "; not sent: hue";
        // With fault 3, the read-back returns 8 instead of 9, so brightness is unconfirmed. apply
        // still goes on to hue, which becomes a change, and the error names both values.
        QTest::newRow("read back as another value")
            << 3 << 1 << QStringList { "aspect", "display", "hue" } << QStringList { "brightness" }
            << "brightness: sent 9 without waiting, but the receiver reads back 8";
    }
    void partial_changes_are_reported()
    {
        QFETCH(int, fault);
        QFETCH(int, status);
        QFETCH(QStringList, changes);
        QFETCH(QStringList, unconfirmed);
        QFETCH(QString, reported);
        Receiver room;
        QVERIFY(room.start());
        PtySimulator *sim = &room.sim;
        // The hook only arms the faults when "WP_Display[Off]" arrives, so aspect and display pass
        // cleanly first. For fault 3, the model is overwritten right after the brightness write,
        // so the read-back sees 8.
        sim->set_message_hook([sim, fault](const QByteArray &message) {
            if (message.startsWith("WP_Display[Off]")) {
                SimFaults later;
                if (fault == 0)
                    later.silent << QByteArray("WP_PictureBri[");
                if (fault == 1) {
                    later.hang_up = true;
                    later.hang_up_only = "WP_PictureBri[";
                }
                if (fault == 2) {
                    later.wrong_prefix = "WP_PictureCon[";
                    later.wrong_prefix_only = "WP_PictureBri[";
                }
                sim->set_faults(later);
            }
            if (fault == 3 && message.startsWith("WP_PictureBri[9]"))
                sim->with_model([](ReceiverModel &m) { m.set_value("WP_PictureBri[", "8"); });
        });
        QTemporaryDir dir;
        const QString profile
            = write_file(dir, "p", "hue = 3\nbrightness = 9\ndisplay = Off\naspect = 4:3 TV\n");
        // After the run the hook is cleared, so later model checks and any other traffic see no
        // more swaps.
        const CliRun run = room.cli({ "--json", "apply", profile });
        sim->set_message_hook({});
        QCOMPARE(run.status, status);
        const QJsonObject receiver = only_receiver(run.out);
        QVERIFY2(!receiver.isEmpty(), qPrintable(run.out));
        // Collects the "setting" names from an array of change objects, in their order.
        const auto names = [&](const char *key) {
            QStringList list;
            for (const QJsonValue change : receiver.value(key).toArray())
                list << change.toObject().value("setting").toString();
            return list;
        };
        QCOMPARE(names("changes"), changes);
        QCOMPARE(names("unconfirmed"), unconfirmed);
        // The unconfirmed brightness entry goes from 50, the receiver's starting value, to the
        // profile's 9.
        const QJsonObject brightness = receiver.value("unconfirmed").toArray().first().toObject();
        QCOMPARE(brightness.value("from"), QJsonValue(50));
        QCOMPARE(brightness.value("to"), QJsonValue(9));
        QVERIFY2(receiver.value("error").toString().contains(reported),
            qPrintable(receiver.value("error").toString()));
        // commands holds what left for the line: each change and the unconfirmed one (it left),
        // never a setting that was not sent; the read-back's queries are no commands.
        QStringList left;
        // Each command is cut at its '[' to keep only the message name. Queries, read-backs
        // included, never appear in commands.
        for (const QJsonValue command : receiver.value("commands").toArray())
            left << command.toString().section('[', 0, 0);
        QStringList expected { "WP_Aspect", "WP_Display", "WP_PictureBri" };
        if (fault == 3)
            expected << "WP_PictureHue";
        QCOMPARE(left, expected);
        // "May have taken" is no guess: the receiver carried the unconfirmed one out.
        QVERIFY(room.value("WP_PictureBri[") != "50");
        QCOMPARE(room.value("WP_Display["), QByteArray("Off"));
        if (fault != 3)
            QCOMPARE(room.value("WP_PictureHue["), QByteArray("50"));
    }

    // set writes nothing to stdout and one summary line to stderr: "PATH: set N: name = value;
    // ...". Applying a profile the receiver already matches prints "already as the profile".
    void set_and_apply_say_what_they_did()
    {
        Receiver room;
        QVERIFY(room.start());
        const CliRun set = room.cli({ "set", "hue=40", "aspect=4:3 TV" });
        QCOMPARE(set.status, 0);
        QCOMPARE(set.out, QString());
        QCOMPARE(set.err, room.path + ": set 2: hue = 40; aspect = 4:3 TV\n");
        const QJsonObject json = only_receiver(room.cli({ "--json", "set", "hue=41" }).out);
        // In JSON, a set reports its change with a null "from", and an empty "unconfirmed" array.
        QCOMPARE(json.value("changes").toArray(),
            (QJsonArray { QJsonObject {
                { "setting", "hue" }, { "from", QJsonValue::Null }, { "to", 41 } } }));
        QCOMPARE(json.value("unconfirmed").toArray(), QJsonArray());

        QTemporaryDir dir;
        const QString profile = write_file(dir, "p", "hue = 41\n");
        const CliRun apply = room.cli({ "apply", profile });
        QCOMPARE(apply.status, 0);
        QCOMPARE(apply.out, QString());
        QCOMPARE(apply.err, room.path + ": already as the profile\n");
    }

    // An option-list entry holding a control byte is refused before anything is sent, naming the
    // file and the line, and never printed raw.
    void option_list_control_bytes_are_refused_data()
    {
        // Three commands that load the option lists: values without a port, then read and set
        // against the receiver.
        QTest::addColumn<QStringList>("words");
        QTest::newRow("values") << QStringList { "values", "output_resolution" };
        QTest::newRow("read") << QStringList { "--port", "PORT", "read" };
        QTest::newRow("set") << QStringList { "--port", "PORT", "set", "hue=3" };
    }
    void option_list_control_bytes_are_refused()
    {
        QFETCH(QStringList, words);
        Receiver room;
        QVERIFY(room.start());
        QTemporaryDir dir;
        // Two list files are copied unchanged. output_reso.txt is written with CRLF lines and a
        // quoted third entry that spans a line break.
        for (const char *file : { "auto_off.txt", "input_prefer.txt" })
            QVERIFY(QFile::copy(QStringLiteral(KZ_DATA_DIR "/") + file, dir.filePath(file)));
        write_file(
            dir, "output_reso.txt", "Auto\r\n640x480\r\n\"800x600\ndisplay = Off\"\r\nEND\r\n");
        words.replaceInStrings("PORT", room.path);
        // CliSetup's config_dir makes the run use this folder's list files.
        const CliRun run = run_cli(words, { .config_dir = dir.path() });
        QCOMPARE(run.status, 2);
        QCOMPARE(run.out, QString());
        QVERIFY2(run.err.contains(
                     "output_reso.txt: line 3: entry 3 holds a control character, which no list "
                     "can show: \"800x600\\ndisplay = Off\""),
            qPrintable(run.err));
        // stderr holds exactly one line, and no message reached the receiver.
        QCOMPARE(run.err.count('\n'), 1);
        QCOMPARE(room.sim.received(), QList<QByteArray>());
    }

    void read_json_is_one_object()
    {
        // "RX" makes the receiver identify as RX, which settings.transmitter then reports.
        Receiver room(QByteArrayLiteral("RX"));
        QVERIFY(room.start());
        // Value 40 lies beyond the output list's entries, so JSON gives null plus a note quoting
        // "40".
        room.set("WP_Output[", "40"); // beyond the file: no entry
        room.set("WP_PictureHue[", "7");
        room.set("WP_DisplaySet[", "19200,7,E,2");
        const CliRun run = room.cli({ QStringLiteral("--json"), QStringLiteral("read") });
        QCOMPARE(run.status, 0);
        const QJsonObject receiver = only_receiver(run.out);
        QCOMPARE(receiver.value("port").toString(), room.path);
        QCOMPARE(receiver.value("status").toInt(-1), 0);
        QCOMPARE(receiver.value("result").toString(), QString("ok"));
        QVERIFY(receiver.value("error").isNull());
        const QJsonObject settings = receiver.value("settings").toObject();
        // All 29 settings are present, matching the 29 queries of a read.
        QCOMPARE(settings.size(), 29);
        QCOMPARE(settings.value("transmitter").toString(), QStringLiteral("RX"));
        QCOMPARE(settings.value("input_source").toString(), QStringLiteral("Hdmi"));
        QCOMPARE(settings.value("hue"), QJsonValue(7));
        // projector_port comes out as an array that mixes numbers and strings.
        QCOMPARE(settings.value("projector_port").toArray(), (QJsonArray { 19200, 7, "E", 2 }));
        QVERIFY(settings.value("output_resolution").isNull());
        QVERIFY(receiver.value("notes")
                    .toObject()
                    .value("output_resolution")
                    .toString()
                    .contains("\"40\""));
        // The same value is a comment in the text form, so that the output stays a profile.
        const CliRun text
            = room.cli({ QStringLiteral("get"), QStringLiteral("output_resolution") });
        // In text, the same unread value is a comment line, so the output stays a profile.
        QCOMPARE(text.out,
            QStringLiteral("# output_resolution: the receiver reports \"40\", which no entry of "
                           "the list names\n"));

        // The settings round-trip: written back as a profile they are what another receiver
        // takes to become the same.
        Receiver other(QByteArrayLiteral("RX")); // the same input layout
        QVERIFY(other.start());
        QTemporaryDir dir;
        // profile_of turns the JSON settings into profile text and drops the null
        // output_resolution.
        const QString profile = write_file(dir, "p", profile_of(settings));
        const CliRun apply = other.cli({ "apply", profile, "--json" });
        QVERIFY2(apply.status == 0, qPrintable(apply.err));
        const QJsonObject applied = only_receiver(apply.out);
        QCOMPARE(applied.value("result").toString(), QString("ok"));
        bool hue_changed = false;
        // Of the changes, hue must go from 50, the fresh receiver's value, to 7.
        for (const QJsonValue change : applied.value("changes").toArray()) {
            if (change.toObject().value("setting") == QJsonValue("hue")) {
                QCOMPARE(change.toObject().value("from"), QJsonValue(50));
                QCOMPARE(change.toObject().value("to"), QJsonValue(7));
                hue_changed = true;
            }
        }
        QVERIFY(hue_changed);
        QCOMPARE(other.value("WP_DisplaySet["), QByteArray("19200,7,E,2"));
        const QJsonObject again = only_receiver(other.cli({ "read", "--json" }).out);
        // A second read must match the first, except transmitter, output_resolution (left out of
        // the profile) and the names ending in firmware.
        for (const QString &name : settings.keys()) {
            if (name != "transmitter" && name != "output_resolution" && !name.endsWith("firmware"))
                QCOMPARE(again.value("settings").toObject().value(name), settings.value(name));
        }
    }

    // Checks the trace file's line format. Two runs append to the same file: the first with two
    // queries, the second with one unanswered set, so three lines in all.
    void trace_lines_record_each_transaction()
    {
        Receiver room;
        QVERIFY(room.start());
        QTemporaryDir dir;
        const QString trace = dir.filePath(QStringLiteral("trace.log"));
        QCOMPARE(room.cli({ QStringLiteral("--trace"), trace, QStringLiteral("get"),
                              QStringLiteral("aspect"), QStringLiteral("hue") })
                     .status,
            0);
        SimFaults silent;
        // Only display is silenced, so the first run's queries still get replies.
        silent.silent << QByteArray("WP_Display[");
        room.sim.set_faults(silent);
        QCOMPARE(room.cli({ QStringLiteral("--trace"), trace, QStringLiteral("set"),
                              QStringLiteral("display=Off") })
                     .status,
            1);
        QFile file(trace);
        QVERIFY(file.open(QIODevice::ReadOnly));
        const QStringList lines
            = QString::fromUtf8(file.readAll()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
        QCOMPARE(lines.size(), 3); // appended: both runs
        // Each line holds a millisecond timestamp, then tab-separated fields: port, message sent,
        // reply received (empty if none), outcome, and duration in ms.
        const QRegularExpression shape(QStringLiteral(
            R"(^\d{4}-\d\d-\d\d \d\d:\d\d:\d\d\.\d{3}\t([^\t]+)\t([^\t]*)\t([^\t]*)\t([a-z ]+)\t(\d+) ms$)"));
        const QStringList sent
            = { "WP_Aspect[?]$\\x0D", "WP_PictureHue[?]$\\x0D", "WP_Display[Off]$\\x0D" };
        const QStringList received = { "WP_Aspect[Full]$\\x0D", "WP_PictureHue[50]$\\x0D", "" };
        const QStringList outcome = { "replied", "replied", "no reply" };
        for (int i = 0; i < 3; ++i) {
            const QRegularExpressionMatch m = shape.match(lines[i]);
            QVERIFY2(m.hasMatch(), qPrintable(lines[i]));
            QCOMPARE(m.captured(1), room.path);
            QCOMPARE(m.captured(2), sent[i]);
            QCOMPARE(m.captured(3), received[i]);
            QCOMPARE(m.captured(4), outcome[i]);
        }
        // The unanswered one waited the whole reply wait.
        QVERIFY(shape.match(lines[2]).captured(5).toInt() >= 300);
    }

    // --trace - writes to standard error whatever it is: here a pipe, as under systemd or
    // behind a gateway's log collector; status and watch take it too.
    void trace_to_standard_error_on_a_pipe_data()
    {
        // "--trace -" sends trace lines to stderr even when it is a pipe, as under run_cli. Rows
        // cover get and status.
        QTest::addColumn<QStringList>("words");
        QTest::addColumn<QString>("sent");
        QTest::newRow("get") << QStringList { "get", "hue" } << "WP_PictureHue[?]$\\x0D";
        QTest::newRow("status") << QStringList { "status" } << "WP_IdentifyTx[?]$\\x0D";
    }
    void trace_to_standard_error_on_a_pipe()
    {
        QFETCH(QStringList, words);
        QFETCH(QString, sent);
        Receiver room;
        QVERIFY(room.start());
        const CliRun run = room.cli(QStringList { "--trace", "-" } + words);
        QCOMPARE(run.status, 0);
        // A trace line on stderr carries the port and the sent message as tab-separated fields.
        QVERIFY2(run.err.contains(room.path + '\t' + sent + '\t'), qPrintable(run.err));
    }

    // Checks the pauses between the queries of a full read against the timestamps in the trace.
    void pauses_are_kept()
    {
        Receiver room;
        QVERIFY(room.start());
        QTemporaryDir dir;
        const QString trace = dir.filePath(QStringLiteral("trace.log"));
        QCOMPARE(room.cli({ QStringLiteral("--trace"), trace, QStringLiteral("read") }).status, 0);
        QFile file(trace);
        QVERIFY(file.open(QIODevice::ReadOnly));
        QList<QDateTime> starts;
        for (const QString &line :
            QString::fromUtf8(file.readAll()).split(QLatin1Char('\n'), Qt::SkipEmptyParts))
            starts << QDateTime::fromString(
                line.section(QLatin1Char('\t'), 0, 0), QStringLiteral("yyyy-MM-dd HH:mm:ss.zzz"));
        // Twenty-nine queries, one per setting read.
        QCOMPARE(starts.size(), 29);
        // Lower bounds only: after each receiver query at least 50 ms pass before the next, after
        // each picture and projector query at least 100 ms.
        for (int i = 1; i < starts.size(); ++i) {
            const qint64 gap = starts[i - 1].msecsTo(starts[i]);
            // Gap i runs from query i-1 to query i. Queries 0 to 17 are the receiver queries, so
            // gaps 1 to 18 need at least 50 ms, and from gap 19 on, after the picture and
            // projector queries, at least 100 ms.
            const qint64 least = i <= 18 ? 50 : 100;
            QVERIFY2(gap >= least, qPrintable(QStringLiteral("query %1: %2 ms").arg(i).arg(gap)));
        }
    }

    void many_receivers_read_as_one_json_object()
    {
        // Four kinds of port in one run: two healthy receivers, one silent receiver, and a path
        // that cannot be opened.
        Receiver a, b, silent;
        QVERIFY(a.start());
        QVERIFY(b.start());
        QVERIFY(silent.start());
        b.set("WP_Aspect[", "Keep");
        SimFaults faults;
        faults.silent << QByteArray();
        silent.sim.set_faults(faults);
        QTemporaryDir dir;
        const QString refused = dir.filePath("no-such-port");
        const CliRun run = run_cli({ "--port", a.path, "--port", b.path, "--port", silent.path,
            "--port", refused, "read", "--json" });
        // The run exits with the worst status, here 3 for the port that could not be opened.
        QCOMPARE(run.status, 3);
        QJsonParseError error;
        const QJsonObject root = QJsonDocument::fromJson(run.out.toUtf8(), &error).object();
        QCOMPARE(error.error, QJsonParseError::NoError);
        QCOMPARE(root.value("schema"), QJsonValue(1));
        const QJsonArray receivers = root.value("receivers").toArray();
        QCOMPARE(receivers.size(), 4);
        const QStringList ports { a.path, b.path, silent.path, refused };
        // receivers come in --port order, and each object carries all five keys whether it
        // succeeded or failed.
        for (int i = 0; i < 4; ++i) {
            const QJsonObject receiver = receivers.at(i).toObject();
            QCOMPARE(receiver.value("port").toString(), ports[i]);
            for (const char *key : { "status", "result", "error", "settings", "changes" })
                QVERIFY2(receiver.contains(key), key);
        }
        QCOMPARE(receivers[0].toObject().value("settings").toObject().value("aspect"),
            QJsonValue("Full"));
        QCOMPARE(receivers[1].toObject().value("settings").toObject().value("aspect"),
            QJsonValue("Keep Ratio"));
        // b reports all 29 settings with its Keep aspect shown as "Keep Ratio".
        QCOMPARE(receivers[1].toObject().value("settings").toObject().size(), 29);
        const QJsonObject quiet = receivers[2].toObject();
        QCOMPARE(quiet.value("status"), QJsonValue(1));
        QCOMPARE(quiet.value("result"), QJsonValue("failed"));
        QVERIFY(quiet.value("error").toString().startsWith("transmitter: sent"));
        const QJsonObject gone = receivers[3].toObject();
        QCOMPARE(gone.value("status"), QJsonValue(3));
        QCOMPARE(gone.value("result"), QJsonValue("line"));
        QVERIFY(gone.value("error").toString().contains("cannot open"));
        // One line per receiver and the summary, on stderr so that stdout stays JSON.
        QVERIFY(run.err.contains(a.path + ": read 29 settings\n"));
        QVERIFY(run.err.contains("4 receivers: 2 done, 1 failed, 1 unreachable or lost\n"));
    }

    void many_receivers_at_once_data()
    {
        QTest::addColumn<int>("jobs");
        QTest::newRow("all at once") << 16;
        QTest::newRow("one at a time") << 1;
    }
    void many_receivers_at_once()
    {
        QFETCH(int, jobs);
        // Each Receiver is kept by pointer, so the raw simulator pointer taken below does not
        // depend on where the vector stores its elements.
        std::vector<std::unique_ptr<Receiver>> rooms;
        for (int i = 0; i < 4; ++i) {
            rooms.push_back(std::make_unique<Receiver>());
            QVERIFY(rooms.back()->start());
        }
        // Room 2 stops answering picture hue once its aspect has been set.
        PtySimulator *sim = &rooms[1]->sim;
        sim->set_message_hook([sim](const QByteArray &message) {
            if (message.startsWith("WP_Aspect[4:3]")) {
                SimFaults faults;
                faults.silent << QByteArray("WP_PictureHue[");
                sim->set_faults(faults);
            }
        });
        QTemporaryDir dir;
        // The ports file holds a comment line, the four receiver paths, and a missing path, in
        // that order.
        QString list = "# the rooms\n";
        for (const auto &room : rooms)
            list += room->path + "\n";
        list += dir.filePath("no-such-port") + "\n";
        const QString ports = write_file(dir, "ports", list);
        const QString profile = write_file(dir, "profile", "aspect = 4:3 TV\nhue = 20\n");
        const QString trace = dir.filePath("trace");

        const CliRun run = run_cli({ "--ports-file", ports, "--jobs", QString::number(jobs),
            "--trace", trace, "apply", profile });
        // With 16 jobs or with 1, the run exits with the worst status: 3.
        QCOMPARE(run.status, 3); // the worst: a port that cannot be opened
        // stdout is for results alone; the receivers' lines and the summary go to stderr.
        QCOMPARE(run.out, QString());
        const QStringList lines = receiver_lines(run.err);
        // Six lines: one per port in file order, whatever the job count, then the summary.
        QCOMPARE(lines.size(), 6);
        QCOMPARE(lines[0], rooms[0]->path + ": changed 2: aspect: Full -> 4:3 TV; hue: 50 -> 20");
        // Room 2 fails on hue, whose replies stop once its aspect arrives.
        QVERIFY(lines[1].startsWith(rooms[1]->path + ": failed: hue: sent"));
        QVERIFY(lines[4].startsWith(dir.filePath("no-such-port") + ": line: cannot open"));
        QCOMPARE(lines[5], "5 receivers: 3 done, 1 failed, 1 unreachable or lost");
        QVERIFY(run.err.contains(rooms[1]->path
            + ": sent and confirmed: aspect; sent, not confirmed (it may have taken): hue"));
        // The other three rooms took hue 20.
        for (const auto &room : { rooms[0].get(), rooms[2].get(), rooms[3].get() })
            QCOMPARE(room->value("WP_PictureHue["), QByteArray("20"));

        // The trace shows whether the lines were busy at the same time: their transactions
        // interleave, or follow one receiver after the other.
        QFile file(trace);
        QVERIFY(file.open(QIODevice::ReadOnly));
        QStringList order;
        for (const QString &line :
            QString::fromUtf8(file.readAll()).split('\n', Qt::SkipEmptyParts))
            order << line.section('\t', 1, 1);
        // Counts how often consecutive trace lines change port. With one job, the four receivers
        // that open run one after another, giving 3 switches; the missing port writes no trace
        // line. With 16 jobs, their transactions interleave more than 10 times.
        int switches = 0;
        for (qsizetype i = 1; i < order.size(); ++i)
            switches += order[i] != order[i - 1] ? 1 : 0;
        if (jobs == 1)
            QCOMPARE(switches, 3);
        else
            QVERIFY2(switches > 10, qPrintable(QString::number(switches)));
    }

    // One building file with room names serves every command: --port NAME picks that room
    // alone, and the text and the JSON show the room by its name.
    void named_rooms_for_every_command_data()
    {
        // Each row is a command run against room-b alone, with a message that room-b must have
        // received.
        QTest::addColumn<QStringList>("words"); // after --ports-file FILE --port room-b
        QTest::addColumn<QByteArray>("sent"); // a message room-b receives; room-a receives none
        QTest::newRow("read") << QStringList { "read" } << QByteArray("WP_Aspect[?]$");
        QTest::newRow("get") << QStringList { "get", "hue" } << QByteArray("WP_PictureHue[?]$");
        QTest::newRow("set") << QStringList { "set", "hue=40" } << QByteArray("WP_PictureHue[40]$");
        QTest::newRow("apply") << QStringList { "apply", "PROFILE" }
                               << QByteArray("WP_PictureHue[20]$");
        QTest::newRow("diff") << QStringList { "diff", "PROFILE" }
                              << QByteArray("WP_PictureHue[?]$");
        QTest::newRow("status") << QStringList { "status" } << QByteArray("WP_IdentifyTx[?]$");
        QTest::newRow("key") << QStringList { "key", "menu" } << QByteArray("WP_KeyMenu[]$");
    }
    void named_rooms_for_every_command()
    {
        QFETCH(QStringList, words);
        QFETCH(QByteArray, sent);
        Receiver room_a, room_b;
        QVERIFY(room_a.start());
        QVERIFY(room_b.start());
        QTemporaryDir dir;
        const QString building = write_file(dir, "building.txt",
            "# the building\nroom-a = " + room_a.path + "\nroom-b=" + room_b.path + "\n");
        const QString profile = write_file(dir, "profile", "hue = 20\n");
        // The anchored pattern replaces only a word that is exactly "PROFILE".
        words.replaceInStrings(QRegularExpression("^PROFILE$"), profile);
        const QStringList picked { "--ports-file", building, "--port", "room-b" };

        // The JSON run names the room by its name, shows its path as port, and ends in status 0 or
        // 1, since diff may differ.
        const CliRun json = run_cli(picked + QStringList { "--json" } + words);
        const QJsonObject receiver = only_receiver(json.out);
        QVERIFY2(!receiver.isEmpty(), qPrintable(json.out + json.err));
        QCOMPARE(receiver.value("name").toString(), QStringLiteral("room-b"));
        QCOMPARE(receiver.value("port").toString(), room_b.path);
        QVERIFY2(receiver.value("status").toInt() <= 1, qPrintable(json.out));
        QVERIFY(json.err.isEmpty() || !json.err.contains(QStringLiteral("cannot open")));

        // Joins the received messages with '\n' so one contains() call can find a single message.
        const auto received = [](Receiver &room) {
            QByteArray all;
            for (const QByteArray &message : room.sim.received())
                all += message + '\n';
            return all;
        };
        QVERIFY2(received(room_b).contains(sent), received(room_b).constData());
        // room-a, also in the building file, must have received nothing at all.
        QVERIFY2(received(room_a).isEmpty(), received(room_a).constData());

        // In text, the room's name stands where the port stood.
        const CliRun text = run_cli(picked + words);
        QVERIFY2(text.status <= 1, qPrintable(text.err));
        QVERIFY2(
            !(text.out + text.err).contains(QStringLiteral("cannot open")), qPrintable(text.err));
        // The status command's text begins with the room's name instead of its path.
        if (words.first() == QStringLiteral("status"))
            QVERIFY2(
                text.out.startsWith(QStringLiteral("room-b: answering")), qPrintable(text.out));
    }

    // The whole building file: each room under its name, in the text and in the JSON.
    void named_rooms_of_a_whole_building()
    {
        Receiver room_a, room_b;
        QVERIFY(room_a.start());
        QVERIFY(room_b.start());
        QTemporaryDir dir;
        // room-a is named and room-b is given only by its path, so room-b appears under its path.
        const QString building = write_file(
            dir, "building.txt", "room-a = " + room_a.path + "\n" + room_b.path + "\n");
        const CliRun read = run_cli({ "--ports-file", building, "get", "hue" });
        QCOMPARE(read.status, 0);
        // Each receiver's block opens with "# name = path" (or "# path" for an unnamed line), then
        // its values, then a blank line.
        QCOMPARE(read.out,
            "# room-a = " + room_a.path + "\nhue = 50\n\n# " + room_b.path + "\nhue = 50\n\n");
        const QStringList lines = receiver_lines(read.err);
        QCOMPARE(lines,
            (QStringList { "room-a: got 1 settings", room_b.path + ": got 1 settings",
                "2 receivers: 2 done, 0 failed, 0 unreachable or lost" }));
        const CliRun json = run_cli({ "--ports-file", building, "--json", "set", "hue=45" });
        QCOMPARE(json.status, 0);
        const QJsonArray receivers
            = QJsonDocument::fromJson(json.out.toUtf8()).object().value("receivers").toArray();
        QCOMPARE(receivers.size(), 2);
        QCOMPARE(receivers[0].toObject().value("name").toString(), QStringLiteral("room-a"));
        QCOMPARE(receivers[1].toObject().value("name").toString(), room_b.path);
        QCOMPARE(room_a.value("WP_PictureHue["), QByteArray("45"));
        QCOMPARE(room_b.value("WP_PictureHue["), QByteArray("45"));
    }

    // Rooms behind gateways: two receivers on the simulator's TCP listeners, a gateway that
    // refuses and one that never answers, all in one run.
    void many_receivers_behind_gateways()
    {
        // Starts the simulator as its own process with two TCP listeners on free ports.
        QProcess sim;
        sim.start(QStringLiteral(KZ_SIM_PATH), { "--tcp", "127.0.0.1:0", "--tcp", "127.0.0.1:0" });
        QStringList live;
        const QRegularExpression listening("listening on (127\\.0\\.0\\.1:\\d+)");
        QString said;
        // Collects stdout until both "listening on" lines are found, waiting up to 5 s per read.
        // The accumulated text is rescanned each time, so a line split across reads is still found
        // once complete.
        while (live.size() < 2 && sim.waitForReadyRead(5000)) {
            said += QString::fromUtf8(sim.readAllStandardOutput());
            live.clear();
            for (auto it = listening.globalMatch(said); it.hasNext();)
                live << "tcp://" + it.next().captured(1);
        }
        QCOMPARE(live.size(), 2);
        // A listener whose connections are never answered. The test is skipped where the system
        // completes such connections anyway.
        DeafListener deaf;
        if (!deaf.deaf())
            QSKIP("this system answers connections beyond the listen queue");
        // Listening then closing leaves a port on which connection attempts are refused.
        QTcpServer gone;
        QVERIFY(gone.listen(QHostAddress::LocalHost, 0));
        const QString refused = QStringLiteral("tcp://127.0.0.1:%1").arg(gone.serverPort());
        gone.close();

        QTemporaryDir dir;
        const QString profile = write_file(dir, "profile", "aspect = 4:3 TV\n");
        // The ports are given in this order, and the lines on stderr follow it.
        const CliRun run = run_cli({ "--port", live[0], "--port", deaf.address(), "--port", refused,
            "--port", live[1], "apply", profile });
        // The simulator process is stopped before the checks, so no process outlives a failing
        // check.
        sim.terminate();
        sim.waitForFinished();
        QCOMPARE(run.status, 3);
        QCOMPARE(run.out, QString());
        const QStringList lines = receiver_lines(run.err);
        QCOMPARE(lines.size(), 5);
        QCOMPARE(lines[0], live[0] + ": changed 1: aspect: Full -> 4:3 TV");
        // The silent gateway gives up within 3 s, and the refused one reports the refusal; both
        // count as unreachable.
        QVERIFY2(lines[1].startsWith(deaf.address() + ": line: cannot open")
                && lines[1].contains("within 3 s"),
            qPrintable(lines[1]));
        QVERIFY2(lines[2].startsWith(refused + ": line: cannot open")
                && lines[2].contains("refused", Qt::CaseInsensitive),
            qPrintable(lines[2]));
        QCOMPARE(lines[3], live[1] + ": changed 1: aspect: Full -> 4:3 TV");
        QCOMPARE(lines[4], "4 receivers: 2 done, 0 failed, 2 unreachable or lost");
    }

    // reset with two ports is refused as a usage error (status 2) before either receiver is
    // touched.
    void several_ports_only_where_it_makes_sense()
    {
        Receiver a, b;
        QVERIFY(a.start());
        QVERIFY(b.start());
        const CliRun run = run_cli({ "--port", a.path, "--port", b.path, "reset" });
        QCOMPARE(run.status, 2);
        QCOMPARE(a.sim.received(), QList<QByteArray>());
        QCOMPARE(b.sim.received(), QList<QByteArray>());
    }

    // Checks that set sends the same bytes the window sends for the same choices, plus the
    // read-backs of values sent without waiting.
    void set_sends_the_windows_bytes()
    {
        WindowFixture fx;
        START_WINDOW(fx);
        Ui::frm_main *ui = fx.ui;
        const struct
        {
            QComboBox *combo;
            int position;
            const char *name;
        } choices[] = {
            { ui->cbo_input, 1, "input_source" },
            { ui->cbo_aspect, 1, "aspect" },
            { ui->cbo_display, 1, "display" },
            { ui->cbo_disp_mode, 2, "display_mode" },
            { ui->cbo_output, 4, "output_resolution" },
            { ui->cbo_in_prefer, 2, "input_resolution" },
            { ui->cbo_hdcp_in, 1, "hdcp" },
            { ui->cbo_overscan_en, 0, "overscan" },
            { ui->cbo_overscan_h, 12, "overscan_h" },
            { ui->cbo_overscan_v, 50, "overscan_v" },
            { ui->cbo_audio_en, 1, "audio" },
            { ui->cbo_audio_hdmi, 1, "audio_hdmi" },
            { ui->cbo_audio_lr, 0, "audio_lr" },
            { ui->cbo_standby, 0, "auto_off" },
            { ui->cbo_baudrate, 0, "tx_baudrate" },
            { ui->cbo_pic_bri, 70, "brightness" },
            { ui->cbo_pic_con, 0, "contrast" },
            { ui->cbo_pic_sat, 100, "saturation" },
            { ui->cbo_pic_hue, 7, "hue" },
            { ui->cbo_pic_sha, 33, "sharpness" },
            { ui->cbo_auto_on, 1, "auto_display_on" },
            { ui->cbo_auto_off, 1, "auto_display_off" },
            { ui->cbo_projsw, 60, "projsw_mode" },
        };
        QList<std::pair<QString, QString>> pairs;
        // Each selection must send one message within 2 s. The pair records the setting's name
        // with the combo's shown text, which the CLI later gets as the value.
        for (const auto &choice : choices) {
            const int before = static_cast<int>(fx.sent().size());
            choice.combo->setCurrentIndex(choice.position);
            QVERIFY2(fx.sim.wait_for_received(before + 1, 2000), choice.name);
            pairs << std::pair { QString::fromLatin1(choice.name), choice.combo->currentText() };
        }
        // A second auto-off entry: the first sends 0 whatever it reads, the others their text.
        ui->cbo_standby->setCurrentIndex(3);
        QVERIFY(fx.sim.wait_for_received(static_cast<int>(std::size(choices)) + 1, 2000));
        pairs << std::pair { QStringLiteral("auto_off"), ui->cbo_standby->currentText() };
        const QList<QByteArray> window = fx.sent();
        // One message per choice plus the second auto-off: 24.
        QCOMPARE(window.size(), qsizetype(std::size(choices) + 1));

        // The window's port is closed and the record cleared, so fx.sent() afterwards holds only
        // what the CLI sent on the same line.
        fx.window->link().close_port();
        fx.clear_sent();
        // COM1 opens what it opens for the window (the fixture points KZ_ORBA_COM1 at the sim).
        // A name given twice is refused, so the second auto-off entry goes in a run of its own.
        QStringList words { QStringLiteral("--port"), QStringLiteral("COM1") };
        // The second auto-off pair is run separately, because one set with a name given twice is
        // refused.
        const auto second = pairs.takeLast();
        for (const auto &run :
            { run_cli(words + assignments(pairs)), run_cli(words + assignments({ second })) })
            QVERIFY2(run.status == 0, qPrintable(run.err));
        // The window's bytes, and after each value it sends without waiting the tool's read-back
        // that confirms it.
        const QList<QByteArray> no_wait { "WP_OverscanH[", "WP_OverscanV[", "WP_AutoOff[",
            "WP_PictureBri[", "WP_PictureCon[", "WP_PictureSat[", "WP_PictureHue[",
            "WP_PictureSha[", "WP_ProjSW[" };
        QList<QByteArray> expected;
        // Builds the expected list from the window's messages, adding the tool's "[?]$" read-back
        // after each no-wait value.
        for (const QByteArray &message : window) {
            expected << message;
            for (const QByteArray &prefix : no_wait) {
                if (message.startsWith(prefix))
                    expected << prefix + "?]$\r";
            }
        }
        // Ten read-backs: nine no-wait prefixes, with auto-off matched twice.
        QCOMPARE(expected.size(), window.size() + 10);
        QCOMPARE(fx.sent(), expected);
    }

    // The actions and keys of the window and their kz-orba-cli commands send the same bytes.
    void window_actions_and_cli_commands_send_alike_data()
    {
        // section opens the part of the window where the button lives.
        QTest::addColumn<int>("section"); // the window's open section: 1 receiver, 2 panel
        QTest::addColumn<QString>("button");
        QTest::addColumn<QStringList>("words");
        QTest::addColumn<QByteArray>("message");
        QTest::newRow("System Reset")
            << 1 << "cmd_sys_rst" << QStringList { "reset" } << QByteArray("WP_SystemRst[Go]$\r");
        QTest::newRow("VGA auto") << 1 << "cmd_vga_auto" << QStringList { "vga-auto" }
                                  << QByteArray("WP_VgaAuto[Go]$\r");
        QTest::newRow("key menu") << 2 << "cmd_btn_menu" << QStringList { "key", "menu" }
                                  << QByteArray("WP_KeyMenu[]$\r");
        QTest::newRow("key minus") << 2 << "cmd_btn_minus" << QStringList { "key", "minus" }
                                   << QByteArray("WP_KeyMinus[]$\r");
        QTest::newRow("key plus") << 2 << "cmd_btn_plus" << QStringList { "key", "plus" }
                                  << QByteArray("WP_KeyPlus[]$\r");
    }
    void window_actions_and_cli_commands_send_alike()
    {
        QFETCH(int, section);
        QFETCH(QString, button);
        QFETCH(QStringList, words);
        QFETCH(QByteArray, message);
        WindowFixture::Options options;
        options.open_section = section;
        WindowFixture fx(options);
        START_WINDOW(fx);
        fx.clear_sent();
        // The button is found by its object name; the test fails at once if it is missing.
        auto *pressed = fx.window->findChild<QAbstractButton *>(button);
        QVERIFY(pressed);
        pressed->click();
        QVERIFY(fx.sim.wait_for_received(1, 2000));
        const QList<QByteArray> window = fx.sent();
        // One click sends exactly one message, equal to the row's.
        QCOMPARE(window, QList<QByteArray> { message });

        fx.window->link().close_port();
        fx.clear_sent();
        const CliRun run
            = run_cli(QStringList { QStringLiteral("--port"), QStringLiteral("COM1") } + words);
        QCOMPARE(run.status, 0);
        // The CLI command must send exactly the window's bytes, and nothing else.
        QCOMPARE(fx.sent(), window);
    }

    // A value the window sends without waiting (a picture value) is sent so by kz-orba-cli too
    // and confirmed by reading it back after the window's pause: set succeeds when the read-back
    // shows it, and fails, naming it "not confirmed", when the receiver does not answer. Either
    // way the receiver has taken the value, and nothing after it is sent.
    void set_confirms_values_sent_without_waiting_data()
    {
        // silent mutes brightness only. Then set fails with status 1 after the write and its
        // unanswered read-back, and aspect is never sent.
        QTest::addColumn<bool>("silent");
        QTest::addColumn<int>("status");
        QTest::addColumn<QList<QByteArray>>("sent");
        QTest::addColumn<QString>("error");
        QTest::newRow("answers") << false << 0
                                 << QList<QByteArray> { "WP_PictureBri[70]$\r",
                                        "WP_PictureBri[?]$\r", "WP_Aspect[Full]$\r" }
                                 << QString();
        QTest::newRow("does not answer")
            << true << 1 << QList<QByteArray> { "WP_PictureBri[70]$\r", "WP_PictureBri[?]$\r" }
            << "sent and confirmed: none; sent, not confirmed (it may have taken): brightness; "
               "not sent: aspect";
    }
    void set_confirms_values_sent_without_waiting()
    {
        QFETCH(bool, silent);
        QFETCH(int, status);
        QFETCH(QList<QByteArray>, sent);
        QFETCH(QString, error);
        Receiver room;
        QVERIFY(room.start());
        // Starting brightness at 50 makes 70 a real change.
        room.set("WP_PictureBri[", "50");
        if (silent) {
            SimFaults faults;
            faults.silent << QByteArray("WP_PictureBri[");
            room.sim.set_faults(faults);
        }
        QTemporaryDir dir;
        const QString trace = dir.filePath("trace.log");
        const CliRun run = room.cli({ "--trace", trace, "set", "brightness=70", "aspect=Full" });
        QCOMPARE(run.status, status);
        QCOMPARE(room.sim.received(), sent);
        // In both rows the model ends at 70, so the unconfirmed value did take.
        QCOMPARE(room.value("WP_PictureBri["), QByteArray("70"));
        if (error.isEmpty()) {
            QCOMPARE(run.err, room.path + ": set 2: brightness = 70; aspect = Full\n");
        } else {
            QVERIFY2(run.err.contains(error), qPrintable(run.err));
            QVERIFY2(run.err.contains("brightness: sent \"WP_PictureBri[?]$\\x0D\", no complete "
                                      "reply within 302 ms (nothing came back)"),
                qPrintable(run.err));
        }
        // The trace: the value sent without waiting, then, the picture Read's pause later (100
        // ms, ended after 101, on the tool's own clock), its read-back.
        QFile file(trace);
        QVERIFY(file.open(QIODevice::ReadOnly));
        const QStringList lines
            = QString::fromUtf8(file.readAll()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
        // One trace line per message sent.
        QCOMPARE(lines.size(), sent.size());
        // The write line has an empty reply field and the outcome "sent".
        QVERIFY2(lines[0].contains("\tWP_PictureBri[70]$\\x0D\t\tsent\t"), qPrintable(lines[0]));
        QVERIFY2(lines[1].contains("\tWP_PictureBri[?]$\\x0D\t"), qPrintable(lines[1]));
        // The first 23 characters are the "yyyy-MM-dd HH:mm:ss.zzz" timestamp.
        const auto started = [](const QString &line) {
            return QDateTime::fromString(line.left(23), "yyyy-MM-dd HH:mm:ss.zzz");
        };
        const qint64 gap = started(lines[0]).msecsTo(started(lines[1]));
        // The read-back follows the write by at least 101 ms on the tool's own trace clock.
        QVERIFY2(gap >= 101, qPrintable(QString::number(gap)));
    }

    void projector_settings_go_as_the_windows_send()
    {
        // projector_section(1) opens the window on the projector section, where these controls
        // are.
        WindowFixture fx(projector_section(1));
        START_WINDOW(fx);
        fx.ui->cbo_proj_baudrate->setCurrentIndex(2);
        fx.ui->cbo_proj_databit->setCurrentIndex(2);
        fx.ui->cbo_proj_parity->setCurrentIndex(3);
        fx.ui->cbo_proj_stopbit->setCurrentIndex(1);
        fx.ui->txt_proj_disp_on_hex->setText(QStringLiteral("00 5D 24 0D 41 FF"));
        fx.ui->txt_proj_disp_off_hex->setText(QStringLiteral("5D 5D 24 0D"));
        fx.clear_sent();
        // One click sends the three projector messages.
        fx.ui->cmd_proj_send->click();
        const QList<QByteArray> window = fx.sent();
        QCOMPARE(window.size(), 3);

        fx.window->link().close_port();
        fx.clear_sent();
        // The CLI words give the same choices in text; the byte comparison shows they match what
        // the window's indexes pick.
        const CliRun run = run_cli({ QStringLiteral("--port"), QStringLiteral("COM1"),
            QStringLiteral("set"), QStringLiteral("projector_port=19200,7,M,1.5"),
            QStringLiteral("display_on_command=00 5D 24 0D 41 FF"),
            QStringLiteral("display_off_command=5D 5D 24 0D") });
        QCOMPARE(run.status, 0);
        QCOMPARE(fx.sent(), window);
    }

    // Each Read of the window and its kz-orba-cli counterpart, one after the other against the
    // same simulated receiver: the same messages in the same order, and at least the window's
    // pause between each message and the next, on both sides. The pauses are written out here
    // (delay_sec(0.05) ends after 51 ms, delay_sec(0.1) after 101 ms) so that neither side can
    // drift from them. Lower bounds only: the window also waits for its receive poll.
    void window_reads_and_cli_gets_send_alike_data()
    {
        QTest::addColumn<QString>("button");
        QTest::addColumn<QStringList>("names");
        QTest::addColumn<QList<int>>("pauses"); // least ms from each message to the next
        QTest::newRow("receiver Read")
            << "cmd_ctrl_read"
            << QStringList { "transmitter", "aspect", "rx_firmware", "output_resolution",
                   "overscan", "overscan_h", "overscan_v", "audio", "audio_hdmi", "audio_lr",
                   "auto_off", "display_mode", "display", "input_source", "hdcp",
                   "input_resolution", "tx_firmware", "tx_baudrate" }
            << QList<int>(17, 51);
        QTest::newRow("picture Read")
            << "cmd_pic_read"
            << QStringList { "brightness", "contrast", "saturation", "hue", "sharpness" }
            << QList<int>(4, 101);
        QTest::newRow("projector control Read")
            << "cmd_read_proj"
            << QStringList { "projsw_mode", "auto_display_on", "auto_display_off" }
            << QList<int>(2, 101);
        QTest::newRow("projector settings Read")
            << "cmd_proj_read"
            << QStringList { "projector_port", "display_on_command", "display_off_command" }
            << QList<int>(2, 101);
    }
    void window_reads_and_cli_gets_send_alike()
    {
        QFETCH(QString, button);
        QFETCH(QStringList, names);
        QFETCH(QList<int>, pauses);
        WindowFixture fx(projector_section(1));
        START_WINDOW(fx);
        QElapsedTimer clock;
        clock.start();
        // The mutex guards times between the hook that appends to it and taken(), which copies and
        // clears it.
        std::mutex lock;
        QList<qint64> times;
        // The hook timestamps each received message on one shared clock, for both the window's
        // side and the CLI's side.
        fx.sim.set_message_hook([&](const QByteArray &) {
            const std::lock_guard<std::mutex> held(lock);
            times << clock.elapsed();
        });
        // Returns the times recorded so far and clears them, so each side is measured on its own.
        const auto taken = [&] {
            const std::lock_guard<std::mutex> held(lock);
            const QList<qint64> out = times;
            times.clear();
            return out;
        };
        // Checks that the count of messages is one more than the count of pauses, and that each
        // gap meets its lower bound, naming the side and the message when it fails.
        const auto check_pauses = [&](const QList<qint64> &at, const char *side) {
            QCOMPARE(at.size(), pauses.size() + 1);
            for (qsizetype i = 0; i < pauses.size(); ++i) {
                const qint64 gap = at[i + 1] - at[i];
                QVERIFY2(gap >= pauses[i],
                    qPrintable(QStringLiteral("%1, after message %2: %3 ms, at least %4")
                                   .arg(QLatin1String(side))
                                   .arg(i + 1)
                                   .arg(gap)
                                   .arg(pauses[i])));
            }
        };

        fx.clear_sent();
        // Discards the times of messages sent while the window started.
        taken();
        auto *read = fx.window->findChild<QAbstractButton *>(button);
        QVERIFY(read);
        read->click();
        const QList<QByteArray> window = fx.sent();
        const QList<qint64> window_times = taken();
        // The window's Read sends one query per name, in the order the row lists.
        QCOMPARE(window.size(), names.size());
        check_pauses(window_times, "window");

        fx.window->link().close_port();
        fx.clear_sent();
        taken();
        const CliRun run = run_cli(
            QStringList { QStringLiteral("--port"), QStringLiteral("COM1"), QStringLiteral("get") }
            + names);
        QCOMPARE(run.status, 0);
        // The CLI's get sends the same queries in the same order, each at least as far apart as
        // the window's.
        QCOMPARE(fx.sent(), window);
        check_pauses(taken(), "kz-orba-cli");
        // The hook is cleared before the locals it captures by reference (lock, times, clock)
        // leave scope.
        fx.sim.set_message_hook({});
    }

    void read_asks_what_the_windows_reads_ask()
    {
        WindowFixture fx(projector_section(1));
        START_WINDOW(fx);
        fx.clear_sent();
        fx.ui->cmd_ctrl_read->click();
        fx.ui->cmd_pic_read->click();
        fx.ui->cmd_read_proj->click();
        fx.ui->cmd_proj_read->click();
        const QList<QByteArray> window = fx.sent();
        // Twenty-nine queries from the four Reads: 18, 5, 3 and 3.
        QCOMPARE(window.size(), 29);

        fx.window->link().close_port();
        fx.clear_sent();
        const CliRun run
            = run_cli({ QStringLiteral("--port"), QStringLiteral("COM1"), QStringLiteral("read") });
        QCOMPARE(run.status, 0);
        // A single read sends exactly the window's four Reads, in that order.
        QCOMPARE(fx.sent(), window);
        // And it shows what the window's lists show after their read.
        QVERIFY(run.out.contains(QStringLiteral("aspect = ") + fx.ui->cbo_aspect->currentText()));
        QVERIFY(run.out.contains(
            QStringLiteral("output_resolution = ") + fx.ui->cbo_output->currentText()));
        QVERIFY(
            run.out.contains(QStringLiteral("projsw_mode = ") + fx.ui->cbo_projsw->currentText()));
    }
};

QTEST_MAIN(TestCliSim)
#include "test_cli_sim.moc"
