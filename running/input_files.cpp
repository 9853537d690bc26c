/*
 * Checks a named file before reading it and reads it whole within a bound, or checks that a trace
 * path may be written. Each check stops at the first failure, fills error with a message that
 * names the file through printable, and returns false.
 */
#include "running/input_files.h"

#include "model/profile.h"

#include <QFile>
#include <QFileInfo>

namespace running {

using model::printable;

bool read_input_file(const QString &path, QString *text, QString *error)
{
    const QFileInfo info(path);
    if (!info.exists()) {
        *error = QStringLiteral("%1: no such file").arg(printable(path));
        return false;
    }
    if (!info.isFile()) {
        *error = QStringLiteral("%1: not a regular file (a folder, named pipe or device), so it is "
                                "not read")
                     .arg(printable(path));
        return false;
    }
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        *error = QStringLiteral("%1: %2").arg(printable(path), file.errorString());
        return false;
    }
    // Reading one byte past max_input_file tells an over-long file from one exactly at the limit:
    // a file of 1048576 bytes reads 1048576 and passes, one of 1048577 reads 1048577 and is
    // refused, and nothing beyond that is ever read.
    const QByteArray bytes = file.read(max_input_file + 1);
    if (bytes.size() > max_input_file) {
        *error = QStringLiteral("%1: longer than %2 bytes, so it is not read")
                     .arg(printable(path))
                     .arg(max_input_file);
        return false;
    }
    // read itself gives no failure flag, so the device's error is asked after the size check.
    if (file.error() != QFileDevice::NoError) {
        *error = QStringLiteral("%1: %2").arg(printable(path), file.errorString());
        return false;
    }
    *text = QString::fromUtf8(bytes);
    return true;
}

bool trace_path_usable(const QString &path, QString *error)
{
    const QFileInfo info(path);
    // exists follows the link, so a link whose target is gone is a symbolic link that does not
    // exist.
    if (info.isSymLink() && !info.exists()) {
        *error = QStringLiteral("%1 is a symbolic link to nothing; name the file itself")
                     .arg(printable(path));
        return false;
    }
    // A path that does not exist yet passes, so the trace may create its file.
    if (info.exists() && !info.isFile()) {
        *error = QStringLiteral("%1 is not a regular file (a folder, named pipe or device); use "
                                "\"-\" for standard error")
                     .arg(printable(path));
        return false;
    }
    return true;
}

} // namespace running
