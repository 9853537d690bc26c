/*
 * Opens a serial line through a network gateway that speaks Telnet with the COM port option (RFC
 * 2217), and then carries the line's data over that connection. The inner TCP transport's bytes go
 * through take_input(), where decoder_ splits them into data and Telnet commands. handle() answers
 * the commands, the answers are queued in out_, and flush_out() writes them in one write per read.
 * check_settings() finishes the open once all five setting answers match, BINARY is on both ways
 * and SUPPRESS-GO-AHEAD is answered both ways. negotiating_ and open_ gate every step, deadline_
 * bounds the whole open, and close() resets all per-connection state before each new open.
 */
#include "link/rfc2217_transport.h"

#include <QEventLoop>

#include <algorithm>
#include <utility>

using namespace Qt::StringLiterals;
using telnet::Command;

namespace {

// Client setting codes; the gateway's answer to each comes back as the code plus answer_offset, so
// the baud rate answer is 101. They also index setting_names, which starts at code 1.
constexpr std::uint8_t set_baudrate = 1;
constexpr std::uint8_t set_datasize = 2;
constexpr std::uint8_t set_parity = 3;
constexpr std::uint8_t set_stopsize = 4;
constexpr std::uint8_t set_control = 5;
// The gateway answers a setting with its code plus this.
constexpr int answer_offset = 100;
// The bytes of value in a setting and in its answer: four for the baud rate, one for the others.
constexpr qsizetype value_size(int code)
{
    return code == set_baudrate ? 4 : 1;
}
// Indexed by setting code; slot 0 is not a setting.
constexpr const char *setting_names[]
    = { "", "SET-BAUDRATE", "SET-DATASIZE", "SET-PARITY", "SET-STOPSIZE", "SET-CONTROL" };

// The settings the receiver's line needs, as RFC 2217 codes them: 8 data bits, parity NONE (1),
// 1 stop bit (1), flow control NONE (1).
constexpr std::uint8_t datasize_8 = 8;
constexpr std::uint8_t parity_none = 1;
constexpr std::uint8_t stopsize_1 = 1;
constexpr std::uint8_t control_none = 1;

// Only kind and option are set; data stays at its default, as WILL, WONT, DO and DONT carry none.
Command verb(Command::Kind kind, std::uint8_t option)
{
    Command command;
    command.kind = kind;
    command.option = option;
    return command;
}

// The subnegotiation payload is the code byte followed by the value bytes: data size 8 gives the
// payload 02 08.
Command com_port(std::uint8_t code, QByteArray value)
{
    Command command = verb(Command::Kind::Sub, telnet::COM_PORT_OPTION);
    command.data = char(code) + value;
    return command;
}

// Turns a gateway's answer into words for the refusal message. A value outside a table falls back
// to its number, so parity 2 reads "parity odd" and parity 9 reads "parity 9".
QString setting_text(int code, quint32 value)
{
    switch (code) {
    case set_baudrate:
        return u"baud %1"_s.arg(value);
    case set_datasize:
        return u"data bits %1"_s.arg(value);
    case set_parity: {
        // Indexed by the RFC 2217 value, where 0 is a query and not a setting.
        static const char *const names[] = { "query", "none", "odd", "even", "mark", "space" };
        return u"parity "_s
            + (value < 6 ? QString::fromLatin1(names[value]) : QString::number(value));
    }
    case set_stopsize: {
        static const char *const names[] = { "query", "1", "2", "1.5" };
        return u"stop bits "_s
            + (value < 4 ? QString::fromLatin1(names[value]) : QString::number(value));
    }
    case set_control:
        switch (value) {
        case 1:
            return u"flow control none"_s;
        case 2:
            return u"flow control XON/XOFF"_s;
        case 3:
            return u"flow control RTS/CTS"_s;
        default:
            return u"flow control %1"_s.arg(value);
        }
    }
    // Reached only for a code outside 1..5.
    return u"setting %1: %2"_s.arg(code).arg(value);
}

// Bytes for a message: printable ASCII as it is, anything else as \xHH, cut after max bytes.
QString printable(QByteArrayView bytes, qsizetype max = 120)
{
    QString text;
    // Only the first max bytes are converted, so a long burst of serial data cannot make a long
    // message; "A" followed by CR gives "A\x0D".
    for (const char c : bytes.first(std::min(bytes.size(), max))) {
        if (c >= 0x20 && c < 0x7F)
            text += QChar::fromLatin1(c);
        else
            text += u"\\x"_s
                + QString::number(std::uint8_t(c), 16).toUpper().rightJustified(2, u'0');
    }
    // The ellipsis shows that the text was cut.
    if (bytes.size() > max)
        text += u"\u2026"_s;
    return text;
}

// The commands of one read for the trace: the first few by name, the rest counted, so that a
// gateway that pours commands makes no line without end.
QString join_commands(const std::vector<Command> &commands)
{
    // With 15 commands, twelve are named and " and 3 more" is added.
    constexpr std::size_t named = 12;
    QStringList parts;
    for (std::size_t i = 0; i < commands.size() && i < named; ++i)
        parts << telnet::describe(commands[i]);
    QString text = parts.join(u", "_s);
    if (commands.size() > named)
        text += u" and %1 more"_s.arg(commands.size() - named);
    return text;
}

} // namespace

