// The receive log as it is seen: its columns share the window's width and each text fits its
// cell, it grows with the window, a row longer than the view scrolls sideways, the newest row
// stays in sight unless the reader scrolled up, and rows and headings follow the font. Run at the
// normal font and again at a large one (QT_FONT_DPI).
#include "app/receive_log.h"
#include "link/trace.h"
#include "tests/support/window_fixture.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QHeaderView>
#include <QScrollBar>
#include <QTableView>
#include <QTest>

using namespace Qt::StringLiterals;

namespace {

QString exchange(const QByteArray &sent, const QByteArray &received, int ms = 3)
{
    TraceRecord r;
    r.started = QDateTime(QDate(2026, 12, 10), QTime(23, 59, 58, 876));
    r.sent = sent;
    r.received = received;
    r.outcome = received.isEmpty() ? Outcome::NoReply : Outcome::Replied;
    r.elapsed_ms = ms;
    return trace_line(u"COM1"_s, r);
}

// Typical traffic: the longest prefixes of the command set with values as the receiver gives
// them, a picture value, a note of the line.
QStringList typical_rows()
{
    return { trace_note_line(u"COM1"_s, QDateTime::currentDateTime(), u"opened"_s),
        exchange("WP_PictureBri[?]$\r", "WP_PictureBri[50]$\r"),
        exchange("WP_InputPrefer[?]$\r", "WP_InputPrefer[Hdmi1]$\r", 151),
        exchange("WP_DisplayMode[?]$\r", "WP_DisplayMode[Always ON]$\r", 12),
        exchange("WP_AutoDispOff[?]$\r", "", 302), exchange("WP_Aspect[4:3]$\r", "") };
}

// Whether every cell's text is shown whole in its cell (a note's across its span).
QString first_cut_cell(const QTableView *view)
{
    const auto *model = static_cast<const ReceiveLogModel *>(view->model());
    const QFontMetrics fm = view->fontMetrics();
    for (int row = 0; row < model->rowCount(); ++row) {
        for (int column = 0; column < model->columnCount(); ++column) {
            const QString text = model->cell_text(row, column);
            if (text.isEmpty())
                continue;
            int width = view->columnWidth(column);
            if (model->is_note(row))
                for (int c = column + 1; c < model->columnCount(); ++c)
                    width += view->columnWidth(c);
            if (fm.horizontalAdvance(text) + 4 > width)
                return u"row %1, column %2: %3"_s.arg(row).arg(column).arg(text);
        }
    }
    return {};
}

int header_length(const QTableView *view)
{
    return view->horizontalHeader()->length();
}

// A bare table with the log on it, shown, in a given font.
struct BareLog
{
    explicit BareLog(int max_rows = 5000)
        : log(&view, max_rows)
    {
        view.resize(500, 200);
        view.show();
    }
    QTableView view;
    ReceiveLog log;
};

} // namespace

class TestReceiveLogView : public QObject
{
    Q_OBJECT

    std::unique_ptr<WindowFixture> fx;

    // The window with its log shown at the normal size, holding typical rows.
    bool open_with_typical_rows()
    {
        WindowFixture::Options options;
        options.start_sim = false;
        fx = std::make_unique<WindowFixture>(options);
        QString report;
        if (!fx->start(&report)) {
            qWarning("%s", qPrintable(report));
            return false;
        }
        fx->window->port_row().clear_log();
        fx->window->show_log(true);
        if (!QTest::qWaitForWindowExposed(fx->window.get()))
            return false;
        for (const QString &line : typical_rows())
            fx->window->port_row().receive_log().append_line(line);
        return true;
    }

private Q_SLOTS:
    void cleanup() { fx.reset(); }

    // At the normal size every column of typical traffic is in sight, whole, without scrolling.
    void columns_fit_the_window_at_the_normal_size()
    {
        QVERIFY(open_with_typical_rows());
        QTableView *view = fx->ui->txt_rx;
        QVERIFY(fx->window->log_shown());
        QVERIFY2(header_length(view) <= view->viewport()->width(),
            qPrintable(u"%1 > %2"_s.arg(header_length(view)).arg(view->viewport()->width())));
        QCOMPARE(view->horizontalScrollBar()->maximum(), 0);
        const QString cut = first_cut_cell(view);
        QVERIFY2(cut.isEmpty(), qPrintable(cut));
        // Headings are shown whole too.
        const QFontMetrics header_fm = view->horizontalHeader()->fontMetrics();
        for (int column = 0; column < view->model()->columnCount(); ++column) {
            const QString title = view->model()->headerData(column, Qt::Horizontal).toString();
            QVERIFY2(
                header_fm.horizontalAdvance(title) < view->columnWidth(column), qPrintable(title));
        }
        // The note's text spans from "Sent" to the row's end.
        QCOMPARE(view->columnSpan(0, ReceiveLogModel::Sent), 4);
        QCOMPARE(view->columnSpan(1, ReceiveLogModel::Sent), 1);
    }

