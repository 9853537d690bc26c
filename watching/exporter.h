#pragma once

#include "running/targets.h"
#include "running/task_pool.h"
#include "watching/basic_auth.h"
#include "watching/http_server.h"
#include "watching/probe.h"

#include <QByteArray>
#include <QDeadlineTimer>
#include <QHash>
#include <QHostAddress>
#include <QList>
#include <QObject>
#include <QString>
#include <QTimer>

#include <array>
#include <functional>
#include <memory>

class TraceWriter;

// The Prometheus exporter of kz-orba-cli serve: a receiver is probed only when Prometheus asks
// for it (GET /probe?target=NAME), in the multi-target pattern, so that Prometheus schedules,
// stores and alerts. Only the targets of its own ports file can be probed; any other name is
// refused with 400 and no line is opened.
namespace watching {

using running::Target;

// A probe's answer in Prometheus's text format (version 0.0.4).
QByteArray probe_metrics(const ProbeResult &result);

// How long a scrape may wait for its probe when Prometheus sends its timeout (the header
// X-Prometheus-Scrape-Timeout-Seconds), counted from the scrape's arrival: a little less, so that
// the answer arrives in time; 0 for no header (the link's own limits then bound the probe).
int probe_deadline_ms(const QByteArray &scrape_timeout_header);

// The connections the exporter serves at once for a limit of open files (-1: none known) when
// `jobs` lines are probed at once: what the lines and the process's own files leave, so that a
// flood of connections cannot take the descriptors a probe needs.
int connection_bound(long descriptor_limit, int jobs);

class Exporter : public QObject
{
    Q_OBJECT
public:
    // jobs: the most lines probed at once; further probes wait their turn.
    // users: who may ask (user, bcrypt hash); none: anyone who reaches the listener.
    Exporter(QList<Target> targets, int jobs, TraceWriter *trace, HttpServer::Options options,
        const QList<QPair<QString, QByteArray>> &users = {}, QObject *parent = nullptr);
    ~Exporter() override;

    // Starts listening. False with the reason.
    bool listen(const QHostAddress &address, quint16 port, QString *error);
    // Starts serving on a socket a service manager handed over.
    bool listen_on(qintptr socket, QString *error);
    quint16 port() const { return http_.port(); }

    // The exporter's own counters, as /metrics shows them.
    QByteArray own_metrics() const;

    // How the probes are made; by default on the real lines. For tests.
    using MakeProbe = std::function<std::unique_ptr<ReceiverProbe>(const Target &)>;
    void set_make_probe(MakeProbe make) { make_probe_ = std::move(make); }

private:
    // A scrape waiting for a probe, and when Prometheus stops waiting for it.
    struct Waiter
    {
        std::shared_ptr<HttpReply> reply;
        QDeadlineTimer due;
    };
    // One line's probe: running or waiting for its turn, with every scrape that waits for it.
    struct LineProbe
    {
        Target target;
        int task = 0; // its place in the pool
        std::unique_ptr<ReceiverProbe> probe;
        QList<Waiter> waiters;
        QTimer due; // the next waiter's deadline
    };

    void serve(const HttpRequest &request, const std::shared_ptr<HttpReply> &reply);
    void probe_request(const HttpRequest &request, const std::shared_ptr<HttpReply> &reply);
    void start(const QString &address);
    void probe_done(const QString &address);
    // Answers the scrapes whose deadline has come with what the probe has found so far.
    void deadlines_passed(const QString &address);
    void arm(LineProbe &line);

    QList<Target> targets_;
    running::TaskPool pool_;
    TraceWriter *trace_;
    HttpServer http_;
    PasswordCheck passwords_;
    MakeProbe make_probe_;
    // By the address opened, so that two names of one line share its probe.
    QHash<QString, std::shared_ptr<LineProbe>> lines_;

    // Counters.
    std::array<quint64, std::size(probe_states)> probes_by_state_ {};
    quint64 refused_ = 0;
    quint64 unauthorized_ = 0;
    quint64 shared_ = 0;
    quint64 abandoned_ = 0;
    quint64 cut_short_ = 0;
    quint64 out_of_descriptors_ = 0;
};

} // namespace watching
