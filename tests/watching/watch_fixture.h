// What the tests of status, watch and serve share: simulated receivers made to show each state,
// the real kz-orba-cli serve on a free port, and an HTTP client for it.
#pragma once
#undef QT_NO_CAST_FROM_ASCII

#include "link/serial_transport.h"
#include "link/tcp_transport.h"
#include "sim/pty_sim.h"
#include "sim/tcp_sim.h"
#include "tests/support/cli_runner.h"

#include <QElapsedTimer>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QRegularExpression>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QTest>

#include <memory>
#include <optional>
#include <signal.h>
#include <vector>

namespace watch_test {

// kz-orba-cli as installed: it chooses its config folder itself.
inline const CliSetup own_folder { .config_dir = QString() };

inline QString write_file(const QTemporaryDir &dir, const QString &name, const QString &text)
{
    const QString path = dir.filePath(name);
    QFile file(path);
    if (file.open(QIODevice::WriteOnly))
        file.write(text.toUtf8());
    return path;
}

inline QString tcp_address(const TcpSimulator &sim)
{
    return QStringLiteral("%1://127.0.0.1:%2")
        .arg(sim.rfc2217() ? "rfc2217" : "tcp")
        .arg(sim.port());
}

// A port on the loopback where nothing listens: the connection is refused.
inline QString refused_address()
{
    QTcpServer server;
    server.listen(QHostAddress::LocalHost, 0);
    return QStringLiteral("tcp://127.0.0.1:%1").arg(server.serverPort());
}

// The receivers a test needs, each made to show one state.
struct Fleet
{
    QTemporaryDir dir;
    std::vector<std::unique_ptr<PtySimulator>> ptys;
    std::vector<std::unique_ptr<TcpSimulator>> tcps;
    std::vector<std::unique_ptr<SerialTransport>> serial_holders;
    std::vector<std::unique_ptr<TcpTransport>> tcp_holders;

    // A receiver on a pty, with faults; held by another program when held.
    QString pty(const SimFaults &faults = {}, bool held = false)
    {
        auto sim = std::make_unique<PtySimulator>();
        const QString path = dir.filePath(QStringLiteral("rx%1").arg(ptys.size()));
        if (!sim->start(path))
            return {};
        sim->set_faults(faults);
        ptys.push_back(std::move(sim));
        if (held) {
            auto holder = std::make_unique<SerialTransport>();
            if (!holder->open(path))
                return {};
            serial_holders.push_back(std::move(holder));
        }
        return path;
    }
    // A receiver behind a gateway; held by another client of a one-client gateway when held.
    // rfc2217: the gateway speaks Telnet with the COM port option (with faults.telnet).
    QString tcp(const SimFaults &faults = {}, bool held = false, bool rfc2217 = false)
    {
        auto sim = std::make_unique<TcpSimulator>();
        sim->set_faults(faults);
        sim->set_one_client(held);
        sim->set_rfc2217(rfc2217);
        if (!sim->listen(QHostAddress::LocalHost, 0))
            return {};
        const QString address = tcp_address(*sim);
        tcps.push_back(std::move(sim));
        if (held) {
            auto holder = std::make_unique<TcpTransport>();
            if (!holder->open(address))
                return {};
            tcp_holders.push_back(std::move(holder));
            QTest::qWait(50); // the gateway takes the holder's connection
        }
        return address;
    }
};

inline SimFaults silent()
{
    SimFaults faults;
    faults.silent = { QByteArray() };
    return faults;
}

inline SimFaults noisy()
{
    SimFaults faults;
    faults.noise = "\x15\x15garbage";
    return faults;
}

inline QJsonObject json_object(const QString &text)
{
    return QJsonDocument::fromJson(text.toUtf8()).object();
}

// An HTTP GET to the exporter, answered while this thread's event loop runs.
struct Http
{
    QNetworkAccessManager manager;

    struct Answer
    {
        int status = 0;
        QByteArray body;
    };

    QNetworkReply *get(const QString &url, const QByteArray &timeout_header = {})
    {
        QNetworkRequest request { QUrl(url) };
        if (!timeout_header.isEmpty())
            request.setRawHeader("X-Prometheus-Scrape-Timeout-Seconds", timeout_header);
        return manager.get(request);
    }
    static Answer wait(QNetworkReply *reply, int timeout_ms = 15000)
    {
        QElapsedTimer clock;
        clock.start();
        while (!reply->isFinished() && clock.elapsed() < timeout_ms)
            QTest::qWait(5);
        Answer answer;
        answer.status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
        answer.body = reply->readAll();
        reply->deleteLater();
        return answer;
    }
    Answer fetch(const QString &url, const QByteArray &timeout_header = {})
    {
        return wait(get(url, timeout_header));
    }
};

// kz-orba-cli serve on a free port of the loopback, ended (and checked to end cleanly) with the
// test.
struct Exporter
{
    CliProcess process;
    QString base;

    explicit Exporter(CliSetup setup = own_folder)
        : process(std::move(setup))
    { }
    // words: the program's options; serve_words: serve's own, after --listen.
    bool start(const QStringList &words, const QStringList &serve_words = {})
    {
        static const QRegularExpression serving("serving \\d+ receivers on (https?://[^/]+)/");
        return process.start(
                   words + QStringList { "serve", "--listen", "127.0.0.1:0" } + serve_words)
            && process.wait_for_output([&](const QString &out) {
                   base = serving.match(out).captured(1);
                   return !base.isEmpty();
               });
    }
    // SIGTERM, and the exit status it ends with.
    int stop()
    {
        process.send(SIGTERM);
        return process.finish(5000).status;
    }
    ~Exporter() { stop(); }
};

// A value of the text format: the number after "name{labels} " or "name ".
inline std::optional<double> sample(const QByteArray &body, const QByteArray &series)
{
    for (const QByteArray &line : body.split('\n')) {
        if (line.startsWith(series + ' '))
            return line.mid(series.size() + 1).toDouble();
    }
    return std::nullopt;
}

} // namespace watch_test
