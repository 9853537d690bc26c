/*
 * Holds the receiver's commands as one constant table and answers lookups and conversions over it.
 * Each row names a static choice array, a NumberRange, or neither. fixed_entries turns those into
 * list texts, choice_argument turns a chosen position into the bytes to send, and reply_position
 * turns a reply's value back into a position. The input list is the one list whose choices change
 * with the layout: choices_of recognises it by the address of inputs_two, so the input_source row
 * must keep naming that array. Lookups scan the table in order and return pointers into it, which
 * stay valid for the program's life.
 */
#include "protocol/vocabulary.h"

#include "protocol/reply_values.h"

#include <array>

namespace protocol {

namespace {

// Each pair is the entry shown, then the argument word sent; the order of the pairs is the list
// position that choice_argument and reply_position use.
constexpr Choice on_off[] = { { "On", "On" }, { "Off", "Off" } };
constexpr Choice yes_no[] = { { "Yes", "Yes" }, { "No", "No" } };
// Entry and argument can differ: choosing "16:9 TV" (position 1) sends "16:9", and a reply of
// "16:9" selects position 1 again.
constexpr Choice aspects[] = { { "Full", "Full" }, { "16:9 TV", "16:9" }, { "16:10 TV", "16:10" },
    { "4:3 TV", "4:3" }, { "Keep Ratio", "Keep" } };
constexpr Choice display_modes[] = { { "DispSW AVon", "DispSWAVOn" },
    { "DispSW AVSW", "DispSWAVSW" }, { "AV SW", "AVSW" }, { "Always ON", "AlwaysOn" } };
constexpr Choice hdcp_modes[]
    = { { "Compliant", "HDCP" }, { "Noncompliant", "NotHDCP" }, { "Auto", "Auto" } };
constexpr Choice baud_rates[] = { { "9600", "9600" }, { "115200", "115200" } };
constexpr Choice inputs_two[] = { { "Hdmi", "Hdmi" }, { "Vga", "Vga" } };
constexpr Choice inputs_three[] = { { "Hdmi1", "Hdmi1" }, { "Hdmi2", "Hdmi2" }, { "Vga", "Vga" } };

// last = -1 makes the numbered loop in fixed_entries add nothing, so rows with only choices, or
// with neither, get no numbers.
constexpr NumberRange no_numbers {};
// Counted from 0 in steps: overscan gives the 51 entries 0 to 50, the picture settings 101
// entries, and projsw 61 entries "0", "5" up to "300".
constexpr NumberRange overscan_steps { 50, 1 };
constexpr NumberRange picture_steps { 100, 1 };
constexpr NumberRange projsw_seconds { 300, 5 };

// A setting chosen from a list.
constexpr Command list(const char *name, const char *prefix, int cmd, int pic, Send send,
    Argument argument, ReplyRead reply, std::span<const Choice> choices,
    NumberRange numbers = no_numbers)
{
    // Every list row is readable and has Kind::List; only the send, argument and reply rules, the
    // choices and the numbers vary.
    return { name, prefix, cmd, pic, Kind::List, send, argument, reply, choices, numbers, true };
}

// Non-list rows all wait, send a word and read no reply position; they differ only in kind and in
// whether they answer a query.
constexpr Command other(
    const char *name, const char *prefix, int cmd, int pic, Kind kind, bool readable)
{
    return { name, prefix, cmd, pic, kind, Send::Wait, Argument::Word, ReplyRead::None, {},
        no_numbers, readable };
}

using enum Send;
using enum Argument;

// A row with cmd_number 0 or pic_number 0 has no such number; the lookups skip 0, so those rows
// are found only by name or by going through commands(). The array's size is deduced from the
// rows.
const std::array table = {
    other("transmitter", "WP_IdentifyTx[", 1, 0, Kind::Info, true),
    list("aspect", "WP_Aspect[", 2, 0, Wait, Word, ReplyRead::Word, aspects),
    other("vga_auto", "WP_VgaAuto[", 3, 0, Kind::Action, false),
    other("rx_firmware", "WP_Info[", 4, 0, Kind::Info, true),
    list("output_resolution", "WP_Output[", 5, 0, Wait, Position, ReplyRead::Number, {}),
    list("overscan", "WP_OverscanEn[", 6, 0, Wait, EntryText, ReplyRead::Word, yes_no),
    list("overscan_h", "WP_OverscanH[", 7, 0, NoWait, EntryText, ReplyRead::Number, {},
        overscan_steps),
    list("overscan_v", "WP_OverscanV[", 8, 0, NoWait, EntryText, ReplyRead::Number, {},
        overscan_steps),
    list("audio", "WP_AudioEn[", 9, 0, Wait, EntryText, ReplyRead::Word, on_off),
    list("audio_hdmi", "WP_AudioHdmi[", 10, 0, Wait, EntryText, ReplyRead::Word, on_off),
    list("audio_lr", "WP_AudioLR[", 11, 0, Wait, EntryText, ReplyRead::Word, on_off),
    other("reset", "WP_SystemRst[", 12, 0, Kind::Action, false),
    list("auto_off", "WP_AutoOff[", 13, 0, NoWait, ZeroOrEntry, ReplyRead::EntryOrZero, {}),
    list("display_mode", "WP_DisplayMode[", 14, 0, Wait, Word, ReplyRead::Word, display_modes),
    list("display", "WP_Display[", 15, 0, Wait, Word, ReplyRead::Word, on_off),
    list("input_source", "WP_Input[", 16, 0, Wait, Word, ReplyRead::Word, inputs_two),
    list("hdcp", "WP_HdcpInput[", 17, 0, Wait, Word, ReplyRead::Word, hdcp_modes),
    list("input_resolution", "WP_InputPrefer[", 18, 0, Wait, Position, ReplyRead::Number, {}),
    other("tx_firmware", "WP_InfoTx[", 19, 0, Kind::Info, true),
    list("tx_baudrate", "WP_BaudrateTx[", 20, 0, Wait, Word, ReplyRead::Word, baud_rates),
    list("projsw_mode", "WP_ProjSW[", 21, 0, NoWait, EntryText, ReplyRead::FiveSeconds, {},
        projsw_seconds),
    list("auto_display_on", "WP_AutoDispOn[", 22, 0, WaitQuiet, Word, ReplyRead::Word, on_off),
    list("auto_display_off", "WP_AutoDispOff[", 23, 0, WaitQuiet, Word, ReplyRead::Word, on_off),
    list("brightness", "WP_PictureBri[", 0, 1, NoWait, EntryText, ReplyRead::Number, {},
        picture_steps),
    list("contrast", "WP_PictureCon[", 0, 2, NoWait, EntryText, ReplyRead::Number, {},
        picture_steps),
    list("saturation", "WP_PictureSat[", 0, 3, NoWait, EntryText, ReplyRead::Number, {},
        picture_steps),
    list("hue", "WP_PictureHue[", 0, 4, NoWait, EntryText, ReplyRead::Number, {}, picture_steps),
    list("sharpness", "WP_PictureSha[", 0, 5, NoWait, EntryText, ReplyRead::Number, {},
        picture_steps),
    other("picture_reset", "WP_PictureRst[", 0, 6, Kind::Action, false),
    other("key_menu", "WP_KeyMenu[", 0, 0, Kind::Key, false),
    other("key_minus", "WP_KeyMinus[", 0, 0, Kind::Key, false),
    other("key_plus", "WP_KeyPlus[", 0, 0, Kind::Key, false),
    other("projector_port", "WP_DisplaySet[", 0, 0, Kind::Special, true),
    other("display_on_command", "WP_DisplayOn[", 0, 0, Kind::Special, true),
    other("display_off_command", "WP_DisplayOff[", 0, 0, Kind::Special, true),
};

// Exact, case-sensitive byte comparison against the argument words; the first match wins. For
// example, "16:10" among aspects gives 2, and "16:10 TV" gives none.
std::optional<int> word_position(const QByteArray &value, std::span<const Choice> choices)
{
    for (std::size_t i = 0; i < choices.size(); ++i) {
        if (value == choices[i].argument)
            return static_cast<int>(i);
    }
    return std::nullopt;
}

} // namespace

// A view of the static table, in table order; it never dangles.
std::span<const Command> commands()
{
    return table;
}

const Command *find_command(QByteArrayView name)
{
    for (const Command &command : table) {
        if (name == command.name)
            return &command;
    }
    return nullptr;
}

// The guard keeps 0 from matching the many rows that have no receiver number, so
// command_by_number(0) is null rather than the first such row.
const Command *command_by_number(int cmd_number)
{
    for (const Command &command : table) {
        if (cmd_number > 0 && command.cmd_number == cmd_number)
            return &command;
    }
    return nullptr;
}

const Command *picture_by_number(int pic_number)
{
    for (const Command &command : table) {
        if (pic_number > 0 && command.pic_number == pic_number)
            return &command;
    }
    return nullptr;
}

// Only the exact bytes "TX" select three inputs; "tx" or " TX" give the two-input layout.
InputLayout input_layout_of(QByteArrayView identification)
{
    return identification == "TX" ? InputLayout::ThreeInputs : InputLayout::SingleHdmi;
}

std::span<const Choice> input_choices(InputLayout layout)
{
    if (layout == InputLayout::SingleHdmi)
        return inputs_two;
    return inputs_three;
}

// Compares array addresses, not contents: a row carrying the same words in another array would not
// follow the layout.
std::span<const Choice> choices_of(const Command &command, InputLayout layout)
{
    if (command.choices.data() == std::data(inputs_two))
        return input_choices(layout);
    return command.choices;
}

// Choices come first and numbers after; a row with both would list both. Every row's step is at
// least 1, which this loop needs in order to end. For example, projsw gives "0", "5" and so on up
// to "300".
QStringList fixed_entries(const Command &command, InputLayout layout)
{
    QStringList entries;
    for (const Choice &choice : choices_of(command, layout))
        entries << QString::fromLatin1(choice.entry);
    for (int n = 0; n <= command.numbers.last; n += command.numbers.step)
        entries << QString::number(n);
    return entries;
}

std::optional<QByteArray> choice_argument(
    const Command &command, int position, const QString &entry_text, InputLayout layout)
{
    // A negative position, such as a list with nothing selected, sends nothing, whatever the
    // argument kind.
    if (position < 0)
        return std::nullopt;
    switch (command.argument) {
    case Argument::Word: {
        const auto choices = choices_of(command, layout);
        // Only Word checks the position against the choices; the other kinds accept any position
        // of zero or more.
        if (position >= static_cast<int>(choices.size()))
            return std::nullopt;
        return QByteArray(choices[static_cast<std::size_t>(position)].argument);
    }
    case Argument::EntryText:
        return entry_text.trimmed().toLatin1();
    case Argument::Position:
        // The position itself, in decimal: position 3 sends "3".
        return QByteArray::number(position);
    case Argument::ZeroOrEntry:
        // Position 0 sends "0" whatever its text; any other position sends its trimmed text, for
        // example "30".
        return position == 0 ? QByteArray("0") : entry_text.trimmed().toLatin1();
    }
    // Reached only for a value outside the enum.
    return std::nullopt;
}

std::optional<int> reply_position(
    const Command &command, const QByteArray &value, InputLayout layout, const QStringList &entries)
{
    switch (command.reply) {
    case ReplyRead::None:
        return std::nullopt;
    case ReplyRead::Word:
        return word_position(value, choices_of(command, layout));
    case ReplyRead::Number:
        return reply_number(value);
    case ReplyRead::FiveSeconds: {
        // For example, 47 seconds gives 9, the position of the entry "45".
        const long long seconds = reply_number(value);
        // Rounded down, also below zero, so that -3 names no entry rather than the first.
        return static_cast<int>(seconds >= 0 ? seconds / 5 : -((-seconds + 4) / 5));
    }
    case ReplyRead::EntryOrZero: {
        // "0" is settled before the entries are searched, so with the default empty entries only
        // "0" selects anything.
        if (value == "0")
            return 0;
        // Exact text match in the caller's entries, with the reply taken as Latin-1.
        const int found = static_cast<int>(entries.indexOf(QString::fromLatin1(value)));
        return found >= 0 ? std::optional<int>(found) : std::nullopt;
    }
    }
    return std::nullopt;
}

} // namespace protocol
