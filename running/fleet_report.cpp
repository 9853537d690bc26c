/*
 * Reports a run. receiver_line gives one status line per receiver. report_fleet writes the results
 * to stdout: a JSON document, or for Read and Get each profile. It then writes each receiver's
 * line, its further errors and any open hint, and a summary count to stderr, and returns the exit
 * status. The status is the worst over the receivers by exit_status, or 128 plus the signal when a
 * stop signal was taken, as a shell reports a process ended by that signal.
 */
#include "running/fleet_report.h"

#include "process/interrupts.h"
#include "running/exit_status.h"
#include "running/json_output.h"
#include "running/text_report.h"

#include <QTextStream>

#include <algorithm>

namespace running {

using namespace model;

namespace {

// "a: x -> y; b: ..." for the receivers' lines.
QString change_texts(const QList<JobResult::Change> &changes)
{
    QStringList texts;
    for (const JobResult::Change &change : changes)
        texts << change.text();
    return texts.join(QStringLiteral("; "));
}

} // namespace

QString receiver_line(const QString &port, const JobRequest &request, const JobResult &result)
{
    using Kind = JobRequest::Kind;
    // Checked in this order, so a stopped job reads "stopped" whatever its end, and only Done and
    // Differs reach the switch. errors.value(0) gives an empty text when no error was kept.
    if (result.stopped)
        return QStringLiteral("%1: stopped: %2").arg(port, result.errors.value(0));
    if (result.end == JobEnd::LineFailed)
        return QStringLiteral("%1: line: %2").arg(port, result.errors.value(0));
    if (result.end == JobEnd::Failed)
        return QStringLiteral("%1: failed: %2").arg(port, result.errors.value(0));
    switch (request.kind) {
    case Kind::Read:
        return QStringLiteral("%1: read %2 settings").arg(port).arg(result.values.size());
    case Kind::Get:
        return QStringLiteral("%1: got %2 settings").arg(port).arg(result.values.size());
    case Kind::Set:
        // Online, each change is listed as "name = value"; offline, Set falls through and reports,
        // as Send does, how many commands would be sent.
        if (!request.offline) {
            QStringList set;
            for (const JobResult::Change &change : result.changes)
                set << QStringLiteral("%1 = %2").arg(
                    QLatin1String(change.setting->name), change.to);
            return QStringLiteral("%1: set %2: %3")
                .arg(port)
                .arg(set.size())
                .arg(set.join(QStringLiteral("; ")));
        }
        [[fallthrough]];
    case Kind::Send:
        if (request.offline)
            return QStringLiteral("%1: would send %2").arg(port).arg(result.commands.size());
        return QStringLiteral("%1: sent").arg(port);
    case Kind::Apply:
        // With compare_only nothing was sent, so the same changes read "would change".
        if (result.changes.isEmpty())
            return QStringLiteral("%1: already as the profile").arg(port);
        return QStringLiteral("%1: %2 %3: %4")
            .arg(port,
                request.compare_only ? QStringLiteral("would change") : QStringLiteral("changed"))
            .arg(result.changes.size())
            .arg(change_texts(result.changes));
    case Kind::Diff:
        if (result.changes.isEmpty())
            return QStringLiteral("%1: same").arg(port);
        return QStringLiteral("%1: differs: %2").arg(port, change_texts(result.changes));
    }
    // Reached only for a kind outside the enum.
    return port;
}

int report_fleet(const ReportStreams &streams, const JobRequest &request,
    const QList<ReceiverOutcome> &outcomes, const OptionLists &lists, bool json)
{
    const bool reads
        = request.kind == JobRequest::Kind::Read || request.kind == JobRequest::Kind::Get;
    // stdout holds the results alone (the profiles, or the JSON object); the receivers' lines
    // and the summary go to stderr.
    QTextStream &lines = streams.err;
    const int signal = streams.stop_signal;
    if (json) {
        QList<QJsonObject> receivers;
        for (const ReceiverOutcome &outcome : outcomes)
            receivers << receiver_object(outcome.target, request, outcome.result, lists, signal);
        // The JSON object is written in one piece and holds every receiver, including those
        // stopped or failed.
        streams.out << QString::fromUtf8(json_document(receivers));
    } else if (reads) {
        for (const ReceiverOutcome &outcome : outcomes) {
            // Each profile under the receiver's line of a ports file.
            const Target &target = outcome.target;
            streams.out << "# " << target.name;
            if (target.named())
                streams.out << " = " << target.port;
            streams.out << '\n';
            print_result(streams, request, outcome.result);
            streams.out << '\n';
        }
    }
    // Flushed before the stderr lines start, so that the results come out ahead of the summary.
    streams.out.flush();
    int done = 0, differ = 0, failed = 0, unreachable = 0, stopped = 0;
    int worst = status_done;
    for (const ReceiverOutcome &outcome : outcomes) {
        const JobResult &result = outcome.result;
        // Stopped receivers are counted apart: they add to no end count and leave the worst status
        // unchanged.
        if (result.stopped) {
            ++stopped;
            lines << receiver_line(outcome.target.name, request, result) << '\n';
            continue;
        }
        // The first report stands in the receiver's line; the rest (which settings were sent)
        // go to stderr.
        for (qsizetype i = 1; i < result.errors.size(); ++i)
            report(streams.err,
                QStringLiteral("%1: %2").arg(outcome.target.name, result.errors.at(i)));
        if (result.end == JobEnd::LineFailed) {
            // A hint on opening the port, shown only for line failures and only when open_hint
            // gives one.
            if (const QString hint = open_hint(outcome.target.port); !hint.isEmpty())
                report(streams.err, QStringLiteral("%1: %2").arg(outcome.target.name, hint));
        }
        lines << receiver_line(outcome.target.name, request, result) << '\n';
        switch (result.end) {
        case JobEnd::Done:
            ++done;
            break;
        case JobEnd::Differs:
            ++differ;
            break;
        case JobEnd::Failed:
            ++failed;
            break;
        case JobEnd::LineFailed:
            ++unreachable;
            break;
        }
        // Relies on the numeric order of the statuses: a lost line (3) outranks a failed command
        // (1). Usage (2) never arises here.
        worst = std::max(worst, int(exit_status(result.end)));
    }
    // For example: "5 receivers: 3 done, 1 failed, 1 unreachable or lost".
    lines << outcomes.size() << " receivers: " << done << " done";
    if (request.kind == JobRequest::Kind::Diff)
        lines << ", " << differ << " differ";
    lines << ", " << failed << " failed, " << unreachable << " unreachable or lost";
    if (signal > 0)
        lines << ", " << stopped << " stopped by " << process::signal_name(signal);
    lines << '\n';
    lines.flush();
    // SIGINT (2) gives 130 and SIGTERM (15) gives 143, whatever the receivers ended with.
    return signal > 0 ? 128 + signal : worst;
}

} // namespace running
