#include "app/port_row.h"

#include "app/line_dialog.h"
#include "app/port_tooltips.h"
#include "app/receive_log.h"
#include "link/port_names.h"
#include "link/trace.h"
#include "link/window_link.h"
#include "section/prompts.h"
#include "ui_frm_main.h"

#include <QAction>
#include <QDir>
#include <QMenu>
#include <QTimer>

#include <cstdio>
#include <utility>

namespace {

const QColor light_grey(192, 192, 192);
const QColor green(0, 192, 0);
const QColor red(255, 0, 0);

void paint_button(QWidget *button, const QColor &colour)
{
    // A flat face with a raised edge, like the solid-colour buttons operators know.
    button->setStyleSheet(
        QStringLiteral("QPushButton { background-color: %1; border: 2px outset %1; }"
                       "QPushButton:pressed { border-style: inset; }")
            .arg(colour.name()));
}

} // namespace

PortRow::PortRow(Ui::frm_main *ui, WindowLink &link, Prompts &prompts, QObject *parent)
    : QObject(parent)
    , ui_(ui)
    , link_(link)
    , prompts_(prompts)
{
    set_look(Look::Untried);
    // The receive log shows the window's traffic: one trace line per transaction, newest last,
    // and a line for each open and failed open of the line. "C" and "Auto" empty it as before;
    // the oldest lines go once it holds a great many.
    log_ = new ReceiveLog(ui_->txt_rx, max_log_lines, this);

    connect(&link_, &WindowLink::opened, this, [this] {
        // A fresh connection counts from nothing; the first poll of the new line comes later.
        log_count_.restart();
        log_note(QStringLiteral("opened"));
        set_look(Look::Connected);
    });
    connect(&link_, &WindowLink::open_failed, this,
        [this](int port_no, const QString &device, const QString &reason) {
            log_note(QStringLiteral("could not be opened: ") + reason);
            set_look(Look::Disconnected);
            message(port_error_text(port_no, device, reason));
        });
    connect(&link_, &WindowLink::disconnected, this, [this] { set_look(Look::Disconnected); });
    connect(&link_, &WindowLink::line_lost, this, [this] { set_look(Look::Disconnected); });
    connect(&link_, &WindowLink::refused_not_open, this, [this] {
        prompts_.message(QStringLiteral("RS232 is disconnected !"), Prompts::Icon::Critical);
    });
    // The count behind "Auto" starts over with each waiting command and takes every poll's
    // bytes; a poll that empties the log does so before the line of the transaction it ends.
    connect(&link_, &WindowLink::wait_began, this, [this] { log_count_.restart(); });
    connect(&link_, &WindowLink::received, this, [this](const QByteArray &bytes) {
        if (log_count_.take(bytes.size()))
            log_->clear();
    });
    connect(&link_, &WindowLink::traced, this, [this](const TraceRecord &record) {
        write_log_line(trace_line(port_name(link_.port_no()), record));
    });
    connect(&link_, &WindowLink::noted, this, &PortRow::log_note);

    connect(ui_->cbo_com, &QComboBox::currentIndexChanged, this, [this] {
        com_changed_ = true;
        cbo_com_Click();
    });
    // Choosing the entry already shown reconnects too; a change has already run the handler.
    connect(ui_->cbo_com, &QComboBox::activated, this, [this] {
        if (!com_changed_)
            cbo_com_Click();
        com_changed_ = false;
    });
    tooltips_ = new PortTooltips(ui_->cbo_com);
    // Where an entry leads is chosen from its context menu (the menu key or Shift+F10 on the
    // list) or Ctrl+L anywhere in the window.
    line_action_ = new QAction(QStringLiteral("&Line of COM1:…"), ui_->cbo_com->window());
    line_action_->setObjectName(QStringLiteral("act_line"));
    line_action_->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_L));
    line_action_->setShortcutContext(Qt::WindowShortcut);
    ui_->cbo_com->window()->addAction(line_action_);
    connect(line_action_, &QAction::triggered, this, [this] { open_line_dialog(); });
    ui_->cbo_com->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(ui_->cbo_com, &QWidget::customContextMenuRequested, this, [this](const QPoint &at) {
        QMenu menu(ui_->cbo_com);
        menu.addAction(line_action_);
        menu.exec(ui_->cbo_com->mapToGlobal(at));
    });
    connect(ui_->cbo_com, &QComboBox::currentIndexChanged, this, [this](int index) {
        line_action_->setText(
            QStringLiteral("&Line of %1…").arg(port_entry(std::max(index, 0) + 1)));
    });
    connect(ui_->cmd_conn_0, &QPushButton::clicked, this, [this] { cmd_conn_Click(0); });
    connect(ui_->cmd_conn_1, &QPushButton::clicked, this, [this] { cmd_conn_Click(1); });
    connect(ui_->cmd_clear, &QPushButton::clicked, this, &PortRow::cmd_clear_Click);
    connect(ui_->chk_auto, &QCheckBox::stateChanged, this, &PortRow::chk_auto_Click);
}

