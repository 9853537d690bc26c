// The receive log's rows: each trace record or note becomes one row whose cells are the fields
// of its trace line, and copying a row gives that line back; the log keeps a bounded number of
// rows, the oldest going first. No window, no line.
#include "app/receive_log_model.h"
#include "link/trace.h"

#include <QTest>

using namespace Qt::StringLiterals;

namespace {

// 2026-12-10 14:31:02.123 local time.
QDateTime when(int ms = 123)
{
    // Every row built in this file starts at this time, so the expected Time cell is
    // "14:31:02.123"; a note passing 5 expects "14:31:02.005", so the model pads milliseconds to
    // three digits.
    return QDateTime(QDate(2026, 12, 10), QTime(14, 31, 2, ms));
}

} // namespace

// Exercises ReceiveLogModel without any window, with lines made by trace_line and trace_note_line
// rather than written by hand.
class TestReceiveLogModel : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void rows_from_records_data()
    {
        QTest::addColumn<QString>("line");
        // The cells of the row: time, line, sent, reply, outcome, ms.
        QTest::addColumn<QStringList>("cells");
        // True only for rows made with trace_note_line; the test checks it against both is_note
        // and NoteRole.
        QTest::addColumn<bool>("note");

        // Builds a line the way a port's trace writes it, on COM1 at the shared start time;
        // discarded stays 0 except in the too-long case.
        const auto record = [](const QByteArray &sent, const QByteArray &received, Outcome outcome,
                                qint64 ms, qint64 discarded = 0) {
            TraceRecord r;
            r.started = when();
            r.sent = sent;
            r.received = received;
            r.outcome = outcome;
            r.elapsed_ms = ms;
            r.discarded = discarded;
            return trace_line(u"COM1"_s, r);
        };
        // The "\r" terminator appears in the Sent and Reply cells as "\x0D", and elapsed_ms
        // becomes the last cell as plain digits.
        QTest::newRow("a reply") << record(
            "WP_Aspect[?]$\r", "WP_Aspect[16:9]$\r", Outcome::Replied, 3)
                                 << QStringList { u"14:31:02.123"_s, u"COM1"_s,
                                        u"WP_Aspect[?]$\\x0D"_s, u"WP_Aspect[16:9]$\\x0D"_s,
                                        u"replied"_s, u"3"_s }
                                 << false;
        QTest::newRow("no reply: an empty reply cell")
            << record("WP_Display[Off]$\r", "", Outcome::NoReply, 151)
            << QStringList { u"14:31:02.123"_s, u"COM1"_s, u"WP_Display[Off]$\\x0D"_s, QString(),
                   u"no reply"_s, u"151"_s }
            << false;
        // Control bytes, a tab, a backslash and bytes above 127 stay escaped in their cell; the
        // tab does not split the row.
        QTest::newRow("non-printable bytes")
            << record(
                   QByteArray("\x02\tA\\", 4), QByteArray("\xff\x00\x1b", 3), Outcome::Foreign, 7)
            << QStringList { u"14:31:02.123"_s, u"COM1"_s, u"\\x02\\x09A\\x5C"_s,
                   u"\\xFF\\x00\\x1B"_s, u"foreign"_s, u"7"_s }
            << false;
        // 600 'x' bytes inside the reply; the expected Reply cell holds every one of them, so the
        // model itself does not shorten long replies.
        const QByteArray long_reply = "WP_Info[" + QByteArray(600, 'x') + "]$\r";
        QTest::newRow("long reply, kept whole")
            << record("WP_Info[?]$\r", long_reply, Outcome::Replied, 40)
            << QStringList { u"14:31:02.123"_s, u"COM1"_s, u"WP_Info[?]$\\x0D"_s,
                   u"WP_Info["_s + QString(600, u'x') + u"]$\\x0D"_s, u"replied"_s, u"40"_s }
            << false;
        // With 8 bytes kept and discarded set to 1000, the Reply cell is the 8 bytes, an ellipsis
        // and "1000 more bytes".
        QTest::newRow("too long: what was dropped is told")
            << record("WP_Aspect[?]$\r", QByteArray(8, 'y'), Outcome::TooLong, 12, 1000)
            << QStringList { u"14:31:02.123"_s, u"COM1"_s, u"WP_Aspect[?]$\\x0D"_s,
                   u"yyyyyyyy\u2026 1000 more bytes"_s, u"too long"_s, u"12"_s }
            << false;
        // A note's Reply, Outcome and ms cells are empty strings, not missing values.
        QTest::newRow("note: its text under Sent")
            << trace_note_line(u"COM3"_s, when(5), u"could not be opened: No such file"_s)
            << QStringList { u"14:31:02.005"_s, u"COM3"_s, u"could not be opened: No such file"_s,
                   QString(), QString(), QString() }
            << true;
        QTest::newRow("note with a tab and a control character")
            << trace_note_line(u"COM1"_s, when(), u"telnet: a\tb\x01"_s)
            << QStringList { u"14:31:02.123"_s, u"COM1"_s, u"telnet: a\\x09b\\x01"_s, QString(),
                   QString(), QString() }
            << true;
    }
    void rows_from_records()
    {
        QFETCH(QString, line);
        QFETCH(QStringList, cells);
        QFETCH(bool, note);
        // A cap of 10 is above the two rows added here, so append_line must report 0 dropped rows.
        ReceiveLogModel model(10);
        // A hand-written line ahead of the tested one puts it at row 1, so reading row 0 by
        // mistake would fail the comparisons.
        model.append_line(u"2026-12-10 14:00:00.000\tCOM1\tbefore"_s);
        // append_line returns how many of the oldest rows it removed to stay within the cap.
        QCOMPARE(model.append_line(line), 0);
        QCOMPARE(model.rowCount(), 2);
        QCOMPARE(model.columnCount(), 6);
        QStringList shown;
        for (int column = 0; column < model.columnCount(); ++column)
            shown << model.data(model.index(1, column)).toString();
        QCOMPARE(shown, cells);
        QCOMPARE(model.is_note(1), note);
        QCOMPARE(model.data(model.index(1, 2), ReceiveLogModel::NoteRole).toBool(), note);
        // Copied, the row is its trace line again, byte for byte; the date is in the time's tip.
        QCOMPARE(model.trace_line(1), line);
        // TraceLineRole gives the whole line from any column, here the Outcome column.
        QCOMPARE(model.data(model.index(1, 4), ReceiveLogModel::TraceLineRole).toString(), line);
        // The Time cell's tooltip is the line's first tab-separated field, the full timestamp,
        // while the cell shows only the time of day.
        QCOMPARE(
            model.data(model.index(1, 0), Qt::ToolTipRole).toString(), line.section(u'\t', 0, 0));
        // Rows are read, never edited.
        QCOMPARE(model.flags(model.index(1, 2)) & Qt::ItemIsEditable, Qt::ItemFlags());
        QVERIFY(model.flags(model.index(1, 2)) & Qt::ItemIsSelectable);
    }

    void headers_name_the_columns()
    {
        // A cap of 1 is enough, because the headers do not depend on any row.
        ReceiveLogModel model(1);
        QStringList headers;
        for (int column = 0; column < model.columnCount(); ++column)
            headers << model.headerData(column, Qt::Horizontal).toString();
        QCOMPARE(headers,
            (QStringList { u"Time"_s, u"Line"_s, u"Sent"_s, u"Reply"_s, u"Outcome"_s, u"ms"_s }));
    }

    // The log keeps at most its cap; the oldest rows go first, one for each row that comes.
    void cap_drops_the_oldest_data()
    {
        QTest::addColumn<int>("cap");
        QTest::addColumn<int>("appended");
        QTest::newRow("below the cap") << 5 << 4;
        QTest::newRow("at the cap") << 5 << 5;
        QTest::newRow("past the cap") << 5 << 12;
        QTest::newRow("a cap of one") << 1 << 3;
    }
    void cap_drops_the_oldest()
    {
        QFETCH(int, cap);
        QFETCH(int, appended);
        ReceiveLogModel model(cap);
        int removed_signalled = 0;
        // Every removal must begin at row 0, since rows leave from the top.
        connect(&model, &QAbstractItemModel::rowsRemoved, this,
            [&](const QModelIndex &, int first, int last) {
                QCOMPARE(first, 0);
                // Adds up the removed rows across all signals, so the total can be matched against
                // the drop counts that append_line returned.
                removed_signalled += last - first + 1;
            });
        int dropped = 0;
        for (int i = 0; i < appended; ++i)
            dropped += model.append_line(
                trace_note_line(u"COM1"_s, when(), u"line %1"_s.arg(i, 2, 10, QChar(u'0'))));
        const int kept = qMin(cap, appended);
        QCOMPARE(model.rowCount(), kept);
        QCOMPARE(dropped, appended - kept);
        QCOMPARE(removed_signalled, dropped);
        QCOMPARE(model.cell_text(0, ReceiveLogModel::Sent),
            u"line %1"_s.arg(appended - kept, 2, 10, QChar(u'0')));
        QCOMPARE(model.cell_text(kept - 1, ReceiveLogModel::Sent),
            u"line %1"_s.arg(appended - 1, 2, 10, QChar(u'0')));
        // clear removes every row, whatever the cap or the number of earlier drops.
        model.clear();
        QCOMPARE(model.rowCount(), 0);
    }
};

QTEST_GUILESS_MAIN(TestReceiveLogModel)
#include "test_receive_log_model.moc"
