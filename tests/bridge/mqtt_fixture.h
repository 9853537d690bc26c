// What the tests of the MQTT bridge share: Debian's real mosquitto as a child on a free loopback
// port with a configuration the test writes, a client of its own on libmosquitto that records
// every message it sees, and the real kz-orba-cli mqtt.
#pragma once
#undef QT_NO_CAST_FROM_ASCII

#include "tests/support/cli_runner.h"

#include <QElapsedTimer>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMutex>
#include <QProcess>
#include <QStandardPaths>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QTest>

#include <functional>
#include <mosquitto.h>
#include <optional>
#include <pwd.h>
#include <signal.h>
#include <unistd.h>

namespace mqtt_test {

inline QString write_file(const QString &path, const QByteArray &text)
{
    QFile file(path);
    if (file.open(QIODevice::WriteOnly))
        file.write(text);
    return path;
}

inline quint16 free_port()
{
    QTcpServer server;
    server.listen(QHostAddress::LocalHost, 0);
    return server.serverPort();
}

inline bool have_mosquitto()
{
    return !QStandardPaths::findExecutable("mosquitto").isEmpty()
        || QFile::exists("/usr/sbin/mosquitto");
}

// mosquitto on 127.0.0.1 with the configuration lines given, ended (by its own PID) with the
// test.
class Broker
{
public:
    QTemporaryDir dir;
    quint16 port = 0;

    // extra: configuration lines after the listener's (password_file, TLS files).
    bool start(const QByteArray &extra = "allow_anonymous true\n", quint16 on_port = 0)
    {
        port = on_port ? on_port : free_port();
        const QString config = write_file(dir.filePath("mosquitto.conf"),
            "listener " + QByteArray::number(port)
                + " 127.0.0.1\npersistence false\n"
                // Started as root, mosquitto becomes the user "mosquitto" unless told to stay,
                // and could then not read the test's files.
                + "user " + QByteArray(::getpwuid(::getuid())->pw_name) + "\n" + extra
                + "log_dest file " + dir.filePath("mosquitto.log").toUtf8() + "\n");
        QString program = QStandardPaths::findExecutable("mosquitto");
        if (program.isEmpty())
            program = "/usr/sbin/mosquitto";
        process_.start(program, { "-c", config });
        if (!process_.waitForStarted(5000))
            return false;
        // Ready once it takes connections.
        QElapsedTimer clock;
        clock.start();
        while (clock.elapsed() < 5000) {
            QTcpSocket probe;
            probe.connectToHost(QHostAddress::LocalHost, port);
            if (probe.waitForConnected(200))
                return true;
            if (process_.state() == QProcess::NotRunning)
                return false;
            QTest::qWait(50);
        }
        return false;
    }
    void stop()
    {
        if (process_.state() == QProcess::NotRunning)
            return;
        ::kill(pid_t(process_.processId()), SIGTERM);
        if (!process_.waitForFinished(5000)) {
            process_.kill();
            process_.waitForFinished(5000);
        }
    }
    QString log() const
    {
        QFile file(dir.filePath("mosquitto.log"));
        return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
    }
    QString url() const { return QStringLiteral("mqtt://127.0.0.1:%1").arg(port); }
    ~Broker() { stop(); }

private:
    QProcess process_;
};

// A client of the test's own, on libmosquitto's thread: it records every message on the filters
// it subscribes to, retained or not, and publishes for the test.
class Watcher
{
public:
    struct Message
    {
        QString topic;
        QByteArray payload;
        bool retained = false;
    };

    struct Options
    {
        QString username;
        QByteArray password;
        QString ca_file;
    };

    Watcher()
    {
        mosquitto_lib_init();
        mosq_ = mosquitto_new(nullptr, true, this);
        mosquitto_message_callback_set(
            mosq_, [](mosquitto *, void *self, const mosquitto_message *m) {
                auto *watcher = static_cast<Watcher *>(self);
                QMutexLocker lock(&watcher->lock_);
                watcher->messages_.push_back({ QString::fromUtf8(m->topic),
                    QByteArray(static_cast<const char *>(m->payload), m->payloadlen), m->retain });
            });
        mosquitto_connect_callback_set(mosq_, [](mosquitto *, void *self, int rc) {
            auto *watcher = static_cast<Watcher *>(self);
            QMutexLocker lock(&watcher->lock_);
            watcher->connected_ = rc == 0;
        });
        mosquitto_subscribe_callback_set(mosq_, [](mosquitto *, void *self, int, int, const int *) {
            auto *watcher = static_cast<Watcher *>(self);
            QMutexLocker lock(&watcher->lock_);
            ++watcher->subscribed_;
        });
    }
    ~Watcher()
    {
        mosquitto_disconnect(mosq_);
        mosquitto_loop_stop(mosq_, false);
        mosquitto_destroy(mosq_);
    }

