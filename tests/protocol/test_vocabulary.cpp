// The command table: names, prefixes, entries and argument words, and that a reply to each
// setting selects the entry that sent it. Wire texts are restated here, not imported.
#include "protocol/vocabulary.h"

#include <gtest/gtest.h>

#include <QStringList>

#include <set>
#include <string>

using namespace protocol;
using namespace Qt::StringLiterals;

namespace {

// The input list's two layouts, short for the tables.
constexpr InputLayout two = InputLayout::SingleHdmi;
constexpr InputLayout three = InputLayout::ThreeInputs;

// Pairs a command name with the prefix it must send; the prefixes are restated here rather than
// taken from the vocabulary.
struct NamedPrefix
{
    const char *name;
    const char *prefix;
};

// The names a command-line tool and its profiles use, with the prefix each one sends.
const NamedPrefix named_prefixes[] = {
    { "transmitter", "WP_IdentifyTx[" },
    { "aspect", "WP_Aspect[" },
    { "vga_auto", "WP_VgaAuto[" },
    { "rx_firmware", "WP_Info[" },
    { "output_resolution", "WP_Output[" },
    { "overscan", "WP_OverscanEn[" },
    { "overscan_h", "WP_OverscanH[" },
    { "overscan_v", "WP_OverscanV[" },
    { "audio", "WP_AudioEn[" },
    { "audio_hdmi", "WP_AudioHdmi[" },
    { "audio_lr", "WP_AudioLR[" },
    { "reset", "WP_SystemRst[" },
    { "auto_off", "WP_AutoOff[" },
    { "display_mode", "WP_DisplayMode[" },
    { "display", "WP_Display[" },
    { "input_source", "WP_Input[" },
    { "hdcp", "WP_HdcpInput[" },
    { "input_resolution", "WP_InputPrefer[" },
    { "tx_firmware", "WP_InfoTx[" },
    { "tx_baudrate", "WP_BaudrateTx[" },
    { "projsw_mode", "WP_ProjSW[" },
    { "auto_display_on", "WP_AutoDispOn[" },
    { "auto_display_off", "WP_AutoDispOff[" },
    { "brightness", "WP_PictureBri[" },
    { "contrast", "WP_PictureCon[" },
    { "saturation", "WP_PictureSat[" },
    { "hue", "WP_PictureHue[" },
    { "sharpness", "WP_PictureSha[" },
    { "picture_reset", "WP_PictureRst[" },
    { "key_menu", "WP_KeyMenu[" },
    { "key_minus", "WP_KeyMinus[" },
    { "key_plus", "WP_KeyPlus[" },
    { "projector_port", "WP_DisplaySet[" },
    { "display_on_command", "WP_DisplayOn[" },
    { "display_off_command", "WP_DisplayOff[" },
};

// Looks a command up by its exact name. A missing name is recorded as a test failure naming it,
// and every name passed in must exist, since the result is dereferenced.
const Command &named(const char *name)
{
    const Command *command = find_command(name);
    EXPECT_NE(command, nullptr) << name;
    return *command;
}

} // namespace

// Comparing the sizes as well means no command exists outside this list of 35. Lookup is exact:
// other case, an empty name and a trailing space all give null.
TEST(Vocabulary, EveryNameSendsItsPrefix)
{
    for (const NamedPrefix &row : named_prefixes)
        EXPECT_EQ(QByteArray(named(row.name).prefix), QByteArray(row.prefix)) << row.name;
    EXPECT_EQ(commands().size(), std::size(named_prefixes));
    EXPECT_EQ(find_command("Aspect"), nullptr);
    EXPECT_EQ(find_command(""), nullptr);
    EXPECT_EQ(find_command("aspect "), nullptr);
}

TEST(Vocabulary, NamesAndPrefixesAreUniqueAndLowerCase)
{
    std::set<std::string> names;
    std::set<std::string> prefixes;
    for (const Command &command : commands()) {
        // set::insert returns false in .second for a duplicate, so a repeated name or prefix fails
        // with that value.
        EXPECT_TRUE(names.insert(command.name).second) << command.name;
        EXPECT_TRUE(prefixes.insert(command.prefix).second) << command.prefix;
        EXPECT_EQ(QByteArray(command.name).toLower(), QByteArray(command.name));
    }
}

// The numbered lookups must return the very same object as the name lookup, compared by address.
TEST(Vocabulary, NumbersFindTheirCommands)
{
    EXPECT_EQ(command_by_number(2), &named("aspect"));
    EXPECT_EQ(command_by_number(21), &named("projsw_mode"));
    EXPECT_EQ(picture_by_number(1), &named("brightness"));
    EXPECT_EQ(picture_by_number(6), &named("picture_reset"));
    EXPECT_EQ(command_by_number(0), nullptr);
    EXPECT_EQ(command_by_number(24), nullptr);
    EXPECT_EQ(picture_by_number(0), nullptr);
    EXPECT_EQ(picture_by_number(7), nullptr);
}

