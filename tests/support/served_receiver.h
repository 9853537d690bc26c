#pragma once

#include "sim/pty_sim.h"
#include "sim/tcp_sim.h"

#include <QTemporaryDir>

#include <functional>
#include <memory>

// A simulated receiver served in this process on one of the lines a link opens by its address:
// on a pseudo-terminal (the simulator on its own thread; the address is the link's path), or
// behind a gateway in raw TCP or RFC 2217 mode (a loopback listener on this thread, reached as
// tcp://127.0.0.1:PORT or rfc2217://127.0.0.1:PORT, served while the test's waits run events).
class ServedReceiver
{
public:
    enum class Line {
        Pty,
        Tcp,
        Rfc2217,
    };
    static const char *name(Line line);

    explicit ServedReceiver(Line line, const QByteArray &identify = QByteArrayLiteral("TX"));

    // Serves the line; false when the pty or the listener cannot be made.
    bool start();
    // What a link opens to reach the receiver.
    QString address() const { return address_; }
    // An address of the same kind where nothing answers: a missing device, a refused port.
    QString unreachable_address() const;

    void set_faults(const SimFaults &faults);
    QByteArray value(const QByteArray &prefix);
    void set_value(const QByteArray &prefix, const QByteArray &value);
    // Messages received, oldest first; waits until there are count of them.
    QList<QByteArray> received();
    bool wait_for_received(int count, int timeout_ms);
    // Bytes to the link unasked (once a gateway has taken the link's connection); false when no
    // line is being served.
    bool send_raw(const QByteArray &bytes);
    // Called for every complete message, before its reply: on the pty's serving thread, or on
    // this thread for a gateway.
    void set_message_hook(std::function<void(const QByteArray &)> hook);
    // Hangs the line up: the pty closes, the gateway drops the link's connection.
    void hang_up();
    // After a hang-up, the line can be opened again: the pty is made anew; a listener takes the
    // next connection by itself.
    bool serve_again();

    const Line line;

private:
    // Waits until the gateway holds the link's connection (taken while this thread's events run).
    void wait_for_client();

    QTemporaryDir dir_;
    QString address_;
    std::unique_ptr<PtySimulator> pty_;
    std::unique_ptr<TcpSimulator> tcp_;
};
