// The link to an RFC 2217 gateway, played by the simulated receiver in its Telnet mode on a
// loopback listener: the serial settings the gateway is given, data with 0xFF bytes both ways,
// Telnet commands taken out of replies, and every gateway fault ending the open with its own
// message within the connect deadline.
#include "link/link_core.h"
#include "link/port_names.h"
#include "link/rfc2217_transport.h"
#include "link/tcp_transport.h"
#include "link/transport_factory.h"
#include "sim/tcp_sim.h"
#include "tests/link/core_driver.h"

#include <QElapsedTimer>
#include <QMap>
#include <QPointer>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTest>

#include <memory>

Q_DECLARE_METATYPE(LinkCore::Timing)
Q_DECLARE_METATYPE(TelnetFault)
Q_DECLARE_METATYPE(OpenFailure)

using namespace Qt::StringLiterals;

namespace {

using Line = CoreDriver;

std::unique_ptr<TcpSimulator> gateway(TelnetFault fault = TelnetFault::None)
{
    auto sim = std::make_unique<TcpSimulator>();
    SimFaults faults;
    faults.telnet = fault;
    sim->set_faults(faults);
    sim->set_rfc2217(true);
    if (!sim->listen(QHostAddress::LocalHost, 0))
        return nullptr;
    return sim;
}

QString address_of(const TcpSimulator &sim, const char *scheme = "rfc2217")
{
    return u"%1://127.0.0.1:%2"_s.arg(QLatin1String(scheme)).arg(sim.port());
}

QByteArray hex(const char *text)
{
    return QByteArray::fromHex(text);
}

// A gateway played here, for what the simulator's gateway never does wrong: the gateway side of
// its Telnet is the simulator's (TelnetServer), and a row changes the rest. It greets each
// connection (and may close it at once), can put other values in its answers to the settings,
// and answers every message (bytes up to a CR) with `reply`, after `before_reply` as it is, with
// no Telnet escaping.
class FakeGateway
{
public:
    // The offers a gateway opens with: WILL SUPPRESS-GO-AHEAD, WILL BINARY, DO BINARY,
    // DO COM-PORT-OPTION.
    QByteArray greeting = hex("fffb03fffb00fffd00fffd2c");
    bool close_after_greeting = false;
    // Whether it answers the client's Telnet at all.
    bool answers = true;
    // Answer code (101 SET-BAUDRATE ... 105 SET-CONTROL) to the value it carries instead.
    QMap<int, QByteArray> answer_values;
    QByteArray before_reply;
    QByteArray reply = "WP_Aspect[Full]$\r";

    bool listen()
    {
        QObject::connect(&server_, &QTcpServer::newConnection, [this] { take(); });
        return server_.listen(QHostAddress::LocalHost, 0);
    }
    QString address() const { return u"rfc2217://127.0.0.1:%1"_s.arg(server_.serverPort()); }
    QString where() const { return u"127.0.0.1:%1"_s.arg(server_.serverPort()); }
    // The data bytes that reached the serial side.
    const QByteArray &received() const { return received_; }

private:
    void take()
    {
        while (QTcpSocket *socket = server_.nextPendingConnection()) {
            QObject::connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
            socket->write(greeting);
            if (close_after_greeting) {
                socket->disconnectFromHost();
                continue;
            }
            client_ = socket;
            telnet_ = TelnetServer();
            QObject::connect(socket, &QTcpSocket::readyRead, socket, [this, socket] {
                if (socket == client_)
                    serve(socket);
            });
        }
    }

    void serve(QTcpSocket *socket)
    {
        QByteArray answer;
        const QByteArray data = telnet_.take(socket->readAll(), &answer);
        for (auto [code, value] : answer_values.asKeyValueRange()) {
            const QByteArray head = hex("fffa2c") + char(code);
            const qsizetype at = answer.indexOf(head);
            const qsizetype end = answer.indexOf(hex("fff0"), at);
            if (at >= 0 && end > at)
                answer.replace(
                    at + head.size(), end - (at + head.size()), TelnetServer::escape(value));
        }
        if (answers)
            socket->write(answer);
        received_ += data;
        for (qsizetype i = 0; i < data.count('\r'); ++i)
            socket->write(before_reply + TelnetServer::escape(reply));
    }

