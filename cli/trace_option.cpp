/*
 * Opens the --trace destination and folds any later write failure into the run's exit status. open
 * keeps the path so that finish can name it in its report. finish has to run after the command's
 * work, since only then has the writer recorded every failed line.
 */
#include "cli/trace_option.h"

#include "cli/console.h"
#include "model/profile.h"
#include "running/exit_status.h"
#include "running/input_files.h"

#include <algorithm>

namespace cli {

bool TraceOption::open(const QString &path, Console &console)
{
    path_ = path;
    if (path.isEmpty())
        return true;
    QString why;
    // "-" goes straight to descriptor 2. Any other path must first pass trace_path_usable before
    // the writer opens it.
    const bool opened = path == QLatin1String("-")
        ? writer_.open_descriptor(2, &why)
        : running::trace_path_usable(path, &why) && writer_.open(path, &why);
    if (!opened)
        report(console,
            QStringLiteral("cannot open the trace file %1: %2").arg(model::printable(path), why));
    return opened;
}

int TraceOption::finish(int status, Console &console)
{
    if (writer_.failure().isEmpty())
        return status;
    report(console,
        QStringLiteral("the trace %1 could not be written: %2; it holds the lines before")
            .arg(model::printable(path_), writer_.failure()));
    // The higher of the run's own status and status_failed is returned, so a run that already
    // ended with a higher code keeps it.
    return std::max(status, int(running::status_failed));
}

} // namespace cli
