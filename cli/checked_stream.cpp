/*
 * A write-only QIODevice over a file descriptor that records its first failure instead of losing
 * it. The constructor and each write keep the descriptor's error text in failure_, later writes
 * give up once it is set, and close() adds an error found while closing. When asked, a write that
 * fails because the reader has gone ends the process as a broken pipe would.
 */
#include "cli/checked_stream.h"

#include "process/interrupts.h"

namespace cli {

CheckedStream::CheckedStream(int descriptor, const QString &name, bool end_on_broken_pipe)
    : name_(name)
    , end_on_broken_pipe_(end_on_broken_pipe)
{
    // Whatever process::claim_if_closed returns becomes the failure; the descriptor is opened only
    // when it returned nothing.
    failure_ = process::claim_if_closed(descriptor);
    if (failure_.isEmpty()
        && !file_.open(
            descriptor, QIODevice::WriteOnly | QIODevice::Unbuffered, QFileDevice::AutoCloseHandle))
        failure_ = file_.errorString();
    // The device itself is opened even after a failure, so writers see an open stream and their
    // writes reach writeData, which refuses them with -1.
    QIODevice::open(QIODevice::WriteOnly | QIODevice::Unbuffered);
}

CheckedStream::~CheckedStream() = default;

qint64 CheckedStream::readData(char *, qint64)
{
    return -1;
}

qint64 CheckedStream::writeData(const char *data, qint64 size)
{
    if (failed())
        return -1;
    // A write the system takes only in part is followed by one for the rest, whose failure says
    // why (a disk that filled up midway).
    for (qint64 done = 0; done < size;) {
        const qint64 written = file_.write(data + done, size - done);
        if (written <= 0) {
            if (end_on_broken_pipe_ && process::reader_gone())
                process::end_as_broken_pipe();
            failure_ = file_.errorString();
            return -1;
        }
        done += written;
    }
    return size;
}

void CheckedStream::close()
{
    if (!isOpen())
        return;
    QIODevice::close();
    if (!file_.isOpen())
        return;
    file_.close();
    // An error from closing counts only when no earlier failure was recorded, so the first reason
    // is the one kept.
    if (!failed() && file_.error() != QFileDevice::NoError)
        failure_ = file_.errorString();
}

} // namespace cli
