/*
 * Runs the receiver simulator. main parses the options, builds the common fault switches, opens
 * the optional log, installs stop-signal handling and ignores broken pipes. It then hands over to
 * run_pty, one receiver on a pseudo-terminal whose timer brings the line back after a hang-up, or
 * to run_tcp, one TcpSimulator per port across all --tcp and --rfc2217 ranges. Each listener gets
 * the common faults plus its --faulty switches. Both front ends end when the event loop quits. The
 * exit status is 2 for a command-line mistake and 1 for a failure to start, restart or log;
 * otherwise it is the loop's status.
 */
#include "process/descriptor_limit.h"
#include "process/interrupts.h"
#include "sim/pty_sim.h"
#include "sim/sim_log.h"
#include "sim/sim_options.h"
#include "sim/tcp_sim.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QDateTime>
#include <QFile>
#include <QTimer>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>
#include <vector>

namespace {

// The --log file. Each line is written and flushed at once; the first line that cannot be written
// is reported with the path and the system's reason, nothing more is written, and the exit
// status becomes 1. Written from the pty's serving thread or the TCP event loop.
class LogFile
{
public:
    // Closes the file only if open succeeded.
    ~LogFile()
    {
        if (file_)
            std::fclose(file_);
    }

    // Append mode adds to an existing log. The path is kept for the write error message; an open
    // failure is reported here, and main exits with 1.
    bool open(const QString &path)
    {
        path_ = path;
        file_ = std::fopen(QFile::encodeName(path).constData(), "a");
        if (!file_) {
            std::fprintf(stderr, "kz-orba-sim: --log %s: cannot open: %s\n", qPrintable(path),
                std::strerror(errno));
            return false;
        }
        return true;
    }

    void write(const QByteArray &line)
    {
        // After the first failure every write returns at once.
        if (failed_.load())
            return;
        // errno is cleared so that a failing write that sets no errno is reported as a short
        // write, not with a stale reason.
        errno = 0;
        const size_t size = static_cast<size_t>(line.size());
        // Each line is flushed as soon as it is written, so the log stays current while the
        // simulator runs.
        if (std::fwrite(line.constData(), 1, size, file_) == size && std::fflush(file_) == 0)
            return;
        const int reason = errno;
        // exchange lets only the first failing write print the message, even when two fail at the
        // same time.
        if (failed_.exchange(true))
            return;
        std::fprintf(stderr,
            "kz-orba-sim: --log %s: cannot write: %s; later messages are not logged\n",
            qPrintable(path_), reason ? std::strerror(reason) : "short write");
        std::fflush(stderr);
    }