bool parse_rfc2217_address(const QString &address, TcpAddress *out, QString *error)
{
    const QString text = address.trimmed();
    static const QString scheme = u"rfc2217://"_s;
    if (!text.startsWith(scheme, Qt::CaseInsensitive)) {
        if (error)
            *error = u"not an RFC 2217 address; expected rfc2217://HOST:PORT"_s;
        return false;
    }
    // The same host and port rules as a tcp:// address, and its reasons in this scheme's words.
    QString why;
    if (parse_tcp_address(u"tcp://"_s + text.mid(scheme.size()), out, &why))
        return true;
    if (error)
        *error = why.replace(u"tcp://"_s, scheme);
    return false;
}

Rfc2217Transport::Rfc2217Transport(QObject *parent)
    : Transport(parent)
{
    tcp_.set_telnet_probe(false);
    deadline_.setSingleShot(true);
    deadline_.setTimerType(Qt::PreciseTimer);
    // fail_open() does nothing once negotiating_ is false, so a timeout after the open is ignored.
    // The seconds come from integer division, and missing() says what never came back.
    connect(&deadline_, &QTimer::timeout, this, [this] {
        fail_open(u"the gateway at %1 did not finish the serial settings within %2 s (%3)"_s
                      .arg(gateway())
                      .arg(connect_timeout_ms / 1000)
                      .arg(missing()));
    });
    listen_first_.setSingleShot(true);
    // When the gateway has said nothing after listen_first_ms, our requests go out anyway.
    // send_opening() is a no-op if a read already sent them.
    connect(&listen_first_, &QTimer::timeout, this, [this] {
        send_opening();
        flush_out();
    });
    connect(&tcp_, &Transport::open_finished, this, &Rfc2217Transport::connected);
    // During the negotiation, take_input() moves data to early_data_, so ready_read is only
    // forwarded once the line is open and bytes are waiting.
    connect(&tcp_, &Transport::ready_read, this, [this] {
        take_input();
        if (open_ && !data_.isEmpty())
            Q_EMIT ready_read();
    });
    // A drop during the negotiation becomes an open failure with its reason; a drop after the open
    // is passed on; a drop after close() is ignored.
    connect(&tcp_, &Transport::failed, this, [this](const QString &reason) {
        if (negotiating_)
            closed_during_settings();
        else if (open_)
            Q_EMIT failed(reason);
    });
}

Rfc2217Transport::~Rfc2217Transport()
{
    // tcp_ is destroyed after this body runs, so its signals are cut first; otherwise they could
    // reach the lambdas of this half-destroyed object.
    tcp_.disconnect(this);
    deadline_.stop();
}

// A host containing ':' is an IPv6 literal and is bracketed, so ::1 on port 2217 reads
// "[::1]:2217".
QString Rfc2217Transport::gateway() const
{
    const QString host
        = target_.host.contains(u':') ? u"["_s + target_.host + u"]"_s : target_.host;
    return host + u":"_s + QString::number(target_.port);
}

