#pragma once

#include <QProcess>
#include <QString>
#include <QStringList>

#include <functional>
#include <optional>

// How a run of kz-orba-cli ended and what it printed.
struct CliRun
{
    // The exit status; -1 when a signal ended it, it could not start, or it did not end in time
    // (then err says "did not end").
    int status = -1;
    // The signal that ended it, or 0.
    int signal = 0;
    QString out;
    QString err;
};

// How a test starts kz-orba-cli, beyond its words.
struct CliSetup
{
    // Given as --config-dir before the words: the shipped option lists. When empty, the tool
    // chooses its folder itself, as when installed.
    QString config_dir = QStringLiteral(KZ_DATA_DIR);
    // The run's open-file limit, soft and hard (as `ulimit -n` sets it); 0 leaves this process's.
    int descriptor_limit = 0;
    // Standard output on this descriptor instead of a pipe the test reads: the run takes it (it
    // is closed here once the process has started); -1 starts it with standard output closed.
    std::optional<int> out_fd = {};
};

// kz-orba-cli (KZ_CLI_PATH) as a separate process, started as from a shell (SIGPIPE at its
// default action). Its waits run this thread's event loop, so that receivers and peers living on
// this thread answer it meanwhile. A process still running when the object goes is killed and
// reaped.
class CliProcess
{
public:
    explicit CliProcess(CliSetup setup = {});
    ~CliProcess();
    CliProcess(const CliProcess &) = delete;
    CliProcess &operator=(const CliProcess &) = delete;

    // Starts it with words; false when it could not be started.
    bool start(const QStringList &words);
    // Its process id (for signals and /proc): the tool's own, never a wrapper's.
    qint64 pid() const { return process_.processId(); }
    bool running() const { return process_.state() != QProcess::NotRunning; }
    // Sends signal to it while it runs.
    void send(int signal);

    // What it has printed on standard output so far.
    const QString &out();
    // Waits until done(out()) holds; false when it ended or the time ran out first.
    bool wait_for_output(const std::function<bool(const QString &)> &done, int timeout_ms = 10000);
    bool wait_for_output(const QString &text, int timeout_ms = 10000);

    // Waits until it ends, killing it after timeout_ms, and gives the run; again, the same run.
    CliRun finish(int timeout_ms = 30000);

private:
    // Runs the event loop until it ends or timeout_ms pass; whether it ended.
    bool wait_for_end(int timeout_ms);

    CliSetup setup_;
    QProcess process_;
    QString out_;
    std::optional<CliRun> run_;
};

// Runs kz-orba-cli with words to its end.
CliRun run_cli(const QStringList &words, const CliSetup &setup = {}, int timeout_ms = 30000);
