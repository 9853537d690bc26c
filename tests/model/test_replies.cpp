// How the model reads a receiver's reply into a setting's value: the entry a reply names, numbers
// read strictly, and values that can never forge a report line. Expected values are written out
// here rather than taken from the vocabulary, so that a change there shows.
// The tables of cases are written with plain string literals.
#undef QT_NO_CAST_FROM_ASCII

#include "model/profile.h"
#include "model/settings.h"
#include "tests/support/data_lists.h"

#include <QTest>

using namespace model;

// Registers the layout enum with Qt's meta-type system, which QTest::addColumn and QFETCH need to
// carry it through the data tables.
Q_DECLARE_METATYPE(model::InputLayout)

namespace {

// The input list's two layouts, short for the tables.
constexpr InputLayout two = InputLayout::SingleHdmi;
constexpr InputLayout three = InputLayout::ThreeInputs;

// Copies the reply into the byte buffer that read_value takes beside the QByteArray. Each char is
// cast to uint8_t so that a byte such as 0xE9 stays 233 rather than going negative. The range-for
// visits every byte up to size(), so embedded NULs are copied too.
ByteBuffer buffer_of(const QByteArray &bytes)
{
    ByteBuffer buf;
    for (const char c : bytes)
        buf.append(static_cast<std::uint8_t>(c));
    return buf;
}

} // namespace

