// The real kz-orba-cli serve against what HTTP clients do to a server: connections left idle or
// with their header never finished, HTTP/1.0 and "Connection: close", pipelined requests, more
// connections than it serves, and scrapes whose deadline comes before their probe can run.
#include "tests/watching/watch_fixture.h"

#include <QTcpSocket>

using namespace watch_test;

namespace {

// A raw connection to the exporter, as a client that does not behave like a browser.
struct RawClient
{
    QTcpSocket socket;
    QByteArray received;

    bool connect(quint16 port)
    {
        socket.connectToHost(QHostAddress::LocalHost, port);
        return socket.waitForConnected(5000);
    }
    void send(const QByteArray &bytes)
    {
        socket.write(bytes);
        socket.flush();
    }
    // Reads until the connection closes or the time is up; true when it closed.
    bool closed_within(int ms)
    {
        QElapsedTimer clock;
        clock.start();
        while (clock.elapsed() < ms) {
            received += socket.readAll();
            if (socket.state() == QAbstractSocket::UnconnectedState)
                return true;
            // The simulated receivers live on this thread: its events must run.
            QTest::qWait(20);
        }
        received += socket.readAll();
        return socket.state() == QAbstractSocket::UnconnectedState;
    }
    // Reads until `count` answers have arrived whole (each with its Content-Length body).
    bool answers_within(int count, int ms)
    {
        QElapsedTimer clock;
        clock.start();
        while (clock.elapsed() < ms) {
            received += socket.readAll();
            if (answers().size() >= count)
                return true;
            QTest::qWait(20);
        }
        return false;
    }
    struct Answer
    {
        int status = 0;
        QByteArray head;
        QByteArray body;
    };
    // The whole answers received so far, in order.
    QList<Answer> answers() const
    {
        QList<Answer> out;
        qsizetype at = 0;
        while (true) {
            const qsizetype end = received.indexOf("\r\n\r\n", at);
            if (end < 0)
                break;
            Answer answer;
            answer.head = received.mid(at, end - at);
            answer.status = answer.head.mid(9, 3).toInt();
            static const QRegularExpression length(
                "\r\ncontent-length: *(\\d+)", QRegularExpression::CaseInsensitiveOption);
            const QRegularExpressionMatch match = length.match(QString::fromLatin1(answer.head));
            const qsizetype size = match.hasMatch() ? match.captured(1).toLongLong() : 0;
            if (received.size() < end + 4 + size)
                break;
            answer.body = received.mid(end + 4, size);
            out << answer;
            at = end + 4 + size;
        }
        return out;
    }
};

quint16 port_of(const Exporter &exporter)
{
    return QUrl(exporter.base).port();
}

} // namespace

