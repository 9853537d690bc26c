#pragma once

#include "model/profile.h"
#include "model/read_back.h"
#include "model/session.h"
#include "model/settings.h"

#include <QList>
#include <QString>
#include <QStringList>

#include <optional>

// What a job makes of its runs, worked out apart from the line: the differences between a
// profile and a receiver, and which values sent were confirmed.
namespace model {

// A setting's value before and after.
struct Change
{
    const Setting *setting = nullptr;
    // The receiver's value before; none when no entry names it, or when it was not read
    // (set reads nothing first).
    std::optional<QString> from;
    QString to;

    // "name: before -> after", "(no entry)" standing for a value no entry names.
    QString text() const;
};

// The settings' names, "a, b", or "none".
QString names_of(const QList<Change> &changes);

// Apply and Diff: each writable entry of the profile whose value the receiver does not show, in
// the profile's order, from the value read (none when no entry names it, or it was not read) to
// the profile's. A setting read twice counts by its last value.
QList<Change> differences(const QList<ProfileEntry> &profile, const QList<SettingValue> &read);

// What became of the values sent.
struct Confirmation
{
    QList<Change> confirmed;
    // Sent, but the confirmation did not come: it may have taken.
    QList<Change> unconfirmed;
    // Never sent: they came after the step that ended the run.
    QList<Change> not_sent;
    // A read-back that shows another value than the one sent, one report each.
    QStringList wrong;

    // "sent and confirmed: a, b; sent, not confirmed (it may have taken): c; not sent: d", the
    // last two only when they hold any.
    QString summary() const;
};

// The values of a run of set_plan(): sent holds its entries in the plan's order. Each value is
// confirmed by the reply to its own message, or (sent without waiting) by the read-back that
// follows it, which must show the value sent, read in the layout given. The failing step, last
// of a run that did not end well, confirms nothing: its value is unconfirmed when its message
// went out, and every value after it was never sent. A stopped run ended between steps.
Confirmation confirm_sent(
    const QList<Change> &sent, const RunResult &run, const OptionLists &lists, InputLayout layout);

// Apply's check after sending: each value sent is confirmed when the read that follows shows it;
// otherwise (another value, a value no entry names, not read) it is unconfirmed, with a report.
Confirmation check_read_back(const QList<Change> &sent, const QList<SettingValue> &read);

} // namespace model
