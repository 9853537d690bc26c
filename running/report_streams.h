#pragma once

#include <QString>

class QTextStream;

// Where the report of a run goes: its results to out, the lines about it to err.
namespace running {

struct ReportStreams
{
    QTextStream &out;
    QTextStream &err;
    int stop_signal = 0; // the stop signal that ended the run, or 0
};

// "kz-orba-cli: text" on err.
void report(QTextStream &err, const QString &text);

} // namespace running
