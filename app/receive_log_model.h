#pragma once

#include <QAbstractTableModel>
#include <QList>
#include <QStringList>

// The rows of the receive log: one trace line each (see link/trace.h), oldest first, at most a
// given number, the oldest dropped first. A row keeps the fields of its line as trace_line() and
// trace_note_line() made them, so the log shows and copies exactly what the trace file gets.
// A transaction row has six fields (time, line, sent, reply, outcome, milliseconds); a note about
// the line itself (an open, a failed open, a Telnet negotiation) has three (time, line, text),
// and its text stands in the "Sent" column, spanning to the row's end where the view allows.
class ReceiveLogModel : public QAbstractTableModel
{
    Q_OBJECT
public:
    enum Column { Time, Line, Sent, Reply, Outcome, Ms, column_count };
    // Data roles beyond Qt's: whether a row is a note (bool), and its whole trace line.
    enum Role { NoteRole = Qt::UserRole + 1, TraceLineRole };

    explicit ReceiveLogModel(int max_rows, QObject *parent = nullptr);

    int max_rows() const { return max_rows_; }
    // Appends the row of one trace line, dropping the oldest rows beyond max_rows; returns how
    // many were dropped.
    int append_line(const QString &trace_line);
    void clear();

    // The trace line of row, as it was appended (fields separated by tabs).
    QString trace_line(int row) const;
    bool is_note(int row) const;
    // The text of a cell as the log shows it (Qt::DisplayRole): the time of day without the
    // date, the milliseconds without their unit (the header names it), every other field as the
    // trace wrote it.
    QString cell_text(int row, int column) const;

    int rowCount(const QModelIndex &parent = {}) const override;
    int columnCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;
    QVariant headerData(
        int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;
    Qt::ItemFlags flags(const QModelIndex &index) const override;

private:
    int max_rows_;
    QList<QStringList> rows_;
};