TEST(Vocabulary, SendModesOfTheLists)
{
    // Only these lists send without waiting; only the auto display lists ignore the reply.
    const std::set<std::string> no_wait = { "overscan_h", "overscan_v", "auto_off", "projsw_mode",
        "brightness", "contrast", "saturation", "hue", "sharpness" };
    const std::set<std::string> quiet = { "auto_display_on", "auto_display_off" };
    for (const Command &command : commands()) {
        if (command.kind != Kind::List)
            continue;
        // Every other list command is expected to wait for its reply.
        const Send expected = no_wait.count(command.name) ? Send::NoWait
            : quiet.count(command.name)                   ? Send::WaitQuiet
                                                          : Send::Wait;
        EXPECT_EQ(command.send, expected) << command.name;
    }
}

TEST(Vocabulary, FixedEntriesAsTheWindowShowsThem)
{
    EXPECT_EQ(fixed_entries(named("aspect")),
        QStringList({ u"Full"_s, u"16:9 TV"_s, u"16:10 TV"_s, u"4:3 TV"_s, u"Keep Ratio"_s }));
    EXPECT_EQ(fixed_entries(named("display_mode")),
        QStringList({ u"DispSW AVon"_s, u"DispSW AVSW"_s, u"AV SW"_s, u"Always ON"_s }));
    EXPECT_EQ(fixed_entries(named("hdcp")),
        QStringList({ u"Compliant"_s, u"Noncompliant"_s, u"Auto"_s }));
    // The input source entries depend on the layout: two entries for the two-input layout and
    // three for the three-input one.
    EXPECT_EQ(fixed_entries(named("input_source"), two), QStringList({ u"Hdmi"_s, u"Vga"_s }));
    EXPECT_EQ(fixed_entries(named("input_source"), three),
        QStringList({ u"Hdmi1"_s, u"Hdmi2"_s, u"Vga"_s }));
    EXPECT_EQ(fixed_entries(named("overscan")), QStringList({ u"Yes"_s, u"No"_s }));
    EXPECT_EQ(fixed_entries(named("display")), QStringList({ u"On"_s, u"Off"_s }));

    const QStringList overscan = fixed_entries(named("overscan_h"));
    // The overscan list has 51 entries ending at "50", and the picture list 101 ending at "100".
    ASSERT_EQ(overscan.size(), 51);
    EXPECT_EQ(overscan.last(), QStringLiteral("50"));
    const QStringList picture = fixed_entries(named("hue"));
    ASSERT_EQ(picture.size(), 101);
    EXPECT_EQ(picture.last(), QStringLiteral("100"));
    const QStringList projsw = fixed_entries(named("projsw_mode"));
    // The projsw list has 61 entries, from "5" at index 1 up to "300".
    ASSERT_EQ(projsw.size(), 61);
    EXPECT_EQ(projsw.at(1), QStringLiteral("5"));
    EXPECT_EQ(projsw.last(), QStringLiteral("300"));

    // Filled from the option-list files, not from the table.
    for (const char *name : { "auto_off", "output_resolution", "input_resolution" })
        EXPECT_TRUE(fixed_entries(named(name)).isEmpty()) << name;
}

// A case: its row name, the identification reply's value, and the layout that value must give.
struct LayoutCase
{
    const char *row;
    QByteArray identification; // the value of the identification reply
    InputLayout expected;
};

class InputLayoutOf : public testing::TestWithParam<LayoutCase>
{
};

// Only the three-input transmitter's exact word changes the layout; anything else the
// identification may hold leaves the two-input one.
TEST_P(InputLayoutOf, IsThreeInputsOnlyForTheThreeInputTransmitter)
{
    const LayoutCase &c = GetParam();
    // input_layout_of must match the exact bytes "TX". Case, spaces, extra letters, an escaped
    // line end or a trailing NUL all give the two-input layout.
    EXPECT_EQ(input_layout_of(c.identification), c.expected);
}

// The row names become the test names; Google Test allows only letters, digits and underscores
// there, so the rows use underscores.
INSTANTIATE_TEST_SUITE_P(Vocabulary, InputLayoutOf,
    testing::Values(LayoutCase { "three_input_transmitter", "TX", three },
        LayoutCase { "receiver_word", "RX", two }, LayoutCase { "nothing", "", two },
        LayoutCase { "lower_case", "tx", two }, LayoutCase { "trailing_space", "TX ", two },
        LayoutCase { "leading_space", " TX", two }, LayoutCase { "longer_word", "TXX", two },
        LayoutCase { "escaped_line_end", "TX\\x0A", two },
        LayoutCase { "nul_after", QByteArray("TX\0", 3), two }),
    [](const testing::TestParamInfo<LayoutCase> &info) { return std::string(info.param.row); });

