// The real kz-orba-cli mqtt between Debian's real mosquitto and simulated receivers: discovery
// as Home Assistant reads it, commands reaching the receiver and the states that follow,
// refused payloads, polls that see front-panel changes, availability, Home Assistant's birth,
// the broker going away, the bridge killed or stopped, credentials and TLS.
#include "tests/bridge/mqtt_fixture.h"

#include "link/serial_transport.h"
#include "sim/pty_sim.h"
#include "sim/tcp_sim.h"

#include <QJsonArray>
#include <QRegularExpression>

#include <memory>
#include <vector>

using namespace mqtt_test;

namespace {

// Receivers on ptys (and one behind a TCP gateway when asked), named room-1 .. room-N in a
// ports file.
struct Rooms
{
    QTemporaryDir dir;
    std::vector<std::unique_ptr<PtySimulator>> sims;
    std::unique_ptr<TcpSimulator> gateway;
    QString ports_file;

    bool make(const QList<QByteArray> &identities, bool with_gateway = false)
    {
        QByteArray lines;
        for (const QByteArray &identity : identities) {
            auto sim = std::make_unique<PtySimulator>(identity);
            const QString path = dir.filePath(QStringLiteral("rx%1").arg(sims.size() + 1));
            if (!sim->start(path))
                return false;
            lines += "room-" + QByteArray::number(qsizetype(sims.size() + 1)) + " = "
                + path.toUtf8() + "\n";
            sims.push_back(std::move(sim));
        }
        if (with_gateway) {
            gateway = std::make_unique<TcpSimulator>();
            if (!gateway->listen(QHostAddress::LocalHost, 0))
                return false;
            lines += "lobby = tcp://127.0.0.1:" + QByteArray::number(gateway->port()) + "\n";
        }
        ports_file = write_file(dir.filePath("rooms.txt"), lines);
        return true;
    }
    PtySimulator &sim(int room) { return *sims.at(std::size_t(room - 1)); }
    QStringList words() const { return { "--ports-file", ports_file }; }

    // The messages the receiver took that write (every query asks with "[?]").
    static QList<QByteArray> writes(const PtySimulator &sim)
    {
        QList<QByteArray> sent;
        for (const QByteArray &message : sim.received()) {
            if (!message.contains("[?]"))
                sent << message;
        }
        return sent;
    }
};

// The keys each Home Assistant MQTT platform cannot do without, and the state topic where the
// platform shows one.
QStringList required_keys(const QString &component)
{
    if (component == "select")
        return { "command_topic", "options", "state_topic" };
    if (component == "switch" || component == "number")
        return { "command_topic", "state_topic" };
    if (component == "button")
        return { "command_topic" };
    if (component == "sensor")
        return { "state_topic" };
    return { "a known component" };
}

// The discovery configurations a watcher has seen, by topic (the last of each).
QHash<QString, QJsonObject> configs(const Watcher &watcher, qsizetype from = 0)
{
    QHash<QString, QJsonObject> seen;
    const QList<Watcher::Message> messages = watcher.messages();
    for (qsizetype i = from; i < messages.size(); ++i) {
        if (messages.at(i).topic.startsWith("homeassistant/")
            && messages.at(i).topic.endsWith("/config"))
            seen.insert(messages.at(i).topic, json_object(messages.at(i).payload));
    }
    return seen;
}

QStringList options_of(const QJsonObject &config)
{
    QStringList options;
    for (const QJsonValue &option : config.value("options").toArray())
        options << option.toString();
    return options;
}

QString openssl()
{
    return QStandardPaths::findExecutable("openssl");
}

// Runs a program to its end; whether it ended with 0.
bool run(const QString &program, const QStringList &arguments)
{
    QProcess process;
    process.start(program, arguments);
    return process.waitForFinished(30000) && process.exitStatus() == QProcess::NormalExit
        && process.exitCode() == 0;
}

// A CA and a certificate for 127.0.0.1 that it signed, made with openssl in dir; the CA's file.
QString make_ca_and_server(const QTemporaryDir &dir, const QString &name)
{
    const QString ca_key = dir.filePath(name + "-ca.key"), ca = dir.filePath(name + "-ca.pem");
    const QString key = dir.filePath(name + "-server.key"), csr = dir.filePath(name + ".csr");
    const QString cert = dir.filePath(name + "-server.pem");
    const QString ext = write_file(dir.filePath(name + ".ext"),
        "subjectAltName=IP:127.0.0.1,DNS:localhost\nbasicConstraints=CA:FALSE\n");
    const bool made = run(openssl(),
                          { "req", "-x509", "-newkey", "rsa:2048", "-nodes", "-keyout", ca_key,
                              "-out", ca, "-days", "2", "-subj", "/CN=kz test CA " + name })
        && run(openssl(),
            { "req", "-newkey", "rsa:2048", "-nodes", "-keyout", key, "-out", csr, "-subj",
                "/CN=127.0.0.1" })
        && run(openssl(),
            { "x509", "-req", "-in", csr, "-CA", ca, "-CAkey", ca_key, "-CAcreateserial", "-out",
                cert, "-days", "2", "-extfile", ext });
    return made ? ca : QString();
}

const int entity_count_of_a_room = 30; // every entity the bridge announces for one receiver

} // namespace

