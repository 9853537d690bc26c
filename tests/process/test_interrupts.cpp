// The stop signals as events, raised in this process under each policy: what the first one
// gives, what later ones do, a signal the process was started with ignored, and the actions put
// back when the object goes.
#include "process/interrupts.h"

#include <QSignalSpy>
#include <QTest>

#include <csignal>

Q_DECLARE_METATYPE(process::Interrupts::Policy)

namespace {

using Policy = process::Interrupts::Policy;

const int stop_signals[] = { SIGINT, SIGTERM, SIGHUP };

// What the process does on signal now.
enum class Action { Default, Ignored, Caught };

Action action_of(int signal)
{
    struct sigaction now = {};
    ::sigaction(signal, nullptr, &now);
    if (now.sa_handler == SIG_DFL)
        return Action::Default;
    return now.sa_handler == SIG_IGN ? Action::Ignored : Action::Caught;
}

const char *name_of(int signal)
{
    return signal == SIGINT ? "SIGINT" : signal == SIGTERM ? "SIGTERM" : "SIGHUP";
}

void add_policy_and_signal_rows()
{
    QTest::addColumn<Policy>("policy");
    QTest::addColumn<int>("signal");
    for (const auto &[policy, name] :
        { std::pair { Policy::Run, "run" }, { Policy::Server, "server" } }) {
        for (const int signal : stop_signals)
            QTest::addRow("%s, %s", name, name_of(signal)) << policy << signal;
    }
}

} // namespace

class TestInterrupts : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void init()
    {
        for (const int signal : stop_signals)
            ::signal(signal, SIG_DFL);
    }
    void cleanup() { init(); }

    // The first signal is one event, with its number. Run: the three have their default action
    // again, so that a second one would end the process. Server: they stay caught, and later ones
    // neither give another event nor change the first.
    void the_first_signal_is_one_event_data() { add_policy_and_signal_rows(); }
    void the_first_signal_is_one_event()
    {
        QFETCH(Policy, policy);
        QFETCH(int, signal);
        process::Interrupts interrupts(policy);
        for (const int each : stop_signals)
            QCOMPARE(action_of(each), Action::Caught);
        QSignalSpy events(&interrupts, &process::Interrupts::interrupted);
        QCOMPARE(interrupts.caught(), 0);

        ::raise(signal);
        QTRY_COMPARE(events.size(), 1);
        QCOMPARE(events.first().first().toInt(), signal);
        QCOMPARE(interrupts.caught(), signal);
        for (const int each : stop_signals)
            QCOMPARE(action_of(each), policy == Policy::Run ? Action::Default : Action::Caught);
        if (policy == Policy::Run)
            return;
        for (const int each : stop_signals)
            ::raise(each);
        QTest::qWait(20);
        QCOMPARE(events.size(), 1);
        QCOMPARE(interrupts.caught(), signal);
    }

    // A signal caught before the event loop runs is there for caught(), and its event comes once.
    void a_signal_before_the_event_loop_is_not_lost()
    {
        process::Interrupts interrupts(Policy::Server);
        QSignalSpy events(&interrupts, &process::Interrupts::interrupted);
        ::raise(SIGTERM);
        QCOMPARE(interrupts.caught(), SIGTERM);
        QCOMPARE(events.size(), 1);
        QTest::qWait(20);
        QCOMPARE(events.size(), 1);
    }

    // Started with the signal ignored: Run leaves each of the three ignored; Server only SIGHUP
    // (nohup), and takes SIGINT and SIGTERM all the same. When the object goes, Run gives every
    // signal the action it had before; Server leaves the three ignored, so that nothing cuts
    // short the stop that is under way.
    void a_signal_ignored_at_start_data() { add_policy_and_signal_rows(); }
    void a_signal_ignored_at_start()
    {
        QFETCH(Policy, policy);
        QFETCH(int, signal);
        ::signal(signal, SIG_IGN);
        const bool stays_ignored = policy == Policy::Run || signal == SIGHUP;
        {
            process::Interrupts interrupts(policy);
            QSignalSpy events(&interrupts, &process::Interrupts::interrupted);
            for (const int each : stop_signals) {
                QCOMPARE(action_of(each),
                    each == signal && stays_ignored ? Action::Ignored : Action::Caught);
            }
            ::raise(signal);
            QTest::qWait(20);
            QCOMPARE(events.size(), stays_ignored ? 0 : 1);
            QCOMPARE(interrupts.caught(), stays_ignored ? 0 : signal);
        }
        for (const int each : stop_signals) {
            QCOMPARE(action_of(each),
                each == signal || policy == Policy::Server ? Action::Ignored : Action::Default);
        }
    }
};

QTEST_GUILESS_MAIN(TestInterrupts)
#include "test_interrupts.moc"
