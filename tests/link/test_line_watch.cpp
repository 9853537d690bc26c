// How the window's line is followed once lost: a pty whose receiver goes away and comes back on
// the same path, a USB adapter that comes back as another device under the same by-id identity
// (a folder of identity links made here), a gateway that closes and answers again, and one that
// vanishes without closing (in a network namespace of its own where loopback drops every packet).
// And what stops the following: Disconnect, Connect, another entry, a delay or a message box in
// the way, the window's shut-down.
#include "link/line_watch.h"
#include "link/window_link.h"
#include "sim/pty_sim.h"
#include "sim/tcp_sim.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <memory>

#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

using namespace Qt::StringLiterals;

namespace {

constexpr char query[] = "WP_Aspect[?]$\r";

// Quick timings, so that a test waits for events rather than for the window's own pace.
LineWatch::Timings quick()
{
    LineWatch::Timings t;
    t.poll_ms = 50;
    t.first_retry_ms = 100;
    t.max_retry_ms = 400;
    return t;
}

// A link, its watch and what they said.
struct Watched
{
    explicit Watched(const QString &id_folder = QString())
        : watch(link)
    {
        watch.set_timings(quick());
        if (!id_folder.isEmpty())
            watch.set_identity_folder(id_folder);
        QObject::connect(&link, &WindowLink::noted, [this](const QString &t) { notes << t; });
        QObject::connect(&watch, &LineWatch::state_changed, [this](const QString &t, bool trouble) {
            shown = t;
            shown_trouble = trouble;
        });
        QObject::connect(&link, &WindowLink::line_lost, [this](const QString &r) { losses << r; });
    }
    // Connects COM1, pointed at address, as the operator does.
    bool connect_to(const QString &address)
    {
        qputenv("KZ_ORBA_COM1", address.toLocal8Bit());
        link.set_port_no(1);
        link.set_comm();
        return link.port_open();
    }
    bool noted(const QString &start) const
    {
        return std::any_of(
            notes.cbegin(), notes.cend(), [&](const QString &n) { return n.startsWith(start); });
    }

    WindowLink link;
    LineWatch watch;
    QStringList notes;
    QStringList losses;
    QString shown;
    bool shown_trouble = false;
};

QString tcp_address(quint16 port)
{
    return u"tcp://127.0.0.1:%1"_s.arg(port);
}

// How many descriptors of device this process holds.
qsizetype held(const QString &device)
{
    const QFileInfoList fds = QDir(u"/proc/self/fd"_s).entryInfoList(QDir::System | QDir::Files);
    return std::count_if(fds.cbegin(), fds.cend(),
        [&](const QFileInfo &fd) { return fd.symLinkTarget().startsWith(device); });
}

bool holds(const QString &device)
{
    return held(device) > 0;
}

bool run(const QString &program, const QStringList &args, QString *out = nullptr)
{
    QProcess p;
    p.setProcessChannelMode(QProcess::MergedChannels);
    p.start(program, args);
    const bool ok
        = p.waitForFinished(10000) && p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0;
    if (out)
        *out = QString::fromLocal8Bit(p.readAll());
    return ok;
}

} // namespace

class TestLineWatch : public QObject
{
    Q_OBJECT

private:
    QTemporaryDir dir_;

    QString path(const QString &name) const { return dir_.filePath(name); }