void PortRow::set_auto_clear(int value)
{
    auto_clear_ = value;
    log_count_.set_auto_clear(value == 1);
}

void PortRow::select_port(int port_no)
{
    if (port_no <= 0)
        return;
    ui_->cbo_com->setCurrentIndex(port_no - 1);
    com_changed_ = false;
    show_entry_line();
}

void PortRow::cbo_com_Click()
{
    link_.set_port_no(ui_->cbo_com->currentIndex() + 1);
    show_entry_line();
    link_.set_comm();
}

void PortRow::show_entry_line()
{
    const int port_no = link_.port_no();
    if (port_no < 1 || port_no > port_count) {
        set_line_text(QString());
        return;
    }
    const PortChoice choice = resolve_port(port_no);
    set_line_text(line_description(port_no, choice));
    const QString settings = line_settings_text(choice);
    ui_->lab_wprx_rs232->setText(settings);
    ui_->lab_wprx_rs232->setToolTip(
        choice.device.startsWith(QStringLiteral("tcp://"), Qt::CaseInsensitive)
            ? QStringLiteral("A raw TCP gateway passes bytes only: its serial side runs at the "
                             "speed and framing the gateway is configured with (the receiver "
                             "wants 115200,8,N,1).")
            : QStringLiteral("The line settings the window sets: 115200 bit/s, 8 data bits, no "
                             "parity, 1 stop bit."));
}

void PortRow::open_line_dialog(int port_no)
{
    if (dialog_) {
        dialog_->raise();
        dialog_->activateWindow();
        return;
    }
    if (port_no < 1 || port_no > port_count)
        port_no = std::max(ui_->cbo_com->currentIndex(), 0) + 1;
    PortLines lines;
    QString why;
    const QString path = port_lines_file();
    if (!path.isEmpty() && !read_port_lines(path, &lines, &why)) {
        // Rewriting a damaged file would drop what its other lines say.
        prompts_.message(
            QStringLiteral("%1\r\nMend or remove the file to choose lines here.").arg(why),
            Prompts::Icon::Critical);
        return;
    }
    const QByteArray variable = "KZ_ORBA_COM" + QByteArray::number(port_no);
    dialog_ = new LineDialog(port_no, lines.value(port_no),
        qEnvironmentVariable(variable.constData()), prompts_, ui_->cbo_com->window());
    dialog_->setAttribute(Qt::WA_DeleteOnClose);
    // Connecting waits for a gateway in a loop of its own, which would delete the dialog under
    // its accept(): the choice is taken once the dialog is done.
    connect(dialog_, &QDialog::accepted, this, [this] {
        QTimer::singleShot(0, this, [this, port_no = dialog_->port_no(), line = dialog_->line()] {
            line_chosen(port_no, line);
        });
    });
    connect(dialog_, &QObject::destroyed, this, [this] { dialog_ = nullptr; });
    dialog_->open();
}

