// The exporter's probe deadline from Prometheus's scrape timeout.
#include "watching/exporter.h"

#include <QTest>

using namespace watching;

class TestScrapeDeadline : public QObject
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
};

QTEST_GUILESS_MAIN(TestScrapeDeadline)
#include "test_scrape_deadline.moc"