    // Wider and taller, the window gives the log all it gains, "C" and "Auto" stay beside it,
    // and the sections above keep their place.
    void log_grows_with_the_window()
    {
        QVERIFY(open_with_typical_rows());
        QTableView *view = fx->ui->txt_rx;
        const QRect log_before = view->geometry();
        const int width_before = fx->window->width();
        const int beside = width_before - (log_before.x() + log_before.width());
        const QRect clear_before = fx->ui->cmd_clear->geometry();
        const QRect auto_before = fx->ui->chk_auto->geometry();
        const QRect section_before = fx->ui->fra_wp_ctrl->geometry();
        const int reply_before = view->columnWidth(ReceiveLogModel::Reply);
        fx->window->resize(fx->window->width() + 240, fx->window->height() + 150);
        QTRY_COMPARE(view->width(), log_before.width() + 240);
        QCOMPARE(view->height(), log_before.height() + 150);
        QCOMPARE(view->pos(), log_before.topLeft());
        QCOMPARE(fx->ui->cmd_clear->geometry(), clear_before.translated(240, 0));
        QCOMPARE(fx->ui->chk_auto->geometry(), auto_before.translated(240, 0));
        QCOMPARE(fx->ui->fra_wp_ctrl->geometry(), section_before);
        // The columns of bytes take the new width; the row still fits.
        QTRY_VERIFY(view->columnWidth(ReceiveLogModel::Reply) > reply_before);
        QCOMPARE(header_length(view), view->viewport()->width());
        // Not narrower than designed; the log keeps its distance to the window's right edge.
        fx->window->resize(100, fx->window->height());
        QTRY_COMPARE(fx->window->width(), fx->window->minimumWidth());
        QCOMPARE(view->x() + view->width() + beside, fx->window->width());
        QCOMPARE(fx->ui->cmd_clear->geometry(),
            clear_before.translated(fx->window->width() - width_before, 0));
    }

    // A row longer than the view makes its column as wide as its text and a scroll bar appears;
    // emptied, the log fits the view again.
    void a_longer_row_scrolls_sideways()
    {
        QVERIFY(open_with_typical_rows());
        QTableView *view = fx->ui->txt_rx;
        ReceiveLog &log = fx->window->port_row().receive_log();
        log.append_line(exchange("WP_Info[?]$\r", "WP_Info[" + QByteArray(300, 'v') + "]$\r"));
        QTRY_VERIFY(view->horizontalScrollBar()->isVisible());
        QVERIFY(view->horizontalScrollBar()->maximum() > 0);
        QVERIFY(header_length(view) > view->viewport()->width());
        QCOMPARE(first_cut_cell(view), QString());
        // A long note spans: the row grows, nothing is cut.
        log.append_line(trace_note_line(u"COM1"_s, QDateTime::currentDateTime(),
            u"telnet: serial settings agreed: 115200 baud, 8 data bits, no parity, 1 stop bit, "
            "no flow control, and a great deal more than that to be read"_s
                + QString(200, u'z')));
        QCOMPARE(first_cut_cell(view), QString());
        fx->ui->cmd_clear->click();
        QTRY_COMPARE(view->horizontalScrollBar()->maximum(), 0);
        QVERIFY(header_length(view) <= view->viewport()->width());
    }

    // The newest row comes into sight as it is added; a reader who scrolled up keeps the rows
    // being read, also while the oldest go at the cap.
    void newest_in_sight_unless_scrolled_up_data()
    {
        QTest::addColumn<int>("cap");
        QTest::newRow("below the cap") << 5000;
        QTest::newRow("at the cap") << 60;
    }
    void newest_in_sight_unless_scrolled_up()
    {
        QFETCH(int, cap);
        BareLog bare(cap);
        // Notes and exchanges in turn, each named in its "Sent" cell.
        const auto row_line = [](int i) {
            if (i % 3 == 0)
                return exchange(u"row %1"_s.arg(i).toLatin1(), "reply");
            return trace_note_line(u"COM1"_s, QDateTime::currentDateTime(), u"row %1"_s.arg(i));
        };
        const auto in_sight = [&bare](int row) {
            const QRect r = bare.view.visualRect(bare.log.model().index(row, 0));
            return r.isValid() && bare.view.viewport()->rect().contains(r);
        };
        int next = 0;
        for (; next < 60; ++next) {
            bare.log.append_line(row_line(next));
            QVERIFY2(in_sight(bare.log.model().rowCount() - 1), qPrintable(QString::number(next)));
        }
        // Up to read row 20 at the top.
        bare.view.scrollTo(bare.log.model().index(20, 0), QAbstractItemView::PositionAtTop);
        const auto top_text = [&bare] {
            const QModelIndex top = bare.view.indexAt(QPoint(2, 2));
            return bare.log.model().cell_text(top.row(), ReceiveLogModel::Sent);
        };
        QCOMPARE(top_text(), u"row 20"_s);
        for (; next < 80; ++next)
            bare.log.append_line(row_line(next));
        QCoreApplication::processEvents();
        QCOMPARE(top_text(), u"row 20"_s);
        // The notes' spans went with their rows as the oldest were dropped.
        for (int row = 0; row < bare.log.model().rowCount(); ++row)
            QCOMPARE(bare.view.columnSpan(row, ReceiveLogModel::Sent),
                bare.log.model().is_note(row) ? 4 : 1);
        QVERIFY(!in_sight(bare.log.model().rowCount() - 1));
        // Back at the end, it follows again.
        bare.view.scrollToBottom();
        bare.log.append_line(row_line(next));
        QVERIFY(in_sight(bare.log.model().rowCount() - 1));
    }

