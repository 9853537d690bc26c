/*
 * Plays the gateway side of Telnet with the COM port option. take runs received bytes through a
 * byte-at-a-time state machine kept across calls, so a sequence split over reads still parses. It
 * returns the plain data, while command and subnegotiation append answers and record the client's
 * settings. The fault given at construction bends those answers. The static helpers escape,
 * cut_sequences and flood build outgoing bytes for the simulator and do not touch the parser's
 * state.
 */
#include "sim/telnet_server.h"

#include <QList>

namespace {

constexpr std::uint8_t iac = 0xFF;
constexpr std::uint8_t dont = 0xFE;
constexpr std::uint8_t do_ = 0xFD;
constexpr std::uint8_t wont = 0xFC;
constexpr std::uint8_t will = 0xFB;
constexpr std::uint8_t sb = 0xFA;
constexpr std::uint8_t se = 0xF0;
constexpr std::uint8_t com_port_option = 44;

// Builds a byte string from listed values, so commands can be written with the named constants
// above.
QByteArray bytes_of(std::initializer_list<std::uint8_t> list)
{
    QByteArray out;
    for (const std::uint8_t b : list)
        out.append(char(b));
    return out;
}

} // namespace

// On no match *fault is left as it was.
bool telnet_fault_from_name(const QString &name, TelnetFault *fault)
{
    static const QList<std::pair<QString, TelnetFault>> names {
        { QStringLiteral("refuse"), TelnetFault::Refuse },
        { QStringLiteral("wrong-baud"), TelnetFault::WrongBaud },
        { QStringLiteral("mute"), TelnetFault::Mute },
        { QStringLiteral("split"), TelnetFault::Split },
        { QStringLiteral("flood"), TelnetFault::Flood },
        { QStringLiteral("loop"), TelnetFault::Loop },
        { QStringLiteral("baud-length"), TelnetFault::BaudLength },
        { QStringLiteral("unended"), TelnetFault::Unended },
    };
    for (const auto &[word, value] : names) {
        if (word == name) {
            *fault = value;
            return true;
        }
    }
    return false;
}

// Each 0xFF is doubled so the peer reads it as data, not as IAC: bytes 41 FF 42 go out as 41 FF FF
// 42.
QByteArray TelnetServer::escape(QByteArrayView data)
{
    QByteArray out;
    for (const char c : data) {
        out.append(c);
        if (std::uint8_t(c) == iac)
            out.append(c);
    }
    return out;
}

QList<QByteArray> TelnetServer::cut_sequences(const QByteArray &bytes)
{
    // A cut after every IAC: whatever follows it (a command, an option, a second 0xFF) comes in
    // the next piece.
    QList<QByteArray> pieces;
    QByteArray piece;
    for (const char c : bytes) {
        piece.append(c);
        if (std::uint8_t(c) == iac) {
            pieces << piece;
            piece.clear();
        }
    }
    // Bytes after the last IAC form the final piece; input ending in IAC adds no empty piece.
    if (!piece.isEmpty())
        pieces << piece;
    return pieces;
}

// Cycles through four commands of 2, 2, 7 and 8 bytes, so a count of 1200 gives 300 of each, 5700
// bytes in all.
QByteArray TelnetServer::flood(int count)
{
    QByteArray out;
    for (int i = 0; i < count; ++i) {
        switch (i % 4) {
        case 0:
            out += bytes_of({ iac, 0xF1 }); // NOP
            break;
        case 1:
            out += bytes_of({ iac, 0xF9 }); // GA
            break;
        case 2: // NOTIFY-LINESTATE: transmit shift register empty
            out += bytes_of({ iac, sb, com_port_option, 106, 0x40, iac, se });
            break;
        default: // NOTIFY-MODEMSTATE with a value of 0xFF, doubled inside the subnegotiation
            out += bytes_of({ iac, sb, com_port_option, 107, iac, iac, iac, se });
            break;
        }
    }
    return out;
}

