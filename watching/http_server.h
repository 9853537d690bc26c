#pragma once

#include <QByteArray>
#include <QElapsedTimer>
#include <QHostAddress>
#include <QList>
#include <QObject>
#include <QPair>
#include <QString>

#include <atomic>
#include <functional>
#include <memory>

struct MHD_Daemon;

namespace watching {
class TlsCredentials;
}

// The exporter's HTTP serving, on libmicrohttpd: it reads requests on a thread of its own and
// hands each whole request to its owner's thread, which answers it when it is ready (a probe may
// take seconds) while the connection waits. What a client can do to a server is bounded here:
// a connection that sends nothing for the idle timeout is closed, whether it is between requests
// or in the middle of its header; HTTP/1.0 and "Connection: close" close after the answer;
// requests on one connection are answered in their order; beyond the bound of connections a
// request is answered 503 and its connection closed.
namespace watching {

using HttpHeaders = QList<QPair<QByteArray, QByteArray>>;

struct HttpRequest
{
    QByteArray method;
    QString path;
    QList<QPair<QString, QString>> arguments; // of the query, decoded
    HttpHeaders headers; // names as sent
    // Started when the request's header had arrived, so that a deadline counts from there.
    QElapsedTimer since_arrival;

    // A header's value (names compared without case); empty when absent.
    QByteArray header(const QByteArray &name) const;
    // The query argument's value; empty when absent.
    QString argument(const QString &name) const;
};

struct HttpAnswer
{
    int status = 200;
    QByteArray content_type = "text/plain; charset=utf-8";
    QByteArray body;
    HttpHeaders headers;
};

class HttpServer;

// The answer still owed to one request. Used on the server owner's thread only.
class HttpReply
{
public:
    struct Exchange;
    explicit HttpReply(std::shared_ptr<Exchange> exchange);
    ~HttpReply();

    // Answers the request; only the first answer counts.
    void send(HttpAnswer answer);
    bool sent() const;
    // Whether the client has closed its connection while it waited for the answer.
    bool client_gone() const;

private:
    std::shared_ptr<Exchange> exchange_;
};

class HttpServer : public QObject
{
    Q_OBJECT
public:
    struct Options
    {
        // Seconds a connection may send nothing, in its header or between requests.
        int idle_timeout_s = 30;
        // Connections served at once; a request on any beyond them is answered 503.
        int connections = 1024;
        // TLS, when given: every connection is served over it, and a client refused by the
        // configured client authentication is answered 403.
        std::shared_ptr<TlsCredentials> tls;
    };
    using Handler = std::function<void(const HttpRequest &, const std::shared_ptr<HttpReply> &)>;
    // Connections beyond the bound still accepted, so that they can be told 503 rather than be
    // closed without a word; beyond these new connections are closed at once.
    static constexpr int spare_connections = 32;

    HttpServer(Handler handler, Options options, QObject *parent = nullptr);
    // Answers 503 to every request still waiting, then closes every connection.
    ~HttpServer() override;

    // Starts serving. False with the reason.
    bool listen(const QHostAddress &address, quint16 port, QString *error);
    // Starts serving on a socket already listening, as a service manager hands it over.
    bool listen_on(qintptr socket, QString *error);
    quint16 port() const { return port_; }

    // Connections open now, and requests turned away by the bound so far.
    int connections() const { return connections_.load(); }
    quint64 turned_away() const { return turned_away_.load(); }

    // Inside: libmicrohttpd's callbacks (on its thread), and the requests waiting for answers.
    struct Callbacks;
    struct Waiting;

private:
    void stop();
    bool start(unsigned int flags, quint16 port, const void *address, qintptr socket,
        const QString &where, QString *error);

    Handler handler_;
    Options options_;
    MHD_Daemon *daemon_ = nullptr;
    quint16 port_ = 0;
    std::atomic<int> connections_ { 0 };
    std::atomic<quint64> turned_away_ { 0 };
    std::unique_ptr<Waiting> waiting_; // the connections suspended while their answer is made
    QString last_message_; // the library's last complaint, under waiting_'s lock
};

} // namespace watching
