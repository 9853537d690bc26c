#pragma once

#include <QObject>
#include <QString>

class QSocketNotifier;

// What kz-orba-cli and the simulated receiver ask of the operating system beyond Qt: the stop
// signals as an event, and what becomes of a writer whose reader has gone (the tool ends as a
// pipe's writer ends; the simulator goes on). The system's calls stand in interrupts.cpp alone,
// behind Q_OS_UNIX.
namespace process {

// Turns SIGINT, SIGTERM and SIGHUP into interrupted() on the event thread, so that a run can stop
// sending and report what it did. One at a time. Where the system has no such signals (Windows)
// nothing is caught, and Ctrl+C ends the process as it always did.
class Interrupts : public QObject
{
    Q_OBJECT
public:
    // How the stop signals are taken.
    enum class Policy {
        // A run that may be waiting on a receiver (kz-orba-cli): only the first is caught; from
        // then on the three have their default action again, so a second one ends the process at
        // once. A signal the process was started with ignored (nohup, a background job) stays
        // ignored.
        Run,
        // A server whose stop is quick and has to finish (the simulator removes its links): each
        // one is caught while the object lives, and those after the first change nothing; once
        // it has gone, they are ignored until the process ends. SIGINT and SIGTERM are caught
        // even when the process was started with them ignored (a background job of a script is
        // still stopped by kill -INT); SIGHUP then stays ignored (nohup).
        Server,
    };

    explicit Interrupts(Policy policy = Policy::Run, QObject *parent = nullptr);
    ~Interrupts() override;
    Interrupts(const Interrupts &) = delete;
    Interrupts &operator=(const Interrupts &) = delete;

    // The signal caught first so far, or 0; also one that came while no event loop ran.
    int caught();

Q_SIGNALS:
    void interrupted(int signal);

private:
    void take();

    int caught_ = 0;
    QSocketNotifier *notifier_ = nullptr;
};

// "SIGINT", "SIGTERM", "SIGHUP", or "signal N".
QString signal_name(int signal);

// When the standard descriptor fd is closed, puts the null device in its place, so that no file
// the process opens later takes its number and receives its output, and gives the system's
// reason; otherwise gives nothing.
QString claim_if_closed(int fd);

// Whether the failed write just made failed because the reading end of a pipe has gone; call it
// before anything else that may change the system's error number.
bool reader_gone();

// Whether the reader of the pipe or socket fd has gone, asked without writing: for a program
// that writes only when something happens, so that it does not run on for nobody.
bool reader_left(int fd);

// Makes a write whose reader has gone (a client gone from a socket, a pipe nobody reads any more)
// fail with an error instead of ending the process: for a server, which outlives its clients.
void ignore_broken_pipes();

// Ends the process as a pipe's writer is ended when its reader has gone (by SIGPIPE, whatever
// the process had made of it), so that the shell sees its usual status and nothing more is
// written. Where there is no SIGPIPE, exits with status 1.
[[noreturn]] void end_as_broken_pipe();

} // namespace process