    QTcpServer server_;
    QPointer<QTcpSocket> client_;
    TelnetServer telnet_;
    QByteArray received_;
};

} // namespace

class TestRfc2217Link : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void addresses_data()
    {
        QTest::addColumn<QString>("address");
        QTest::addColumn<bool>("valid");
        QTest::addColumn<QString>("reason");
        QTest::newRow("name") << u"rfc2217://gw-7.example.org:4001"_s << true << QString();
        QTest::newRow("scheme in capitals") << u"RFC2217://10.0.0.5:2217"_s << true << QString();
        QTest::newRow("ipv6") << u"rfc2217://[::1]:2217"_s << true << QString();
        QTest::newRow("no port") << u"rfc2217://10.0.0.5"_s << false
                                 << u"no port (1 to 65535) in the address; expected "
                                    "rfc2217://HOST:PORT"_s;
        QTest::newRow("bare ipv6") << u"rfc2217://::1:2217"_s << false
                                   << u"an IPv6 address stands in brackets: "
                                      "rfc2217://[ADDRESS]:PORT"_s;
        QTest::newRow("path") << u"rfc2217://10.0.0.5:2217/x"_s << false
                              << u"unexpected text in the address; expected "
                                 "rfc2217://HOST:PORT"_s;
    }
    void addresses()
    {
        QFETCH(QString, address);
        QFETCH(bool, valid);
        QFETCH(QString, reason);
        QVERIFY(is_network_address(address));
        QCOMPARE(transport_kind(address), TransportKind::Rfc2217);
        QCOMPARE(port_state_text(address, {}), u"network"_s);
        QString why;
        QCOMPARE(check_address(address, &why), valid);
        QCOMPARE(why, reason);
        QCOMPARE(transport_kind_of(*make_transport(address)), TransportKind::Rfc2217);
        // The scheme decides: the same host and port under tcp:// is a raw line.
        QString tcp = address;
        tcp.replace(u"rfc2217"_s, u"tcp"_s, Qt::CaseInsensitive);
        QCOMPARE(transport_kind(tcp), TransportKind::Tcp);
    }

    void settings_and_data_with_0xff_go_through_data()
    {
        QTest::addColumn<LinkCore::Timing>("timing");
        QTest::addColumn<TelnetFault>("fault");
        QTest::newRow("prompt") << LinkCore::Timing::Prompt << TelnetFault::None;
        QTest::newRow("window") << LinkCore::Timing::Window << TelnetFault::None;
        QTest::newRow("prompt, sequences cut across reads")
            << LinkCore::Timing::Prompt << TelnetFault::Split;
        QTest::newRow("window, sequences cut across reads")
            << LinkCore::Timing::Window << TelnetFault::Split;
        QTest::newRow("prompt, flood of commands before each reply")
            << LinkCore::Timing::Prompt << TelnetFault::Flood;
        QTest::newRow("window, flood of commands before each reply")
            << LinkCore::Timing::Window << TelnetFault::Flood;
    }
    void settings_and_data_with_0xff_go_through()
    {
        QFETCH(LinkCore::Timing, timing);
        QFETCH(TelnetFault, fault);
        auto sim = gateway(fault);
        QVERIFY(sim);
        Line line(timing);
        QVERIFY2(line.open_async(address_of(*sim)), qPrintable(line.core.open_error()));

        // The gateway's serial side was set as the receiver needs it.
        const TelnetServer::Settings set = sim->telnet().settings();
        QCOMPARE(set.baud, quint32(115200));
        QCOMPARE(set.data_bits, 8);
        QCOMPARE(set.parity, 1);
        QCOMPARE(set.stop_bits, 1);
        QCOMPARE(set.control, 1);

        // The receiver gets the display command's bytes as they were, and the reply comes back
        // without a Telnet byte in it, however the gateway cut and padded it.
        // A display command whose bytes hold 0xFF (and "]$" CR): the receiver echoes it.
        const QByteArray set_display("WP_DisplayOn[5,\xff\xff]$\r]$\r", 23);
        LinkOutcome outcome = line.run(set_display);
        QCOMPARE(outcome.status, Outcome::Replied);
        QCOMPARE(outcome.reply, set_display);
        QCOMPARE(outcome.received, set_display);
        QCOMPARE(sim->model().received().last(), set_display);
        QCOMPARE(sim->model().value("WP_DisplayOn["), QByteArray("\xff\xff]$\r", 5));

        outcome = line.run("WP_DisplayOn[?]$\r");
        QCOMPARE(outcome.status, Outcome::Replied);
        QCOMPARE(outcome.reply, set_display);
        QCOMPARE(outcome.discarded, 0);

        // The trace: the transactions hold the data bytes only, the negotiation is noted apart.
        QCOMPARE(line.records.last().received, set_display);
        // (The gateway's answers to one read of ours come in one read, or cut across several.)
        static const QRegularExpression baud_answer(
            u"^telnet: received (.*, )?SB COM-PORT-OPTION SET-BAUDRATE 115200(,|$)"_s,
            QRegularExpression::MultilineOption);
        QVERIFY2(line.notes.join(u'\n').contains(baud_answer), qPrintable(line.notes.join(u'\n')));
        QVERIFY(line.notes.join(u'\n').contains(u"telnet: sent WILL BINARY"_s));
        QVERIFY(line.notes.contains(u"telnet: serial settings agreed: 115200 baud, 8 data bits, "
                                    "no parity, 1 stop bit, no flow control"_s));
        QVERIFY(line.notes.size() <= 40 + Rfc2217Transport::max_noted_after_open);
    }

    void a_gateway_fault_ends_the_open_with_its_message_data()
    {
        QTest::addColumn<TelnetFault>("fault");
        QTest::addColumn<QString>("message");
        QTest::newRow("refuses the COM port option")
            << TelnetFault::Refuse
            << u"the gateway at %1 refused the COM port option (RFC 2217), so it cannot take the "
               "serial settings; for a gateway in raw TCP mode use tcp://%1"_s;
        QTest::newRow("answers another baud rate")
            << TelnetFault::WrongBaud
            << u"the gateway at %1 refused the serial settings: baud 9600"_s;
        QTest::newRow("never answers")
            << TelnetFault::Mute
            << u"the gateway at %1 did not finish the serial settings within 3 s (no answer to "
               "WILL COM-PORT-OPTION, WILL BINARY, DO BINARY, WILL SUPPRESS-GO-AHEAD, "
               "DO SUPPRESS-GO-AHEAD; no Telnet came back at all: for a gateway in raw TCP mode "
               "use tcp://%1)"_s;
        QTest::newRow("negotiates without end")
            << TelnetFault::Loop
            << u"the gateway at %1 kept negotiating: more than 64 Telnet option commands without "
               "settling the serial settings"_s;
    }
    void a_gateway_fault_ends_the_open_with_its_message()
    {
        QFETCH(TelnetFault, fault);
        QFETCH(QString, message);
        auto sim = gateway(fault);
        QVERIFY(sim);
        const QString where = u"127.0.0.1:%1"_s.arg(sim->port());
        Line line(LinkCore::Timing::Prompt);
        QElapsedTimer clock;
        clock.start();
        QVERIFY(!line.open_async(address_of(*sim)));
        QVERIFY2(clock.elapsed() < Rfc2217Transport::connect_timeout_ms + 500,
            qPrintable(QString::number(clock.elapsed())));
        QCOMPARE(line.core.open_error(), message.arg(where));
        QVERIFY(!line.core.is_open());
        // The gateway sees the connection end.
        QTRY_VERIFY(!sim->connected());
        // The reason is the last trace note.
        QCOMPARE(line.notes.last(), u"telnet: "_s + message.arg(where));
    }

    // A gateway that turns the connection away says why in data bytes before it closes. ser2net
    // 4 (Debian 12), on a telnet(rfc2217) accepter, sends these very bytes: its opening offers,
    // then its words, then the close. A line another client holds is in use, as the raw accepter's
    // close at once is; the words of any other refusal are the message.
    void a_gateway_that_turns_the_connection_away_says_why_data()
    {
        QTest::addColumn<QByteArray>("greeting");
        QTest::addColumn<OpenFailure>("failure");
        QTest::addColumn<QString>("message");
        const QByteArray offers = hex("fffb03fffd03fffb01fffe01fffd00fffb00fffd2c");
        QTest::newRow("ser2net, line held by another client")
            << offers + "Port already in use\r\n"
            << OpenFailure::InUse
            << u"the line behind the gateway at %1 is held by another client: the gateway said "
               "\"Port already in use\" and closed the connection"_s;
        QTest::newRow("ser2net, no such device")
            << offers + "Device open failure: Value or file not found\r\n"
            << OpenFailure::Other
            << u"the gateway at %1 closed the connection during the serial settings, saying "
               "\"Device open failure: Value or file not found\""_s;
        QTest::newRow("words with control bytes, shown escaped")
            << offers + "busy\x1b[2J\r\nbye\r\n"
            << OpenFailure::Other
            << u"the gateway at %1 closed the connection during the serial settings, saying "
               "\"busy\\x1B[2J\\x0D\\x0Abye\""_s;
        QTest::newRow("closed without a word")
            << offers << OpenFailure::Other
            << u"the gateway at %1 closed the connection during the serial settings"_s;
    }
    void a_gateway_that_turns_the_connection_away_says_why()
    {
        QFETCH(QByteArray, greeting);
        QFETCH(OpenFailure, failure);
        QFETCH(QString, message);
        FakeGateway gateway;
        gateway.greeting = greeting;
        gateway.close_after_greeting = true;
        QVERIFY(gateway.listen());
        Line line(LinkCore::Timing::Prompt);
        QVERIFY(!line.open_async(gateway.address()));
        QCOMPARE(line.core.open_failure(), failure);
        QCOMPARE(line.core.open_error(), message.arg(gateway.where()));
        QCOMPARE(line.notes.last(), u"telnet: "_s + message.arg(gateway.where()));
        // The blocking open reads it the same way.
        Rfc2217Transport transport;
        QVERIFY(!transport.open(gateway.address()));
        QCOMPARE(transport.open_failure(), failure);
        QCOMPARE(transport.open_error(), message.arg(gateway.where()));
    }

    // An answer to a setting carries its value in as many bytes as the setting: four for the
    // baud rate, one for the others. One of another length is no confirmation, however its bytes
    // would read as a number (five bytes whose last four are 115200's, three that make 115200),
    // and the open fails saying which answer was wrong.
    void a_settings_answer_of_another_length_is_refused_data()
    {
        QTest::addColumn<int>("code");
        QTest::addColumn<QByteArray>("value");
        QTest::addColumn<QString>("wrong");
        QTest::newRow("baud rate in five bytes")
            << 101 << hex("000001c200")
            << u"SET-BAUDRATE wrongly: 5 bytes of value (00 00 01 c2 00) where the answer has 4"_s;
        QTest::newRow("baud rate in three bytes")
            << 101 << hex("01c200")
            << u"SET-BAUDRATE wrongly: 3 bytes of value (01 c2 00) where the answer has 4"_s;
        QTest::newRow("baud rate with no value")
            << 101 << QByteArray()
            << u"SET-BAUDRATE wrongly: 0 bytes of value (none) where the answer has 4"_s;
        QTest::newRow("baud rate longer than a subnegotiation keeps")
            << 101 << QByteArray(100, '\0') + hex("0001c200")
            << u"SET-BAUDRATE wrongly: more than 63 bytes of value (00 00 00 00 00 00 00 00 "
               "00 00 00 00 00 00 00 00\u2026) where the answer has 4"_s;
        QTest::newRow("data size in two bytes")
            << 102 << hex("0008")
            << u"SET-DATASIZE wrongly: 2 bytes of value (00 08) where the answer has 1"_s;
        QTest::newRow("parity in two bytes")
            << 103 << hex("0001")
            << u"SET-PARITY wrongly: 2 bytes of value (00 01) where the answer has 1"_s;
        QTest::newRow("stop size with no value")
            << 104 << QByteArray()
            << u"SET-STOPSIZE wrongly: 0 bytes of value (none) where the answer has 1"_s;
        QTest::newRow("flow control in four bytes, a 0xFF among them")
            << 105 << hex("000000ff")
            << u"SET-CONTROL wrongly: 4 bytes of value (00 00 00 ff) where the answer has 1"_s;
    }
    void a_settings_answer_of_another_length_is_refused()
    {
        QFETCH(int, code);
        QFETCH(QByteArray, value);
        QFETCH(QString, wrong);
        FakeGateway gateway;
        gateway.answer_values[code] = value;
        QVERIFY(gateway.listen());
        Line line(LinkCore::Timing::Prompt);
        QVERIFY(!line.open_async(gateway.address()));
        const QString message = u"the gateway at %1 answered %2, so the serial settings are not "
                                "confirmed"_s.arg(gateway.where(), wrong);
        QCOMPARE(line.core.open_error(), message);
        QCOMPARE(line.core.open_failure(), OpenFailure::Other);
        QCOMPARE(line.notes.last(), u"telnet: "_s + message);
        QVERIFY(!line.core.is_open());
        QVERIFY(gateway.received().isEmpty());

        // The same gateway with answers of the right length opens.
        FakeGateway sound;
        QVERIFY(sound.listen());
        QVERIFY2(line.open_async(sound.address()), qPrintable(line.core.open_error()));
        QCOMPARE(line.run("WP_Aspect[?]$\r").reply, QByteArray("WP_Aspect[Full]$\r"));
    }

    // A subnegotiation the gateway begins and never ends (IAC SB with no IAC SE) takes every byte
    // after it, replies included. The wait still ends without a reply, but with those bytes as
    // what came back, from the IAC SB on and after any data before it: a reply that came and
    // could not be read, not silence. The bytes kept are bounded as any reply's are.
    void an_unended_subnegotiation_is_received_bytes_data()
    {
        QTest::addColumn<LinkCore::Timing>("timing");
        QTest::addColumn<QByteArray>("before_reply");
        QTest::addColumn<QByteArray>("received");
        QTest::addColumn<qint64>("discarded");
        const QByteArray reply("WP_Aspect[Full]$\r");
        QTest::newRow("COM port option begun, prompt")
            << LinkCore::Timing::Prompt << hex("fffa2c") << hex("fffa2c") + reply << qint64(0);
        QTest::newRow("COM port option begun, window")
            << LinkCore::Timing::Window << hex("fffa2c") << hex("fffa2c") + reply << qint64(0);
        QTest::newRow("no option byte yet")
            << LinkCore::Timing::Prompt << hex("fffa") << hex("fffa") + reply << qint64(0);
        QTest::newRow("line state notice without its IAC SE")
            << LinkCore::Timing::Prompt << hex("fffa2c6a60") << hex("fffa2c6a60") + reply
            << qint64(0);
        QTest::newRow("doubled 0xFF inside, kept as it came")
            << LinkCore::Timing::Prompt << hex("fffa2c6bffff") << hex("fffa2c6bffff") + reply
            << qint64(0);
        QTest::newRow("data before it")
            << LinkCore::Timing::Prompt << QByteArray("WP_") + hex("fffa2c")
            << QByteArray("WP_") + hex("fffa2c") + reply << qint64(0);
        QTest::newRow("longer than the bytes kept")
            << LinkCore::Timing::Prompt << hex("fffa2c") + QByteArray(5000, 'x')
            << hex("fffa2c") + QByteArray(4093, 'x') << qint64(5000 - 4093 + reply.size());
    }
    void an_unended_subnegotiation_is_received_bytes()
    {
        QFETCH(LinkCore::Timing, timing);
        QFETCH(QByteArray, before_reply);
        QFETCH(QByteArray, received);
        QFETCH(qint64, discarded);
        FakeGateway gateway;
        QVERIFY(gateway.listen());
        Line line(timing);
        QVERIFY2(line.open_async(gateway.address()), qPrintable(line.core.open_error()));
        QCOMPARE(line.run("WP_Aspect[?]$\r").status, Outcome::Replied);

        gateway.before_reply = before_reply;
        const LinkOutcome outcome = line.run("WP_Aspect[?]$\r");
        QCOMPARE(outcome.status, Outcome::NoReply);
        QCOMPARE(outcome.received, received);
        QCOMPARE(outcome.discarded, discarded);
        QCOMPARE(line.records.last().received, received);
        QCOMPARE(line.records.last().discarded, discarded);
        QCOMPARE(gateway.received(), QByteArray("WP_Aspect[?]$\r").repeated(2));

        // It stays unended: the next wait ends the same way, never as silence.
        gateway.before_reply.clear();
        const LinkOutcome next = line.run("WP_Aspect[?]$\r");
        QCOMPARE(next.status, Outcome::NoReply);
        QVERIFY(next.received.size() + next.discarded > received.size() + discarded);
    }

    // One that begins during the connect, before a gateway falls silent, is named when the
    // connect ends at its deadline.
    void an_unended_subnegotiation_during_the_connect_is_named()
    {
        FakeGateway gateway;
        gateway.greeting += hex("fffa2c") + "x";
        gateway.answers = false;
        QVERIFY(gateway.listen());
        Line line(LinkCore::Timing::Prompt);
        QVERIFY(!line.open_async(gateway.address()));
        static const QRegularExpression said(
            u"^the gateway at 127\\.0\\.0\\.1:\\d+ did not finish the serial settings within 3 s "
            "\\(no answer to .*SET-CONTROL; a subnegotiation the gateway began was never ended, "
            "and holds the 4 bytes from its IAC SB on\\)$"_s);
        QVERIFY2(said.match(line.core.open_error()).hasMatch(), qPrintable(line.core.open_error()));
    }

    void the_blocking_open_ends_as_the_other_data()
    {
        QTest::addColumn<TelnetFault>("fault");
        QTest::newRow("answering") << TelnetFault::None;
        QTest::newRow("refusing") << TelnetFault::Refuse;
    }
    void the_blocking_open_ends_as_the_other()
    {
        QFETCH(TelnetFault, fault);
        auto sim = gateway(fault);
        QVERIFY(sim);
        Rfc2217Transport transport;
        QCOMPARE(transport.open(address_of(*sim)), fault == TelnetFault::None);
        QCOMPARE(transport.is_open(), fault == TelnetFault::None);
    }

    // A raw client on a Telnet port would take the negotiation for reply bytes: it is told once,
    // at the open, where to go instead.
    void tcp_to_a_telnet_port_says_so_with_the_hint()
    {
        auto sim = gateway();
        QVERIFY(sim);
        Line line(LinkCore::Timing::Prompt);
        QVERIFY(!line.open_async(address_of(*sim, "tcp")));
        const QString hint = u"the gateway at 127.0.0.1:%1 speaks Telnet (its first bytes are "
                             "Telnet negotiation), so its replies would not be the receiver's "
                             "bytes; for a gateway with the COM port option use "
                             "rfc2217://127.0.0.1:%1"_s.arg(sim->port());
        QCOMPARE(line.core.open_error(), hint);
        QCOMPARE(line.notes, QStringList { hint });
        QVERIFY(sim->model().received().isEmpty());

        // A raw gateway, which says nothing first, opens as before.
        TcpSimulator raw;
        QVERIFY(raw.listen(QHostAddress::LocalHost, 0));
        QVERIFY(line.open_async(address_of(raw, "tcp")));
        QCOMPARE(line.run("WP_Aspect[?]$\r").status, Outcome::Replied);
    }
};

QTEST_MAIN(TestRfc2217Link)
#include "test_rfc2217_link.moc"