class TestExporterHttp : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // What closes a connection, and what keeps it: each request is sent whole or in part on a
    // fresh connection to an exporter whose idle timeout is one second.
    void connections_end_as_http_says_data()
    {
        QTest::addColumn<QByteArray>("request");
        QTest::addColumn<int>("answers");
        QTest::addColumn<bool>("closes_at_once"); // closed before the idle timeout could
        QTest::addColumn<bool>("closes"); // closed within a few idle timeouts
        QTest::newRow("HTTP/1.1 keeps the connection until it idles")
            << QByteArray("GET /metrics HTTP/1.1\r\nHost: x\r\n\r\n") << 1 << false << true;
        QTest::newRow("HTTP/1.0 closes after the answer")
            << QByteArray("GET /metrics HTTP/1.0\r\n\r\n") << 1 << true << true;
        QTest::newRow("Connection: close closes after the answer")
            << QByteArray("GET /metrics HTTP/1.1\r\nHost: x\r\nConnection: close\r\n\r\n") << 1
            << true << true;
        QTest::newRow("a probe with Connection: close")
            << QByteArray("GET /probe?target=room HTTP/1.1\r\nHost: x\r\nConnection: close\r\n\r\n")
            << 1 << true << true;
        QTest::newRow("a header never finished is closed")
            << QByteArray("GET /probe?target=room HTTP/1.1\r\nHost: x\r\n") << 0 << false << true;
        QTest::newRow("a connection that sends nothing is closed")
            << QByteArray() << 0 << false << true;
        QTest::newRow("a body is refused before it is read") << QByteArray(
            "POST /probe?target=room HTTP/1.1\r\nHost: x\r\nContent-Length: "
            "1000000000\r\n\r\nsome of it") << 1 << true << true;
    }
    void connections_end_as_http_says()
    {
        QFETCH(QByteArray, request);
        QFETCH(int, answers);
        QFETCH(bool, closes_at_once);
        QFETCH(bool, closes);
        Fleet fleet;
        const QString ports
            = write_file(fleet.dir, "receivers.txt", "room = " + fleet.tcp() + "\n");
        Exporter exporter;
        QVERIFY(exporter.start({ "--ports-file", ports }, { "--idle-timeout", "1" }));
        RawClient client;
        QVERIFY(client.connect(port_of(exporter)));
        client.send(request);
        if (answers > 0) {
            QVERIFY2(client.answers_within(answers, 10000), client.received.constData());
            QCOMPARE(client.answers().first().status, request.startsWith("POST") ? 413 : 200);
        }
        // An answer is followed by the close at once, or the connection stays until it idles.
        QCOMPARE(client.closed_within(300), closes_at_once);
        if (closes)
            QVERIFY2(client.closed_within(5000), "the connection was never closed");
        QCOMPARE(client.answers().size(), answers);
        QCOMPARE(exporter.stop(), 0);
    }

    // Requests sent back to back on one connection are answered in the order they came, however
    // long the first one's probe takes.
    void pipelined_requests_are_answered_in_order()
    {
        Fleet fleet;
        SimFaults slow;
        slow.delay_ms = 100;
        const QString ports
            = write_file(fleet.dir, "receivers.txt", "room = " + fleet.tcp(slow) + "\n");
        Exporter exporter;
        QVERIFY(exporter.start({ "--ports-file", ports }));
        RawClient client;
        QVERIFY(client.connect(port_of(exporter)));
        client.send("GET /probe?target=room HTTP/1.1\r\nHost: x\r\n\r\n"
                    "GET /probe?target=elsewhere HTTP/1.1\r\nHost: x\r\n\r\n"
                    "GET /nothing HTTP/1.1\r\nHost: x\r\n\r\n"
                    "GET /metrics HTTP/1.1\r\nHost: x\r\n\r\n");
        QVERIFY2(client.answers_within(4, 15000), client.received.constData());
        const QList<RawClient::Answer> answers = client.answers();
        QCOMPARE(answers[0].status, 200);
        QVERIFY2(sample(answers[0].body, "kz_orba_up") == std::optional<double>(1),
            answers[0].body.constData());
        QCOMPARE(answers[1].status, 400);
        QCOMPARE(answers[2].status, 404);
        QCOMPARE(answers[3].status, 200);
        QVERIFY(answers[3].body.contains("kz_orba_exporter_targets 1"));
    }

    // More connections than the exporter serves: the ones beyond are answered 503 and closed,
    // the ones it serves still probe their receiver as it is, and once the crowd leaves new
    // connections are served again.
    void connections_beyond_the_bound_are_turned_away()
    {
        Fleet fleet;
        const QString ports
            = write_file(fleet.dir, "receivers.txt", "room = " + fleet.tcp() + "\n");
        // 80 descriptors with 2 lines at once leave the connections the exporter's least.
        Exporter exporter({ .config_dir = QString(), .descriptor_limit = 80 });
        QVERIFY(exporter.start({ "--ports-file", ports, "--jobs", "2" }));
        const quint16 port = port_of(exporter);
        std::vector<std::unique_ptr<RawClient>> crowd;
        for (int i = 0; i < 30; ++i) {
            crowd.push_back(std::make_unique<RawClient>());
            QVERIFY(crowd.back()->connect(port));
        }
        // The first connections are served: their probe finds the receiver answering.
        crowd.front()->send("GET /probe?target=room HTTP/1.1\r\nHost: x\r\n\r\n");
        QVERIFY2(crowd.front()->answers_within(1, 10000), crowd.front()->received.constData());
        QCOMPARE(crowd.front()->answers().first().status, 200);
        QVERIFY2(
            sample(crowd.front()->answers().first().body, "kz_orba_up") == std::optional<double>(1),
            crowd.front()->answers().first().body.constData());
        // The last ones are told to come back, and closed.
        RawClient &late = *crowd.back();
        late.send("GET /probe?target=room HTTP/1.1\r\nHost: x\r\n\r\n");
        QVERIFY2(late.answers_within(1, 10000), late.received.constData());
        QCOMPARE(late.answers().first().status, 503);
        QVERIFY(late.answers().first().head.contains("Retry-After"));
        QVERIFY(late.closed_within(3000));
        crowd.clear();
        Http http;
        QTRY_COMPARE_WITH_TIMEOUT(
            http.fetch(exporter.base + "/probe?target=room").status, 200, 10000);
        const QByteArray own = http.fetch(exporter.base + "/metrics").body;
        QVERIFY2(
            sample(own, "kz_orba_exporter_turned_away_total").value_or(0) >= 1, own.constData());
        QCOMPARE(sample(own, "kz_orba_exporter_probes_total{state=\"unreachable\"}"),
            std::optional<double>(0));
        QCOMPARE(exporter.stop(), 0);
    }

    // Scrapes that wait their turn behind slow probes are answered by their deadline, counted
    // from their arrival: those that could not be probed in time say so, never that the
    // receiver is silent or unreachable.
    void every_scrape_is_answered_by_its_deadline()
    {
        Fleet fleet;
        SimFaults slow;
        slow.delay_ms = 200; // a whole probe takes about 800 ms
        QString ports_text;
        for (int i = 0; i < 5; ++i)
            ports_text += QStringLiteral("room-%1 = %2\n").arg(i).arg(fleet.tcp(slow));
        const QString ports = write_file(fleet.dir, "receivers.txt", ports_text);
        Exporter exporter;
        QVERIFY(exporter.start({ "--ports-file", ports, "--jobs", "1" }));
        Http http;
        QElapsedTimer clock;
        clock.start();
        QList<QNetworkReply *> replies;
        for (int i = 0; i < 5; ++i)
            replies << http.get(exporter.base + "/probe?target=room-" + QString::number(i), "2");
        QStringList states;
        for (QNetworkReply *reply : replies) {
            const Http::Answer answer = Http::wait(reply);
            QCOMPARE(answer.status, 200);
            for (const char *state :
                { "answering", "deadline", "garbled", "silent", "busy", "unreachable" }) {
                if (sample(answer.body, QByteArray("kz_orba_state{state=\"") + state + "\"}")
                    == std::optional<double>(1))
                    states << state;
            }
        }
        // Prometheus gives up after the 2 s it sent.
        QVERIFY2(clock.elapsed() < 2000, qPrintable(QString::number(clock.elapsed())));
        QCOMPARE(states.size(), 5);
        QVERIFY2(states.contains("answering"), qPrintable(states.join(' ')));
        QVERIFY2(states.contains("deadline"), qPrintable(states.join(' ')));
        QCOMPARE(states.count("answering") + states.count("deadline"), 5);
        const QByteArray own = http.fetch(exporter.base + "/metrics").body;
        QVERIFY2(sample(own, "kz_orba_exporter_cut_short_total").value_or(0) >= 1, own.constData());
    }

    // A deadline shorter than any probe: the receiver is not called unreachable or silent, and
    // what was read before the deadline is shown.
    void a_probe_cut_short_shows_what_it_read_data()
    {
        QTest::addColumn<QByteArray>("timeout");
        QTest::addColumn<bool>("reads_something");
        QTest::newRow("a tenth of a millisecond") << QByteArray("0.0001") << false;
        QTest::newRow("about half a probe") << QByteArray("0.6") << true;
    }
    void a_probe_cut_short_shows_what_it_read()
    {
        QFETCH(QByteArray, timeout);
        QFETCH(bool, reads_something);
        Fleet fleet;
        SimFaults slow;
        slow.delay_ms = 200;
        const QString ports
            = write_file(fleet.dir, "receivers.txt", "room = " + fleet.tcp(slow) + "\n");
        Exporter exporter;
        QVERIFY(exporter.start({ "--ports-file", ports }));
        Http http;
        const Http::Answer answer = http.fetch(exporter.base + "/probe?target=room", timeout);
        QCOMPARE(answer.status, 200);
        QCOMPARE(sample(answer.body, "kz_orba_up"), std::optional<double>(0));
        QCOMPARE(
            sample(answer.body, "kz_orba_state{state=\"deadline\"}"), std::optional<double>(1));
        if (reads_something)
            QVERIFY2(
                answer.body.contains("kz_orba_info{transmitter=\"TX\""), answer.body.constData());
        // Without the header the whole probe runs.
        QCOMPARE(sample(http.fetch(exporter.base + "/probe?target=room").body, "kz_orba_up"),
            std::optional<double>(1));
    }
};

QTEST_GUILESS_MAIN(TestExporterHttp)
#include "test_exporter_http.moc"
