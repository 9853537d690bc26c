// Message building, reply cutting, reply values and the terminator matcher, byte for byte.
#include "protocol/protocol.h"
#include "protocol/reply_values.h"
#include "protocol/terminator.h"
#include "protocol/vocabulary.h"

#include <gtest/gtest.h>

#include <cstdlib>

using namespace protocol;

namespace {
// The input list's two layouts, short for the tables.
constexpr InputLayout two = InputLayout::SingleHdmi;
constexpr InputLayout three = InputLayout::ThreeInputs;
} // namespace

// The numbered tables start at 1, hence expected[n - 1]. The picture commands are numbered in
// their own table.
TEST(Prefixes, NumberedTablesMatchTheWire)
{
    const char *expected[] = {
        "WP_IdentifyTx[",
        "WP_Aspect[",
        "WP_VgaAuto[",
        "WP_Info[",
        "WP_Output[",
        "WP_OverscanEn[",
        "WP_OverscanH[",
        "WP_OverscanV[",
        "WP_AudioEn[",
        "WP_AudioHdmi[",
        "WP_AudioLR[",
        "WP_SystemRst[",
        "WP_AutoOff[",
        "WP_DisplayMode[",
        "WP_Display[",
        "WP_Input[",
        "WP_HdcpInput[",
        "WP_InputPrefer[",
        "WP_InfoTx[",
        "WP_BaudrateTx[",
        "WP_ProjSW[",
        "WP_AutoDispOn[",
        "WP_AutoDispOff[",
    };
    for (int n = 1; n <= 23; ++n) {
        ASSERT_NE(command_by_number(n), nullptr) << n;
        EXPECT_EQ(QByteArray(command_by_number(n)->prefix), QByteArray(expected[n - 1])) << n;
    }
    const char *pictures[] = { "WP_PictureBri[", "WP_PictureCon[", "WP_PictureSat[",
        "WP_PictureHue[", "WP_PictureSha[", "WP_PictureRst[" };
    for (int n = 1; n <= 6; ++n) {
        ASSERT_NE(picture_by_number(n), nullptr) << n;
        EXPECT_EQ(QByteArray(picture_by_number(n)->prefix), QByteArray(pictures[n - 1])) << n;
    }
    // Numbers outside 1..23 and 1..6 give a null pointer rather than another command.
    EXPECT_EQ(command_by_number(0), nullptr);
    EXPECT_EQ(command_by_number(24), nullptr);
    EXPECT_EQ(picture_by_number(7), nullptr);
}

TEST(Messages, QuerySettingAndKeyForms)
{
    const QByteArray query = query_message("WP_Input[");
    EXPECT_EQ(query, QByteArray("WP_Input[?]$\r"));
    // A query is the prefix, "?" and the three terminator bytes "]$\r": 9 + 1 + 3 = 13.
    EXPECT_EQ(query.size(), 13);
    EXPECT_EQ(setting_message("WP_Aspect[", "16:9"), QByteArray("WP_Aspect[16:9]$\r"));
    // A key message has an empty argument between the brackets.
    EXPECT_EQ(key_message("WP_KeyPlus["), QByteArray("WP_KeyPlus[]$\r"));
}

TEST(StripReply, CutsPrefixAndTerminator)
{
    QByteArray reply("WP_Aspect[16:9]$\r");
    // strip_reply cuts the reply in place down to the value between the prefix and the terminator.
    ASSERT_TRUE(strip_reply(reply, "WP_Aspect["));
    EXPECT_EQ(reply, QByteArray("16:9"));

    // An empty value still strips successfully, leaving an empty array.
    QByteArray empty("WP_Info[]$\r");
    ASSERT_TRUE(strip_reply(empty, "WP_Info["));
    EXPECT_TRUE(empty.isEmpty());
}

TEST(StripReply, NoiseOrOtherPrefixLeavesReplyAlone)
{
    // The prefix must start at byte 0. On failure the reply is left as it was.
    for (const QByteArray &original :
        { QByteArray("xxWP_Aspect[16:9]$\r"), QByteArray("WP_Display[On]$\r") }) {
        QByteArray reply = original;
        EXPECT_FALSE(strip_reply(reply, "WP_Aspect["));
        EXPECT_EQ(reply, original);
    }
}

// The second argument is a length of prefix to skip, whatever those bytes are: "WP_Info[" and
// "XXXXXXXX" are both 8 bytes. Input too short for the prefix and terminator gives an empty result
// rather than failing.
TEST(CutReply, ShortRepliesNeverFail)
{
    EXPECT_EQ(cut_reply("WP_Info[v1.2]$\r", 8), QByteArray("v1.2"));
    EXPECT_EQ(cut_reply("XXXXXXXXv1.2]$\r", 8), QByteArray("v1.2"));
    EXPECT_EQ(cut_reply("ab]$\r", 8), QByteArray());
    EXPECT_EQ(cut_reply("]\r", 8), QByteArray());
    EXPECT_EQ(cut_reply("", 14), QByteArray());
}

