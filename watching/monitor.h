#pragma once

#include "running/targets.h"

#include <QHostAddress>
#include <QList>

class QTextStream;
class TraceWriter;

namespace process {
class Interrupts;
}

// Running status, watch and serve once their words are checked: the receivers and how to look at
// them, to the end and an exit status.
namespace watching {

using running::Target;

struct MonitorRequest
{
    QList<Target> targets;
    int jobs = 1; // lines probed at once
    bool json = false;
    int interval_ms = 30000; // watch
    QHostAddress listen_address = QHostAddress(QHostAddress::LocalHost); // serve
    quint16 listen_port = 9731; // serve
    int idle_timeout_s = 30; // serve: how long a connection may send nothing
    QString web_config; // serve: the web configuration file (TLS, users); empty for none
    TraceWriter *trace = nullptr;
    // watch: the descriptor out writes to, asked after each round whether its reader has gone
    // (then the watch ends as a pipe's writer ends); -1: not asked.
    int output_descriptor = -1;
};

// status: one probe of each receiver; results on out (text lines, or one JSON document), the
// exit status of the worst state.
int run_status(const MonitorRequest &request, QTextStream &out, QTextStream &err);

// watch: a probe every interval, the changes on out as they come (text, or one JSON object a
// line), until stop is interrupted (SIGINT, SIGTERM or SIGHUP); 0 then, or 1 when out cannot be
// written. Without stop it runs until the process ends.
int run_watch(
    const MonitorRequest &request, QTextStream &out, QTextStream &err, process::Interrupts *stop);

// serve: the Prometheus exporter until stop is interrupted; 0 then; 2 when its web configuration
// cannot be used; 3 when it cannot listen. It serves on the socket a service manager hands over,
// when one does, and on listen_address otherwise.
int run_serve(
    const MonitorRequest &request, QTextStream &out, QTextStream &err, process::Interrupts *stop);

} // namespace watching
