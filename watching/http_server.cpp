/*
 * Serves HTTP on libmicrohttpd's own thread and hands each request over to the owner's thread.
 * Callbacks::request creates a shared Exchange when a header arrives. On the library's thread it
 * refuses bodies, connections beyond the bound and clients that TLS refuses. Otherwise it suspends
 * the connection, registers the exchange in Waiting and queues the handler on the owner's thread.
 * HttpReply::send stores the answer and resumes the connection through Waiting, and the library's
 * next call to request queues that stored answer. Waiting's mutex guards the set of suspended
 * exchanges, which the library thread, send and stop all share; stop answers every suspended
 * exchange before it stops the daemon.
 */
#include "watching/http_server.h"

#include "watching/tls_credentials.h"

#include <QMetaObject>
#include <QtEndian>

#include <atomic>
#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <optional>
#include <set>
#include <vector>

#include <gnutls/gnutls.h>

#include <microhttpd.h>
#ifndef _WIN32
#include <netinet/in.h>
#include <sys/socket.h>
#endif

namespace watching {

// A linear scan in which the first match wins, so a header sent twice yields its first value;
// "x-prometheus-scrape-timeout-seconds" finds any spelling of that name.
QByteArray HttpRequest::header(const QByteArray &name) const
{
    for (const auto &[key, value] : headers) {
        if (key.compare(name, Qt::CaseInsensitive) == 0)
            return value;
    }
    return {};
}

// Names are compared exactly, with case; for "?target=a&target=b" the answer is "a".
QString HttpRequest::argument(const QString &name) const
{
    for (const auto &[key, value] : arguments) {
        if (key == name)
            return value;
    }
    return {};
}

// One request and its answer. The library's thread fills the request, then suspends the
// connection; from then until the connection is resumed only the owner's thread touches it.
struct HttpReply::Exchange
{
    HttpServer::Waiting *waiting = nullptr;
    MHD_Connection *connection = nullptr;
    // Stays invalid until the request is dispatched, and client_gone counts an invalid socket as a
    // client gone.
    MHD_socket socket = MHD_INVALID_SOCKET;
    HttpRequest request;
    // Filled under Waiting's lock, by resume or by stop; once it is set, the library's next call
    // to request queues it.
    std::optional<HttpAnswer> answer;
    bool dispatched = false; // handed to the owner (library's thread)
    bool answered = false; // an answer was given (owner's thread)
};

// The connections suspended while their answer is made: resumed by their answer, or with a 503
// when the server stops, since the library must not stop with a connection suspended.
struct HttpServer::Waiting
{
    std::mutex mutex;
    std::set<HttpReply::Exchange *> exchanges;