    // Whether this run is the one made by run_inside().
    static bool inside_namespace() { return !qEnvironmentVariableIsEmpty("KZ_IN_NAMESPACE"); }
    // Runs the test function again in a process of its own, in namespaces of its own
    // (unshare's flags; a user namespace too when not root); skipped where unshare cannot.
    static void run_inside(const QStringList &flags, const char *function)
    {
        const QString unshare = QStandardPaths::findExecutable(u"unshare"_s);
        if (unshare.isEmpty())
            QSKIP("needs unshare (util-linux)");
        const QStringList ns = (::geteuid() == 0 ? QStringList() : QStringList { u"-r"_s }) + flags;
        QString said;
        if (!run(unshare, ns + QStringList { u"true"_s }, &said))
            QSKIP(qPrintable(u"unshare %1 refused here: %2"_s.arg(ns.join(u' '), said.trimmed())));
        QProcess inner;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(u"KZ_IN_NAMESPACE"_s, u"1"_s);
        inner.setProcessEnvironment(env);
        inner.setProcessChannelMode(QProcess::ForwardedChannels);
        inner.start(unshare,
            ns
                + QStringList {
                    QCoreApplication::applicationFilePath(), QString::fromLatin1(function) });
        QVERIFY(inner.waitForFinished(90000));
        QCOMPARE(inner.exitStatus(), QProcess::NormalExit);
        QCOMPARE(inner.exitCode(), 0);
    }

private Q_SLOTS:
    void backoff_doubles_up_to_its_limit_data()
    {
        QTest::addColumn<int>("failed");
        QTest::addColumn<int>("first");
        QTest::addColumn<int>("limit");
        QTest::addColumn<int>("delay");
        const LineWatch::Timings d;
        QTest::newRow("default, first") << 0 << d.first_retry_ms << d.max_retry_ms << 1000;
        QTest::newRow("default, second") << 1 << d.first_retry_ms << d.max_retry_ms << 2000;
        QTest::newRow("default, fifth") << 4 << d.first_retry_ms << d.max_retry_ms << 16000;
        QTest::newRow("default, sixth") << 5 << d.first_retry_ms << d.max_retry_ms << 30000;
        QTest::newRow("default, 100th") << 99 << d.first_retry_ms << d.max_retry_ms << 30000;
        QTest::newRow("quick, third") << 2 << 100 << 400 << 400;
        QTest::newRow("quick, fourth") << 3 << 100 << 400 << 400;
    }
    void backoff_doubles_up_to_its_limit()
    {
        QFETCH(int, failed);
        QFETCH(int, first);
        QFETCH(int, limit);
        QFETCH(int, delay);
        LineWatch::Timings t;
        t.first_retry_ms = first;
        t.max_retry_ms = limit;
        QCOMPARE(LineWatch::retry_delay_ms(failed, t), delay);
    }

    // The receiver's pty goes away (stopped: its link removed; hung up: its link left pointing
    // at the dead pty) and a new one comes on the same path.
    void pty_back_on_the_same_path_data()
    {
        QTest::addColumn<bool>("hang_up");
        QTest::newRow("stopped and started") << false;
        QTest::newRow("hung up and restarted") << true;
    }
    void pty_back_on_the_same_path()
    {
        QFETCH(bool, hang_up);
        const QString line = path(u"line"_s);
        Watched w;
        auto old_sim = std::make_unique<PtySimulator>();
        QVERIFY(old_sim->start(line));
        QVERIFY(w.connect_to(line));
        QCOMPARE(w.watch.state(), LineWatch::State::Open);
        const QString slave = old_sim->slave_name();
        QVERIFY(holds(slave));
        if (hang_up)
            old_sim->hang_up();
        else
            old_sim->stop();
        QTRY_VERIFY(!w.link.port_open());
        QCOMPARE(w.losses.size(), 1);
        QVERIFY(!w.losses.first().isEmpty());
        // Qt's own text after a hang-up carries a stale error number; the loss says what happened.
        QCOMPARE(w.losses.first(), u"the device hung up"_s);
        QCOMPARE(w.watch.state(), LineWatch::State::Waiting);
        QCOMPARE(w.shown, u"lost: %1; connects again when it returns"_s.arg(w.losses.first()));
        QVERIFY(w.shown_trouble);
        QVERIFY(w.noted(u"line lost: "_s + w.losses.first()));
        QVERIFY(w.noted(u"waiting for "_s + line));
        // The device is released at once: the old pty's slave is no longer held.
        QTRY_VERIFY(!holds(slave));

        PtySimulator new_sim;
        if (hang_up) {
            // The same simulator makes a new pty and points the same link at it.
            QVERIFY(old_sim->restart());
        } else {
            QVERIFY(new_sim.start(line));
        }
        PtySimulator &serving = hang_up ? *old_sim : new_sim;
        serving.clear_received();
        QTRY_VERIFY(w.link.port_open());
        QCOMPARE(w.watch.state(), LineWatch::State::Open);
        QVERIFY2(w.shown.startsWith(u"connected again at "_s), qPrintable(w.shown));
        QVERIFY(!w.shown_trouble);
        QVERIFY(w.noted(u"connected again"_s));
        QVERIFY(w.link.send_cmd(query));
        QCOMPARE(serving.received(), QList<QByteArray> { query });
    }

