/*
 * Works out, apart from the line, which profile entries a receiver does not already show and which
 * of the values sent were confirmed. differences() builds the list of changes that a set plan
 * sends. confirm_sent() walks that plan's run step by step against the same list, and
 * check_read_back() compares the list with a later read. All of them look up read values by
 * setting pointer, and a setting's last read is the one that counts.
 */
#include "model/changes.h"

namespace model {

namespace {

// The last value read for the setting; null when it was not read.
const SettingValue *last_read(const QList<SettingValue> &read, const Setting *setting)
{
    // The scan goes on after a match, so a setting read twice yields its later value; the pointer
    // points into read and is good only while that list lives.
    const SettingValue *found = nullptr;
    for (const SettingValue &value : read) {
        if (value.setting == setting)
            found = &value;
    }
    return found;
}

} // namespace

QString names_of(const QList<Change> &changes)
{
    QStringList names;
    for (const Change &change : changes)
        names << QLatin1String(change.setting->name);
    return names.isEmpty() ? QStringLiteral("none") : names.join(QStringLiteral(", "));
}

QString Change::text() const
{
    return QStringLiteral("%1: %2 -> %3")
        .arg(QLatin1String(setting->name), from.value_or(QStringLiteral("(no entry)")), to);
}

QList<Change> differences(const QList<ProfileEntry> &profile, const QList<SettingValue> &read)
{
    QList<Change> changes;
    for (const ProfileEntry &entry : profile) {
        if (!entry.setting->writable)
            continue;
        const SettingValue *now = last_read(read, entry.setting);
        // An entry is skipped only when its setting was read and a named entry matches. A setting
        // read with no named entry, or not read at all, becomes a change whose from is empty.
        if (now && now->value && same_value(*entry.setting, *now->value, entry.value))
            continue;
        changes << Change { entry.setting, now ? now->value : std::optional<QString>(),
            entry.value };
    }
    return changes;
}

QString Confirmation::summary() const
{
    QString report = QStringLiteral("sent and confirmed: %1").arg(names_of(confirmed));
    if (!unconfirmed.isEmpty())
        report += QStringLiteral("; sent, not confirmed (it may have taken): %1")
                      .arg(names_of(unconfirmed));
    if (!not_sent.isEmpty())
        report += QStringLiteral("; not sent: %1").arg(names_of(not_sent));
    return report;
}

Confirmation confirm_sent(
    const QList<Change> &sent, const RunResult &run, const OptionLists &lists, InputLayout layout)
{
    Confirmation outcome;
    // A stopped run ended between steps, so its last step is complete and may confirm. Any other
    // run that is not done ended on a failing last step.
    const bool whole = run.done() || run.end == Outcome::Stopped;
    qsizetype entry = 0;
    bool entry_sent = false; // a message of sent[entry] went out
    for (std::size_t i = 0; i < run.steps.size() && entry < sent.size(); ++i) {
        const StepResult &result = run.steps[i];
        if (!result.step.query && went_out(result.outcome.status))
            entry_sent = true;
        // Only a waiting step closes a value and takes the next entry of sent; a step without a
        // wait only marks that a message of that entry went out. Take three values with one
        // waiting step each and a run that fails on the second step after its message went out.
        // The first value is confirmed. The second step is skipped here as the failing one and
        // counted unconfirmed after the loop. The third is not sent.
        if (!result.step.wait || (!whole && i + 1 == run.steps.size()))
            continue;
        const Change &value = sent.at(entry++);
        entry_sent = false;
        if (!result.step.expect) {
            outcome.confirmed << value;
            continue;
        }
        const ReadValue read = read_value(
            *result.step.setting, result.outcome.reply, result.outcome.bytes, layout, lists);
        if (read.value && same_value(*value.setting, *read.value, *result.step.expect)) {
            outcome.confirmed << value;
            continue;
        }
        outcome.unconfirmed << value;
        outcome.wrong << QStringLiteral(
            "%1: sent %2 without waiting, but the receiver reads back %3")
                             .arg(QLatin1String(value.setting->name), value.to,
                                 read.value ? *read.value
                                            : QStringLiteral("a value no entry names"));
    }
    if (entry_sent && entry < sent.size())
        outcome.unconfirmed << sent.at(entry++);
    outcome.not_sent = sent.mid(entry);
    return outcome;
}

Confirmation check_read_back(const QList<Change> &sent, const QList<SettingValue> &read)
{
    Confirmation outcome;
    for (const Change &change : sent) {
        const SettingValue *found = last_read(read, change.setting);
        const std::optional<QString> now = found ? found->value : std::nullopt;
        if (now && same_value(*change.setting, *now, change.to)) {
            outcome.confirmed << change;
            continue;
        }
        outcome.unconfirmed << change;
        outcome.wrong << QStringLiteral("%1: sent %2, but the receiver reads back %3")
                             .arg(QLatin1String(change.setting->name), change.to,
                                 now ? *now : QStringLiteral("a value no entry names"));
    }
    return outcome;
}

} // namespace model
