#pragma once

#include "app/receive_log_count.h"

#include <QObject>
#include <QStringList>

class PortTooltips;
class Prompts;
class ReceiveLog;
class WindowLink;
class TraceWriter;
namespace Ui {
class frm_main;
}

// The window's side of the link: the COM list and the Connect/Disconnect buttons with their
// colours, the messages about the port, and the receive log with its "C" and "Auto" controls.
// The link tells what happened; this decides what the operator sees.
class PortRow : public QObject
{
    Q_OBJECT
public:
    // How the Connect/Disconnect buttons look.
    enum class Look { Untried, Connected, Disconnected };

    PortRow(Ui::frm_main *ui, WindowLink &link, Prompts &prompts, QObject *parent = nullptr);

    // The receive log keeps at most this many trace lines; the oldest go first.
    static constexpr int max_log_lines = 5000;

    // One row of the receive log (and a line of the trace file) about the line itself rather
    // than a transaction: the time, the line and text, e.g. "opened".
    void log_note(const QString &text);
    // Empties the receive log, as at start-up.
    void clear_log();
    ReceiveLog &receive_log() { return *log_; }

    Look look() const { return look_; }
    // The receive log's auto-clear setting, 0 or 1, as the settings file keeps it.
    int auto_clear() const { return auto_clear_; }
    void set_auto_clear(int value);
    // Characters received since the count last started over (see ReceiveLogCount).
    quint32 rx_count() const { return log_count_.count(); }
    // Start-up: shows the saved port in the list, which connects to it.
    void select_port(int port_no);
    // Also appends every trace line of the receive log to writer (--trace FILE); null stops it.
    // The first line the writer cannot write is told once, on standard error and in the port
    // row's tooltips, and no more lines go to it.
    void set_trace(TraceWriter *writer) { trace_ = writer; }
    // What the port row says about the trace file: empty while it is written well.
    QString trace_note() const { return trace_note_; }
    // While held, messages about the port wait (start-up: until the window is drawn); release()
    // shows the ones that waited, in order.
    void hold_messages() { held_ = true; }
    void release_messages();

    // What the port row says of the line, in its caption row: the chosen entry's line (its name
    // and where it leads), then what became of it (lost, waiting, connected again). A state
    // marked trouble shows in dark red. The whole text is also the label's tooltip, as a long
    // one is cut short to fit.
    void set_line_text(const QString &text);
    void set_line_state(const QString &state, bool trouble = false);
    QString line_shown() const;

Q_SIGNALS:
    void look_changed(PortRow::Look look);

private:
    void cbo_com_Click();
    void cmd_conn_Click(int index);
    void cmd_clear_Click();
    void chk_auto_Click();
    void set_look(Look look);
    void message(const QString &text);
    void trace_failed();
    void write_log_line(const QString &line);
    void show_line();

    Ui::frm_main *ui_;
    WindowLink &link_;
    Prompts &prompts_;
    ReceiveLog *log_ = nullptr;
    TraceWriter *trace_ = nullptr;
    QString trace_note_;
    PortTooltips *tooltips_ = nullptr;
    bool held_ = false;
    QStringList waiting_;
    QString line_text_;
    QString line_state_;
    bool line_trouble_ = false;
    Look look_ = Look::Untried;
    ReceiveLogCount log_count_;
    int auto_clear_ = 0;
    bool com_changed_ = false; // the last cbo_com change has run its handler already
};