    // An adapter known by its identity link comes back as another device: that one is opened,
    // not whatever now has the old name.
    void adapter_back_as_another_device()
    {
        const QString ids = path(u"by-id"_s);
        QVERIFY(QDir().mkpath(ids));
        const QString id = ids + u"/usb-Test_Adapter_A1-if00-port0"_s;
        const QString first = path(u"ttyUSB0"_s);
        const QString second = path(u"ttyUSB1"_s);
        Watched w(ids);
        auto adapter = std::make_unique<PtySimulator>();
        QVERIFY(adapter->start(first));
        QVERIFY(QFile::link(first, id));
        QVERIFY(w.connect_to(first));
        QCOMPARE(w.watch.identity(), id);

        adapter.reset(); // unplugged: its device is gone, and the system removes its identity link
        QCOMPARE(::unlink(qPrintable(id)), 0);
        QTRY_VERIFY(!w.link.port_open());
        QVERIFY(w.noted(u"waiting for usb-Test_Adapter_A1-if00-port0 to return"_s));
        // Another adapter takes the old name: not the one the entry was following.
        PtySimulator stranger;
        QVERIFY(stranger.start(first));
        QTest::qWait(5 * quick().poll_ms);
        QVERIFY(!w.link.port_open());
        QCOMPARE(w.watch.state(), LineWatch::State::Waiting);

        PtySimulator back;
        QVERIFY(back.start(second));
        QVERIFY(QFile::link(second, id));
        QTRY_VERIFY(w.link.port_open());
        QCOMPARE(w.link.open_address(), QFileInfo(second).canonicalFilePath());
        QVERIFY(w.link.send_cmd(query));
        QCOMPARE(back.received(), QList<QByteArray> { query });
        QVERIFY(stranger.received().isEmpty());
        QCOMPARE(w.watch.identity(), id);
    }

    // A device node removed under the open port, which says nothing of it: the pty's node seen
    // through a bind mount of /dev/pts that is then taken away (in a mount namespace of its own).
    void device_node_vanishing_is_a_loss()
    {
        if (!inside_namespace())
            return run_inside({ u"-m"_s }, QTest::currentTestFunction());
        const QString pts = path(u"pts"_s);
        QVERIFY(QDir().mkpath(pts));
        QVERIFY(run(u"mount"_s, { u"--bind"_s, u"/dev/pts"_s, pts }));
        PtySimulator sim;
        QVERIFY(sim.start(path(u"pty"_s)));
        const QString node = pts + u"/"_s + QFileInfo(sim.slave_name()).fileName();
        Watched w;
        const qsizetype simulator_holds = held(sim.slave_name());
        QVERIFY(w.connect_to(node));
        QVERIFY(run(u"umount"_s, { u"-l"_s, pts }));
        QVERIFY(!QFile::exists(node));
        QTRY_VERIFY(!w.link.port_open());
        QCOMPARE(w.losses, QStringList { u"the device %1 has vanished"_s.arg(node) });
        QCOMPARE(w.watch.state(), LineWatch::State::Waiting);
        QTRY_COMPARE(held(sim.slave_name()), simulator_holds);
    }

