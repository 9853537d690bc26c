// The window when its line is lost and comes back, against kz-orba-sim run as a process of its
// own: on a pty (--link PATH) and as a gateway (--tcp 127.0.0.1:PORT), the simulator ended by
// SIGTERM and started again on the same path or port. The loss shows at once, without a message
// box; the window connects again by itself and a Read reaches the new receiver; Disconnect by
// hand keeps it disconnected.
#include "app/receive_log_model.h"
#include "tests/sim/sim_process.h"
#include "tests/support/window_fixture.h"

#include <QFileInfo>
#include <QTcpServer>
#include <QTest>

#include <memory>

using namespace Qt::StringLiterals;

namespace {

QColor face(QWidget *button)
{
    return button->grab().toImage().pixelColor(6, button->height() / 2);
}

const QColor grey(192, 192, 192);
const QColor green(0, 192, 0);
const QColor red(255, 0, 0);

quint16 free_port()
{
    QTcpServer server;
    if (!server.listen(QHostAddress::LocalHost, 0))
        return 0;
    return server.serverPort();
}

// kz-orba-sim on a pty link or a loopback port, started and ended as a process.
struct Receiver
{
    bool gateway = false;
    QString link;
    quint16 port = 0;
    std::unique_ptr<SimProcess> sim;

    QString address() const { return gateway ? u"tcp://127.0.0.1:%1"_s.arg(port) : link; }
    bool start()
    {
        sim = std::make_unique<SimProcess>(gateway
                ? QStringList { u"--tcp"_s, u"127.0.0.1:%1"_s.arg(port) }
                : QStringList { u"--link"_s, link });
        return gateway ? sim->wait_for_listeners(1).size() == 1
                       : sim->wait_for_output(u"link "_s + link);
    }
    // SIGTERM to the simulator itself, and its end waited for.
    bool stop()
    {
        sim->process.terminate();
        const bool ended = sim->process.waitForFinished(5000);
        sim.reset();
        return ended;
    }
};

// The receive log's trace lines, one a line.
QString log_text(const WindowFixture &f)
{
    const QAbstractItemModel *model = f.ui->txt_rx->model();
    QStringList lines;
    for (int row = 0; row < model->rowCount(); ++row)
        lines << model->index(row, 0).data(ReceiveLogModel::TraceLineRole).toString();
    return lines.join(u'\n');
}

} // namespace

class TestLostLine : public QObject
{
    Q_OBJECT

    QTemporaryDir dir_;

    // The window connected to a simulator process on the line of the row.
    std::unique_ptr<WindowFixture> open(Receiver &r)
    {
        QFETCH(bool, gateway);
        r.gateway = gateway;
        r.link = dir_.filePath(u"line"_s);
        r.port = free_port();
        if (!r.start())
            return nullptr;
        WindowFixture::Options options;
        options.start_sim = false;
        auto f = std::make_unique<WindowFixture>(options);
        // The fixture puts COM1's old value back when it ends.
        qputenv("KZ_ORBA_COM1", r.address().toLocal8Bit());
        if (!f->start() || !f->window->link().port_open())
            return nullptr;
        return f;
    }

    static void on_each_line()
    {
        QTest::addColumn<bool>("gateway");
        QTest::newRow("pty") << false;
        QTest::newRow("gateway") << true;
    }

private Q_SLOTS:
    void lost_at_once_and_connected_again_data() { on_each_line(); }
    void lost_at_once_and_connected_again()
    {
        Receiver r;
        auto f = open(r);
        QVERIFY(f);
        QCOMPARE(face(f->ui->cmd_conn_0), green);
        // The receiver the window had: aspect 4:3, set here.
        f->ui->cbo_aspect->setCurrentIndex(3);
        f->ui->cmd_ctrl_read->click();
        QCOMPARE(f->ui->cbo_aspect->currentIndex(), 3);
        QVERIFY(f->prompts.shown.isEmpty());

        QVERIFY(r.stop());
        QTRY_VERIFY(!f->window->link().port_open());
        QCOMPARE(face(f->ui->cmd_conn_0), grey);
        QCOMPARE(face(f->ui->cmd_conn_1), red);
        QVERIFY(f->prompts.shown.isEmpty());
        const QString lost = f->window->port_row().line_shown();
        QVERIFY2(lost.contains(u"lost: "_s) && lost.contains(u"connects again when it returns"_s),
            qPrintable(lost));
        // The caption row is narrow: it shows the state first, the tooltip the whole line.
        QVERIFY2(
            f->ui->lab_line->text().startsWith(u"lost: "_s), qPrintable(f->ui->lab_line->text()));
        QCOMPARE(f->ui->lab_line->toolTip(), lost);
        QVERIFY2(log_text(*f).contains(u"line lost: "_s), qPrintable(log_text(*f)));
        QVERIFY(log_text(*f).contains(u"waiting for "_s + r.address()));

        // A send meanwhile gets the window's own word.
        f->ui->cmd_ctrl_read->click();
        QCOMPARE(f->prompts.texts().value(0), u"RS232 is disconnected !"_s);
        f->prompts.clear();

        // A new receiver, its aspect as at start: the Read shows it, not the old one's.
        QVERIFY(r.start());
        QTRY_VERIFY_WITH_TIMEOUT(f->window->link().port_open(), 10000);
        QCOMPARE(face(f->ui->cmd_conn_0), green);
        QCOMPARE(face(f->ui->cmd_conn_1), grey);
        QVERIFY2(f->window->port_row().line_shown().contains(u"connected again at "_s),
            qPrintable(f->window->port_row().line_shown()));
        QVERIFY(log_text(*f).contains(u"connected again"_s));
        f->ui->cmd_ctrl_read->click();
        QCOMPARE(f->ui->cbo_aspect->currentIndex(), 0);
        QVERIFY(f->prompts.shown.isEmpty());
        QVERIFY(r.stop());
    }

    void disconnect_by_hand_stays_disconnected_data() { on_each_line(); }
    void disconnect_by_hand_stays_disconnected()
    {
        Receiver r;
        auto f = open(r);
        QVERIFY(f);
        QVERIFY(r.stop());
        QTRY_VERIFY(!f->window->link().port_open());
        QVERIFY(f->window->port_row().line_shown().contains(u"lost: "_s));
        QTest::mouseClick(f->ui->cmd_conn_1, Qt::LeftButton);
        QVERIFY(!f->window->port_row().line_shown().contains(u"lost: "_s));
        QVERIFY(r.start());
        // Longer than the window takes to come back on its own (see above).
        QTest::qWait(2500);
        QVERIFY(!f->window->link().port_open());
        QCOMPARE(face(f->ui->cmd_conn_0), grey);
        QCOMPARE(face(f->ui->cmd_conn_1), red);
        QVERIFY(f->prompts.shown.isEmpty());
        QVERIFY(r.stop());
    }
};

QTEST_MAIN(TestLostLine)
#include "test_lost_line.moc"
