/*
 * Turns a request into a running MQTT bridge. run_bridge checks the broker address, prefixes, CA
 * file, credentials and client id, returning the usage status before anything connects, then
 * builds the client settings with an offline last will. Bridge owns the client, a task pool its
 * receivers share, and a timer that polls every receiver each interval. The client's connected,
 * message, lost and failed signals drive announcing, command routing and logging; stop publishes
 * offline and closes, and the client's closed signal emits finished, which ends run_bridge's event
 * loop.
 */
#include "bridge/bridge.h"

#include "bridge/broker_address.h"
#include "certificates/pem_files.h"
#include "model/profile.h"
#include "process/interrupts.h"
#include "running/exit_status.h"
#include "running/report_streams.h"

#include <QEventLoop>
#include <QFile>
#include <QSysInfo>
#include <QTextStream>

namespace bridge {

using running::report;

namespace {

// Payloads of the bridge's availability topic; online is also what the Home Assistant status
// payload is compared with.
const QByteArray online = QByteArrayLiteral("online");
const QByteArray offline = QByteArrayLiteral("offline");

// The password: the file's first line, without its line end.
std::optional<QByteArray> read_password(const QString &path, QString *why)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        *why = QStringLiteral("--password-file %1: %2").arg(path, file.errorString());
        return std::nullopt;
    }
    QByteArray password = file.readLine(4096);
    // Both line-end bytes are stripped, so a password file with Unix or Windows line ends gives
    // the same password.
    while (password.endsWith('\n') || password.endsWith('\r'))
        password.chop(1);
    if (password.isEmpty()) {
        *why = QStringLiteral("--password-file %1: its first line is empty").arg(path);
        return std::nullopt;
    }
    return password;
}

} // namespace

Bridge::Bridge(const BridgeRequest &request, const MqttClient::Settings &settings, QTextStream &err,
    QObject *parent)
    : QObject(parent)
    , request_(request)
    , settings_(settings)
    , err_(err)
    , pool_(request.jobs)
{
    topics_.discovery_prefix = request.discovery_prefix;
    topics_.topic_prefix = request.topic_prefix;
    // The context holds pointers and lambdas into this object's members, so receivers must not
    // outlive the Bridge; the destructor clears them.
    BridgeContext context;
    context.topics = &topics_;
    context.lists = &request_.lists;
    context.pool = &pool_;
    context.trace = request.trace;
    context.publish = [this](const QString &topic, const QByteArray &payload) {
        client_.publish(topic, payload);
    };
    context.log = [this](const QString &line) { log(line); };
    // One id per target, in the same order, so ids.at(i) pairs with targets.at(i).
    const QStringList ids = device_ids(request.targets);
    for (qsizetype i = 0; i < request.targets.size(); ++i)
        receivers_.push_back(
            std::make_unique<BridgedReceiver>(request.targets.at(i), ids.at(i), context));

    connect(&client_, &MqttClient::connected, this, &Bridge::connected);
    connect(&client_, &MqttClient::message, this, &Bridge::message);
    // away_ is cleared again in connected(), so a later loss is logged once more.
    connect(&client_, &MqttClient::lost, this, [this](const QString &why) {
        // Said once until it is back, not at every attempt.
        if (stopping_ || away_)
            return;
        away_ = true;
        QString reason = why;
        // The trailing period goes because the reason is set in the middle of a sentence.
        if (reason.endsWith(QLatin1Char('.')))
            reason.chop(1);
        log(QStringLiteral("the broker %1 is away: %2; connecting again, less often the longer "
                           "it stays away")
                .arg(settings_.host, reason));
    });
    // A refusal for good: status_ becomes running::status_line and the bridge stops, so finished
    // carries that status.
    connect(&client_, &MqttClient::failed, this, [this](const QString &why) {
        if (stopping_)
            return;
        log(QStringLiteral("the broker %1 cannot be used: %2").arg(settings_.host, why));
        status_ = running::status_line;
        stop();
    });
    // finished is emitted only here, once the client has closed; status_ stays 0 unless failed set
    // it.
    connect(&client_, &MqttClient::closed, this, [this] { Q_EMIT finished(status_); });
    interval_.setInterval(request.interval_ms);
    connect(&interval_, &QTimer::timeout, this, &Bridge::poll_all);
}

Bridge::~Bridge()
{
    // The pool stops first; a receiver still holding a task gives it back in its own destructor.
    pool_.stop();
    receivers_.clear();
}

bool Bridge::start(QString *why)
{
    // If the client cannot start, nothing is polled and the timer stays off.
    if (!client_.start(settings_, why))
        return false;
    // The receivers are read at once, whether the broker is there yet or not.
    poll_all();
    interval_.start();
    return true;
}

void Bridge::stop()
{
    // stopping_ makes stop run once and makes the message, lost and failed handlers ignore what
    // comes later.
    if (stopping_)
        return;
    stopping_ = true;
    interval_.stop();
    pool_.stop();
    client_.close(topics_.bridge_availability(), offline);
}

void Bridge::connected()
{
    away_ = false;
    log(QStringLiteral("connected to %1:%2").arg(settings_.host).arg(settings_.port));
    // Subscriptions, the online availability and every announcement are sent on each connection,
    // so a reconnect restores them all.
    client_.subscribe(topics_.command_filter());
    client_.subscribe(topics_.home_assistant_status());
    client_.publish(topics_.bridge_availability(), online);
    for (const auto &receiver : receivers_)
        receiver->announce();
}