// Each slot ending in _data builds a table of rows, and QtTest then runs the slot of the same name
// once per row, fetching the columns with QFETCH.
class TestReplies : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void replies_read_back_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QByteArray>("reply");
        QTest::addColumn<InputLayout>("layout");
        QTest::addColumn<QString>("value"); // empty: no entry
        // Rows set foreign to true where the reply has another prefix, has bytes before the
        // prefix, or gives a projector port value without a comma.
        QTest::addColumn<bool>("foreign");
        QTest::newRow("aspect word to entry")
            << "aspect" << QByteArray("WP_Aspect[16:10]$\r") << two << "16:10 TV" << false;
        QTest::newRow("entry text is no word")
            << "aspect" << QByteArray("WP_Aspect[16:10 TV]$\r") << two << "" << false;
        QTest::newRow("another prefix")
            << "aspect" << QByteArray("WP_Input[Vga]$\r") << two << "" << true;
        QTest::newRow("noise before the prefix")
            << "display" << QByteArray("xxWP_Display[On]$\r") << two << "" << true;
        QTest::newRow("three-input layout")
            << "input_source" << QByteArray("WP_Input[Hdmi2]$\r") << three << "Hdmi2" << false;
        QTest::newRow("hdmi1 on a two-input receiver")
            << "input_source" << QByteArray("WP_Input[Hdmi1]$\r") << two << "" << false;
        QTest::newRow("output position to file entry")
            << "output_resolution" << QByteArray("WP_Output[07]$\r") << two << "1280x1024" << false;
        QTest::newRow("output beyond the file")
            << "output_resolution" << QByteArray("WP_Output[40]$\r") << two << "" << false;
        QTest::newRow("auto-off zero is the first entry")
            << "auto_off" << QByteArray("WP_AutoOff[0]$\r") << two << "Off" << false;
        QTest::newRow("auto-off by text")
            << "auto_off" << QByteArray("WP_AutoOff[900]$\r") << two << "900" << false;
        QTest::newRow("projsw seconds between two entries")
            << "projsw_mode" << QByteArray("WP_ProjSW[47]$\r") << two << "" << false;
        QTest::newRow("projsw seconds of an entry")
            << "projsw_mode" << QByteArray("WP_ProjSW[045]$\r") << two << "45" << false;
        QTest::newRow("picture number")
            << "hue" << QByteArray("WP_PictureHue[07]$\r") << two << "7" << false;
        QTest::newRow("firmware as it stands")
            << "rx_firmware" << QByteArray("WP_Info[V1.05 beta]$\r") << two << "V1.05 beta"
            << false;
        QTest::newRow("firmware line end escaped")
            << "tx_firmware" << QByteArray("WP_InfoTx[V2\n]$\r") << two << "V2\\x0A" << false;
        QTest::newRow("projector port")
            << "projector_port" << QByteArray("WP_DisplaySet[19200,7,E,2]$\r") << two
            << "19200,7,E,2" << false;
        QTest::newRow("projector port not in the lists")
            << "projector_port" << QByteArray("WP_DisplaySet[4800,8,N,1]$\r") << two << "" << false;
        QTest::newRow("projector port without comma")
            << "projector_port" << QByteArray("WP_DisplaySet[9600]$\r") << two << "" << true;
        QTest::newRow("display command bytes")
            << "display_on_command" << QByteArray("WP_DisplayOn[3,\x01]$]$\r") << two << "01 5D 24"
            << false;
        QTest::newRow("display command empty")
            << "display_off_command" << QByteArray("WP_DisplayOff[0,]$\r") << two << "" << false;
    }

    void replies_read_back()
    {
        QFETCH(QString, name);
        QFETCH(QByteArray, reply);
        QFETCH(InputLayout, layout);
        QFETCH(QString, value);
        QFETCH(bool, foreign);
        // The pointer from find_setting is dereferenced without a check, so every name in the
        // table must name a setting.
        const ReadValue read
            = read_value(*find_setting(name), reply, buffer_of(reply), layout, data_lists());
        QCOMPARE(read.foreign, foreign);
        // An empty expected value stands for no value; the read must then explain itself in a
        // non-empty problem.
        if (value.isEmpty()) {
            QVERIFY(!read.value);
            QVERIFY(!read.problem.isEmpty());
        } else {
            // Wrapping the expected text in an optional makes a missing value fail the comparison
            // instead of matching an empty string.
            QCOMPARE(read.value, std::optional<QString>(value));
        }
    }

    // The tool shows a number only when the receiver plainly reported one of the list's: the
    // window's reading from the leading digits (where "abc" is 0 and "7xyz" is 7) would turn a
    // garbled reply into a value that a profile then copies to other rooms.
    void numbers_read_strictly_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QByteArray>("value"); // between the prefix and the terminator
        QTest::addColumn<QString>("shown"); // the value, or a piece of the note when unread
        QTest::addColumn<bool>("read");
        // Fragments of the problem note. The test checks them with contains(), so the note may
        // carry more text around them.
        const QString not_a_number = "which is not a number";
        const QString no_entry = "which no entry of the list names";
        // Each garbled value comes with the form the note quotes it in. Control bytes are quoted
        // escaped, so "4\r5" appears as "4\x0D5".
        const struct
        {
            const char *value;
            const char *note;
        } garbled[] = { { "abc", R"("abc")" }, { "", R"("")" }, { "-", R"("-")" },
            { "7xyz", R"("7xyz")" }, { "12 ; display = Off", R"("12 ; display = Off")" },
            { "0x20", R"("0x20")" }, { "300abc", R"("300abc")" }, { "1e1", R"("1e1")" },
            { " 45", R"(" 45")" }, { "45 ", R"("45 ")" }, { "+5", R"("+5")" }, { "-0", R"("-0")" },
            { "12.0", R"("12.0")" }, { "4\r5", R"("4\x0D5")" } };
        // The 14 garbled values are tried on each of the four settings, giving 56 rows that must
        // all read as not a number.
        for (const char *name : { "hue", "overscan_h", "output_resolution", "projsw_mode" }) {
            for (const auto &reply : garbled)
                QTest::addRow("%s %s", name, reply.value)
                    << name << QByteArray(reply.value) << QString(reply.note) + ", " + not_a_number
                    << false;
        }
        QTest::newRow("hue plain") << "hue" << QByteArray("7") << "7" << true;
        // Leading zeros are accepted: "007" reads as 7.
        QTest::newRow("hue padded") << "hue" << QByteArray("007") << "7" << true;
        QTest::newRow("hue zero") << "hue" << QByteArray("0") << "0" << true;
        QTest::newRow("hue last") << "hue" << QByteArray("100") << "100" << true;
        QTest::newRow("hue beyond the list") << "hue" << QByteArray("101") << no_entry << false;
        // A value past the range of int is reported as naming no entry, not as not a number, so it
        // cannot wrap round to a small number that the list has.
        QTest::newRow("hue beyond int") << "hue" << QByteArray("99999999999") << no_entry << false;
        QTest::newRow("overscan beyond the list")
            << "overscan_v" << QByteArray("51") << no_entry << false;
        QTest::newRow("output position")
            << "output_resolution" << QByteArray("7") << "1280x1024" << true;
        QTest::newRow("projsw between entries")
            << "projsw_mode" << QByteArray("32") << R"("32", )" + no_entry << false;
        QTest::newRow("projsw entry") << "projsw_mode" << QByteArray("300") << "300" << true;
        // Projector port values are checked field by field against the lists. A field with
        // anything after its number fails the whole value with the same note.
        QTest::newRow("port: baud with letters") << "projector_port" << QByteArray("9600abc,8,N,1")
                                                 << "not in the projector port lists" << false;
        QTest::newRow("port: stop bits with more")
            << "projector_port" << QByteArray("9600,8,N,1 ; hue = 0")
            << "not in the projector port lists" << false;
        QTest::newRow("port: data bits with more") << "projector_port" << QByteArray("9600,8x,N,1")
                                                   << "not in the projector port lists" << false;
        QTest::newRow("port plain")
            << "projector_port" << QByteArray("9600,8,N,1.5") << "9600,8,N,1.5" << true;
        QTest::newRow("display count with letters")
            << "display_on_command" << QByteArray("2x,AB") << R"(byte count "2x", )" + not_a_number
            << false;
        QTest::newRow("display count with a space")
            << "display_on_command" << QByteArray(" 2,AB") << R"(byte count " 2", )" + not_a_number
            << false;
        // After the count, the bytes "AB" are shown in hex as "41 42".
        QTest::newRow("display count plain")
            << "display_on_command" << QByteArray("2,AB") << "41 42" << true;
    }

    void numbers_read_strictly()
    {
        QFETCH(QString, name);
        QFETCH(QByteArray, value);
        QFETCH(QString, shown);
        QFETCH(bool, read);
        const Setting &setting = *find_setting(name);
        // The reply is built from the setting's own prefix, so it can never be foreign. The test
        // asserts this before looking at the value.
        const QByteArray reply = QByteArray(setting.command->prefix) + value + "]$\r";
        const ReadValue got = read_value(setting, reply, buffer_of(reply), two, data_lists());
        QVERIFY(!got.foreign);
        if (read) {
            QCOMPARE(got.value, std::optional<QString>(shown));
        } else {
            // If a value was read anyway, it is printed in the failure message.
            QVERIFY2(!got.value, qPrintable(got.value.value_or(QString())));
            QVERIFY2(got.problem.contains(shown), qPrintable(got.problem));
        }
    }

    // A reply value can never forge output: whatever the receiver sends, read's text is one
    // "name = value" line or one "# name: ..." comment, holding no control byte, and a long value
    // is cut with its length.
    void hostile_values_stay_on_their_line_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QByteArray>("value");
        QTest::newRow("list value with line ends")
            << "aspect" << QByteArray("x\ndisplay = Off\n# ");
        QTest::newRow("list value with an escape sequence")
            << "aspect" << QByteArray("\x1b]0;owned\x07\x1b[2J");
        QTest::newRow("port settings with a line end")
            << "projector_port" << QByteArray("9600,8,N,1\nhue = 0");
        // One MiB of 'A' under "transmitter", which checks that a long value is cut and its
        // length, 1048576, given.
        QTest::newRow("megabyte text") << "transmitter" << QByteArray(1 << 20, 'A');
        QTest::newRow("text with a carriage return") << "rx_firmware" << QByteArray("V1\rhue = 0");
    }

    void hostile_values_stay_on_their_line()
    {
        QFETCH(QString, name);
        QFETCH(QByteArray, value);
        const Setting &setting = *find_setting(name);
        const QByteArray reply = QByteArray(setting.command->prefix) + value + "]$\r";
        // Uses the three-input layout, so input words of both layouts can be read.
        const ReadValue read = read_value(setting, reply, buffer_of(reply), three, data_lists());
        // Whichever of value or problem is set is the text the tool would print.
        const QString shown = read.value ? *read.value : read.problem;
        QVERIFY(!shown.isEmpty());
        // Every character must be at least 0x20 and not 0x7F, so no C0 control byte or DEL reaches
        // the output. The message shows only the first 200 characters.
        for (const QChar c : shown)
            QVERIFY2(c.unicode() >= 0x20 && c.unicode() != 0x7F, qPrintable(shown.left(200)));
        QVERIFY2(shown.size() < 400, qPrintable(QString::number(shown.size())));
        // For values longer than 64 bytes, the printed text must hold the byte count; for the
        // megabyte row that is "1048576".
        if (value.size() > 64)
            QVERIFY(shown.contains(QString::number(value.size())));
        // As a profile, the printed line gives no setting but its own.
        const QString line = read.value
            ? name + QStringLiteral(" = ") + shown
            : QStringLiteral("# ") + name + QStringLiteral(": ") + shown;
        Profile profile;
        QString why;
        // The printed line is parsed back as a profile. Only when parsing succeeds, each entry
        // must be the row's own setting, so an injected "display = Off" would fail here.
        if (parse_profile(line + QLatin1Char('\n'), data_lists(), &profile, &why)) {
            for (const ProfileEntry &entry : profile.entries)
                QCOMPARE(QLatin1String(entry.setting->name), name);
        }
    }
};

// Generates main() without a GUI application. The .moc include is needed because the Q_OBJECT
// class is declared in this .cpp file.
QTEST_GUILESS_MAIN(TestReplies)
#include "test_replies.moc"
