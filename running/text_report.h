#pragma once

#include "model/job.h"
#include "model/settings.h"
#include "running/fleet.h"
#include "running/report_streams.h"

#include <QString>

// Reporting one receiver's job: its result on standard output (text, or the JSON document), its
// errors on standard error.
namespace running {

// What a job found, as text on stdout: the values read (a profile), or the changes and
// differences. A read that stopped midway says so in a last comment line, so that what was read
// cannot pass for a whole profile.
void print_result(
    const ReportStreams &streams, const model::JobRequest &request, const model::JobResult &result);

// The line a receiver's messages name: its port, with the device or gateway an entry stands for
// ("COM1 = /dev/ttyS0"), after the room's name when the ports file gave one.
QString line_label(const Target &target);
// One of a receiver's errors as its report says it, naming the line: "LINE: error", or "cannot
// open LINE: reason" for an open that failed.
QString error_on_line(const Target &target, const QString &error);

// What to add when a port could not be opened and its name suggests why; empty when it does not.
QString open_hint(const QString &port);

// The whole report of a command run on one receiver; gives the tool's exit status.
int report_receiver(const ReportStreams &streams, const model::JobRequest &request,
    const ReceiverOutcome &outcome, const model::OptionLists &lists, bool json);

} // namespace running