    // Under the lock: resumes the exchange's connection with its answer, if it still waits.
    bool resume(HttpReply::Exchange *exchange, HttpAnswer answer)
    {
        const std::lock_guard lock(mutex);
        // Nothing erased means stop has already resumed this connection with its 503, so the
        // answer is dropped and the connection is not resumed twice.
        if (exchanges.erase(exchange) == 0)
            return false;
        // The answer is stored before the resume so that the library's next call to request finds
        // it.
        exchange->answer = std::move(answer);
        MHD_resume_connection(exchange->connection);
        return true;
    }
};

HttpReply::HttpReply(std::shared_ptr<Exchange> exchange)
    : exchange_(std::move(exchange))
{ }

HttpReply::~HttpReply() = default;

void HttpReply::send(HttpAnswer answer)
{
    // answered is read and written on the owner's thread only; it turns every send after the first
    // into a no-op.
    if (exchange_->answered)
        return;
    exchange_->answered = true;
    exchange_->waiting->resume(exchange_.get(), std::move(answer));
}

bool HttpReply::sent() const
{
    return exchange_->answered;
}

bool HttpReply::client_gone() const
{
    // Once answered, the connection belongs to the library again and is not peeked at.
    if (exchange_->answered || exchange_->socket == MHD_INVALID_SOCKET)
        return true;
    // The library does not read a suspended connection: a look at what waits on it tells
    // whether the client closed it (an end of stream, or a reset) or is still there.
    char byte = 0;
#ifdef _WIN32
    // MSG_PEEK leaves the byte for the library to read, so a client that has already pipelined its
    // next request reads as 1 byte and counts as still there.
    const int n = recv(exchange_->socket, &byte, 1, MSG_PEEK);
    return n == 0 || (n < 0 && WSAGetLastError() != WSAEWOULDBLOCK);
#else
    // MSG_DONTWAIT keeps the owner's thread from blocking; EAGAIN, EWOULDBLOCK or EINTR only mean
    // that nothing waits yet.
    const ssize_t n = recv(exchange_->socket, &byte, 1, MSG_PEEK | MSG_DONTWAIT);
    return n == 0 || (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR);
#endif
}

namespace {

MHD_Result queue(MHD_Connection *connection, const HttpAnswer &answer)
{
    // With MHD_RESPMEM_MUST_COPY the library copies the body, so the HttpAnswer need not outlive
    // this call.
    MHD_Response *response = MHD_create_response_from_buffer(std::size_t(answer.body.size()),
        const_cast<char *>(answer.body.constData()), MHD_RESPMEM_MUST_COPY);
    if (!response)
        return MHD_NO;
    MHD_add_response_header(
        response, MHD_HTTP_HEADER_CONTENT_TYPE, answer.content_type.constData());
    for (const auto &[name, value] : answer.headers)
        MHD_add_response_header(response, name.constData(), value.constData());
    const MHD_Result queued = MHD_queue_response(connection, unsigned(answer.status), response);
    // This drops only this function's reference; the queued response stays with the connection
    // until it is sent.
    MHD_destroy_response(response);
    return queued;
}

MHD_Result collect_header(void *cls, MHD_ValueKind, const char *key, const char *value)
{
    // A header without a value is stored as an empty value.
    static_cast<HttpHeaders *>(cls)->append({ QByteArray(key), QByteArray(value ? value : "") });
    return MHD_YES;
}

MHD_Result collect_argument(void *cls, MHD_ValueKind, const char *key, const char *value)
{
    static_cast<QList<QPair<QString, QString>> *>(cls)->append(
        { QString::fromUtf8(key), QString::fromUtf8(value ? value : "") });
    return MHD_YES;
}

// Whether the request's header announces a body.
bool announces_body(MHD_Connection *connection)
{
    const char *length
        = MHD_lookup_connection_value(connection, MHD_HEADER_KIND, MHD_HTTP_HEADER_CONTENT_LENGTH);
    const char *coding = MHD_lookup_connection_value(
        connection, MHD_HEADER_KIND, MHD_HTTP_HEADER_TRANSFER_ENCODING);
    // A Content-Length of "0", even with spaces around it, counts as no body; any
    // Transfer-Encoding counts as a body.
    return coding || (length && QByteArray(length).trimmed() != "0");
}

// Marks a connection accepted beyond the bound.
void *const over_the_bound = reinterpret_cast<void *>(std::uintptr_t(1));

} // namespace

struct HttpServer::Callbacks
{
    // The TLS library's certificate callback takes no context: the credentials of the one server
    // of the process that serves TLS.
    static inline std::atomic<TlsCredentials *> tls { nullptr };

    static int certificate(gnutls_session_t, const gnutls_datum_t *, int,
        const gnutls_pk_algorithm_t *, int, gnutls_pcert_st **chain, unsigned int *length,
        gnutls_privkey_t *key)
    {
        TlsCredentials *credentials = tls.load();
        // Returning -1 fails the handshake when no server has registered credentials.
        if (!credentials)
            return -1;
        credentials->current(chain, length, key);
        return 0;
    }

