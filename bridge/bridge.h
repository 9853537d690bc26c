#pragma once

#include "bridge/bridged_receiver.h"
#include "bridge/discovery.h"
#include "bridge/mqtt_client.h"
#include "model/settings.h"
#include "running/targets.h"
#include "running/task_pool.h"

#include <QList>
#include <QObject>
#include <QString>
#include <QTimer>

#include <memory>
#include <vector>

class QTextStream;
class TraceWriter;

namespace process {
class Interrupts;
}

// The MQTT bridge: every receiver named, announced to Home Assistant and polled every interval,
// its states published and its commands taken from the broker, until stopped.
namespace bridge {

// What `kz-orba-cli mqtt` was asked, its words not yet checked.
struct BridgeRequest
{
    QList<running::Target> targets;
    int jobs = 1; // lines busy at once
    int interval_ms = 30000;
    QString broker; // --broker: mqtt://HOST[:PORT] or mqtts://HOST[:PORT]
    QString ca_file; // --ca-file, mqtts:// only
    QString discovery_prefix = QStringLiteral("homeassistant");
    QString topic_prefix = QStringLiteral("kz-orba");
    QString client_id; // empty: kz-orba-HOSTNAME
    QString username;
    QString password_file; // its first line is the password
    model::OptionLists lists;
    TraceWriter *trace = nullptr;
    // The reconnect backoff, doubling from the first to the most (seconds).
    int reconnect_first_s = 1;
    int reconnect_most_s = 30;
};

// The bridge once its words are checked.
class Bridge : public QObject
{
    Q_OBJECT
public:
    Bridge(const BridgeRequest &request, const MqttClient::Settings &settings, QTextStream &err,
        QObject *parent = nullptr);
    ~Bridge() override;

    // Connects and begins polling. False with the reason when the connection cannot begin.
    bool start(QString *why);
    // Publishes "offline" for the bridge, disconnects; finished(0) follows.
    void stop();

Q_SIGNALS:
    // The bridge has ended with an exit status: 0 when stopped, non-zero when the broker
    // refused it.
    void finished(int status);

private:
    void connected();
    void message(const QString &topic, const QByteArray &payload);
    void poll_all();
    void log(const QString &line);

    BridgeRequest request_;
    MqttClient::Settings settings_;
    QTextStream &err_;
    Topics topics_;
    running::TaskPool pool_;
    MqttClient client_;
    std::vector<std::unique_ptr<BridgedReceiver>> receivers_;
    QTimer interval_;
    int status_ = 0;
    bool stopping_ = false;
    bool away_ = false; // the broker's absence has been logged
};

// Checks the words of the request (the broker's address, the prefixes, the CA file, the password
// file), runs the bridge until stop is interrupted, and gives the exit status: 0 when stopped;
// 2 for words that cannot be used (nothing was connected); 3 when the broker refuses the
// connection for good (credentials, TLS).
int run_bridge(
    const BridgeRequest &request, QTextStream &out, QTextStream &err, process::Interrupts *stop);

} // namespace bridge