    bool connect(quint16 port, const Options &options = {})
    {
        if (!options.username.isEmpty())
            mosquitto_username_pw_set(
                mosq_, options.username.toUtf8().constData(), options.password.constData());
        if (!options.ca_file.isEmpty())
            mosquitto_tls_set(
                mosq_, options.ca_file.toUtf8().constData(), nullptr, nullptr, nullptr, nullptr);
        if (mosquitto_connect(mosq_, "127.0.0.1", port, 30) != MOSQ_ERR_SUCCESS)
            return false;
        mosquitto_loop_start(mosq_);
        return wait([this] { return connected_; });
    }
    // Subscribes and waits until the broker has taken it.
    bool subscribe(const QString &filter)
    {
        int before = 0;
        {
            QMutexLocker lock(&lock_);
            before = subscribed_;
        }
        mosquitto_subscribe(mosq_, nullptr, filter.toUtf8().constData(), 1);
        return wait([&] { return subscribed_ > before; });
    }
    void publish(const QString &topic, const QByteArray &payload, bool retain = false)
    {
        mosquitto_publish(mosq_, nullptr, topic.toUtf8().constData(), int(payload.size()),
            payload.constData(), 1, retain);
    }

    QList<Message> messages() const
    {
        QMutexLocker lock(&lock_);
        return messages_;
    }
    qsizetype count() const
    {
        QMutexLocker lock(&lock_);
        return messages_.size();
    }
    // The last payload seen on topic (from the index from on), if any.
    std::optional<QByteArray> last(const QString &topic, qsizetype from = 0) const
    {
        QMutexLocker lock(&lock_);
        for (qsizetype i = messages_.size() - 1; i >= from; --i) {
            if (messages_.at(i).topic == topic)
                return messages_.at(i).payload;
        }
        return std::nullopt;
    }
    // Waits until the last payload on topic (seen from the index from on) is payload.
    bool wait_for(
        const QString &topic, const QByteArray &payload, int timeout_ms = 10000, qsizetype from = 0)
    {
        return wait([&] { return last_locked(topic, from) == payload; }, timeout_ms);
    }
    // Waits until a message from the index from on matches.
    bool wait_for_message(const std::function<bool(const Message &)> &match, int timeout_ms = 10000,
        qsizetype from = 0)
    {
        return wait(
            [&] {
                for (qsizetype i = from; i < messages_.size(); ++i) {
                    if (match(messages_.at(i)))
                        return true;
                }
                return false;
            },
            timeout_ms);
    }

private:
    std::optional<QByteArray> last_locked(const QString &topic, qsizetype from) const
    {
        for (qsizetype i = messages_.size() - 1; i >= from; --i) {
            if (messages_.at(i).topic == topic)
                return messages_.at(i).payload;
        }
        return std::nullopt;
    }
    // Runs this thread's event loop until done holds (asked under the lock) or the time is out.
    bool wait(const std::function<bool()> &done, int timeout_ms = 10000)
    {
        QElapsedTimer clock;
        clock.start();
        while (true) {
            {
                QMutexLocker lock(&lock_);
                if (done())
                    return true;
            }
            if (clock.elapsed() > timeout_ms)
                return false;
            QTest::qWait(10);
        }
    }

    mosquitto *mosq_ = nullptr;
    mutable QMutex lock_;
    QList<Message> messages_;
    bool connected_ = false;
    int subscribed_ = 0;
};

// kz-orba-cli mqtt, with the shipped option lists, started and waited for until it says what it
// bridges; ended (by its own PID) with the test.
struct BridgeProcess
{
    CliProcess process;

    // words: the program's options (the ports); mqtt_words: mqtt's own after --broker.
    bool start(const QStringList &words, const QString &broker, const QStringList &mqtt_words = {})
    {
        return process.start(words + QStringList { "mqtt", "--broker", broker } + mqtt_words)
            && process.wait_for_output("bridging");
    }
    // SIGTERM; the run.
    CliRun stop()
    {
        process.send(SIGTERM);
        return process.finish(10000);
    }
};

inline QJsonObject json_object(const QByteArray &payload)
{
    return QJsonDocument::fromJson(payload).object();
}

} // namespace mqtt_test