struct NumberCase
{
    const char *value;
    int expected;
};

class ReplyNumber : public testing::TestWithParam<NumberCase>
{
};

TEST_P(ReplyNumber, ReadsLeadingNumber)
{
    EXPECT_EQ(reply_number(GetParam().value), GetParam().expected) << GetParam().value;
}

// reply_number reads leniently: it skips leading spaces, takes a sign, rounds "2.6" to 3 and
// clamps to the int range. INT_MIN is written as -2147483647 - 1 because the literal 2147483648
// does not fit in an int.
INSTANTIATE_TEST_SUITE_P(Values, ReplyNumber,
    testing::Values(NumberCase { "07", 7 }, NumberCase { "45abc", 45 }, NumberCase { "abc", 0 },
        NumberCase { "", 0 }, NumberCase { "-3", -3 }, NumberCase { "  12", 12 },
        NumberCase { "+8", 8 }, NumberCase { "2.6", 3 }, NumberCase { "1.2.3", 1 },
        NumberCase { "-", 0 }, NumberCase { "99999999999999999999", 2147483647 },
        NumberCase { "-99999999999999999999", -2147483647 - 1 }));

struct PositionCase
{
    int number;
    const char *value;
    InputLayout layout;
    // The -100 sentinel also covers a command number with no command.
    int expected; // -100: no entry named
};

class ReplyPosition : public testing::TestWithParam<PositionCase>
{
};

TEST_P(ReplyPosition, SelectsTheEntryTheReceiverNames)
{
    const PositionCase &c = GetParam();
    // Stands in for the option-list file of commands filled from one, such as number 13, auto-off.
    // "300" is at index 2.
    const QStringList standby
        = { QStringLiteral("Off"), QStringLiteral("60"), QStringLiteral("300") };
    const Command *command = command_by_number(c.number);
    if (!command) {
        // A number with no command names no entry.
        EXPECT_EQ(c.expected, -100) << c.number;
        return;
    }
    const std::optional<int> got = reply_position(*command, c.value, c.layout, standby);
    if (c.expected == -100)
        EXPECT_FALSE(got.has_value()) << c.number << " " << c.value;
    else
        EXPECT_EQ(got, std::optional<int>(c.expected)) << c.number << " " << c.value;
}

// For number 21, reply_position returns a position even for "47" (9) and "-3" (-1). The
// model-level read in the replies test still reports "47" as naming no entry.
INSTANTIATE_TEST_SUITE_P(Table, ReplyPosition,
    testing::Values(PositionCase { 2, "16:10", two, 2 }, PositionCase { 2, "16:10 TV", two, -100 },
        PositionCase { 2, "Keep", two, 4 }, PositionCase { 2, "full", two, -100 },
        PositionCase { 5, "7", two, 7 }, PositionCase { 6, "No", two, 1 },
        PositionCase { 7, "50", two, 50 }, PositionCase { 9, "Off", two, 1 },
        PositionCase { 13, "0", two, 0 }, PositionCase { 13, "300", two, 2 },
        PositionCase { 13, "Off", two, 0 }, PositionCase { 13, "45", two, -100 },
        PositionCase { 14, "AVSW", two, 2 }, PositionCase { 15, "Off", two, 1 },
        PositionCase { 16, "Vga", two, 1 }, PositionCase { 16, "Hdmi1", two, -100 },
        PositionCase { 16, "Hdmi2", three, 1 }, PositionCase { 16, "Hdmi", three, -100 },
        PositionCase { 17, "NotHDCP", two, 1 }, PositionCase { 20, "115200", two, 1 },
        PositionCase { 20, "4800", two, -100 }, PositionCase { 21, "32", two, 6 },
        PositionCase { 21, "300", two, 60 }, PositionCase { 21, "47", two, 9 },
        PositionCase { 21, "-3", two, -1 }, PositionCase { 22, "On", two, 0 },
        PositionCase { 23, "Off", two, 1 }, PositionCase { 1, "TX", two, -100 },
        PositionCase { 4, "v1", two, -100 }, PositionCase { 24, "On", two, -100 }));

// Each case feeds a fresh matcher byte by byte, then compares complete(). Bytes after a finished
// terminator, such as "zz", leave it complete.
TEST(Terminator, RecognisesOnlyBracketDollarCr)
{
    const struct
    {
        const char *bytes;
        bool complete;
    } cases[] = {
        { "]$\r", true },
        { "x]$\r", true },
        { "]]$\r", false },
        { "]$]$\r", false },
        { "]$\n", false },
        { "$]\r", false },
        { "]$\rzz", true },
        { "]]]$\r", true },
    };
    for (const auto &c : cases) {
        TerminatorMatcher m;
        for (const char *p = c.bytes; *p; ++p)
            m.step(static_cast<std::uint8_t>(*p));
        EXPECT_EQ(m.complete(), c.complete) << c.bytes;
    }
}
