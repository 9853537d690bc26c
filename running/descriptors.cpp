/*
 * Works out how many receiver lines kz-orba-cli keeps busy at once from the descriptor limit, and
 * words the failure when descriptors run out.
 */
#include "running/descriptors.h"

#include "process/descriptor_limit.h"

#include <QtGlobal>

#include <algorithm>

namespace running {

int default_jobs(long limit)
{
    // A negative limit gives the cap itself.
    if (limit < 0)
        return max_default_jobs;
    // Otherwise the limit minus 32 reserved, kept between 1 and 1024: 1024 gives 992, and 20 gives
    // 1.
    return int(std::clamp<long>(limit - reserved_descriptors, 1, max_default_jobs));
}

QString too_many_open_files(int lines)
{
    return QStringLiteral("too many open files: %1 receivers need about %1 descriptors; raise "
                          "`ulimit -n` or lower `--jobs`")
        .arg(lines);
}

DescriptorBudget DescriptorBudget::for_run(int jobs, qsizetype receivers)
{
    // One receiver needs one line whatever the limit.
    const int busy = jobs > 0 ? jobs
        : receivers > 1       ? default_jobs(process::raise_descriptor_limit())
                              : 1;
    // Never more lines than receivers: --jobs 8 on 3 receivers gives 3, and 0 receivers still
    // gives 1.
    return DescriptorBudget { int(std::clamp<qsizetype>(receivers, 1, std::max(1, busy))) };
}

QString DescriptorBudget::open_failure_words(const QString &why) const
{
    return process::descriptors_exhausted() ? too_many_open_files(busy) : why;
}

} // namespace running
