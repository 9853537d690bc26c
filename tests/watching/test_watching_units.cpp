// Watching without a line: the exporter's probe deadline from Prometheus's scrape timeout, and
// the time on each line of watch, and how a probe's values read in the metrics.
#undef QT_NO_CAST_FROM_ASCII
#include "model/settings.h"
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

    // kz_orba_info tells a value not read from an empty one, and kz_orba_input shows an input
    // no list names as the receiver sent it.
    void probe_metrics_of_values_data()
    {
        QTest::addColumn<QString>("firmware"); // "-": not read
        QTest::addColumn<QString>("input"); // "-": not read; "?X": X, in no list
        QTest::addColumn<QByteArray>("expected");
        QTest::newRow("firmware not read")
            << "-"
            << "-" << QByteArray("kz_orba_info{transmitter=\"TX\",firmware=\"unread\"} 1");
        QTest::newRow("firmware empty")
            << ""
            << "-" << QByteArray("kz_orba_info{transmitter=\"TX\",firmware=\"\"} 1");
        QTest::newRow("input listed") << "V1"
                                      << "Hdmi2" << QByteArray("kz_orba_input{input=\"Hdmi2\"} 1");
        QTest::newRow("input in no list")
            << "V1"
            << "?Hdmi3" << QByteArray("kz_orba_input{input=\"Hdmi3\"} 1");
        QTest::newRow("input in no list, escaped")
            << "V1"
            << "?a\"b\\x0A" << QByteArray("kz_orba_input{input=\"a\\\"b\\\\x0A\"} 1");
    }
    void probe_metrics_of_values()
    {
        QFETCH(QString, firmware);
        QFETCH(QString, input);
        QFETCH(QByteArray, expected);
        ProbeResult result;
        result.state = ProbeState::Answering;
        result.layout = model::input_layout_of("TX");
        result.values << ProbeResult::Value { model::find_setting(QStringLiteral("transmitter")),
            QStringLiteral("TX"), std::nullopt };
        if (firmware != "-")
            result.values << ProbeResult::Value {
                model::find_setting(QStringLiteral("rx_firmware")), firmware, std::nullopt
            };
        if (input.startsWith('?'))
            result.values << ProbeResult::Value {
                model::find_setting(QStringLiteral("input_source")), std::nullopt, input.mid(1)
            };
        else if (input != "-")
            result.values << ProbeResult::Value {
                model::find_setting(QStringLiteral("input_source")), input, std::nullopt
            };
        const QByteArray body = probe_metrics(result);
        QVERIFY2(body.contains(expected + '\n'), body.constData());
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
