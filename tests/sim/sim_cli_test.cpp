// kz-orba-sim as a separate process: what it does on either line is one suite run on a pty
// (--link) and on TCP (--tcp); what only one line does is marked with its transport's suite.
#include "tests/sim/line_client.h"
#include "tests/sim/sim_process.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QTcpServer>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <csignal>
#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

#include <memory>
#include <string>
#include <tuple>
#include <vector>

namespace {

// kz-orba-sim started on either transport with an independent client on its line: --link PATH
// on a pty, --tcp 127.0.0.1:0 on TCP.
class SimCliLineTest : public testing::TestWithParam<Transport>
{
protected:
    // Every path the tests hand the simulator, such as the link and the logs, lives in dir, so a
    // directory that could not be made stops the test before any process is started.
    void SetUp() override { ASSERT_TRUE(dir.isValid()); }

    // The simulator's line on this transport, then more.
    QStringList args(const QStringList &more) const
    {
        const QStringList line = GetParam() == Transport::Pty
            ? QStringList { QStringLiteral("--link"), link }
            : QStringList { QStringLiteral("--tcp"), QStringLiteral("127.0.0.1:0") };
        return line + more;
    }

    // Waits until sim serves its line and opens the client's line to it.
    bool connect(SimProcess &sim)
    {
        // On a pty, connect waits until the simulator's output names the link path and then opens
        // it. On TCP exactly one listener must be announced; any other count fails the connection
        // without opening the client.
        if (GetParam() == Transport::Pty)
            return sim.wait_for_output(link) && client.open(link);
        const std::vector<quint16> ports = sim.wait_for_listeners(1);
        if (ports.size() != 1)
            return false;
        // The port is kept because on TCP each log line carries the listener's port, and the log
        // check builds its expected text from it.
        port = ports[0];
        return client.open(port);
    }

    // A failed write is only an expectation, not an assertion, so the read still runs and its
    // mismatch is shown too. reply_size is a byte count: two "WP_Aspect[Keep]$\r" replies are 17 +
    // 17 = 34.
    QByteArray exchange(const QByteArray &bytes, qsizetype reply_size)
    {
        EXPECT_TRUE(client.write(bytes));
        return client.read_count(reply_size);
    }

