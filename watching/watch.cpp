/*
 * Formats probe results as text lines and JSON, maps a result to an exit status, and decides what
 * counts as a change between two results. ProbeRound probes each distinct line address once,
 * starting the probes as pool_ (built with the job count) hands out tasks, and maps every target
 * back to the probe of its address. Watcher runs one round at a time, compares each target's
 * result with its last through probe_change, passes each change to the print callback, and then
 * schedules the next round. stop drops the round under way and emits finished from the event loop.
 */
#include "watching/watch.h"

#include "link/port_names.h"
#include "model/settings.h"
#include "running/exit_status.h"
#include "running/json_output.h"

#include <QDateTime>
#include <QElapsedTimer>
#include <QHash>
#include <QJsonArray>
#include <QJsonDocument>

#include <cstdlib>

namespace watching {

using namespace model;
using namespace running;

namespace {

// A value as a line shows it: the entry read, or what the receiver sent, quoted and marked,
// where no entry of the list names it.
QString shown_value(const std::optional<QString> &value, const std::optional<QString> &unlisted)
{
    if (value)
        return *value;
    if (unlisted)
        return QStringLiteral("\"%1\" (not in the list)").arg(*unlisted);
    return QStringLiteral("(no entry)");
}

// A setting never read also shows "(no entry)", so it compares equal to one read with neither a
// value nor raw text.
QString shown_value(const ProbeResult &result, const char *name)
{
    for (const ProbeResult::Value &value : result.values) {
        if (qstrcmp(value.setting->name, name) == 0)
            return shown_value(value.value, value.unlisted);
    }
    return QStringLiteral("(no entry)");
}

// Example: display read as A and input_source sent raw as B give: display A, input_source "B" (not
// in the list).
QString values_text(const ProbeResult &result)
{
    QStringList parts;
    for (const ProbeResult::Value &value : result.values) {
        parts << QStringLiteral("%1 %2").arg(
            QLatin1String(value.setting->name), shown_value(value.value, value.unlisted));
    }
    return parts.join(QStringLiteral(", "));
}

QString shown_name(const Target &target)
{
    return target.name;
}

// The time with its offset from UTC (2026-12-11T10:47:46.936+01:00), so that a line means one
// moment whatever the reader's time zone and across a change of daylight saving time.
QString time_text(const QDateTime &time)
{
    // Example: an offset of 3600 s gives 60 minutes and "+01:00"; -16200 s gives 270 minutes and
    // "-04:30". The sign is written apart, so the division works on the absolute value.
    const int offset = time.offsetFromUtc();
    const int minutes = std::abs(offset) / 60;
    return time.toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss.zzz"))
        + (offset < 0 ? QLatin1Char('-') : QLatin1Char('+'))
        + QStringLiteral("%1:%2")
              .arg(minutes / 60, 2, 10, QLatin1Char('0'))
              .arg(minutes % 60, 2, 10, QLatin1Char('0'));
}

QJsonValue json_text(const std::optional<QString> &text)
{
    // Unlisted and unread values are both null, so settings_object never carries raw receiver
    // text.
    return text ? QJsonValue(*text) : QJsonValue(QJsonValue::Null);
}

QJsonObject settings_object(const ProbeResult &result)
{
    QJsonObject settings;
    for (const ProbeResult::Value &value : result.values)
        settings.insert(QLatin1String(value.setting->name), json_text(value.value));
    return settings;
}

} // namespace

JobEnd probe_end(const ProbeResult &result)
{
    // Busy and Unreachable end as LineFailed, a fault of the line rather than of the receiver.
    switch (result.state) {
    case ProbeState::Answering:
        // A receiver that shows what no list names does not show what it should.
        return result.has_unlisted() ? JobEnd::Failed : JobEnd::Done;
    case ProbeState::Garbled:
    case ProbeState::Silent:
    case ProbeState::Deadline:
        return JobEnd::Failed;
    case ProbeState::Busy:
    case ProbeState::Unreachable:
        break;
    }
    return JobEnd::LineFailed;
}

int probe_status(const ProbeResult &result)
{
    return exit_status(probe_end(result));
}

QString probe_line(const Target &target, const ProbeResult &result)
{
    // The result has the form "name: state: values (N ms): detail", with the values part and the
    // detail part left out when empty.
    QString line = QStringLiteral("%1: %2").arg(shown_name(target), state_word(result.state));
    if (const QString values = values_text(result); !values.isEmpty())
        line += QStringLiteral(": ") + values;
    line += QStringLiteral(" (%1 ms)").arg(result.round_trip_ms);
    if (!result.detail.isEmpty())
        line += QStringLiteral(": ") + result.detail;
    return line;
}

QJsonObject probe_object(const Target &target, const ProbeResult &result)
{
    ReceiverMembers members;
    // The status and the result word both come from probe_end, so they always agree.
    members.status = probe_status(result);
    members.result = result_word(probe_end(result));
    if (!result.detail.isEmpty())
        members.errors << result.detail;
    members.settings = settings_object(result);
    // A value no entry names is null among the settings, as every command has it, and what the
    // receiver sent is in the notes.
    for (const ProbeResult::Value &value : result.values) {
        if (value.unlisted)
            members.notes.insert(QLatin1String(value.setting->name),
                QStringLiteral("the receiver reports \"%1\", which is not in the list")
                    .arg(*value.unlisted));
    }
    QJsonObject object = receiver_object(target, members);
    // Inserted after receiver_object, so these keys replace any of the same name it set.
    object.insert(QStringLiteral("state"), state_word(result.state));
    object.insert(QStringLiteral("round_trip_ms"), result.round_trip_ms);
    return object;
}

std::optional<ProbeChange> probe_change(const ProbeResult *previous, const ProbeResult &now)
{
    ProbeChange change;
    change.state = now.state;
    // The first result and any change of state are always reported; e.g. Answering before and
    // Silent now gives was Answering with no value list.
    if (!previous || previous->state != now.state) {
        if (previous)
            change.was = previous->state;
        return change;
    }
    change.was = previous->state;
    // Only settings read in this round are compared, so one read before but missing now is not
    // reported.
    for (const ProbeResult::Value &value : now.values) {
        const char *name = value.setting->name;
        // The shown text is compared, so an unlisted value changing its raw text counts as a
        // change.
        const QString before = shown_value(*previous, name);
        const QString after = shown_value(value.value, value.unlisted);
        if (before != after)
            change.values << ProbeChange::Value { QLatin1String(name), before, after };
    }
    if (change.values.isEmpty())
        return std::nullopt;
    return change;
}

QString change_line(const QDateTime &time, const Target &target, const ProbeResult &result,
    const ProbeChange &change)
{
    const QString when = time_text(time);
    // No earlier state means the first round: the full probe line, with the time in front.
    if (!change.was)
        return when + QLatin1Char(' ') + probe_line(target, result);
    if (*change.was != change.state) {
        QString line
            = QStringLiteral("%1 %2: %3 (was %4)")
                  .arg(when, shown_name(target), state_word(change.state), state_word(*change.was));
        if (const QString values = values_text(result); !values.isEmpty())
            line += QStringLiteral(": ") + values;
        if (!result.detail.isEmpty())
            line += QStringLiteral(": ") + result.detail;
        return line;
    }
    // Same state: only the changed settings, e.g. "<time> name: display A -> B; input_source C ->
    // D".
    QStringList parts;
    for (const ProbeChange::Value &value : change.values)
        parts << QStringLiteral("%1 %2 -> %3").arg(value.setting, value.from, value.to);
    return QStringLiteral("%1 %2: %3")
        .arg(when, shown_name(target), parts.join(QStringLiteral("; ")));
}

QByteArray change_json(const QDateTime &time, const Target &target, const ProbeResult &result,
    const ProbeChange &change)
{
    // Every JSON change carries the whole probe object; was is null on the first round, and each
    // object takes one compact line.
    QJsonObject object = probe_object(target, result);
    object.insert(QStringLiteral("time"), time_text(time));
    object.insert(QStringLiteral("was"),
        change.was ? QJsonValue(state_word(*change.was)) : QJsonValue(QJsonValue::Null));
    QJsonArray changes;
    for (const ProbeChange::Value &value : change.values) {
        QJsonObject item;
        item.insert(QStringLiteral("setting"), value.setting);
        item.insert(QStringLiteral("from"), value.from);
        item.insert(QStringLiteral("to"), value.to);
        changes << item;
    }
    object.insert(QStringLiteral("changes"), changes);
    return QJsonDocument(object).toJson(QJsonDocument::Compact) + '\n';
}

ProbeRound::ProbeRound(const QList<Target> &targets, int jobs, TraceWriter *trace, QObject *parent)
    : QObject(parent)
    , targets_(targets)
    , pool_(jobs)
{
    // Targets with the same address share one probe; probe_of_ maps each target's index to its
    // probe, so result(i) works for every target.
    QHash<QString, std::size_t> by_address;
    for (const Target &target : targets_) {
        const QString address = port_address(target.port);
        auto found = by_address.constFind(address);
        if (found == by_address.constEnd()) {
            found = by_address.insert(address, probes_.size());
            // The probe takes the name of the first target found with that address.
            probes_.push_back(std::make_unique<ReceiverProbe>(target.name, address, trace));
            probes_.back()->set_lines_busy(jobs);
            const std::size_t i = probes_.size() - 1;
            // i indexes probes_, which grows only in this constructor, so the captured index stays
            // valid.
            connect(probes_.back().get(), &ReceiverProbe::finished, this, [this, i] {
                ++done_;
                // Hands the probe's task back to the pool when the probe finishes.
                pool_.done(tasks_[i]);
                if (is_finished())
                    Q_EMIT finished();
            });
        }
        probe_of_ << *found;
    }
}

ProbeRound::~ProbeRound() = default;

void ProbeRound::start()
{
    // With no targets, finished is still emitted, from the event loop, so a caller can connect
    // after start and still see it.
    if (probes_.empty()) {
        QTimer::singleShot(0, this, &ProbeRound::finished);
        return;
    }
    // Sized before any task is added, so the pool's callback can write its slot and the done
    // handler can read it.
    tasks_.assign(probes_.size(), -1);
    for (std::size_t i = 0; i < probes_.size(); ++i) {
        tasks_[i] = pool_.add([this, i](int task) {
            tasks_[i] = task;
            probes_[i]->start();
        });
    }
}

const ProbeResult &ProbeRound::result(qsizetype i) const
{
    // at checks i against the number of targets given to the constructor.
    return probes_[probe_of_.at(i)]->result();
}

Watcher::Watcher(QList<Target> targets, int jobs, int interval_ms, TraceWriter *trace, Print print,
    QObject *parent)
    : QObject(parent)
    , targets_(std::move(targets))
    , jobs_(jobs)
    , interval_ms_(interval_ms)
    , trace_(trace)
    , print_(std::move(print))
    , last_(targets_.size())
{
    // Single-shot: each round schedules the next only once it ends, so rounds never overlap.
    next_.setSingleShot(true);
    connect(&next_, &QTimer::timeout, this, &Watcher::begin_round);
}

Watcher::~Watcher() = default;

void Watcher::start()
{
    QTimer::singleShot(0, this, &Watcher::begin_round);
}

void Watcher::stop()
{
    if (stopped_)
        return;
    stopped_ = true;
    next_.stop();
    // The probes under way close their lines as they go.
    round_.reset();
    QTimer::singleShot(0, this, &Watcher::finished);
}

void Watcher::begin_round()
{
    if (stopped_)
        return;
    round_started_ms_ = QDateTime::currentMSecsSinceEpoch();
    round_ = std::make_unique<ProbeRound>(targets_, jobs_, trace_);
    // Queued, so round_done, which destroys the round, runs after the round's own finished
    // emission has returned.
    connect(round_.get(), &ProbeRound::finished, this, &Watcher::round_done, Qt::QueuedConnection);
    round_->start();
}

void Watcher::round_done()
{
    // A stale queued call after stop, or with no round, does nothing.
    if (stopped_ || !round_)
        return;
    ++rounds_;
    // The round is this function's until it returns: a print may stop the watch (its output
    // cannot be written), and the results it hands on must outlive that.
    const std::unique_ptr<ProbeRound> round = std::move(round_);
    // stopped_ is checked before each target because a print may stop the watch.
    for (qsizetype i = 0; i < targets_.size() && !stopped_; ++i) {
        const ProbeResult &now = round->result(i);
        std::optional<ProbeResult> &last = last_[i];
        if (const std::optional<ProbeChange> change = probe_change(last ? &*last : nullptr, now))
            print_(targets_.at(i), now, *change);
        // Stored even when nothing was printed, so the next round compares against the latest
        // result.
        last = now;
    }
    if (stopped_)
        return;
    Q_EMIT round_ended();
    if (stopped_)
        return;
    // Example: with interval_ms 30000 and a round of 4200 ms, the next starts in 25800 ms; a round
    // of 35000 ms gives 0 and the next round starts at once.
    const qint64 took = QDateTime::currentMSecsSinceEpoch() - round_started_ms_;
    next_.start(int(std::max<qint64>(0, interval_ms_ - took)));
}

} // namespace watching
