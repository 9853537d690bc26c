/*
 * Turns a run's replies into setting values in plan order, decoding each answered query with
 * read_value in the current input layout; a layout-setting reply switches the layout for the
 * queries after it, and a foreign reply ends the reading with its report.
 */
#include "model/read_back.h"

#include "model/plans.h"

namespace model {

ReadBack read_back(const RunResult &run, const OptionLists &lists, InputLayout layout)
{
    ReadBack back;
    back.layout = layout;
    for (const StepResult &step : run.steps) {
        // Commands, unanswered steps and replies with another prefix give no value.
        if (!step.step.query || !step.outcome.replied()
            || !step.outcome.reply.startsWith(step.step.prefix))
            continue;
        const Setting &setting = *step.step.setting;
        const ReadValue read
            = read_value(setting, step.outcome.reply, step.outcome.bytes, back.layout, lists);
        if (read.foreign) {
            back.foreign = QStringLiteral("%1: sent %2, received %3: %4")
                               .arg(step.step.what, quoted_bytes(step.step.message),
                                   quoted_bytes(step.outcome.reply), read.problem);
            return back;
        }
        // An empty value gives input_layout_of an empty byte array.
        if (setting.sets_input_layout)
            back.layout = input_layout_of(read.value.value_or(QString()).toLatin1());
        back.values << SettingValue { &setting, read.value, read.problem, read.unlisted };
    }
    return back;
}

} // namespace model