    // The gateway closes the connection, stays away for some tries and answers again on the
    // same port.
    void gateway_back_on_the_same_port()
    {
        Watched w;
        auto gateway = std::make_unique<TcpSimulator>();
        QVERIFY(gateway->listen(QHostAddress::LocalHost, 0));
        const quint16 port = gateway->port();
        QVERIFY(w.connect_to(tcp_address(port)));
        QTRY_VERIFY(gateway->connected());
        gateway.reset();
        QTRY_VERIFY(!w.link.port_open());
        QVERIFY2(w.losses.first().contains(u"closed"_s), qPrintable(w.losses.first()));
        QTRY_VERIFY(w.watch.failed_tries() >= 2);
        QVERIFY(w.noted(u"not connected again: "_s));
        QVERIFY(w.shown_trouble);

        TcpSimulator back;
        QVERIFY(back.listen(QHostAddress::LocalHost, port));
        QTRY_VERIFY_WITH_TIMEOUT(w.link.port_open(), 5000);
        QVERIFY(w.shown.startsWith(u"connected again at "_s));
        QCOMPARE(w.watch.failed_tries(), 0);
        QVERIFY(w.link.send_cmd(query));
    }

    // What the operator does after a loss ends the following: the line is not opened when it
    // returns, and the port row's words go.
    void operator_stops_the_following_data()
    {
        QTest::addColumn<QString>("act");
        QTest::newRow("Disconnect") << u"disconnect"_s;
        QTest::newRow("Connect") << u"connect"_s;
        QTest::newRow("another entry") << u"entry"_s;
    }
    void operator_stops_the_following()
    {
        QFETCH(QString, act);
        const QString line = path(u"line"_s);
        Watched w;
        auto sim = std::make_unique<PtySimulator>();
        QVERIFY(sim->start(line));
        QVERIFY(w.connect_to(line));
        sim.reset();
        QTRY_COMPARE(w.watch.state(), LineWatch::State::Waiting);
        QVERIFY(!w.shown.isEmpty());
        if (act == u"disconnect"_s) {
            w.link.disconnect_port();
        } else {
            qputenv("KZ_ORBA_COM2", path(u"no-such-port"_s).toLocal8Bit());
            w.link.set_port_no(act == u"entry"_s ? 2 : 1);
            w.link.set_comm(); // fails: nothing there
        }
        QCOMPARE(w.watch.state(), LineWatch::State::Idle);
        QVERIFY(w.shown.isEmpty());
        PtySimulator back;
        QVERIFY(back.start(line));
        QTest::qWait(5 * quick().poll_ms);
        QVERIFY(!w.link.port_open());
        QVERIFY(back.received().isEmpty());
        qunsetenv("KZ_ORBA_COM2");
    }

    // A delay of the window, or something the window holds a retry back for (a message box),
    // keeps the line closed until it is over, however long the device has been back.
    void no_retry_while_held_data()
    {
        QTest::addColumn<bool>("delay");
        QTest::newRow("a delay") << true;
        QTest::newRow("a message box") << false;
    }
    void no_retry_while_held()
    {
        QFETCH(bool, delay);
        const QString line = path(u"line"_s);
        Watched w;
        bool box = !delay;
        w.watch.set_hold([&box] { return box; });
        auto sim = std::make_unique<PtySimulator>();
        QVERIFY(sim->start(line));
        QVERIFY(w.connect_to(line));
        sim.reset();
        QTRY_COMPARE(w.watch.state(), LineWatch::State::Waiting);
        PtySimulator back;
        QVERIFY(back.start(line));
        if (delay) {
            bool opened_in_delay = false;
            QTimer probe;
            QObject::connect(
                &probe, &QTimer::timeout, [&] { opened_in_delay |= w.link.port_open(); });
            probe.start(10);
            w.link.delay_sec(6 * quick().poll_ms / 1000.0);
            QVERIFY(!opened_in_delay);
            QVERIFY(!w.link.port_open());
        } else {
            QTest::qWait(6 * quick().poll_ms);
            QVERIFY(!w.link.port_open());
            box = false;
        }
        QTRY_VERIFY(w.link.port_open());
    }