    // Rows and headings are drawn in the log's font and as high as it needs, at twice the size
    // too; the fixed columns widen with it.
    void rows_and_header_follow_the_font()
    {
        BareLog bare;
        for (const QString &line : typical_rows())
            bare.log.append_line(line);
        const auto check = [&bare](const char *what) {
            const QFontMetrics fm(bare.view.font());
            const int row_height = bare.view.rowHeight(0);
            QVERIFY2(row_height >= fm.height() && row_height <= fm.height() + 8, what);
            for (int row = 1; row < bare.log.model().rowCount(); ++row)
                QCOMPARE(bare.view.rowHeight(row), row_height);
            QCOMPARE(bare.view.horizontalHeader()->font(), bare.view.font());
            QVERIFY2(bare.view.horizontalHeader()->height() >= fm.height(), what);
            QVERIFY2(bare.view.columnWidth(ReceiveLogModel::Time)
                    >= fm.horizontalAdvance(u"23:59:58.876"_s),
                what);
        };
        QFont font = bare.view.font();
        font.setPointSizeF(9);
        bare.view.setFont(font);
        check("normal");
        const int row_height = bare.view.rowHeight(0);
        const int header_height = bare.view.horizontalHeader()->height();
        const int time_width = bare.view.columnWidth(ReceiveLogModel::Time);
        font.setPointSizeF(18);
        bare.view.setFont(font);
        QTRY_VERIFY(bare.view.horizontalHeader()->height() > header_height * 3 / 2);
        check("twice the size");
        QVERIFY(bare.view.rowHeight(0) > row_height * 3 / 2);
        QVERIFY(bare.view.columnWidth(ReceiveLogModel::Time) > time_width * 3 / 2);
        QCOMPARE(first_cut_cell(&bare.view), QString());
    }

    // In the window the log's rows and headings use the form's font for the log (grown with the
    // font setting like the rest of the form), and the rows are as high as it needs.
    void window_log_uses_the_form_font()
    {
        QVERIFY(open_with_typical_rows());
        QTableView *view = fx->ui->txt_rx;
        // The large-font run is at the font setting it asked for.
        if (qEnvironmentVariableIsSet("QT_FONT_DPI"))
            QCOMPARE(view->logicalDpiY(), qEnvironmentVariableIntValue("QT_FONT_DPI"));
        const QFont font = view->font();
        QCOMPARE(font.pointSizeF(), 8.25);
        QCOMPARE(view->horizontalHeader()->font(), font);
        const QFontMetrics fm(font);
        QVERIFY(view->horizontalHeader()->height() >= fm.height());
        for (int row = 0; row < view->model()->rowCount(); ++row)
            QVERIFY(view->rowHeight(row) >= fm.height() && view->rowHeight(row) <= fm.height() + 8);
    }

    // Ctrl+C copies the selected row as its trace line; with nothing selected it leaves the
    // clipboard alone.
    void copy_gives_the_trace_line()
    {
        BareLog bare;
        const QStringList rows = typical_rows();
        for (const QString &line : rows)
            bare.log.append_line(line);
        QGuiApplication::clipboard()->setText(u"before"_s);
        bare.view.setFocus();
        QTest::keyClick(&bare.view, Qt::Key_C, Qt::ControlModifier);
        QCOMPARE(QGuiApplication::clipboard()->text(), u"before"_s);
        bare.view.selectRow(2);
        QTest::keyClick(&bare.view, Qt::Key_C, Qt::ControlModifier);
        QCOMPARE(QGuiApplication::clipboard()->text(), rows[2] + u'\n');
        // Single selection: a second row replaces the first.
        bare.view.selectRow(0);
        bare.log.copy();
        QCOMPARE(QGuiApplication::clipboard()->text(), rows[0] + u'\n');
    }
};

QTEST_MAIN(TestReceiveLogView)
#include "test_receive_log_view.moc"
