/*
 * Runs one request on every target. The constructor builds one ReceiverJob per target. start()
 * queues each job in a TaskPool sized by the descriptor budget, and each job's finished() returns
 * its pool place and counts the job done. Progress is the share of jobs ended, or, for a single
 * Read or Apply job, that job's own progress passed on.
 */
#include "running/fleet.h"

#include "link/port_names.h"
#include "running/descriptors.h"

#include <QTimer>

namespace running {

using namespace model;

Fleet::Fleet(const QList<Target> &targets, const JobRequest &request, const RunOptions &options,
    QObject *parent)
    : QObject(parent)
    , targets_(targets)
    , pool_(DescriptorBudget::for_run(options.jobs, targets.size()).busy)
{
    // Same arguments as for pool_, so the same budget; each job's context keeps a copy of it.
    const DescriptorBudget budget = DescriptorBudget::for_run(options.jobs, targets.size());
    for (const Target &target : targets_) {
        JobContext context;
        context.open_failure_words
            = [budget](const QString &why) { return budget.open_failure_words(why); };
        jobs_.push_back(std::make_unique<ReceiverJob>(target.port, port_address(target.port),
            *options.lists, options.trace, request, std::move(context)));
        // Captured by index, not by pointer, because tasks_ is filled only after this loop.
        const std::size_t i = jobs_.size() - 1;
        connect(jobs_.back().get(), &ReceiverJob::finished, this, [this, i] {
            ++done_;
            if (jobs_.size() > 1)
                Q_EMIT progress(double(done_) / double(jobs_.size()));
            pool_.done(tasks_[i]);
            if (is_finished())
                Q_EMIT finished();
        });
    }
    // -1 until the pool runs the job's task and records its place.
    tasks_.assign(jobs_.size(), -1);
    // The two that take a few seconds show how far one receiver's job is.
    const bool job_progress
        = request.kind == JobRequest::Kind::Read || request.kind == JobRequest::Kind::Apply;
    if (jobs_.size() == 1 && job_progress)
        connect(jobs_.front().get(), &ReceiverJob::progress, this, &Fleet::progress);
}

Fleet::~Fleet() = default;

void Fleet::start()
{
    if (jobs_.empty()) {
        // Emitted from the event loop, not from inside start(), so a caller that connects after
        // start() still receives it.
        QTimer::singleShot(0, this, &Fleet::finished);
        return;
    }
    for (std::size_t i = 0; i < jobs_.size(); ++i) {
        // The callback records the place the pool passes it before starting the job, so the
        // finished handler can return that place.
        tasks_[i] = pool_.add([this, i](int task) {
            tasks_[i] = task;
            jobs_[i]->start();
        });
    }
}

void Fleet::stop()
{
    pool_.stop();
    // A job not started ends at once, and finished() may come from here.
    for (const std::unique_ptr<ReceiverJob> &job : jobs_)
        job->stop();
}

QList<ReceiverOutcome> Fleet::outcomes() const
{
    QList<ReceiverOutcome> outcomes;
    for (std::size_t i = 0; i < jobs_.size(); ++i)
        outcomes << ReceiverOutcome { targets_.at(qsizetype(i)), jobs_[i]->result() };
    return outcomes;
}

} // namespace running
