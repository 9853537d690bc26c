// Pointing a COM entry at a line from the window: the "Line of COMn:" dialog against a simulated
// receiver behind a real gateway process (kz-orba-sim --tcp), the port row's texts, the line
// remembered across a restart, the environment over it, and a ports file's room followed.
#include "app/line_dialog.h"
#include "tests/support/window_fixture.h"

#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QContextMenuEvent>
#include <QDialogButtonBox>
#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QProcess>
#include <QPushButton>
#include <QRadioButton>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

using namespace Qt::StringLiterals;

namespace {

// kz-orba-sim serving one receiver on a loopback port, as a gateway would; ended with the test.
class SimProcess
{
public:
    SimProcess()
    {
        process_.start(QStringLiteral(KZ_SIM_EXE), { u"--tcp"_s, u"127.0.0.1:0"_s });
        const QRegularExpression listening(u"listening on (127\\.0\\.0\\.1:\\d+)"_s);
        QString said;
        while (address_.isEmpty() && process_.waitForReadyRead(5000)) {
            said += QString::fromUtf8(process_.readAllStandardOutput());
            const QRegularExpressionMatch match = listening.match(said);
            if (match.hasMatch())
                address_ = u"tcp://"_s + match.captured(1);
        }
    }
    ~SimProcess()
    {
        process_.terminate();
        if (!process_.waitForFinished(5000)) {
            process_.kill();
            process_.waitForFinished();
        }
    }
    QString address() const { return address_; }

private:
    QProcess process_;
    QString address_;
};

template <typename T> T *in(QWidget *dialog, const char *name)
{
    return dialog->findChild<T *>(QString::fromLatin1(name));
}

void press_connect(LineDialog *dialog)
{
    dialog->findChild<QDialogButtonBox *>()->button(QDialogButtonBox::Ok)->click();
}

} // namespace

