#pragma once

#include "link/link_outcome.h"
#include "model/session.h"
#include "model/settings.h"
#include "running/line_state.h"

#include <QElapsedTimer>
#include <QList>
#include <QObject>
#include <QString>
#include <QTimer>

#include <optional>
#include <vector>

// The short look at one receiver that status, watch and the exporter take: a few queries that
// tell a person whether the receiver is there and what it shows, and one state for the whole.
namespace watching {

using model::ReceiverSession;
using model::RunResult;
using model::Setting;
using model::Step;

using running::probe_states;
using running::ProbeState;
using running::state_of_open;
using running::state_word;

// The settings a probe reads, in the order it asks: the transmitter's identification (which
// transmitter is there, and the input list's layout), the receiver's firmware, the display and
// the input source.
QList<const Setting *> probe_settings();
// The probe's queries, with the window's pauses between them.
std::vector<Step> probe_plan();

// What one probe found.
struct ProbeResult
{
    ProbeState state = ProbeState::Unreachable;
    // Each probe setting that was read, in probe order; a value no entry names stays empty, and
    // unlisted holds it as the receiver sent it (escaped).
    struct Value
    {
        const Setting *setting;
        std::optional<QString> value;
        std::optional<QString> unlisted;
    };
    QList<Value> values;
    // The input list's layout, as the transmitter's identification read named it.
    model::InputLayout layout = model::InputLayout::SingleHdmi;
    // Why the state is not answering, for people: the system's reason, or the step's report.
    QString detail;
    // From the start of the open to the end of the last query.
    qint64 round_trip_ms = 0;
    // The line could not be opened because this process had no descriptor left: a fault of the
    // prober, not of the line.
    bool out_of_descriptors = false;

    // The value read for the setting named, if any.
    std::optional<QString> value(const char *name) const;
    // The value as shown: the entry read, or what the receiver sent where no entry names it.
    std::optional<QString> shown(const char *name) const;
    // Whether a value read is one no entry of its list names.
    bool has_unlisted() const;
};

// The probe's result from the outcomes of its run: the values read and the state they tell.
//   network: the line is a gateway on the network.
ProbeResult probe_result(const RunResult &run, bool network);

// One probe of one receiver's line: opens it, runs the probe plan, closes it and reports by
// finished(). Event-driven: many probes can run on one thread. A deadline, when given, ends the
// probe early with what it has found so far.
class ReceiverProbe : public QObject
{
    Q_OBJECT
public:
    ReceiverProbe(const QString &port, const QString &address, TraceWriter *trace,
        std::unique_ptr<Transport> transport = nullptr, QObject *parent = nullptr);
    ~ReceiverProbe() override;

    const QString &port() const { return session_.port(); }
    const QString &address() const { return session_.address(); }

    // Starts the probe; finished() follows from the event loop. deadline_ms 0: no deadline but
    // the link's own (the connect time and each query's reply wait). At the deadline the probe
    // ends with what it has read and the state Deadline (or garbled, when that was found).
    void start(int deadline_ms = 0);
    bool is_finished() const { return finished_; }
    const ProbeResult &result() const { return result_; }
    // What the probe has found so far, as a deadline now would end it; its result once finished.
    ProbeResult result_so_far() const;
    // The most lines the probe's owner keeps open at once, for the reason an open gives when the
    // process runs out of descriptors.
    void set_lines_busy(int lines) { lines_busy_ = lines; }

Q_SIGNALS:
    void finished();

private:
    void finish(ProbeResult result);

    ReceiverSession session_;
    QTimer deadline_;
    QElapsedTimer clock_;
    ProbeResult result_;
    int lines_busy_ = 1;
    bool network_ = false;
    bool opened_ = false;
    bool finished_ = false;
};

} // namespace watching