void Bridge::message(const QString &topic, const QByteArray &payload)
{
    if (stopping_)
        return;
    // The status topic is handled before command parsing; any payload other than online is
    // ignored.
    if (topic == topics_.home_assistant_status()) {
        // Home Assistant (re)started: it has lost what it was told unless retained; tell again.
        if (payload == online) {
            log(QStringLiteral("Home Assistant is online: announcing every receiver again"));
            for (const auto &receiver : receivers_)
                receiver->announce();
        }
        return;
    }
    QString device, object;
    // Topics that are not command topics are dropped without a log line.
    if (!topics_.parse_command(topic, &device, &object))
        return;
    // Only the first receiver whose device id matches gets the command.
    for (const auto &receiver : receivers_) {
        if (receiver->device() == device) {
            receiver->command(object, payload);
            return;
        }
    }
    log(QStringLiteral("%1: no receiver has the id %2; nothing was sent")
            .arg(model::printable(topic), model::printable(device)));
}

void Bridge::poll_all()
{
    for (const auto &receiver : receivers_)
        receiver->poll();
}

void Bridge::log(const QString &line)
{
    report(err_, QStringLiteral("mqtt: ") + line);
}

int run_bridge(
    const BridgeRequest &request, QTextStream &out, QTextStream &err, process::Interrupts *stop)
{
    QString why;
    // Each check below reports its problem and returns status_usage before any connection is
    // tried.
    const std::optional<BrokerAddress> broker = parse_broker(request.broker, &why);
    if (!broker) {
        report(err, why + QStringLiteral("; nothing was connected"));
        return running::status_usage;
    }
    // Both prefixes go through the same check, each with its option's name for the message.
    for (const auto &[prefix, what] :
        { std::pair { request.discovery_prefix, QStringLiteral("--discovery-prefix") },
            std::pair { request.topic_prefix, QStringLiteral("--topic-prefix") } }) {
        if (const std::optional<QString> problem = prefix_problem(prefix, what)) {
            report(err, *problem + QStringLiteral("; nothing was connected"));
            return running::status_usage;
        }
    }
    MqttClient::Settings settings;
    settings.host = broker->host;
    settings.port = broker->port;
    settings.tls = broker->tls;
    settings.reconnect_first_s = request.reconnect_first_s;
    settings.reconnect_most_s = request.reconnect_most_s;
    if (!request.ca_file.isEmpty()) {
        if (!broker->tls) {
            report(err,
                QStringLiteral("--ca-file is for mqtts:// brokers; %1 is not one; nothing "
                               "was connected")
                    .arg(broker->text()));
            return running::status_usage;
        }
        // The CA file is read once here so that an unreadable one stops the run before connecting.
        if (!certificates::read_certificates(request.ca_file, &why)) {
            report(err, QStringLiteral("--ca-file: %1; nothing was connected").arg(why));
            return running::status_usage;
        }
        settings.ca_file = request.ca_file;
    }
    // A password needs a username; a username without a password file is allowed.
    if (!request.password_file.isEmpty() && request.username.isEmpty()) {
        report(err, QStringLiteral("--password-file needs --username; nothing was connected"));
        return running::status_usage;
    }
    if (!request.username.isEmpty()) {
        if (model::control_byte(request.username)) {
            report(err, QStringLiteral("--username holds a control byte; nothing was connected"));
            return running::status_usage;
        }
        settings.username = request.username;
        if (!request.password_file.isEmpty()) {
            const std::optional<QByteArray> password = read_password(request.password_file, &why);
            if (!password) {
                report(err, why + QStringLiteral("; nothing was connected"));
                return running::status_usage;
            }
            settings.password = *password;
        }
    }
    // Without --client-id the id is built from the machine's host name.
    settings.client_id = request.client_id.isEmpty()
        ? QStringLiteral("kz-orba-%1").arg(QSysInfo::machineHostName())
        : request.client_id;
    // MQTT strings carry a two-byte length, so a client id longer than 65535 UTF-8 bytes cannot be
    // sent.
    if (model::control_byte(settings.client_id) || settings.client_id.toUtf8().size() > 65535) {
        report(err, QStringLiteral("--client-id cannot be used; nothing was connected"));
        return running::status_usage;
    }
    // A Topics holding the topic prefix names the availability topic used for the last will, which
    // the broker publishes as offline if the connection ends without a close.
    Topics topics;
    topics.topic_prefix = request.topic_prefix;
    settings.will_topic = topics.bridge_availability();
    settings.will_payload = offline;

    // A broker gone while a message is written must not end the process.
    process::ignore_broken_pipes();
    // Bridge and loop live on this stack frame; the lambda copies finished's status out and quits
    // the loop.
    Bridge bridge(request, settings, err);
    QEventLoop loop;
    int status = 0;
    QObject::connect(&bridge, &Bridge::finished, &loop, [&](int ended) {
        status = ended;
        loop.quit();
    });
    // When the connection cannot begin, the loop is never entered and status_line is returned.
    if (!bridge.start(&why)) {
        report(err, QStringLiteral("mqtt: %1: %2").arg(broker->text(), why));
        return running::status_line;
    }
    // The first line says what is bridged where, for scripts and tests.
    out << "kz-orba-cli: bridging " << request.targets.size() << " receivers to " << broker->text()
        << " (topics " << request.topic_prefix << "/..., discovery " << request.discovery_prefix
        << "/...)\n";
    out.flush();
    // stop may be null; caught() covers an interrupt that came before the signal was connected.
    if (stop) {
        QObject::connect(stop, &process::Interrupts::interrupted, &bridge, &Bridge::stop);
        if (stop->caught())
            bridge.stop();
    }
    // Runs until finished fires; status then holds the bridge's exit status.
    loop.exec();
    return status;
}

} // namespace bridge
