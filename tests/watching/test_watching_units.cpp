// Watching without a line: the exporter's probe deadline from Prometheus's scrape timeout, and
// the time on each line of watch.
#include "watching/exporter.h"
#include "watching/watch.h"

#include <QTimeZone>

#include <QJsonDocument>
#include <QJsonObject>
#include <QTest>

using namespace watching;

class TestWatchingUnits : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // The probe's deadline from Prometheus's scrape timeout: a tenth of it (at most half a
    // second) is left for the answer to travel back, and at least a tenth of a second is probed;
    // a header that is no positive number sets none.
    void probe_deadline_data()
    {
        QTest::addColumn<QByteArray>("header");
        QTest::addColumn<int>("deadline_ms");
        QTest::newRow("0.6 s") << QByteArrayLiteral("0.6") << 540;
        QTest::newRow("10 s, the default") << QByteArrayLiteral("10") << 9500;
        QTest::newRow("a tenth capped at half a second") << QByteArrayLiteral("60") << 59500;
        QTest::newRow("spaces around") << QByteArrayLiteral(" 2 ") << 1800;
        QTest::newRow("too short to probe") << QByteArrayLiteral("0.05") << 100;
        QTest::newRow("beyond an hour") << QByteArrayLiteral("1e9") << 3600 * 1000 - 500;
        QTest::newRow("none") << QByteArray() << 0;
        QTest::newRow("zero") << QByteArrayLiteral("0") << 0;
        QTest::newRow("negative") << QByteArrayLiteral("-1") << 0;
        QTest::newRow("not a number") << QByteArrayLiteral("abc") << 0;
        QTest::newRow("infinite") << QByteArrayLiteral("inf") << 0;
        QTest::newRow("nan") << QByteArrayLiteral("nan") << 0;
    }
    void probe_deadline()
    {
        QFETCH(QByteArray, header);
        QFETCH(int, deadline_ms);
        QCOMPARE(probe_deadline_ms(header), deadline_ms);
    }

    // Each line of watch carries its offset from UTC, +00:00 included, so that it means one
    // moment wherever it is read.
    void watch_times_carry_their_offset_data()
    {
        QTest::addColumn<int>("offset_s");
        QTest::addColumn<QString>("text");
        QTest::newRow("UTC") << 0 << "2026-12-11T10:47:46.936+00:00";
        QTest::newRow("an hour east") << 3600 << "2026-12-11T11:47:46.936+01:00";
        QTest::newRow("half an hour west") << -(3 * 3600 + 1800) << "2026-12-11T07:17:46.936-03:30";
    }
    void watch_times_carry_their_offset()
    {
        QFETCH(int, offset_s);
        QFETCH(QString, text);
        const QDateTime utc(QDate(2026, 12, 11), QTime(10, 47, 46, 936), Qt::UTC);
        const QDateTime time = utc.toOffsetFromUtc(offset_s);
        ProbeResult result;
        result.state = ProbeState::Answering;
        const Target target { QStringLiteral("room-1"), QStringLiteral("room-1") };
        const std::optional<ProbeChange> change = probe_change(nullptr, result);
        QVERIFY(change);
        QVERIFY2(change_line(time, target, result, *change).startsWith(text + QLatin1Char(' ')),
            qPrintable(change_line(time, target, result, *change)));
        const QJsonObject json
            = QJsonDocument::fromJson(change_json(time, target, result, *change)).object();
        QCOMPARE(json.value(QStringLiteral("time")).toString(), text);
    }
};

QTEST_GUILESS_MAIN(TestWatchingUnits)
#include "test_watching_units.moc"
