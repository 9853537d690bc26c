#include "app/receive_log.h"

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QEvent>
#include <QHeaderView>
#include <QKeyEvent>
#include <QScrollBar>
#include <QTableView>

#include <algorithm>

namespace {

// Texts the fixed columns are at least as wide as, so that they keep their width from the first
// row on.
const QString time_sample = QStringLiteral("00:00:00.000");
const QString ms_sample = QStringLiteral("9999");
// Typical exchanges that the log's preferred width shows whole: the receiver's longest commands
// with long values.
const QStringList sent_samples
    = { QStringLiteral("WP_InputPrefer[?]$\\x0D"), QStringLiteral("WP_DisplayMode[?]$\\x0D") };
const QStringList reply_samples = { QStringLiteral("WP_InputPrefer[1920x1080]$\\x0D"),
    QStringLiteral("WP_DisplayMode[Always ON]$\\x0D") };
const QStringList line_samples = { QStringLiteral("COM9") };
const QStringList outcome_samples = { QStringLiteral("no reply"), QStringLiteral("too long") };

} // namespace

ReceiveLog::ReceiveLog(QTableView *view, int max_rows, QObject *parent)
    : QObject(parent)
    , view_(view)
    , model_(max_rows)
{
    view_->setModel(&model_);
    view_->setEditTriggers(QAbstractItemView::NoEditTriggers);
    view_->setSelectionBehavior(QAbstractItemView::SelectRows);
    view_->setSelectionMode(QAbstractItemView::SingleSelection);
    // Tab leaves the log for the next control instead of walking its cells.
    view_->setTabKeyNavigation(false);
    view_->setWordWrap(false);
    view_->setVerticalScrollMode(QAbstractItemView::ScrollPerItem);
    view_->setHorizontalScrollMode(QAbstractItemView::ScrollPerPixel);
    view_->verticalHeader()->hide();
    view_->verticalHeader()->setMinimumSectionSize(1);
    view_->verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    QHeaderView *header = view_->horizontalHeader();
    header->setSectionResizeMode(QHeaderView::Fixed);
    header->setStretchLastSection(false);
    header->setHighlightSections(false);
    header->setMinimumSectionSize(1);

    auto *copy_action = new QAction(QStringLiteral("Copy"), view_);
    copy_action->setShortcut(QKeySequence::Copy);
    copy_action->setShortcutContext(Qt::WidgetShortcut);
    connect(copy_action, &QAction::triggered, this, &ReceiveLog::copy);
    view_->addAction(copy_action);
    view_->setContextMenuPolicy(Qt::ActionsContextMenu);

    // Sizes follow the view's font and the width of its rows' area: its style sheet's font comes
    // with its polish; the rows' area has its new size only once the view has laid it out.
    view_->installEventFilter(this);
    view_->viewport()->installEventFilter(this);
    measure_all();
}

void ReceiveLog::append_line(const QString &trace_line)
{
    QScrollBar *bar = view_->verticalScrollBar();
    // At the end (or with nothing to scroll) the log follows the newest row; scrolled up to read,
    // it stays on the rows being read, also while the oldest rows go.
    const bool follow = bar->value() >= bar->maximum();
    const int dropped = model_.append_line(trace_line);
    const int row = model_.rowCount() - 1;
    if (model_.is_note(row))
        view_->setSpan(
            row, ReceiveLogModel::Sent, 1, ReceiveLogModel::column_count - ReceiveLogModel::Sent);
    measure_row(row);
    fit_columns();
    if (follow)
        view_->scrollToBottom();
    else if (dropped > 0)
        bar->setValue(bar->value() - dropped);
}

void ReceiveLog::clear()
{
    view_->clearSpans();
    model_.clear();
    measure_all();
}

int ReceiveLog::preferred_width() const
{
    using C = ReceiveLogModel::Column;
    const QHeaderView *header = view_->horizontalHeader();
    const struct
    {
        C column;
        QStringList samples;
    } columns[] = { { C::Time, { time_sample } }, { C::Line, line_samples },
        { C::Sent, sent_samples }, { C::Reply, reply_samples }, { C::Outcome, outcome_samples },
        { C::Ms, { ms_sample } } };
    int width = 0;
    for (const auto &c : columns) {
        int column_width = header->sectionSizeHint(c.column);
        for (const QString &sample : c.samples)
            column_width = std::max(column_width, text_width(sample));
        width += column_width;
    }
    // The frame and the vertical scroll bar around the rows.
    return width + view_->width() - view_->viewport()->width();
}