    // After the window's shut-down nothing is opened again.
    void no_retry_after_shut_down_data()
    {
        QTest::addColumn<bool>("gateway");
        QTest::newRow("pty") << false;
        QTest::newRow("gateway") << true;
    }
    void no_retry_after_shut_down()
    {
        QFETCH(bool, gateway);
        Watched w;
        const QString line = path(u"line"_s);
        std::unique_ptr<PtySimulator> sim;
        std::unique_ptr<TcpSimulator> tcp;
        quint16 port = 0;
        if (gateway) {
            tcp = std::make_unique<TcpSimulator>();
            QVERIFY(tcp->listen(QHostAddress::LocalHost, 0));
            port = tcp->port();
            QVERIFY(w.connect_to(tcp_address(port)));
            QTRY_VERIFY(tcp->connected());
            tcp.reset();
        } else {
            sim = std::make_unique<PtySimulator>();
            QVERIFY(sim->start(line));
            QVERIFY(w.connect_to(line));
            sim.reset();
        }
        QTRY_COMPARE(w.watch.state(), LineWatch::State::Waiting);
        w.link.shut_down();
        QCOMPARE(w.watch.state(), LineWatch::State::Idle);
        PtySimulator back;
        TcpSimulator back_tcp;
        if (gateway)
            QVERIFY(back_tcp.listen(QHostAddress::LocalHost, port));
        else
            QVERIFY(back.start(line));
        QTest::qWait(10 * quick().poll_ms);
        QVERIFY(!w.link.port_open());
        QVERIFY(!back_tcp.connected());
        QVERIFY(!w.link.reopen(gateway ? tcp_address(port) : line));
    }

    // A gateway that vanishes without closing the connection (loopback dropping every packet, in
    // a network namespace of this test's own): keepalive ends the connection, the loss is shown,
    // and once packets pass again the line is opened again.
    void gateway_vanishing_without_closing()
    {
        const QString tc = QStandardPaths::findExecutable(u"tc"_s, { u"/usr/sbin"_s, u"/sbin"_s });
        if (tc.isEmpty())
            QSKIP("needs tc (iproute2) to make loopback drop packets");
        if (!inside_namespace())
            return run_inside({ u"-n"_s }, QTest::currentTestFunction());
        const QString ip = QStandardPaths::findExecutable(
            u"ip"_s, { u"/usr/sbin"_s, u"/sbin"_s, u"/usr/bin"_s, u"/bin"_s });
        QVERIFY(run(ip, { u"link"_s, u"set"_s, u"lo"_s, u"up"_s }));
        QString said;
        if (!run(tc, { u"qdisc"_s, u"add"_s, u"dev"_s, u"lo"_s, u"root"_s, u"blackhole"_s }, &said)
            || !run(tc, { u"qdisc"_s, u"del"_s, u"dev"_s, u"lo"_s, u"root"_s }))
            QSKIP(qPrintable(u"loopback cannot drop packets here: "_s + said.trimmed()));
        Watched w;
        TcpSimulator gateway;
        QVERIFY(gateway.listen(QHostAddress::LocalHost, 0));
        QVERIFY(w.connect_to(tcp_address(gateway.port())));
        QVERIFY(w.link.send_cmd(query));
        QVERIFY(run(tc, { u"qdisc"_s, u"add"_s, u"dev"_s, u"lo"_s, u"root"_s, u"blackhole"_s }));
        // No FIN, no reset: only the connection's keepalive can tell.
        QTRY_VERIFY_WITH_TIMEOUT(!w.link.port_open(), 40000);
        QCOMPARE(w.losses.size(), 1);
        // The system's words for a connection whose probes went unanswered.
        QVERIFY2(w.losses.first().contains(u"timed out"_s), qPrintable(w.losses.first()));
        QCOMPARE(w.watch.state() == LineWatch::State::Waiting
                || w.watch.state() == LineWatch::State::Reopening,
            true);
        QVERIFY(run(tc, { u"qdisc"_s, u"del"_s, u"dev"_s, u"lo"_s, u"root"_s }));
        QTRY_VERIFY_WITH_TIMEOUT(w.link.port_open(), 20000);
        QVERIFY(w.link.send_cmd(query));
    }
};

QTEST_GUILESS_MAIN(TestLineWatch)
#include "test_line_watch.moc"