// result is checked before exec(), so an open_finished emitted inside open_async() does not leave
// the loop waiting for a signal that already came.
bool Rfc2217Transport::open(const QString &address)
{
    QEventLoop loop;
    std::optional<bool> result;
    const QMetaObject::Connection done
        = connect(this, &Transport::open_finished, &loop, [&](bool ok) {
              result = ok;
              loop.quit();
          });
    open_async(address);
    if (!result)
        loop.exec();
    disconnect(done);
    return result.value_or(false);
}

// close() comes first so that no state from an earlier connection survives. open_clock_ starts
// before the TCP connect, so the deadline covers the connection as well as the negotiation.
void Rfc2217Transport::open_async(const QString &address)
{
    close();
    open_error_.clear();
    open_failure_ = OpenFailure::None;
    open_clock_.start();
    if (!parse_rfc2217_address(address, &target_, &open_error_)) {
        open_failure_ = OpenFailure::Other;
        // Queued, so the caller always receives open_finished after open_async() returns, as it
        // does on the asynchronous path.
        QMetaObject::invokeMethod(
            this, [this] { Q_EMIT open_finished(false); }, Qt::QueuedConnection);
        return;
    }
    negotiating_ = true;
    tcp_.open_async(u"tcp://%1"_s.arg(gateway()));
}

void Rfc2217Transport::connected(bool ok)
{
    // The open was closed or failed while the connect was pending.
    if (!negotiating_)
        return;
    if (!ok) {
        negotiating_ = false;
        open_error_ = tcp_.open_error();
        open_failure_ = tcp_.open_failure();
        Q_EMIT open_finished(false);
        return;
    }
    // The deadline gets what is left of connect_timeout_ms after the connect. With at least 1 ms,
    // a connect that used up the whole time still fails at once through the timer.
    const qint64 left = connect_timeout_ms - open_clock_.elapsed();
    deadline_.start(int(std::max<qint64>(left, 1)));
    // The gateway speaks first, as a rule; a gateway that waits for the client hears it after
    // listen_first_ms.
    listen_first_.start(listen_first_ms);
    // Bytes the gateway sent before this slot ran are read now; they may start the negotiation
    // without waiting for listen_first_.
    take_input();
}

void Rfc2217Transport::send_opening()
{
    if (!negotiating_ || opening_sent_)
        return;
    opening_sent_ = true;
    listen_first_.stop();
    // Marking all five as asked makes the gateway's matching WILL or DO count as an answer.
    // handle() then sends no reply to them, which would otherwise start an echo.
    us_binary_.asked = gw_binary_.asked = us_sga_.asked = gw_sga_.asked = us_com_.asked = true;
    send({ verb(Command::Kind::Will, telnet::BINARY), verb(Command::Kind::Do, telnet::BINARY),
        verb(Command::Kind::Will, telnet::SUPPRESS_GO_AHEAD),
        verb(Command::Kind::Do, telnet::SUPPRESS_GO_AHEAD),
        verb(Command::Kind::Will, telnet::COM_PORT_OPTION) });
}

void Rfc2217Transport::flush_out()
{
    if (out_.isEmpty())
        return;
    // out_ is emptied before the write, so commands queued while writing start a new batch.
    const QByteArray bytes = std::exchange(out_, QByteArray());
    tcp_.write(bytes);
}

void Rfc2217Transport::close()
{
    negotiating_ = false;
    open_ = false;
    deadline_.stop();
    listen_first_.stop();
    tcp_.close();
    // The decoder is reset so that a command half read on the old connection cannot join bytes of
    // the next one.
    decoder_.reset();
    data_.clear();
    commands_seen_ = 0;
    noted_after_open_ = 0;
    us_binary_ = us_sga_ = us_com_ = gw_binary_ = gw_sga_ = OptionState();
    refused_.clear();
    settings_sent_ = false;
    opening_sent_ = false;
    out_.clear();
    heard_telnet_ = false;
    early_data_.clear();
    answers_.clear();
}

void Rfc2217Transport::fail_open(const QString &why, OpenFailure failure)
{
    // At most one failure is reported per open: a later timeout, refusal or close finds
    // negotiating_ false.
    if (!negotiating_)
        return;
    note(u"telnet: "_s + why);
    // close() forgets the reason; keep it.
    close();
    open_error_ = why;
    open_failure_ = failure;
    Q_EMIT open_finished(false);
}