    QTemporaryDir dir;
    // Members are built in the order they are declared, so dir must stay above link. link's
    // initializer calls dir.filePath, which needs dir to exist already.
    QString link = dir.filePath(QStringLiteral("com3"));
    quint16 port = 0;
    // The client is made for this run's transport, so each test body uses the same client calls on
    // both lines.
    LineClient client { GetParam() };
};

// Every TEST_P of SimCliLineTest runs twice, once per transport, and the name of each run comes
// from transport_name.
INSTANTIATE_TEST_SUITE_P(Transports, SimCliLineTest,
    testing::Values(Transport::Pty, Transport::Tcp),
    [](const auto &info) { return std::string(transport_name(info.param)); });

TEST_P(SimCliLineTest, AnswersAnIndependentClientAndStopsCleanlyOnSigterm)
{
    const QString log = dir.filePath(QStringLiteral("sim.log"));
    // --identify RX sets the answer to the identify query, which the test reads back below.
    SimProcess sim(
        args({ QStringLiteral("--identify"), QStringLiteral("RX"), QStringLiteral("--log"), log }));
    ASSERT_TRUE(connect(sim)) << sim.output.toStdString();
    if (GetParam() == Transport::Pty) {
        EXPECT_TRUE(sim.output.contains(link_target(link)));
    }

    // Both queries go out in one write. The 35 bytes read are "WP_IdentifyTx[RX]$\r" (19) plus
    // "WP_Input[Hdmi]$\r" (16).
    ASSERT_TRUE(client.write("WP_IdentifyTx[?]$\rWP_Input[?]$\r"));
    EXPECT_EQ(client.read_count(35), "WP_IdentifyTx[RX]$\rWP_Input[Hdmi]$\r");
    // A set is echoed and the query that follows sees the new value, so the receiver keeps what it
    // is told.
    EXPECT_EQ(
        exchange("WP_Aspect[Keep]$\rWP_Aspect[?]$\r", 34), "WP_Aspect[Keep]$\rWP_Aspect[Keep]$\r");
    // The size 22 is given explicitly so that the NUL inside the message is kept. Built from the
    // plain literal, the array would end at the NUL byte.
    const QByteArray display("WP_DisplayOff[3,\0]$]$\r", 22);
    ASSERT_TRUE(client.write(display + "WP_DisplayOff[?]$\r"));
    // The set is echoed and the query answers with the same 22 bytes, giving 44 in all.
    EXPECT_EQ(client.read_count(44), display + display);

    // On Unix QProcess::terminate sends SIGTERM, so this checks the simulator's own clean stop.
    sim.process.terminate();
    ASSERT_TRUE(sim.process.waitForFinished(5000));
    EXPECT_EQ(sim.process.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(sim.process.exitCode(), 0);
    // A clean stop removes the link on a pty. On TCP the client must see its connection closed by
    // the far end.
    if (GetParam() == Transport::Pty) {
        EXPECT_FALSE(path_exists(link));
    } else {
        EXPECT_TRUE(client.far_end_gone(2000));
    }

    QFile file(log);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    // Six messages were sent: two queries, a set and a query, then the display set and its query.
    // lines[0], lines[2] and lines[4] are the first of each pair.
    const QList<QByteArray> lines = file.readAll().split('\n');
    ASSERT_EQ(lines.size(), 7); // six messages and the empty text after the last line end
    // On TCP each line names the listener's port.
    const QString where
        = GetParam() == Transport::Pty ? QString() : QStringLiteral("%1  ").arg(port);
    // The pattern is a timestamp with milliseconds, two spaces, the port and two spaces on TCP
    // only, and then the message with its CR written as \x0D.
    const QRegularExpression first(
        QStringLiteral("^\\d{4}-\\d\\d-\\d\\dT\\d\\d:\\d\\d:\\d\\d\\.\\d{3}  "
                       "%1WP_IdentifyTx\\[\\?\\]\\$\\\\x0D$")
            .arg(where));
    // The log is read as Latin-1 so that every byte maps to one character for the match.
    EXPECT_TRUE(first.match(QString::fromLatin1(lines[0])).hasMatch()) << lines[0].toStdString();
    EXPECT_TRUE(lines[2].endsWith("  " + where.toLatin1() + "WP_Aspect[Keep]$\\x0D"))
        << lines[2].toStdString();
    // The NUL that was sent is logged as \x00, so the log line stays readable text.
    EXPECT_TRUE(lines[4].endsWith("  WP_DisplayOff[3,\\x00]$]$\\x0D"));
}

struct OptionCase
{
    const char *name;
    QStringList options;
    // replies holds all bytes expected up to and including the firmware reply, in the order they
    // come.
    QByteArray replies; // to an aspect query followed by a firmware query
};

// gtest prints a parameter through PrintTo, so a failing case is shown by its name rather than by
// its fields.
void PrintTo(const OptionCase &c, std::ostream *os)
{
    *os << c.name;
}

// The parameter pairs a transport with a case, so one body checks every fault option on both
// lines.
class SimCliOptionTest : public testing::TestWithParam<std::tuple<Transport, OptionCase>>
{
};

TEST_P(SimCliOptionTest, FaultOptionShowsOnTheLine)
{
    const Transport transport = std::get<Transport>(GetParam());
    QTemporaryDir dir;
    const QString link = dir.filePath(QStringLiteral("com3"));
    const QStringList line = transport == Transport::Pty
        ? QStringList { QStringLiteral("--link"), link }
        : QStringList { QStringLiteral("--tcp"), QStringLiteral("127.0.0.1:0") };
    // The case's options follow the line arguments, so the line part is built the same way args
    // builds it in SimCliLineTest.
    SimProcess sim(line + std::get<OptionCase>(GetParam()).options);
    LineClient client(transport);
    if (transport == Transport::Pty) {
        ASSERT_TRUE(sim.wait_for_output(link)) << sim.output.toStdString();
        ASSERT_TRUE(client.open(link));
    } else {
        const std::vector<quint16> ports = sim.wait_for_listeners(1);
        ASSERT_EQ(ports.size(), 1u) << sim.output.toStdString();
        ASSERT_TRUE(client.open(ports[0]));
    }
    // Both queries go in one write. read_until stops at the firmware reply, so whatever the aspect
    // query produced comes before it: nothing, noise, a wrong prefix or an overlong value.
    ASSERT_TRUE(client.write("WP_Aspect[?]$\rWP_Info[?]$\r"));
    // For Split and Delay the expected bytes equal the None row, because read_until gathers the
    // reply however it is cut or held back.
    EXPECT_EQ(client.read_until("WP_Info[V1.05]$\r"), std::get<OptionCase>(GetParam()).replies);
}

// Combine gives 2 transports times 8 cases, 16 runs in all. Both silent rows show that a full
// prefix and a bare name each silence the aspect reply. The overlong row expects 103 filler bytes,
// taken from "0123456789" repeated 11 times, after Full.
INSTANTIATE_TEST_SUITE_P(Faults, SimCliOptionTest,
    testing::Combine(testing::Values(Transport::Pty, Transport::Tcp),
        testing::Values(OptionCase { "None", {}, "WP_Aspect[Full]$\rWP_Info[V1.05]$\r" },
            OptionCase { "SilentOnePrefix",
                { QStringLiteral("--silent"), QStringLiteral("WP_Aspect[") }, "WP_Info[V1.05]$\r" },
            OptionCase { "SilentNameOnly", { QStringLiteral("--silent"), QStringLiteral("Aspect") },
                "WP_Info[V1.05]$\r" },
            OptionCase { "NoiseOnOnePrefix",
                { QStringLiteral("--noise"), QStringLiteral("NZ"), QStringLiteral("--only"),
                    QStringLiteral("Info") },
                "WP_Aspect[Full]$\rNZWP_Info[V1.05]$\r" },
            OptionCase { "WrongPrefixOnOnePrefix",
                { QStringLiteral("--wrong-prefix"), QStringLiteral("WP_Input["),
                    QStringLiteral("--only"), QStringLiteral("WP_Aspect[") },
                "WP_Input[Full]$\rWP_Info[V1.05]$\r" },
            OptionCase { "OverlongOnOnePrefix",
                { QStringLiteral("--overlong"), QStringLiteral("--only"),
                    QStringLiteral("Aspect") },
                "WP_Aspect[Full" + QByteArray("0123456789").repeated(11).left(103)
                    + "]$\rWP_Info[V1.05]$\r" },
            OptionCase {
                "Split", { QStringLiteral("--split") }, "WP_Aspect[Full]$\rWP_Info[V1.05]$\r" },
            OptionCase { "Delay", { QStringLiteral("--delay"), QStringLiteral("100") },
                "WP_Aspect[Full]$\rWP_Info[V1.05]$\r" })),
    [](const auto &info) {
        // Each run is named by its transport's name and the case name joined by an underscore, and
        // names must differ across all 16 runs.
        return std::string(transport_name(std::get<Transport>(info.param))) + '_'
            + std::get<OptionCase>(info.param).name;
    });

TEST_P(SimCliLineTest, DelayOptionHoldsTheReplyBack)
{
    // The simulator waits 400 before it answers. The 250 given to read_some is below that, so
    // nothing may have arrived yet.
    SimProcess sim(args({ QStringLiteral("--delay"), QStringLiteral("400") }));
    ASSERT_TRUE(connect(sim)) << sim.output.toStdString();
    ASSERT_TRUE(client.write("WP_Info[?]$\r"));
    EXPECT_EQ(client.read_some(250), "");
    EXPECT_EQ(client.read_count(16), "WP_Info[V1.05]$\r");
}

TEST_P(SimCliLineTest, SplitOptionSendsTheReplyInTwoParts)
{
    SimProcess sim(args({ QStringLiteral("--split") }));
    ASSERT_TRUE(connect(sim)) << sim.output.toStdString();
    ASSERT_TRUE(client.write("WP_Info[?]$\r"));
    const QByteArray first = client.read_some();
    // The first part is "WP_Info[", 8 bytes. The remaining 8 bytes of the 16-byte reply follow
    // only after a pause of at least 100.
    EXPECT_EQ(first, "WP_Info[");
    EXPECT_EQ(client.read_some(100), "");
    EXPECT_EQ(client.read_count(8), "V1.05]$\r");
}

// A --log that cannot be opened ends the simulator at start, naming the path and the reason.
TEST_P(SimCliLineTest, LogThatCannotBeOpenedIsNamed)
{
    // The folder is made so that the second row names a path that exists but is a directory.
    ASSERT_TRUE(QDir(dir.path()).mkdir(QStringLiteral("folder")));
    const struct
    {
        const char *name;
        QString path;
        const char *reason;
    } rows[] = {
        { "missing folder", dir.filePath(QStringLiteral("no-such-folder/sim.log")),
            "No such file or directory" },
        { "a folder", dir.filePath(QStringLiteral("folder")), "Is a directory" },
    };
    for (const auto &row : rows) {
        SCOPED_TRACE(row.name);
        // A plain QProcess is used because the simulator must end at start without ever serving a
        // line to wait for.
        QProcess sim;
        sim.start(QStringLiteral(KZ_SIM_EXE), args({ QStringLiteral("--log"), row.path }));
        ASSERT_TRUE(sim.waitForFinished(5000));
        // A log that cannot be opened ends the run with status 1, which differs from the status 2
        // the argument errors give.
        EXPECT_EQ(sim.exitCode(), 1);
        const QString err = QString::fromLocal8Bit(sim.readAllStandardError());
        EXPECT_TRUE(err.contains(QStringLiteral("--log %1: cannot open: ").arg(row.path)))
            << err.toStdString();
        EXPECT_TRUE(err.contains(QLatin1String(row.reason))) << err.toStdString();
        // On a pty no link may be left behind. On TCP no --link was given, so this holds there as
        // well.
        EXPECT_FALSE(path_exists(link));
    }
}

// A log line that cannot be written is reported once, with the path and the reason; the receiver
// keeps answering, and the run ends with status 1 instead of claiming a full log. A full device,
// and a pipe whose reader has gone (which must not end the simulator by SIGPIPE, leaving its link
// behind).
TEST_P(SimCliLineTest, LogWriteFailureIsReportedOnceAndFailsTheRun)
{
    const QString fifo = dir.filePath(QStringLiteral("log-pipe"));
    // The FIFO exists before the simulator starts, so its --log names a pipe rather than a regular
    // file.
    ASSERT_EQ(::mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
    const struct
    {
        const char *name;
        QString path;
        const char *reason;
    } rows[] = {
        { "a full device", QStringLiteral("/dev/full"), "No space left on device" },
        { "a pipe nobody reads", fifo, "Broken pipe" },
    };
    for (const auto &row : rows) {
        SCOPED_TRACE(row.name);
        // A row whose path does not exist is skipped rather than failed. Only /dev/full can be
        // missing, since the FIFO was made above.
        if (!QFile::exists(row.path))
            continue; // a system without /dev/full
        // The pipe's reader is there while the simulator opens its log, and gone before the
        // first message.
        const int reader = row.path == fifo
            ? ::open(QFile::encodeName(fifo).constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC)
            : -1;
        // Opening a FIFO for reading with O_NONBLOCK returns at once even though no writer exists
        // yet. Holding that reader lets the simulator open its log for writing.
        SimProcess sim(args({ QStringLiteral("--log"), row.path }));
        ASSERT_TRUE(connect(sim)) << sim.output.toStdString();
        // Closing the only reader after the line is up means the simulator's first log write goes
        // to a pipe with no reader and fails.
        if (reader >= 0)
            ::close(reader);
        // Logging has failed, yet the receiver still answers; each "WP_Aspect[Full]$\r" reply is
        // 17 bytes.
        EXPECT_EQ(
            exchange("WP_Aspect[?]$\rWP_Aspect[?]$\r", 34), "WP_Aspect[Full]$\rWP_Aspect[Full]$\r");
        EXPECT_EQ(exchange("WP_Aspect[Keep]$\rWP_Aspect[?]$\r", 34),
            "WP_Aspect[Keep]$\rWP_Aspect[Keep]$\r");
        sim.process.terminate();
        ASSERT_TRUE(sim.process.waitForFinished(5000));
        EXPECT_EQ(sim.process.exitStatus(), QProcess::NormalExit);
        // A terminated run still ends with status 1 here, because at least one log write failed.
        EXPECT_EQ(sim.process.exitCode(), 1);
        // The whole of stderr must equal one message, although four messages were sent, so the
        // failure is reported once only.
        EXPECT_EQ(QString::fromLocal8Bit(sim.process.readAllStandardError()).toStdString(),
            QStringLiteral("kz-orba-sim: --log %1: cannot write: %2; later messages are not "
                           "logged\n")
                .arg(row.path, QLatin1String(row.reason))
                .toStdString());
        EXPECT_FALSE(path_exists(link));
        // Each row starts its own simulator, so the client closes here and opens again in the next
        // row's connect.
        client.close();
    }
}

// SIGINT, SIGTERM and SIGHUP each stop the simulator cleanly: status 0, and its line gone (the
// link removed on a pty, the connection closed on TCP). Signals that come while it stops change
// nothing: it still ends by itself, not by one of them.
TEST_P(SimCliLineTest, StopSignalsEndItCleanlyHoweverMany)
{
    const struct
    {
        const char *name;
        int signal;
        // With repeated set, SIGINT keeps being sent until the process is no longer running.
        bool repeated; // then SIGINT again and again until it has ended
    } rows[] = {
        { "SIGINT", SIGINT, false },
        { "SIGTERM", SIGTERM, false },
        { "SIGHUP", SIGHUP, false },
        { "SIGTERM, then SIGINT again and again", SIGTERM, true },
    };
    for (const auto &row : rows) {
        SCOPED_TRACE(row.name);
        SimProcess sim(args({}));
        ASSERT_TRUE(connect(sim)) << sim.output.toStdString();
        // A first exchange proves the line is served before any signal is sent.
        EXPECT_EQ(exchange("WP_Aspect[?]$\r", 17), "WP_Aspect[Full]$\r");
        const auto pid = static_cast<pid_t>(sim.process.processId());
        ::kill(pid, row.signal);
        // The process stays unreaped (and its number taken) until QProcess has seen it end.
        while (row.repeated && sim.process.state() != QProcess::NotRunning) {
            ::kill(pid, SIGINT);
            // Waiting only 1 ms lets QProcess notice the end while the loop keeps sending SIGINT
            // about every millisecond.
            sim.process.waitForFinished(1);
        }
        // The repeat loop may already have seen the end. waitForFinished returns false for a
        // process that has finished, so it is called only while the process still runs.
        if (sim.process.state() != QProcess::NotRunning) {
            ASSERT_TRUE(sim.process.waitForFinished(5000));
        }
        // A normal exit with status 0 shows the simulator ended by itself, not by being killed by
        // one of the signals.
        EXPECT_EQ(sim.process.exitStatus(), QProcess::NormalExit);
        EXPECT_EQ(sim.process.exitCode(), 0);
        if (GetParam() == Transport::Pty) {
            EXPECT_FALSE(path_exists(link));
        } else {
            EXPECT_TRUE(client.far_end_gone(2000));
        }
        client.close();
    }
}

// Started with a stop signal ignored: SIGHUP (nohup) stays ignored and the simulator goes on
// answering; SIGINT (a background job of a script) still stops it cleanly, as SIGTERM does. Both
// are sent as soon as the line is announced, when the handlers must already be in place.
TEST_P(SimCliLineTest, StartedWithASignalIgnored)
{
    const struct
    {
        const char *name;
        const char *script;
        int signal;
        bool stops;
    } rows[] = {
        { "nohup, SIGHUP", "trap '' HUP", SIGHUP, false },
        { "background job, SIGINT", "trap '' INT", SIGINT, true },
    };
    for (const auto &row : rows) {
        SCOPED_TRACE(row.name);
        // SimProcess is given the shell text before the arguments. A trap with an empty action
        // marks the signal ignored, and an ignored disposition is kept across exec.
        SimProcess sim(QLatin1String(row.script), args({}));
        ASSERT_TRUE(connect(sim)) << sim.output.toStdString();
        // The signal is sent as soon as the line is up, which checks that the handlers are
        // installed before the line is announced.
        ASSERT_EQ(::kill(static_cast<pid_t>(sim.process.processId()), row.signal), 0);
        if (row.stops) {
            EXPECT_TRUE(client.far_end_gone(5000));
            // The client's wait on TCP runs the event loop, in which QProcess may see the end.
            if (sim.process.state() != QProcess::NotRunning) {
                // The process may already have been reaped during the client's wait, so
                // waitForFinished runs only if it is still running.
                ASSERT_TRUE(sim.process.waitForFinished(5000));
            }
        } else {
            // An ignored signal is dropped as it is sent: nothing of it is left to come later.
            EXPECT_FALSE(sim.process.waitForFinished(300));
            EXPECT_EQ(exchange("WP_Aspect[?]$\r", 17), "WP_Aspect[Full]$\r");
            sim.process.terminate();
            ASSERT_TRUE(sim.process.waitForFinished(5000));
        }
        EXPECT_EQ(sim.process.exitStatus(), QProcess::NormalExit);
        EXPECT_EQ(sim.process.exitCode(), 0);
        // Both rows end cleanly, so the link is gone on a pty. On TCP no link was made at all.
        EXPECT_FALSE(path_exists(link));
        client.close();
    }
}

// Only on the pty: the link path, hang-up and redial.
class SimCliTest : public testing::Test
{
protected:
    void SetUp() override { ASSERT_TRUE(dir.isValid()); }

    QStringList args(const QStringList &more) const
    {
        // These tests use only the pty, so --link is always given.
        return QStringList { QStringLiteral("--link"), link } + more;
    }

    QTemporaryDir dir;
    QString link = dir.filePath(QStringLiteral("com3"));
};

TEST_F(SimCliTest, HangUpOptionDropsTheLineAndRedialBringsItBack)
{
    // The line drops when a SystemRst message arrives, and --redial brings it back after 100.
    SimProcess sim(args({ QStringLiteral("--hang-up-on"), QStringLiteral("SystemRst"),
        QStringLiteral("--redial"), QStringLiteral("100") }));
    ASSERT_TRUE(sim.wait_for_output(link)) << sim.output.toStdString();
    PtyClient client;
    ASSERT_TRUE(client.open(link));
    ASSERT_TRUE(client.write("WP_SystemRst[Go]$\r"));
    // The returned events are a poll mask, and the hang-up shows as POLLHUP.
    EXPECT_TRUE(client.wait_events(2000) & POLLHUP);
    client.close();

    // "line back" in the output marks the redial, after which the same link path opens again.
    ASSERT_TRUE(sim.wait_for_output(QStringLiteral("line back"))) << sim.output.toStdString();
    ASSERT_TRUE(client.open(link));
    ASSERT_TRUE(client.write("WP_Info[?]$\r"));
    EXPECT_EQ(client.read_count(16), "WP_Info[V1.05]$\r");
}

TEST_F(SimCliTest, HelpListsTheDefaultsAndTheFaultSwitches)
{
    QProcess help;
    help.start(QStringLiteral(KZ_SIM_EXE), { QStringLiteral("--help") });
    ASSERT_TRUE(help.waitForFinished(5000));
    EXPECT_EQ(help.exitCode(), 0);
    const QString text = QString::fromLocal8Bit(help.readAllStandardOutput());
    // The list holds default replies as well as switches, so the help must show both.
    for (const char *word :
        { "WP_Aspect[", "WP_DisplayOn[", "PWR ON\\x0D", "--identify", "--log", "--delay",
            "--silent", "--noise", "--split", "--wrong-prefix", "--overlong", "--hang-up-on" }) {
        EXPECT_TRUE(text.contains(QLatin1String(word))) << word;
    }
}

TEST_F(SimCliTest, LinkIsRequired)
{
    QProcess sim;
    sim.start(QStringLiteral(KZ_SIM_EXE), QStringList {});
    ASSERT_TRUE(sim.waitForFinished(5000));
    // Only a nonzero status is required, together with some reason on stderr.
    EXPECT_NE(sim.exitCode(), 0);
    EXPECT_FALSE(sim.readAllStandardError().isEmpty());
}

// Only on TCP: listeners, port ranges, faults per listener, and the arguments of --tcp.
QStringList any_port()
{
    // Port 0 lets the system choose, and the caller learns the port from wait_for_listeners.
    return { QStringLiteral("--tcp"), QStringLiteral("127.0.0.1:0") };
}

// The first of count consecutive loopback ports that were free a moment ago.
quint16 free_port_run(int count)
{
    // Up to 50 random bases in [20000, 60000) are tried. The upper bound of bounded is excluded,
    // so base + count - 1 stays well below 65536 for small counts.
    for (int attempt = 0; attempt < 50; ++attempt) {
        const auto base = static_cast<quint16>(QRandomGenerator::global()->bounded(20000, 60000));
        std::vector<std::unique_ptr<QTcpServer>> probes;
        bool all = true;
        // Probing stops at the first port that cannot be bound, and the next attempt tries a new
        // base.
        for (int i = 0; i < count && all; ++i) {
            probes.push_back(std::make_unique<QTcpServer>());
            all = probes.back()->listen(QHostAddress::LocalHost, static_cast<quint16>(base + i));
        }
        // The probes are closed when the vector goes out of scope, so the ports are only known to
        // have been free. Another process may still take one before the simulator binds it.
        if (all)
            return base;
    }
    // Zero means no run was found; each caller asserts against it.
    return 0;
}

QString range(quint16 first, int count)
{
    return QStringLiteral("127.0.0.1:%1-%2").arg(first).arg(first + count - 1);
}

QByteArray exchange(TcpClient &client, const QByteArray &bytes, qsizetype reply_size)
{
    EXPECT_TRUE(client.write(bytes));
    return client.read_count(reply_size);
}

TEST(SimTcpCli, PortRangeAndRepeatedTcpGiveReceiversOfTheirOwn)
{
    const quint16 base = free_port_run(3);
    ASSERT_NE(base, 0);
    // A range of 3 plus one --tcp on port 0 gives 4 listeners. The range's listeners are announced
    // first, in port order.
    SimProcess sim({ QStringLiteral("--tcp"), range(base, 3), QStringLiteral("--tcp"),
        QStringLiteral("127.0.0.1:0") });
    const std::vector<quint16> ports = sim.wait_for_listeners(4);
    ASSERT_EQ(ports.size(), 4u) << sim.output.toStdString();
    EXPECT_EQ(ports[0], base);
    EXPECT_EQ(ports[2], base + 2);

    TcpClient first;
    ASSERT_TRUE(first.connect_to(ports[0]));
    // Only the first listener is set to Keep, and the others must still answer Full, so each
    // listener keeps its own receiver state.
    EXPECT_EQ(exchange(first, "WP_Aspect[Keep]$\r", 17), "WP_Aspect[Keep]$\r");
    for (std::size_t i = 1; i < ports.size(); ++i) {
        TcpClient other;
        ASSERT_TRUE(other.connect_to(ports[i]));
        EXPECT_EQ(exchange(other, "WP_Aspect[?]$\r", 17), "WP_Aspect[Full]$\r") << i;
    }
    first.close();
    ASSERT_TRUE(first.connect_to(ports[0]));
    // After the client closes and connects again, Keep is still there, so the state outlives a
    // connection.
    EXPECT_EQ(exchange(first, "WP_Aspect[?]$\r", 17), "WP_Aspect[Keep]$\r");
}

TEST(SimTcpCli, FaultyAppliesToTheChosenListenersOnly)
{
    const quint16 base = free_port_run(5);
    ASSERT_NE(base, 0);
    const auto port = [base](int i) { return QString::number(base + i); };
    // Each --faulty takes PORTS:SWITCH, and a comma list names several ports. Port 4 is given two
    // switches: a delay, and only=Info, which scopes both that delay and the common noise to the
    // Info reply.
    SimProcess sim({ QStringLiteral("--tcp"), range(base, 5), QStringLiteral("--noise"),
        QStringLiteral("~"), QStringLiteral("--faulty"), port(1) + QStringLiteral(":silent=all"),
        QStringLiteral("--faulty"), port(2) + QStringLiteral(":hang-up-on=Aspect"),
        QStringLiteral("--faulty"),
        port(3) + QStringLiteral(",") + port(4) + QStringLiteral(":delay=600"),
        QStringLiteral("--faulty"), port(4) + QStringLiteral(":only=Info") });
    const std::vector<quint16> ports = sim.wait_for_listeners(5);
    ASSERT_EQ(ports.size(), 5u) << sim.output.toStdString();

    std::vector<std::unique_ptr<TcpClient>> clients;
    for (quint16 p : ports) {
        clients.push_back(std::make_unique<TcpClient>());
        ASSERT_TRUE(clients.back()->connect_to(p));
        ASSERT_TRUE(clients.back()->write("WP_Aspect[?]$\rWP_Info[?]$\r"));
    }
    // The noise option applies to every listener, the faults to theirs alone; a listener's own
    // only scopes the common noise as well. Both delayed listeners are looked at well before
    // their 600 ms are up.
    EXPECT_EQ(clients[0]->read_count(35, 300), "~WP_Aspect[Full]$\r~WP_Info[V1.05]$\r");
    // Port 4's aspect reply arrives within 300 with no noise, because its only=Info keeps the
    // delay and the noise off that reply.
    EXPECT_EQ(clients[4]->read_count(17, 300), "WP_Aspect[Full]$\r");
    EXPECT_EQ(clients[4]->read_some(50), "");
    EXPECT_EQ(clients[3]->read_some(50), "");
    // The aspect query triggers port 2's hang-up, and the simulator also reports it with the
    // listener's address.
    EXPECT_TRUE(clients[2]->wait_closed());
    EXPECT_TRUE(sim.wait_for_output(QStringLiteral("127.0.0.1:%1 hung up").arg(ports[2])))
        << sim.output.toStdString();
    EXPECT_EQ(clients[4]->read_count(17), "~WP_Info[V1.05]$\r");
    // One delay after the other: the second reply waits behind the first.
    EXPECT_EQ(clients[3]->read_count(35), "~WP_Aspect[Full]$\r~WP_Info[V1.05]$\r");
    EXPECT_EQ(clients[1]->read_some(100), "");
    // Silent answers nothing but keeps the connection open.
    EXPECT_FALSE(clients[1]->closed_by_peer());
}

TEST(SimTcpCli, HangUpClosesTheConnectionAndTheListenerTakesTheNext)
{
    SimProcess sim(
        any_port() + QStringList { QStringLiteral("--hang-up-on"), QStringLiteral("SystemRst") });
    const std::vector<quint16> ports = sim.wait_for_listeners(1);
    ASSERT_EQ(ports.size(), 1u) << sim.output.toStdString();
    TcpClient client;
    ASSERT_TRUE(client.connect_to(ports[0]));
    EXPECT_EQ(exchange(client, "WP_Aspect[Keep]$\r", 17), "WP_Aspect[Keep]$\r");
    ASSERT_TRUE(client.write("WP_SystemRst[Go]$\r"));
    EXPECT_TRUE(client.wait_closed());
    EXPECT_TRUE(sim.wait_for_output(QStringLiteral("hung up"))) << sim.output.toStdString();

    ASSERT_TRUE(client.connect_to(ports[0]));
    // After a hang-up the new connection answers Full, although Keep was set before. A plain close
    // and reconnect keeps Keep instead, as the port range test shows.
    EXPECT_EQ(exchange(client, "WP_Aspect[?]$\r", 17), "WP_Aspect[Full]$\r");
    EXPECT_EQ(sim.process.state(), QProcess::Running);
}

TEST(SimTcpCli, PortAlreadyInUseEndsWithStatusOne)
{
    QTcpServer taken;
    ASSERT_TRUE(taken.listen(QHostAddress::LocalHost, 0));
    QProcess sim;
    sim.start(QStringLiteral(KZ_SIM_EXE),
        { QStringLiteral("--tcp"), QStringLiteral("127.0.0.1:%1").arg(taken.serverPort()) });
    ASSERT_TRUE(sim.waitForFinished(5000));
    // A port that cannot be bound ends the run with status 1. The port is named on stderr and
    // nothing is printed on stdout.
    EXPECT_EQ(sim.exitCode(), 1);
    EXPECT_TRUE(sim.readAllStandardError().contains(QByteArray::number(taken.serverPort())));
    EXPECT_TRUE(sim.readAllStandardOutput().isEmpty());
}

// More listeners than the descriptor limit lets it serve: it says so in words and ends at start,
// instead of leaving connections unaccepted later.
TEST(SimTcpCli, MoreListenersThanDescriptorsEndsAtStart)
{
    QTcpServer probe;
    ASSERT_TRUE(probe.listen(QHostAddress::LocalHost, 0));
    // The system's choice gives a port likely to be free. A base above 60000 is replaced by 40000
    // so that base + 99 stays a valid port.
    const quint16 base = probe.serverPort() > 60000 ? 40000 : probe.serverPort();
    probe.close();
    QProcess sim;
    // The shell sets both the soft and hard descriptor limits to 64 and then execs the simulator,
    // which is passed as $0, with the rest of the words as "$@".
    sim.start(QStringLiteral("/bin/sh"),
        { QStringLiteral("-c"),
            QStringLiteral("ulimit -n 64 && ulimit -Hn 64 && exec \"$0\" \"$@\""),
            QStringLiteral(KZ_SIM_EXE), QStringLiteral("--tcp"),
            QStringLiteral("127.0.0.1:%1-%2").arg(base).arg(base + 99) });
    ASSERT_TRUE(sim.waitForFinished(5000));
    EXPECT_EQ(sim.exitCode(), 1);
    const QString err = QString::fromLocal8Bit(sim.readAllStandardError());
    // The range from base to base + 99 is 100 listeners, and the message gives both the need and
    // the limit of 64.
    EXPECT_TRUE(err.contains(QStringLiteral("too many open files: 100 listeners need about 232 "
                                            "descriptors, and 64 are allowed; raise `ulimit -n`")))
        << err.toStdString();
    EXPECT_TRUE(sim.readAllStandardOutput().isEmpty());
}

struct BadArguments
{
    const char *name;
    QStringList args;
};

void PrintTo(const BadArguments &c, std::ostream *os)
{
    *os << c.name;
}

class SimTcpBadArgumentsTest : public testing::TestWithParam<BadArguments>
{
};

TEST_P(SimTcpBadArgumentsTest, EndsWithStatusTwoAndAReason)
{
    QProcess sim;
    sim.start(QStringLiteral(KZ_SIM_EXE), GetParam().args);
    ASSERT_TRUE(sim.waitForFinished(5000));
    EXPECT_EQ(sim.exitStatus(), QProcess::NormalExit);
    // Bad arguments end with status 2, which sets them apart from the failures at run time that
    // end with status 1.
    EXPECT_EQ(sim.exitCode(), 2);
    EXPECT_FALSE(sim.readAllStandardError().isEmpty());
    EXPECT_TRUE(sim.readAllStandardOutput().isEmpty());
}

const QString tcp = QStringLiteral("--tcp");
const QString faulty = QStringLiteral("--faulty");
const QString loopback = QStringLiteral("127.0.0.1:0");

// Each of the 15 rows holds one fault. FaultyOnNoListener names port 7010, which lies outside
// 7000-7009, and FaultyWithoutTcp uses --faulty with a pty line.
INSTANTIATE_TEST_SUITE_P(Arguments, SimTcpBadArgumentsTest,
    testing::Values(
        BadArguments { "LinkAndTcp",
            { tcp, loopback, QStringLiteral("--link"), QStringLiteral("/tmp/kz-not-made") } },
        BadArguments { "FaultyWithoutTcp",
            { QStringLiteral("--link"), QStringLiteral("/tmp/kz-not-made"), faulty,
                QStringLiteral("7000:split") } },
        BadArguments { "NoPort", { tcp, QStringLiteral("127.0.0.1") } },
        BadArguments { "NoHost", { tcp, QStringLiteral(":7000") } },
        BadArguments { "PortTooLarge", { tcp, QStringLiteral("127.0.0.1:70000") } },
        BadArguments { "RangeBackwards", { tcp, QStringLiteral("127.0.0.1:7010-7000") } },
        BadArguments { "RangeFromZero", { tcp, QStringLiteral("127.0.0.1:0-3") } },
        BadArguments { "HostName", { tcp, QStringLiteral("receivers.example:7000") } },
        BadArguments { "FaultyWithoutPorts", { tcp, loopback, faulty, QStringLiteral("split") } },
        BadArguments { "FaultyOnNoListener",
            { tcp, QStringLiteral("127.0.0.1:7000-7009"), faulty, QStringLiteral("7010:split") } },
        BadArguments {
            "FaultyUnknownSwitch", { tcp, loopback, faulty, QStringLiteral("7000:mute") } },
        BadArguments {
            "FaultyMissingValue", { tcp, loopback, faulty, QStringLiteral("7000:delay") } },
        BadArguments {
            "FaultyBadNumber", { tcp, loopback, faulty, QStringLiteral("7000:delay=soon") } },
        BadArguments {
            "FaultyValueNotTaken", { tcp, loopback, faulty, QStringLiteral("7000:split=2") } },
        BadArguments {
            "BadDelay", { tcp, loopback, QStringLiteral("--delay"), QStringLiteral("-5") } }),
    [](const auto &info) { return std::string(info.param.name); });

TEST(SimTcpCli, HelpDescribesTheTcpOptions)
{
    QProcess help;
    help.start(QStringLiteral(KZ_SIM_EXE), { QStringLiteral("--help") });
    ASSERT_TRUE(help.waitForFinished(5000));
    EXPECT_EQ(help.exitCode(), 0);
    const QString text = QString::fromLocal8Bit(help.readAllStandardOutput());
    // The help must show the argument forms as well as the switch names, including silent=all and
    // hang-up-on=.
    for (const char *word : { "--tcp", "--faulty", "HOST:FIRST-LAST", "PORTS:SWITCH", "silent=all",
             "hang-up-on=", "one or the other" }) {
        EXPECT_TRUE(text.contains(QLatin1String(word))) << word;
    }
}

} // namespace
