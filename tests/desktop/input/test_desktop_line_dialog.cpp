// "Line of COMn:" on a real X server, driven by the keyboard alone through XTest: Ctrl+L opens it
// over the window, a mnemonic picks the kind of line, the address is typed and Return connects.
// KZ_SHOT_DIR keeps a picture of the dialog (the documentation's docs/images/line-dialog.png).
#include "app/line_dialog.h"
#include "app/widget_prompts.h"
#include "sim/tcp_sim.h"
#include "tests/desktop/input/x_input.h"
#include "tests/receiver/receiver_test_support.h"

#include <QApplication>
#include <QDir>
#include <QLabel>
#include <QLineEdit>
#include <QRadioButton>
#include <QScreen>
#include <QTest>

using namespace rx_test;
using namespace Qt::StringLiterals;

class TestDesktopLineDialog : public QObject
{
    Q_OBJECT

    std::unique_ptr<XInput> x;
    WidgetPrompts real_prompts;

private Q_SLOTS:
    void initTestCase()
    {
        if (QGuiApplication::platformName() != u"xcb")
            QSKIP("needs Qt's xcb platform on an X server");
        x = std::make_unique<XInput>();
        QVERIFY2(x->ok(), qPrintable(x->why()));
    }

    void gateway_chosen_by_keyboard_alone()
    {
        TcpSimulator gateway(QByteArrayLiteral("TX"));
        QVERIFY(gateway.listen(QHostAddress::LocalHost, 0));
        const QString address = u"tcp://127.0.0.1:%1"_s.arg(gateway.port());

        WindowFixture::Options options;
        options.prompts = &real_prompts;
        options.open_section = 2; // the Control Panel, where L alone is a key of the receiver
        const std::unique_ptr<WindowFixture> fx = open_window(options);
        QVERIFY(fx);
        real_prompts.set_parent(fx->window.get());
        fx->window->move(0, 0);
        fx->window->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(fx->window.get()));
        fx->ui->cbo_com->setFocus();
        QTRY_VERIFY(fx->ui->cbo_com->hasFocus());
        // COM1 is pointed at the gateway from the dialog, in place of the pty the environment
        // named for the fixture.
        qunsetenv("KZ_ORBA_COM1");

        QRect shown;
        bool typed = false;
        run_when(
            fx->window.get(),
            [&] {
                auto *dialog = fx->window->port_row().line_dialog();
                return dialog && dialog->isActiveWindow() && dialog->focusWidget();
            },
            [&] {
                LineDialog *dialog = fx->window->port_row().line_dialog();
                QTest::qWait(200);
                // Alt+G: the gateway, whose address box takes the focus after Tab.
                x->key_down("Alt_L");
                x->tap("g");
                x->key_up("Alt_L");
                QTest::qWait(200);
                x->tap("Tab");
                QTest::qWait(100);
                x->type(address);
                QTest::qWait(300);
                typed = dialog->findChild<QRadioButton *>(u"opt_line_gateway"_s)->isChecked()
                    && dialog->findChild<QLineEdit *>(u"txt_line_address"_s)->text() == address;
                shown = dialog->frameGeometry();
                const QString dir = qEnvironmentVariable("KZ_SHOT_DIR");
                if (!dir.isEmpty())
                    QGuiApplication::primaryScreen()
                        ->grabWindow(0, shown.x(), shown.y(), shown.width(), shown.height())
                        .save(QDir(dir).filePath(u"line_dialog.png"_s));
                x->tap("Return");
            });
        x->key_down("Control_L");
        x->tap("l");
        x->key_up("Control_L");
        QTRY_VERIFY_WITH_TIMEOUT(typed, 10000);
        QTRY_VERIFY(!fx->window->port_row().line_dialog());
        QCOMPARE(fx->ui->cbo_com->currentIndex(), 0);
        QTRY_VERIFY(fx->window->link().port_open());
        QTRY_VERIFY(gateway.connected());
        QCOMPARE(fx->window->port_row().line_shown(), u"COM1 = "_s + address);
        QCOMPARE(fx->ui->lab_wprx_rs232->text(), u"by gateway"_s);
        // The line settings label keeps its designed width: the words fit in it.
        const QLabel *settings = fx->ui->lab_wprx_rs232;
        QVERIFY2(settings->fontMetrics().horizontalAdvance(settings->text())
                <= settings->contentsRect().width(),
            qPrintable(u"%1 px of text in %2 px"_s
                           .arg(settings->fontMetrics().horizontalAdvance(settings->text()))
                           .arg(settings->contentsRect().width())));
        QVERIFY(fx->read_file(u"com_lines.txt"_s).contains("COM1 = " + address.toUtf8()));
        // Ctrl+L is the dialog's only: the Control Panel's L (a key of the receiver) was not sent
        // on the pty, open when it was pressed.
        QVERIFY(!fx->sent().contains(QByteArrayLiteral("WP_KeyPlus[]$\r")));
        real_prompts.set_parent(nullptr);
    }
};

QTEST_MAIN(TestDesktopLineDialog)
#include "test_desktop_line_dialog.moc"
