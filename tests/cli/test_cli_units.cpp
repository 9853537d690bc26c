// The command-line tool's pieces without a line: its command line (help, slips and spellings).
// The tables of cases are written with plain string literals.
#undef QT_NO_CAST_FROM_ASCII

#include "cli/cli_app.h"

#include <QTemporaryDir>
#include <QTest>

using namespace cli;

// A Qt Test class: QTest runs each private slot in turn, and a slot with a matching _data slot
// runs once per row that slot adds, reading the row's columns by name.
class TestCliUnits : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // Each row gives the command words, whether parse_invocation accepts them and, if it does, the
    // port, command and args it must produce; rejected rows fill the rest with empties that
    // command_line never reads, since it returns first.
    void command_line_data()
    {
        QTest::addColumn<QStringList>("words");
        QTest::addColumn<bool>("ok");
        QTest::addColumn<QString>("port");
        QTest::addColumn<QString>("command");
        QTest::addColumn<QStringList>("args");
        // COM1 is the port a row expects when no --port is given, as in the first row.
        const QString com1 = QStringLiteral("COM1");
        QTest::newRow("read on the default port")
            << QStringList { "read" } << true << com1 << "read" << QStringList {};
        QTest::newRow("port before the command")
            << QStringList { "--port", "COM3", "get", "aspect", "hue" } << true << "COM3"
            << "get" << QStringList { "aspect", "hue" };
        QTest::newRow("option=value form")
            << QStringList { "--port=/dev/ttyUSB0", "reset" } << true << "/dev/ttyUSB0"
            << "reset" << QStringList {};
        QTest::newRow("apply with dry run")
            << QStringList { "apply", "room.profile", "--dry-run" } << true << com1 << "apply"
            << QStringList { "room.profile" };
        // The whole word must arrive as one argument, so parse_invocation must not split a word on
        // its '=' or its space.
        QTest::newRow("set keeps its values whole")
            << QStringList { "set", "aspect=16:9 TV" } << true << com1 << "set"
            << QStringList { "aspect=16:9 TV" };
        // Options alone are not enough: a row without a command must be rejected.
        QTest::newRow("no command") << QStringList { "--port", "COM2" } << false << ""
                                    << "" << QStringList {};
        QTest::newRow("unknown command") << QStringList { "fetch" } << false << ""
                                         << "" << QStringList {};
        QTest::newRow("port without value") << QStringList { "--port" } << false << ""
                                            << "" << QStringList {};
        QTest::newRow("unknown option") << QStringList { "--baud", "9600", "read" } << false << ""
                                        << "" << QStringList {};
        QTest::newRow("read takes no names") << QStringList { "read", "aspect" } << false << ""
                                             << "" << QStringList {};
        // --json is accepted on either side of the command and never shows up among the args.
        QTest::newRow("json after any command") << QStringList { "get", "aspect", "--json" } << true
                                                << com1 << "get" << QStringList { "aspect" };
        QTest::newRow("json before the command") << QStringList { "--json", "set", "hue=3" } << true
                                                 << com1 << "set" << QStringList { "hue=3" };
        QTest::newRow("apply needs its file") << QStringList { "apply" } << false << ""
                                              << "" << QStringList {};
        QTest::newRow("get needs a name") << QStringList { "get" } << false << ""
                                          << "" << QStringList {};
        // key accepts only its own names: "enter" is rejected here while "menu" passes in the last
        // row.
        QTest::newRow("key names a key") << QStringList { "key", "enter" } << false << ""
                                         << "" << QStringList {};
        // --jobs must parse as a whole number of at least one, so both "x" and "0" fail.
        QTest::newRow("jobs must be a number")
            << QStringList { "--jobs", "x", "read" } << false << ""
            << "" << QStringList {};
        QTest::newRow("jobs from one") << QStringList { "--jobs", "0", "read" } << false << ""
                                       << "" << QStringList {};
        // With two --port options, inv.port holds the first, COM2; command_line_spellings shows
        // that every port is kept in inv.ports.
        QTest::newRow("first of several ports")
            << QStringList { "--port", "COM2", "--port", "COM3", "--jobs", "4", "read" } << true
            << "COM2"
            << "read" << QStringList {};
        QTest::newRow("key menu") << QStringList { "key", "menu" } << true << com1 << "key"
                                  << QStringList { "menu" };
    }

    void command_line()
    {
        QFETCH(QStringList, words);
        QFETCH(bool, ok);
        Invocation inv;
        QString why;
        // parse_invocation either fills inv and returns true or returns false with a reason in
        // why, so comparing against ok checks rejected rows as well as accepted ones.
        QCOMPARE(parse_invocation(words, &inv, &why), ok);
        if (!ok) {
            // A rejection must always come with a reason, so an empty why fails the row even when
            // false was expected.
            QVERIFY(!why.isEmpty());
            return;
        }
        // QTEST compares the field with the current row's column of that name.
        QTEST(inv.port, "port");
        QTEST(inv.command, "command");
        QTEST(inv.args, "args");
    }

    // Help where people look, and each slip answered with what to do.
    void command_line_answers_data()
    {
        QTest::addColumn<QStringList>("words");
        QTest::addColumn<bool>("ok");
        QTest::addColumn<QString>("said"); // the help topic when ok, else part of the reason
        // "-h" and a bare "help" give an empty topic. Help named next to a command, before it or
        // after it, gives that command as the topic, even when the command's own words, such as
        // apply's file, are missing.
        QTest::newRow("-h") << QStringList { "-h" } << true << "";
        QTest::newRow("help") << QStringList { "help" } << true << "";
        QTest::newRow("help COMMAND") << QStringList { "help", "apply" } << true << "apply";
        QTest::newRow("COMMAND --help, words missing")
            << QStringList { "apply", "--help" } << true << "apply";
        QTest::newRow("COMMAND -h")
            << QStringList { "--port", "COM2", "set", "-h" } << true << "set";
        // Rejected rows only check that the reason contains said, so a row can give just a piece.
        // For "READ" that piece is the suggestion alone: case is not folded, so capitals make an
        // unknown command that still gets a suggestion.
        QTest::newRow("help of no command") << QStringList { "help", "aply" } << false
                                            << "unknown command \"aply\" (did you mean \"apply\"?)";
        QTest::newRow("misspelt command") << QStringList { "rset" } << false
                                          << "unknown command \"rset\" (did you mean \"reset\"?)";
        QTest::newRow("command in capitals")
            << QStringList { "READ" } << false << "(did you mean \"read\"?)";
        QTest::newRow("misspelt option") << QStringList { "--prot", "COM2", "read" } << false
                                         << "unknown option \"--prot\" (did you mean \"--port\"?)";
        QTest::newRow("misspelt option with its value") << QStringList { "--config-dri=/tmp",
            "read" } << false << "unknown option \"--config-dri\" (did you mean \"--config-dir\"?)";
        // Misplaced options are rejected with directions: an option of the program given after the
        // command, or an option of a command given before it, is told where to go.
        QTest::newRow("the program's option after the command")
            << QStringList { "get", "aspect", "--trace", "t" } << false
            << "--trace is an option of kz-orba-cli, not of get: put it before the command "
               "(kz-orba-cli --trace FILE get ...)";
        // "--dry-run" belongs to only some commands; diff rejects it and names the commands that
        // do take it.
        QTest::newRow("a command's option before it")
            << QStringList { "--dry-run", "apply", "f" } << false
            << "\"--dry-run\" is an option of set, apply, key, reset, vga-auto: put it after the "
               "command";
        QTest::newRow("dry run on diff")
            << QStringList { "diff", "f", "--dry-run" } << false
            << "\"--dry-run\" is not an option of diff (it is one of set, apply, key";
        // Switches reject any attached value, whether long with "=" or short and joined, as in
        // "-nx" or "-n=3".
        QTest::newRow("a switch given a value")
            << QStringList { "apply", "--dry-run=yes", "f" } << false
            << "--dry-run takes no value, not "
               "\"--dry-run=yes\"";
        QTest::newRow("a short switch given a value")
            << QStringList { "apply", "-nx", "f" } << false << "-n takes no value, not \"-nx\"";
        QTest::newRow("a short switch given a value with =")
            << QStringList { "set", "-n=3", "hue=1" } << false << "-n takes no value, not \"-n=3\"";
        QTest::newRow("the program's switch given a value")
            << QStringList { "--json=1", "read" } << false << "--json takes no value";
        // Key names are matched case-sensitively, and the reason lists the accepted names and
        // suggests the nearest one.
        QTest::newRow("key in capitals")
            << QStringList { "key", "Minus" } << false
            << "key takes menu, minus, plus, not \"Minus\" (did you mean \"minus\"?)";
        QTest::newRow("words where none are taken")
            << QStringList { "read", "aspect" } << false << "read takes no words, not \"aspect\"";
        // The escape byte 0x1B inside a word is echoed as the text \x1B rather than as the raw
        // byte, so the reason cannot send a control sequence to the terminal.
        QTest::newRow("a control byte shown, not printed")
            << QStringList { "re\x1b[2Jad" } << false << "unknown command \"re\\x1B[2Jad\"";
        QTest::newRow("no such shell") << QStringList { "completion", "tcsh" } << false
                                       << "completion takes bash, zsh, fish, not \"tcsh\"";
        // A value-taking option at the end of the words is reported differently by where it
        // stands. After a command, --port is called an option of the program; alone, --trace is
        // said to need its FILE.
        QTest::newRow("option without its value") << QStringList { "read", "--json", "--port" }
                                                  << false << "--port is an option of kz-orba-cli";
        QTest::newRow("trailing option without value")
            << QStringList { "--trace" } << false << "--trace needs a value (FILE)";
    }

    void command_line_answers()
    {
        QFETCH(QStringList, words);
        QFETCH(bool, ok);
        QFETCH(QString, said);
        Invocation inv;
        QString why;
        QCOMPARE(parse_invocation(words, &inv, &why), ok);
        if (ok) {
            // On success the row expects help mode, and said holds the topic.
            QVERIFY(inv.help);
            QCOMPARE(inv.help_topic, said);
        } else {
            // why is passed as the failure message, so a mismatch prints the whole reason.
            QVERIFY2(why.contains(said), qPrintable(why));
        }
    }

    // Short options, --, and options in either spelling reach the same fields.
    void command_line_spellings_data()
    {
        QTest::addColumn<QStringList>("words");
        QTest::addColumn<QStringList>("ports");
        QTest::addColumn<QString>("config_dir");
        QTest::addColumn<int>("jobs");
        QTest::addColumn<bool>("dry_run");
        QTest::addColumn<QStringList>("args");
        // Short options take their value from the next word (-p COM2, -c /d, -t t) or joined to
        // the letter (-pCOM3, -j4). Both ports are kept in order, and -n after apply sets dry_run.
        QTest::newRow("short options")
            << QStringList { "-p", "COM2", "-pCOM3", "-c", "/d", "-j4", "-t", "t", "apply", "-n",
                   "f" }
            << QStringList { "COM2", "COM3" } << "/d" << 4 << true << QStringList { "f" };
        QTest::newRow("long options with =")
            << QStringList { "--port=COM2", "--config-dir=/d", "--jobs=4", "apply", "--dry-run",
                   "f" }
            << QStringList { "COM2" } << "/d" << 4 << true << QStringList { "f" };
        // After "--" every word is an argument, so "--dry-run" becomes apply's file and dry_run
        // stays false. jobs stays 0 and config_dir stays empty when they are not given.
        QTest::newRow("-- before a file with a leading dash")
            << QStringList { "-p", "COM2", "apply", "--", "--dry-run" } << QStringList { "COM2" }
            << "" << 0 << false << QStringList { "--dry-run" };
        // A "--" before the command still lets the next word be the command, and "-x" then becomes
        // one of get's args; with no --port given, ports is empty.
        QTest::newRow("-- before the command")
            << QStringList { "--", "get", "-x" } << QStringList {} << "" << 0 << false
            << QStringList { "-x" };
    }

    void command_line_spellings()
    {
        QFETCH(QStringList, words);
        Invocation inv;
        QString why;
        // Every row here must parse; if one does not, the reason is printed.
        QVERIFY2(parse_invocation(words, &inv, &why), qPrintable(why));
        QTEST(inv.ports, "ports");
        QTEST(inv.config_dir, "config_dir");
        QTEST(inv.jobs, "jobs");
        QTEST(inv.dry_run, "dry_run");
        QTEST(inv.args, "args");
    }
};

// QTEST_GUILESS_MAIN makes a main that runs the slots without a GUI application; the .moc include
// supplies the meta-object code that Q_OBJECT needs for a class declared in a .cpp file.
QTEST_GUILESS_MAIN(TestCliUnits)
#include "test_cli_units.moc"