    static MHD_Result request(void *cls, MHD_Connection *connection, const char *url,
        const char *method, const char *, const char *, std::size_t *upload_size,
        void **request_context)
    {
        auto *server = static_cast<HttpServer *>(cls);
        // Null on the first call for a request; on later calls it holds the heap copy of the
        // exchange's shared_ptr made below.
        auto *held = static_cast<std::shared_ptr<HttpReply::Exchange> *>(*request_context);
        if (!held) {
            // The header has arrived: the request's clock starts.
            auto exchange = std::make_shared<HttpReply::Exchange>();
            exchange->waiting = server->waiting_.get();
            exchange->request.since_arrival.start();
            // No path takes a body: the answer comes before it is read, and the connection is
            // closed after it rather than made to swallow what the client still sends.
            const bool body = announces_body(connection);
            // Marking a refused request as dispatched keeps later calls from handing it to the
            // owner.
            exchange->dispatched = body;
            *request_context = new std::shared_ptr<HttpReply::Exchange>(std::move(exchange));
            if (body)
                return queue(connection,
                    HttpAnswer { 413, "text/plain; charset=utf-8",
                        "the exporter takes no request body\n", { { "Connection", "close" } } });
            return MHD_YES;
        }
        HttpReply::Exchange &exchange = **held;
        // The library is passing body data that was not announced; setting the size to 0 marks it
        // as consumed.
        if (*upload_size != 0) {
            // A body the header did not announce: read and dropped.
            *upload_size = 0;
            return MHD_YES;
        }
        // A resumed connection comes back here with its answer stored.
        if (exchange.answer)
            return queue(connection, *exchange.answer);
        // A request already dispatched but not yet answered, or one already refused, needs nothing
        // more.
        if (exchange.dispatched)
            return MHD_YES;
        const MHD_ConnectionInfo *context
            = MHD_get_connection_info(connection, MHD_CONNECTION_INFO_SOCKET_CONTEXT);
        // The mark is read here, when a request arrives, rather than when the connection is
        // accepted, so that the client is told 503 instead of being cut off.
        if (context && context->socket_context == over_the_bound) {
            ++server->turned_away_;
            return queue(connection,
                HttpAnswer { 503, "text/plain; charset=utf-8",
                    "too many connections: try again later\n",
                    { { "Connection", "close" }, { "Retry-After", "1" } } });
        }
        if (server->options_.tls) {
            const MHD_ConnectionInfo *session
                = MHD_get_connection_info(connection, MHD_CONNECTION_INFO_GNUTLS_SESSION);
            // An empty refusal lets the request through; a connection without a TLS session is
            // always refused.
            const QString refused = session
                ? server->options_.tls->refusal(static_cast<gnutls_session_t>(session->tls_session))
                : QStringLiteral("no TLS session");
            if (!refused.isEmpty())
                return queue(connection,
                    HttpAnswer { 403, "text/plain; charset=utf-8", refused.toUtf8() + '\n',
                        { { "Connection", "close" } } });
        }
        HttpRequest &request = exchange.request;
        request.method = method;
        request.path = QString::fromUtf8(url);
        MHD_get_connection_values(connection, MHD_HEADER_KIND, collect_header, &request.headers);
        MHD_get_connection_values(
            connection, MHD_GET_ARGUMENT_KIND, collect_argument, &request.arguments);
        if (const MHD_ConnectionInfo *fd
            = MHD_get_connection_info(connection, MHD_CONNECTION_INFO_CONNECTION_FD))
            exchange.socket = fd->connect_fd;
        exchange.connection = connection;
        exchange.dispatched = true;
        {
            // The suspend and the insert happen under the lock stop takes, so stop never sees a
            // connection in the set that is not suspended and never misses one that is.
            const std::lock_guard lock(server->waiting_->mutex);
            MHD_suspend_connection(connection);
            server->waiting_->exchanges.insert(&exchange);
        }
        // The lambda holds its own copy of the shared_ptr, so the Exchange outlives the deletion
        // in completed for as long as the reply needs it.
        QMetaObject::invokeMethod(
            server,
            [server, exchange = *held] {
                server->handler_(exchange->request, std::make_shared<HttpReply>(exchange));
            },
            Qt::QueuedConnection);
        return MHD_YES;
    }

