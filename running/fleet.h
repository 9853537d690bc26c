#pragma once

#include "model/job.h"
#include "model/settings.h"
#include "running/targets.h"
#include "running/task_pool.h"

#include <QList>
#include <QObject>
#include <QString>

#include <memory>
#include <vector>

class TraceWriter;

// Running one request on receivers: a job per receiver, all on one thread, at most so many lines
// busy at once within the descriptor budget.
namespace running {

// What one receiver's job ended with, as the reports take it.
struct ReceiverOutcome
{
    Target target;
    model::JobResult result;
};

// How a request is run.
struct RunOptions
{
    int jobs = 0; // --jobs: receivers busy at once; 0: as many as the descriptors allow
    const model::OptionLists *lists = nullptr;
    TraceWriter *trace = nullptr; // none: no trace
};

class Fleet : public QObject
{
    Q_OBJECT
public:
    Fleet(const QList<Target> &targets, const model::JobRequest &request, const RunOptions &options,
        QObject *parent = nullptr);
    ~Fleet() override;

    // Starts the first jobs; finished() follows from the event loop once every job has ended.
    void start();
    // Starts no more jobs and stops the running ones (ReceiverJob::stop); finished() follows once
    // the steps on their lines have ended.
    void stop();
    bool is_finished() const { return done_ == jobs_.size(); }
    // Each receiver's outcome, in the order of the targets; once finished.
    QList<ReceiverOutcome> outcomes() const;

Q_SIGNALS:
    // The share of the run done (0 to 1): receivers ended of all, or for one receiver the share
    // of its job, for the requests that take a few seconds.
    void progress(double share);
    void finished();

private:
    QList<Target> targets_;
    TaskPool pool_;
    std::vector<std::unique_ptr<model::ReceiverJob>> jobs_;
    std::vector<int> tasks_; // each job's place in the pool
    std::size_t done_ = 0;
};

} // namespace running
