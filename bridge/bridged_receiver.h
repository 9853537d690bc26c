#pragma once

#include "bridge/discovery.h"
#include "model/session.h"
#include "model/settings.h"
#include "running/line_state.h"
#include "running/task_pool.h"

#include <QHash>
#include <QObject>
#include <QString>

#include <deque>
#include <functional>
#include <memory>
#include <optional>

class TraceWriter;

// One receiver on the bridge: its polls and the commands sent to it, each run on the shared
// task pool with the line opened for it and closed after it, so that the window and other
// commands can use the receiver in between; and what it publishes.
namespace bridge {

// What a receiver needs of the bridge around it.
struct BridgeContext
{
    const Topics *topics = nullptr;
    const model::OptionLists *lists = nullptr;
    running::TaskPool *pool = nullptr;
    TraceWriter *trace = nullptr;
    // Publishes a retained message (nothing while the broker is away).
    std::function<void(const QString &topic, const QByteArray &payload)> publish;
    // A line for the log ("room-101: ...").
    std::function<void(const QString &line)> log;
};

class BridgedReceiver : public QObject
{
    Q_OBJECT
public:
    BridgedReceiver(const running::Target &target, const QString &device,
        const BridgeContext &context, QObject *parent = nullptr);
    ~BridgedReceiver() override;

    const QString &device() const { return info_.device; }
    const running::Target &target() const { return info_.target; }

    // Reads every bridged setting, unless a poll is already running or waiting.
    void poll();
    // A payload on one of its command topics: checked by the model, then sent, confirmed and
    // read back; refused (logged, nothing sent) when the model says it cannot be sent.
    void command(const QString &object, const QByteArray &payload);
    // Announces every entity and publishes every value known again: after a (re)connect, or when
    // Home Assistant says it is back.
    void announce();
    // Whether its line is in use or waiting for its turn.
    bool is_idle() const { return !running_ && queue_.empty(); }

Q_SIGNALS:
    // A poll or a command has ended.
    void settled();

private:
    struct Work
    {
        enum class Kind { Poll, Set, Press };
        Kind kind = Kind::Poll;
        const Entity *entity = nullptr;
        QString value; // Set
    };

    void queue(Work work);
    void run_next();
    void begin(int task);
    void opened(bool ok, const QString &why);
    void polled(const model::RunResult &run);
    void sent(const model::RunResult &run);
    void read_after_set(const model::RunResult &run);
    void pressed(const model::RunResult &run);
    void finish();

    // Takes the values a run read, publishes those that changed and re-announces when the
    // transmitter or the firmware changed.
    void take_values(const model::RunResult &run);
    void set_state(running::ProbeState state, const QString &detail);
    void publish(const QString &topic, const QByteArray &payload);
    void announce_configs();
    QString who() const;

    DeviceInfo info_;
    BridgeContext context_;
    std::unique_ptr<model::ReceiverSession> session_;
    std::deque<Work> queue_;
    bool running_ = false;
    int task_ = -1;
    // The values read last, by setting; each published once until it changes.
    QHash<const model::Setting *, QString> values_;
    // Values read that no entry names, as the receiver sent them: logged once each.
    QHash<const model::Setting *, QString> unlisted_;
    std::optional<running::ProbeState> state_;
    std::optional<bool> available_;
    bool announced_ = false; // its entities' configurations are out
    QString transmitter_;
    // A digest of what was last published on each topic, so that only changes are sent.
    QHash<QString, std::size_t> published_;
};

} // namespace bridge
