// Running receivers without a receiver: a request run within its own run's descriptor budget,
// the task pool, the receivers a run names, and the exit status and words each way a job can end
// is reported with.
// The tables of cases are written with plain string literals.
#undef QT_NO_CAST_FROM_ASCII

#include "model/job.h"
#include "model/settings.h"
#include "running/fleet.h"
#include "running/fleet_report.h"
#include "running/input_files.h"
#include "running/json_output.h"
#include "running/requests.h"
#include "running/targets.h"
#include "running/task_pool.h"
#include "running/text_report.h"
#include "tests/support/data_lists.h"
#include "tests/support/resource_limit.h"
#include "tests/support/sanitizers.h"

#include <QEventLoop>
#include <QFile>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QTest>
#include <QTextStream>

using namespace running;
using namespace model;

namespace {

// Report streams writing into two strings.
struct Captured
{
    QString out_text, err_text;
    QTextStream out { &out_text }, err { &err_text };
    ReportStreams console { out, err };
};

JobResult ended(JobEnd end, const QStringList &errors = {}, const QStringList &changes = {})
{
    JobResult result;
    result.end = end;
    result.errors = errors;
    // Each "name: before -> after" as the change it reads.
    for (const QString &text : changes) {
        const QString name = text.section(QLatin1Char(':'), 0, 0);
        const QStringList sides = text.mid(name.size() + 2).split(QStringLiteral(" -> "));
        const Setting *setting = find_setting(name);
        if (!setting || sides.size() != 2)
            qFatal("not a change: %s", qPrintable(text));
        result.changes << JobResult::Change { setting, sides.at(0), sides.at(1) };
    }
    return result;
}

// Runs a request on targets as a fleet, to its end.
QList<ReceiverOutcome> run_to_end(
    const QList<Target> &targets, const JobRequest &request, const RunOptions &options)
{
    Fleet fleet(targets, request, options);
    QEventLoop loop;
    QObject::connect(&fleet, &Fleet::finished, &loop, &QEventLoop::quit);
    fleet.start();
    if (!fleet.is_finished())
        loop.exec();
    return fleet.outcomes();
}

Target port(const QString &name)
{
    return Target { name, name };
}

} // namespace

Q_DECLARE_METATYPE(model::JobEnd)

