/*
 * Holds the handlers of the command-line commands, each taking the parsed Invocation and its
 * CommandRun and returning an exit status. Commands that read or change receivers build a
 * JobRequest and go through run_on_receivers, which checks the targets, opens the trace, runs a
 * Fleet to its end with progress shown, and reports on one receiver or the whole fleet. status,
 * watch and serve fill a MonitorRequest instead, and mqtt a BridgeRequest. Each handler that opens
 * a trace returns its status through trace.finish.
 */
#include "cli/commands.h"

#include "bridge/bridge.h"
#include "cli/completion.h"
#include "cli/console.h"
#include "cli/grammar.h"
#include "cli/invocation.h"
#include "cli/port_list.h"
#include "cli/trace_option.h"
#include "cli/value_list.h"
#include "process/descriptor_limit.h"
#include "process/interrupts.h"
#include "running/descriptors.h"
#include "running/exit_status.h"
#include "running/fleet.h"
#include "running/fleet_report.h"
#include "running/requests.h"
#include "running/text_report.h"
#include "watching/monitor.h"

#include <QEventLoop>
#include <QTextStream>

namespace cli {

using namespace running;
using model::JobRequest;

namespace {

// The receivers an invocation names, checked; none (reported) when one cannot be what its
// writer meant, or when the command works on one receiver and more are named.
std::optional<QList<Target>> checked_targets(
    const Invocation &inv, Console &console, const QString &nothing_done)
{
    QList<Target> targets;
    QString why;
    if (!invocation_targets(inv, &targets, &why)) {
        report(console, QStringLiteral("%1; %2").arg(why, nothing_done));
        return std::nullopt;
    }
    const grammar::Command *command = grammar::find_command(inv.command);
    // The targets themselves are checked first, so a malformed target is reported before a count
    // that is too high; a command missing from the grammar is not held to one receiver.
    if (targets.size() > 1 && command && !command->many_receivers) {
        report(
            console, QStringLiteral("%1 works on one receiver; %2").arg(inv.command, nothing_done));
        return std::nullopt;
    }
    return targets;
}

// Runs the fleet until it has finished; a stop signal stops it, and it finishes with what it did.
void run_to_end(Fleet &fleet, Console &console, const QString &what)
{
    Progress progress(console, what);
    QObject::connect(&fleet, &Fleet::progress, &fleet, [&](double share) { progress.show(share); });
    QEventLoop loop;
    QObject::connect(&fleet, &Fleet::finished, &loop, &QEventLoop::quit);
    if (console.interrupts)
        QObject::connect(console.interrupts, &process::Interrupts::interrupted, &fleet,
            [&fleet] { fleet.stop(); });
    fleet.start();
    // A stop signal caught before the connection above was made is not signalled again, so
    // caught() is asked once the fleet has started.
    if (console.interrupts && console.interrupts->caught())
        fleet.stop();
    // The loop is entered only if the fleet has not finished during start: a finished() emitted
    // before exec would have quit a loop not yet running, and exec would then wait forever.
    if (!fleet.is_finished())
        loop.exec();
    progress.clear();
}

// A command that works on receivers: its request, once built, run on each receiver named and
// reported.
int run_on_receivers(const Invocation &inv, CommandRun &run, bool built, const JobRequest &request,
    const QString &why)
{
    Console &console = run.console;
    const std::optional<QList<Target>> targets
        = checked_targets(inv, console, QStringLiteral("nothing was sent"));
    if (!targets)
        return status_usage;
    // Targets are checked before the build result, so a bad receiver is reported even when the
    // request's arguments are wrong as well.
    if (!built) {
        report(console, QStringLiteral("%1; nothing was sent").arg(why));
        return status_usage;
    }
    TraceOption trace;
    if (!trace.open(inv.trace, console))
        return status_usage;

    RunOptions options;
    options.jobs = inv.jobs;
    options.lists = &run.lists;
    options.trace = trace.writer();
    Fleet fleet(*targets, request, options);
    // The progress label is the command alone for several receivers, or the command and the
    // receiver's name for one, such as "reset NAME".
    run_to_end(fleet, console,
        targets->size() > 1 ? inv.command
                            : QStringLiteral("%1 %2").arg(inv.command, targets->first().name));
    const QList<ReceiverOutcome> outcomes = fleet.outcomes();
    const ReportStreams streams { console.out, console.err, stop_signal(console) };
    // More than one outcome gets the fleet report; a single outcome gets the report of one
    // receiver.
    const int status = outcomes.size() > 1
        ? report_fleet(streams, request, outcomes, run.lists, inv.json)
        : report_receiver(streams, request, outcomes.first(), run.lists, inv.json);
    return trace.finish(status, console);
}

int run_request(const Invocation &inv, CommandRun &run, const JobRequest &request)
{
    return run_on_receivers(inv, run, true, request, {});
}

// status, watch and serve: the receivers named, probed as the action says.
enum class Look { Status, Watch, Serve };

int look_at_receivers(const Invocation &inv, CommandRun &run, Look look)
{
    Console &console = run.console;
    const std::optional<QList<Target>> targets
        = checked_targets(inv, console, QStringLiteral("nothing was opened"));
    if (!targets)
        return status_usage;
    watching::MonitorRequest request;
    request.targets = *targets;
    request.json = inv.json;
    request.interval_ms = inv.interval_ms;
    request.listen_address = inv.listen_address;
    request.listen_port = inv.listen_port;
    request.idle_timeout_s = inv.idle_timeout_s;
    request.web_config = inv.web_config;
    // The busy share of the descriptor budget for this many targets bounds how many receivers are
    // probed at once.
    request.jobs = DescriptorBudget::for_run(inv.jobs, targets->size()).busy;
    if (look == Look::Serve) {
        // Every target may be scraped at once, whatever is probed at a time; each probe also
        // holds its scraper's connection, so the lines get half of the budget.
        request.jobs = inv.jobs > 0
            ? inv.jobs
            : std::max(1, default_jobs(process::raise_descriptor_limit()) / 2);
    }
    TraceOption trace;
    if (!trace.open(inv.trace, console))
        return status_usage;
    request.trace = trace.writer();
    int status = status_done;
    switch (look) {
    case Look::Status:
        // status is not handed the interrupts, unlike watch and serve.
        status = watching::run_status(request, console.out, console.err);
        break;
    case Look::Watch:
        // Only watch is told to write to descriptor 1, standard output.
        request.output_descriptor = 1;
        status = watching::run_watch(request, console.out, console.err, console.interrupts);
        break;
    case Look::Serve:
        status = watching::run_serve(request, console.out, console.err, console.interrupts);
        break;
    }
    return trace.finish(status, console);
}

} // namespace

int ports_command(const Invocation &inv, CommandRun &run)
{
    return list_ports(run.console, inv.json);
}

int read_command(const Invocation &inv, CommandRun &run)
{
    JobRequest request;
    request.kind = JobRequest::Kind::Read;
    return run_request(inv, run, request);
}

int get_command(const Invocation &inv, CommandRun &run)
{
    JobRequest request;
    QString why;
    const bool built = get_request(inv.args, &request, &why);
    return run_on_receivers(inv, run, built, request, why);
}

int set_command(const Invocation &inv, CommandRun &run)
{
    JobRequest request;
    QString why;
    const bool built = set_request(inv.args, run.lists, inv.dry_run, &request, &why);
    return run_on_receivers(inv, run, built, request, why);
}

int apply_command(const Invocation &inv, CommandRun &run)
{
    JobRequest request;
    QString why;
    const bool built = profile_request(
        JobRequest::Kind::Apply, inv.args.first(), run.lists, inv.dry_run, &request, &why);
    return run_on_receivers(inv, run, built, request, why);
}

int diff_command(const Invocation &inv, CommandRun &run)
{
    JobRequest request;
    QString why;
    const bool built = profile_request(
        JobRequest::Kind::Diff, inv.args.first(), run.lists, false, &request, &why);
    return run_on_receivers(inv, run, built, request, why);
}

int key_command(const Invocation &inv, CommandRun &run)
{
    const QString key = inv.args.first();
    return run_request(inv, run,
        send_request("key_" + key.toLatin1(), QStringLiteral("key %1").arg(key), inv.dry_run));
}

int reset_command(const Invocation &inv, CommandRun &run)
{
    return run_request(inv, run, send_request("reset", inv.command, inv.dry_run));
}

int vga_auto_command(const Invocation &inv, CommandRun &run)
{
    return run_request(inv, run, send_request("vga_auto", inv.command, inv.dry_run));
}

int values_command(const Invocation &inv, CommandRun &run)
{
    return list_values(inv, run.lists, run.console);
}

int status_command(const Invocation &inv, CommandRun &run)
{
    return look_at_receivers(inv, run, Look::Status);
}

int watch_command(const Invocation &inv, CommandRun &run)
{
    return look_at_receivers(inv, run, Look::Watch);
}

int serve_command(const Invocation &inv, CommandRun &run)
{
    return look_at_receivers(inv, run, Look::Serve);
}

int mqtt_command(const Invocation &inv, CommandRun &run)
{
    Console &console = run.console;
    const std::optional<QList<Target>> targets
        = checked_targets(inv, console, QStringLiteral("nothing was connected"));
    if (!targets)
        return status_usage;
    // The broker is checked after the targets, so a bad target is reported first; nothing is
    // connected in either case.
    if (inv.broker.isEmpty()) {
        report(console,
            QStringLiteral("mqtt needs --broker mqtt://HOST[:PORT]; nothing was connected"));
        return status_usage;
    }
    bridge::BridgeRequest request;
    request.targets = *targets;
    request.jobs = DescriptorBudget::for_run(inv.jobs, targets->size()).busy;
    request.interval_ms = inv.interval_ms;
    request.broker = inv.broker;
    request.ca_file = inv.ca_file;
    request.discovery_prefix = inv.discovery_prefix;
    request.topic_prefix = inv.topic_prefix;
    request.client_id = inv.client_id;
    request.username = inv.username;
    request.password_file = inv.password_file;
    request.lists = run.lists;
    TraceOption trace;
    if (!trace.open(inv.trace, console))
        return status_usage;
    request.trace = trace.writer();
    const int status = bridge::run_bridge(request, console.out, console.err, console.interrupts);
    return trace.finish(status, console);
}

int help_command(const Invocation &, CommandRun &run)
{
    // Prints the general usage and ignores the invocation.
    run.console.out << grammar::usage_text();
    run.console.out.flush();
    return status_done;
}

int completion_command(const Invocation &inv, CommandRun &run)
{
    // The script is chosen by the command's first argument, which the parse must have supplied.
    run.console.out << completion_script(inv.args.first());
    run.console.out.flush();
    return status_done;
}

} // namespace cli