struct ArgumentCase
{
    const char *row;
    const char *name;
    int position;
    const char *entry;
    InputLayout layout;
    // nullopt means no argument is sent for that choice.
    std::optional<QByteArray> expected;
};

class ChoiceArgument : public testing::TestWithParam<ArgumentCase>
{
};

TEST_P(ChoiceArgument, IsTheWordTheWindowSends)
{
    const ArgumentCase &c = GetParam();
    // fromLatin1 turns "\xe9" into the single character U+00E9, and the expected argument is the
    // single byte 0xE9.
    EXPECT_EQ(choice_argument(named(c.name), c.position, QString::fromLatin1(c.entry), c.layout),
        c.expected);
}

// Choices send different arguments. Aspect sends the wire word, not the entry. Output sends its
// position. Overscan sends the trimmed entry. Auto-off sends "0" for its first entry and the entry
// text otherwise. A position past the table, or -1 for nothing selected, sends nothing.
INSTANTIATE_TEST_SUITE_P(Vocabulary, ChoiceArgument,
    testing::Values(
        ArgumentCase { "aspect_word_not_entry", "aspect", 1, "16:9 TV", two, QByteArray("16:9") },
        ArgumentCase { "aspect_past_the_table", "aspect", 5, "x", two, std::nullopt },
        ArgumentCase { "nothing_selected", "aspect", -1, "", two, std::nullopt },
        ArgumentCase { "hdcp_noncompliant", "hdcp", 1, "Noncompliant", two, QByteArray("NotHDCP") },
        ArgumentCase { "input_two_layout_vga", "input_source", 1, "Vga", two, QByteArray("Vga") },
        ArgumentCase {
            "input_three_layout_hdmi2", "input_source", 1, "Hdmi2", three, QByteArray("Hdmi2") },
        ArgumentCase { "input_two_layout_no_third", "input_source", 2, "Vga", two, std::nullopt },
        ArgumentCase {
            "output_sends_position", "output_resolution", 3, "1280x720", two, QByteArray("3") },
        ArgumentCase { "overscan_h_entry_trimmed", "overscan_h", 7, " 7 ", two, QByteArray("7") },
        ArgumentCase { "auto_off_first_sends_zero", "auto_off", 0, "Never", two, QByteArray("0") },
        ArgumentCase { "auto_off_other_sends_entry", "auto_off", 2, "30", two, QByteArray("30") },
        ArgumentCase { "empty_entry_still_sent", "audio", 0, "", two, QByteArray("") },
        ArgumentCase {
            "auto_display_off_word", "auto_display_on", 1, "Off", two, QByteArray("Off") },
        ArgumentCase { "latin1_entry_one_byte", "auto_off", 1, "\xe9", two, QByteArray("\xe9") }),
    [](const testing::TestParamInfo<ArgumentCase> &info) { return std::string(info.param.row); });

TEST(Vocabulary, ReplyToEachChoiceSelectsThatChoice)
{
    // The receiver answers a setting with its argument; the read-back of that answer must select
    // the entry that sent it, in both input layouts.
    for (const InputLayout layout : { two, three }) {
        for (const Command &command : commands()) {
            if (command.kind != Kind::List)
                continue;
            const QStringList entries = fixed_entries(command, layout);
            // Every entry of every list command is round-tripped: its argument, read back as a
            // reply, must select that same position.
            for (int position = 0; position < entries.size(); ++position) {
                const auto argument
                    = choice_argument(command, position, entries.at(position), layout);
                // ASSERT stops the test at the first entry with no argument, since the dereference
                // after it would need one.
                ASSERT_TRUE(argument) << command.name << ' ' << position;
                EXPECT_EQ(reply_position(command, *argument, layout, entries), position)
                    << command.name << ' ' << position;
            }
        }
    }
}

TEST(Vocabulary, OptionListRepliesFollowTheirLists)
{
    const QStringList standby = { u"Never"_s, u"10"_s, u"30"_s };
    // "0" selects the first standby entry, whatever its text; "30" is matched by text, at index 2,
    // and "45" is in no entry.
    EXPECT_EQ(reply_position(named("auto_off"), "0", two, standby), 0);
    EXPECT_EQ(reply_position(named("auto_off"), "30", two, standby), 2);
    EXPECT_EQ(reply_position(named("auto_off"), "45", two, standby), std::nullopt);
    // An output resolution reply is its position, read without a list. The transmitter is not a
    // list command, so it gives no position.
    EXPECT_EQ(reply_position(named("output_resolution"), "4", two), 4);
    EXPECT_EQ(reply_position(named("transmitter"), "TX", two), std::nullopt);
}
