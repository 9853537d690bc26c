/*
 * Fronts one simulator: the constructor creates a PtySimulator for Line::Pty and a TcpSimulator
 * for TCP and RFC 2217, and each method forwards to whichever exists. The pty's model is reached
 * through with_model, while the TCP model is used directly on this thread. Waits for the TCP side
 * run this thread's events through QTest::qWaitFor, so the listener can accept and read. address()
 * is only meaningful after start.
 */
#include "tests/support/served_receiver.h"

#include <QTcpServer>
#include <QTest>

const char *ServedReceiver::name(Line line)
{
    switch (line) {
    case Line::Pty:
        return "pty";
    case Line::Tcp:
        return "tcp";
    case Line::Rfc2217:
        return "rfc2217";
    }
    // Reached only for a value outside the enum.
    return "?";
}

ServedReceiver::ServedReceiver(Line line, const QByteArray &identify)
    : line(line)
{
    if (line == Line::Pty)
        pty_ = std::make_unique<PtySimulator>(identify);
    else
        tcp_ = std::make_unique<TcpSimulator>(identify);
}

bool ServedReceiver::start()
{
    if (pty_) {
        // The device path lives in the temporary directory, removed with the object.
        address_ = dir_.filePath(QStringLiteral("com1"));
        return pty_->start(address_);
    }
    // One TcpSimulator serves both modes; the mode is set before listening.
    tcp_->set_rfc2217(line == Line::Rfc2217);
    if (!tcp_->listen(QHostAddress::LocalHost, 0))
        return false;
    address_ = QStringLiteral("%1://127.0.0.1:%2").arg(QLatin1String(name(line))).arg(tcp_->port());
    return true;
}

QString ServedReceiver::unreachable_address() const
{
    if (line == Line::Pty)
        return dir_.filePath(QStringLiteral("nothing-here"));
    // A loopback port taken from the system, then let go: nothing listens on it.
    QTcpServer server;
    // The server goes when this returns, freeing the port.
    server.listen(QHostAddress::LocalHost, 0);
    return QStringLiteral("%1://127.0.0.1:%2")
        .arg(QLatin1String(name(line)))
        .arg(server.serverPort());
}

void ServedReceiver::set_faults(const SimFaults &faults)
{
    if (pty_)
        pty_->set_faults(faults);
    else
        tcp_->set_faults(faults);
}

QByteArray ServedReceiver::value(const QByteArray &prefix)
{
    if (tcp_)
        return tcp_->model().value(prefix);
    QByteArray stored;
    pty_->with_model([&](ReceiverModel &m) { stored = m.value(prefix); });
    return stored;
}

void ServedReceiver::set_value(const QByteArray &prefix, const QByteArray &value)
{
    if (tcp_)
        tcp_->model().set_value(prefix, value);
    else
        pty_->with_model([&](ReceiverModel &m) { m.set_value(prefix, value); });
}

QList<QByteArray> ServedReceiver::received()
{
    return tcp_ ? tcp_->model().received() : pty_->received();
}

bool ServedReceiver::wait_for_received(int count, int timeout_ms)
{
    if (pty_)
        return pty_->wait_for_received(count, timeout_ms);
    // The listener reads on this thread: let its events run until the messages are in.
    return QTest::qWaitFor([&] { return tcp_->model().received().size() >= count; }, timeout_ms);
}

bool ServedReceiver::send_raw(const QByteArray &bytes)
{
    if (pty_)
        return pty_->send_raw(bytes);
    // Bytes need an accepted connection to go anywhere.
    wait_for_client();
    return tcp_->send_raw(bytes);
}

void ServedReceiver::set_message_hook(std::function<void(const QByteArray &)> hook)
{
    if (pty_)
        pty_->set_message_hook(std::move(hook));
    else
        tcp_->set_message_hook(std::move(hook));
}

void ServedReceiver::hang_up()
{
    if (pty_) {
        pty_->hang_up();
        return;
    }
    wait_for_client();
    tcp_->hang_up();
}

void ServedReceiver::wait_for_client()
{
    // The listener takes the link's connection on this thread, when its events run.
    (void)QTest::qWaitFor([&] { return tcp_->connected(); }, 2000);
}

bool ServedReceiver::serve_again()
{
    // The listener keeps listening after a hang-up; a nonzero port means it still serves.
    return pty_ ? pty_->restart() : tcp_->port() != 0;
}
