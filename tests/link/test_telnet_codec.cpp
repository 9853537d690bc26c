// The Telnet layer of an RFC 2217 connection, fed bytes directly: 0xFF doubled on the way out,
// and on the way in the data bytes and the commands between them, however the stream is cut
// into reads. The wire bytes are written out here rather than taken from the codec's constants.
#include "link/telnet_codec.h"

#include <QTest>

using telnet::Command;

// Registers the command list as a metatype so QFETCH can carry an expected std::vector<Command> as
// a test column; the tables holding commands need it.
Q_DECLARE_METATYPE(std::vector<Command>)

namespace {

// Test bytes are written as hex text, and QByteArray::fromHex turns each pair of digits into one
// byte, so "41ff" gives two bytes.
QByteArray hex(const char *text)
{
    return QByteArray::fromHex(text);
}

// Builds the command a two-byte negotiation is expected to decode to. Only kind and option are
// set, and every other member keeps Command's default, so comparing against it also requires the
// decoder to leave those members at their defaults.
Command verb(Command::Kind kind, std::uint8_t option)
{
    Command c;
    c.kind = kind;
    c.option = option;
    return c;
}

// The expected subnegotiation: data is its payload as the decoder should hand it over. cut marks
// one the decoder shortened, as in the endless row, where 64 of the 500 bytes are kept.
Command sub(std::uint8_t option, const QByteArray &data, bool cut = false)
{
    Command c = verb(Command::Kind::Sub, option);
    c.data = data;
    c.cut = cut;
    return c;
}

// A command known only by its code byte, with kind left at its default, as the rows for NOP, GA
// and a stray IAC expect.
Command other(std::uint8_t code)
{
    Command c;
    c.code = code;
    return c;
}

struct Decoded
{
    QByteArray data;
    std::vector<Command> commands;
};

// One decoder is fed every read in turn, so a command begun at the end of one read must be
// finished by the next. Data and commands from all reads collect in the same output.
Decoded decode(const QList<QByteArray> &reads)
{
    telnet::Decoder decoder;
    Decoded out;
    for (const QByteArray &read : reads)
        decoder.feed(read, &out.data, &out.commands);
    return out;
}

// Turns a command list into readable text, so a failing QCOMPARE prints which commands differ
// rather than only a failed equality.
QString describe_all(const std::vector<Command> &commands)
{
    QStringList parts;
    for (const Command &c : commands)
        parts << telnet::describe(c);
    return parts.join(QStringLiteral(" | "));
}

} // namespace

