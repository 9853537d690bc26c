#pragma once

#include <QByteArray>
#include <QMutex>
#include <QObject>
#include <QString>
#include <QTimer>

#include <atomic>

struct mosquitto;
struct mosquitto_message;

// The bridge's connection to its broker on libmosquitto. libmosquitto runs its network loop in
// a thread of its own (mosquitto_loop_start): the name lookup, the connect, the TLS handshake,
// the keep-alive and the reconnects with their backoff happen there, so a broker that is slow or
// away never holds up the receivers' lines on the Qt thread. Its callbacks only copy what they
// are given and hand it to the Qt thread as a queued call; publishing and subscribing from the
// Qt thread is safe in libmosquitto. Every signal of this class comes on the Qt thread.
namespace bridge {

class MqttClient : public QObject
{
    Q_OBJECT
public:
    struct Settings
    {
        QString host;
        int port = 1883;
        bool tls = false;
        QString ca_file; // TLS: the CAs that may sign the broker's certificate; empty: the system's
        QString client_id;
        QString username; // empty: none
        QByteArray password;
        QString will_topic; // retained "offline" when the connection is lost without a goodbye
        QByteArray will_payload;
        int keepalive_s = 30;
        // The reconnect backoff: doubling from the first to the most.
        int reconnect_first_s = 1;
        int reconnect_most_s = 30;
    };

    explicit MqttClient(QObject *parent = nullptr);
    ~MqttClient() override;
    MqttClient(const MqttClient &) = delete;
    MqttClient &operator=(const MqttClient &) = delete;

    // Begins connecting; connected() or one of the failures follows. False with the reason when
    // libmosquitto refuses the settings or the first connect cannot even begin for a reason that
    // retrying cannot mend (a host name that does not resolve).
    bool start(const Settings &settings, QString *why);
    bool is_connected() const { return connected_; }

    // Both at QoS 1. Nothing happens while the connection is down: the bridge publishes
    // everything again when it is back.
    void publish(const QString &topic, const QByteArray &payload, bool retain = true);
    void subscribe(const QString &filter);

    // Publishes the last words (retained), waits for the broker to take them (at most
    // timeout_ms), disconnects and stops the network thread; closed() follows. A client that is
    // not connected just stops.
    void close(const QString &topic, const QByteArray &payload, int timeout_ms = 3000);

Q_SIGNALS:
    void connected();
    // The connection went away; libmosquitto reconnects after its backoff.
    void lost(const QString &why);
    // The broker refused the connection for a reason that retrying does not mend (credentials,
    // the client id), or the connection failed for such a reason (TLS); nothing more is tried.
    void failed(const QString &why);
    void message(const QString &topic, const QByteArray &payload);
    void closed();

private:
    static void on_connect(struct mosquitto *, void *self, int rc);
    static void on_disconnect(struct mosquitto *, void *self, int rc);
    static void on_message(struct mosquitto *, void *self, const struct mosquitto_message *message);
    static void on_publish(struct mosquitto *, void *self, int mid);
    static void on_log(struct mosquitto *, void *self, int level, const char *text);

    // Asks libmosquitto to connect; once it has begun, starts its network thread.
    bool try_connect(QString *why);
    void finish_close();
    // The last error libmosquitto logged (OpenSSL's reasons come this way), for a report.
    QString last_error() const;

    struct mosquitto *mosq_ = nullptr;
    bool loop_running_ = false;
    bool connected_ = false;
    bool closing_ = false;
    bool failed_ = false;
    int goodbye_mid_ = -1; // the message id of the goodbye; -2 once closed
    // Set before the goodbye is published: from then on libmosquitto's thread hands every
    // acknowledgement over, so that the goodbye's is not missed.
    std::atomic<bool> saying_goodbye_ = false;
    QTimer close_timer_;
    QTimer retry_timer_; // the first connection, while the broker is not there
    Settings settings_;
    int retry_s_ = 1;
    mutable QMutex log_lock_;
    QString last_error_; // under log_lock_
};

// libmosquitto's library, set up once for the process.
void ensure_library();

} // namespace bridge