void PortRow::line_chosen(int port_no, const PortLine &line)
{
    const QString path = port_lines_file();
    PortLines lines;
    QString why;
    if (path.isEmpty())
        why = QStringLiteral("The window has no folder to keep the line of %1 in.")
                  .arg(port_entry(port_no));
    if (path.isEmpty() || !read_port_lines(path, &lines, &why)) {
        prompts_.message(why, Prompts::Icon::Critical);
        return;
    }
    if (line.automatic())
        lines.remove(port_no);
    else
        lines.insert(port_no, line);
    if (!write_port_lines(path, lines, &why)) {
        prompts_.message(QStringLiteral("The line of %1 cannot be saved to %2: %3")
                             .arg(port_entry(port_no), QDir::toNativeSeparators(path), why),
            Prompts::Icon::Critical);
        return;
    }
    // As choosing the entry in the list: the port row follows, and the line is (re)connected.
    if (ui_->cbo_com->currentIndex() != port_no - 1) {
        ui_->cbo_com->setCurrentIndex(port_no - 1);
        com_changed_ = false;
    } else {
        cbo_com_Click();
    }
}

void PortRow::cmd_conn_Click(int index)
{
    if (index == 0) {
        // The entry's line is told again: a room may have moved in its ports file.
        show_entry_line();
        link_.set_comm();
    } else
        link_.disconnect_port();
}

void PortRow::log_note(const QString &text)
{
    write_log_line(trace_note_line(port_name(link_.port_no()), QDateTime::currentDateTime(), text));
}

void PortRow::clear_log()
{
    log_->clear();
}

void PortRow::cmd_clear_Click()
{
    log_->clear();
    link_.clear_rx();
    log_count_.restart();
}

void PortRow::chk_auto_Click()
{
    set_auto_clear(ui_->chk_auto->isChecked() ? 1 : 0);
}

void PortRow::set_look(Look look)
{
    look_ = look;
    paint_button(ui_->cmd_conn_0, look == Look::Connected ? green : light_grey);
    paint_button(ui_->cmd_conn_1, look == Look::Disconnected ? red : light_grey);
    Q_EMIT look_changed(look);
}

void PortRow::message(const QString &text)
{
    if (held_)
        waiting_ << text;
    else
        prompts_.message(text, Prompts::Icon::None);
}

void PortRow::release_messages()
{
    held_ = false;
    const QStringList texts = std::exchange(waiting_, {});
    for (const QString &text : texts)
        prompts_.message(text, Prompts::Icon::None);
}

// A line of the receive log, also written to the trace file until that fails once.
void PortRow::write_log_line(const QString &line)
{
    log_->append_line(line);
    if (trace_ && trace_note_.isEmpty()) {
        trace_->write_line(line);
        if (!trace_->failure().isEmpty())
            trace_failed();
    }
}

void PortRow::trace_failed()
{
    trace_note_
        = QStringLiteral("The trace file %1 cannot be written (%2): no more lines go to it.")
              .arg(QDir::toNativeSeparators(trace_->path()), trace_->failure());
    std::fprintf(stderr, "kz-orba-ctrl: %s\n", qPrintable(trace_note_));
    std::fflush(stderr);
    tooltips_->set_note(trace_note_);
    for (QWidget *row :
        { static_cast<QWidget *>(ui_->lab_wprx_rs232), static_cast<QWidget *>(ui_->fra_rs232_port),
            static_cast<QWidget *>(ui_->cmd_conn_0), static_cast<QWidget *>(ui_->cmd_conn_1) })
        row->setToolTip(trace_note_);
}

void PortRow::set_line_text(const QString &text)
{
    line_text_ = text;
    show_line();
}

void PortRow::set_line_state(const QString &state, bool trouble)
{
    line_state_ = state;
    line_trouble_ = trouble;
    show_line();
}

QString PortRow::line_shown() const
{
    if (line_state_.isEmpty())
        return line_text_;
    if (line_text_.isEmpty())
        return line_state_;
    return QStringLiteral("%1: %2").arg(line_text_, line_state_);
}

void PortRow::show_line()
{
    // The caption row has room for one of the two: what became of the line, when anything did,
    // as it is what the operator has to know now; else the line itself. The tooltip has both.
    QLabel *label = ui_->lab_line;
    const QString whole = line_shown();
    label->setToolTip(whole);
    label->setStyleSheet(line_trouble_ ? QStringLiteral("color: rgb(192, 0, 0);") : QString());
    const QFontMetrics metrics = label->fontMetrics();
    label->setText(line_state_.isEmpty()
            ? metrics.elidedText(line_text_, Qt::ElideMiddle, label->width())
            : metrics.elidedText(line_state_, Qt::ElideRight, label->width()));
}