class TestRunning : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // The pool never runs more than its places, starts the next as one ends, ignores a task
    // said done twice or never started, and starts nothing once stopped.
    void task_pool_keeps_its_bound()
    {
        TaskPool pool(2);
        QList<int> started;
        QList<int> tasks;
        for (int i = 0; i < 5; ++i)
            tasks << pool.add([&started, i](int) { started << i; });
        QCOMPARE(started, (QList<int> { 0, 1 }));
        QCOMPARE(pool.running(), 2);
        QCOMPARE(pool.waiting(), 3);
        pool.done(tasks[0]);
        pool.done(tasks[0]); // twice: no second place given
        QCOMPARE(started, (QList<int> { 0, 1, 2 }));
        QCOMPARE(pool.running(), 2);
        pool.done(tasks[4]); // waiting: it will not run
        pool.done(tasks[1]);
        QCOMPARE(started, (QList<int> { 0, 1, 2, 3 }));
        pool.stop();
        pool.done(tasks[2]);
        QCOMPARE(started, (QList<int> { 0, 1, 2, 3 }));
        pool.done(tasks[3]);
        QVERIFY(pool.is_idle());
    }

    // A thousand tasks that end as they start run one after another without nesting a call per
    // task, and never more at once than the pool's places.
    void task_pool_tasks_ending_at_once()
    {
        TaskPool pool(3);
        int most = 0, ran = 0;
        for (int i = 0; i < 1000; ++i) {
            pool.add([&](int task) {
                most = std::max(most, pool.running());
                ++ran;
                pool.done(task);
            });
        }
        QCOMPARE(ran, 1000);
        QVERIFY(most <= 3);
        QVERIFY(pool.is_idle());
    }

    // The receivers a run names: --port words, a ports file with and without names, each port
    // once; a --port that is a room's name picks that room.
    void targets_named_data()
    {
        QTest::addColumn<QStringList>("ports");
        QTest::addColumn<QByteArray>("file"); // empty: no ports file
        QTest::addColumn<QStringList>("targets"); // "name=port", or the reason it is refused
        const QByteArray building = "# the building\nroom-101 = tcp://10.0.4.11:4001\n"
                                    "room-102=tcp://10.0.4.12:4001\n/dev/ttyUSB3\n";
        QTest::newRow("nothing named")
            << QStringList() << QByteArray() << QStringList { "COM1=COM1" };
        QTest::newRow("ports, each once") << QStringList { "COM2", "/dev/a",
            "COM2" } << QByteArray() << QStringList { "COM2=COM2", "/dev/a=/dev/a" };
        QTest::newRow("the whole file")
            << QStringList() << building
            << QStringList { "room-101=tcp://10.0.4.11:4001", "room-102=tcp://10.0.4.12:4001",
                   "/dev/ttyUSB3=/dev/ttyUSB3" };
        QTest::newRow("a port beside the file")
            << QStringList { "/dev/x" } << building
            << QStringList { "room-101=tcp://10.0.4.11:4001", "room-102=tcp://10.0.4.12:4001",
                   "/dev/ttyUSB3=/dev/ttyUSB3", "/dev/x=/dev/x" };
        QTest::newRow("a line picked by its port")
            << QStringList { "tcp://10.0.4.12:4001", "/dev/x" } << building
            << QStringList { "room-102=tcp://10.0.4.12:4001", "/dev/x=/dev/x" };
        QTest::newRow("a plain line picked") << QStringList { "/dev/ttyUSB3" } << building
                                             << QStringList { "/dev/ttyUSB3=/dev/ttyUSB3" };
        QTest::newRow("a room picked by its name")
            << QStringList { "room-102" } << building
            << QStringList { "room-102=tcp://10.0.4.12:4001" };
        QTest::newRow("a room and a port")
            << QStringList { "room-101", "/dev/x" } << building
            << QStringList { "room-101=tcp://10.0.4.11:4001", "/dev/x=/dev/x" };
        QTest::newRow("two names of one line")
            << QStringList() << QByteArray("a = /dev/r\nb = /dev/r\n")
            << QStringList { "a=/dev/r", "b=/dev/r" };
        QTest::newRow("comment after a port")
            << QStringList() << QByteArray("/tmp/room1 # room one\n/tmp/room2\t# two\n/tmp/r#3\n")
            << QStringList { "/tmp/room1=/tmp/room1", "/tmp/room2=/tmp/room2",
                   "/tmp/r#3=/tmp/r#3" };
        QTest::newRow("empty") << QStringList() << QByteArray("\n")
                               << QStringList { "names no port" };
        QTest::newRow("comments only") << QStringList() << QByteArray("# rack 1\n\n   # spare\n")
                                       << QStringList { "names no port" };
        QTest::newRow("NUL inside a line")
            << QStringList() << QByteArray("/tmp/r\0x\n/tmp/r\n", 12)
            << QStringList { "line 1: holds the control byte \\x00" };
        QTest::newRow("escape on line 2") << QStringList() << QByteArray("/tmp/a\n/tmp/\x1b[2Jb\n")
                                          << QStringList { "line 2: holds the control byte \\x1B" };
        QTest::newRow("escape in --port") << QStringList { "/tmp/\x1b" } << QByteArray()
                                          << QStringList { "--port holds the control byte" };
        QTest::newRow("a name twice") << QStringList() << QByteArray("a = /dev/r\na = /dev/s\n")
                                      << QStringList { "line 2: the name a is given to /dev/r" };
        QTest::newRow("a gateway without tcp://") << QStringList() << QByteArray("room = gw:4001\n")
                                                  << QStringList { "write tcp://gw:4001" };
    }
    void targets_named()
    {
        QFETCH(QStringList, ports);
        QFETCH(QByteArray, file);
        QFETCH(QStringList, targets);
        QTemporaryDir dir;
        TargetSources sources;
        sources.ports = ports;
        if (!file.isEmpty()) {
            sources.ports_file = dir.filePath("ports");
            QFile out(sources.ports_file);
            QVERIFY(out.open(QIODevice::WriteOnly));
            out.write(file);
        }
        QList<Target> got;
        QString why;
        const bool ok = read_targets(sources, &got, &why);
        if (targets.size() == 1 && !targets.first().contains('=')) {
            QVERIFY2(!ok, qPrintable(why));
            QVERIFY2(why.contains(targets.first()), qPrintable(why));
            return;
        }
        QVERIFY2(ok, qPrintable(why));
        QStringList shown;
        for (const Target &target : std::as_const(got))
            shown << target.name + '=' + target.port;
        QCOMPARE(shown, targets);
    }

    void a_ports_file_that_cannot_be_read()
    {
        QTemporaryDir dir;
        TargetSources sources;
        QList<Target> got;
        QString why;
        sources.ports_file = dir.filePath("none");
        QVERIFY(!read_targets(sources, &got, &why));
        QVERIFY2(why.contains("no such file"), qPrintable(why));
        sources.ports_file = dir.path();
        QVERIFY(!read_targets(sources, &got, &why));
        QVERIFY2(why.contains("not a regular file"), qPrintable(why));
    }

    void input_files_are_regular_and_bounded()
    {
        QString text, why;
        QVERIFY(!read_input_file(QStringLiteral("/dev/zero"), &text, &why));
        QVERIFY(why.contains(QStringLiteral("not a regular file")));
        QTemporaryDir dir;
        QVERIFY(!read_input_file(dir.path(), &text, &why));
        QFile big(dir.filePath(QStringLiteral("big")));
        QVERIFY(big.open(QIODevice::WriteOnly));
        QVERIFY(big.resize(max_input_file + 1));
        big.close();
        QVERIFY(!read_input_file(big.fileName(), &text, &why));
        QVERIFY2(why.contains(QStringLiteral("longer than")), qPrintable(why));
    }

    // When the process runs out of descriptors, a job says how many lines its own run keeps
    // busy: a run after a larger one in the same process does not inherit its count.
    void open_failure_names_its_runs_lines_data()
    {
        QTest::addColumn<int>("receivers");
        QTest::addColumn<int>("jobs");
        QTest::addColumn<int>("lines"); // in the message
        QTest::newRow("three receivers, all at once") << 3 << 3 << 3;
        QTest::newRow("three receivers, two at once") << 3 << 2 << 2;
        QTest::newRow("one receiver after a fleet") << 1 << 8 << 1;
    }
    void open_failure_names_its_runs_lines()
    {
#if KZ_UNDER_ASAN
        // Starved of descriptors, UBSan's vptr check reports a fault that is not there and halts
        // the run; the normal build runs this case.
        QSKIP("no descriptors left: UBSan's vptr check reports falsely");
#endif
        QFETCH(int, receivers);
        QFETCH(int, jobs);
        QFETCH(int, lines);
        // A port that refuses: the line is opened and fails at once.
        QTcpServer closed;
        QVERIFY(closed.listen(QHostAddress::LocalHost));
        const QString address = QStringLiteral("tcp://127.0.0.1:%1").arg(closed.serverPort());
        closed.close();
        const QList<Target> targets(receivers, Target { address, address });
        const OptionLists lists = data_lists();
        JobRequest request;
        request.kind = JobRequest::Kind::Get;
        request.names << find_setting(QStringLiteral("aspect"));
        RunOptions options;
        options.jobs = jobs;
        options.lists = &lists;
        QList<ReceiverOutcome> outcomes;
        {
            const ResourceLimit no_more_files(RLIMIT_NOFILE, ResourceLimit::next_descriptor());
            outcomes = run_to_end(targets, request, options);
        }
        QCOMPARE(outcomes.size(), receivers);
        const QString said = QStringLiteral("too many open files: %1 receivers need about %1 "
                                            "descriptors; raise `ulimit -n` or lower `--jobs`")
                                 .arg(lines);
        for (const ReceiverOutcome &outcome : std::as_const(outcomes)) {
            QCOMPARE(outcome.result.end, JobEnd::LineFailed);
            QVERIFY2(outcome.result.errors.value(0).endsWith(said),
                qPrintable(outcome.result.errors.value(0)));
        }
        // With descriptors to spare, the transport's own reason stands.
        const QList<ReceiverOutcome> refused = run_to_end(targets.mid(0, 1), request, options);
        QCOMPARE(refused.first().result.end, JobEnd::LineFailed);
        QVERIFY2(!refused.first().result.errors.value(0).contains("too many open files"),
            qPrintable(refused.first().result.errors.value(0)));
    }

    // Each way a job ends, as one receiver's exit status and JSON words, and as a fleet's
    // receiver line, summary and worst status.
    void job_ends_are_reported_data()
    {
        QTest::addColumn<JobEnd>("end");
        QTest::addColumn<int>("status");
        QTest::addColumn<QString>("word");
        QTest::addColumn<QString>("line");
        QTest::newRow("done") << JobEnd::Done << 0 << "ok"
                              << "p: same";
        QTest::newRow("differs") << JobEnd::Differs << 1 << "differs"
                                 << "p: differs: hue: 1 -> 2";
        QTest::newRow("failed") << JobEnd::Failed << 1 << "failed"
                                << "p: failed: why";
        QTest::newRow("line") << JobEnd::LineFailed << 3 << "line"
                              << "p: line: why";
    }
    void job_ends_are_reported()
    {
        QFETCH(JobEnd, end);
        QFETCH(int, status);
        QFETCH(QString, word);
        QFETCH(QString, line);
        JobRequest diff;
        diff.kind = JobRequest::Kind::Diff;
        const QStringList errors = end == JobEnd::Failed || end == JobEnd::LineFailed
            ? QStringList { "why" }
            : QStringList {};
        const QStringList changes
            = end == JobEnd::Differs ? QStringList { "hue: 1 -> 2" } : QStringList {};
        const ReceiverOutcome outcome { port("p"), ended(end, errors, changes) };
        const OptionLists lists = data_lists();

        Captured one;
        QCOMPARE(report_receiver(one.console, diff, outcome, lists, true), status);
        const QJsonObject object = receiver_object(port("p"), diff, outcome.result, lists);
        QCOMPARE(object.value("status").toInt(), status);
        QCOMPARE(object.value("result").toString(), word);
        QCOMPARE(receiver_line("p", diff, outcome.result), line);

        // Beside a receiver that is the same, the fleet ends with the worse status.
        Captured fleet;
        QCOMPARE(report_fleet(fleet.console, diff, { { port("q"), ended(JobEnd::Done) }, outcome },
                     lists, false),
            status);
        QVERIFY2(fleet.err_text.contains(line + '\n'), qPrintable(fleet.err_text));
    }

    // --dry-run means a compare for apply and no line at all for set and key: the request each
    // command builds, said as each report says it, with the JSON "dry_run" member for all.
    void dry_runs_are_reported_data()
    {
        QTest::addColumn<QString>("command");
        QTest::addColumn<bool>("dry_run");
        QTest::addColumn<QString>("line");
        QTest::addColumn<QString>("out"); // what one receiver's text report prints
        const QString change = "aspect: Keep Ratio -> Full";
        const QString message = R"(WP_Aspect[Full]$\x0D)";
        QTest::newRow("set") << "set" << false << "p: set 1: aspect = Full"
                             << "";
        QTest::newRow("set --dry-run") << "set" << true << "p: would send 1"
                                       << "would send " + message + "\n";
        QTest::newRow("apply") << "apply" << false << "p: changed 1: " + change << change + "\n";
        QTest::newRow("apply --dry-run")
            << "apply" << true << "p: would change 1: " + change << "would change " + change + "\n";
        QTest::newRow("diff") << "diff" << false << "p: differs: " + change << change + "\n";
        QTest::newRow("key") << "key" << false << "p: sent"
                             << "";
        QTest::newRow("key --dry-run") << "key" << true << "p: would send 1"
                                       << "would send " + message + "\n";
    }
    void dry_runs_are_reported()
    {
        QFETCH(QString, command);
        QFETCH(bool, dry_run);
        QFETCH(QString, line);
        QFETCH(QString, out);
        const OptionLists lists = data_lists();
        QTemporaryDir dir;
        const QString profile = dir.filePath("room.profile");
        QFile file(profile);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write("aspect = Full\n");
        file.close();

        JobRequest request;
        QString why;
        if (command == "set")
            QVERIFY2(
                set_request({ "aspect=Full" }, lists, dry_run, &request, &why), qPrintable(why));
        else if (command == "key")
            request = send_request("key_menu", "key menu", dry_run);
        else
            QVERIFY2(profile_request(
                         command == "apply" ? JobRequest::Kind::Apply : JobRequest::Kind::Diff,
                         profile, lists, dry_run, &request, &why),
                qPrintable(why));
        QCOMPARE(request.dry_run(), dry_run);

        // Set reads nothing first; apply and diff compare with what was read.
        JobResult result = ended(command == "diff" ? JobEnd::Differs : JobEnd::Done, {},
            command == "set" ? QStringList {} : QStringList { "aspect: Keep Ratio -> Full" });
        if (command == "set")
            result.changes << JobResult::Change { find_setting("aspect"), std::nullopt, "Full" };
        result.commands << R"(WP_Aspect[Full]$\x0D)";

        QCOMPARE(receiver_line("p", request, result), line);
        Captured text;
        print_result(text.console, request, result);
        QCOMPARE(text.out_text, out);
        const QJsonObject object = receiver_object(port("p"), request, result, lists);
        QVERIFY(object.value("dry_run").isBool());
        QCOMPARE(object.value("dry_run").toBool(), dry_run);
    }

    void fleet_summary_counts_each_end()
    {
        const OptionLists lists = data_lists();
        const QList<ReceiverOutcome> outcomes { { port("a"), ended(JobEnd::Done) },
            { port("b"), ended(JobEnd::Differs, {}, { "hue: 1 -> 2" }) },
            { port("c"), ended(JobEnd::Differs, {}, { "hue: 1 -> 3" }) },
            { port("d"), ended(JobEnd::Failed, { "why" }) },
            { port("e"), ended(JobEnd::LineFailed, { "gone" }) } };
        JobRequest diff;
        diff.kind = JobRequest::Kind::Diff;
        Captured captured;
        QCOMPARE(report_fleet(captured.console, diff, outcomes, lists, false), 3);
        QVERIFY2(captured.err_text.endsWith(
                     "5 receivers: 1 done, 2 differ, 1 failed, 1 unreachable or lost\n"),
            qPrintable(captured.err_text));
        JobRequest apply;
        apply.kind = JobRequest::Kind::Apply;
        Captured applied;
        QCOMPARE(report_fleet(
                     applied.console, apply, outcomes.mid(3, 1) + outcomes.mid(0, 1), lists, false),
            1);
        QVERIFY2(
            applied.err_text.endsWith("2 receivers: 1 done, 1 failed, 0 unreachable or lost\n"),
            qPrintable(applied.err_text));
    }
};

QTEST_GUILESS_MAIN(TestRunning)
#include "test_running.moc"
