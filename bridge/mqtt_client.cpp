/*
 * Wraps libmosquitto for the bridge. start configures a single client and connects asynchronously;
 * from then on libmosquitto's thread keeps the connection and makes it again when it is lost. The
 * callbacks run on that thread and hand each result to the object's own thread through queued
 * invocations, which read connected_, failed_ and closing_ and emit connected, lost, failed,
 * message and closed. A first connection that finds no broker is retried from a single-shot timer
 * whose delay doubles each time. close publishes a retained goodbye and stops the loop once the
 * goodbye is acknowledged or the timeout ends.
 */
#include "bridge/mqtt_client.h"

#include <QFile>
#include <QMetaObject>
#include <QMutexLocker>

#include <mosquitto.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <mutex>

namespace bridge {

namespace {

// Refusals of the CONNACK of MQTT 3.1.1 that a retry can mend: the broker is there but not
// ready. Every other refusal (protocol, client id, credentials, authorisation) stays.
constexpr int connack_server_unavailable = 3;

// The results of libmosquitto's loop after which it tries no more (its loop thread ends).
bool ends_the_loop(int rc)
{
    // on_disconnect uses this to choose between failed (these codes) and lost (every other code,
    // such as a dropped connection).
    switch (rc) {
    case MOSQ_ERR_NOMEM:
    case MOSQ_ERR_PROTOCOL:
    case MOSQ_ERR_INVAL:
    case MOSQ_ERR_NOT_FOUND:
    case MOSQ_ERR_TLS:
    case MOSQ_ERR_PAYLOAD_SIZE:
    case MOSQ_ERR_NOT_SUPPORTED:
    case MOSQ_ERR_AUTH:
    case MOSQ_ERR_ACL_DENIED:
    case MOSQ_ERR_UNKNOWN:
    case MOSQ_ERR_EAI:
    case MOSQ_ERR_PROXY:
        return true;
    default:
        return false;
    }
}

QString error_words(int rc)
{
    return QString::fromUtf8(mosquitto_strerror(rc));
}

} // namespace

void ensure_library()
{
    // call_once runs mosquitto_lib_init a single time per process, however many clients start and
    // from whichever thread.
    static std::once_flag once;
    std::call_once(once, [] { mosquitto_lib_init(); });
}

MqttClient::MqttClient(QObject *parent)
    : QObject(parent)
{
    close_timer_.setSingleShot(true);
    connect(&close_timer_, &QTimer::timeout, this, &MqttClient::finish_close);
    retry_timer_.setSingleShot(true);
    // A retry that fails outright marks the client failed. A retry that still finds no broker arms
    // this timer again from inside try_connect.
    connect(&retry_timer_, &QTimer::timeout, this, [this] {
        QString why;
        if (!try_connect(&why)) {
            failed_ = true;
            Q_EMIT failed(why);
        }
    });
}

MqttClient::~MqttClient()
{
    // mosquitto_loop_stop with force false waits for the network thread to end by itself, and the
    // disconnect is what ends it; only after that may mosq_ be destroyed.
    if (mosq_) {
        if (loop_running_) {
            mosquitto_disconnect(mosq_);
            mosquitto_loop_stop(mosq_, false);
        }
        mosquitto_destroy(mosq_);
    }
}

bool MqttClient::start(const Settings &settings, QString *why)
{
    ensure_library();
    const QByteArray client_id = settings.client_id.toUtf8();
    // this is passed as the user data that each static callback casts back to the client; clean
    // session is true.
    mosq_ = mosquitto_new(client_id.constData(), true, this);
    if (!mosq_) {
        *why = QStringLiteral("cannot make an MQTT client: %1")
                   .arg(QString::fromLocal8Bit(strerror(errno)));
        return false;
    }
    mosquitto_connect_callback_set(mosq_, &MqttClient::on_connect);
    mosquitto_disconnect_callback_set(mosq_, &MqttClient::on_disconnect);
    mosquitto_message_callback_set(mosq_, &MqttClient::on_message);
    mosquitto_publish_callback_set(mosq_, &MqttClient::on_publish);
    mosquitto_log_callback_set(mosq_, &MqttClient::on_log);
    // The same first and longest delays drive retry_s_, so the first connection and later
    // reconnects back off alike.
    mosquitto_reconnect_delay_set(
        mosq_, unsigned(settings.reconnect_first_s), unsigned(settings.reconnect_most_s), true);

    int rc = MOSQ_ERR_SUCCESS;
    if (!settings.username.isEmpty()) {
        const QByteArray user = settings.username.toUtf8();
        const QByteArray password = settings.password;
        rc = mosquitto_username_pw_set(mosq_, user.constData(), password.constData());
        if (rc != MOSQ_ERR_SUCCESS) {
            *why = QStringLiteral("the user name cannot be used: %1").arg(error_words(rc));
            return false;
        }
    }
    if (!settings.will_topic.isEmpty()) {
        const QByteArray topic = settings.will_topic.toUtf8();
        // The will is QoS 1 and retained, so after an unclean loss the broker leaves its payload
        // as the topic's value.
        rc = mosquitto_will_set(mosq_, topic.constData(), int(settings.will_payload.size()),
            settings.will_payload.constData(), 1, true);
        if (rc != MOSQ_ERR_SUCCESS) {
            *why = QStringLiteral("the last will cannot be set: %1").arg(error_words(rc));
            return false;
        }
    }
    if (settings.tls) {
        if (settings.ca_file.isEmpty()) {
            // Without a CA file, the system's certificate store is trusted.
            rc = mosquitto_int_option(mosq_, MOSQ_OPT_TLS_USE_OS_CERTS, 1);
        } else {
            const QByteArray ca = QFile::encodeName(settings.ca_file);
            rc = mosquitto_tls_set(mosq_, ca.constData(), nullptr, nullptr, nullptr, nullptr);
        }
        if (rc != MOSQ_ERR_SUCCESS) {
            *why = QStringLiteral("TLS cannot be set up: %1").arg(error_words(rc));
            return false;
        }
    }

    // The settings are kept only after every library call has succeeded; try_connect and its
    // retries read them from here.
    settings_ = settings;
    retry_s_ = settings.reconnect_first_s;
    return try_connect(why);
}

bool MqttClient::try_connect(QString *why)
{
    // Once closing, no connection is attempted, and true is returned so that a pending retry does
    // not turn the shutdown into a failure.
    if (closing_)
        return true;
    const QByteArray host = settings_.host.toUtf8();
    const int rc
        = mosquitto_connect_async(mosq_, host.constData(), settings_.port, settings_.keepalive_s);
    if (rc == MOSQ_ERR_SUCCESS) {
        // From here libmosquitto's thread keeps the connection, and makes it again when it is lost.
        const int started = mosquitto_loop_start(mosq_);
        if (started != MOSQ_ERR_SUCCESS) {
            *why = QStringLiteral("cannot start the MQTT network thread: %1")
                       .arg(error_words(started));
            return false;
        }
        loop_running_ = true;
        return true;
    }
    // Only ERRNO, NO_CONN and CONN_LOST count as a broker that is not there yet; any other code
    // ends the attempt, with libmosquitto's last error line appended when there is one.
    if (rc != MOSQ_ERR_ERRNO && rc != MOSQ_ERR_NO_CONN && rc != MOSQ_ERR_CONN_LOST) {
        // A name that does not resolve, or settings libmosquitto refuses: asking again mends
        // nothing.
        *why = rc == MOSQ_ERR_EAI
            ? QStringLiteral("the broker's name %1 cannot be resolved").arg(settings_.host)
            : error_words(rc);
        const QString logged = last_error();
        if (!logged.isEmpty())
            *why += QStringLiteral(" (%1)").arg(logged);
        return false;
    }
    // The broker is not there (yet): libmosquitto's loop keeps no connection it never made, so
    // the first one is asked for again from here, with the same backoff.
    const QString reason
        = rc == MOSQ_ERR_ERRNO ? QString::fromLocal8Bit(strerror(errno)) : error_words(rc);
    // lost is queued, so the caller of start receives true before the signal arrives.
    QMetaObject::invokeMethod(
        this, [this, reason] { Q_EMIT lost(reason); }, Qt::QueuedConnection);
    // The wait uses the delay before it doubles: with a first delay of 2 and a longest of 30, the
    // waits are 2, 4, 8, 16, 30, 30 seconds.
    retry_timer_.start(retry_s_ * 1000);
    retry_s_ = std::min(retry_s_ * 2, settings_.reconnect_most_s);
    return true;
}

void MqttClient::publish(const QString &topic, const QByteArray &payload, bool retain)
{
    // While disconnected or closing, a publish is dropped without a word and is not kept for
    // later.
    if (!connected_ || closing_)
        return;
    const QByteArray name = topic.toUtf8();
    mosquitto_publish(
        mosq_, nullptr, name.constData(), int(payload.size()), payload.constData(), 1, retain);
}

void MqttClient::subscribe(const QString &filter)
{
    if (!connected_ || closing_)
        return;
    const QByteArray name = filter.toUtf8();
    // The session is clean, so the broker forgets subscriptions across a reconnect, and they must
    // be made again after each connected.
    mosquitto_subscribe(mosq_, nullptr, name.constData(), 1);
}

void MqttClient::close(const QString &topic, const QByteArray &payload, int timeout_ms)
{
    if (closing_)
        return;
    // Set first so that callbacks queued afterwards emit nothing.
    closing_ = true;
    if (connected_) {
        const QByteArray name = topic.toUtf8();
        int mid = -1;
        // The flag is set before the publish so on_publish forwards the acknowledgement. The
        // comparison with goodbye_mid_ runs in a queued call on this thread, after close has
        // returned and goodbye_mid_ is set.
        saying_goodbye_.store(true);
        if (mosquitto_publish(
                mosq_, &mid, name.constData(), int(payload.size()), payload.constData(), 1, true)
            == MOSQ_ERR_SUCCESS) {
            goodbye_mid_ = mid;
            // Whichever comes first, the acknowledgement or this timeout, calls finish_close.
            close_timer_.start(timeout_ms);
            return;
        }
    }
    // When nothing can be published, the close finishes on the next turn of the event loop, so
    // closed is never emitted from inside close.
    QMetaObject::invokeMethod(this, &MqttClient::finish_close, Qt::QueuedConnection);
}

void MqttClient::finish_close()
{
    // -2 marks a finished close, so an acknowledgement and a timeout that both arrive finish it
    // only once.
    if (!mosq_ || !closing_ || goodbye_mid_ == -2)
        return;
    goodbye_mid_ = -2; // closed
    close_timer_.stop();
    retry_timer_.stop();
    if (loop_running_) {
        mosquitto_disconnect(mosq_);
        mosquitto_loop_stop(mosq_, false);
        // Cleared here so the destructor only has to destroy the client.
        loop_running_ = false;
    }
    connected_ = false;
    Q_EMIT closed();
}

QString MqttClient::last_error() const
{
    // on_log writes this field from the network thread.
    QMutexLocker lock(&log_lock_);
    return last_error_;
}

// The callbacks below run on libmosquitto's thread.

void MqttClient::on_connect(struct mosquitto *mosq, void *self, int rc)
{
    auto *client = static_cast<MqttClient *>(self);
    // 0 is an accepted CONNACK. connected_ is set even while closing, but no signal goes out then.
    if (rc == 0) {
        QMetaObject::invokeMethod(
            client,
            [client] {
                client->connected_ = true;
                if (!client->closing_)
                    Q_EMIT client->connected();
            },
            Qt::QueuedConnection);
        return;
    }
    QString answer = QString::fromUtf8(mosquitto_connack_string(rc));
    if (answer.endsWith(QLatin1Char('.')))
        answer.chop(1);
    // libmosquitto's loop keeps trying by itself after this answer, so only lost is reported.
    if (rc == connack_server_unavailable) {
        QMetaObject::invokeMethod(
            client,
            [client, answer] {
                Q_EMIT client->lost(QStringLiteral("the broker answered: %1").arg(answer));
            },
            Qt::QueuedConnection);
        return;
    }
    // Asking again with the same words gets the same answer: stop here.
    mosquitto_disconnect(mosq);
    QMetaObject::invokeMethod(
        client,
        [client, answer, rc] {
            client->failed_ = true;
            Q_EMIT client->failed(
                QStringLiteral("the broker refused the connection: %1 (CONNACK %2)")
                    .arg(answer)
                    .arg(rc));
        },
        Qt::QueuedConnection);
}

void MqttClient::on_disconnect(struct mosquitto *, void *self, int rc)
{
    auto *client = static_cast<MqttClient *>(self);
    // errno is read at once on the network thread, before another call can change it.
    QString why = rc == MOSQ_ERR_ERRNO ? QString::fromLocal8Bit(strerror(errno)) : error_words(rc);
    const QString logged = client->last_error();
    const bool fatal = ends_the_loop(rc);
    if (fatal && !logged.isEmpty())
        why += QStringLiteral(" (%1)").arg(logged);
    QMetaObject::invokeMethod(
        client,
        [client, rc, why, fatal] {
            client->connected_ = false;
            // rc is MOSQ_ERR_SUCCESS when the disconnect was asked for, and that case is not
            // reported.
            if (client->closing_ || client->failed_ || rc == MOSQ_ERR_SUCCESS)
                return;
            if (fatal) {
                client->failed_ = true;
                Q_EMIT client->failed(why);
            } else {
                Q_EMIT client->lost(why);
            }
        },
        Qt::QueuedConnection);
}

void MqttClient::on_message(struct mosquitto *, void *self, const struct mosquitto_message *message)
{
    auto *client = static_cast<MqttClient *>(self);
    const QString topic = QString::fromUtf8(message->topic);
    // The message's memory belongs to libmosquitto only while the callback runs, so topic and
    // payload are copied before they are queued.
    const QByteArray payload(static_cast<const char *>(message->payload), message->payloadlen);
    QMetaObject::invokeMethod(
        client, [client, topic, payload] { Q_EMIT client->message(topic, payload); },
        Qt::QueuedConnection);
}

void MqttClient::on_publish(struct mosquitto *, void *self, int mid)
{
    auto *client = static_cast<MqttClient *>(self);
    // Only the goodbye is waited for; the acknowledgements before it stay on this thread.
    if (!client->saying_goodbye_.load())
        return;
    QMetaObject::invokeMethod(
        client,
        [client, mid] {
            // A late acknowledgement of any other message id is ignored.
            if (client->closing_ && mid == client->goodbye_mid_)
                client->finish_close();
        },
        Qt::QueuedConnection);
}

void MqttClient::on_log(struct mosquitto *, void *self, int level, const char *text)
{
    // Only error lines are kept, and each one replaces the one before.
    if (!(level & MOSQ_LOG_ERR))
        return;
    auto *client = static_cast<MqttClient *>(self);
    const QString error = QString::fromUtf8(text);
    {
        QMutexLocker lock(&client->log_lock_);
        client->last_error_ = error;
    }
    // A certificate refused during a handshake that did not finish at once ends libmosquitto's
    // loop with no callback but this line: it is the only word of it, and retrying cannot mend it.
    if (error.contains(QLatin1String("certificate")))
        QMetaObject::invokeMethod(
            client,
            [client, error] {
                // Skipped when a connection already works, or when the client is closing or has
                // already failed, so this reports failed at most once.
                if (client->connected_ || client->closing_ || client->failed_)
                    return;
                client->failed_ = true;
                Q_EMIT client->failed(QStringLiteral("TLS: %1").arg(error));
            },
            Qt::QueuedConnection);
}

} // namespace bridge
