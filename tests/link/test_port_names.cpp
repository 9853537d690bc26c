// Which device each entry "COMn:" opens: the order of the system's adapters, the choice for one
// entry, and the texts that show it, tried on made-up port lists.
#include "link/adapter_identity.h"
#include "link/port_names.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QTemporaryFile>
#include <QTest>

#include <algorithm>

using namespace Qt::StringLiterals;

namespace {

// Builds a reported port flagged as USB; plain() below builds one without the flag.
ReportedPort usb(const char *device)
{
    return { QString::fromLatin1(device), true };
}

ReportedPort plain(const char *device)
{
    return { QString::fromLatin1(device), false };
}

} // namespace

// Lets ReportedPort lists be a column of data-driven rows.
Q_DECLARE_METATYPE(ReportedPort)

class TestPortNames : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // Each row gives ports as the system might report them and the order adapter_order must
    // return.
    void adapter_order_data()
    {
        QTest::addColumn<QList<ReportedPort>>("reported");
        QTest::addColumn<QStringList>("order");

        // USB-serial converters (ttyUSB) come first, other USB devices (ttyACM) next, built-in
        // ports last.
        QTest::newRow("converters, then devices, then built-in") << QList<ReportedPort> {
            plain("/dev/ttyS0"), usb("/dev/ttyACM0"), usb("/dev/ttyUSB0"), plain("/dev/ttyS1")
        } << QStringList { u"/dev/ttyUSB0"_s, u"/dev/ttyACM0"_s, u"/dev/ttyS0"_s, u"/dev/ttyS1"_s };
        // Trailing numbers compare as numbers, so ttyUSB2 comes before ttyUSB10 and ttyS9 before
        // ttyS10.
        QTest::newRow("numbers compare as numbers")
            << QList<ReportedPort> { usb("/dev/ttyUSB10"), usb("/dev/ttyUSB2"), usb("/dev/ttyUSB1"),
                   plain("/dev/ttyS10"), plain("/dev/ttyS9") }
            << QStringList { u"/dev/ttyUSB1"_s, u"/dev/ttyUSB2"_s, u"/dev/ttyUSB10"_s,
                   u"/dev/ttyS9"_s, u"/dev/ttyS10"_s };
        // A USB port with another name sorts after ttyUSB0, and the plain rfcomm0 still comes
        // before the built-in ttyS0.
        QTest::newRow("other usb by vendor id before built-in")
            << QList<ReportedPort> { plain("/dev/ttyS0"), usb("/dev/ttyCH341USB0"),
                   usb("/dev/ttyUSB0"), plain("/dev/rfcomm0") }
            << QStringList { u"/dev/ttyUSB0"_s, u"/dev/ttyCH341USB0"_s, u"/dev/rfcomm0"_s,
                   u"/dev/ttyS0"_s };
        // A ttyUSB name counts as a converter even when the report lacks the USB flag.
        QTest::newRow("converter name without vendor id")
            << QList<ReportedPort> { plain("/dev/ttyS0"), plain("/dev/ttyUSB0") }
            << QStringList { u"/dev/ttyUSB0"_s, u"/dev/ttyS0"_s };
        // Where a cu. device exists, its tty. twin is dropped. USB devices keep their rank, and
        // the plain Bluetooth port goes last.
        QTest::newRow("macos keeps the call-out device")
            << QList<ReportedPort> { usb("/dev/tty.usbserial-1410"), usb("/dev/cu.usbserial-1410"),
                   plain("/dev/tty.Bluetooth-Incoming-Port"),
                   plain("/dev/cu.Bluetooth-Incoming-Port"), usb("/dev/tty.usbmodem14201"),
                   usb("/dev/cu.usbmodem14201") }
            << QStringList { u"/dev/cu.usbserial-1410"_s, u"/dev/cu.usbmodem14201"_s,
                   u"/dev/cu.Bluetooth-Incoming-Port"_s };
        // Suffixes sort digits before letters, with numbers inside compared by value: 1420, then
        // A9, then A10.
        QTest::newRow("macos serial numbers in names")
            << QList<ReportedPort> { usb("/dev/cu.usbserial-A10"), usb("/dev/cu.usbserial-A9"),
                   usb("/dev/cu.usbserial-1420") }
            << QStringList { u"/dev/cu.usbserial-1420"_s, u"/dev/cu.usbserial-A9"_s,
                   u"/dev/cu.usbserial-A10"_s };
        // A tty. device whose cu. twin was not reported is kept.
        QTest::newRow("dial-in device without twin is kept")
            << QList<ReportedPort> { plain("/dev/tty.serial1") }
            << QStringList { u"/dev/tty.serial1"_s };
        // The same path reported twice yields one entry.
        QTest::newRow("same device reported twice counts once") << QList<ReportedPort> {
            plain("/dev/ttyUSB0"), usb("/dev/ttyUSB0"), plain("/dev/ttyS0")
        } << QStringList { u"/dev/ttyUSB0"_s, u"/dev/ttyS0"_s };
        QTest::newRow("nothing reported") << QList<ReportedPort> {} << QStringList {};
    }
    // Checks each row's order, then again after reversing and after rotating by half, so the
    // result cannot depend on the report's order.
    void adapter_order()
    {
        QFETCH(QList<ReportedPort>, reported);
        QFETCH(QStringList, order);
        QCOMPARE(::adapter_order(reported), order);
        // The order of the report plays no part.
        std::reverse(reported.begin(), reported.end());
        QCOMPARE(::adapter_order(reported), order);
        // With an empty list, size()/2 is 0 and the rotation does nothing.
        std::rotate(reported.begin(), reported.begin() + reported.size() / 2, reported.end());
        QCOMPARE(::adapter_order(reported), order);
    }

    // Each row gives entry number, environment value, platform and adapter order, plus the
    // expected device and source text.
    void choose_port_data()
    {
        QTest::addColumn<int>("port_no");
        QTest::addColumn<QString>("environment");
        QTest::addColumn<bool>("windows");
        QTest::addColumn<QStringList>("adapters");
        QTest::addColumn<QString>("device");
        QTest::addColumn<QString>("source");

        const QStringList two { u"/dev/ttyUSB0"_s, u"/dev/ttyACM0"_s };
        // The environment wins even when adapters are reported.
        QTest::newRow("environment first") << 2 << "/tmp/kz-com2" << false << two << "/tmp/kz-com2"
                                           << "set by KZ_ORBA_COM2";
        // On Windows an environment value is also used as given.
        QTest::newRow("environment on windows")
            << 3 << "COM12" << true << QStringList {} << u"COM12"_s << "set by KZ_ORBA_COM3";
        // On Windows, without a variable, entry n opens the port COMn, whatever adapters there
        // are.
        QTest::newRow("windows names its ports") << 4 << "" << true << two << "COM4"
                                                 << "Windows port";
        QTest::newRow("first adapter") << 1 << "" << false << two << "/dev/ttyUSB0"
                                       << "adapter 1 of 2";
        QTest::newRow("second adapter") << 2 << "" << false << two << "/dev/ttyACM0"
                                        << "adapter 2 of 2";
        // Past the adapters, entry n falls back to /dev/ttyS(n-1), and the source text gives the
        // adapter count.
        QTest::newRow("beyond the adapters") << 3 << "" << false << two << "/dev/ttyS2"
                                             << "only 2 adapters reported";
        // With one adapter the source text uses the singular.
        QTest::newRow("one adapter") << 9 << "" << false << QStringList { u"/dev/ttyUSB0"_s }
                                     << u"/dev/ttyS8"_s << "only 1 adapter reported";
        QTest::newRow("no adapters")
            << 1 << "" << false << QStringList {} << u"/dev/ttyS0"_s << "no adapter reported";
    }
    void choose_port()
    {
        QFETCH(int, port_no);
        QFETCH(QString, environment);
        QFETCH(bool, windows);
        QFETCH(QStringList, adapters);
        QFETCH(QString, device);
        QFETCH(QString, source);
        // The platform and adapter list are arguments, so Windows and Linux choices can both be
        // tried here.
        const PortChoice choice = ::choose_port(port_no, environment, windows, adapters);
        QCOMPARE(choice.device, device);
        QCOMPARE(port_source_text(port_no, choice), source);
    }

    void environment_names_the_device_on_this_system()
    {
        qputenv("KZ_ORBA_COM3", "/dev/ttyUSB7");
        QCOMPARE(port_device(3), QStringLiteral("/dev/ttyUSB7"));
        // An empty value is set but must act as unset.
        qputenv("KZ_ORBA_COM3", "");
        const QString fallback = port_device(3);
        qunsetenv("KZ_ORBA_COM3");
        // Empty counts as unset: the system's choice, the same as without the variable.
        QCOMPARE(fallback, port_device(3));
        // Shows that the earlier value was not kept after the variable was cleared.
        QVERIFY(fallback != QStringLiteral("/dev/ttyUSB7"));
    }

    void port_table_lists_nine_entries_with_their_devices()
    {
        QTemporaryDir dir;
        const QString here = dir.filePath(QStringLiteral("com4"));
        // Creating the file makes this environment device exist, so its row shows present.
        QFile(here).open(QIODevice::WriteOnly);
        // The "%2" in the name must come out literally in the table row.
        const QString gone = dir.filePath(QStringLiteral("100%2 gone"));
        qputenv("KZ_ORBA_COM4", here.toLocal8Bit());
        qputenv("KZ_ORBA_COM5", gone.toLocal8Bit());
        qputenv("KZ_ORBA_COM6", "tcp://127.0.0.1:7000");
        // One USB adapter is reported. The variables are cleared right after, so later tests do
        // not see them.
        const QStringList lines = port_table({ usb("/dev/ttyUSB0") });
        qunsetenv("KZ_ORBA_COM4");
        qunsetenv("KZ_ORBA_COM5");
        qunsetenv("KZ_ORBA_COM6");

        // One row for each entry, COM1 to COM9, each starting "COMn:" and two spaces.
        QCOMPARE(lines.size(), 9);
        for (int n = 1; n <= 9; ++n)
            QVERIFY2(lines.at(n - 1).startsWith(QStringLiteral("COM%1:  ").arg(n)),
                qPrintable(lines.at(n - 1)));
        const auto words = [&](int n) { return lines.at(n - 1).split(u' ', Qt::SkipEmptyParts); };
        QCOMPARE(words(1).mid(1, 2), (QStringList { u"/dev/ttyUSB0"_s, u"present"_s }));
        QVERIFY2(lines.at(0).endsWith(QStringLiteral("adapter 1 of 1")), qPrintable(lines.at(0)));
        // What follows the device: whether it exists, and where the name comes from.
        const auto after = [&](int n, const QString &device) {
            const QString &line = lines.at(n - 1);
            return line.indexOf(device) == 7 ? line.mid(7 + device.size()).trimmed() : line;
        };
        QCOMPARE(after(4, here), QStringLiteral("present  set by KZ_ORBA_COM4"));
        // A device path that does not exist shows missing.
        QCOMPARE(after(5, gone), QStringLiteral("missing  set by KZ_ORBA_COM5"));
        // A gateway is not probed before it is opened.
        QCOMPARE(
            after(6, u"tcp://127.0.0.1:7000"_s), QStringLiteral("network  set by KZ_ORBA_COM6"));
        // With one adapter, COM2 falls back to /dev/ttyS1.
        QCOMPARE(words(2).at(1), QStringLiteral("/dev/ttyS1"));
        // The device column lines up.
        QCOMPARE(lines.at(0).indexOf(QStringLiteral("  present")),
            lines.at(4).indexOf(QStringLiteral("  missing")));
    }

    // The message is the heading line, a newline, then the device and the system's text. With an
    // empty system text, only the device follows.
    void error_text_keeps_its_first_line()
    {
        QCOMPARE(port_error_text(
                     3, QStringLiteral("/dev/ttyS2"), QStringLiteral("No such file or directory")),
            QStringLiteral("RS-232 port error on COM 3: !\n/dev/ttyS2: No such file or directory"));
        QCOMPARE(port_error_text(1, QStringLiteral("COM1"), QString()),
            QStringLiteral("RS-232 port error on COM 1: !\nCOM1"));
    }

    void permission_denied_names_the_owning_group()
    {
        // A file stands in for the device: its group is whatever this process creates files with.
        QTemporaryFile device;
        QVERIFY(device.open());
        // The expected group is read from the file itself, so the test holds whatever group this
        // process creates files with.
        const QString group = QFileInfo(device.fileName()).group();
        QVERIFY(!group.isEmpty());
        // For "Permission denied" the message adds the quoted group that owns the device.
        QCOMPARE(port_error_text(2, device.fileName(), QStringLiteral("Permission denied")),
            QStringLiteral(
                "RS-232 port error on COM 2: !\n%1: Permission denied; the user must be in "
                "the group \"%2\" that owns the device")
                .arg(device.fileName(), group));
        // A device that is gone by the time the message is made still gets the advice.
        QCOMPARE(port_error_text(2, QStringLiteral("/dev/kz-no-such-device"),
                     QStringLiteral("Permission denied")),
            QStringLiteral("RS-232 port error on COM 2: !\n/dev/kz-no-such-device: Permission "
                           "denied; the user must be in the group that owns the device"));
    }

    // The names of the window's entries, one home for the window, the trace and kz-orba-cli:
    // which names are entries, and which only look like one (for the tool's hint).
    void entry_names_data()
    {
        // Each row gives a name, its entry number (0 when it is no entry), and whether it looks
        // like an entry.
        QTest::addColumn<QString>("name");
        QTest::addColumn<int>("number"); // 0: not an entry
        QTest::addColumn<bool>("like");
        // Matching ignores case.
        QTest::newRow("COM1") << u"COM1"_s << 1 << true;
        QTest::newRow("com9") << u"com9"_s << 9 << true;
        QTest::newRow("cOm3") << u"cOm3"_s << 3 << true;
        // COM0, COM10 and COM01 look like entries, for the tool's hint, but only one digit from 1
        // to 9 is an entry.
        QTest::newRow("COM0") << u"COM0"_s << 0 << true;
        QTest::newRow("COM10") << u"COM10"_s << 0 << true;
        QTest::newRow("COM01") << u"COM01"_s << 0 << true;
        QTest::newRow("COM") << u"COM"_s << 0 << false;
        // A trailing colon makes the name neither an entry nor like one.
        QTest::newRow("COM1:") << u"COM1:"_s << 0 << false;
        QTest::newRow("COMx") << u"COMx"_s << 0 << false;
        QTest::newRow("device") << u"/dev/ttyS0"_s << 0 << false;
        // A non-ASCII digit is not taken as a digit.
        QTest::newRow("arabic digit") << u"COM\u0661"_s << 0 << false;
    }
    void entry_names()
    {
        QFETCH(QString, name);
        QFETCH(int, number);
        QFETCH(bool, like);
        QCOMPARE(entry_number(name), number ? std::optional<int>(number) : std::nullopt);
        QCOMPARE(entry_like(name), like);
    }

    void entries_are_com1_to_com9()
    {
        // There are nine entries. port_name gives the bare name and port_entry adds the colon.
        QCOMPARE(port_count, 9);
        QCOMPARE(port_name(3), u"COM3"_s);
        QCOMPARE(port_entry(9), u"COM9:"_s);
    }

    // kz-orba-cli names the window's entries as the window resolves them.
    void com_ports_resolve_like_the_window()
    {
        // The environment variable resolves the entry name in either case.
        qputenv("KZ_ORBA_COM4", "/tmp/somewhere/receiver");
        QCOMPARE(port_address(QStringLiteral("COM4")), QStringLiteral("/tmp/somewhere/receiver"));
        QCOMPARE(port_address(QStringLiteral("com4")), QStringLiteral("/tmp/somewhere/receiver"));
        qunsetenv("KZ_ORBA_COM4");
        // A name that is no entry passes through unchanged.
        QCOMPARE(port_address(QStringLiteral("/dev/ttyUSB7")), QStringLiteral("/dev/ttyUSB7"));
        // COM10 is no entry of the window's list: a name like any other.
        QCOMPARE(port_address(QStringLiteral("COM10")), QStringLiteral("COM10"));
    }
    // An adapter is found by its identity link, also after it came back as another device, and
    // a device is found whichever of its names is given.
    void adapter_identities_follow_the_adapter()
    {
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        const QString root = dir.path();
        // Plain files take the names of the device nodes, so the links below have targets that
        // exist.
        for (const char *name : { "ttyUSB0", "ttyUSB1", "ttyS0" }) {
            QFile node(root + u'/' + QLatin1String(name));
            QVERIFY(node.open(QIODevice::WriteOnly));
        }
        const QString by_id = root + u"/by-id"_s;
        QVERIFY(QDir().mkpath(by_id));
        const QString ftdi = by_id + u"/usb-FTDI_FT232R_USB_UART_A50285BI-if00-port0"_s;
        const QString prolific = by_id + u"/usb-Prolific_Technology_Inc._USB-Serial-if00-port0"_s;
        // A relative link target is resolved against the link's own folder, an absolute one as
        // given.
        QVERIFY(QFile::link(u"../ttyUSB0"_s, ftdi));
        QVERIFY(QFile::link(root + u"/ttyUSB1"_s, prolific));
        // Pulled out: the system has not yet tidied its link away.
        QVERIFY(QFile::link(root + u"/ttyUSB7"_s, by_id + u"/usb-gone-if00-port0"_s));

        // Only the links that resolve are listed, each paired with the device path it leads to.
        QList<AdapterIdentity> ids = adapter_identities(by_id);
        QCOMPARE(ids,
            (QList<AdapterIdentity> {
                { ftdi, root + u"/ttyUSB0"_s }, { prolific, root + u"/ttyUSB1"_s } }));
        // identity_of accepts either the device or the identity itself, and returns empty for a
        // device with no link.
        QCOMPARE(identity_of(root + u"/ttyUSB0"_s, ids), ftdi);
        QCOMPARE(identity_of(ftdi, ids), ftdi);
        QCOMPARE(identity_of(root + u"/ttyS0"_s, ids), QString());
        QCOMPARE(identity_of(root + u"/ttyUSB9"_s, ids), QString());
        // device_of goes the other way, from identity to current device.
        QCOMPARE(device_of(ftdi, ids), root + u"/ttyUSB0"_s);
        // identity_name keeps only the last part of the identity path.
        QCOMPARE(identity_name(ftdi), u"usb-FTDI_FT232R_USB_UART_A50285BI-if00-port0"_s);

        // The FTDI adapter comes back as ttyUSB2, its old device still held by someone.
        QFile node(root + u"/ttyUSB2"_s);
        // The identity's link is moved to a new device while the old file stays.
        QVERIFY(node.open(QIODevice::WriteOnly));
        QVERIFY(QFile::remove(ftdi));
        QVERIFY(QFile::link(u"../ttyUSB2"_s, ftdi));
        ids = adapter_identities(by_id);
        QCOMPARE(device_of(ftdi, ids), root + u"/ttyUSB2"_s);
        // The old device, though still present, no longer has the identity.
        QCOMPARE(identity_of(root + u"/ttyUSB0"_s, ids), QString());

        // Unplugged: no identity, no device.
        QVERIFY(QFile::remove(ftdi));
        // With the link removed, the identity maps to no device.
        QCOMPARE(device_of(ftdi, adapter_identities(by_id)), QString());
        // No such folder (Windows, macOS, a Linux without USB adapters): none.
        QVERIFY(adapter_identities(root + u"/nothing"_s).isEmpty());
    }
};

// Runs the tests with a core application and no GUI.
QTEST_GUILESS_MAIN(TestPortNames)
#include "test_port_names.moc"
