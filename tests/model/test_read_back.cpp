// The one reader of a read plan's replies that kz-orba-cli's jobs and the probes share: the values
// in plan order, the input list's layout switched by the identification's reply, and what it
// leaves out. Replies are written out here rather than built from the vocabulary.
// The tables of cases are written with plain string literals.
#undef QT_NO_CAST_FROM_ASCII

#include "model/plans.h"
#include "model/read_back.h"
#include "model/settings.h"
#include "tests/support/data_lists.h"

#include <QTest>

using namespace model;

Q_DECLARE_METATYPE(model::InputLayout)

namespace {

constexpr InputLayout two = InputLayout::SingleHdmi;
constexpr InputLayout three = InputLayout::ThreeInputs;

const Setting &named(const QString &name)
{
    const Setting *setting = find_setting(name);
    if (!setting)
        qFatal("no setting %s", qPrintable(name));
    return *setting;
}

// The step of a plan: "name" its query, "name=value" the message that sets it.
Step step_of(const QString &what)
{
    const qsizetype equals = what.indexOf('=');
    if (equals < 0)
        return read_plan({ &named(what) }).back();
    const Setting &setting = named(what.left(equals));
    return set_plan({ ProfileEntry { &setting, what.mid(equals + 1) } }, data_lists()).front();
}

ByteBuffer buffer_of(const QByteArray &bytes)
{
    ByteBuffer buf;
    for (const char c : bytes)
        buf.append(static_cast<std::uint8_t>(c));
    return buf;
}

// The run of plan, step by step as the session reports it: each reply as the receiver sent it,
// "-" for a wait that ran out. The run ends at a wait that ran out or a reply with another
// prefix, as the session ends it.
RunResult run_of(const QStringList &plan, const QStringList &replies)
{
    RunResult run;
    for (qsizetype i = 0; i < replies.size(); ++i) {
        StepResult result { step_of(plan.at(i)), {}, {} };
        const QByteArray reply = replies.at(i).toLatin1();
        if (reply == "-") {
            result.outcome.status = Outcome::NoReply;
            run.end = Outcome::NoReply;
        } else {
            result.outcome.status = Outcome::Replied;
            result.outcome.reply = reply;
            result.outcome.received = reply;
            result.outcome.bytes = buffer_of(reply);
            result.received = reply;
            if (!reply.startsWith(result.step.prefix))
                run.end = Outcome::Foreign;
        }
        run.steps.push_back(result);
        if (!run.done())
            break;
    }
    return run;
}

} // namespace

