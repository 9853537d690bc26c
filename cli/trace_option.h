#pragma once

#include "link/trace.h"

#include <QString>

// --trace for every command: opened in one place, its failures told in the same words.
namespace cli {

struct Console;

class TraceOption
{
public:
    // Opens path ("-" is standard error, anything else a regular file appended to); an empty
    // path opens nothing. False, reported on the console, when it cannot be opened.
    bool open(const QString &path, Console &console);
    // The open trace, or none.
    TraceWriter *writer() { return writer_.is_open() ? &writer_ : nullptr; }
    // The run's status once its trace is closed: when a line could not be written, that is
    // reported and the run fails.
    int finish(int status, Console &console);

private:
    QString path_;
    TraceWriter writer_;
};

} // namespace cli
