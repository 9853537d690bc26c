/*
 * Prefixes the tool's name and flushes at once.
 */
#include "running/report_streams.h"

#include <QTextStream>

namespace running {

void report(QTextStream &err, const QString &text)
{
    err << "kz-orba-cli: " << text << '\n';
    err.flush();
}

} // namespace running