QByteArray TelnetServer::take(QByteArrayView bytes, QByteArray *answer)
{
    QByteArray data;
    for (const char c : bytes) {
        const auto b = std::uint8_t(c);
        // state_ persists between calls, so an IAC at the end of one read is finished by the next.
        switch (state_) {
        case State::Data:
            if (b == iac)
                state_ = State::Iac;
            else
                data.append(c);
            break;
        case State::Iac:
            // IAC IAC stands for a single data byte 0xFF.
            if (b == iac) {
                data.append(c);
                state_ = State::Data;
            } else if (b >= will && b <= dont) {
                verb_ = b;
                state_ = State::Verb;
            } else if (b == sb) {
                sub_.clear();
                state_ = State::Sub;
            } else {
                ++commands_;
                state_ = State::Data;
            }
            break;
        case State::Verb:
            ++commands_;
            command(verb_, b, answer);
            state_ = State::Data;
            break;
        case State::Sub:
            // Inside a subnegotiation IAC IAC is a 0xFF of the value; IAC followed by anything
            // else ends it, whether SE or not.
            if (b == iac)
                state_ = State::SubIac;
            else
                sub_.append(c);
            break;
        case State::SubIac:
            if (b == iac) {
                sub_.append(c);
                state_ = State::Sub;
            } else {
                ++commands_;
                subnegotiation(answer);
                state_ = State::Data;
            }
            break;
        }
    }
    return data;
}

void TelnetServer::command(std::uint8_t verb, std::uint8_t option, QByteArray *answer)
{
    // Under mute com_port_ also stays false, so later settings are stored but never echoed.
    if (fault_ == TelnetFault::Mute)
        return;
    // BINARY and SUPPRESS-GO-AHEAD either way, and the COM port option from the client.
    const bool known = option == 0 || option == 3 || (option == com_port_option && verb == will);
    switch (verb) {
    case will:
        if (option == com_port_option) {
            // Under refuse the offer is declined and com_port_ is turned off.
            const bool refuse = fault_ == TelnetFault::Refuse;
            com_port_ = !refuse;
            answer->append(bytes_of({ iac, refuse ? dont : do_, option }));
        } else {
            answer->append(bytes_of({ iac, known ? do_ : dont, option }));
        }
        break;
    case do_:
        answer->append(bytes_of({ iac, known ? will : wont, option }));
        break;
    case wont:
        // WONT and DONT are confirmed for any option, agreeing that it is off.
        if (option == com_port_option)
            com_port_ = false;
        answer->append(bytes_of({ iac, dont, option }));
        break;
    case dont:
        answer->append(bytes_of({ iac, wont, option }));
        break;
    }
}

void TelnetServer::subnegotiation(QByteArray *answer)
{
    // Only a COM port subnegotiation with at least a code byte is handled.
    if (sub_.size() < 2 || std::uint8_t(sub_.at(0)) != com_port_option)
        return;
    const auto code = std::uint8_t(sub_.at(1));
    const QByteArray value = sub_.mid(2);
    // Value bytes are read big-endian: 00 01 C2 00 gives 115200; a value longer than four bytes
    // shifts its high bytes out of the 32 bits.
    quint32 number = 0;
    for (const char c : value)
        number = (number << 8) | std::uint8_t(c);
    switch (code) {
    case 1:
        settings_.baud = number;
        break;
    case 2:
        settings_.data_bits = int(number);
        break;
    case 3:
        settings_.parity = int(number);
        break;
    case 4:
        settings_.stop_bits = int(number);
        break;
    case 5:
        settings_.control = int(number);
        break;
    default:
        return; // nothing else is answered
    }
    // The loop fault never settles: it answers no setting while it toggles its option.
    if (fault_ == TelnetFault::Mute || fault_ == TelnetFault::Loop || !com_port_)
        return;
    QByteArray echoed = value;
    if (code == 1 && fault_ == TelnetFault::WrongBaud)
        echoed = bytes_of({ 0, 0, 0x25, 0x80 }); // 9600
    if (code == 1 && fault_ == TelnetFault::BaudLength)
        echoed.prepend('\0');
    // The answer code is the request's code plus 100, with the value escaped in case it holds
    // 0xFF: a baud request for 115200 with no fault returns code 101 and the same four bytes.
    answer->append(bytes_of({ iac, sb, com_port_option, std::uint8_t(code + 100) }));
    answer->append(escape(echoed));
    answer->append(bytes_of({ iac, se }));
}