class TestTelnetCodec : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void escape_doubles_every_0xff_data()
    {
        QTest::addColumn<QByteArray>("data");
        QTest::addColumn<QByteArray>("wire");
        QTest::newRow("none") << QByteArray("WP_Aspect[?]$\r") << QByteArray("WP_Aspect[?]$\r");
        QTest::newRow("one") << hex("ff") << hex("ffff");
        QTest::newRow("run of three") << hex("41ffffff42") << hex("41ffffffffffff42");
        QTest::newRow("0xfe and 0xf0 stay") << hex("fef0fd") << hex("fef0fd");
        QTest::newRow("empty") << QByteArray() << QByteArray();
    }
    // Each row is also decoded back, so escape and the decoder must agree: a doubled 0xFF has to
    // come in as the single byte that went out, and an empty input stays empty both ways.
    void escape_doubles_every_0xff()
    {
        QFETCH(QByteArray, data);
        QFETCH(QByteArray, wire);
        QCOMPARE(telnet::escape(data), wire);
        // What goes out comes back as it was.
        QCOMPARE(decode({ wire }).data, data);
    }

    void the_stream_splits_into_data_and_commands_data()
    {
        QTest::addColumn<QByteArray>("wire");
        QTest::addColumn<QByteArray>("data");
        QTest::addColumn<std::vector<Command>>("commands");
        QTest::newRow("plain reply") << QByteArray("WP_Aspect[4:3]$\r")
                                     << QByteArray("WP_Aspect[4:3]$\r") << std::vector<Command> {};
        QTest::newRow("doubled 0xff is one data byte")
            << hex("41ffff42") << hex("41ff42") << std::vector<Command> {};
        QTest::newRow("negotiation inside a reply")
            << hex("5750fffd00fffb2c5d240d") << QByteArray("WP]$\r")
            << std::vector<Command> { verb(Command::Kind::Do, 0), verb(Command::Kind::Will, 44) };
        QTest::newRow("all four verbs")
            << hex("fffb03fffc01fffd00fffe18") << QByteArray()
            << std::vector<Command> { verb(Command::Kind::Will, 3), verb(Command::Kind::Wont, 1),
                   verb(Command::Kind::Do, 0), verb(Command::Kind::Dont, 24) };
        QTest::newRow("baud answer with a doubled 0xff inside")
            << hex("41fffa2c650001ffff00fff042") << QByteArray("AB")
            << std::vector<Command> { sub(44, hex("650001ff00")) };
        QTest::newRow("modem and line state notices between data")
            << hex("31fffa2c6b30fff032fffa2c6a40fff033") << QByteArray("123")
            << std::vector<Command> { sub(44, hex("6b30")), sub(44, hex("6a40")) };
        QTest::newRow("NOP and GA") << hex("fff141fff9") << QByteArray("A")
                                    << std::vector<Command> { other(0xF1), other(0xF9) };
        QTest::newRow("stray IAC before a data byte takes that byte")
            << hex("41ff4243") << QByteArray("AC") << std::vector<Command> { other(0x42) };
        QTest::newRow("subnegotiation broken off by a verb")
            << hex("fffa2c6bfffb0041") << QByteArray("A")
            << std::vector<Command> { sub(44, hex("6b")), verb(Command::Kind::Will, 0) };
        QTest::newRow("option 0xff after SB is an option, not an IAC") << hex(
            "fffaff01fff041") << QByteArray("A") << std::vector<Command> { sub(255, hex("01")) };
        QTest::newRow("endless subnegotiation keeps 64 bytes")
            << (hex("fffa2c") + QByteArray(500, 'x') + hex("fff0") + "A") << QByteArray("A")
            << std::vector<Command> { sub(44, QByteArray(64, 'x'), true) };
    }
    void the_stream_splits_into_data_and_commands()
    {
        QFETCH(QByteArray, wire);
        QFETCH(QByteArray, data);
        QFETCH(std::vector<Command>, commands);
        const Decoded whole = decode({ wire });
        QCOMPARE(whole.data, data);
        // The text is compared first for a readable failure message. The == after it then checks
        // every member that Command's comparison covers, which describe may not print.
        QCOMPARE(describe_all(whole.commands), describe_all(commands));
        QVERIFY(whole.commands == commands);
        // Cut in two at every place, and one byte at a time: the same result.
        for (qsizetype cut = 1; cut < wire.size(); ++cut) {
            // Cuts run from 1 to size - 1, so neither piece is empty. For the four bytes of
            // "41ffff42", the cut at 2 puts the two halves of the doubled 0xFF in different reads,
            // and they must still give one data byte.
            const Decoded two = decode({ wire.left(cut), wire.mid(cut) });
            QVERIFY2(two.data == data && two.commands == commands,
                qPrintable(QStringLiteral("cut at %1").arg(cut)));
        }
        // Every byte goes in its own read, so the decoder has to carry its state across each pair
        // of neighbouring bytes.
        QList<QByteArray> bytes;
        for (const char c : wire)
            bytes << QByteArray(1, c);
        const Decoded single = decode(bytes);
        QCOMPARE(single.data, data);
        QVERIFY(single.commands == commands);
    }

    void a_command_cut_at_the_end_of_a_read_is_held()
    {
        telnet::Decoder decoder;
        QByteArray data;
        std::vector<Command> commands;
        // A lone 0xFF at the end of a read cannot yet be told from the start of a command, so the
        // decoder emits "A" and waits. The 0xFF in the next read makes the pair one data byte, and
        // no command comes of it.
        decoder.feed(hex("41ff"), &data, &commands);
        QCOMPARE(data, QByteArray("A"));
        QVERIFY(decoder.inside_command());
        decoder.feed(hex("ff"), &data, &commands);
        QCOMPARE(data, hex("41ff"));
        QVERIFY(!decoder.inside_command());
        QVERIFY(commands.empty());
    }

    // A subnegotiation that has begun and not ended holds every byte after it, as it came, from
    // its IAC SB: what a gateway that never ends one swallowed. Ended or broken off, it holds
    // nothing. However the stream is cut into reads, the same bytes are held.
    void an_unended_subnegotiation_holds_what_came_after_it_data()
    {
        QTest::addColumn<QByteArray>("wire");
        QTest::addColumn<QByteArray>("data");
        QTest::addColumn<QByteArray>("held");
        // held_size counts every byte swallowed, while held keeps at most max_held_bytes of them,
        // so the two differ only in the last row.
        QTest::addColumn<qint64>("held_size");
        QTest::newRow("begun, a reply after it")
            << hex("fffa2c") + "WP_Aspect[Full]$\r" << QByteArray()
            << hex("fffa2c") + "WP_Aspect[Full]$\r" << qint64(20);
        QTest::newRow("data before it stays data")
            << QByteArray("AB") + hex("fffa2c6a") << QByteArray("AB") << hex("fffa2c6a")
            << qint64(4);
        QTest::newRow("doubled 0xff and a lone IAC at the end, as they came")
            << hex("fffa2c6bffff41ff") << QByteArray() << hex("fffa2c6bffff41ff") << qint64(8);
        QTest::newRow("only IAC SB")
            << hex("41fffa") << QByteArray("A") << hex("fffa") << qint64(2);
        QTest::newRow("ended: nothing held")
            << hex("fffa2c6a60fff042") << QByteArray("B") << QByteArray() << qint64(0);
        QTest::newRow("broken off by a verb: nothing held")
            << hex("fffa2c6bfffb0041") << QByteArray("A") << QByteArray() << qint64(0);
        QTest::newRow("one ended, the next not")
            << hex("fffa2c6a60fff041fffa2c42") << QByteArray("A") << hex("fffa2c42") << qint64(4);
        // Worked: three header bytes and 5000 'x' make held_size 5003. held is the header plus
        // max_held_bytes - 3 of the x's, max_held_bytes bytes in all.
        QTest::newRow("longer than the bytes held: the first kept, all counted")
            << hex("fffa2c") + QByteArray(5000, 'x') << QByteArray()
            << hex("fffa2c") + QByteArray(telnet::Decoder::max_held_bytes - 3, 'x') << qint64(5003);
    }
    void an_unended_subnegotiation_holds_what_came_after_it()
    {
        QFETCH(QByteArray, wire);
        QFETCH(QByteArray, data);
        QFETCH(QByteArray, held);
        QFETCH(qint64, held_size);
        // Whole, cut in two at every place (the long row at a few), and a byte at a time.
        QList<QList<QByteArray>> cuts { { wire } };
        // The long row is 5003 bytes, so a step of 997 cuts it at 1, 998, 1995, 2992, 3989 and
        // 4986: six two-read splits instead of 5002. Shorter rows are cut at every place.
        const qsizetype step = wire.size() > 100 ? 997 : 1;
        for (qsizetype cut = 1; cut < wire.size(); cut += step)
            cuts << QList<QByteArray> { wire.left(cut), wire.mid(cut) };
        QList<QByteArray> bytes;
        for (const char c : wire)
            bytes << QByteArray(1, c);
        cuts << bytes;
        for (const QList<QByteArray> &reads : cuts) {
            // A fresh decoder is used for each way of cutting, so nothing held from one pass
            // carries into the next.
            telnet::Decoder decoder;
            QByteArray out;
            std::vector<Command> commands;
            for (const QByteArray &read : reads)
                decoder.feed(read, &out, &commands);
            const QString where = QStringLiteral("in %1 reads").arg(reads.size());
            QVERIFY2(out == data, qPrintable(where));
            QVERIFY2(decoder.held() == held, qPrintable(where));
            QVERIFY2(decoder.held_size() == held_size, qPrintable(where));
            // inside_sub must be true exactly when something is held. Every row with held_size
            // above zero ends inside an unended subnegotiation, and every row with zero ends
            // outside one.
            QVERIFY2(decoder.inside_sub() == (held_size > 0), qPrintable(where));
        }
    }

    void commands_read_as_rfc2217_names_them_data()
    {
        QTest::addColumn<QByteArray>("wire");
        QTest::addColumn<QString>("text");
        QTest::newRow("baud answer") << hex("fffa2c650001c200fff0")
                                     << QStringLiteral("SB COM-PORT-OPTION SET-BAUDRATE 115200");
        QTest::newRow("baud request") << hex("fffa2c0100002580fff0")
                                      << QStringLiteral("SB COM-PORT-OPTION SET-BAUDRATE 9600");
        QTest::newRow("parity answer")
            << hex("fffa2c6701fff0") << QStringLiteral("SB COM-PORT-OPTION SET-PARITY 1");
        QTest::newRow("modem state")
            << hex("fffa2c6b30fff0") << QStringLiteral("SB COM-PORT-OPTION NOTIFY-MODEMSTATE 48");
        QTest::newRow("verb") << hex("fffd2c") << QStringLiteral("DO COM-PORT-OPTION");
        QTest::newRow("unknown option") << hex("fffb18") << QStringLiteral("WILL 24");
    }
    void commands_read_as_rfc2217_names_them()
    {
        QFETCH(QByteArray, wire);
        QFETCH(QString, text);
        const Decoded d = decode({ wire });
        QCOMPARE(d.commands.size(), std::size_t(1));
        // Each row's wire is one whole command, so exactly one must come out. Its described text
        // is checked, and then encode must rebuild the very bytes it was decoded from.
        QCOMPARE(telnet::describe(d.commands.front()), text);
        // And it goes out as it came in.
        QCOMPARE(telnet::encode(d.commands.front()), wire);
    }
};

// The codec tests create no application object, since the decoder and encoder are fed bytes
// directly.
QTEST_APPLESS_MAIN(TestTelnetCodec)
#include "test_telnet_codec.moc"