class TestLineDialog : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void init() { qunsetenv("KZ_ORBA_COM2"); }
    void cleanup() { qunsetenv("KZ_ORBA_COM2"); }

    void point_com2_at_a_gateway_read_restart_and_override()
    {
        SimProcess gateway;
        QVERIFY2(!gateway.address().isEmpty(), "kz-orba-sim --tcp did not say where it listens");
        WindowFixture::Options o;
        o.port_no = 0;
        WindowFixture f(o);
        START_WINDOW(f);

        // Ctrl+L is the window's; its menu text follows the entry chosen.
        QAction *action = f.window->port_row().line_action();
        QCOMPARE(action->shortcut(), QKeySequence(u"Ctrl+L"_s));
        f.window->port_row().open_line_dialog(2);
        LineDialog *dialog = f.window->port_row().line_dialog();
        QVERIFY(dialog);
        QCOMPARE(dialog->windowTitle(), u"Line of COM2:"_s);
        QVERIFY(in<QRadioButton>(dialog, "opt_line_automatic")->isChecked());
        QVERIFY(!in<QLabel>(dialog, "lab_line_environment"));

        // An address that cannot be meant is refused in the dialog, which stays open.
        QTest::keyClicks(in<QLineEdit>(dialog, "txt_line_address"), u"127.0.0.1:4001"_s);
        QVERIFY(in<QRadioButton>(dialog, "opt_line_gateway")->isChecked());
        press_connect(dialog);
        QVERIFY(dialog->isVisible());
        QVERIFY2(in<QLabel>(dialog, "lab_line_problem")->text().contains(u"write tcp://"_s),
            qPrintable(in<QLabel>(dialog, "lab_line_problem")->text()));
        QVERIFY(!f.window->link().port_open());

        in<QLineEdit>(dialog, "txt_line_address")->clear();
        QTest::keyClicks(in<QLineEdit>(dialog, "txt_line_address"), gateway.address());
        press_connect(dialog);
        QTRY_VERIFY(!f.window->port_row().line_dialog());

        // Choosing connects, as choosing the entry in the list does.
        QTRY_VERIFY(f.window->link().port_open());
        QCOMPARE(f.ui->cbo_com->currentIndex(), 1);
        QCOMPARE(f.window->port_row().look(), PortRow::Look::Connected);
        QCOMPARE(f.window->port_row().line_shown(), u"COM2 = "_s + gateway.address());
        QCOMPARE(f.ui->lab_wprx_rs232->text(), u"by gateway"_s);
        QVERIFY(f.ui->lab_wprx_rs232->toolTip().contains(u"configured"_s));
        QCOMPARE(action->text(), u"&Line of COM2:…"_s);
        f.ui->cmd_ctrl_read->click();
        QCOMPARE(f.ui->lab_fw_ver_rx->text().isEmpty(), false);
        QVERIFY(f.prompts.shown.isEmpty());
        QVERIFY2(f.read_file(u"com_lines.txt"_s)
                     .contains("\nCOM2 = " + gateway.address().toUtf8() + "\n"),
            f.read_file(u"com_lines.txt"_s).constData());

        // A restart opens the same line for COM2.
        f.close();
        QVERIFY(f.window->exit_status() == 0);
        START_WINDOW(f);
        QCOMPARE(f.ui->cbo_com->currentIndex(), 1);
        QTRY_VERIFY(f.window->link().port_open());
        QCOMPARE(f.window->port_row().line_shown(), u"COM2 = "_s + gateway.address());
        f.close();

        // KZ_ORBA_COM2 still decides; the dialog says so and keeps the remembered line.
        qputenv("KZ_ORBA_COM2", f.address().toLocal8Bit());
        START_WINDOW(f);
        QVERIFY(f.window->link().port_open());
        QCOMPARE(f.window->port_row().line_shown(),
            u"COM2 = %1, set by KZ_ORBA_COM2"_s.arg(f.address()));
        QCOMPARE(f.ui->lab_wprx_rs232->text(), u"115200,8,N,1"_s);
        f.window->port_row().line_action()->trigger();
        dialog = f.window->port_row().line_dialog();
        QVERIFY(dialog);
        QLabel *environment = in<QLabel>(dialog, "lab_line_environment");
        QVERIFY(environment);
        QVERIFY2(environment->text().contains(u"KZ_ORBA_COM2 is set"_s),
            qPrintable(environment->text()));
        QVERIFY(in<QRadioButton>(dialog, "opt_line_gateway")->isChecked());
        QCOMPARE(in<QLineEdit>(dialog, "txt_line_address")->text(), gateway.address());
        dialog->reject();
        f.close();
    }

    // The port list's context menu (the menu key or a right click) offers the dialog for the
    // entry shown; KZ_ORBA_COM1, set for the fixture's receiver, is said to decide over it.
    void context_menu_opens_the_dialog_of_the_entry_shown()
    {
        WindowFixture f;
        START_WINDOW(f);
        QStringList offered;
        QTimer::singleShot(0, this, [&] {
            auto *menu = qobject_cast<QMenu *>(QApplication::activePopupWidget());
            if (!menu)
                return;
            for (const QAction *action : menu->actions())
                offered << action->text();
            menu->actions().first()->trigger();
            menu->close();
        });
        QContextMenuEvent by_key(
            QContextMenuEvent::Keyboard, QPoint(5, 5), f.ui->cbo_com->mapToGlobal(QPoint(5, 5)));
        QCoreApplication::sendEvent(f.ui->cbo_com, &by_key);
        QCOMPARE(offered, QStringList { u"&Line of COM1:…"_s });
        LineDialog *dialog = f.window->port_row().line_dialog();
        QTRY_VERIFY(dialog);
        QCOMPARE(dialog->windowTitle(), u"Line of COM1:"_s);
        QLabel *environment = in<QLabel>(dialog, "lab_line_environment");
        QVERIFY(environment);
        QVERIFY2(environment->text().startsWith(u"KZ_ORBA_COM1 is set (%1)"_s.arg(f.address())),
            qPrintable(environment->text()));
        // Escape leaves everything as it was.
        QTest::keyClick(dialog, Qt::Key_Escape);
        QTRY_VERIFY(!f.window->port_row().line_dialog());
        QVERIFY(!QFile::exists(f.path(u"com_lines.txt"_s)));
        QVERIFY(f.window->link().port_open());
        f.close();
    }

    // A room of a ports file: chosen by file and name, and looked up again at each connect, so
    // that an edit of the file is followed and a room taken out of it is said, not guessed.
    void room_of_a_ports_file()
    {
        SimProcess gateway;
        QVERIFY(!gateway.address().isEmpty());
        WindowFixture::Options o;
        o.port_no = 0;
        WindowFixture f(o);
        const QString rooms = f.path(u"rooms.txt"_s);
        f.write_file(u"rooms.txt"_s,
            "room-101 = tcp://127.0.0.1:1\nroom-204 = " + gateway.address().toUtf8() + "\n");
        START_WINDOW(f);
        f.prompts.files << rooms;
        f.window->port_row().open_line_dialog(2);
        LineDialog *dialog = f.window->port_row().line_dialog();
        QVERIFY(dialog);
        in<QRadioButton>(dialog, "opt_line_room")->click();
        in<QPushButton>(dialog, "cmd_line_rooms_file")->click();
        QComboBox *room = in<QComboBox>(dialog, "cbo_line_room");
        QCOMPARE(room->count(), 2);
        room->setCurrentIndex(1);
        press_connect(dialog);
        QTRY_VERIFY(!f.window->port_row().line_dialog());
        QTRY_VERIFY(f.window->link().port_open());
        QCOMPARE(f.window->port_row().line_shown(), u"COM2 = room-204, "_s + gateway.address());

        // The room moves in the file: Connect follows it.
        f.write_file(u"rooms.txt"_s, "room-204 = " + f.address().toUtf8() + "\n");
        f.ui->cmd_conn_0->click();
        QVERIFY(f.window->link().port_open());
        QCOMPARE(f.window->port_row().line_shown(), u"COM2 = room-204, "_s + f.address());

        // The room is gone: nothing else is opened, and the reason is told.
        f.write_file(u"rooms.txt"_s, "room-101 = tcp://127.0.0.1:1\n");
        f.prompts.clear();
        f.ui->cmd_conn_0->click();
        QVERIFY(!f.window->link().port_open());
        QCOMPARE(f.window->port_row().look(), PortRow::Look::Disconnected);
        QTRY_COMPARE(f.prompts.texts().size(), 1);
        QVERIFY2(f.prompts.texts().at(0).startsWith(u"RS-232 port error on COM 2: !\n"_s)
                && f.prompts.texts().at(0).contains(u"holds no room room-204 any more"_s),
            qPrintable(f.prompts.texts().at(0)));
        f.close();
    }

    // An adapter plugged in while the dialog shows is offered by its lasting name, with the
    // device it is now, without closing the dialog; chosen, it connects.
    void adapters_plugged_in_meanwhile_are_offered()
    {
        WindowFixture::Options o;
        o.port_no = 0;
        WindowFixture f(o);
        START_WINDOW(f);
        QTemporaryDir by_id;
        const QString first = by_id.filePath(u"usb-KZ_Test_Adapter_A1-if00-port0"_s);
        QVERIFY(QFile::link(f.address(), first));
        f.window->port_row().open_line_dialog(2);
        LineDialog *dialog = f.window->port_row().line_dialog();
        QVERIFY(dialog);
        dialog->set_adapter_folder(by_id.path());
        const QString device = QFileInfo(f.address()).canonicalFilePath();
        const QString offered_first = u"usb-KZ_Test_Adapter_A1-if00-port0  (%1)"_s.arg(device);
        QTRY_VERIFY(dialog->devices_offered().contains(offered_first));

        // Plugged in now: the next look at the system offers it too.
        QFile second_device(f.path(u"ttyUSB9"_s));
        QVERIFY(second_device.open(QIODevice::WriteOnly));
        QVERIFY(QFile::link(
            second_device.fileName(), by_id.filePath(u"usb-KZ_Test_Adapter_B2-if00-port0"_s)));
        QTRY_VERIFY_WITH_TIMEOUT(
            dialog->devices_offered().contains(u"usb-KZ_Test_Adapter_B2-if00-port0  (%1)"_s.arg(
                QFileInfo(second_device.fileName()).canonicalFilePath())),
            5000);
        QVERIFY(dialog->isVisible());

        QComboBox *devices = in<QComboBox>(dialog, "cbo_line_device");
        devices->setCurrentIndex(devices->findText(offered_first));
        in<QRadioButton>(dialog, "opt_line_device")->click();
        press_connect(dialog);
        QTRY_VERIFY(f.window->link().port_open());
        QCOMPARE(f.ui->cbo_com->currentIndex(), 1);
        QVERIFY2(f.read_file(u"com_lines.txt"_s).contains("\nCOM2 = " + first.toUtf8() + "\n"),
            f.read_file(u"com_lines.txt"_s).constData());
        f.ui->cmd_ctrl_read->click();
        QVERIFY(f.prompts.shown.isEmpty());
        f.close();
    }

    // A damaged lines file is reported and kept: the dialog does not overwrite what it holds.
    void damaged_lines_file_is_reported()
    {
        WindowFixture::Options o;
        o.port_no = 0;
        WindowFixture f(o);
        f.write_file(u"com_lines.txt"_s, "COM2 = tcp://127.0.0.1:1\nCOM2 = tcp://127.0.0.1:2\n");
        START_WINDOW(f);
        f.window->port_row().open_line_dialog(2);
        QVERIFY(!f.window->port_row().line_dialog());
        QCOMPARE(f.prompts.texts().size(), 1);
        QVERIFY2(f.prompts.texts().at(0).contains(u"line 2: COM2 is given twice"_s),
            qPrintable(f.prompts.texts().at(0)));
        QCOMPARE(f.read_file(u"com_lines.txt"_s),
            QByteArray("COM2 = tcp://127.0.0.1:1\nCOM2 = tcp://127.0.0.1:2\n"));
        f.close();
    }
};

QTEST_MAIN(TestLineDialog)
#include "test_line_dialog.moc"