void Rfc2217Transport::closed_during_settings()
{
    // What came with the end of the connection is read first.
    take_input();
    // take_input() may itself have failed the open on a command it read.
    if (!negotiating_)
        return;
    const QByteArray said = early_data_.trimmed();
    // ser2net 4, on a line another client holds: its opening negotiation, "Port already in use"
    // CR LF as data, and the connection closed.
    if (said.toLower().contains("already in use")) {
        fail_open(u"the line behind the gateway at %1 is held by another client: the gateway said "
                  "\"%2\" and closed the connection"_s.arg(gateway(), printable(said)),
            OpenFailure::InUse);
    } else if (!said.isEmpty()) {
        fail_open(u"the gateway at %1 closed the connection during the serial settings, saying "
                  "\"%2\""_s.arg(gateway(), printable(said)));
    } else {
        fail_open(
            u"the gateway at %1 closed the connection during the serial settings"_s.arg(gateway()));
    }
}

void Rfc2217Transport::note(const QString &text)
{
    if (!negotiating_ && open_) {
        if (noted_after_open_ > max_noted_after_open)
            return;
        if (++noted_after_open_ > max_noted_after_open) {
            Q_EMIT noted(u"telnet: further Telnet commands on this connection are not traced"_s);
            return;
        }
    }
    Q_EMIT noted(text);
}

// Only encodes and queues; the trace line is written now, even though the bytes leave at the next
// flush_out().
void Rfc2217Transport::send(const std::vector<Command> &commands)
{
    if (commands.empty())
        return;
    QByteArray bytes;
    for (const Command &command : commands)
        bytes += telnet::encode(command);
    note(u"telnet: sent "_s + join_commands(commands));
    out_ += bytes;
}

void Rfc2217Transport::take_input()
{
    // Data waiting to be read is bounded as the connection's own buffer is: a gateway that pours
    // bytes faster than they are read leaves them in the system.
    while ((negotiating_ || open_) && data_.size() < TcpTransport::read_buffer_size
        && tcp_.bytes_available() > 0) {
        std::vector<Command> commands;
        decoder_.feed(tcp_.read(TcpTransport::read_buffer_size - data_.size()), &data_, &commands);
        if (negotiating_) {
            // Bytes of the serial line that came before the settings were agreed are not replies
            // to anything sent on this connection. The first are kept for the reason of a close.
            early_data_ += data_.left(max_early_data - early_data_.size());
            data_.clear();
        }
        if (!commands.empty()) {
            heard_telnet_ = true;
            note(u"telnet: received "_s + join_commands(commands));
        }
        // Our own requests go with the answers to the gateway's first words.
        send_opening();
        for (const Command &command : commands) {
            if (!negotiating_ && !open_)
                return; // the open failed on an earlier command
            handle(command);
        }
        flush_out();
        if (negotiating_)
            check_settings();
    }
}

QByteArray Rfc2217Transport::read(qint64 max)
{
    if (!open_)
        return {};
    // Removing bytes frees room, so take_input() then pulls in what the cap left in the
    // connection.
    const QByteArray out = data_.left(max);
    data_.remove(0, out.size());
    take_input();
    return out;
}

void Rfc2217Transport::write(const QByteArray &bytes)
{
    if (open_)
        tcp_.write(telnet::escape(bytes));
}

void Rfc2217Transport::discard_input()
{
    if (!open_)
        return;
    // Clears the data, takes what the connection still holds (up to one buffer), and clears that
    // too.
    data_.clear();
    take_input();
    data_.clear();
}

qint64 Rfc2217Transport::held_back(QByteArray *first) const
{
    if (!open_) {
        first->clear();
        return 0;
    }
    *first = decoder_.held();
    return decoder_.held_size();
}

// The COM port option is accepted only on our side. A gateway's WILL COM-PORT-OPTION gets null
// here and is refused as an unknown option.
Rfc2217Transport::OptionState *Rfc2217Transport::option(Side side, std::uint8_t option)
{
    switch (option) {
    case telnet::BINARY:
        return side == Side::Us ? &us_binary_ : &gw_binary_;
    case telnet::SUPPRESS_GO_AHEAD:
        return side == Side::Us ? &us_sga_ : &gw_sga_;
    case telnet::COM_PORT_OPTION:
        return side == Side::Us ? &us_com_ : nullptr;
    default:
        return nullptr;
    }
}

