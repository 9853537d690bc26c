/*
 * Reads a few receiver settings through one session and reduces the outcome to a ProbeResult with
 * one state. probe_settings picks the settings by name, probe_plan turns them into steps, and
 * probe_result interprets a finished run through read_back and state_of_run. ReceiverProbe opens
 * the session in start, runs the plan once the open succeeds, and records its result in finish,
 * which also closes the session and emits finished. Its three endings (a failed open, a completed
 * run, the deadline timer) all go through finish, and the finished_ flag drops any callback that
 * arrives after it.
 */
#include "watching/probe.h"

#include "link/port_names.h"
#include "model/plans.h"
#include "model/read_back.h"
#include "model/settings.h"
#include "process/descriptor_limit.h"
#include "running/descriptors.h"

#include <algorithm>

namespace watching {

using namespace model;

QList<const Setting *> probe_settings()
{
    QList<const Setting *> wanted;
    for (const char *name : { "transmitter", "rx_firmware", "display", "input_source" })
        wanted << find_setting(QLatin1String(name));
    return wanted;
}

std::vector<Step> probe_plan()
{
    // The plan is built again on each call, so result_so_far builds one just to count its steps.
    return read_plan(probe_settings());
}

std::optional<QString> ProbeResult::value(const char *name) const
{
    for (const Value &read : values) {
        // Settings are matched by name text, not by pointer, and the first match wins; a setting
        // read with no entry naming its value gives an empty optional here, the same as one never
        // read.
        if (qstrcmp(read.setting->name, name) == 0)
            return read.value;
    }
    return std::nullopt;
}

std::optional<QString> ProbeResult::shown(const char *name) const
{
    for (const Value &read : values) {
        // Falls back to the receiver's raw text when no entry names the value; empty only when the
        // setting was not read or neither form is present.
        if (qstrcmp(read.setting->name, name) == 0)
            return read.value ? read.value : read.unlisted;
    }
    return std::nullopt;
}

bool ProbeResult::has_unlisted() const
{
    return std::any_of(
        values.begin(), values.end(), [](const Value &read) { return read.unlisted.has_value(); });
}

ProbeResult probe_result(const RunResult &run, bool network)
{
    ProbeResult result;
    // No probe setting is read from an option-list file.
    const ReadBack back = read_back(run, OptionLists {});
    result.layout = back.layout;
    for (const SettingValue &read : back.values)
        result.values << ProbeResult::Value { read.setting, read.value, read.unlisted };
    // state_of_run also writes the human reason into detail through the pointer.
    result.state = running::state_of_run(run, back, network, &result.detail);
    return result;
}

ReceiverProbe::ReceiverProbe(const QString &port, const QString &address, TraceWriter *trace,
    std::unique_ptr<Transport> transport, QObject *parent)
    : QObject(parent)
    , session_(port, address, trace, std::move(transport))
{
    // Single-shot, so the deadline fires once; the precise type keeps the timer from firing late
    // by a coarse margin.
    deadline_.setSingleShot(true);
    deadline_.setTimerType(Qt::PreciseTimer);
    connect(&deadline_, &QTimer::timeout, this, [this] { finish(result_so_far()); });
}

ReceiverProbe::~ReceiverProbe() = default;

ProbeResult ReceiverProbe::result_so_far() const
{
    if (finished_)
        return result_;
    ProbeResult result;
    // Before the line opens there is no run to read, so the result keeps its default state,
    // Unreachable, which the next branch turns into Deadline.
    if (opened_)
        result = probe_result(session_.progress(), network_);
    // Bytes that are no reply stay garbled whenever they came; anything else read so far was
    // answered in time, and the rest was not asked or not yet answered.
    if (result.state != ProbeState::Garbled) {
        result.state = ProbeState::Deadline;
        const qsizetype asked = probe_plan().size();
        result.detail = opened_
            ? QStringLiteral("the deadline ended the probe after %1 ms, with %2 of %3 queries "
                             "answered")
                  .arg(clock_.elapsed())
                  .arg(result.values.size())
                  .arg(asked)
            : QStringLiteral("the deadline ended the probe after %1 ms, before the line opened")
                  .arg(clock_.elapsed());
    }
    // Measured from start, so time spent opening the line is included.
    result.round_trip_ms = clock_.elapsed();
    return result;
}

void ReceiverProbe::start(int deadline_ms)
{
    clock_.start();
    // A deadline of 0 or less leaves the timer unarmed, and only the link's own waits end the
    // probe.
    if (deadline_ms > 0)
        deadline_.start(deadline_ms);
    network_ = is_network_address(session_.address());
    session_.open([this](bool ok, const QString &why) {
        // The deadline may have finished the probe while the open was pending; its late outcome is
        // ignored.
        if (finished_)
            return;
        if (!ok) {
            ProbeResult result;
            result.state = state_of_open(session_.open_failure());
            // Taken at the moment of failure, so the owner can tell a prober without descriptors
            // from a bad line.
            result.out_of_descriptors = process::descriptors_exhausted();
            result.detail
                = QStringLiteral("cannot open %1: %2")
                      .arg(session_.address(),
                          running::DescriptorBudget { lines_busy_ }.open_failure_words(why));
            finish(result);
            return;
        }
        opened_ = true;
        session_.run(probe_plan(), [this](const RunResult &run) {
            if (!finished_)
                finish(probe_result(run, network_));
        });
    });
}

void ReceiverProbe::finish(ProbeResult result)
{
    if (finished_)
        return;
    finished_ = true;
    // finished_ is already set, so any later timeout would be ignored anyway; stopping keeps the
    // timer from firing after the result is stored.
    deadline_.stop();
    result.round_trip_ms = clock_.elapsed();
    result_ = std::move(result);
    // Closing ends a query still waiting; its outcome finds the probe finished.
    session_.close();
    Q_EMIT finished();
}

} // namespace watching
