// The window on a real X server (Xvfb, xcb) with real message boxes, against kz-orba-sim run as a
// process on a pty, ended by SIGTERM and started again on the same path; clicks and keys
// injected at the server through XTest. The loss shows at once with no box; while the window's
// own "RS232 is disconnected !" box is open the window does not connect again under it; once it
// is answered the window connects, and a Read clicked at the server reaches the new receiver.
// KZ_SHOT_DIR=DIR keeps pictures of the screen after the loss and after connecting again.
#include "app/widget_prompts.h"
#include "tests/desktop/input/x_input.h"
#include "tests/sim/sim_process.h"
#include "tests/support/window_fixture.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QMessageBox>
#include <QPointer>
#include <QProcess>
#include <QScreen>
#include <QStandardPaths>
#include <QTest>
#include <QTimer>

using namespace Qt::StringLiterals;

namespace {

QPoint centre_of(const QWidget *widget)
{
    return widget->mapToGlobal(widget->rect().center());
}

QColor face(QWidget *button)
{
    return button->grab().toImage().pixelColor(6, button->height() / 2);
}

// A picture of the whole X screen, taken at the server, when KZ_SHOT_DIR names a folder.
void screenshot(const QString &name)
{
    const QString dir = qEnvironmentVariable("KZ_SHOT_DIR");
    if (dir.isEmpty())
        return;
    const QString file = QDir(dir).filePath(name + u".png"_s);
    if (!QStandardPaths::findExecutable(u"import"_s).isEmpty()) {
        QProcess::execute(u"import"_s, { u"-window"_s, u"root"_s, file });
        return;
    }
    QGuiApplication::primaryScreen()->grabWindow(0).save(file);
}

// The message boxes on the screen now, by their texts.
QStringList boxes_shown()
{
    QStringList texts;
    for (QWidget *w : QApplication::topLevelWidgets())
        if (auto *box = qobject_cast<QMessageBox *>(w); box && box->isVisible())
            texts << box->text();
    return texts;
}

} // namespace

class TestDesktopLostLine : public QObject
{
    Q_OBJECT

    std::unique_ptr<XInput> x;
    WidgetPrompts real_prompts;
    QTemporaryDir dir_;

private Q_SLOTS:
    void initTestCase()
    {
        if (QGuiApplication::platformName() != u"xcb")
            QSKIP("needs Qt's xcb platform on an X server");
        x = std::make_unique<XInput>();
        QVERIFY2(x->ok(), qPrintable(x->why()));
    }

    void lost_shown_at_once_and_connected_again_after_the_box()
    {
        const QString link = dir_.filePath(u"line"_s);
        auto sim = std::make_unique<SimProcess>(QStringList { u"--link"_s, link });
        QVERIFY(sim->wait_for_output(u"link "_s + link));
        WindowFixture::Options options;
        options.start_sim = false;
        options.prompts = &real_prompts;
        WindowFixture f(options);
        qputenv("KZ_ORBA_COM1", link.toLocal8Bit());
        START_WINDOW(f);
        real_prompts.set_parent(f.window.get());
        f.window->show_log(true);
        f.window->move(0, 0);
        f.window->activateWindow();
        QVERIFY(QTest::qWaitForWindowExposed(f.window.get()));
        QVERIFY(QTest::qWaitForWindowActive(f.window.get()));
        QVERIFY(f.window->link().port_open());
        // The old receiver: aspect 4:3.
        f.ui->cbo_aspect->setCurrentIndex(3);
        QTRY_VERIFY(!f.window->link().link_busy());

        sim->process.terminate();
        QVERIFY(sim->process.waitForFinished(5000));
        sim.reset();
        QTRY_VERIFY(!f.window->link().port_open());
        QCOMPARE(face(f.ui->cmd_conn_0), QColor(192, 192, 192));
        QCOMPARE(face(f.ui->cmd_conn_1), QColor(255, 0, 0));
        QTest::qWait(200); // anything the loss would open has opened by now
        QVERIFY2(boxes_shown().isEmpty(), qPrintable(boxes_shown().join(u" | "_s)));
        QVERIFY(f.window->port_row().line_shown().contains(u"lost: "_s));
        screenshot(u"lost-line-lost"_s);

        // Read clicked at the server: the window's own box, whose nested loop holds this test
        // too; a timer plays the operator meanwhile. The receiver returns under the box; a while
        // later the box is answered by Return (and any box the Read shows after it).
        QStringList seen;
        bool opened_under_box = false;
        QElapsedTimer box_open;
        QPointer<QMessageBox> answered;
        bool answered_once = false;
        QTimer op;
        QObject::connect(&op, &QTimer::timeout, [&] {
            auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget());
            if (!box || !box->isVisible())
                return;
            if (seen.isEmpty()) {
                seen << box->text();
                box_open.start();
                sim = std::make_unique<SimProcess>(QStringList { u"--link"_s, link });
                sim->wait_for_output(u"link "_s + link);
                return;
            }
            // Three looks for the device while the first box is open.
            if (box == answered || (box_open.isValid() && box_open.elapsed() < 1500))
                return;
            opened_under_box |= f.window->link().port_open();
            if (!box_open.isValid())
                seen << box->text();
            box_open.invalidate();
            answered = box;
            answered_once = true;
            x->tap("Return");
        });
        op.start(50);
        x->click(centre_of(f.ui->cmd_ctrl_read));
        QTRY_VERIFY_WITH_TIMEOUT(answered_once && boxes_shown().isEmpty(), 15000);
        op.stop();
        QCOMPARE(seen.first(), u"RS232 is disconnected !"_s);
        QVERIFY(!opened_under_box);
        QVERIFY(sim);
        QTRY_VERIFY_WITH_TIMEOUT(f.window->link().port_open(), 5000);
        QCOMPARE(face(f.ui->cmd_conn_0), QColor(0, 192, 0));
        QVERIFY(f.window->port_row().line_shown().contains(u"connected again at "_s));

        x->click(centre_of(f.ui->cmd_ctrl_read));
        QTRY_COMPARE(f.ui->cbo_aspect->currentIndex(), 0); // the new receiver's "Full"
        QTRY_VERIFY(!f.window->link().link_busy());
        QVERIFY(boxes_shown().isEmpty());
        screenshot(u"lost-line-connected-again"_s);

        // Disconnect by hand after a loss: the receiver's return leaves the window disconnected.
        sim->process.terminate();
        QVERIFY(sim->process.waitForFinished(5000));
        sim.reset();
        QTRY_VERIFY(!f.window->link().port_open());
        x->click(centre_of(f.ui->cmd_conn_1));
        QTRY_VERIFY(!f.window->port_row().line_shown().contains(u"lost: "_s));
        sim = std::make_unique<SimProcess>(QStringList { u"--link"_s, link });
        QVERIFY(sim->wait_for_output(u"link "_s + link));
        QTest::qWait(1500);
        QVERIFY(!f.window->link().port_open());
        QVERIFY(boxes_shown().isEmpty());
        sim->process.terminate();
        QVERIFY(sim->process.waitForFinished(5000));
        real_prompts.set_parent(nullptr);
    }
};

QTEST_MAIN(TestDesktopLostLine)
#include "test_desktop_lost_line.moc"