class TestMqttBridge : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase()
    {
        if (!have_mosquitto())
            QSKIP("mosquitto is not installed");
    }

    // Words that cannot be meant end the run with status 2 before anything connects.
    void words_refused_before_connecting_data()
    {
        QTest::addColumn<QStringList>("words");
        QTest::addColumn<QString>("reason");
        QTest::newRow("no broker") << QStringList {} << "mqtt needs --broker";
        QTest::newRow("not mqtt") << QStringList { "--broker", "tcp://127.0.0.1:1883" }
                                  << "write mqtt://HOST[:PORT]";
        QTest::newRow("wildcard prefix") << QStringList { "--broker", "mqtt://127.0.0.1",
            "--topic-prefix", "kz/+" } << "--topic-prefix";
        QTest::newRow("empty discovery level") << QStringList { "--broker", "mqtt://127.0.0.1",
            "--discovery-prefix", "ha/" } << "--discovery-prefix";
        QTest::newRow("ca file without tls") << QStringList { "--broker", "mqtt://127.0.0.1",
            "--ca-file", "/etc/hostname" } << "--ca-file is for mqtts://";
        QTest::newRow("ca file that is no certificate")
            << QStringList { "--broker", "mqtts://127.0.0.1", "--ca-file", "/etc/hostname" }
            << "--ca-file";
        QTest::newRow("password without user")
            << QStringList { "--broker", "mqtt://127.0.0.1", "--password-file", "/etc/hostname" }
            << "--password-file needs --username";
        QTest::newRow("control byte in the client id")
            << QStringList { "--broker", "mqtt://127.0.0.1", "--client-id", "kz\x1b" }
            << "--client-id";
    }
    void words_refused_before_connecting()
    {
        QFETCH(QStringList, words);
        QFETCH(QString, reason);
        Rooms rooms;
        QVERIFY(rooms.make({ "TX" }));
        const CliRun run = run_cli(rooms.words() + QStringList { "mqtt" } + words);
        QCOMPARE(run.status, 2);
        QVERIFY2(run.err.contains(reason) && run.err.contains("nothing was connected"),
            qPrintable(run.err));
        // Not even the line was opened.
        QVERIFY(rooms.sim(1).received().isEmpty());
    }

    // One device per receiver, each entity announced retained with what Home Assistant needs:
    // the platform's keys, a unique id, both availability topics, the firmware, the gateway,
    // and the input source's options from the transmitter.
    void discovery_per_receiver()
    {
        Rooms rooms;
        QVERIFY(rooms.make({ "TX", "TX2" }, true));
        Broker broker;
        QVERIFY(broker.start());
        BridgeProcess bridge;
        QVERIFY(bridge.start(rooms.words(), broker.url(), { "--interval", "30" }));
        Watcher early;
        QVERIFY(early.connect(broker.port));
        QVERIFY(early.subscribe("#"));
        QVERIFY(early.wait_for("kz-orba/lobby/state", "answering"));
        QVERIFY(early.wait_for("kz-orba/room-2/state", "answering"));
        QVERIFY(early.wait_for("kz-orba/room-1/state", "answering"));

        // A client that comes later gets every configuration from the broker: retained.
        Watcher later;
        QVERIFY(later.connect(broker.port));
        QVERIFY(later.subscribe("homeassistant/#"));
        QVERIFY(
            later.wait_for_message([](const Watcher::Message &) { return false; }, 300) == false);
        for (const Watcher::Message &message : later.messages())
            QVERIFY2(message.retained, qPrintable(message.topic));
        const QHash<QString, QJsonObject> seen = configs(later);
        QCOMPARE(seen.size(), 3 * entity_count_of_a_room);

        QSet<QString> unique_ids;
        QSet<QString> devices;
        for (auto config = seen.cbegin(); config != seen.cend(); ++config) {
            const QString component = config.key().section('/', 1, 1);
            for (const QString &key : required_keys(component))
                QVERIFY2(config->contains(key), qPrintable(config.key() + ": " + key));
            unique_ids << config->value("unique_id").toString();
            const QJsonObject device = config->value("device").toObject();
            devices << device.value("identifiers").toArray().first().toString();
            QCOMPARE(device.value("sw_version").toString(), "V1.05");
            QCOMPARE(config->value("availability_mode").toString(), "all");
            const QJsonArray availability = config->value("availability").toArray();
            QCOMPARE(availability.size(), 2);
            QCOMPARE(availability.at(0)["topic"].toString(), "kz-orba/bridge/availability");
            // The state a select or switch shows is one of its options.
            if (component == "select") {
                const QByteArray state
                    = early.last(config->value("state_topic").toString()).value_or("(none)");
                QVERIFY2(options_of(*config).contains(QString::fromUtf8(state)),
                    qPrintable(config.key() + ": " + state));
            }
        }
        QCOMPARE(unique_ids.size(), seen.size());
        QCOMPARE(devices, (QSet<QString> { "kz_orba_room-1", "kz_orba_room-2", "kz_orba_lobby" }));

        QCOMPARE(options_of(seen.value("homeassistant/select/kz_orba_room-1/input_source/config")),
            (QStringList { "Hdmi1", "Hdmi2", "Vga" }));
        QCOMPARE(options_of(seen.value("homeassistant/select/kz_orba_room-2/input_source/config")),
            (QStringList { "Hdmi", "Vga" }));
        const QJsonObject lobby = seen.value("homeassistant/switch/kz_orba_lobby/display/config");
        QCOMPARE(lobby.value("device").toObject().value("via_device").toString(),
            QStringLiteral("kz_orba_gateway_127_0_0_1_%1").arg(rooms.gateway->port()));
        QVERIFY(!seen.value("homeassistant/switch/kz_orba_room-1/display/config")
                     .value("device")
                     .toObject()
                     .contains("via_device"));
        QCOMPARE(seen.value("homeassistant/button/kz_orba_room-1/key_menu/config")
                     .value("entity_category")
                     .toString(),
            "config");
        QCOMPARE(early.last("kz-orba/room-1/rx_firmware"), QByteArray("V1.05"));
        QCOMPARE(early.last("kz-orba/room-1/transmitter"), QByteArray("TX"));
        QCOMPARE(early.last("kz-orba/room-1/availability"), QByteArray("online"));
        QCOMPARE(early.last("kz-orba/bridge/availability"), QByteArray("online"));
        QCOMPARE(bridge.stop().status, 0);
    }

    // A command goes out as set sends it, and the state then shows what the receiver holds.
    void commands_reach_the_receiver()
    {
        Rooms rooms;
        QVERIFY(rooms.make({ "TX" }));
        Broker broker;
        QVERIFY(broker.start());
        BridgeProcess bridge;
        QVERIFY(bridge.start(rooms.words(), broker.url(), { "--interval", "30" }));
        Watcher watcher;
        QVERIFY(watcher.connect(broker.port));
        QVERIFY(watcher.subscribe("kz-orba/#"));
        QVERIFY(watcher.wait_for("kz-orba/room-1/state", "answering"));

        struct Case
        {
            const char *object;
            QByteArray payload;
            QByteArray message; // the start of what the receiver must take
            QByteArray state; // empty: a button, which has none
        };
        const Case cases[] = {
            { "aspect", "4:3 TV", "WP_Aspect[4:3]", "4:3 TV" },
            { "display", "Off", "WP_Display[Off]", "Off" },
            { "brightness", "40", "WP_PictureBri[40]", "40" },
            { "input_source", "Hdmi2", "WP_Input[Hdmi2]", "Hdmi2" },
            { "output_resolution", "1280x720", "WP_Output[", "1280x720" },
            { "key_menu", "PRESS", "WP_KeyMenu[", "" },
        };
        for (const Case &c : cases) {
            PtySimulator &sim = rooms.sim(1);
            sim.clear_received();
            const qsizetype from = watcher.count();
            watcher.publish(QStringLiteral("kz-orba/room-1/%1/set").arg(c.object), c.payload);
            QVERIFY2(QTest::qWaitFor(
                         [&] {
                             for (const QByteArray &m : Rooms::writes(sim))
                                 if (m.startsWith(c.message))
                                     return true;
                             return false;
                         },
                         10000),
                c.object);
            if (!c.state.isEmpty())
                QVERIFY2(watcher.wait_for(QStringLiteral("kz-orba/room-1/%1").arg(c.object),
                             c.state, 10000, from),
                    c.object);
        }
        const CliRun run = bridge.stop();
        QCOMPARE(run.status, 0);
        QVERIFY2(run.err.contains("room-1: aspect = 4:3 TV: confirmed"), qPrintable(run.err));
        QVERIFY2(run.err.contains("room-1: key_menu pressed"), qPrintable(run.err));
    }

    // A value the receiver does not take: logged as not confirmed, and the state shows what the
    // receiver holds instead of what was asked.
    void state_shows_what_the_receiver_holds()
    {
        Rooms rooms;
        QVERIFY(rooms.make({ "TX" }));
        PtySimulator &sim = rooms.sim(1);
        // This receiver keeps its saturation at 33 whatever it is sent.
        sim.set_message_hook([&sim](const QByteArray &message) {
            if (message.startsWith("WP_PictureSat[") && !message.contains("[?]"))
                sim.with_model(
                    [](ReceiverModel &model) { model.set_value("WP_PictureSat[", "33"); });
        });
        Broker broker;
        QVERIFY(broker.start());
        BridgeProcess bridge;
        QVERIFY(bridge.start(rooms.words(), broker.url(), { "--interval", "30" }));
        Watcher watcher;
        QVERIFY(watcher.connect(broker.port));
        QVERIFY(watcher.subscribe("kz-orba/#"));
        QVERIFY(watcher.wait_for("kz-orba/room-1/saturation", "50"));
        watcher.publish("kz-orba/room-1/saturation/set", "60");
        QVERIFY(watcher.wait_for("kz-orba/room-1/saturation", "33"));
        QVERIFY(Rooms::writes(sim).contains("WP_PictureSat[60]$\r"));
        const CliRun run = bridge.stop();
        QCOMPARE(run.status, 0);
        QVERIFY2(
            run.err.contains("room-1: saturation = 60: sent, not confirmed"), qPrintable(run.err));
        QVERIFY(!run.err.contains("saturation = 60: confirmed"));
    }

    // The line lost while a value is on it: not confirmed, the receiver unavailable until a
    // poll finds it again.
    void line_lost_during_a_command()
    {
        Rooms rooms;
        QVERIFY(rooms.make({ "TX" }));
        Broker broker;
        QVERIFY(broker.start());
        BridgeProcess bridge;
        QVERIFY(bridge.start(rooms.words(), broker.url(), { "--interval", "1" }));
        Watcher watcher;
        QVERIFY(watcher.connect(broker.port));
        QVERIFY(watcher.subscribe("kz-orba/#"));
        QVERIFY(watcher.wait_for("kz-orba/room-1/availability", "online"));
        SimFaults unplug;
        unplug.hang_up = true;
        unplug.hang_up_only = "WP_Display[";
        rooms.sim(1).set_faults(unplug);
        watcher.publish("kz-orba/room-1/display/set", "Off");
        QVERIFY(rooms.sim(1).wait_for_hang_up(10000));
        QVERIFY(watcher.wait_for("kz-orba/room-1/availability", "offline"));
        rooms.sim(1).set_faults({});
        QVERIFY(rooms.sim(1).restart());
        QVERIFY(watcher.wait_for("kz-orba/room-1/availability", "online", 15000));
        QCOMPARE(watcher.last("kz-orba/room-1/state"), QByteArray("answering"));
        const CliRun run = bridge.stop();
        QCOMPARE(run.status, 0);
        QVERIFY2(
            run.err.contains("room-1: display = Off: sent, not confirmed"), qPrintable(run.err));
    }

    // Values that arrive while the line is in use wait their turn; a newer value for the same
    // setting takes the place of the one waiting, so only the last is sent.
    void newer_value_replaces_the_one_waiting()
    {
        Rooms rooms;
        QVERIFY(rooms.make({ "TX" }));
        Broker broker;
        QVERIFY(broker.start());
        BridgeProcess bridge;
        QVERIFY(bridge.start(rooms.words(), broker.url(), { "--interval", "1" }));
        Watcher watcher;
        QVERIFY(watcher.connect(broker.port));
        QVERIFY(watcher.subscribe("kz-orba/#"));
        QVERIFY(watcher.wait_for("kz-orba/room-1/state", "answering"));
        // Slow replies make a poll last seconds; the values come while one runs.
        SimFaults slow;
        slow.delay_ms = 150;
        rooms.sim(1).set_faults(slow);
        rooms.sim(1).clear_received();
        QVERIFY(rooms.sim(1).wait_for_received(1, 5000));
        for (const QByteArray value : { "11", "12", "13", "14" })
            watcher.publish("kz-orba/room-1/contrast/set", value);
        QVERIFY(watcher.wait_for("kz-orba/room-1/contrast", "14", 20000));
        QList<QByteArray> contrast;
        for (const QByteArray &message : Rooms::writes(rooms.sim(1))) {
            if (message.startsWith("WP_PictureCon["))
                contrast << message;
        }
        QCOMPARE(contrast, (QList<QByteArray> { "WP_PictureCon[14]$\r" }));
        rooms.sim(1).set_faults({});
        QCOMPARE(bridge.stop().status, 0);
    }

    // A payload the model does not take is refused and logged, and nothing reaches the
    // receiver; a good one after them still goes.
    void refused_payloads()
    {
        Rooms rooms;
        QVERIFY(rooms.make({ "TX2" })); // two inputs: Hdmi and Vga
        Broker broker;
        QVERIFY(broker.start());
        BridgeProcess bridge;
        QVERIFY(bridge.start(rooms.words(), broker.url(), { "--interval", "30" }));
        Watcher watcher;
        QVERIFY(watcher.connect(broker.port));
        QVERIFY(watcher.subscribe("kz-orba/#"));
        QVERIFY(watcher.wait_for("kz-orba/room-1/state", "answering"));

        const struct
        {
            const char *object;
            QByteArray payload;
            const char *reason;
        } refused[] = {
            { "aspect", "4:3", "not an entry of the list" },
            { "display", "on", "not an entry of the list" },
            { "hue", "101", "0 .. 100" },
            { "brightness", "-5", "0 .. 100" },
            { "contrast", "", "0 .. 100" },
            { "aspect", "Full\r\nWP_Display[Off]$", "control byte" },
            { "display", QByteArray("On\0", 3), "control byte" },
            { "input_source", "Hdmi2", "not an input of this transmitter" },
            { "key_plus", "press", "PRESS" },
            { "rx_firmware", "V9.99", "read only" },
            { "projector_port", "9600,8,N,1", "no such entity" },
        };
        rooms.sim(1).clear_received();
        for (const auto &r : refused)
            watcher.publish(QStringLiteral("kz-orba/room-1/%1/set").arg(r.object), r.payload);
        // A good command after them: once its state is back, the refused ones were all handled.
        watcher.publish("kz-orba/room-1/hue/set", "7");
        QVERIFY(watcher.wait_for("kz-orba/room-1/hue", "7"));
        QCOMPARE(Rooms::writes(rooms.sim(1)), (QList<QByteArray> { "WP_PictureHue[7]$\r" }));
        const CliRun run = bridge.stop();
        QCOMPARE(run.status, 0);
        const QStringList lines = run.err.split('\n');
        for (const auto &r : refused) {
            const QString start = QStringLiteral("kz-orba-cli: mqtt: room-1: %1: ").arg(r.object);
            const auto line = std::find_if(lines.begin(), lines.end(),
                [&](const QString &l) { return l.startsWith(start) && l.contains(r.reason); });
            QVERIFY2(line != lines.end(), qPrintable(start + r.reason + "\n" + run.err));
            QVERIFY(line->endsWith("nothing was sent"));
        }
        QVERIFY(!run.err.contains('\x1b') && !run.err.contains('\r'));
    }

    // Polls catch what was changed at the receiver itself; a receiver that stops answering
    // turns unavailable and comes back; a line another program holds is reported busy, left
    // alone, and a command for it is not sent.
    void polls_states_and_availability()
    {
        Rooms rooms;
        QVERIFY(rooms.make({ "TX" }));
        Broker broker;
        QVERIFY(broker.start());
        BridgeProcess bridge;
        QVERIFY(bridge.start(rooms.words(), broker.url(), { "--interval", "1" }));
        Watcher watcher;
        QVERIFY(watcher.connect(broker.port));
        QVERIFY(watcher.subscribe("kz-orba/#"));
        QVERIFY(watcher.wait_for("kz-orba/room-1/availability", "online"));
        QVERIFY(watcher.wait_for("kz-orba/room-1/aspect", "Full"));

        // The front panel: the receiver's value changes with no command from here.
        rooms.sim(1).with_model(
            [](ReceiverModel &model) { model.set_value("WP_Aspect[", "16:10"); });
        QVERIFY(watcher.wait_for("kz-orba/room-1/aspect", "16:10 TV"));

        SimFaults mute;
        mute.silent = { QByteArray() };
        rooms.sim(1).set_faults(mute);
        QVERIFY(watcher.wait_for("kz-orba/room-1/availability", "offline"));
        QCOMPARE(watcher.last("kz-orba/room-1/state"), QByteArray("silent"));
        rooms.sim(1).set_faults({});
        QVERIFY(watcher.wait_for("kz-orba/room-1/availability", "online"));
        QCOMPARE(watcher.last("kz-orba/room-1/state"), QByteArray("answering"));

        {
            SerialTransport holder; // the window, say
            // Taken between two polls, as the window takes it.
            QVERIFY(QTest::qWaitFor([&] { return holder.open(rooms.sim(1).link_path()); }, 10000));
            QVERIFY(watcher.wait_for("kz-orba/room-1/state", "busy"));
            rooms.sim(1).clear_received();
            watcher.publish("kz-orba/room-1/display/set", "Off");
            QTest::qWait(1500);
            QVERIFY(rooms.sim(1).received().isEmpty());
            // Busy says nothing of the receiver: it stays available.
            QCOMPARE(watcher.last("kz-orba/room-1/availability"), QByteArray("online"));
        }
        QVERIFY(watcher.wait_for("kz-orba/room-1/state", "answering"));
        const CliRun run = bridge.stop();
        QCOMPARE(run.status, 0);
        QVERIFY2(run.err.contains("room-1: display: not sent: cannot open"), qPrintable(run.err));
        QVERIFY2(run.err.contains("(busy)"), qPrintable(run.err));
    }

    // A value no entry names (an input the transmitter does not have) is not published as a
    // state, and is logged once, not at every poll.
    void unlisted_value_logged_once()
    {
        Rooms rooms;
        QVERIFY(rooms.make({ "TX" }));
        rooms.sim(1).with_model(
            [](ReceiverModel &model) { model.set_value("WP_Input[", "Hdmi3"); });
        Broker broker;
        QVERIFY(broker.start());
        BridgeProcess bridge;
        QVERIFY(bridge.start(rooms.words(), broker.url(), { "--interval", "1" }));
        Watcher watcher;
        QVERIFY(watcher.connect(broker.port));
        QVERIFY(watcher.subscribe("kz-orba/#"));
        QVERIFY(watcher.wait_for("kz-orba/room-1/state", "answering"));
        rooms.sim(1).clear_received();
        // Two more polls.
        QVERIFY(QTest::qWaitFor(
            [&] { return rooms.sim(1).received().count("WP_IdentifyTx[?]$\r") >= 2; }, 15000));
        QCOMPARE(watcher.last("kz-orba/room-1/input_source"), std::nullopt);
        const CliRun run = bridge.stop();
        QCOMPARE(run.status, 0);
        QVERIFY2(run.err.count(
                     "room-1: input_source: the receiver shows \"Hdmi3\", which no entry names")
                == 1,
            qPrintable(run.err));
    }

    // Another transmitter brings other inputs: the input source is announced again with them.
    void transmitter_change_announces_inputs_again()
    {
        Rooms rooms;
        QVERIFY(rooms.make({ "TX" }));
        Broker broker;
        QVERIFY(broker.start());
        BridgeProcess bridge;
        QVERIFY(bridge.start(rooms.words(), broker.url(), { "--interval", "1" }));
        Watcher watcher;
        QVERIFY(watcher.connect(broker.port));
        QVERIFY(watcher.subscribe("#"));
        const QString topic = "homeassistant/select/kz_orba_room-1/input_source/config";
        QVERIFY(
            watcher.wait_for_message([&](const Watcher::Message &m) { return m.topic == topic; }));
        QCOMPARE(
            options_of(configs(watcher).value(topic)), (QStringList { "Hdmi1", "Hdmi2", "Vga" }));
        const qsizetype from = watcher.count();
        rooms.sim(1).with_model([](ReceiverModel &model) { model.set_identify("TX2"); });
        QVERIFY(watcher.wait_for_message(
            [&](const Watcher::Message &m) { return m.topic == topic; }, 10000, from));
        QCOMPARE(options_of(configs(watcher, from).value(topic)), (QStringList { "Hdmi", "Vga" }));
        QVERIFY(watcher.wait_for("kz-orba/room-1/input_source", "Hdmi"));
        QCOMPARE(bridge.stop().status, 0);
    }

    // Home Assistant's birth message brings every configuration and state again.
    void home_assistant_birth()
    {
        Rooms rooms;
        QVERIFY(rooms.make({ "TX" }));
        Broker broker;
        QVERIFY(broker.start());
        BridgeProcess bridge;
        QVERIFY(bridge.start(rooms.words(), broker.url(), { "--interval", "30" }));
        Watcher watcher;
        QVERIFY(watcher.connect(broker.port));
        QVERIFY(watcher.subscribe("#"));
        QVERIFY(watcher.wait_for("kz-orba/room-1/state", "answering"));
        QTest::qWait(200);
        const qsizetype from = watcher.count();
        watcher.publish("homeassistant/status", "online");
        QVERIFY(watcher.wait_for_message(
            [](const Watcher::Message &m) { return m.topic == "kz-orba/room-1/aspect"; }, 5000,
            from));
        QTRY_COMPARE(configs(watcher, from).size(), entity_count_of_a_room);
        // Its last will ("offline") is no reason to say anything.
        const qsizetype after = watcher.count();
        watcher.publish("homeassistant/status", "offline");
        QTest::qWait(500);
        QCOMPARE(configs(watcher, after).size(), 0);
        QCOMPARE(bridge.stop().status, 0);
    }

    // The broker stops and comes back on the same port, its retained messages gone: the bridge
    // connects again and announces and publishes everything again.
    void broker_restart()
    {
        Rooms rooms;
        QVERIFY(rooms.make({ "TX" }));
        Broker broker;
        QVERIFY(broker.start());
        BridgeProcess bridge;
        QVERIFY(bridge.start(rooms.words(), broker.url(), { "--interval", "30" }));
        {
            Watcher watcher;
            QVERIFY(watcher.connect(broker.port));
            QVERIFY(watcher.subscribe("kz-orba/#"));
            QVERIFY(watcher.wait_for("kz-orba/room-1/state", "answering"));
        }
        const quint16 port = broker.port;
        broker.stop();
        QTest::qWait(1500);
        QVERIFY(bridge.process.running());
        Broker again;
        QVERIFY(again.start("allow_anonymous true\n", port));
        Watcher watcher;
        QVERIFY(watcher.connect(port));
        QVERIFY(watcher.subscribe("#"));
        QVERIFY(watcher.wait_for("kz-orba/bridge/availability", "online", 20000));
        QVERIFY(watcher.wait_for("kz-orba/room-1/aspect", "Full"));
        QTRY_COMPARE_WITH_TIMEOUT(configs(watcher).size(), entity_count_of_a_room, 10000);
        const CliRun run = bridge.stop();
        QCOMPARE(run.status, 0);
        QVERIFY2(run.err.contains("is away"), qPrintable(run.err));
    }

    // A broker that is not there yet is asked again, less and less often, and once it is
    // there the bridge connects; one that takes each connection and drops it at once is not
    // asked in a hot loop either.
    void broker_away_is_asked_again_with_backoff()
    {
        Rooms rooms;
        QVERIFY(rooms.make({ "TX" }));
        const quint16 port = free_port();
        BridgeProcess bridge;
        QVERIFY(bridge.start(rooms.words(), QStringLiteral("mqtt://127.0.0.1:%1").arg(port)));
        QTest::qWait(1500);
        Broker broker;
        QVERIFY(broker.start("allow_anonymous true\n", port));
        Watcher watcher;
        QVERIFY(watcher.connect(port));
        QVERIFY(watcher.subscribe("kz-orba/#"));
        QVERIFY(watcher.wait_for("kz-orba/room-1/state", "answering", 15000));
        QCOMPARE(watcher.last("kz-orba/bridge/availability"), QByteArray("online"));
        CliRun run = bridge.stop();
        QCOMPARE(run.status, 0);
        // Said once, not at every attempt.
        QCOMPARE(run.err.count("is away"), 1);

        QTcpServer dropper;
        QVERIFY(dropper.listen(QHostAddress::LocalHost, 0));
        int connections = 0;
        QObject::connect(&dropper, &QTcpServer::newConnection, &dropper, [&] {
            while (QTcpSocket *socket = dropper.nextPendingConnection()) {
                ++connections;
                socket->abort();
                socket->deleteLater();
            }
        });
        BridgeProcess dropped;
        QVERIFY(dropped.start(
            rooms.words(), QStringLiteral("mqtt://127.0.0.1:%1").arg(dropper.serverPort())));
        QTest::qWait(6000);
        QVERIFY(dropped.process.running());
        QVERIFY2(connections >= 2 && connections <= 6, qPrintable(QString::number(connections)));
        QCOMPARE(dropped.stop().status, 0);
    }

    // Killed with no chance to say goodbye: the broker's last will says offline.
    void killed_bridge_leaves_its_last_will()
    {
        Rooms rooms;
        QVERIFY(rooms.make({ "TX" }));
        Broker broker;
        QVERIFY(broker.start());
        BridgeProcess bridge;
        QVERIFY(bridge.start(rooms.words(), broker.url()));
        Watcher watcher;
        QVERIFY(watcher.connect(broker.port));
        QVERIFY(watcher.subscribe("kz-orba/bridge/availability"));
        QVERIFY(watcher.wait_for("kz-orba/bridge/availability", "online"));
        bridge.process.send(SIGKILL);
        QCOMPARE(bridge.process.finish(5000).signal, SIGKILL);
        QVERIFY(watcher.wait_for("kz-orba/bridge/availability", "offline"));
    }

    // SIGTERM and SIGINT: "offline" published (retained), the connection closed, status 0.
    void stop_signals_publish_offline_data()
    {
        QTest::addColumn<int>("signal");
        QTest::newRow("SIGTERM") << int(SIGTERM);
        QTest::newRow("SIGINT") << int(SIGINT);
    }
    void stop_signals_publish_offline()
    {
        QFETCH(int, signal);
        Rooms rooms;
        QVERIFY(rooms.make({ "TX" }));
        Broker broker;
        QVERIFY(broker.start());
        BridgeProcess bridge;
        QVERIFY(bridge.start(rooms.words(), broker.url(), { "--client-id", "kz-orba-test" }));
        Watcher watcher;
        QVERIFY(watcher.connect(broker.port));
        QVERIFY(watcher.subscribe("kz-orba/bridge/availability"));
        QVERIFY(watcher.wait_for("kz-orba/bridge/availability", "online"));
        bridge.process.send(signal);
        const CliRun run = bridge.process.finish(10000);
        QCOMPARE(run.status, 0);
        QVERIFY(watcher.wait_for("kz-orba/bridge/availability", "offline"));
        // The goodbye was the bridge's own, not the broker's last will.
        QTRY_VERIFY(broker.log().contains("Client kz-orba-test disconnected."));
        QVERIFY2(!broker.log().contains("Client kz-orba-test closed its connection"),
            qPrintable(broker.log()));
        // Retained: a client that comes later reads it too.
        Watcher later;
        QVERIFY(later.connect(broker.port));
        QVERIFY(later.subscribe("kz-orba/bridge/availability"));
        QVERIFY(later.wait_for("kz-orba/bridge/availability", "offline"));
    }

    // A broker with a password file made by mosquitto_passwd: the right password connects, a
    // wrong one ends the bridge at once with the broker's answer, after one attempt.
    void password_file()
    {
        const QString passwd = QStandardPaths::findExecutable("mosquitto_passwd");
        if (passwd.isEmpty())
            QSKIP("mosquitto_passwd is not installed");
        Rooms rooms;
        QVERIFY(rooms.make({ "TX" }));
        Broker broker;
        const QString users = broker.dir.filePath("users");
        QVERIFY(run(passwd, { "-c", "-b", users, "bridge", "s3cret word" }));
        QVERIFY(broker.start("allow_anonymous false\npassword_file " + users.toUtf8() + "\n"));
        const QString right = write_file(rooms.dir.filePath("right"), "s3cret word\n");
        const QString wrong = write_file(rooms.dir.filePath("wrong"), "secret word\n");

        {
            BridgeProcess bridge;
            QVERIFY(bridge.start(
                rooms.words(), broker.url(), { "--username", "bridge", "--password-file", right }));
            Watcher watcher;
            Watcher::Options user;
            user.username = "bridge";
            user.password = "s3cret word";
            QVERIFY(watcher.connect(broker.port, user));
            QVERIFY(watcher.subscribe("kz-orba/#"));
            QVERIFY(watcher.wait_for("kz-orba/room-1/state", "answering"));
            QCOMPARE(bridge.stop().status, 0);
        }
        const int attempts_before = int(broker.log().count("New connection from"));
        CliProcess refused;
        QElapsedTimer clock;
        clock.start();
        QVERIFY(refused.start(rooms.words()
            + QStringList { "mqtt", "--broker", broker.url(), "--username", "bridge",
                "--password-file", wrong }));
        const CliRun ended = refused.finish(10000);
        QCOMPARE(ended.status, 3);
        QVERIFY2(
            ended.err.contains("refused the connection") && ended.err.contains("not authorised"),
            qPrintable(ended.err));
        QVERIFY(clock.elapsed() < 5000);
        QCOMPARE(int(broker.log().count("New connection from")) - attempts_before, 1);
        QVERIFY(!ended.err.contains("s3cret") && !ended.err.contains("secret word"));

        // A password file that cannot be read, and one without --username: nothing connects.
        for (const QStringList &words :
            { QStringList { "--username", "bridge", "--password-file", rooms.dir.filePath("none") },
                QStringList { "--password-file", right } }) {
            const CliRun bad
                = run_cli(rooms.words() + QStringList { "mqtt", "--broker", broker.url() } + words);
            QCOMPARE(bad.status, 2);
            QVERIFY2(bad.err.contains("nothing was connected"), qPrintable(bad.err));
        }
    }

    // mqtts:// with a CA made here: the broker's certificate checked against it; another CA's
    // certificate ends the bridge with the reason; a CA file that holds no certificate is
    // refused before anything connects.
    void tls_with_a_test_ca()
    {
        if (openssl().isEmpty())
            QSKIP("openssl is not installed");
        Rooms rooms;
        QVERIFY(rooms.make({ "TX" }));
        Broker broker;
        const QString ca = make_ca_and_server(broker.dir, "good");
        const QString other_ca = make_ca_and_server(broker.dir, "other");
        QVERIFY(!ca.isEmpty() && !other_ca.isEmpty());
        QVERIFY(broker.start("allow_anonymous true\ncafile " + ca.toUtf8() + "\ncertfile "
            + broker.dir.filePath("good-server.pem").toUtf8() + "\nkeyfile "
            + broker.dir.filePath("good-server.key").toUtf8() + "\n"));
        const QString url = QStringLiteral("mqtts://127.0.0.1:%1").arg(broker.port);
        {
            BridgeProcess bridge;
            QVERIFY(bridge.start(rooms.words(), url, { "--ca-file", ca }));
            Watcher watcher;
            Watcher::Options tls;
            tls.ca_file = ca;
            QVERIFY(watcher.connect(broker.port, tls));
            QVERIFY(watcher.subscribe("kz-orba/#"));
            QVERIFY(watcher.wait_for("kz-orba/room-1/state", "answering"));
            QCOMPARE(bridge.stop().status, 0);
        }
        CliProcess untrusted;
        QVERIFY(untrusted.start(
            rooms.words() + QStringList { "mqtt", "--broker", url, "--ca-file", other_ca }));
        const CliRun ended = untrusted.finish(15000);
        QVERIFY2(ended.status == 3, qPrintable(ended.err));
        QVERIFY2(ended.err.contains("certificate verify failed"), qPrintable(ended.err));

        const QString not_pem = write_file(rooms.dir.filePath("not.pem"), "hello\n");
        const CliRun bad = run_cli(
            rooms.words() + QStringList { "mqtt", "--broker", url, "--ca-file", not_pem });
        QCOMPARE(bad.status, 2);
        QVERIFY2(bad.err.contains("--ca-file"), qPrintable(bad.err));
        // A CA file for a broker without TLS is a slip.
        const CliRun plain = run_cli(rooms.words()
            + QStringList { "mqtt", "--broker",
                QStringLiteral("mqtt://127.0.0.1:%1").arg(broker.port), "--ca-file", ca });
        QCOMPARE(plain.status, 2);
    }
};

QTEST_GUILESS_MAIN(TestMqttBridge)
#include "test_mqtt_bridge.moc"
