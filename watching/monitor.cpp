/*
 * Runs the three monitor modes: a single status round, a watch that prints changes, and the
 * exporter serving scrapes. Each one builds its worker on the stack and runs a local QEventLoop
 * until the worker finishes or an interrupt arrives, then returns an exit status. Output that can
 * no longer be written becomes a failed status in status and watch mode.
 */
#include "watching/monitor.h"

#include "process/descriptor_limit.h"
#include "process/interrupts.h"
#include "process/service_sockets.h"
#include "running/exit_status.h"
#include "running/json_output.h"
#include "running/report_streams.h"
#include "watching/exporter.h"
#include "watching/tls_credentials.h"
#include "watching/watch.h"
#include "watching/web_config.h"

#include <QEventLoop>
#include <QJsonArray>
#include <QJsonDocument>
#include <QTextStream>

namespace watching {

using namespace running;

namespace {

// Whether what was written to out reached it.
bool written(QTextStream &out)
{
    // Flushing first makes the status reflect this write now rather than a later one.
    out.flush();
    return out.status() == QTextStream::Ok;
}

} // namespace

int run_status(const MonitorRequest &request, QTextStream &out, QTextStream &err)
{
    ProbeRound round(request.targets, request.jobs, request.trace);
    QEventLoop loop;
    QObject::connect(&round, &ProbeRound::finished, &loop, &QEventLoop::quit);
    round.start();
    // A round can finish inside start; quit has no effect before exec runs, so entering the loop
    // then would never return.
    if (!round.is_finished())
        loop.exec();

    // The worst status over all targets, so probe statuses 0 and 2 give 2; no targets give 0.
    int worst = 0;
    QList<QJsonObject> receivers;
    for (qsizetype i = 0; i < request.targets.size(); ++i) {
        const Target &target = request.targets.at(i);
        const ProbeResult &result = round.result(i);
        worst = std::max(worst, probe_status(result));
        if (request.json)
            receivers << probe_object(target, result);
        else
            out << probe_line(target, result) << '\n';
    }
    // In JSON mode all receivers go out as one document after the loop.
    if (request.json)
        out << QString::fromUtf8(json_document(receivers));
    if (!written(out)) {
        report(err, QStringLiteral("standard output cannot be written"));
        // A write failure lifts the status to at least status_failed, without lowering a worse
        // probe status.
        return std::max(worst, int(status_failed));
    }
    return worst;
}

int run_watch(
    const MonitorRequest &request, QTextStream &out, QTextStream &err, process::Interrupts *stop)
{
    bool write_failed = false;
    // Set once the Watcher exists; the print callback is given to its constructor and reads this
    // pointer by reference.
    Watcher *watcher = nullptr;
    Watcher::Print print
        = [&](const Target &target, const ProbeResult &result, const ProbeChange &change) {
              const QDateTime now = QDateTime::currentDateTime();
              if (request.json)
                  out << QString::fromUtf8(change_json(now, target, result, change));
              else
                  out << change_line(now, target, result, change) << '\n';
              // A reader that went away (a closed pipe) ends the watch: nobody sees the changes.
              if (!written(out) && !write_failed) {
                  write_failed = true;
                  report(err, QStringLiteral("standard output cannot be written; the watch ends"));
                  watcher->stop();
              }
          };
    Watcher watch(request.targets, request.jobs, request.interval_ms, request.trace, print);
    watcher = &watch;
    QEventLoop loop;
    QObject::connect(&watch, &Watcher::finished, &loop, &QEventLoop::quit);
    // A watch that prints nothing for hours still ends once nobody reads it.
    if (request.output_descriptor >= 0)
        QObject::connect(&watch, &Watcher::round_ended, &watch, [&request] {
            // Checked at each round's end, so a reader that leaves is noticed even when no change
            // has been printed.
            if (process::reader_left(request.output_descriptor))
                process::end_as_broken_pipe();
        });
    if (stop)
        QObject::connect(stop, &process::Interrupts::interrupted, &watch, &Watcher::stop);
    watch.start();
    // An interrupt caught before the connect above would never emit the signal again, so it stops
    // the watch at once.
    if (stop && stop->caught())
        watch.stop();
    loop.exec();
    return write_failed ? status_failed : 0;
}

int run_serve(
    const MonitorRequest &request, QTextStream &out, QTextStream &err, process::Interrupts *stop)
{
    HttpServer::Options options;
    options.idle_timeout_s = request.idle_timeout_s;
    // The bound counts the descriptors left by the raised limit after the jobs' lines.
    options.connections = connection_bound(process::raise_descriptor_limit(), request.jobs);
    WebConfig web;
    QString why;
    if (!request.web_config.isEmpty()) {
        std::optional<WebConfig> read = read_web_config(request.web_config, &why);
        if (!read) {
            report(err, why);
            // A web configuration that cannot be read or loaded ends with status_usage before
            // anything listens.
            return status_usage;
        }
        web = std::move(*read);
        if (web.tls) {
            options.tls = TlsCredentials::load(*web.tls, &why);
            if (!options.tls) {
                report(err, QStringLiteral("%1: %2").arg(request.web_config, why));
                return status_usage;
            }
        }
    }
    const bool tls = options.tls != nullptr;
    Exporter exporter(request.targets, request.jobs, request.trace, std::move(options), web.users);
    // A socket handed over by a service manager takes precedence over the address and port.
    const qintptr handed = process::handed_over_socket();
    if (handed >= 0 ? !exporter.listen_on(handed, &why)
                    : !exporter.listen(request.listen_address, request.listen_port, &why)) {
        report(err, why);
        // A listener that cannot be opened ends with status_line.
        return status_line;
    }
    QString host = request.listen_address.protocol() == QAbstractSocket::IPv6Protocol
        ? QStringLiteral("[%1]").arg(request.listen_address.toString())
        : request.listen_address.toString();
    if (handed >= 0)
        host = QStringLiteral("the socket handed over, port");
    // The first line says where it listens (port 0 takes a free one), for scripts and tests.
    out << "kz-orba-cli: serving " << request.targets.size() << " receivers on "
        << (tls ? "https://" : "http://") << host << ':' << exporter.port() << "/probe?target=NAME"
        << (web.users.isEmpty() ? "" : " (with a password)") << '\n';
    out.flush();
    QEventLoop loop;
    if (stop) {
        QObject::connect(stop, &process::Interrupts::interrupted, &loop, &QEventLoop::quit);
        // An interrupt caught before this point returns at once, because its signal will not quit
        // the loop.
        if (stop->caught())
            return 0;
    }
    loop.exec();
    return 0;
}

} // namespace watching
