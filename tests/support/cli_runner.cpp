/*
 * Runs kz-orba-cli as a child QProcess for tests. start builds the arguments, prepares the child
 * between fork and exec (SIGPIPE, standard output, open-file limit) and waits for it to start.
 * Each wait runs a local QEventLoop that quits on the process's signals or a one-shot timer, so
 * objects on this thread keep being served. out_ gathers standard output across calls, and finish
 * caches its result in run_.
 */
#include "tests/support/cli_runner.h"

#include <QElapsedTimer>
#include <QEventLoop>
#include <QTimer>

#include <csignal>
#include <sys/resource.h>
#include <unistd.h>

CliProcess::CliProcess(CliSetup setup)
    : setup_(std::move(setup))
{ }

CliProcess::~CliProcess()
{
    if (running()) {
        process_.kill();
        process_.waitForFinished(5000);
    }
    // Reached with a descriptor only when start never ran, since start closes it and sets -1.
    if (setup_.out_fd.value_or(-1) >= 0)
        ::close(*setup_.out_fd);
}

bool CliProcess::start(const QStringList &words)
{
    QStringList args;
    if (!setup_.config_dir.isEmpty())
        args << QStringLiteral("--config-dir") << setup_.config_dir;
    args << words;
    // -2 means no descriptor was given, so the child keeps its pipe; an explicit -1 reaches the
    // child as a request to close standard output.
    const int out_fd = setup_.out_fd.value_or(-2);
    const rlim_t limit = rlim_t(setup_.descriptor_limit);
    // No pipe is read for standard output then; the child modifier puts the test's descriptor in
    // its place.
    if (setup_.out_fd)
        process_.setStandardOutputFile(QProcess::nullDevice());
    // Between fork and exec: only calls that are safe there.
    process_.setChildProcessModifier([out_fd, limit] {
        ::signal(SIGPIPE, SIG_DFL);
        if (out_fd >= 0)
            ::dup2(out_fd, STDOUT_FILENO);
        else if (out_fd == -1)
            ::close(STDOUT_FILENO);
        // 0 keeps the inherited limit; soft and hard are equal, so the tool cannot raise it.
        if (limit > 0) {
            const rlimit files { limit, limit };
            ::setrlimit(RLIMIT_NOFILE, &files);
        }
    });
    process_.start(QStringLiteral(KZ_CLI_PATH), args);
    const bool started = process_.waitForStarted(10000);
    // The parent's copy is closed whether or not the start succeeded; -1 stops the destructor
    // closing it again.
    if (setup_.out_fd.value_or(-1) >= 0) {
        ::close(*setup_.out_fd);
        setup_.out_fd = -1;
    }
    return started;
}

void CliProcess::send(int signal)
{
    if (running())
        ::kill(pid_t(pid()), signal);
}

const QString &CliProcess::out()
{
    // Reading drains Qt's buffer, so out_ keeps everything read so far.
    out_ += QString::fromUtf8(process_.readAllStandardOutput());
    return out_;
}

bool CliProcess::wait_for_end(int timeout_ms)
{
    QElapsedTimer clock;
    clock.start();
    QEventLoop loop;
    QObject::connect(&process_, &QProcess::finished, &loop, &QEventLoop::quit);
    QTimer timer;
    timer.setSingleShot(true);
    QObject::connect(&timer, &QTimer::timeout, &loop, &QEventLoop::quit);
    // Each pass arms the timer for what is left: with 30000 ms and 12000 elapsed, it runs for
    // 18000.
    while (running()) {
        const qint64 left = timeout_ms - clock.elapsed();
        if (left <= 0)
            break;
        timer.start(int(left));
        loop.exec();
    }
    return !running();
}

bool CliProcess::wait_for_output(const std::function<bool(const QString &)> &done, int timeout_ms)
{
    QElapsedTimer clock;
    clock.start();
    QEventLoop loop;
    QObject::connect(&process_, &QProcess::readyReadStandardOutput, &loop, &QEventLoop::quit);
    QObject::connect(&process_, &QProcess::finished, &loop, &QEventLoop::quit);
    QTimer timer;
    timer.setSingleShot(true);
    QObject::connect(&timer, &QTimer::timeout, &loop, &QEventLoop::quit);
    // On the end or the deadline, done is checked once more, so output that came with the end
    // still counts.
    while (!done(out())) {
        const qint64 left = timeout_ms - clock.elapsed();
        if (left <= 0 || !running())
            return done(out());
        timer.start(int(left));
        loop.exec();
    }
    return true;
}

bool CliProcess::wait_for_output(const QString &text, int timeout_ms)
{
    return wait_for_output([&text](const QString &out) { return out.contains(text); }, timeout_ms);
}

CliRun CliProcess::finish(int timeout_ms)
{
    // Repeated calls return the first result.
    if (run_)
        return *run_;
    CliRun run;
    // On a timeout, status stays -1 and the output is not collected.
    if (!wait_for_end(timeout_ms)) {
        process_.kill();
        process_.waitForFinished(5000);
        run.err = QStringLiteral("did not end");
        run_ = run;
        return run;
    }
    // A process that failed to start is not running, so wait_for_end returned true at once.
    if (process_.error() == QProcess::FailedToStart) {
        run.err = process_.errorString();
        run_ = run;
        return run;
    }
    // After a crash, the exit code is the number of the signal that ended it.
    if (process_.exitStatus() == QProcess::NormalExit)
        run.status = process_.exitCode();
    else
        run.signal = process_.exitCode();
    run.out = out();
    run.err = QString::fromUtf8(process_.readAllStandardError());
    run_ = run;
    return run;
}

CliRun run_cli(const QStringList &words, const CliSetup &setup, int timeout_ms)
{
    CliProcess cli(setup);
    // A failed start is not checked here; finish reports it in err.
    cli.start(words);
    return cli.finish(timeout_ms);
}