    bool failed() const { return failed_.load(); }

private:
    std::FILE *file_ = nullptr;
    QString path_;
    // Atomic because writes may come from the pty's serving thread while main reads it after the
    // loop.
    std::atomic<bool> failed_ { false };
};

QString help_description()
{
    QString text = QStringLiteral(
        "Simulated KZ-ORBA-320-RX receiver, on a pseudo-terminal (--link) or on TCP listeners\n"
        "(--tcp), one or the other in one process. Open the link path as a serial port\n"
        "(115200 8N1), or connect to a listener as to a serial-to-Ethernet gateway in raw TCP\n"
        "mode: the connection carries the bytes of the serial line and nothing else. Every\n"
        "message is answered with its prefix, the value and \"]$\" CR. Faults apply to every\n"
        "message unless --only names one prefix.\n\n"
        "On TCP, each listener is a receiver with its own settings, kept across reconnects; one\n"
        "connection holds a listener at a time and a newer one replaces it. --tcp may name a\n"
        "port range (127.0.0.1:7000-7199) and may be repeated; port 0 takes any free port. Once\n"
        "all are listening, each is printed as \"kz-orba-sim: listening on 127.0.0.1:7000\";\n"
        "a hang-up prints \"kz-orba-sim: 127.0.0.1:7000 hung up\". The fault options apply to\n"
        "every listener; --faulty adds one fault to the listeners on chosen ports, for example\n"
        "  --faulty 7045-7049:silent=all --faulty 7040-7044:hang-up-on=Aspect\n"
        "  --faulty 7001,7003:delay=500 --faulty 7003:only=Info\n"
        "Switch names are those of the fault options (delay=MS, silent=PREFIX, noise=TEXT,\n"
        "split, wrong-prefix=PREFIX, overlong, only=PREFIX, hang-up-on=PREFIX, telnet=FAULT).\n"
        "A listener's switches come after the fault options: a later value replaces an earlier\n"
        "one, silent adds up, and only= scopes the options' faults too. A hang-up closes the\n"
        "connection; "
        "the listener stays and takes the next one.\n\n"
        "--rfc2217 names listeners like --tcp that speak Telnet with the COM port option\n"
        "(RFC 2217), as a gateway's telnet accepter does: the client sets 115200 8N1 through\n"
        "it, and every 0xFF of the data is doubled. --telnet FAULT (or telnet=FAULT with\n"
        "--faulty) makes such a listener refuse the option, answer another baud rate, answer\n"
        "nothing, cut its Telnet sequences across writes, flood Telnet commands, negotiate\n"
        "without end, answer the baud rate in five bytes or begin a subnegotiation before each\n"
        "reply and never end it.\n\n"
        "Settings at start (a query answers these until they are changed):\n");
    // Each default is printed with its prefix left-aligned in 16 columns (the negative field
    // width) and its value passed through escape_bytes. The list comes from
    // ReceiverModel::defaults, so it matches what a query answers at start.
    for (const auto &[prefix, value] : ReceiverModel::defaults()) {
        text += QStringLiteral("  %1 %2\n")
                    .arg(QString::fromLatin1(prefix), -16)
                    .arg(QString::fromLatin1(escape_bytes(value)));
    }
    text += QStringLiteral(
        "With an identification other than TX the inputs are Hdmi and Vga, starting on Hdmi.\n"
        "\"WP_SystemRst[Go]$\" restores every setting above; \"WP_PictureRst[Go]$\" the five "
        "picture values.");
    return text;
}

QByteArray latin1(const QString &text)
{
    // Characters outside Latin-1 become '?', as QString::toLatin1 does.
    return text.toLatin1();
}

void fail(const QString &message)
{
    std::fprintf(stderr, "kz-orba-sim: %s\n", qPrintable(message));
}

// The pty front end: one receiver on its own serving thread, and this thread's event loop
// bringing the line back after a hang-up until a stop signal ends it.
int run_pty(const QString &link, const QByteArray &identify, const SimFaults &faults, int redial_ms,
    LogFile *log)
{
    PtySimulator sim(identify);
    // The model's log limit here is 1000; each TCP listener gets 100.
    sim.with_model([](ReceiverModel &model) { model.set_log_limit(1000); });
    sim.set_faults(faults);
    // The hook runs on the serving thread; LogFile accepts writes from there.
    if (log) {
        sim.set_message_hook([log](const QByteArray &message) {
            log->write(log_line(QDateTime::currentDateTime(), message));
        });
    }
    QString error;
    // A failure to create the pty or its link exits with 1 before anything is announced.
    if (!sim.start(link, &error)) {
        fail(error);
        return 1;
    }
    // Flushed at once so that a script reading stdout sees the slave path before it connects.
    std::printf("kz-orba-sim: slave %s, link %s\n", qPrintable(sim.slave_name()), qPrintable(link));
    std::fflush(stdout);

    // hung_since holds the time a hang-up was first seen, or -1 while the line is up; the timer
    // polls every 100 ms.
    int status = 0;
    qint64 hung_since = -1;
    QTimer tick;
    tick.setInterval(100);
    QObject::connect(&tick, &QTimer::timeout, [&] {
        // Once the line is up again, hung_since is reset so that the next hang-up is reported
        // afresh.
        if (!sim.hung_up()) {
            hung_since = -1;
            return;
        }
        const qint64 now = QDateTime::currentMSecsSinceEpoch();
        // The hang-up is announced once, on the first tick that sees it.
        if (hung_since < 0) {
            hung_since = now;
            std::printf("kz-orba-sim: line hung up\n");
            std::fflush(stdout);
        }
        // With --redial 0 the line stays down. With the default 1000, the restart comes on the
        // first tick at least 1000 ms after the hang-up was seen, so between 1000 and about 1100
        // ms later.
        if (redial_ms > 0 && now - hung_since >= redial_ms) {
            // A failed restart stops the timer, sets status 1 and ends the event loop.
            if (!sim.restart(&error)) {
                fail(error);
                status = 1;
                tick.stop();
                QCoreApplication::quit();
                return;
            }
            std::printf("kz-orba-sim: line back, slave %s\n", qPrintable(sim.slave_name()));
            std::fflush(stdout);
        }
    });
    tick.start();
    // Runs until a stop signal or a failed restart quits the loop; the simulator is stopped
    // afterwards.
    QCoreApplication::exec();
    sim.stop();
    return status;
}

QString listener_name(const TcpSimulator &sim)
{
    const QHostAddress address = sim.address();
    const QString host = address.protocol() == QAbstractSocket::IPv6Protocol
        ? QStringLiteral("[%1]").arg(address.toString())
        : address.toString();
    return QStringLiteral("%1:%2").arg(host).arg(sim.port());
}

bool resolve_host(const QString &host, QHostAddress *address)
{
    // localhost maps to the IPv4 loopback and "*" to any address; anything else must parse as a
    // numeric address, because no name is looked up.
    if (host.compare(QLatin1String("localhost"), Qt::CaseInsensitive) == 0) {
        *address = QHostAddress(QHostAddress::LocalHost);
        return true;
    }
    if (host == QLatin1String("*")) {
        *address = QHostAddress(QHostAddress::Any);
        return true;
    }
    return address->setAddress(host);
}

// The TCP front end: every listener on this thread's event loop.
int run_tcp(const QStringList &specs, const QStringList &rfc2217_specs,
    const QStringList &port_faults, const QList<FaultSwitch> &common, const QByteArray &identify,
    bool one_client, LogFile *log)
{
    // Every --faulty is parsed before anything listens; a bad one exits with 2.
    QList<PortFault> extra;
    for (const QString &text : port_faults) {
        PortFault fault;
        QString error;
        if (!parse_port_fault(text, &fault, &error)) {
            fail(error);
            return 2;
        }
        extra.append(fault);
    }

    struct Listeners
    {
        QHostAddress address;
        PortRange ports;
        bool rfc2217 = false;
    };
    QList<Listeners> listeners;
    // Plain --tcp specs come before --rfc2217 ones, and listeners are created and announced in
    // that order.
    QList<std::pair<QString, bool>> all_specs;
    for (const QString &text : specs)
        all_specs.append({ text, false });
    for (const QString &text : rfc2217_specs)
        all_specs.append({ text, true });
    for (const auto &[text, rfc2217] : all_specs) {
        TcpSpec spec;
        QString error;
        if (!parse_tcp_spec(text, &spec, &error)) {
            fail(error);
            return 2;
        }
        QHostAddress address;
        if (!resolve_host(spec.host, &address)) {
            fail(QStringLiteral("--tcp needs a numeric address, localhost or *, not \"%1\"")
                     .arg(spec.host));
            return 2;
        }
        listeners.append({ address, spec.ports, rfc2217 });
    }
    // A port fault that reaches no listener is a mistake in the command, not a quiet no-op.
    for (int i = 0; i < extra.size(); ++i) {
        const bool reaches = std::any_of(listeners.begin(), listeners.end(), [&](const auto &l) {
            // The counter is a uint, so a range ending at 65535 ends instead of wrapping.
            for (uint port = l.ports.first; port <= l.ports.second; ++port) {
                if (port_selected(extra[i].ports, static_cast<quint16>(port)))
                    return true;
            }
            return false;
        });
        if (!reaches) {
            fail(QStringLiteral("--faulty %1 names no port that --tcp listens on")
                     .arg(port_faults[i]));
            return 2;
        }
    }

    // Each listener needs a descriptor to listen and one for its connection: take what the system
    // allows, and fail now rather than leave connections waiting later.
    qint64 wanted = 0;
    // Two descriptors per port. A range of 7000-7199 is 200 ports, so wanted is 400 and the check
    // asks for 432; with 256 allowed, the message says 200 listeners need about 432 descriptors.
    for (const auto &listener : listeners)
        wanted += 2 * (qint64(listener.ports.second) - listener.ports.first + 1);
    constexpr qint64 reserve = 32; // the process's own files, logs and the stop signals' pipe
    const qint64 allowed = process::raise_descriptor_limit();
    // A negative result from raise_descriptor_limit skips the check.
    if (allowed >= 0 && allowed < wanted + reserve) {
        fail(QStringLiteral("too many open files: %1 listeners need about %2 descriptors, and "
                            "%3 are allowed; raise `ulimit -n` or listen on fewer ports")
                 .arg(wanted / 2)
                 .arg(wanted + reserve)
                 .arg(allowed));
        return 1;
    }

    std::vector<std::unique_ptr<TcpSimulator>> sims;
    for (const Listeners &listener : listeners) {
        // The common switches come first and this port's --faulty switches follow in command
        // order. As the help text says, a later value then replaces an earlier one.
        for (uint port = listener.ports.first; port <= listener.ports.second; ++port) {
            QString error;
            QList<FaultSwitch> switches = common;
            for (const PortFault &f : extra) {
                if (port_selected(f.ports, static_cast<quint16>(port)))
                    switches.append(f.fault);
            }
            SimFaults faults;
            // An invalid combination of switches exits with 2, and a failure to listen with 1.
            // Listeners already created are closed as sims is destroyed.
            if (!faults_from_switches(switches, &faults, &error)) {
                fail(error);
                return 2;
            }
            auto sim = std::make_unique<TcpSimulator>(identify);
            sim->model().set_log_limit(100);
            sim->set_faults(faults);
            sim->set_rfc2217(listener.rfc2217);
            sim->set_one_client(one_client);
            if (!sim->listen(listener.address, static_cast<quint16>(port), &error)) {
                fail(error);
                return 1;
            }
            sims.push_back(std::move(sim));
        }
    }

    // Hooks and messages are attached only once every listener is up, so the "listening on" lines
    // appear together and are flushed once.
    for (const auto &sim : sims) {
        TcpSimulator *s = sim.get();
        if (log) {
            const quint16 port = s->port();
            // Each log line carries the listener's port, so that lines from many listeners can be
            // told apart.
            s->set_message_hook([log, port](const QByteArray &message) {
                log->write(log_line(QDateTime::currentDateTime(), port, message));
            });
        }
        // The simulator is the connection's context, so the lambdas cannot outlive the object they
        // print about.
        QObject::connect(s, &TcpSimulator::accept_failed, s, [s](const QString &reason) {
            std::printf("kz-orba-sim: %s cannot accept a connection: %s\n",
                qPrintable(listener_name(*s)), qPrintable(reason));
            std::fflush(stdout);
        });
        QObject::connect(s, &TcpSimulator::hung_up, s, [s] {
            std::printf("kz-orba-sim: %s hung up\n", qPrintable(listener_name(*s)));
            std::fflush(stdout);
        });
        std::printf("kz-orba-sim: listening on %s\n", qPrintable(listener_name(*s)));
    }
    std::fflush(stdout);

    const int status = QCoreApplication::exec();
    // The simulators are destroyed while the application object still exists.
    sims.clear();
    return status;
}

} // namespace

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("kz-orba-sim"));
    QCoreApplication::setApplicationVersion(QStringLiteral(KZ_SIM_VERSION));

    QCommandLineParser parser;
    parser.setApplicationDescription(help_description());
    parser.addHelpOption();
    // -v as always, and -V as kz-orba-cli takes it.
    const QCommandLineOption version_opt(
        { QStringLiteral("v"), QStringLiteral("V"), QStringLiteral("version") },
        QStringLiteral("Displays version information."));
    parser.addOption(version_opt);
    const QCommandLineOption link_opt(QStringLiteral("link"),
        QStringLiteral("Symbolic link to create to the slave side of a pseudo-terminal."),
        QStringLiteral("PATH"));
    const QCommandLineOption tcp_opt(QStringLiteral("tcp"),
        QStringLiteral("Listen on HOST:PORT or HOST:FIRST-LAST instead, one receiver per port "
                       "(repeatable)."),
        QStringLiteral("ADDRESS"));
    const QCommandLineOption rfc2217_opt(QStringLiteral("rfc2217"),
        QStringLiteral("Listen on HOST:PORT or HOST:FIRST-LAST as a gateway that speaks Telnet "
                       "with the COM port option (RFC 2217) (repeatable; with or without --tcp)."),
        QStringLiteral("ADDRESS"));
    const QCommandLineOption telnet_opt(QStringLiteral("telnet"),
        QStringLiteral("With --rfc2217: the gateway's Telnet fault: refuse (the COM port option), "
                       "wrong-baud (answers 9600), mute (answers no Telnet command), split (cuts "
                       "every Telnet sequence across writes), flood (hundreds of Telnet commands "
                       "before each reply), loop (negotiates without end), baud-length (answers "
                       "the baud rate in five bytes) or unended (begins a subnegotiation before "
                       "each reply and never ends it)."),
        QStringLiteral("FAULT"));
    const QCommandLineOption faulty_opt(QStringLiteral("faulty"),
        QStringLiteral("With --tcp: add fault SWITCH to the listeners on PORTS (repeatable; "
                       "PORTS:SWITCH[=VALUE], see above)."),
        QStringLiteral("PORTS:SWITCH"));
    const QCommandLineOption identify_opt(QStringLiteral("identify"),
        QStringLiteral("Identification word of the transmitter (default TX: three inputs)."),
        QStringLiteral("WORD"), QStringLiteral("TX"));
    const QCommandLineOption log_opt(QStringLiteral("log"),
        QStringLiteral("Append one line per received message to FILE (on TCP with the "
                       "listener's port after the time)."),
        QStringLiteral("FILE"));
    const QCommandLineOption delay_opt(QStringLiteral("delay"),
        QStringLiteral("Wait MS milliseconds before each reply."), QStringLiteral("MS"));
    const QCommandLineOption silent_opt(QStringLiteral("silent"),
        QStringLiteral("Never answer PREFIX (repeatable; \"all\" for every message)."),
        QStringLiteral("PREFIX"));
    const QCommandLineOption noise_opt(QStringLiteral("noise"),
        QStringLiteral("Send TEXT before each reply."), QStringLiteral("TEXT"));
    const QCommandLineOption split_opt(
        QStringLiteral("split"), QStringLiteral("Send each reply in two writes 250 ms apart."));
    const QCommandLineOption wrong_opt(QStringLiteral("wrong-prefix"),
        QStringLiteral("Answer with PREFIX instead of the message's own."),
        QStringLiteral("PREFIX"));
    const QCommandLineOption overlong_opt(QStringLiteral("overlong"),
        QStringLiteral("Pad each reply's value so that the reply is 120 bytes long."));
    const QCommandLineOption only_opt(QStringLiteral("only"),
        QStringLiteral(
            "Apply --delay, --noise, --split, --wrong-prefix and --overlong to PREFIX only."),
        QStringLiteral("PREFIX"));
    const QCommandLineOption hang_opt(QStringLiteral("hang-up-on"),
        QStringLiteral("Close the line (the connection, on TCP) instead of answering PREFIX "
                       "(\"all\" for any message)."),
        QStringLiteral("PREFIX"));
    const QCommandLineOption one_client_opt(QStringLiteral("one-client"),
        QStringLiteral("With --tcp: close a connection that comes while another holds the "
                       "listener, as a gateway that serves one client does (by default the newer "
                       "one takes the line over)."));
    const QCommandLineOption redial_opt(QStringLiteral("redial"),
        QStringLiteral("With --link: after a hang-up, bring the line back on a new pty after MS "
                       "milliseconds (0: stay down)."),
        QStringLiteral("MS"), QStringLiteral("1000"));
    parser.addOptions({ link_opt, tcp_opt, rfc2217_opt, telnet_opt, faulty_opt, identify_opt,
        log_opt, delay_opt, silent_opt, noise_opt, split_opt, wrong_opt, overlong_opt, only_opt,
        hang_opt, one_client_opt, redial_opt });
    // process handles --help and option errors itself and ends the process.
    parser.process(app);
    if (parser.isSet(version_opt))
        parser.showVersion();

    // Either --tcp or --rfc2217 selects the TCP front end; combining it with --link exits with 2.
    const bool on_tcp = parser.isSet(tcp_opt) || parser.isSet(rfc2217_opt);
    const QString link = parser.value(link_opt);
    if (on_tcp && parser.isSet(link_opt)) {
        fail(QStringLiteral("--link and --tcp are alternatives: run one process for each"));
        return 2;
    }
    if (!on_tcp && link.isEmpty()) {
        fail(QStringLiteral("--link PATH or --tcp ADDRESS is required (see --help)"));
        return 2;
    }
    // Options that only TCP listeners use are refused on the pty front end with status 2.
    if (!on_tcp && parser.isSet(one_client_opt)) {
        fail(QStringLiteral("--one-client is for --tcp listeners"));
        return 2;
    }
    if (!on_tcp && parser.isSet(faulty_opt)) {
        fail(QStringLiteral("--faulty is for --tcp listeners"));
        return 2;
    }

    // The fault options carry the names of the fault switches.
    QList<FaultSwitch> common;
    // Each fault option is named after its switch, so the switch name is looked up directly as an
    // option. A switch with a value is added once per occurrence: --silent A --silent B gives two
    // entries.
    for (const auto &[name, takes_value] : fault_switch_names()) {
        if (!parser.isSet(name))
            continue;
        if (!takes_value) {
            common.append({ name, QString() });
            continue;
        }
        for (const QString &value : parser.values(name))
            common.append({ name, value });
    }
    SimFaults faults;
    QString error;
    // The common faults are checked here even for TCP, so a bad combination exits with 2 before
    // anything listens. The pty uses the result; TCP rebuilds the faults per port from common.
    if (!faults_from_switches(common, &faults, &error)) {
        fail(error);
        return 2;
    }
    bool redial_ok = true;
    const int redial_ms = parser.value(redial_opt).toInt(&redial_ok);
    // --redial must be a whole number of milliseconds, zero or more; its default is 1000.
    if (!redial_ok || redial_ms < 0) {
        fail(QStringLiteral("--redial takes a number of milliseconds"));
        return 2;
    }

    std::unique_ptr<LogFile> log_file;
    // The log is opened before anything is served, and a failure to open it exits with 1.
    if (parser.isSet(log_opt)) {
        log_file = std::make_unique<LogFile>();
        if (!log_file->open(parser.value(log_opt)))
            return 1;
    }

    const QByteArray identify = latin1(parser.value(identify_opt));
    // A stop signal ends either front end through its event loop, which then removes the link or
    // closes the listeners; the handlers are in place before the line is served and announced.
    process::Interrupts interrupts(process::Interrupts::Policy::Server);
    // With the handlers in place before the line is served, a stop signal quits the event loop and
    // the front end then cleans up.
    QObject::connect(&interrupts, &process::Interrupts::interrupted, &app, &QCoreApplication::quit);
    // A client gone while a reply is written, or a --log pipe nobody reads any more, must not end
    // the process: the write fails and says so.
    process::ignore_broken_pipes();

    const int status = on_tcp
        ? run_tcp(parser.values(tcp_opt), parser.values(rfc2217_opt), parser.values(faulty_opt),
            common, identify, parser.isSet(one_client_opt), log_file.get())
        : run_pty(link, identify, faults, redial_ms, log_file.get());
    // A failed log write turns a zero status into 1 and leaves other statuses as they are.
    return status == 0 && log_file && log_file->failed() ? 1 : status;
}
