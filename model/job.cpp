/*
 * Runs one request against a receiver as a chain of plan runs on a ReceiverSession. start() opens
 * the line and begin() picks the first plan. Each run_plan() names the member that receives that
 * run's result, and that member starts the next run or calls finish(). Read, Get, Apply and Diff
 * read first; Apply then sends the differences and reads them back to verify them. Results and
 * errors gather in result_, and an offline Set or Send only lists its messages without using the
 * line.
 */
#include "model/job.h"

#include "link/trace.h"
#include "model/plans.h"

#include <QTimer>

namespace model {

ReceiverJob::ReceiverJob(const QString &port, const QString &address, const OptionLists &lists,
    TraceWriter *trace, JobRequest request, JobContext context,
    std::unique_ptr<Transport> transport, QObject *parent)
    : QObject(parent)
    , session_(port, address, trace, std::move(transport))
    , lists_(lists)
    , request_(std::move(request))
    , context_(std::move(context))
{
    // Progress is (runs finished plus the share of this run) divided by phases_. With phases_ 3,
    // phase_ 1 and step index 1 of 4, it is (1 + 0.5) / 3 = 0.5. max guards a run of no steps, and
    // min keeps the value at most 1.
    connect(&session_, &ReceiverSession::step_done, this, [this](int index, int total) {
        const double share = (phase_ + double(index + 1) / std::max(1, total)) / phases_;
        Q_EMIT progress(std::min(1.0, share));
    });
}

ReceiverJob::~ReceiverJob() = default;

void ReceiverJob::run_plan(std::vector<Step> steps, void (ReceiverJob::*then)(const RunResult &))
{
    session_.run(std::move(steps), [this, then](const RunResult &run) {
        // Counted before the continuation runs, so a run that it starts reports progress past this
        // one.
        ++phase_;
        if (run.end == Outcome::Stopped)
            result_.stopped = true;
        (this->*then)(run);
    });
}

void ReceiverJob::start()
{
    if (request_.offline
        && (request_.kind == JobRequest::Kind::Set || request_.kind == JobRequest::Kind::Send)) {
        // Nothing to read first: the messages are known without the line.
        const std::vector<Step> steps = request_.kind == JobRequest::Kind::Send
            ? std::vector<Step> { request_.command }
            : set_plan(request_.entries, lists_);
        for (const Step &step : steps) {
            if (!step.query) // the read-backs that confirm a value are no command
                result_.commands << trace_bytes(step.message);
        }
        started_ = true;
        // Finished on the next turn of the event loop, so finished() never comes from inside
        // start(); the check leaves a job that has already finished alone.
        QTimer::singleShot(0, this, [this] {
            if (!finished_)
                finish(JobEnd::Done);
        });
        return;
    }
    started_ = true;
    opening_ = true;
    session_.open([this](bool ok, const QString &why) {
        opening_ = false;
        // stop() may have finished the job while the line was opening; the late outcome is then
        // ignored.
        if (finished_)
            return;
        if (ok) {
            begin();
            return;
        }
        result_.errors << QStringLiteral("cannot open %1: %2")
                              .arg(session_.address(),
                                  context_.open_failure_words ? context_.open_failure_words(why)
                                                              : why);
        finish(JobEnd::LineFailed);
    });
}

void ReceiverJob::stop()
{
    if (finished_ || stopping_)
        return;
    stopping_ = true;
    // Nothing has been sent yet, so the job ends here. Once a run is going, the session stops it
    // instead and the run's continuation sees Stopped.
    if (!started_ || opening_) {
        result_.stopped = true;
        result_.errors << (started_ ? QStringLiteral("stopped while the line was being opened; "
                                                     "nothing was sent")
                                    : QStringLiteral("stopped before it began; nothing was sent"));
        finish(JobEnd::Failed);
        return;
    }
    session_.stop();
}

void ReceiverJob::begin()
{
    using Kind = JobRequest::Kind;
    switch (request_.kind) {
    case Kind::Read: {
        QList<const Setting *> all;
        for (const Setting &setting : settings())
            all << &setting;
        run_plan(read_plan(all), &ReceiverJob::read_done);
        return;
    }
    case Kind::Get:
        run_plan(read_plan(request_.names), &ReceiverJob::read_done);
        return;
    case Kind::Apply:
    case Kind::Diff: {
        // Apply runs three plans (read, send, verify), while Diff or a compare-only Apply runs
        // just the read, so progress spans that many runs.
        phases_ = request_.kind == Kind::Apply && !request_.compare_only ? 3 : 1;
        QList<const Setting *> wanted;
        for (const ProfileEntry &entry : request_.entries) {
            if (entry.setting->writable)
                wanted << entry.setting;
        }
        run_plan(read_plan(wanted), &ReceiverJob::read_done);
        return;
    }
    case Kind::Set:
        // Set reads nothing first, so each change has no value before.
        for (const ProfileEntry &entry : std::as_const(request_.entries))
            to_send_ << JobResult::Change { entry.setting, std::nullopt, entry.value };
        run_plan(set_plan(request_.entries, lists_), &ReceiverJob::sent);
        return;
    case Kind::Send:
        run_plan({ request_.command }, &ReceiverJob::sent);
        return;
    }
}

bool ReceiverJob::take_values(const RunResult &run)
{
    // The layout found by this read is kept for later sets and reads, and the values are kept even
    // when the run failed.
    const ReadBack back = read_back(run, lists_, layout_);
    layout_ = back.layout;
    result_.values << back.values;
    // Reports in foreign fail the read and take the place of the failing step's report.
    if (!back.foreign.isEmpty()) {
        result_.errors << back.foreign;
        return false;
    }
    if (!run.done()) {
        report_failure(run);
        return false;
    }
    return true;
}

void ReceiverJob::report_failure(const RunResult &run)
{
    // The last step of a run that is not done is the one that failed. A run stopped before its
    // first step has none to report, and any other run without steps adds no error.
    if (!run.steps.empty())
        result_.errors << step_report(run.steps.back(), run.end);
    else if (run.end == Outcome::Stopped)
        result_.errors << QStringLiteral("stopped before anything was sent");
}

void ReceiverJob::record_sent(const RunResult &run)
{
    for (const StepResult &step : run.steps) {
        // Queries that confirm a value are left out, as are messages that did not go out.
        if (step.step.query || !went_out(step.outcome.status))
            continue;
        result_.commands << trace_bytes(step.step.message);
    }
}

void ReceiverJob::read_done(const RunResult &run)
{
    if (!take_values(run)) {
        // A run that lost the line ends as LineFailed; any other failure ends as Failed.
        finish(line_gone(run.end) ? JobEnd::LineFailed : JobEnd::Failed);
        return;
    }
    using Kind = JobRequest::Kind;
    if (request_.kind == Kind::Read) {
        finish(JobEnd::Done);
        return;
    }
    if (request_.kind == Kind::Get) {
        // In the order asked; the identification read only for the input layout is left out.
        QList<JobResult::Value> asked;
        for (const Setting *setting : request_.names) {
            for (const JobResult::Value &value : result_.values) {
                if (value.setting == setting)
                    asked << value;
            }
        }
        result_.values = asked;
        finish(JobEnd::Done);
        return;
    }

    // Apply and Diff: compare the profile with what the receiver holds.
    to_send_ << differences(request_.entries, result_.values);
    if (request_.kind == Kind::Diff) {
        result_.changes = to_send_;
        finish(result_.changes.isEmpty() ? JobEnd::Done : JobEnd::Differs);
        return;
    }
    // The input source must be an entry of the layout this receiver's transmitter has.
    for (const JobResult::Change &change : std::as_const(to_send_)) {
        if (change.setting->follows_input_layout) {
            const QStringList entries = list_entries(*change.setting, lists_, layout_);
            if (!entries.contains(change.to)) {
                result_.errors << QStringLiteral("input_source: %1 is not an input of this "
                                                 "receiver (%2); nothing was sent")
                                      .arg(change.to, entries.join(QStringLiteral(", ")));
                finish(JobEnd::Failed);
                return;
            }
        }
    }
    QList<ProfileEntry> entries;
    for (const JobResult::Change &change : std::as_const(to_send_))
        entries << ProfileEntry { change.setting, change.to };
    // An empty list of differences also ends here, as Done, without running a send.
    if (request_.compare_only || to_send_.isEmpty()) {
        // With --dry-run, what would change and the messages that would change it.
        result_.changes = to_send_;
        for (const Step &step : set_plan(entries, lists_)) {
            if (!step.query)
                result_.commands << trace_bytes(step.message);
        }
        finish(JobEnd::Done);
        return;
    }
    run_plan(set_plan(entries, lists_), &ReceiverJob::sent);
}

void ReceiverJob::sent(const RunResult &run)
{
    record_sent(run);
    if (request_.kind == JobRequest::Kind::Send) {
        if (!run.done())
            report_failure(run);
        finish(run.done()            ? JobEnd::Done
                : line_gone(run.end) ? JobEnd::LineFailed
                                     : JobEnd::Failed);
        return;
    }
    // Each value is matched to its waiting step. A done run with no mismatched read-back counts as
    // a success.
    const Confirmation confirmation = confirm_sent(to_send_, run, lists_, layout_);
    if (run.done() && confirmation.wrong.isEmpty()) {
        if (request_.kind != JobRequest::Kind::Apply) {
            result_.changes = confirmation.confirmed;
            finish(JobEnd::Done);
            return;
        }
        QList<const Setting *> wanted;
        for (const JobResult::Change &change : std::as_const(to_send_))
            wanted << change.setting;
        // Cleared so that check_read_back sees only what this verifying read returns, not the
        // values read before sending.
        result_.values.clear();
        run_plan(read_plan(wanted), &ReceiverJob::verified);
        return;
    }
    if (!run.done())
        report_failure(run);
    result_.errors << confirmation.wrong;
    result_.changes = confirmation.confirmed;
    result_.unconfirmed = confirmation.unconfirmed;
    result_.errors << confirmation.summary();
    finish(line_gone(run.end) ? JobEnd::LineFailed : JobEnd::Failed);
}

void ReceiverJob::verified(const RunResult &run)
{
    if (!take_values(run)) {
        // Every setting was confirmed as it was sent: each is a change, though unchecked.
        result_.changes = to_send_;
        result_.errors << QStringLiteral(
            "every setting was sent and confirmed (%1), but reading them back %2")
                              .arg(names_of(to_send_),
                                  run.end == Outcome::Stopped ? QStringLiteral("was stopped")
                                                              : QStringLiteral("failed"));
        finish(line_gone(run.end) ? JobEnd::LineFailed : JobEnd::Failed);
        return;
    }
    // The job is Done only when every change reads back as sent; a mismatch, or a setting missing
    // from the read, leaves that change unconfirmed and the job Failed.
    const Confirmation checked = check_read_back(to_send_, result_.values);
    result_.changes << checked.confirmed;
    result_.unconfirmed << checked.unconfirmed;
    result_.errors << checked.wrong;
    finish(checked.unconfirmed.isEmpty() ? JobEnd::Done : JobEnd::Failed);
}

void ReceiverJob::finish(JobEnd end)
{
    // Later calls do nothing, so finished() is emitted at most once.
    if (finished_)
        return;
    session_.close();
    result_.end = end;
    // Set before the signal, so a handler of finished() that calls stop() or finish() finds the
    // job ended.
    finished_ = true;
    Q_EMIT finished();
}

} // namespace model
