#pragma once

#include <QElapsedTimer>
#include <QObject>
#include <QString>
#include <QTimer>

#include <functional>

class WindowLink;

// Follows the window's line once it has opened: notices a device that vanishes under an open port,
// and after a loss opens the line again by itself when it returns.
//
// - A serial device returns when its path exists again (a simulator's link made anew, a device
//   node back), or, for a USB adapter that had a /dev/serial/by-id identity when it was opened,
//   when that identity names a device again, whatever ttyUSB it is now: only the identity counts
//   then, as another adapter may have taken the old name. Its presence is looked at every
//   poll_ms; an open that fails on a device that is there is tried again after a backoff.
// - A gateway is tried again after a backoff: first_retry_ms, doubled after each failed try up
//   to max_retry_ms (1, 2, 4, 8, 16, 30, 30 ... s).
//
// A retry opens through WindowLink::reopen: without a nested wait, a message or held input. It
// never starts while a transaction or a delay runs, while hold() says so (a message box on the
// screen), or once the link is shut. The operator's Connect, another entry chosen and Disconnect
// stop the watch; only a new open starts it again. There is no giving up: it waits until stopped.
//
// What it finds is told as the port row's line state (state_changed) and as lines of the receive
// log (WindowLink::note).
class LineWatch : public QObject
{
    Q_OBJECT
public:
    struct Timings
    {
        int poll_ms = 500;
        int first_retry_ms = 1000;
        int max_retry_ms = 30000;
    };
    enum class State {
        Idle, // nothing opened, or stopped by the operator
        Open, // the line is open; a serial device's presence is watched
        Waiting, // the line was lost; waiting for it to return
        Reopening, // a retry is opening the line
    };

    explicit LineWatch(WindowLink &link, QObject *parent = nullptr);

    void set_timings(const Timings &timings);
    // Where the adapters' identity links are (adapter_id_folder unless set).
    void set_identity_folder(const QString &folder);
    // Something of the window's that holds back a retry while it returns true.
    void set_hold(std::function<bool()> hold) { hold_ = std::move(hold); }

    State state() const { return state_; }
    // The identity link of the serial adapter opened last; empty when it has none.
    QString identity() const { return identity_; }
    // Failed retries since the loss.
    int failed_tries() const { return attempt_; }

    // The wait before a retry after failed_tries failed ones: first_retry_ms doubled each time,
    // at most max_retry_ms.
    static int retry_delay_ms(int failed_tries, const Timings &timings);

Q_SIGNALS:
    // What the port row says of the line now; empty when there is nothing to say. trouble marks
    // a loss.
    void state_changed(const QString &text, bool trouble);

private:
    void on_opened();
    void on_lost(const QString &reason);
    void on_reopen_failed(const QString &reason);
    void stop(bool tell);
    void tick();
    void try_gateway();
    // The device to open for a serial line now: empty while it has not returned.
    QString returned_device() const;
    bool held() const;
    bool begin_reopen(const QString &device);
    void set_state(State state, const QString &text, bool trouble);
    QString lost_text() const;

    WindowLink &link_;
    Timings timings_;
    QString id_folder_;
    std::function<bool()> hold_;
    QTimer poll_;
    QTimer retry_;
    State state_ = State::Idle;
    // The line as the operator opened it: its address, the device it was (every link followed)
    // and the adapter's identity.
    QString address_;
    QString device_;
    QString identity_;
    bool network_ = false;
    QString loss_reason_;
    int attempt_ = 0;
    // A serial device whose open failed, and when it may be tried again.
    QString failed_device_;
    QElapsedTimer since_failure_;
};
