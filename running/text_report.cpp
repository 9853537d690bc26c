/*
 * Turns one receiver's finished job into the tool's output. print_result writes the text form of
 * the result to stdout, and report_receiver chooses between that and the JSON document.
 * report_receiver then writes each error to stderr, the first one labelled through line_label and
 * error_on_line, adds an open hint after a line failure, and maps the outcome to an exit status. A
 * stop signal recorded in the streams takes the place of the job's own status.
 */
#include "running/text_report.h"

#include "link/port_names.h"
#include "process/interrupts.h"
#include "running/exit_status.h"
#include "running/fleet_report.h"
#include "running/json_output.h"

#include <QTextStream>

namespace running {

using namespace model;

void print_result(const ReportStreams &streams, const JobRequest &request, const JobResult &result)
{
    using Kind = JobRequest::Kind;
    // Reads and gets print each value as "name = value", or as a comment line naming the problem
    // when the value is absent, so the output can be read back as a profile.
    if (request.kind == Kind::Read || request.kind == Kind::Get) {
        for (const JobResult::Value &value : result.values) {
            if (value.value)
                streams.out << value.setting->name << " = " << *value.value << '\n';
            else
                streams.out << "# " << value.setting->name << ": " << value.problem << '\n';
        }
        // Only the first error is quoted; errors.value(0) gives an empty string when there is
        // none. The two wordings tell a read that produced nothing from one that stopped after
        // some settings.
        if (result.end != JobEnd::Done && result.values.isEmpty())
            streams.out << "# incomplete: " << result.errors.value(0) << '\n';
        else if (result.end != JobEnd::Done)
            streams.out << "# incomplete after " << result.values.size()
                        << " settings: " << result.errors.value(0) << '\n';
    }
    // Offline sets and sends only list the messages they would send; online ones print nothing
    // here.
    if ((request.kind == Kind::Set || request.kind == Kind::Send) && request.offline) {
        for (const QString &message : result.commands)
            streams.out << "would send " << message << '\n';
    }
    // Every kind but Apply and Diff ends here, so only those two list changes.
    if (request.kind != Kind::Apply && request.kind != Kind::Diff)
        return;
    // With compare_only each change gets the "would change " prefix; unconfirmed changes always
    // get "may have changed ".
    for (const JobResult::Change &change : result.changes)
        streams.out << (request.compare_only ? QStringLiteral("would change ") : QString())
                    << change.text() << '\n';
    for (const JobResult::Change &change : result.unconfirmed)
        streams.out << "may have changed " << change.text() << '\n';
}

QString line_label(const Target &target)
{
    // When port_address returns the port unchanged the label is the port alone; otherwise it is
    // "port = address", e.g. "COM1 = /dev/ttyS0".
    const QString address = port_address(target.port);
    const QString line = address == target.port
        ? target.port
        : QStringLiteral("%1 = %2").arg(target.port, address);
    return target.named() ? QStringLiteral("%1 (%2)").arg(target.name, line) : line;
}

QString error_on_line(const Target &target, const QString &error)
{
    // An open error is written with the bare address, so its prefix is rebuilt with the full label
    // and the reason after it is kept. For port COM1 standing for /dev/ttyS0, "cannot open
    // /dev/ttyS0: busy" becomes "cannot open COM1 = /dev/ttyS0: busy".
    const QString opened = QStringLiteral("cannot open %1: ").arg(port_address(target.port));
    if (error.startsWith(opened))
        return QStringLiteral("cannot open %1: %2")
            .arg(line_label(target), error.mid(opened.size()));
    return QStringLiteral("%1: %2").arg(line_label(target), error);
}

QString open_hint(const QString &port)
{
    // The hint is given only when the name looks like an entry but entry_number yields no number
    // for it.
    if (entry_like(port) && !entry_number(port))
        return QStringLiteral("only COM1 .. COM9 name the window's entries; give any other port "
                              "by its device path (kz-orba-cli ports lists them)");
    return {};
}

int report_receiver(const ReportStreams &streams, const JobRequest &request,
    const ReceiverOutcome &outcome, const OptionLists &lists, bool json)
{
    const JobResult &result = outcome.result;
    const int signal = streams.stop_signal;
    // JSON mode writes a document holding this one receiver, with the stop signal in it; text mode
    // goes through print_result.
    if (json) {
        streams.out << QString::fromUtf8(
            json_document({ receiver_object(outcome.target, request, result, lists, signal) }));
    } else {
        print_result(streams, request, result);
        // What was done, as the fleet's line says it, where stdout shows nothing of it.
        using Kind = JobRequest::Kind;
        // shown is true when stdout already tells what the job did. A finished job that showed
        // nothing gets its fleet-style summary on stderr, so a successful run still says what
        // happened.
        const bool shown = request.kind == Kind::Read || request.kind == Kind::Get
            || request.kind == Kind::Diff
            || (request.kind == Kind::Apply && !result.changes.isEmpty())
            || (request.offline && (request.kind == Kind::Set || request.kind == Kind::Send));
        if (result.end == JobEnd::Done && !shown)
            streams.err << receiver_line(outcome.target.name, request, result) << '\n';
    }
    // Flushed before any error is written, so the result is not held back behind the error lines.
    streams.out.flush();
    // The first names the line; the others go on about the same receiver.
    for (qsizetype i = 0; i < result.errors.size(); ++i)
        report(streams.err,
            i == 0 ? error_on_line(outcome.target, result.errors[i]) : result.errors[i]);
    // The port-name hint follows only a failure to open the line.
    if (result.end == JobEnd::LineFailed) {
        if (const QString hint = open_hint(outcome.target.port); !hint.isEmpty())
            report(streams.err, hint);
    }
    // A stop signal gives 128 plus its number, e.g. signal 2 gives 130, whatever the job's own end
    // was.
    if (signal > 0) {
        report(streams.err, QStringLiteral("stopped by %1").arg(process::signal_name(signal)));
        return 128 + signal;
    }
    return exit_status(result.end);
}

} // namespace running
