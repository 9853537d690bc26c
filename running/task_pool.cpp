#include "running/task_pool.h"

#include <algorithm>

namespace running {

TaskPool::TaskPool(int busy, QObject *parent)
    : QObject(parent)
    , busy_(std::max(1, busy))
{ }

TaskPool::~TaskPool() = default;

int TaskPool::add(Start start)
{
    const int task = next_task_++;
    if (!stopped_) {
        waiting_.push_back(Waiting { task, std::move(start) });
        start_waiting();
    }
    return task;
}

void TaskPool::done(int task)
{
    if (running_.erase(task) == 0) {
        const auto queued = std::find_if(waiting_.begin(), waiting_.end(),
            [task](const Waiting &waiting) { return waiting.task == task; });
        if (queued != waiting_.end())
            waiting_.erase(queued);
        return;
    }
    start_waiting();
}

void TaskPool::stop()
{
    stopped_ = true;
    waiting_.clear();
}

void TaskPool::start_waiting()
{
    // A task that ends while it starts asks again from inside: the loop below carries on, so
    // that a thousand tasks failing at once do not nest a thousand calls deep.
    if (starting_)
        return;
    starting_ = true;
    while (!stopped_ && !waiting_.empty() && int(running_.size()) < busy_) {
        Waiting next = std::move(waiting_.front());
        waiting_.pop_front();
        running_.insert(next.task);
        next.start(next.task);
    }
    starting_ = false;
}

} // namespace running
