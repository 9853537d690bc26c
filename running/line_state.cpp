#include "running/line_state.h"

#include "model/plans.h"

namespace running {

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

ProbeState state_of_open(OpenFailure failure)
{
    return failure == OpenFailure::InUse ? ProbeState::Busy : ProbeState::Unreachable;
}

ProbeState state_of_run(const RunResult &run, const ReadBack &back, bool network, QString *detail)
{
    if (!back.foreign.isEmpty()) {
        *detail = back.foreign;
        return ProbeState::Garbled;
    }
    if (run.done() || run.steps.empty())
        return ProbeState::Answering;
    const StepResult &last = run.steps.back();
    *detail = step_report(last, run.end);
    switch (run.end) {
    case Outcome::Pending:
    case Outcome::Replied:
    case Outcome::Sent:
    case Outcome::Stopped: // a look is never stopped
        break;
    case Outcome::Foreign:
        return ProbeState::Garbled;
    case Outcome::NoReply:
    case Outcome::TooLong:
        // Bytes that never made a reply, or a reply longer than any reply, are garbled; a wait
        // with nothing at all is silence.
        return run.end == Outcome::TooLong || !last.outcome.received.isEmpty()
                || last.outcome.discarded > 0 || !last.received.isEmpty()
            ? ProbeState::Garbled
            : ProbeState::Silent;
    case Outcome::LineLost:
    case Outcome::Busy:
    case Outcome::NotOpen:
    case Outcome::ShutDown:
        // A gateway that serves one client at a time takes a second connection and closes it at
        // once, before the first query is answered.
        return network && run.steps.size() == 1 ? ProbeState::Busy : ProbeState::Unreachable;
    }
    return ProbeState::Unreachable;
}

} // namespace running
