// A receiver command's pieces in kz-orba-cli without a receiver: options stored through the
// grammar's table, a request run within its own run's descriptor budget, and the exit status and
// words each way a job can end is reported with.
// The tables of cases are written with plain string literals.
#undef QT_NO_CAST_FROM_ASCII

#include "cli/console.h"
#include "running/fleet_report.h"
#include "cli/grammar.h"
#include "cli/invocation.h"
#include "running/json_output.h"
#include "running/receiver_run.h"
#include "running/text_report.h"
#include "model/job.h"
#include "model/settings.h"
#include "tests/support/data_lists.h"
#include "tests/support/resource_limit.h"

#include "tests/support/sanitizers.h"
#include <QTcpServer>
#include <QTest>
#include <QTextStream>

using namespace cli;
using namespace model;

namespace {

// Every field of an invocation as "name=value", to see which ones an option changed.
QStringList fields_of(const Invocation &inv)
{
    return { "port=" + inv.port, "ports=" + inv.ports.join(','), "ports_file=" + inv.ports_file,
        "jobs=" + QString::number(inv.jobs), "config_dir=" + inv.config_dir, "trace=" + inv.trace,
        "json=" + QString::number(inv.json), "dry_run=" + QString::number(inv.dry_run),
        "help=" + QString::number(inv.help), "version=" + QString::number(inv.version),
        "interval_ms=" + QString::number(inv.interval_ms), "listen=" + inv.listen };
}

// A console writing into two strings.
struct Captured
{
    QString out_text, err_text;
    QTextStream out { &out_text }, err { &err_text };
    Console console { out, err, false };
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

} // namespace

Q_DECLARE_METATYPE(model::JobEnd)

class TestCliCommands : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // Each option of the table, given a value, reaches a field of the invocation holding that
    // value: a row whose field is wrong or left unstored shows here.
    void every_option_of_the_table_is_stored()
    {
        const auto parsed = [](const QStringList &words) {
            Invocation inv;
            QString why;
            if (!parse_invocation(words, &inv, &why))
                qFatal("%s: %s", qPrintable(words.join(' ')), qPrintable(why));
            return fields_of(inv);
        };
        struct Case
        {
            const grammar::Option *option;
            QStringList before, after; // the words around the option
        };
        QList<Case> cases;
        for (const grammar::Option &option : grammar::options())
            cases << Case { &option, {}, { "get", "aspect" } };
        for (const grammar::Command &command : grammar::commands()) {
            QStringList words { QLatin1String(command.name) };
            for (int i = 0; i < command.min_words; ++i)
                words << (command.kind == grammar::Kind::Key ? "menu" : "f");
            for (const grammar::Option &option : command.options)
                cases << Case { &option, words, {} };
        }
        QVERIFY(cases.size() >= 9);
        for (const Case &c : std::as_const(cases)) {
            const QString name = QLatin1String(c.option->name);
            const QString value
                = c.option->kind == grammar::Kind::Number ? "7" : "v-" + name.mid(2);
            QStringList with = c.before;
            with << name;
            if (c.option->value)
                with << value;
            with << c.after;
            const QStringList base = parsed(c.before + c.after);
            QStringList changed;
            for (const QString &field : parsed(with)) {
                if (!base.contains(field))
                    changed << field;
            }
            QVERIFY2(!changed.isEmpty(), qPrintable(name + " changes no field"));
            if (c.option->value)
                QVERIFY2(changed.join(' ').contains(value),
                    qPrintable(name + " stores " + changed.join(' ')));
        }
    }

    // The version is asked for as the window and the simulator take it: -V, -v or --version.
    void version_spellings_data()
    {
        QTest::addColumn<QString>("word");
        QTest::newRow("-V") << "-V";
        QTest::newRow("-v") << "-v";
        QTest::newRow("--version") << "--version";
    }
    void version_spellings()
    {
        QFETCH(QString, word);
        Invocation inv;
        QString why;
        QVERIFY2(parse_invocation({ word }, &inv, &why), qPrintable(why));
        QVERIFY(inv.version);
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
        const QStringList ports(receivers, address);
        const OptionLists lists = data_lists();
        JobRequest request;
        request.kind = JobRequest::Kind::Get;
        request.names << find_setting(QStringLiteral("aspect"));
        RunOptions options;
        options.what = "get";
        options.jobs = jobs;
        options.lists = &lists;
        Captured captured;
        QList<ReceiverOutcome> outcomes;
        {
            const ResourceLimit no_more_files(RLIMIT_NOFILE, ResourceLimit::next_descriptor());
            outcomes = run_request(ports, request, options, captured.console);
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
        const QList<ReceiverOutcome> refused
            = run_request(ports.mid(0, 1), request, options, captured.console);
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
        const ReceiverOutcome outcome { "p", ended(end, errors, changes) };
        const OptionLists lists = data_lists();

        Captured one;
        QCOMPARE(report_receiver(one.console, diff, outcome, lists, true), status);
        const QJsonObject object = receiver_object("p", diff, outcome.result, lists);
        QCOMPARE(object.value("status").toInt(), status);
        QCOMPARE(object.value("result").toString(), word);
        QCOMPARE(receiver_line("p", diff, outcome.result), line);

        // Beside a receiver that is the same, the fleet ends with the worse status.
        Captured fleet;
        QCOMPARE(report_fleet(
                     fleet.console, diff, { { "q", ended(JobEnd::Done) }, outcome }, lists, false),
            status);
        QVERIFY2(fleet.err_text.contains(line + '\n'), qPrintable(fleet.err_text));
    }

    void fleet_summary_counts_each_end()
    {
        const OptionLists lists = data_lists();
        const QList<ReceiverOutcome> outcomes { { "a", ended(JobEnd::Done) },
            { "b", ended(JobEnd::Differs, {}, { "hue: 1 -> 2" }) },
            { "c", ended(JobEnd::Differs, {}, { "hue: 1 -> 3" }) },
            { "d", ended(JobEnd::Failed, { "why" }) },
            { "e", ended(JobEnd::LineFailed, { "gone" }) } };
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

QTEST_GUILESS_MAIN(TestCliCommands)
#include "test_cli_commands.moc"
