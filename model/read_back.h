#pragma once

#include "model/session.h"
#include "model/settings.h"

#include <QList>
#include <QString>

#include <optional>

// The one reader of the replies to a read plan, for the jobs of kz-orba-cli and the probes of
// status, watch and the exporter alike: each setting's value as the model reads it, the input
// list's layout switched when the identification's reply arrives.
namespace model {

// A setting's value as read; none when no entry names it, and then the reason in problem.
struct SettingValue
{
    const Setting *setting;
    std::optional<QString> value;
    QString problem;
    std::optional<QString> unlisted; // as ReadValue::unlisted
};

// What the replies of a run of a read plan hold.
struct ReadBack
{
    // Each query answered with its own prefix, in the order of the plan; a query without such a
    // reply is left out.
    QList<SettingValue> values;
    // The input list's layout after the run: as the identification's reply named it, or as given
    // when the run held no such reply.
    InputLayout layout = InputLayout::SingleHdmi;
    // The report of a reply that begins with its setting's prefix but cannot be its reply
    // ("name: sent ..., received ...: why"); values hold what came before it, and reading
    // stopped there. Empty when every reply was read.
    QString foreign;
};

// Reads the replies of a run's queries, in the layout given until the identification's reply
// names one. A run that ended early is read as far as it went; why it ended is the caller's.
ReadBack read_back(
    const RunResult &run, const OptionLists &lists, InputLayout layout = InputLayout::SingleHdmi);

} // namespace model