void Rfc2217Transport::handle(const Command &command)
{
    if (command.kind == Command::Kind::Other)
        return; // NOP, GA and the like ask nothing
    if (command.kind == Command::Kind::Sub) {
        if (command.option != telnet::COM_PORT_OPTION || command.data.isEmpty())
            return;
        // A first byte of 101 gives code 1, the baud rate; answers outside 101..105 are ignored.
        const int code = std::uint8_t(command.data.at(0)) - answer_offset;
        if (code < set_baudrate || code > set_control)
            return; // signature, line and modem state, flow control notices
        if (!negotiating_)
            return; // the settings are agreed; a later answer changes nothing
        // Setting answers count toward max_negotiation_commands together with the option commands.
        ++commands_seen_;
        const QByteArray value = command.data.mid(1);
        // An answer of another length is not the value it would be cut or padded to: the
        // gateway has not confirmed the setting.
        if (command.cut || value.size() != value_size(code)) {
            const QString size = command.cut ? u"more than %1 bytes"_s.arg(value.size())
                : value.size() == 1          ? u"1 byte"_s
                                             : u"%1 bytes"_s.arg(value.size());
            const QString bytes = value.isEmpty() ? u"none"_s
                                                  : QString::fromLatin1(value.left(16).toHex(' '))
                    + (value.size() > 16 ? u"\u2026"_s : QString());
            fail_open(u"the gateway at %1 answered %2 wrongly: %3 of value (%4) where the answer "
                      "has %5, so the serial settings are not confirmed"_s.arg(gateway(),
                          QString::fromLatin1(setting_names[code]), size, bytes,
                          QString::number(value_size(code))));
            return;
        }
        // The value is read big-endian: 00 01 C2 00 gives 115200.
        quint32 number = 0;
        for (const char c : value)
            number = (number << 8) | std::uint8_t(c);
        // A repeated answer for the same code replaces the earlier one.
        answers_[code] = number;
        return;
    }
    // While negotiating, the command that takes the count past max_negotiation_commands fails the
    // open.
    if (negotiating_ && ++commands_seen_ > max_negotiation_commands) {
        fail_open(u"the gateway at %1 kept negotiating: more than %2 Telnet option commands "
                  "without settling the serial settings"_s.arg(gateway())
                      .arg(max_negotiation_commands));
        return;
    }
    // DO and DONT are about our side of the option, WILL and WONT about the gateway's.
    const bool asks_us = command.kind == Command::Kind::Do || command.kind == Command::Kind::Dont;
    const bool enable = command.kind == Command::Kind::Do || command.kind == Command::Kind::Will;
    const Side side = asks_us ? Side::Us : Side::Gateway;
    OptionState *state = option(side, command.option);
    if (!state) {
        // An option we do not take: turn it down once when it is asked for.
        if (enable && !refused_.contains({ side, command.option })) {
            refused_.append({ side, command.option });
            send({ verb(asks_us ? Command::Kind::Wont : Command::Kind::Dont, command.option) });
        }
        return;
    }
    // A request we did not make is agreed to once, a switch-off of an option that was on is
    // acknowledged, and a switch-off of one already off gets no reply, so the exchange cannot
    // loop. Then asked is cleared, so a later request to turn it on is answered again.
    const bool was_on = state->on;
    state->answered = true;
    state->on = enable;
    if (enable && !state->asked) {
        state->asked = true;
        send({ verb(asks_us ? Command::Kind::Will : Command::Kind::Do, command.option) });
    } else if (!enable && was_on) {
        send({ verb(asks_us ? Command::Kind::Wont : Command::Kind::Dont, command.option) });
    }
    if (!enable) {
        state->asked = false;
        if (negotiating_ && command.option == telnet::COM_PORT_OPTION) {
            fail_open(u"the gateway at %1 refused the COM port option (RFC 2217), so it cannot "
                      "take the serial settings; for a gateway in raw TCP mode use tcp://%1"_s.arg(
                          gateway()));
            return;
        }
        // Refusing BINARY either way is fatal; refusing SUPPRESS-GO-AHEAD is not, because
        // check_settings() needs only an answer for it.
        if (negotiating_ && command.option == telnet::BINARY) {
            fail_open(u"the gateway at %1 refused binary transmission (Telnet BINARY %2), which "
                      "the receiver's 8-bit data needs"_s.arg(
                          gateway(), side == Side::Us ? u"from the client"_s : u"to the client"_s));
            return;
        }
    }
    // Only our side has a state for the COM port option, so only the gateway's DO COM-PORT-OPTION
    // sends the settings, and settings_sent_ sends them once.
    if (enable && command.option == telnet::COM_PORT_OPTION && !settings_sent_)
        send_settings();
}

