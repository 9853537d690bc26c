#pragma once

#include "model/job.h"
#include "running/targets.h"
#include "running/task_pool.h"
#include "watching/probe.h"

#include <QDateTime>
#include <QJsonObject>
#include <QList>
#include <QObject>
#include <QString>
#include <QTimer>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

class TraceWriter;

// kz-orba-cli status and watch: the probe of every receiver named, one state each, and (watch)
// the same every interval, printing what changed.
namespace watching {

using running::Target;

// How a job would have ended that found what a probe found: answering is done (failed when a
// value read is in no list), silent, garbled or cut by a deadline failed, busy or unreachable a
// line failure. The exit status and the result word follow from it.
model::JobEnd probe_end(const ProbeResult &result);

// The exit status a probe gives: 0 answering, 1 silent, garbled, cut short or showing a value in
// no list (the receiver did not answer as it should), 3 busy or unreachable (no line).
int probe_status(const ProbeResult &result);

// status's text line for one receiver: its name, state, what was read and the round trip, and
// for any other state why.
QString probe_line(const Target &target, const ProbeResult &result);
// Its object in the schema-1 document: the members every command's receiver has, and state and
// round_trip_ms.
QJsonObject probe_object(const Target &target, const ProbeResult &result);

// What changed between two probes of one receiver; empty when nothing that matters did. The
// first probe (no previous) is a change of its own.
struct ProbeChange
{
    std::optional<ProbeState> was;
    ProbeState state = ProbeState::Unreachable;
    // Setting name, value before, value now: the values read, when the receiver answered both
    // times.
    struct Value
    {
        QString setting;
        QString from;
        QString to;
    };
    QList<Value> values;
};
std::optional<ProbeChange> probe_change(const ProbeResult *previous, const ProbeResult &now);

// watch's line for a change, after the time: "room-204: silent (was answering): why",
// "room-204: input_source Hdmi1 -> Hdmi2", or a receiver's first state as status writes it.
QString change_line(const QDateTime &time, const Target &target, const ProbeResult &result,
    const ProbeChange &change);
// The same as one compact JSON object.
QByteArray change_json(const QDateTime &time, const Target &target, const ProbeResult &result,
    const ProbeChange &change);

// One probe of every line, at most `jobs` at once; a line that two targets name is probed once.
// finished() once every probe has ended.
class ProbeRound : public QObject
{
    Q_OBJECT
public:
    ProbeRound(
        const QList<Target> &targets, int jobs, TraceWriter *trace, QObject *parent = nullptr);
    ~ProbeRound() override;

    void start();
    bool is_finished() const { return done_ == probes_.size(); }
    // The result for targets[i], once finished.
    const ProbeResult &result(qsizetype i) const;

Q_SIGNALS:
    void finished();

private:
    QList<Target> targets_;
    running::TaskPool pool_;
    std::vector<std::unique_ptr<ReceiverProbe>> probes_; // one per line
    std::vector<int> tasks_; // each probe's place in the pool
    QList<std::size_t> probe_of_; // for each target, its line's probe
    std::size_t done_ = 0;
};

// watch: a round every interval (or as soon as the last ended, when it took longer), never two
// probes of one line at once; each change is handed to print.
class Watcher : public QObject
{
    Q_OBJECT
public:
    using Print = std::function<void(const Target &, const ProbeResult &, const ProbeChange &)>;

    Watcher(QList<Target> targets, int jobs, int interval_ms, TraceWriter *trace, Print print,
        QObject *parent = nullptr);
    ~Watcher() override;

    void start();
    // Ends the round under way (its lines are closed) and starts no other; finished() follows.
    void stop();
    bool is_finished() const { return stopped_ && !round_; }
    int rounds() const { return rounds_; }

Q_SIGNALS:
    // A round has ended and its changes are printed.
    void round_ended();
    void finished();

private:
    void begin_round();
    void round_done();

    QList<Target> targets_;
    int jobs_;
    int interval_ms_;
    TraceWriter *trace_;
    Print print_;
    std::unique_ptr<ProbeRound> round_;
    QList<std::optional<ProbeResult>> last_;
    QTimer next_;
    qint64 round_started_ms_ = 0;
    int rounds_ = 0;
    bool stopped_ = false;
};

} // namespace watching