    static void completed(
        void *, MHD_Connection *, void **request_context, MHD_RequestTerminationCode)
    {
        // Releases the library's share only; any HttpReply still keeps the Exchange alive.
        delete static_cast<std::shared_ptr<HttpReply::Exchange> *>(*request_context);
        *request_context = nullptr;
    }

    static void connection(
        void *cls, MHD_Connection *, void **socket_context, MHD_ConnectionNotificationCode code)
    {
        auto *server = static_cast<HttpServer *>(cls);
        if (code == MHD_CONNECTION_NOTIFY_STARTED) {
            // With connections at 1024, the 1025th open connection gets the mark. The library's
            // own limit is the bound plus spare_connections, so at most 32 marked connections are
            // held at once.
            if (++server->connections_ > server->options_.connections)
                *socket_context = over_the_bound;
        } else {
            // Every notification other than started is taken as a close.
            --server->connections_;
        }
    }

    static void log(void *cls, const char *format, va_list args)
    {
        // vsnprintf cuts off any message longer than 511 characters.
        char text[512];
        std::vsnprintf(text, sizeof text, format, args);
        auto *server = static_cast<HttpServer *>(cls);
        // waiting_'s mutex guards last_message_, which this callback writes on the library's
        // thread while start reads it on the owner's thread.
        const std::lock_guard lock(server->waiting_->mutex);
        server->last_message_ = QString::fromLocal8Bit(text).trimmed();
    }
};

HttpServer::HttpServer(Handler handler, Options options, QObject *parent)
    : QObject(parent)
    , handler_(std::move(handler))
    , options_(std::move(options))
    , waiting_(std::make_unique<Waiting>())
{ }

HttpServer::~HttpServer()
{
    stop();
}

void HttpServer::stop()
{
    // A no-op before a successful start, and when called a second time.
    if (!daemon_)
        return;
    {
        const std::lock_guard lock(waiting_->mutex);
        // Each suspended connection is given a 503 and resumed, because the library must not stop
        // with a connection suspended.
        for (HttpReply::Exchange *exchange : waiting_->exchanges) {
            exchange->answer
                = HttpAnswer { 503, "text/plain; charset=utf-8", "the exporter is stopping\n", {} };
            MHD_resume_connection(exchange->connection);
        }
        // After the set is cleared, a later send finds nothing and its resume returns false.
        waiting_->exchanges.clear();
    }
    MHD_stop_daemon(daemon_);
    daemon_ = nullptr;
    TlsCredentials *ours = options_.tls.get();
    // The global is cleared only if it still holds this server's credentials, so stopping another
    // server leaves a TLS server's credentials in place.
    Callbacks::tls.compare_exchange_strong(ours, nullptr);
}

bool HttpServer::listen(const QHostAddress &address, quint16 port, QString *error)
{
    unsigned int flags = 0;
    sockaddr_in v4 {};
    sockaddr_in6 v6 {};
    const void *bind_to = nullptr;
    // Any listens on both IPv4 and IPv6, AnyIPv6 on IPv6 only, and AnyIPv4 uses the library's
    // default; any other address is bound explicitly.
    if (address == QHostAddress(QHostAddress::Any)) {
        flags |= MHD_USE_DUAL_STACK;
    } else if (address == QHostAddress(QHostAddress::AnyIPv6)) {
        flags |= MHD_USE_IPv6;
    } else if (address == QHostAddress(QHostAddress::AnyIPv4)) {
        // The library's default: every IPv4 address.
    } else if (address.protocol() == QAbstractSocket::IPv4Protocol) {
        v4.sin_family = AF_INET;
        // sockaddr wants network byte order: port 9100 is stored as the bytes 0x23 0x8C.
        v4.sin_port = qToBigEndian<quint16>(port);
        v4.sin_addr.s_addr = qToBigEndian<quint32>(address.toIPv4Address());
        bind_to = &v4;
    } else {
        flags |= MHD_USE_IPv6;
        v6.sin6_family = AF_INET6;
        v6.sin6_port = qToBigEndian<quint16>(port);
        const Q_IPV6ADDR bytes = address.toIPv6Address();
        std::memcpy(&v6.sin6_addr, bytes.c, sizeof bytes.c);
        // The scope of "fe80::1%2" gives 2; a named scope such as "eth0" does not parse as a
        // number, and toUInt gives 0.
        v6.sin6_scope_id = address.scopeId().toUInt();
        bind_to = &v6;
    }
    return start(
        flags, port, bind_to, -1, QStringLiteral("%1:%2").arg(address.toString()).arg(port), error);
}

bool HttpServer::listen_on(qintptr socket, QString *error)
{
    // With no port and no address given, the library serves on the socket it is handed.
    return start(0, 0, nullptr, socket, QStringLiteral("the socket handed over"), error);
}

bool HttpServer::start(unsigned int flags, quint16 port, const void *address, qintptr socket,
    const QString &where, QString *error)
{
    // Suspending a connection needs MHD_ALLOW_SUSPEND_RESUME, and MHD_USE_ERROR_LOG routes the
    // library's complaints to Callbacks::log.
    flags |= MHD_USE_AUTO_INTERNAL_THREAD | MHD_ALLOW_SUSPEND_RESUME | MHD_USE_ERROR_LOG;
    std::vector<MHD_OptionItem> items {
        { MHD_OPTION_CONNECTION_TIMEOUT, std::max(1, options_.idle_timeout_s), nullptr },
        { MHD_OPTION_CONNECTION_LIMIT, std::max(1, options_.connections) + spare_connections,
            nullptr },
        { MHD_OPTION_NOTIFY_COMPLETED, reinterpret_cast<intptr_t>(&Callbacks::completed), this },
        { MHD_OPTION_NOTIFY_CONNECTION, reinterpret_cast<intptr_t>(&Callbacks::connection), this },
        { MHD_OPTION_EXTERNAL_LOGGER, reinterpret_cast<intptr_t>(&Callbacks::log), this },
    };
    if (address)
        items.push_back({ MHD_OPTION_SOCK_ADDR, 0, const_cast<void *>(address) });
    if (socket >= 0)
        items.push_back({ MHD_OPTION_LISTEN_SOCKET, intptr_t(socket), nullptr });
    // The option points into this buffer, so the buffer is declared outside the branch and lives
    // until the daemon has started.
    QByteArray priorities;
    if (options_.tls) {
        flags |= MHD_USE_TLS;
        // Set before the daemon starts, so that the first handshake finds the credentials.
        Callbacks::tls = options_.tls.get();
        priorities = options_.tls->priorities();
        items.push_back({ MHD_OPTION_HTTPS_CERT_CALLBACK, 0,
            reinterpret_cast<void *>(&Callbacks::certificate) });
        items.push_back({ MHD_OPTION_HTTPS_PRIORITIES, 0, priorities.data() });
        if (!options_.tls->client_ca().isEmpty())
            items.push_back({ MHD_OPTION_HTTPS_MEM_TRUST, 0,
                const_cast<char *>(options_.tls->client_ca().constData()) });
    }
    items.push_back({ MHD_OPTION_END, 0, nullptr });
    daemon_ = MHD_start_daemon(flags, port, nullptr, nullptr, &Callbacks::request, this,
        MHD_OPTION_ARRAY, items.data(), MHD_OPTION_END);
    if (!daemon_) {
        // The lock guards last_message_, which Callbacks::log may have written on the library's
        // thread.
        const std::lock_guard lock(waiting_->mutex);
        *error = QStringLiteral("cannot listen on %1: %2")
                     .arg(where,
                         last_message_.isEmpty() ? QStringLiteral("the HTTP server did not start")
                                                 : last_message_);
        return false;
    }
    const MHD_DaemonInfo *bound = MHD_get_daemon_info(daemon_, MHD_DAEMON_INFO_BIND_PORT);
    // For port 0 the port the system chose is read back; the requested port is used if the daemon
    // cannot report one.
    port_ = bound ? bound->port : port;
    return true;
}

} // namespace watching
