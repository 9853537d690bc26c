/*
 * Keeps each trace line as its tab-separated fields in a bounded list, oldest first, and offers
 * them to Qt views as a six-column table. append_line trims from the front before it inserts, so
 * views get a removal and then an insertion, and it returns how many rows went so the view can
 * hold its scroll position. cell_text shapes fields for display, while trace_line joins the
 * untouched fields again, so a copy gives back the line exactly as appended.
 */
#include "app/receive_log_model.h"

namespace {

// Fields of a note's trace line (a transaction's has one for each column).
constexpr int note_fields = 3;
// "yyyy-MM-dd " before the time of day in a trace line's first field.
constexpr int date_length = 11;

} // namespace

ReceiveLogModel::ReceiveLogModel(int max_rows, QObject *parent)
    : QAbstractTableModel(parent)
    , max_rows_(qMax(1, max_rows))
{ }

int ReceiveLogModel::append_line(const QString &trace_line)
{
    QStringList fields = trace_line.split(QLatin1Char('\t'));
    int dropped = 0;
    if (rows_.size() >= max_rows_) {
        // With 500 rows and a limit of 500, dropped is 500 - 500 + 1 = 1, so after the insert the
        // list holds exactly the limit again.
        dropped = static_cast<int>(rows_.size()) - max_rows_ + 1;
        // The removal is signalled before the insert so attached views drop their rows first; the
        // count returned lets ReceiveLog move its scroll bar up by as many rows.
        beginRemoveRows({}, 0, dropped - 1);
        rows_.remove(0, dropped);
        endRemoveRows();
    }
    const int row = static_cast<int>(rows_.size());
    beginInsertRows({}, row, row);
    rows_.append(std::move(fields));
    endInsertRows();
    return dropped;
}

void ReceiveLogModel::clear()
{
    // An empty model is not reset, so views are spared a needless reset.
    if (rows_.isEmpty())
        return;
    beginResetModel();
    rows_.clear();
    endResetModel();
}

QString ReceiveLogModel::trace_line(int row) const
{
    if (row < 0 || row >= rows_.size())
        return {};
    // split keeps empty fields, so joining with tabs rebuilds the appended line unchanged.
    return rows_[row].join(QLatin1Char('\t'));
}

bool ReceiveLogModel::is_note(int row) const
{
    // A row is a note only by having exactly three fields; any other count is treated as a
    // transaction.
    return row >= 0 && row < rows_.size() && rows_[row].size() == note_fields;
}

QString ReceiveLogModel::cell_text(int row, int column) const
{
    if (row < 0 || row >= rows_.size() || column < 0 || column >= column_count)
        return {};
    const QStringList &fields = rows_[row];
    // A note has fewer fields than columns, so its Reply, Outcome and Ms cells come out empty
    // here.
    if (column >= fields.size())
        return {};
    const QString &field = fields[column];
    if (column == Time)
        return field.mid(date_length);
    // Only a trailing " ms" is chopped: "42 ms" shows as "42", any other text as it stands.
    if (column == Ms && field.endsWith(QLatin1String(" ms")))
        return field.chopped(3);
    return field;
}

int ReceiveLogModel::rowCount(const QModelIndex &parent) const
{
    // A flat table: no index has children.
    return parent.isValid() ? 0 : static_cast<int>(rows_.size());
}

int ReceiveLogModel::columnCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : column_count;
}

QVariant ReceiveLogModel::data(const QModelIndex &index, int role) const
{
    if (!index.isValid() || index.row() >= rows_.size())
        return {};
    switch (role) {
    case Qt::DisplayRole:
        return cell_text(index.row(), index.column());
    case Qt::ToolTipRole:
        // The date the time column leaves out.
        if (index.column() == Time)
            return rows_[index.row()].constFirst();
        return {};
    case Qt::TextAlignmentRole:
        // Millisecond counts align right so their digits line up; a note's cells stay
        // left-aligned.
        if (index.column() == Ms && !is_note(index.row()))
            return QVariant::fromValue(Qt::AlignRight | Qt::AlignVCenter);
        return QVariant::fromValue(Qt::AlignLeft | Qt::AlignVCenter);
    case NoteRole:
        return is_note(index.row());
    case TraceLineRole:
        return trace_line(index.row());
    default:
        return {};
    }
}

QVariant ReceiveLogModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (orientation != Qt::Horizontal)
        return {};
    // The ms header is right-aligned to sit over its right-aligned cells.
    if (role == Qt::TextAlignmentRole)
        return QVariant::fromValue(
            (section == Ms ? Qt::AlignRight : Qt::AlignLeft) | Qt::AlignVCenter);
    if (role != Qt::DisplayRole)
        return {};
    switch (section) {
    case Time:
        return QStringLiteral("Time");
    case Line:
        return QStringLiteral("Line");
    case Sent:
        return QStringLiteral("Sent");
    case Reply:
        return QStringLiteral("Reply");
    case Outcome:
        return QStringLiteral("Outcome");
    case Ms:
        return QStringLiteral("ms");
    default:
        return {};
    }
}

Qt::ItemFlags ReceiveLogModel::flags(const QModelIndex &index) const
{
    if (!index.isValid())
        return Qt::NoItemFlags;
    // No ItemIsEditable flag, so cells can be selected but never edited.
    return Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemNeverHasChildren;
}
