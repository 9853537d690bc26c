/*
 * Serves the Prometheus endpoints over HTTP: serve checks the password and the path, and
 * probe_request joins or opens a LineProbe keyed by the target's port address. A pool lets a
 * limited number of lines be probed at once and calls start when a line's turn comes. A single
 * timer per line answers each scrape at its own deadline with the probe's partial result
 * (deadlines_passed), and probe_done answers the rest. The counters these steps bump are written
 * by own_metrics on /metrics.
 */
#include "watching/exporter.h"

#include "link/port_names.h"
#include "model/settings.h"

#include "process/descriptor_limit.h"
#include "running/descriptors.h"

#include <QDir>
#include <QFile>

#include <algorithm>
#include <cmath>

namespace watching {

using namespace model;

namespace {

// The content type of Prometheus's text exposition format, version 0.0.4.
const QByteArray text_format = "text/plain; version=0.0.4; charset=utf-8";

// A label value as the text format writes it: backslash, double quote and line feed escaped.
QByteArray label_value(const QString &value)
{
    // The escaping works on UTF-8 bytes. Multibyte sequences pass unchanged, since none of their
    // bytes equals backslash, quote or line feed.
    QByteArray out;
    for (const char c : value.toUtf8()) {
        if (c == '\\')
            out += "\\\\";
        else if (c == '"')
            out += "\\\"";
        else if (c == '\n')
            out += "\\n";
        else
            out += c;
    }
    return out;
}

void family(QByteArray &out, const char *name, const char *type, const char *help)
{
    // Each metric family gets its HELP and TYPE lines before its samples.
    out += QByteArray("# HELP ") + name + ' ' + help + '\n';
    out += QByteArray("# TYPE ") + name + ' ' + type + '\n';
}

QByteArray number(double value)
{
    // Up to 12 significant digits, without trailing zeros: 1234 ms / 1000 gives "1.234".
    return QByteArray::number(value, 'g', 12);
}

// The inputs a receiver may show, in the layout its transmitter gives.
QStringList input_entries(const ProbeResult &result)
{
    const Setting *input = find_setting(QStringLiteral("input_source"));
    // No extra option lists are passed, so only the entries the setting itself gives for this
    // layout are returned.
    return list_entries(*input, OptionLists {}, result.layout);
}

// A line of /proc/self/status ("VmRSS:  1234 kB") in bytes; -1 where there is none.
qint64 status_kilobytes(const QByteArray &status, const QByteArray &key)
{
    for (const QByteArray &line : status.split('\n')) {
        if (line.startsWith(key + ':')) {
            // "VmRSS:  1234 kB" leaves "1234 kB" after the key, and its first word gives 1234 *
            // 1024 = 1263616.
            const QList<QByteArray> parts = line.mid(key.size() + 1).simplified().split(' ');
            bool ok = false;
            const qint64 kb = parts.value(0).toLongLong(&ok);
            // A first word that is not a number gives -1, so the caller writes no sample.
            return ok ? kb * 1024 : -1;
        }
    }
    return -1;
}

} // namespace

// Writes the samples for one probe: up, the one-hot state, the duration, and, only when the probe
// read them, the info, input and display series.
QByteArray probe_metrics(const ProbeResult &result)
{
    QByteArray out;
    family(out, "kz_orba_up", "gauge", "Whether the receiver answered every query of the probe.");
    // Only the Answering state counts as up. Every other state, including a garbled answer, gives
    // 0.
    out += "kz_orba_up " + QByteArray(result.state == ProbeState::Answering ? "1" : "0") + '\n';
    family(out, "kz_orba_state", "gauge",
        "The probe's state: 1 for the state found, 0 for the others (answering, garbled, silent, "
        "deadline, busy, unreachable).");
    // Every state is written on each scrape, 1 for the one found and 0 for the rest, so a state
    // series never disappears between scrapes.
    for (const ProbeState state : probe_states)
        out += "kz_orba_state{state=\"" + state_word(state).toLatin1() + "\"} "
            + (state == result.state ? "1" : "0") + '\n';
    family(out, "kz_orba_probe_duration_seconds", "gauge",
        "How long the probe took, from opening the line to its end.");
    out += "kz_orba_probe_duration_seconds " + number(double(result.round_trip_ms) / 1000.0) + '\n';

    const std::optional<QString> transmitter = result.shown("transmitter");
    const std::optional<QString> firmware = result.shown("rx_firmware");
    if (transmitter || firmware) {
        // A value not read is "unread", so that it is never taken for an empty one (a label
        // left out reads as empty in Prometheus).
        family(out, "kz_orba_info", "gauge",
            "The transmitter's identification and the receiver's firmware, as the probe read "
            "them (unread: not read).");
        // The info series is written when either value was read. A value that was read but is
        // empty stays "" and is not turned into "unread".
        out += "kz_orba_info{transmitter=\""
            + label_value(transmitter.value_or(QStringLiteral("unread"))) + "\",firmware=\""
            + label_value(firmware.value_or(QStringLiteral("unread"))) + "\"} 1\n";
    }
    // An input no entry names is shown as the receiver sent it, so that an alert on the input
    // sees it.
    if (const std::optional<QString> input = result.shown("input_source")) {
        family(out, "kz_orba_input", "gauge",
            "The input source the receiver shows: 1 for the input read, 0 for the others.");
        // With the layout's entries, say Hdmi1 and Hdmi2, and a shown "Hdmi3", a third series is
        // added at 1 and the listed ones are written at 0.
        QStringList inputs = input_entries(result);
        if (!inputs.contains(*input))
            inputs << *input;
        for (const QString &entry : std::as_const(inputs))
            out += "kz_orba_input{input=\"" + label_value(entry) + "\"} "
                + (entry == *input ? "1" : "0") + '\n';
    }
    // Only the exact text "On" gives 1. Any other value read gives 0, and no series is written
    // when the value was not read.
    if (const std::optional<QString> display = result.value("display")) {
        family(out, "kz_orba_display_on", "gauge",
            "Whether the receiver's display output is on (1) or off (0).");
        out += "kz_orba_display_on " + QByteArray(*display == QLatin1String("On") ? "1" : "0")
            + '\n';
    }
    return out;
}

// Works out the deadline from the scrape timeout header. "10" gives 10000 ms minus min(500, 1000)
// = 9500. "0.6" gives 600 - 60 = 540. "0.05" gives 45, which is raised to 100. A value over an
// hour is capped first, so "1e9" gives 3600000 - 500.
int probe_deadline_ms(const QByteArray &scrape_timeout_header)
{
    bool ok = false;
    const double seconds = scrape_timeout_header.trimmed().toDouble(&ok);
    // A missing header, text, zero, a negative number, inf or nan returns 0, which probe_request
    // reads as no deadline.
    if (!ok || !std::isfinite(seconds) || seconds <= 0)
        return 0;
    // Time for the answer to travel back; never less than a tenth of a second of probing.
    const double ms = std::min(seconds * 1000.0, 3600.0 * 1000.0);
    return std::max(100, int(ms - std::min(500.0, ms / 10.0)));
}

// Bounds the HTTP connections by what the descriptor limit leaves after the reserved descriptors,
// one per job, and the server's spare ones. An unknown (negative) limit gives 1024, and any result
// is clamped to between 4 and 16384.
int connection_bound(long descriptor_limit, int jobs)
{
    if (descriptor_limit < 0)
        return 1024;
    const long left
        = descriptor_limit - running::reserved_descriptors - jobs - HttpServer::spare_connections;
    return int(std::clamp<long>(left, 4, 16384));
}

namespace {

HttpAnswer text_answer(int status, const QByteArray &body, HttpHeaders headers = {})
{
    return HttpAnswer { status, "text/plain; charset=utf-8", body, std::move(headers) };
}

HttpAnswer metrics_answer(const QByteArray &body)
{
    return HttpAnswer { 200, text_format, body, {} };
}

} // namespace

// The HTTP server's handler calls serve for every request.
Exporter::Exporter(QList<Target> targets, int jobs, TraceWriter *trace, HttpServer::Options options,
    const QList<QPair<QString, QByteArray>> &users, QObject *parent)
    : QObject(parent)
    , targets_(std::move(targets))
    , pool_(jobs)
    , trace_(trace)
    , http_([this](const HttpRequest &request,
                const std::shared_ptr<HttpReply> &reply) { serve(request, reply); },
          std::move(options))
    , passwords_(users)
{
    // start builds each probe through make_probe_. The pool's current busy count is handed to each
    // new probe.
    make_probe_ = [this](const Target &target) {
        auto probe
            = std::make_unique<ReceiverProbe>(target.name, port_address(target.port), trace_);
        probe->set_lines_busy(pool_.busy());
        return probe;
    };
}

Exporter::~Exporter()
{
    // The probes end before the server answers what still waits and closes.
    lines_.clear();
}

bool Exporter::listen(const QHostAddress &address, quint16 port, QString *error)
{
    return http_.listen(address, port, error);
}

bool Exporter::listen_on(qintptr socket, QString *error)
{
    return http_.listen_on(socket, error);
}

// The checks run in a fixed order: password, then path, then method. An unknown path asked with
// POST gets 404, and a known one gets 405. A refused password is counted and is sent before any
// path is looked at.
void Exporter::serve(const HttpRequest &request, const std::shared_ptr<HttpReply> &reply)
{
    // Every path is behind the password, when there is one: nothing is said to a stranger, not
    // even which paths exist.
    if (passwords_.required() && !passwords_.allows(request.header("Authorization"))) {
        ++unauthorized_;
        reply->send(text_answer(401, "unauthorized\n",
            { { "WWW-Authenticate", "Basic realm=\"kz-orba-cli serve\", charset=\"UTF-8\"" } }));
        return;
    }
    const QString &path = request.path;
    const bool served = path == QLatin1String("/probe") || path == QLatin1String("/metrics")
        || path == QLatin1String("/");
    if (!served) {
        reply->send(text_answer(404, "not found: GET /probe?target=NAME or /metrics\n"));
        return;
    }
    // A path the exporter serves, asked with another method (HEAD, POST, OPTIONS, ...): 405 and
    // the method it takes.
    if (request.method != "GET") {
        reply->send(text_answer(405, "only GET is served here\n", { { "Allow", "GET" } }));
        return;
    }
    if (path == QLatin1String("/probe")) {
        probe_request(request, reply);
    } else if (path == QLatin1String("/metrics")) {
        reply->send(metrics_answer(own_metrics()));
    } else {
        reply->send(text_answer(200,
            "kz-orba-cli serve: a Prometheus exporter of KZ-ORBA-320-RX receivers.\n"
            "GET /probe?target=NAME  probes one receiver of the ports file\n"
            "GET /metrics            the exporter's own counters\n"));
    }
}

// A missing or unknown target gets 400 and counts as refused. Otherwise the scrape is added as a
// waiter to the line's running or queued probe, or to a new one.
void Exporter::probe_request(const HttpRequest &request, const std::shared_ptr<HttpReply> &reply)
{
    const QString name = request.argument(QStringLiteral("target"));
    const Target *target = find_target(targets_, name);
    if (!target) {
        ++refused_;
        reply->send(text_answer(400,
            name.isEmpty() ? "no target: ask for /probe?target=NAME\n"
                           : "unknown target: only the receivers of the exporter's ports file can "
                             "be probed\n"));
        return;
    }
    // Prometheus gives up its scrape timeout after sending the request: the deadline counts from
    // the request's arrival, whatever waited before this thread took it.
    Waiter waiter { reply, QDeadlineTimer(QDeadlineTimer::Forever) };
    // With a 10-second header the deadline is 9500 ms. If 200 ms passed since the request arrived,
    // the waiter is due in 9300 ms, and past 9500 ms it is due at once. Without the header it
    // waits forever.
    if (const int deadline
        = probe_deadline_ms(request.header("X-Prometheus-Scrape-Timeout-Seconds"));
        deadline > 0)
        waiter.due = QDeadlineTimer(
            std::max<qint64>(0, deadline - request.since_arrival.elapsed()), Qt::PreciseTimer);
    const QString address = port_address(target->port);
    // Lines are keyed by port address, not by target name, so any request whose target maps to the
    // same address joins this probe.
    auto found = lines_.find(address);
    if (found != lines_.end()) {
        // A probe of this line is running or waits: this scrape takes its answer.
        ++shared_;
        (*found)->waiters << waiter;
        // The new waiter may be due before the others, so the line's timer is set again.
        arm(**found);
        return;
    }
    auto line = std::make_shared<LineProbe>();
    line->target = *target;
    line->waiters << waiter;
    line->due.setSingleShot(true);
    line->due.setTimerType(Qt::PreciseTimer);
    // The slot captures the address, not the line, and looks the line up again, so a timeout that
    // arrives after the line is erased does nothing.
    connect(&line->due, &QTimer::timeout, this, [this, address] { deadlines_passed(address); });
    lines_.insert(address, line);
    arm(*line);
    // The pool calls start when the line's turn comes. The task id is kept so that pool_.done can
    // release it later.
    line->task = pool_.add([this, address](int) { start(address); });
}

// Sets the line's one timer to the earliest deadline among its waiters. For waiters due in 300 and
// 900 ms it fires at 300, and after that waiter is answered it is set again for about 600. With no
// bounded waiter it stops.
void Exporter::arm(LineProbe &line)
{
    qint64 next = -1;
    for (const Waiter &waiter : std::as_const(line.waiters)) {
        if (!waiter.due.isForever()) {
            const qint64 left = waiter.due.remainingTime();
            next = next < 0 ? left : std::min(next, left);
        }
    }
    if (next < 0)
        line.due.stop();
    else
        line.due.start(int(std::min<qint64>(next, std::numeric_limits<int>::max())));
}

// Runs when the pool gives this line its turn. If every scraper has left, the line is dropped and
// its task released without probing.
void Exporter::start(const QString &address)
{
    const auto found = lines_.find(address);
    if (found == lines_.end())
        return;
    LineProbe &line = **found;
    // Scrapers that gave up while the probe waited its turn need no answer.
    line.waiters.removeIf([](const Waiter &waiter) { return waiter.reply->client_gone(); });
    if (line.waiters.isEmpty()) {
        ++abandoned_;
        const int task = line.task;
        lines_.erase(found);
        pool_.done(task);
        return;
    }
    // The probe runs until the last scrape stops waiting (each is answered at its own deadline),
    // or to its end when one has no deadline.
    int deadline_ms = 0;
    // One waiter without a deadline makes the probe run to its end, passing 0. Otherwise the probe
    // gets the latest remaining time, and since it starts at 1 a bounded probe is never given the
    // 0 used for unbounded.
    const bool unbounded = std::any_of(line.waiters.begin(), line.waiters.end(),
        [](const Waiter &waiter) { return waiter.due.isForever(); });
    if (!unbounded) {
        qint64 latest = 1;
        for (const Waiter &waiter : std::as_const(line.waiters))
            latest = std::max(latest, waiter.due.remainingTime());
        deadline_ms = int(std::min<qint64>(latest, std::numeric_limits<int>::max()));
    }
    line.probe = make_probe_(line.target);
    // The queued connection runs probe_done from the event loop after finished returns, since
    // probe_done drops the line that owns the probe.
    connect(
        line.probe.get(), &ReceiverProbe::finished, this, [this, address] { probe_done(address); },
        Qt::QueuedConnection);
    line.probe->start(deadline_ms);
}

// Called by the line's timer. It answers only the waiters whose deadline has passed, all with the
// same body, and counts each as cut short.
void Exporter::deadlines_passed(const QString &address)
{
    const auto found = lines_.find(address);
    if (found == lines_.end())
        return;
    LineProbe &line = **found;
    ProbeResult result;
    // A probe that has not started yet has no partial result. The answer says so instead, together
    // with the pool's current busy count.
    if (line.probe) {
        result = line.probe->result_so_far();
    } else {
        result.state = ProbeState::Deadline;
        result.detail = QStringLiteral("the probe waited for its turn past the scrape's deadline "
                                       "(%1 lines are probed at once)")
                            .arg(pool_.busy());
    }
    const QByteArray body = probe_metrics(result);
    line.waiters.removeIf([&](const Waiter &waiter) {
        if (!waiter.due.hasExpired())
            return false;
        ++cut_short_;
        waiter.reply->send(metrics_answer(body));
        return true;
    });
    // A started probe is left to run even with no waiter. probe_done then answers nobody but still
    // counts its state.
    if (line.waiters.isEmpty() && !line.probe) {
        // Nobody waits for a probe that has not begun.
        ++abandoned_;
        const int task = line.task;
        lines_.erase(found);
        pool_.done(task);
        return;
    }
    arm(line);
}

// The line leaves the map and the pool before any answer is sent, so a scrape arriving now opens a
// fresh probe. The shared_ptr keeps the line alive until this function returns.
void Exporter::probe_done(const QString &address)
{
    const auto found = lines_.find(address);
    if (found == lines_.end())
        return;
    const std::shared_ptr<LineProbe> line = *found;
    lines_.erase(found);
    pool_.done(line->task);
    line->due.stop();
    const ProbeResult &result = line->probe->result();
    HttpAnswer answer = metrics_answer(probe_metrics(result));
    // When the probe could not open its line for lack of descriptors, every waiter gets 503 with
    // Retry-After instead of metrics, and no state is counted.
    if (result.out_of_descriptors) {
        // The exporter's own fault, not the receiver's: no state is given for it.
        ++out_of_descriptors_;
        answer = text_answer(503, result.detail.toUtf8() + '\n', { { "Retry-After", "1" } });
    } else {
        ++probes_by_state_[static_cast<std::size_t>(result.state)];
    }
    // Every waiter still on the line gets the same answer, whatever its deadline.
    for (const Waiter &waiter : std::as_const(line->waiters))
        waiter.reply->send(answer);
}

// Writes the exporter's own counters and gauges, which are read from the state kept by serve and
// the probe steps, followed by process figures read from /proc when it exists.
QByteArray Exporter::own_metrics() const
{
    QByteArray out;
    family(out, "kz_orba_exporter_probes_total", "counter", "Probes made, by the state found.");
    for (const ProbeState state : probe_states)
        out += "kz_orba_exporter_probes_total{state=\"" + state_word(state).toLatin1() + "\"} "
            + QByteArray::number(probes_by_state_[static_cast<std::size_t>(state)]) + '\n';
    family(out, "kz_orba_exporter_refused_total", "counter",
        "Probe requests refused because their target is not in the ports file.");
    out += "kz_orba_exporter_refused_total " + QByteArray::number(refused_) + '\n';
    family(out, "kz_orba_exporter_unauthorized_total", "counter",
        "Requests refused because they named no user of the web configuration with the right "
        "password.");
    out += "kz_orba_exporter_unauthorized_total " + QByteArray::number(unauthorized_) + '\n';
    family(out, "kz_orba_exporter_shared_total", "counter",
        "Probe requests answered by a probe of the same line that was already under way.");
    out += "kz_orba_exporter_shared_total " + QByteArray::number(shared_) + '\n';
    family(out, "kz_orba_exporter_abandoned_total", "counter",
        "Probes not made because every scraper waiting for them had given up.");
    out += "kz_orba_exporter_abandoned_total " + QByteArray::number(abandoned_) + '\n';
    family(out, "kz_orba_exporter_cut_short_total", "counter",
        "Scrapes answered at their deadline with what their probe had found by then.");
    out += "kz_orba_exporter_cut_short_total " + QByteArray::number(cut_short_) + '\n';
    family(out, "kz_orba_exporter_out_of_descriptors_total", "counter",
        "Probes that could not open their line because the exporter had no descriptor left "
        "(answered 503).");
    out += "kz_orba_exporter_out_of_descriptors_total " + QByteArray::number(out_of_descriptors_)
        + '\n';
    family(out, "kz_orba_exporter_turned_away_total", "counter",
        "Requests answered 503 because more connections were open than the exporter serves.");
    out += "kz_orba_exporter_turned_away_total " + QByteArray::number(http_.turned_away()) + '\n';
    family(out, "kz_orba_exporter_connections", "gauge", "HTTP connections open now.");
    out += "kz_orba_exporter_connections " + QByteArray::number(http_.connections()) + '\n';
    family(out, "kz_orba_exporter_probes_running", "gauge", "Lines being probed now.");
    out += "kz_orba_exporter_probes_running " + QByteArray::number(pool_.running()) + '\n';
    family(out, "kz_orba_exporter_probes_queued", "gauge",
        "Probes waiting for their turn (at most --jobs lines are probed at once).");
    // Waiting counts lines queued in the pool; running counts those probing now.
    out += "kz_orba_exporter_probes_queued " + QByteArray::number(qint64(pool_.waiting())) + '\n';
    family(out, "kz_orba_exporter_targets", "gauge", "Receivers in the ports file.");
    out += "kz_orba_exporter_targets " + QByteArray::number(targets_.size()) + '\n';

    // The process's own figures, where the system shows them.
    const QDir fds(QStringLiteral("/proc/self/fd"));
    // The count of open descriptors is only written where /proc/self/fd exists, which is not the
    // case on every system.
    if (fds.exists()) {
        family(out, "process_open_fds", "gauge", "Number of open file descriptors.");
        out += "process_open_fds "
            + QByteArray::number(
                fds.entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::System).size())
            + '\n';
    }
    QFile status(QStringLiteral("/proc/self/status"));
    if (status.open(QIODevice::ReadOnly)) {
        const QByteArray text = status.readAll();
        // Resident memory comes from the VmRSS line, and nothing is written when that line is
        // missing or unreadable.
        const qint64 rss = status_kilobytes(text, "VmRSS");
        if (rss >= 0) {
            family(out, "process_resident_memory_bytes", "gauge", "Resident memory size in bytes.");
            out += "process_resident_memory_bytes " + QByteArray::number(rss) + '\n';
        }
    }
    return out;
}

} // namespace watching
