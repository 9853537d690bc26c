/*
 * Drives one receiver for the bridge. Polls, setting changes and button presses are queued as Work
 * and run one at a time: each takes a task from the shared pool, opens a fresh ReceiverSession,
 * runs a plan, and finish closes the session, returns the task and starts the next item. Read-back
 * values and the probe state are published as MQTT states; discovery configs go out when the first
 * poll or failed open ends and again when the layout or firmware changes, and announce republishes
 * everything. publish skips a payload equal to the last one sent on its topic.
 */
#include "bridge/bridged_receiver.h"

#include "link/port_names.h"
#include "model/changes.h"
#include "model/plans.h"
#include "model/profile.h"
#include "model/read_back.h"
#include "running/descriptors.h"

#include <QJsonDocument>

namespace bridge {

using namespace model;
using running::ProbeState;

BridgedReceiver::BridgedReceiver(const running::Target &target, const QString &device,
    const BridgeContext &context, QObject *parent)
    : QObject(parent)
    , context_(context)
{
    info_.target = target;
    info_.device = device;
}

BridgedReceiver::~BridgedReceiver()
{
    // A receiver destroyed mid-work gives its task back so the pool does not keep the slot.
    if (running_ && context_.pool)
        context_.pool->done(task_);
}

QString BridgedReceiver::who() const
{
    return info_.target.name;
}

void BridgedReceiver::poll()
{
    // A poll running or waiting stands for this one, so that polls longer than the interval
    // still leave the line free between them.
    for (const Work &work : queue_) {
        if (work.kind == Work::Kind::Poll)
            return;
    }
    queue(Work { Work::Kind::Poll, nullptr, {} });
}

void BridgedReceiver::command(const QString &object, const QByteArray &payload)
{
    const Entity *entity = find_entity(object);
    const QString value = QString::fromUtf8(payload);
    if (!entity) {
        context_.log(QStringLiteral("%1: %2: no such entity; nothing was sent")
                         .arg(who(), printable(object)));
        return;
    }
    // The value is checked against the entity, the option lists and the current layout before
    // anything is queued.
    if (const std::optional<QString> problem
        = command_problem(*entity, value, *context_.lists, info_.layout)) {
        context_.log(QStringLiteral("%1: %2: refused: %3; nothing was sent")
                         .arg(who(), object, printable(*problem)));
        return;
    }
    // Presses never merge: each one is queued and run.
    if (entity->kind == Entity::Kind::Button) {
        queue(Work { Work::Kind::Press, entity, {} });
        return;
    }
    // A value still waiting for the line gives way to a newer one for the same setting.
    for (std::size_t i = running_ ? 1 : 0; i < queue_.size(); ++i) {
        if (queue_[i].kind == Work::Kind::Set && queue_[i].entity == entity) {
            queue_[i].value = value;
            return;
        }
    }
    queue(Work { Work::Kind::Set, entity, value });
}

void BridgedReceiver::queue(Work work)
{
    queue_.push_back(std::move(work));
    run_next();
}

void BridgedReceiver::run_next()
{
    // One work item per receiver at a time; running_ is cleared in finish.
    if (running_ || queue_.empty())
        return;
    running_ = true;
    // The pool calls begin with a task id when a line may be used; finish hands that id back with
    // done.
    context_.pool->add([this](int task) { begin(task); });
}

void BridgedReceiver::begin(int task)
{
    task_ = task;
    // Every work item gets a new session, closed again in finish.
    session_
        = std::make_unique<ReceiverSession>(info_.target.name, info_.target.port, context_.trace);
    session_->open([this](bool ok, const QString &why) { opened(ok, why); });
}

void BridgedReceiver::opened(bool ok, const QString &why)
{
    // The front item is the one running; it stays in the queue until finish pops it.
    const Work &work = queue_.front();
    if (!ok) {
        const ProbeState state = running::state_of_open(session_->open_failure());
        const QString detail
            = QStringLiteral("cannot open %1: %2")
                  .arg(info_.target.port,
                      running::DescriptorBudget { context_.pool->busy() }.open_failure_words(why));
        // Only sets and presses are logged as not sent; a failed poll shows in the state alone.
        if (work.kind != Work::Kind::Poll)
            context_.log(QStringLiteral("%1: %2: not sent: %3 (%4)")
                             .arg(who(), work.entity->object, detail, running::state_word(state)));
        // A receiver whose line cannot be opened is still announced, so its entities appear with
        // the failure state.
        if (!announced_) {
            announced_ = true;
            announce_configs();
        }
        set_state(state, detail);
        finish();
        return;
    }
    switch (work.kind) {
    case Work::Kind::Poll:
        session_->run(read_plan(polled_settings()), [this](const RunResult &run) { polled(run); });
        return;
    case Work::Kind::Set:
        session_->run(
            set_plan({ ProfileEntry { work.entity->setting, work.value, 0 } }, *context_.lists),
            [this](const RunResult &run) { sent(run); });
        return;
    case Work::Kind::Press:
        session_->run({ *command_step(work.entity->command) },
            [this](const RunResult &run) { pressed(run); });
        return;
    }
}

void BridgedReceiver::polled(const RunResult &run)
{
    take_values(run);
    finish();
}

void BridgedReceiver::sent(const RunResult &run)
{
    const Work &work = queue_.front();
    const Confirmation confirmation
        = confirm_sent({ Change { work.entity->setting, std::nullopt, work.value } }, run,
            *context_.lists, info_.layout);
    if (!confirmation.confirmed.isEmpty()) {
        context_.log(
            QStringLiteral("%1: %2 = %3: confirmed").arg(who(), work.entity->object, work.value));
    } else {
        QString why = confirmation.wrong.join(QStringLiteral("; "));
        // When no wrong value explains it and the run stopped early, the last step's report gives
        // the reason.
        if (why.isEmpty() && !run.done() && !run.steps.empty())
            why = step_report(run.steps.back(), run.end);
        context_.log(QStringLiteral("%1: %2 = %3: sent, not confirmed (it may have taken): %4")
                         .arg(who(), work.entity->object, work.value, why));
    }
    // A line that went away has nothing more to read: its state says so.
    if (run.end == Outcome::LineLost || run.end == Outcome::NotOpen
        || run.end == Outcome::ShutDown) {
        const ReadBack none = read_back(run, *context_.lists, info_.layout);
        QString detail;
        set_state(running::state_of_run(run, none, is_network_address(info_.target.port), &detail),
            detail);
        finish();
        return;
    }
    // The state shows what the receiver holds, whatever became of the value sent.
    QList<const Setting *> wanted { work.entity->setting };
    // Only the setting sent is read back; finish runs in that read's callback.
    session_->run(read_plan(wanted), [this](const RunResult &back) {
        take_values(back);
        finish();
    });
}

void BridgedReceiver::pressed(const RunResult &run)
{
    const Work &work = queue_.front();
    // A press counts only when the run is done; a run with no steps logs nothing.
    if (run.done())
        context_.log(QStringLiteral("%1: %2 pressed").arg(who(), work.entity->object));
    else if (!run.steps.empty())
        context_.log(QStringLiteral("%1: %2: not confirmed: %3")
                         .arg(who(), work.entity->object, step_report(run.steps.back(), run.end)));
    finish();
}

void BridgedReceiver::finish()
{
    // Called from the session's own callback: it goes once that has returned.
    session_->close();
    session_.release()->deleteLater();
    queue_.pop_front();
    running_ = false;
    // task_ is reset before done so this receiver holds no task once it is back in the pool.
    const int task = task_;
    task_ = -1;
    context_.pool->done(task);
    Q_EMIT settled();
    // The next queued item, if any, asks the pool for a new task.
    run_next();
}

void BridgedReceiver::take_values(const RunResult &run)
{
    const ReadBack back = read_back(run, *context_.lists, info_.layout);
    QString detail;
    const ProbeState state
        = running::state_of_run(run, back, is_network_address(info_.target.port), &detail);
    // The first poll that ends announces the receiver.
    bool announce_again = !announced_;
    for (const SettingValue &read : back.values) {
        const QString object = QLatin1String(read.setting->name);
        if (!read.value) {
            // Said when it is first seen, not at every poll.
            if (read.unlisted && unlisted_.value(read.setting) != *read.unlisted) {
                unlisted_.insert(read.setting, *read.unlisted);
                context_.log(
                    QStringLiteral("%1: %2: the receiver shows \"%3\", which no entry names")
                        .arg(who(), object, *read.unlisted));
            }
            continue;
        }
        unlisted_.remove(read.setting);
        // The input layout shapes the entities' configs, so a new layout announces them again.
        if (read.setting->sets_input_layout && back.layout != info_.layout) {
            info_.layout = back.layout;
            announce_again = true;
        }
        // The firmware read goes into the device info of every config, so a change announces
        // again.
        if (object == QLatin1String("rx_firmware") && *read.value != info_.firmware) {
            info_.firmware = *read.value;
            announce_again = true;
        }
        values_.insert(read.setting, *read.value);
    }
    // Configs go out before the states, so entities exist when their values arrive.
    if (announce_again) {
        announced_ = true;
        announce_configs();
    }
    set_state(state, detail);
    for (const SettingValue &read : back.values) {
        if (read.value)
            publish(context_.topics->state(info_.device, QLatin1String(read.setting->name)),
                read.value->toUtf8());
    }
}

void BridgedReceiver::set_state(ProbeState state, const QString &detail)
{
    // Only a change of state is logged; the state topic is published every time.
    if (state_ != state)
        context_.log(detail.isEmpty()
                ? QStringLiteral("%1: %2").arg(who(), running::state_word(state))
                : QStringLiteral("%1: %2: %3").arg(who(), running::state_word(state), detail));
    state_ = state;
    // A busy line says nothing of the receiver behind it.
    if (state == ProbeState::Answering)
        available_ = true;
    else if (state != ProbeState::Busy)
        available_ = false;
    publish(context_.topics->state(info_.device, QStringLiteral("state")),
        running::state_word(state).toUtf8());
    if (available_)
        publish(context_.topics->availability(info_.device),
            *available_ ? QByteArrayLiteral("online") : QByteArrayLiteral("offline"));
}

void BridgedReceiver::publish(const QString &topic, const QByteArray &payload)
{
    // A digest stands for the payload: a thousand receivers' configurations would otherwise be
    // kept twice, here and in the broker.
    const std::size_t digest = qHash(payload, std::size_t(0x6b7a6f7262614d51ULL));
    const auto last = published_.constFind(topic);
    if (last != published_.cend() && *last == digest)
        return;
    published_.insert(topic, digest);
    context_.publish(topic, payload);
}

void BridgedReceiver::announce_configs()
{
    for (const Entity &entity : entities()) {
        const QJsonObject config = entity_config(entity, info_, *context_.topics, *context_.lists);
        publish(context_.topics->config(entity.component(), info_.device, entity.object),
            QJsonDocument(config).toJson(QJsonDocument::Compact));
    }
}

void BridgedReceiver::announce()
{
    // Forgetting the digests lets every following publish through, since the broker or Home
    // Assistant may have lost them.
    published_.clear();
    // Before its first poll the receiver's firmware and inputs are unknown: it is announced
    // when that poll ends.
    if (!announced_)
        return;
    announce_configs();
    // The last known value of each setting is published again.
    for (auto value = values_.cbegin(); value != values_.cend(); ++value)
        publish(context_.topics->state(info_.device, QLatin1String(value.key()->name)),
            value.value().toUtf8());
    // announced_ is only set just before a set_state call, so state_ holds a value here.
    set_state(*state_, {});
}

} // namespace bridge