class TestReadBack : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void values_and_layout_data()
    {
        QTest::addColumn<QStringList>("plan");
        QTest::addColumn<QStringList>("replies");
        QTest::addColumn<InputLayout>("layout"); // the layout given
        QTest::addColumn<QStringList>("values"); // "name=value", "name: -" when none
        QTest::addColumn<InputLayout>("layout_after");
        const QString x70(70, 'X');
        QTest::newRow("values in plan order")
            << QStringList { "aspect", "display" }
            << QStringList { "WP_Aspect[16:9]$\r", "WP_Display[Off]$\r" } << two
            << QStringList { "aspect=16:9 TV", "display=Off" } << two;
        QTest::newRow("three-input transmitter reads its inputs")
            << QStringList { "transmitter", "input_source" }
            << QStringList { "WP_IdentifyTx[TX]$\r", "WP_Input[Hdmi2]$\r" } << two
            << QStringList { "transmitter=TX", "input_source=Hdmi2" } << three;
        QTest::newRow("two-input transmitter: Hdmi2 names no entry")
            << QStringList { "transmitter", "input_source" }
            << QStringList { "WP_IdentifyTx[RX]$\r", "WP_Input[Hdmi2]$\r" } << three
            << QStringList { "transmitter=RX", "input_source: -" } << two;
        QTest::newRow("two-input transmitter reads Hdmi")
            << QStringList { "transmitter", "input_source" }
            << QStringList { "WP_IdentifyTx[RX]$\r", "WP_Input[Hdmi]$\r" } << three
            << QStringList { "transmitter=RX", "input_source=Hdmi" } << two;
        QTest::newRow("no identification: three inputs given")
            << QStringList { "input_source" } << QStringList { "WP_Input[Hdmi1]$\r" } << three
            << QStringList { "input_source=Hdmi1" } << three;
        QTest::newRow("no identification: two inputs given")
            << QStringList { "input_source" } << QStringList { "WP_Input[Hdmi1]$\r" } << two
            << QStringList { "input_source: -" } << two;
        QTest::newRow("identification unanswered keeps the layout given")
            << QStringList { "transmitter", "input_source" } << QStringList { "-" } << three
            << QStringList {} << three;
        QTest::newRow("identification too long for a value is two inputs")
            << QStringList { "transmitter", "input_source" }
            << QStringList { "WP_IdentifyTx[" + x70 + "]$\r", "WP_Input[Hdmi]$\r" } << three
            << QStringList { "transmitter: -", "input_source=Hdmi" } << two;
        QTest::newRow("identification in lower case is two inputs")
            << QStringList { "transmitter", "input_source" }
            << QStringList { "WP_IdentifyTx[tx]$\r", "WP_Input[Hdmi2]$\r" } << two
            << QStringList { "transmitter=tx", "input_source: -" } << two;
        QTest::newRow("a value no entry names")
            << QStringList { "aspect", "display" }
            << QStringList { "WP_Aspect[wide]$\r", "WP_Display[On]$\r" } << two
            << QStringList { "aspect: -", "display=On" } << two;
        QTest::newRow("a reply with another prefix is left out")
            << QStringList { "aspect", "display" } << QStringList { "WP_Display[On]$\r" } << two
            << QStringList {} << two;
        QTest::newRow("an unanswered query ends the values")
            << QStringList { "aspect", "display" } << QStringList { "WP_Aspect[Full]$\r", "-" }
            << two << QStringList { "aspect=Full" } << two;
        QTest::newRow("a setting's message is no value")
            << QStringList { "aspect=Full", "display" }
            << QStringList { "WP_Aspect[Full]$\r", "WP_Display[On]$\r" } << two
            << QStringList { "display=On" } << two;
    }

    void values_and_layout()
    {
        QFETCH(QStringList, plan);
        QFETCH(QStringList, replies);
        QFETCH(InputLayout, layout);
        QFETCH(QStringList, values);
        QFETCH(InputLayout, layout_after);
        const ReadBack back = read_back(run_of(plan, replies), data_lists(), layout);
        QStringList got;
        for (const SettingValue &read : back.values) {
            const QString name = QLatin1String(read.setting->name);
            got << (read.value ? name + "=" + *read.value : name + ": -");
            // A value that is none always says why.
            QCOMPARE(read.problem.isEmpty(), read.value.has_value());
        }
        QCOMPARE(got, values);
        QVERIFY(back.layout == layout_after);
        QVERIFY(back.foreign.isEmpty());
    }

    // A reply that begins with its prefix yet cannot be its setting's ends the reading there,
    // with a report of the bytes sent and received; the values before it stay.
    void reply_that_cannot_be_its_settings_data()
    {
        QTest::addColumn<QStringList>("plan");
        QTest::addColumn<QStringList>("replies");
        QTest::addColumn<QStringList>("values");
        QTest::addColumn<QString>("report");
        QTest::newRow("projector port without comma")
            << QStringList { "aspect", "projector_port", "display" }
            << QStringList { "WP_Aspect[Full]$\r", "WP_DisplaySet[9600]$\r", "WP_Display[On]$\r" }
            << QStringList { "aspect=Full" }
            << R"(projector_port: sent "WP_DisplaySet[?]$\x0D", received )"
               R"("WP_DisplaySet[9600]$\x0D": the reply holds no comma)";
        QTest::newRow("display command with no count first")
            << QStringList { "display_on_command", "display" }
            << QStringList { "WP_DisplayOn[nonsense]$\r", "WP_Display[On]$\r" } << QStringList {}
            << R"(display_on_command: sent "WP_DisplayOn[?]$\x0D", received )"
               R"("WP_DisplayOn[nonsense]$\x0D": not a display command reply)";
    }

    void reply_that_cannot_be_its_settings()
    {
        QFETCH(QStringList, plan);
        QFETCH(QStringList, replies);
        QFETCH(QStringList, values);
        QFETCH(QString, report);
        const ReadBack back = read_back(run_of(plan, replies), data_lists());
        QStringList got;
        for (const SettingValue &read : back.values)
            got << QLatin1String(read.setting->name) + "=" + read.value.value_or("-");
        QCOMPARE(got, values);
        QCOMPARE(back.foreign, report);
    }
};

QTEST_GUILESS_MAIN(TestReadBack)
#include "test_read_back.moc"
