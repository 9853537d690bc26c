#pragma once

#include <QObject>

#include <deque>
#include <functional>
#include <set>

// At most so many tasks at once on one thread: receivers' jobs, probes, scrapes. A task is
// started when a place is free and gives its place back with done(); the next waiting one starts
// then. Each task keeps its own pauses and time-outs, so a slow or dead receiver holds up only
// its own place.
namespace running {

class TaskPool : public QObject
{
    Q_OBJECT
public:
    // busy: the most tasks running at once (at least 1).
    explicit TaskPool(int busy, QObject *parent = nullptr);
    ~TaskPool() override;

    // Queues a task and gives its number; start runs with that number (perhaps at once, from
    // here) when a place is free. done(number) may come from inside start.
    using Start = std::function<void(int task)>;
    int add(Start start);
    // The task has ended, or will not run: its place goes to the next one waiting. A number that
    // is not running or waiting is ignored, so that a task may say it twice.
    void done(int task);
    // No waiting task starts any more; those running run on until their done().
    void stop();

    int busy() const { return busy_; }
    int running() const { return int(running_.size()); }
    qsizetype waiting() const { return qsizetype(waiting_.size()); }
    bool is_idle() const { return running_.empty() && waiting_.empty(); }

private:
    struct Waiting
    {
        int task;
        Start start;
    };
    void start_waiting();

    int busy_;
    int next_task_ = 0;
    bool stopped_ = false;
    bool starting_ = false;
    std::set<int> running_;
    std::deque<Waiting> waiting_;
};

} // namespace running
