#pragma once

#include "app/receive_log_model.h"

#include <QObject>

#include <array>

class QTableView;

// The receive log as the window shows it: a table over ReceiveLogModel, a row a trace line, in
// the view's own font with rows as high as that font needs. The time, line, outcome and
// millisecond columns are as wide as their texts; the bytes sent and the reply share the rest of
// the view's width, and a column whose text is wider than its share takes what it needs, so a
// row longer than the view scrolls sideways and no byte is cut. A note's text spans from "Sent"
// to the row's end. The newest row is kept in sight unless the reader has scrolled up; Ctrl+C
// (and "Copy" in its context menu) copies the selected row as its trace line.
class ReceiveLog : public QObject
{
    Q_OBJECT
public:
    ReceiveLog(QTableView *view, int max_rows, QObject *parent = nullptr);

    ReceiveLogModel &model() { return model_; }
    const ReceiveLogModel &model() const { return model_; }
    void append_line(const QString &trace_line);
    void clear();
    // The width the view needs to show a typical exchange whole: the longest commands of the
    // receiver with a long value, beside the time, line, outcome and milliseconds.
    int preferred_width() const;
    // The trace lines of the selected rows, in the log's order, each ended by a line end.
    QString selected_lines() const;
    void copy() const;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void measure_row(int row);
    void measure_all();
    void fit_columns();
    void select_on_focus(Qt::FocusReason reason);
    int text_width(const QString &text) const;

    QTableView *view_;
    ReceiveLogModel model_;
    // The widest text of each column so far, and of the notes, in pixels with the cell margins.
    std::array<int, ReceiveLogModel::column_count> widest_ {};
    int widest_note_ = 0;
};