void Rfc2217Transport::send_settings()
{
    settings_sent_ = true;
    // Big-endian, as the answer is read: 115200 becomes 00 01 C2 00.
    QByteArray baud(4, '\0');
    for (int i = 0; i < 4; ++i)
        baud[i] = char((baud_rate >> (8 * (3 - i))) & 0xFF);
    send({ com_port(set_baudrate, baud), com_port(set_datasize, QByteArray(1, char(datasize_8))),
        com_port(set_parity, QByteArray(1, char(parity_none))),
        com_port(set_stopsize, QByteArray(1, char(stopsize_1))),
        com_port(set_control, QByteArray(1, char(control_none))) });
}

void Rfc2217Transport::check_settings()
{
    if (!negotiating_ || !settings_sent_)
        return;
    const std::pair<int, quint32> wanted[]
        = { { set_baudrate, baud_rate }, { set_datasize, datasize_8 }, { set_parity, parity_none },
              { set_stopsize, stopsize_1 }, { set_control, control_none } };
    QStringList wrong;
    for (const auto &[code, value] : wanted) {
        // It waits until all five answers are in, then lists every setting that differs rather
        // than only the first.
        if (!answers_.contains(code))
            return;
        if (answers_.value(code) != value)
            wrong << setting_text(code, answers_.value(code));
    }
    if (!wrong.isEmpty()) {
        fail_open(u"the gateway at %1 refused the serial settings: %2"_s.arg(
            gateway(), wrong.join(u", "_s)));
        return;
    }
    // BINARY must be on both ways; SUPPRESS-GO-AHEAD needs only to have been answered, either way.
    if (!us_binary_.on || !gw_binary_.on || !us_sga_.answered || !gw_sga_.answered)
        return;
    negotiating_ = false;
    open_ = true;
    deadline_.stop();
    data_.clear();
    note(u"telnet: serial settings agreed: 115200 baud, 8 data bits, no parity, 1 stop bit, no "
         "flow control"_s);
    Q_EMIT open_finished(true);
}

// Lists the options not yet answered and, once the settings are sent, the settings with no answer,
// by name. It then adds a note about an unfinished subnegotiation, or about a gateway that sent no
// Telnet at all.
QString Rfc2217Transport::missing() const
{
    QStringList waiting;
    if (!us_com_.answered)
        waiting << u"WILL COM-PORT-OPTION"_s;
    if (!us_binary_.answered)
        waiting << u"WILL BINARY"_s;
    if (!gw_binary_.answered)
        waiting << u"DO BINARY"_s;
    if (!us_sga_.answered)
        waiting << u"WILL SUPPRESS-GO-AHEAD"_s;
    if (!gw_sga_.answered)
        waiting << u"DO SUPPRESS-GO-AHEAD"_s;
    if (settings_sent_) {
        for (int code = set_baudrate; code <= set_control; ++code) {
            if (!answers_.contains(code))
                waiting << QString::fromLatin1(setting_names[code]);
        }
    }
    QString text = waiting.isEmpty() ? u"no answer"_s : u"no answer to "_s + waiting.join(u", "_s);
    if (decoder_.inside_sub())
        text += u"; a subnegotiation the gateway began was never ended, and holds the %1 bytes "
                "from its IAC SB on"_s.arg(decoder_.held_size());
    // A gateway in raw TCP mode passes the negotiation to the serial line and says nothing.
    if (!heard_telnet_)
        text += u"; no Telnet came back at all: for a gateway in raw TCP mode use tcp://%1"_s.arg(
            gateway());
    return text;
}
