// The real kz-orba-cli status, watch and serve against simulated receivers on ptys and on TCP:
// every state from what really happens on a line, the exit statuses, the changes watch prints,
// and the exporter's answers, its refusal of unknown targets and its shared probes.
#include "tests/watching/watch_fixture.h"

#include "tests/support/deaf_listener.h"
#include "tests/support/sanitizers.h"

#include <QJsonArray>
#include <QProcess>
#include <QSignalSpy>
#include <QStandardPaths>

using namespace watch_test;

class TestWatch : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // Each state from a real line, on a pty and over TCP, in text and in JSON.
    void status_states_data()
    {
        QTest::addColumn<QString>("kind"); // pty, tcp, rfc2217, missing, refused, deaf
        // 0 none, 1 silent, 2 noise; on rfc2217, 3 a subnegotiation before each reply never
        // ended, 4 the baud rate answered in five bytes.
        QTest::addColumn<int>("fault");
        QTest::addColumn<bool>("held");
        QTest::addColumn<QString>("state");
        QTest::addColumn<int>("status");
        QTest::newRow("pty answering") << "pty" << 0 << false << "answering" << 0;
        QTest::newRow("tcp answering") << "tcp" << 0 << false << "answering" << 0;
        QTest::newRow("pty silent") << "pty" << 1 << false << "silent" << 1;
        QTest::newRow("tcp silent") << "tcp" << 1 << false << "silent" << 1;
        QTest::newRow("pty garbled") << "pty" << 2 << false << "garbled" << 1;
        QTest::newRow("tcp garbled") << "tcp" << 2 << false << "garbled" << 1;
        QTest::newRow("pty held by another program") << "pty" << 0 << true << "busy" << 3;
        QTest::newRow("gateway held by another client") << "tcp" << 0 << true << "busy" << 3;
        QTest::newRow("no such device") << "missing" << 0 << false << "unreachable" << 3;
        QTest::newRow("connection refused") << "refused" << 0 << false << "unreachable" << 3;
        QTest::newRow("gateway does not answer") << "deaf" << 0 << false << "unreachable" << 3;
        QTest::newRow("rfc2217 answering") << "rfc2217" << 0 << false << "answering" << 0;
        QTest::newRow("rfc2217 replies swallowed by an unended subnegotiation")
            << "rfc2217" << 3 << false << "garbled" << 1;
        QTest::newRow("rfc2217 baud rate answered in five bytes")
            << "rfc2217" << 4 << false << "unreachable" << 3;
    }

    void status_states()
    {
        QFETCH(QString, kind);
        QFETCH(int, fault);
        QFETCH(bool, held);
        QFETCH(QString, state);
        QFETCH(int, status);
        Fleet fleet;
        SimFaults faults = fault == 1 ? silent() : fault == 2 ? noisy() : SimFaults {};
        faults.telnet = fault == 3 ? TelnetFault::Unended
            : fault == 4           ? TelnetFault::BaudLength
                                   : TelnetFault::None;
        DeafListener deaf;
        QString port;
        if (kind == "pty")
            port = fleet.pty(faults, held);
        else if (kind == "tcp" || kind == "rfc2217")
            port = fleet.tcp(faults, held, kind == "rfc2217");
        else if (kind == "missing")
            port = fleet.dir.filePath("unplugged");
        else if (kind == "refused")
            port = refused_address();
        else
            port = deaf.address();
        QVERIFY(!port.isEmpty());

        const CliRun text = run_cli({ "--port", port, "status" }, own_folder);
        QCOMPARE(text.status, status);
        QVERIFY2(text.out.startsWith(port + ": " + state), qPrintable(text.out));
        QVERIFY2(
            QRegularExpression("\\(\\d+ ms\\)").match(text.out).hasMatch(), qPrintable(text.out));
        if (state == "answering")
            QVERIFY2(text.out.contains("transmitter TX, rx_firmware ")
                    && text.out.contains("display On, input_source Hdmi1"),
                qPrintable(text.out));
        // What the gateway did, in the receiver's line.
        if (fault == 3)
            QVERIFY2(text.out.contains("no complete reply within 302 ms (received only "
                                       "\"\\xFF\\xFA,WP_IdentifyTx[TX]$\\x0D\")"),
                qPrintable(text.out));
        if (fault == 4)
            QVERIFY2(text.out.contains("answered SET-BAUDRATE wrongly: 5 bytes of value "
                                       "(00 00 01 c2 00) where the answer has 4, so the serial "
                                       "settings are not confirmed"),
                qPrintable(text.out));

        const CliRun json = run_cli({ "--port", port, "--json", "status" }, own_folder);
        QCOMPARE(json.status, status);
        const QJsonObject root = json_object(json.out);
        QCOMPARE(root.value("schema").toInt(), 1);
        const QJsonObject receiver = root.value("receivers").toArray().first().toObject();
        QCOMPARE(receiver.value("port").toString(), port);
        QCOMPARE(receiver.value("state").toString(), state);
        QCOMPARE(receiver.value("status").toInt(), status);
        QVERIFY(receiver.value("round_trip_ms").isDouble());
        QCOMPARE(receiver.value("error").isNull(), state == "answering");
        if (state == "answering")
            QCOMPARE(
                receiver.value("settings").toObject().value("input_source").toString(), "Hdmi1");
        // A line held by another program is left alone: nothing reaches its receiver.
        if (held && kind == "pty")
            QVERIFY(fleet.ptys.front()->received().isEmpty());
        if (held && kind == "tcp")
            QVERIFY(fleet.tcps.front()->connected() && fleet.tcp_holders.front()->is_open());
    }

    // An input that no entry of the transmitter's list names (Hdmi3 from a three-input TX) is
    // shown as the receiver sent it, escaped, everywhere a person or an alert looks, and the
    // receiver does not count as showing what it should.
    void an_input_in_no_list_is_shown_as_read()
    {
        Fleet fleet;
        const QString port = fleet.tcp();
        fleet.tcps.front()->model().set_value("WP_Input[", "Hdmi3");
        const CliRun text = run_cli({ "--port", port, "status" }, own_folder);
        QCOMPARE(text.status, 1);
        QVERIFY2(text.out.contains("answering: ")
                && text.out.contains("input_source \"Hdmi3\" (not in the list)"),
            qPrintable(text.out));

        const CliRun json = run_cli({ "--port", port, "--json", "status" }, own_folder);
        QCOMPARE(json.status, 1);
        const QJsonObject receiver
            = json_object(json.out).value("receivers").toArray().first().toObject();
        QCOMPARE(receiver.value("state").toString(), "answering");
        QVERIFY(receiver.value("settings").toObject().value("input_source").isNull());
        QVERIFY2(receiver.value("notes")
                     .toObject()
                     .value("input_source")
                     .toString()
                     .contains("\"Hdmi3\""),
            qPrintable(json.out));

        const QString ports = write_file(fleet.dir, "receivers.txt", "room = " + port + "\n");
        Exporter exporter;
        QVERIFY(exporter.start({ "--ports-file", ports }));
        Http http;
        const Http::Answer answer = http.fetch(exporter.base + "/probe?target=room");
        QCOMPARE(sample(answer.body, "kz_orba_up"), std::optional<double>(1));
        QCOMPARE(sample(answer.body, "kz_orba_input{input=\"Hdmi3\"}"), std::optional<double>(1));
        QCOMPARE(sample(answer.body, "kz_orba_input{input=\"Hdmi1\"}"), std::optional<double>(0));
    }

    void status_of_a_building_named_in_a_ports_file()
    {
        Fleet fleet;
        const QString room1 = fleet.tcp();
        const QString room2 = fleet.tcp(silent());
        const QString lobby = fleet.pty();
        const QString ports = write_file(fleet.dir, "receivers.txt",
            "# the building\nroom-101 = " + room1 + "\nroom-102=" + room2 + "\n" + lobby + "\n\n");
        const CliRun run = run_cli({ "--ports-file", ports, "--json", "status" }, own_folder);
        // The worst state decides: one silent receiver.
        QCOMPARE(run.status, 1);
        const QJsonArray receivers = json_object(run.out).value("receivers").toArray();
        QCOMPARE(receivers.size(), 3);
        QCOMPARE(receivers[0].toObject().value("name").toString(), "room-101");
        QCOMPARE(receivers[0].toObject().value("port").toString(), room1);
        QCOMPARE(receivers[0].toObject().value("state").toString(), "answering");
        QCOMPARE(receivers[1].toObject().value("name").toString(), "room-102");
        QCOMPARE(receivers[1].toObject().value("state").toString(), "silent");
        QCOMPARE(receivers[2].toObject().value("name").toString(), lobby);

        const CliRun text
            = run_cli({ "--ports-file", ports, "--port", refused_address(), "status" }, own_folder);
        QCOMPARE(text.status, 3);
        const QStringList lines = text.out.split('\n', Qt::SkipEmptyParts);
        QCOMPARE(lines.size(), 4);
        QVERIFY(lines[0].startsWith("room-101: answering"));
        QVERIFY(lines[1].startsWith("room-102: silent"));
        QVERIFY(lines[3].contains(": unreachable"));
    }

    void status_refuses_a_bad_ports_file_before_opening_anything()
    {
        Fleet fleet;
        const QString room = fleet.pty();
        const QString ports
            = write_file(fleet.dir, "p", "room-1 = " + room + "\nroom 2 = " + room + "\n");
        const CliRun run = run_cli({ "--ports-file", ports, "status" }, own_folder);
        QCOMPARE(run.status, 2);
        QVERIFY2(run.err.contains("line 2"), qPrintable(run.err));
        QVERIFY(fleet.ptys.front()->received().isEmpty());
    }

    // watch prints a receiver's first state, then only what changes, and ends on SIGTERM.
    void watch_prints_changes_only()
    {
        Fleet fleet;
        const QString port = fleet.pty();
        PtySimulator &sim = *fleet.ptys.front();
        CliProcess watch(own_folder);
        QVERIFY(watch.start({ "--port", port, "watch", "--interval", "0.2" }));
        const QString &out = watch.out();
        const auto read_until = [&](const QString &text) { return watch.wait_for_output(text); };
        QVERIFY2(read_until("answering"), qPrintable(out));
        // Several rounds with nothing new print nothing.
        QVERIFY(sim.wait_for_received(12, 5000));
        QCOMPARE(watch.out().count('\n'), 1);

        sim.with_model([](ReceiverModel &m) { m.set_value("WP_Input[", "Hdmi2"); });
        QVERIFY2(read_until("input_source Hdmi1 -> Hdmi2"), qPrintable(out));
        sim.with_model([](ReceiverModel &m) { m.set_value("WP_Display[", "Off"); });
        QVERIFY2(read_until("display On -> Off"), qPrintable(out));
        // An input no list names is a change too, shown as the receiver sent it.
        sim.with_model([](ReceiverModel &m) { m.set_value("WP_Input[", "Hdmi3"); });
        QVERIFY2(read_until("input_source Hdmi2 -> \"Hdmi3\" (not in the list)"), qPrintable(out));
        sim.with_model([](ReceiverModel &m) { m.set_value("WP_Input[", "Hdmi\x1b"); });
        QVERIFY2(read_until("-> \"Hdmi\\x1B\" (not in the list)"), qPrintable(out));
        sim.set_faults(silent());
        QVERIFY2(read_until("silent (was answering)"), qPrintable(out));
        sim.set_faults({});
        QVERIFY2(read_until("answering (was silent)"), qPrintable(out));
        // Each line begins with the time.
        for (const QString &line : out.split('\n', Qt::SkipEmptyParts))
            QVERIFY2(QRegularExpression(
                         "^\\d{4}-\\d\\d-\\d\\dT\\d\\d:\\d\\d:\\d\\d\\.\\d{3}[+-]\\d\\d:\\d\\d ")
                         .match(line)
                         .hasMatch(),
                qPrintable(line));

        QElapsedTimer clock;
        clock.start();
        watch.send(SIGTERM);
        QCOMPARE(watch.finish(5000).status, 0);
        QVERIFY(clock.elapsed() < 2000);
        // The line was closed: another program can open it now.
        SerialTransport after;
        QVERIFY2(after.open(port), qPrintable(after.open_error()));
    }

    void watch_json_is_one_object_a_line()
    {
        Fleet fleet;
        const QString answering = fleet.tcp();
        const QString held = fleet.tcp({}, true);
        CliProcess watch(own_folder);
        QVERIFY(watch.start(
            { "--port", answering, "--port", held, "--json", "watch", "--interval", "300ms" }));
        watch.wait_for_output([](const QString &out) { return out.count('\n') >= 2; });
        watch.send(SIGINT);
        const CliRun run = watch.finish(15000);
        QCOMPARE(run.status, 0);
        const QList<QByteArray> lines = run.out.toUtf8().split('\n');
        QCOMPARE(lines.size(), 3); // two objects and the end of the last line
        QMap<QString, QString> states;
        for (const QByteArray &line : lines.mid(0, 2)) {
            QJsonParseError error;
            const QJsonObject object = QJsonDocument::fromJson(line, &error).object();
            QCOMPARE(error.error, QJsonParseError::NoError);
            QVERIFY(object.value("time").isString());
            QVERIFY(object.value("was").isNull());
            states[object.value("port").toString()] = object.value("state").toString();
        }
        QCOMPARE(states.value(answering), "answering");
        QCOMPARE(states.value(held), "busy");
    }

    // watch and serve pick a room of the building file by its name, as every command does.
    void watch_and_serve_pick_a_room_by_name()
    {
        Fleet fleet;
        const QString room_a = fleet.tcp();
        const QString room_b = fleet.tcp();
        const QString building = write_file(
            fleet.dir, "building.txt", "room-a = " + room_a + "\nroom-b = " + room_b + "\n");
        CliProcess watch(own_folder);
        QVERIFY(watch.start({ "--ports-file", building, "--port", "room-b", "--json", "watch",
            "--interval", "300ms" }));
        QVERIFY(watch.wait_for_output([](const QString &out) { return out.contains('\n'); }));
        // A few more rounds: still only room-b.
        QTest::qWait(700);
        watch.send(SIGTERM);
        const CliRun run = watch.finish(5000);
        QCOMPARE(run.status, 0);
        const QList<QByteArray> lines = run.out.toUtf8().split('\n');
        QCOMPARE(lines.size(), 2); // room-b's first state, then nothing changed
        const QJsonObject object = QJsonDocument::fromJson(lines.first()).object();
        QCOMPARE(object.value("name").toString(), "room-b");
        QCOMPARE(object.value("port").toString(), room_b);
        QCOMPARE(object.value("state").toString(), "answering");

        Exporter exporter;
        QVERIFY(exporter.start({ "--ports-file", building, "--port", "room-b" }));
        Http http;
        QCOMPARE(http.fetch(exporter.base + "/probe?target=room-b").status, 200);
        QCOMPARE(http.fetch(exporter.base + "/probe?target=room-a").status, 400);
    }

    // Rounds never overlap on a line: a slow receiver behind a gateway that gives the line to the
    // newest client would lose a probe to the next one, and show it.
    void watch_never_probes_one_line_twice_at_once()
    {
        Fleet fleet;
        SimFaults slow;
        slow.delay_ms = 150; // a probe takes about a second
        const QString port = fleet.tcp(slow);
        int connections = 0, drops = 0;
        connect(fleet.tcps.front().get(), &TcpSimulator::client_connected, this,
            [&] { ++connections; });
        connect(fleet.tcps.front().get(), &TcpSimulator::client_gone, this, [&] {
            if (fleet.tcps.front()->connected())
                ++drops; // another connection took the line over
        });
        CliProcess watch(own_folder);
        QVERIFY(watch.start({ "--port", port, "watch", "--interval", "0.1" }));
        QVERIFY(QTest::qWaitFor([&] { return connections >= 3; }, 15000));
        watch.send(SIGTERM);
        const QString out = watch.finish(20000).out;
        QCOMPARE(drops, 0);
        QCOMPARE(out.count('\n'), 1);
        QVERIFY2(out.contains(": answering"), qPrintable(out));
    }

    void watch_refuses_a_bad_interval()
    {
        for (const char *interval : { "0", "-3", "abc", "0.05", "2d" }) {
            const CliRun run
                = run_cli({ "--port", "/dev/null", "watch", "--interval", interval }, own_folder);
            QCOMPARE(run.status, 2);
            QVERIFY2(run.err.contains("--interval takes seconds"), qPrintable(run.err));
        }
    }

    // The exporter: a known target probed, an unknown one refused without a line opened.
    void exporter_probes_known_targets_only()
    {
        Fleet fleet;
        const QString room = fleet.tcp();
        const QString stranger = fleet.pty(); // a receiver not in the ports file
        QTcpServer other_host;
        QVERIFY(other_host.listen(QHostAddress::LocalHost, 0));
        const QString ports = write_file(fleet.dir, "receivers.txt", "room-204 = " + room + "\n");
        Exporter exporter;
        QVERIFY(exporter.start({ "--ports-file", ports }));
        Http http;

        const Http::Answer answer = http.fetch(exporter.base + "/probe?target=room-204");
        QCOMPARE(answer.status, 200);
        QCOMPARE(sample(answer.body, "kz_orba_up"), std::optional<double>(1));
        QCOMPARE(
            sample(answer.body, "kz_orba_state{state=\"answering\"}"), std::optional<double>(1));
        QCOMPARE(sample(answer.body, "kz_orba_state{state=\"silent\"}"), std::optional<double>(0));
        QCOMPARE(sample(answer.body, "kz_orba_input{input=\"Hdmi1\"}"), std::optional<double>(1));
        QCOMPARE(sample(answer.body, "kz_orba_input{input=\"Hdmi2\"}"), std::optional<double>(0));
        QCOMPARE(sample(answer.body, "kz_orba_display_on"), std::optional<double>(1));
        QVERIFY(answer.body.contains("kz_orba_info{transmitter=\"TX\",firmware=\""));
        QVERIFY(sample(answer.body, "kz_orba_probe_duration_seconds").value_or(0) > 0);
        // By its port as the ports file writes it, too.
        QCOMPARE(
            http.fetch(exporter.base + "/probe?target=" + QUrl::toPercentEncoding(room)).status,
            200);

        const QString unknown[]
            = { stranger, "tcp://127.0.0.1:" + QString::number(other_host.serverPort()), "room-999",
                  "", "../room-204" };
        for (const QString &target : unknown) {
            const Http::Answer refused
                = http.fetch(exporter.base + "/probe?target=" + QUrl::toPercentEncoding(target));
            QCOMPARE(refused.status, 400);
            QVERIFY(!refused.body.contains("kz_orba_up"));
        }
        QCOMPARE(http.fetch(exporter.base + "/probe").status, 400);
        QTest::qWait(100);
        QVERIFY(!other_host.hasPendingConnections());
        QVERIFY(fleet.ptys.front()->received().isEmpty());
        SerialTransport free_line;
        QVERIFY(free_line.open(stranger));

        const Http::Answer own = http.fetch(exporter.base + "/metrics");
        QCOMPARE(own.status, 200);
        QCOMPARE(sample(own.body, "kz_orba_exporter_refused_total"), std::optional<double>(6));
        QCOMPARE(sample(own.body, "kz_orba_exporter_probes_total{state=\"answering\"}"),
            std::optional<double>(2));
        QCOMPARE(sample(own.body, "kz_orba_exporter_targets"), std::optional<double>(1));
        QCOMPARE(http.fetch(exporter.base + "/nothing").status, 404);
        QCOMPARE(exporter.stop(), 0);
    }

    void exporter_states_of_a_fleet()
    {
        Fleet fleet;
        DeafListener deaf;
        const QString answering = fleet.tcp(), quiet = fleet.tcp(silent());
        const QString garbled = fleet.pty(noisy()), busy = fleet.pty({}, true);
        const QString busy_gateway = fleet.tcp({}, true);
        const QString ports = write_file(fleet.dir, "receivers.txt",
            "answering = " + answering + "\nsilent = " + quiet + "\ngarbled = " + garbled
                + "\nbusy = " + busy + "\nbusy-gateway = " + busy_gateway
                + "\nunplugged = " + fleet.dir.filePath("unplugged")
                + "\nrefused = " + refused_address() + "\ndeaf = " + deaf.address() + "\n");
        Exporter exporter;
        QVERIFY(exporter.start({ "--ports-file", ports }));
        Http http;
        const QMap<QString, QString> expected { { "answering", "answering" },
            { "silent", "silent" }, { "garbled", "garbled" }, { "busy", "busy" },
            { "busy-gateway", "busy" }, { "unplugged", "unreachable" },
            { "refused", "unreachable" }, { "deaf", "unreachable" } };
        // All at once, as Prometheus scrapes them.
        QMap<QString, QNetworkReply *> replies;
        for (auto it = expected.begin(); it != expected.end(); ++it)
            replies[it.key()] = http.get(exporter.base + "/probe?target=" + it.key());
        for (auto it = expected.begin(); it != expected.end(); ++it) {
            const Http::Answer answer = Http::wait(replies[it.key()]);
            QCOMPARE(answer.status, 200);
            QCOMPARE(sample(answer.body, "kz_orba_state{state=\"" + it.value().toLatin1() + "\"}"),
                std::optional<double>(1));
            QCOMPARE(sample(answer.body, "kz_orba_up"),
                std::optional<double>(it.value() == "answering" ? 1 : 0));
        }
        // The held pty was not touched.
        QVERIFY(fleet.ptys[1]->received().isEmpty());
    }

    // Scrapes of one line while it is probed share the probe instead of opening it twice.
    void exporter_shares_a_probe_under_way()
    {
        Fleet fleet;
        SimFaults slow;
        slow.delay_ms = 100;
        const QString port = fleet.pty(slow);
        const QString ports = write_file(
            fleet.dir, "receivers.txt", "room-1 = " + port + "\nroom-1-again = " + port + "\n");
        Exporter exporter;
        QVERIFY(exporter.start({ "--ports-file", ports }));
        Http http;
        QList<QNetworkReply *> replies;
        for (const char *target : { "room-1", "room-1", "room-1-again" })
            replies << http.get(exporter.base + "/probe?target=" + target);
        for (QNetworkReply *reply : replies) {
            const Http::Answer answer = Http::wait(reply);
            QCOMPARE(answer.status, 200);
            // No scrape found the line busy with another probe of the exporter's own.
            QCOMPARE(sample(answer.body, "kz_orba_up"), std::optional<double>(1));
        }
        // One probe: its four queries.
        QCOMPARE(fleet.ptys.front()->received().size(), 4);
        const Http::Answer own = http.fetch(exporter.base + "/metrics");
        QCOMPARE(sample(own.body, "kz_orba_exporter_shared_total"), std::optional<double>(2));
    }

    // Scrapers that hang up before their answer: the probe's end finds their connections gone
    // and answers the others; probes nobody waits for any more are not made.
    void exporter_outlives_scrapers_that_give_up()
    {
        Fleet fleet;
        SimFaults slow;
        // Slow enough that room-0's probe outlasts the scrapers' giving up, even loaded.
        slow.delay_ms = 250;
        QString ports_text;
        for (int i = 0; i < 4; ++i)
            ports_text += QStringLiteral("room-%1 = %2\n").arg(i).arg(fleet.tcp(slow));
        const QString ports = write_file(fleet.dir, "receivers.txt", ports_text);
        Exporter exporter;
        QVERIFY(exporter.start({ "--ports-file", ports, "--jobs", "1" }));
        Http http;
        QList<QNetworkReply *> given_up;
        for (int i = 0; i < 4; ++i)
            given_up << http.get(exporter.base + "/probe?target=room-" + QString::number(i));
        QNetworkReply *kept = http.get(exporter.base + "/probe?target=room-0");
        // Every scrape has reached the exporter (room-0 probed, the kept one sharing it, the
        // three others queued) before their scrapers give up; a fixed wait lost that race on a
        // loaded machine.
        QTRY_VERIFY_WITH_TIMEOUT(
            [&] {
                const QByteArray own = http.fetch(exporter.base + "/metrics").body;
                return sample(own, "kz_orba_exporter_probes_queued") == std::optional<double>(3)
                    && sample(own, "kz_orba_exporter_shared_total") == std::optional<double>(1);
            }(),
            10000);
        for (QNetworkReply *reply : given_up)
            reply->abort();
        const Http::Answer answer = Http::wait(kept);
        QCOMPARE(answer.status, 200);
        QCOMPARE(sample(answer.body, "kz_orba_up"), std::optional<double>(1));
        QTRY_COMPARE_WITH_TIMEOUT(
            sample(http.fetch(exporter.base + "/metrics").body, "kz_orba_exporter_probes_running"),
            std::optional<double>(0), 10000);
        // Each given-up scrape's probe was either left out or made: the exporter sees a scraper
        // go only when it next reads from its connection, which Qt HTTP Server does not do at
        // once, so on a loaded machine one may still look connected when its turn comes.
        const QByteArray own = http.fetch(exporter.base + "/metrics").body;
        const double abandoned = sample(own, "kz_orba_exporter_abandoned_total").value_or(-1);
        const double made
            = sample(own, "kz_orba_exporter_probes_total{state=\"answering\"}").value_or(-1);
        QVERIFY2(abandoned >= 0 && abandoned + (made - 1) == 3, own.constData());
        QCOMPARE(sample(http.fetch(exporter.base + "/probe?target=room-3").body, "kz_orba_up"),
            std::optional<double>(1));
        QCOMPARE(exporter.stop(), 0);
    }

    // More scrapers than descriptors: the exporter refuses what it cannot take, and takes
    // connections again once they are free.
    void exporter_listens_again_after_running_out_of_descriptors()
    {
#if KZ_UNDER_ASAN
        // Starved of descriptors, UBSan's vptr check reports a fault that is not there and halts
        // the run; the normal build runs this case.
        QSKIP("no descriptors left: UBSan's vptr check reports falsely");
#endif
        Fleet fleet;
        SimFaults slow;
        slow.delay_ms = 200;
        const QString ports
            = write_file(fleet.dir, "receivers.txt", "room = " + fleet.tcp(slow) + "\n");
        CliProcess process({ .config_dir = QString(), .descriptor_limit = 48 });
        QVERIFY(process.start({ "--ports-file", ports, "serve", "--listen", "127.0.0.1:0" }));
        const QRegularExpression serving("on http://127\\.0\\.0\\.1:(\\d+)/");
        QVERIFY2(process.wait_for_output(
                     [&](const QString &out) { return serving.match(out).hasMatch(); }),
            qPrintable(process.out()));
        const QRegularExpressionMatch match = serving.match(process.out());
        const quint16 port = match.captured(1).toUShort();
        {
            std::vector<std::unique_ptr<QTcpSocket>> flood;
            for (int i = 0; i < 80; ++i) {
                auto socket = std::make_unique<QTcpSocket>();
                socket->connectToHost(QHostAddress::LocalHost, port);
                flood.push_back(std::move(socket));
            }
            for (auto &socket : flood) {
                socket->waitForConnected(1000);
                socket->write("GET /probe?target=room HTTP/1.1\r\nHost: x\r\n\r\n");
            }
            QTest::qWait(500);
        }
        // The connections it took are answered once their probe ends (it does not read a
        // connection whose answer it is making), and closed: then it serves again.
        Http http;
        Http::Answer answer;
        QTRY_VERIFY_WITH_TIMEOUT(
            (answer = http.fetch(QStringLiteral("http://127.0.0.1:%1/probe?target=room").arg(port)))
                    .status
                == 200,
            10000);
        QCOMPARE(sample(answer.body, "kz_orba_up"), std::optional<double>(1));
        process.send(SIGTERM);
        QCOMPARE(process.finish(5000).status, 0);
    }

    void exporter_answers_within_the_scrape_timeout()
    {
        Fleet fleet;
        SimFaults slow;
        // Each reply comes late, yet 100 ms inside the reply wait: a whole probe takes 800 ms.
        slow.delay_ms = 200;
        const QString port = fleet.tcp(slow);
        const QString ports = write_file(fleet.dir, "receivers.txt", "slow = " + port + "\n");
        Exporter exporter;
        QVERIFY(exporter.start({ "--ports-file", ports }));
        Http http;
        QElapsedTimer clock;
        clock.start();
        const Http::Answer answer = http.fetch(exporter.base + "/probe?target=slow", "0.6");
        QCOMPARE(answer.status, 200);
        // The probe ended at its deadline (540 ms, test_cli_units checks the rule), before the
        // whole probe could: the receiver is not up. How close to the deadline the answer comes
        // is left to the machine's load; Prometheus would have given up at a second.
        QCOMPARE(sample(answer.body, "kz_orba_up"), std::optional<double>(0));
        QVERIFY2(clock.elapsed() < 1000, qPrintable(QString::number(clock.elapsed())));
        // Without the header the whole probe runs.
        QCOMPARE(sample(http.fetch(exporter.base + "/probe?target=slow").body, "kz_orba_up"),
            std::optional<double>(1));
    }

    // Prometheus's own checker finds nothing to say about either page.
    void exporter_metrics_pass_promtool()
    {
        const QString promtool = QStandardPaths::findExecutable("promtool");
        if (promtool.isEmpty())
            QSKIP("promtool is not installed");
        Fleet fleet;
        const QString ports = write_file(fleet.dir, "receivers.txt",
            "room = " + fleet.tcp() + "\nsilent = " + fleet.tcp(silent()) + "\n");
        Exporter exporter;
        QVERIFY(exporter.start({ "--ports-file", ports }));
        Http http;
        for (const char *path : { "/probe?target=room", "/probe?target=silent", "/metrics" }) {
            const Http::Answer answer = http.fetch(exporter.base + path);
            QCOMPARE(answer.status, 200);
            QProcess check;
            check.start(promtool, { "check", "metrics" });
            check.write(answer.body);
            check.closeWriteChannel();
            QVERIFY(check.waitForFinished(10000));
            const QByteArray said = check.readAllStandardOutput() + check.readAllStandardError();
            QVERIFY2(check.exitCode() == 0 && said.trimmed().isEmpty(),
                qPrintable(QString::fromUtf8(path + QByteArray(": ") + said)));
        }
    }

    // The served paths take GET only: any other method gets 405 with the method they take, and
    // no probe is made; a path not served is 404 whatever the method.
    void exporter_methods_data()
    {
        QTest::addColumn<QByteArray>("method");
        QTest::addColumn<QString>("path");
        QTest::addColumn<int>("status");
        QTest::newRow("HEAD /probe") << QByteArray("HEAD") << "/probe?target=room" << 405;
        QTest::newRow("POST /probe") << QByteArray("POST") << "/probe?target=room" << 405;
        QTest::newRow("OPTIONS /metrics") << QByteArray("OPTIONS") << "/metrics" << 405;
        QTest::newRow("DELETE /") << QByteArray("DELETE") << "/" << 405;
        QTest::newRow("GET /metrics") << QByteArray("GET") << "/metrics" << 200;
        QTest::newRow("GET elsewhere") << QByteArray("GET") << "/elsewhere" << 404;
        QTest::newRow("POST elsewhere") << QByteArray("POST") << "/elsewhere" << 404;
    }
    void exporter_methods()
    {
        QFETCH(QByteArray, method);
        QFETCH(QString, path);
        QFETCH(int, status);
        Fleet fleet;
        const QString room = fleet.pty();
        const QString ports = write_file(fleet.dir, "receivers.txt", "room = " + room + "\n");
        Exporter exporter;
        QVERIFY(exporter.start({ "--ports-file", ports }));
        Http http;
        QNetworkRequest request { QUrl(exporter.base + path) };
        const Http::Answer answer
            = Http::wait(http.manager.sendCustomRequest(request, method, QByteArray()));
        QCOMPARE(answer.status, status);
        if (status == 405)
            QVERIFY(fleet.ptys.front()->received().isEmpty());
    }

    void serve_refuses_a_bad_listen_address()
    {
        for (const char *listen : { "9731", "nohost:80", "127.0.0.1:99999", "127.0.0.1:x" }) {
            const CliRun run
                = run_cli({ "--port", "/dev/null", "serve", "--listen", listen }, own_folder);
            QCOMPARE(run.status, 2);
            QVERIFY2(run.err.contains("--listen takes HOST:PORT"), qPrintable(run.err));
        }
    }
};

QTEST_GUILESS_MAIN(TestWatch)
#include "test_watch.moc"