QString ReceiveLog::selected_lines() const
{
    QModelIndexList rows = view_->selectionModel()->selectedRows();
    std::sort(rows.begin(), rows.end(),
        [](const QModelIndex &a, const QModelIndex &b) { return a.row() < b.row(); });
    QString text;
    for (const QModelIndex &index : rows)
        text += model_.trace_line(index.row()) + QLatin1Char('\n');
    return text;
}

void ReceiveLog::copy() const
{
    const QString text = selected_lines();
    if (!text.isEmpty())
        QApplication::clipboard()->setText(text);
}

bool ReceiveLog::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == view_) {
        switch (event->type()) {
        case QEvent::KeyPress:
            // The view's own Ctrl+C would copy one cell's text, not the row's trace line.
            if (static_cast<QKeyEvent *>(event)->matches(QKeySequence::Copy)) {
                copy();
                return true;
            }
            break;
        case QEvent::FontChange:
        case QEvent::StyleChange:
        case QEvent::Polish:
            measure_all();
            break;
        case QEvent::Show:
            fit_columns();
            break;
        case QEvent::FocusIn:
            select_on_focus(static_cast<QFocusEvent *>(event)->reason());
            break;
        default:
            break;
        }
    } else if (watched == view_->viewport() && event->type() == QEvent::Resize) {
        fit_columns();
    }
    return QObject::eventFilter(watched, event);
}

void ReceiveLog::select_on_focus(Qt::FocusReason reason)
{
    // Reached by keyboard with no row chosen, the log chooses the lowest row in sight (the newest
    // while it follows them), so that the arrows start from where the reader is and Ctrl+C has a
    // row to copy. A click chooses its own row.
    if (reason == Qt::MouseFocusReason || model_.rowCount() == 0
        || view_->selectionModel()->hasSelection())
        return;
    const QRect rows = view_->viewport()->rect();
    QModelIndex index = view_->indexAt(QPoint(rows.left() + 1, rows.bottom() - 1));
    if (!index.isValid())
        index = model_.index(model_.rowCount() - 1, 0);
    // Its first column in sight, so that choosing it does not scroll sideways.
    index = model_.index(index.row(), std::max(0, view_->columnAt(rows.left() + 1)));
    view_->selectionModel()->setCurrentIndex(
        index, QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
}

int ReceiveLog::text_width(const QString &text) const
{
    // The item delegate keeps a margin on either side of a cell's text, and a pixel more guards
    // against rounding that would cut the text's last letter.
    const int margin
        = view_->style()->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, view_) + 1;
    return view_->fontMetrics().horizontalAdvance(text) + 2 * margin + 2;
}

void ReceiveLog::measure_row(int row)
{
    using C = ReceiveLogModel::Column;
    if (model_.is_note(row)) {
        for (const C column : { C::Time, C::Line })
            widest_[column] = std::max(widest_[column], text_width(model_.cell_text(row, column)));
        widest_note_ = std::max(widest_note_, text_width(model_.cell_text(row, C::Sent)));
        return;
    }
    for (int column = 0; column < ReceiveLogModel::column_count; ++column)
        widest_[column] = std::max(widest_[column], text_width(model_.cell_text(row, column)));
}

void ReceiveLog::measure_all()
{
    // The row height follows the font.
    const int row_height = view_->fontMetrics().height() + 4;
    view_->verticalHeader()->setDefaultSectionSize(row_height);
    widest_.fill(0);
    widest_note_ = 0;
    widest_[ReceiveLogModel::Time] = text_width(time_sample);
    widest_[ReceiveLogModel::Ms] = text_width(ms_sample);
    for (int row = 0; row < model_.rowCount(); ++row)
        measure_row(row);
    fit_columns();
}

void ReceiveLog::fit_columns()
{
    using C = ReceiveLogModel::Column;
    QHeaderView *header = view_->horizontalHeader();
    std::array<int, ReceiveLogModel::column_count> width {};
    for (int column = 0; column < ReceiveLogModel::column_count; ++column)
        width[column] = std::max(widest_[column], header->sectionSizeHint(column));
    // Sent and reply share what the other columns leave of the view.
    const int fixed = width[C::Time] + width[C::Line] + width[C::Outcome] + width[C::Ms];
    const int spare = view_->viewport()->width() - fixed - width[C::Sent] - width[C::Reply];
    if (spare > 0) {
        width[C::Sent] += spare / 2;
        width[C::Reply] += spare - spare / 2;
    }
    // A note spans from "Sent" to the row's end.
    const int spanned = width[C::Sent] + width[C::Reply] + width[C::Outcome] + width[C::Ms];
    if (widest_note_ > spanned)
        width[C::Reply] += widest_note_ - spanned;
    for (int column = 0; column < ReceiveLogModel::column_count; ++column) {
        if (header->sectionSize(column) != width[column])
            header->resizeSection(column, width[column]);
    }
}
