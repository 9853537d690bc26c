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

QString state_word(ProbeState state)
{
    switch (state) {
    case ProbeState::Answering:
        return QStringLiteral("answering");
    case ProbeState::Garbled:
        return QStringLiteral("garbled");
    case ProbeState::Silent:
        return QStringLiteral("silent");
    case ProbeState::Deadline:
        return QStringLiteral("deadline");
    case ProbeState::Busy:
        return QStringLiteral("busy");
    case ProbeState::Unreachable:
        return QStringLiteral("unreachable");
    }
    return {};
}

QList<const Setting *> probe_settings()
{
    QList<const Setting *> wanted;
    for (const char *name : { "transmitter", "rx_firmware", "display", "input_source" })
        wanted << find_setting(QLatin1String(name));
    return wanted;
}

std::vector<Step> probe_plan()
{
    return read_plan(probe_settings());
}

std::optional<QString> ProbeResult::value(const char *name) const
{
    for (const Value &read : values) {
        if (qstrcmp(read.setting->name, name) == 0)
            return read.value;
    }
    return std::nullopt;
}

std::optional<QString> ProbeResult::shown(const char *name) const
{
    for (const Value &read : values) {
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

ProbeState state_of_open(OpenFailure failure)
{
    return failure == OpenFailure::InUse ? ProbeState::Busy : ProbeState::Unreachable;
}

ProbeResult probe_result(const RunResult &run, bool network)
{
    ProbeResult result;
    // No probe setting is read from an option-list file.
    const ReadBack back = read_back(run, OptionLists {});
    result.layout = back.layout;
    for (const SettingValue &read : back.values)
        result.values << ProbeResult::Value { read.setting, read.value, read.unlisted };
    if (!back.foreign.isEmpty()) {
        result.state = ProbeState::Garbled;
        result.detail = back.foreign;
        return result;
    }
    if (run.done() || run.steps.empty()) {
        result.state = ProbeState::Answering;
        return result;
    }
    const StepResult &last = run.steps.back();
    result.detail = step_report(last, run.end);
    switch (run.end) {
    case Outcome::Pending:
    case Outcome::Replied:
    case Outcome::Sent:
    case Outcome::Stopped: // a probe is never stopped
        break;
    case Outcome::Foreign:
        result.state = ProbeState::Garbled;
        break;
    case Outcome::NoReply:
    case Outcome::TooLong:
        // Bytes that never made a reply, or a reply longer than any reply, are garbled; a wait
        // with nothing at all is silence.
        result.state = run.end == Outcome::TooLong || !last.outcome.received.isEmpty()
                || last.outcome.discarded > 0 || !last.received.isEmpty()
            ? ProbeState::Garbled
            : ProbeState::Silent;
        break;
    case Outcome::LineLost:
    case Outcome::Busy:
    case Outcome::NotOpen:
    case Outcome::ShutDown:
        // A gateway that serves one client at a time takes a second connection and closes it at
        // once, before the first query is answered.
        result.state
            = network && run.steps.size() == 1 ? ProbeState::Busy : ProbeState::Unreachable;
        break;
    }
    return result;
}

ReceiverProbe::ReceiverProbe(const QString &port, const QString &address, TraceWriter *trace,
    std::unique_ptr<Transport> transport, QObject *parent)
    : QObject(parent)
    , session_(port, address, trace, std::move(transport))
{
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
    result.round_trip_ms = clock_.elapsed();
    return result;
}

void ReceiverProbe::start(int deadline_ms)
{
    clock_.start();
    if (deadline_ms > 0)
        deadline_.start(deadline_ms);
    network_ = is_network_address(session_.address());
    session_.open([this](bool ok, const QString &why) {
        if (finished_)
            return;
        if (!ok) {
            ProbeResult result;
            result.state = state_of_open(session_.open_failure());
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
    deadline_.stop();
    result.round_trip_ms = clock_.elapsed();
    result_ = std::move(result);
    // Closing ends a query still waiting; its outcome finds the probe finished.
    session_.close();
    Q_EMIT finished();
}

} // namespace watching
