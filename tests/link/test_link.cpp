// The line on each transport against the simulated receiver: the window's link and the core under
// it, over a pseudo-terminal, behind a gateway in raw TCP mode and behind one in RFC 2217 mode.
// What only one transport has stays in its own suite (test_tcp_link, test_rfc2217_link).
#include "link/link_core.h"
#include "link/window_link.h"
#include "tests/link/core_driver.h"
#include "tests/support/served_receiver.h"

#include <QElapsedTimer>
#include <QSignalSpy>
#include <QTest>
#include <QTimer>

// Registers Line and Timing with Qt's meta-type system so QTest data columns can carry them. Each
// test row starts a simulated receiver on one line, optionally sets faults on it, and connects it
// to either the window's link (through serve) or the core inside a CoreDriver. It then checks the
// outcomes, the signals, the elapsed time and what the receiver got. Most cases are filled by
// on_each_line or on_each_line_in_each_timing, and cleanup tears the window's link down before its
// receiver after every row.
Q_DECLARE_METATYPE(ServedReceiver::Line)
Q_DECLARE_METATYPE(LinkCore::Timing)

using namespace Qt::StringLiterals;

namespace {

using Core = CoreDriver;

using Line = ServedReceiver::Line;

// The three transports every case is repeated on; each _data function turns this list into rows
// named by ServedReceiver::name.
constexpr Line every_line[] = { Line::Pty, Line::Tcp, Line::Rfc2217 };

// A case run on each line.
void on_each_line()
{
    // The column name "line" must match the QFETCH(Line, line) in every test that uses these rows.
    QTest::addColumn<Line>("line");
    for (const Line line : every_line)
        QTest::newRow(ServedReceiver::name(line)) << line;
}

// A case run on each line in either timing of the core.
void on_each_line_in_each_timing()
{
    // Two rows per line, so six rows in all: the same case runs in the core's window timing and in
    // its prompt timing.
    QTest::addColumn<Line>("line");
    QTest::addColumn<LinkCore::Timing>("timing");
    for (const Line line : every_line) {
        QTest::addRow("%s, window timing", ServedReceiver::name(line))
            << line << LinkCore::Timing::Window;
        QTest::addRow("%s, prompt timing", ServedReceiver::name(line))
            << line << LinkCore::Timing::Prompt;
    }
}

} // namespace

// Cases that use the window's link call serve first, which fills sim_ and link_. Core-only cases
// build their own receiver and driver on the stack instead.
class TestLink : public QObject
{
    Q_OBJECT

private:
    // Declared before link_, so on destruction link_ also goes first, the same order cleanup uses.
    std::unique_ptr<ServedReceiver> sim_;
    std::unique_ptr<WindowLink> link_;

    // Serves the receiver on line and connects the window's link to it as COM1.
    bool serve(Line line)
    {
        // A fresh receiver for every row; cleanup has already destroyed the previous row's link
        // and receiver.
        sim_ = std::make_unique<ServedReceiver>(line);
        if (!sim_->start())
            return false;
        // The address goes into KZ_ORBA_COM1 before the link opens port 1.
        // failed_open_names_the_port sets KZ_ORBA_COM3 the same way for port 3.
        qputenv("KZ_ORBA_COM1", sim_->address().toLocal8Bit());
        link_ = std::make_unique<WindowLink>();
        link_->set_port_no(1);
        link_->set_comm();
        // False if the receiver would not start or the port did not open. Every caller wraps this
        // in QVERIFY, so that row stops there.
        return link_->port_open();
    }

private Q_SLOTS:
    // Runs after every row, passed or failed, so no link or receiver carries over into the next
    // row.
    void cleanup()
    {
        link_.reset();
        sim_.reset();
    }

    // QtTest pairs each slot with the one named like it plus _data, and runs the test once per row
    // added there.
    void reply_completes_and_is_kept_whole_data() { on_each_line(); }
    void reply_completes_and_is_kept_whole()
    {
        QFETCH(Line, line);
        QVERIFY(serve(line));
        // The receiver answers a setting by echoing it, so the reply equals the command. request
        // gives the whole outcome; send_cmd and the accessors below give the same result piece by
        // piece.
        const LinkOutcome outcome = link_->request("WP_Aspect[16:9]$\r");
        QCOMPARE(outcome.status, Outcome::Replied);
        QCOMPARE(outcome.reply, QByteArray("WP_Aspect[16:9]$\r"));
        QCOMPARE(outcome.bytes.data(), QByteArray("WP_Aspect[16:9]$\r"));
        QVERIFY(link_->send_cmd("WP_Aspect[16:9]$\r"));
        QVERIFY(link_->reply_ok());
        QCOMPARE(link_->reply_text(), QByteArray("WP_Aspect[16:9]$\r"));
        QCOMPARE(link_->byte_buf().data(), QByteArray("WP_Aspect[16:9]$\r"));
        // Two identical entries: one from request, one from send_cmd.
        QCOMPARE(sim_->received(), QList<QByteArray>(2, "WP_Aspect[16:9]$\r"));
        QVERIFY(!link_->link_busy());
        QVERIFY(!link_->awaiting_reply());
    }

    void reply_in_two_pieces_completes_on_a_later_poll_data() { on_each_line(); }
    void reply_in_two_pieces_completes_on_a_later_poll()
    {
        QFETCH(Line, line);
        QVERIFY(serve(line));
        SimFaults faults;
        // The reply comes in two pieces 150 ms apart. send_cmd still returns only once the whole
        // reply, ending in "]$\r", has arrived.
        faults.split_gap_ms = 150;
        sim_->set_faults(faults);
        QVERIFY(link_->send_cmd("WP_Input[?]$\r"));
        QVERIFY(link_->reply_text().startsWith("WP_Input["));
        QVERIFY(link_->reply_text().endsWith("]$\r"));
    }

    void noise_stays_in_front_of_the_reply_data() { on_each_line(); }
    void noise_stays_in_front_of_the_reply()
    {
        QFETCH(Line, line);
        QVERIFY(serve(line));
        SimFaults faults;
        // Two noise bytes go out ahead of the reply; the reply text keeps them rather than
        // trimming to the first "WP_".
        faults.noise = "xx";
        sim_->set_faults(faults);
        QVERIFY(link_->send_cmd("WP_Display[?]$\r"));
        QVERIFY(link_->reply_text().startsWith("xxWP_Display["));
    }

    // Three lines times four replies gives twelve rows. Only "plain", a single "]$\r" at the very
    // end, counts as complete.
    void broken_terminators_do_not_complete_data()
    {
        QTest::addColumn<Line>("line");
        QTest::addColumn<QByteArray>("reply");
        QTest::addColumn<bool>("complete");
        const struct
        {
            const char *name;
            QByteArray reply;
            bool complete;
        } replies[] = {
            { "double bracket", "WP_Info[v]]$\r", false },
            { "doubled terminator", "WP_Info[v]$]$\r", false },
            { "line feed", "WP_Info[v]$\n", false },
            { "plain", "WP_Info[v]$\r", true },
        };
        for (const Line line : every_line) {
            for (const auto &each : replies) {
                QTest::addRow("%s: %s", ServedReceiver::name(line), each.name)
                    << line << each.reply << each.complete;
            }
        }
    }
    void broken_terminators_do_not_complete()
    {
        QFETCH(Line, line);
        QFETCH(QByteArray, reply);
        QFETCH(bool, complete);
        QVERIFY(serve(line));
        SimFaults faults;
        // Same faults as no_reply_gives_up_after_the_wait, under which the receiver does not
        // answer. The hook below sends the row's reply in its place.
        faults.silent = { QByteArray() };
        sim_->set_faults(faults);
        // The hook takes a plain pointer and its own copy of reply, so it reads nothing from this
        // function's frame.
        ServedReceiver *sim = sim_.get();
        sim_->set_message_hook([sim, reply](const QByteArray &) { sim->send_raw(reply); });
        // send_cmd and reply_ok are true only in the "plain" row; the three broken replies run out
        // the wait instead.
        QCOMPARE(link_->send_cmd("WP_Info[?]$\r"), complete);
        QCOMPARE(link_->reply_ok(), complete);
    }

    void no_reply_gives_up_after_the_wait_data() { on_each_line(); }
    void no_reply_gives_up_after_the_wait()
    {
        QFETCH(Line, line);
        QVERIFY(serve(line));
        SimFaults faults;
        faults.silent = { QByteArray() };
        sim_->set_faults(faults);
        QElapsedTimer clock;
        clock.start();
        // No reply, so the wait runs to its end and the outcome is NoReply rather than LineLost.
        QCOMPARE(link_->request("WP_Aspect[?]$\r").status, Outcome::NoReply);
        QVERIFY(!link_->reply_ok());
        // 151 steps of more than a millisecond each: the wait is never cut short.
        QVERIFY2(clock.elapsed() >= 300, qPrintable(QString::number(clock.elapsed())));
        // The link is free again once the wait has ended without a reply.
        QVERIFY(!link_->link_busy());
    }

    void reply_after_the_wait_is_dropped_data() { on_each_line(); }
    void reply_after_the_wait_is_dropped()
    {
        QFETCH(Line, line);
        QVERIFY(serve(line));
        SimFaults faults;
        // The reply comes 600 ms late, after the wait has already given up, so send_cmd fails.
        faults.delay_ms = 600;
        sim_->set_faults(faults);
        QVERIFY(!link_->send_cmd("WP_Aspect[?]$\r"));
        // Long enough for the late reply to arrive. It must be dropped, not left to be read as the
        // next command's reply.
        QTest::qWait(700);
        QVERIFY(!link_->reply_ok());
        sim_->set_faults({});
        // With faults cleared, the next reply must be the Display one, not the stale Aspect reply.
        QVERIFY(link_->send_cmd("WP_Display[?]$\r"));
        QVERIFY(link_->reply_text().startsWith("WP_Display["));
    }

    void bytes_after_a_nowait_send_are_dropped_data() { on_each_line(); }
    void bytes_after_a_nowait_send_are_dropped()
    {
        QFETCH(Line, line);
        QVERIFY(serve(line));
        // Waits up to 2000 ms for the receiver to have one command, so its reply is on the way.
        link_->send_cmd_nowait("WP_KeyMenu[]$\r");
        QVERIFY(sim_->wait_for_received(1, 2000));
        QTest::qWait(250); // two polls: the key's reply is read and dropped
        // Nothing of the key's reply is left behind for a later waiting send to pick up.
        QVERIFY(link_->rx_text().isEmpty());
        QVERIFY(link_->send_cmd("WP_Aspect[?]$\r"));
        QVERIFY(link_->reply_text().startsWith("WP_Aspect["));
        QVERIFY(!link_->reply_text().contains("KeyMenu"));
    }

    void disconnect_mid_wait_ends_it_as_line_lost_data() { on_each_line(); }
    void disconnect_mid_wait_ends_it_as_line_lost()
    {
        QFETCH(Line, line);
        QVERIFY(serve(line));
        SimFaults faults;
        faults.silent = { QByteArray() };
        sim_->set_faults(faults);
        // Fires 40 ms into request's wait; the wait runs the event loop, so the timer gets its
        // turn. link_ as the context object drops the call if the link is gone.
        QTimer::singleShot(40, link_.get(), [&] { link_->disconnect_port(); });
        // A disconnect ends the wait at once as LineLost, not NoReply, and leaves the link closed
        // and not busy.
        QCOMPARE(link_->request("WP_Aspect[?]$\r").status, Outcome::LineLost);
        QVERIFY(!link_->port_open());
        QVERIFY(!link_->link_busy());
        QVERIFY(!link_->reply_ok());
    }

    // Events that run inside a transaction's wait, up to the moment the caller has its outcome,
    // find the link busy: a second transaction there would replace the reply before it is read.
    void link_is_busy_for_the_whole_wait_data() { on_each_line(); }
    void link_is_busy_for_the_whole_wait()
    {
        QFETCH(Line, line);
        QVERIFY(serve(line));
        // inside counts ticks that land inside a transaction's delay; idle_inside counts those
        // that found the link not busy.
        int inside = 0;
        int idle_inside = 0;
        QTimer ticker;
        // A precise 1 ms timer, so many ticks fall inside each transaction's wait.
        ticker.setTimerType(Qt::PreciseTimer);
        ticker.setInterval(1);
        connect(&ticker, &QTimer::timeout, link_.get(), [&] {
            if (!link_->in_delay())
                return;
            ++inside;
            if (!link_->link_busy())
                ++idle_inside;
        });
        ticker.start();
        // Twenty transactions give the ticker plenty of chances to land inside a wait.
        for (int i = 0; i < 20; ++i)
            QVERIFY(link_->send_cmd("WP_Aspect[?]$\r"));
        ticker.stop();
        // Without at least one tick inside a wait, idle_inside being zero would prove nothing.
        QVERIFY(inside > 0);
        QCOMPARE(idle_inside, 0);
    }

    void closed_port_refuses_and_sends_nothing_data() { on_each_line(); }
    void closed_port_refuses_and_sends_nothing()
    {
        QFETCH(Line, line);
        QVERIFY(serve(line));
        link_->disconnect_port();
        QVERIFY(!link_->port_open());
        QSignalSpy refused(link_.get(), &WindowLink::refused_not_open);
        QCOMPARE(link_->request("WP_Aspect[?]$\r").status, Outcome::NotOpen);
        QVERIFY(!link_->send_cmd("WP_Aspect[?]$\r"));
        link_->send_cmd_nowait("WP_KeyMenu[]$\r");
        QVERIFY(!link_->send_cmd("A"));
        // One refusal signal per refused call: request, send_cmd, send_cmd_nowait and
        // send_cmd("A") make four.
        QCOMPARE(refused.count(), 4);
        // Gives any stray bytes time to reach the receiver before checking it has none.
        QTest::qWait(50);
        QVERIFY(sim_->received().isEmpty());
    }

    // A line shut for good refuses every send as shut, not as busy, and says nothing more.
    void shut_line_refuses_as_shut_data() { on_each_line(); }
    void shut_line_refuses_as_shut()
    {
        QFETCH(Line, line);
        QVERIFY(serve(line));
        QSignalSpy refused(link_.get(), &WindowLink::refused_not_open);
        QSignalSpy traced(link_.get(), &WindowLink::traced);
        // Once shut down, request reports ShutDown, and neither refused_not_open nor traced is
        // emitted for this or for the no-wait send.
        link_->shut_down();
        QCOMPARE(link_->request("WP_Aspect[?]$\r").status, Outcome::ShutDown);
        link_->send_cmd_nowait("WP_KeyMenu[]$\r");
        QCOMPARE(refused.count(), 0);
        QCOMPARE(traced.count(), 0);
        QTest::qWait(50);
        QVERIFY(sim_->received().isEmpty());
    }

    // A reply that pours far more than a reply: the window keeps the first 4096 bytes, counts
    // the rest, and does not take a reply whose terminator came only after the bound.
    void a_reply_longer_than_the_bound_is_too_long_data() { on_each_line(); }
    void a_reply_longer_than_the_bound_is_too_long()
    {
        QFETCH(Line, line);
        QVERIFY(serve(line));
        SimFaults faults;
        // A 6000-byte reply. The window keeps 4096 and counts 1904 as discarded, and 4096 + 1904 =
        // 6000.
        faults.overlong_size = 6000;
        sim_->set_faults(faults);
        QList<TraceRecord> records;
        connect(link_.get(), &WindowLink::traced, this,
            [&](const TraceRecord &record) { records << record; });
        const LinkOutcome outcome = link_->request("WP_Aspect[?]$\r");
        QCOMPARE(outcome.status, Outcome::TooLong);
        QVERIFY(!link_->reply_ok());
        QCOMPARE(outcome.received.size(), 4096);
        QVERIFY(outcome.received.startsWith("WP_Aspect["));
        QCOMPARE(outcome.received.size() + outcome.discarded, qint64(6000));
        // A single trace record for the whole transaction, however many polls it took.
        QCOMPARE(records.size(), 1);
        QCOMPARE(records.first().outcome, Outcome::TooLong);
        // The formatted trace names the port and ends the kept bytes with "… 1904 more bytes"
        // followed by the outcome.
        const QString traced = trace_line(QStringLiteral("COM1"), records.first());
        QVERIFY(traced.contains(
            QStringLiteral("\u2026 %1 more bytes\ttoo long\t").arg(outcome.discarded)));
    }

    void disconnect_without_a_port_changes_nothing_data() { on_each_line(); }
    void disconnect_without_a_port_changes_nothing()
    {
        QFETCH(Line, line);
        QVERIFY(serve(line));
        // The first disconnect closes the port and emits once. The second finds no port and emits
        // nothing, so the count stays at 1.
        QSignalSpy disconnected(link_.get(), &WindowLink::disconnected);
        link_->disconnect_port();
        QCOMPARE(disconnected.count(), 1);
        link_->disconnect_port();
        QCOMPARE(disconnected.count(), 1);
    }

    void refused_send_leaves_the_running_transaction_alone_data() { on_each_line(); }
    void refused_send_leaves_the_running_transaction_alone()
    {
        QFETCH(Line, line);
        QVERIFY(serve(line));
        SimFaults faults;
        // The reply takes 150 ms, so the request fired at 40 ms comes in while send_cmd is still
        // waiting.
        faults.delay_ms = 150;
        sim_->set_faults(faults);
        LinkOutcome refused_outcome;
        QSignalSpy refused(link_.get(), &WindowLink::refused_not_open);
        QTimer::singleShot(
            40, link_.get(), [&] { refused_outcome = link_->request("WP_Display[?]$\r"); });
        QVERIFY(link_->send_cmd("WP_Aspect[?]$\r"));
        // Refused as Busy, which is not a closed port, so refused_not_open stays silent and the
        // running Aspect transaction still gets its reply.
        QCOMPARE(refused_outcome.status, Outcome::Busy);
        QVERIFY(link_->reply_ok());
        QCOMPARE(refused.count(), 0);
        QCOMPARE(sim_->received(), QList<QByteArray> { "WP_Aspect[?]$\r" });
    }

    void refused_nowait_changes_nothing_data() { on_each_line(); }
    void refused_nowait_changes_nothing()
    {
        QFETCH(Line, line);
        QVERIFY(serve(line));
        SimFaults faults;
        faults.delay_ms = 150;
        sim_->set_faults(faults);
        // A no-wait send at 40 ms, inside the Aspect wait, is refused: only the Aspect command
        // reaches the receiver.
        QTimer::singleShot(40, link_.get(), [&] { link_->send_cmd_nowait("WP_KeyPlus[]$\r"); });
        QVERIFY(link_->send_cmd("WP_Aspect[?]$\r"));
        QCOMPARE(sim_->received(), QList<QByteArray> { "WP_Aspect[?]$\r" });
    }

    void reopening_discards_what_was_received_data() { on_each_line(); }
    void reopening_discards_what_was_received()
    {
        QFETCH(Line, line);
        QVERIFY(serve(line));
        link_->send_cmd_nowait("WP_KeyMenu[]$\r");
        QVERIFY(sim_->wait_for_received(1, 2000));
        // The key's reply now sits unread in the port.
        QTest::qWait(30); // the reply waits in the port, not yet polled
        QSignalSpy received(link_.get(), &WindowLink::received);
        // Calling set_comm again on the open port reopens it. Whatever was waiting is discarded:
        // the receive text is empty and no received signal follows in the next 250 ms.
        link_->set_comm();
        QVERIFY(link_->port_open());
        QVERIFY(link_->rx_text().isEmpty());
        QTest::qWait(250);
        QCOMPARE(received.count(), 0);
    }

    void failed_open_names_the_port_data() { on_each_line(); }
    void failed_open_names_the_port()
    {
        QFETCH(Line, line);
        QVERIFY(serve(line));
        // COM3 gets an address where nothing answers, so opening port 3 fails.
        qputenv("KZ_ORBA_COM3", sim_->unreachable_address().toLocal8Bit());
        QSignalSpy failed(link_.get(), &WindowLink::open_failed);
        QSignalSpy opened(link_.get(), &WindowLink::opened);
        link_->set_port_no(3);
        link_->set_comm();
        QVERIFY(!link_->port_open());
        QVERIFY(!link_->polling());
        QCOMPARE(failed.count(), 1);
        // The first argument of open_failed is the port number, 3 here.
        QCOMPARE(failed.first().first().toInt(), 3);
        QCOMPARE(opened.count(), 0);
    }

    // What the window counts for its receive log: every poll's bytes, in order, none lost or
    // reported twice, whether or not a reply is awaited.
    void each_poll_reports_its_bytes_data() { on_each_line(); }
    void each_poll_reports_its_bytes()
    {
        QFETCH(Line, line);
        QVERIFY(serve(line));
        QByteArray taken;
        int polls = 0;
        // The lambda below captures taken and polls by reference; using scope as its context ends
        // the connection when this function returns.
        QObject scope; // the recorder goes with the test
        connect(link_.get(), &WindowLink::received, &scope, [&](const QByteArray &bytes) {
            QVERIFY(!bytes.isEmpty());
            taken += bytes;
            ++polls;
        });
        QByteArray sent;
        // 0xFF is a byte like any other, on a Telnet connection too.
        for (const QByteArray &chunk :
            { QByteArray(100, 'x'), QByteArray(100, 'y'), QByteArray(50, '\xff'), "z"_ba }) {
            const int before = polls;
            QVERIFY(sim_->send_raw(chunk));
            sent += chunk;
            // Runs the event loop for up to 2000 ms until everything sent so far has been
            // reported.
            QTRY_COMPARE_WITH_TIMEOUT(taken, sent, 2000);
            // Each chunk needs at least one more received signal, so no chunk is folded into a
            // report that never comes.
            QVERIFY(polls > before);
        }
        // After 250 ms more the total is unchanged, so nothing was reported twice.
        QTest::qWait(250);
        QCOMPARE(taken, sent);
    }

    // A waiting transaction is reported as it begins, before its bytes go out: neither a no-wait
    // send nor a refused one begins a wait.
    void a_wait_begins_before_its_bytes_go_out_data() { on_each_line(); }
    void a_wait_begins_before_its_bytes_go_out()
    {
        QFETCH(Line, line);
        QVERIFY(serve(line));
        QList<QByteArray> events;
        QObject scope; // the recorders go with the test
        // received() still holds only the no-wait KeyMenu command when the wait begins, so
        // wait_began comes before the Aspect bytes go out.
        connect(link_.get(), &WindowLink::wait_began, &scope, [&] {
            events << "wait";
            // Nothing of this transaction has gone out yet.
            QCOMPARE(sim_->received().size(), 1);
        });
        connect(link_.get(), &WindowLink::received, &scope,
            [&](const QByteArray &bytes) { events << "poll " + bytes; });
        connect(link_.get(), &WindowLink::traced, &scope, [&] { events << "traced"; });
        link_->send_cmd_nowait("WP_KeyMenu[]$\r");
        // The no-wait send gives "traced" at once, then a poll carrying the key's reply: two
        // events, with no "wait" between them.
        QTRY_COMPARE_WITH_TIMEOUT(events.size(), 2, 2000);
        QVERIFY(events[1].startsWith("poll WP_KeyMenu["));
        QVERIFY(link_->send_cmd("WP_Aspect[?]$\r"));
        // The poll that completes the reply is reported before its transaction's outcome.
        const QList<QByteArray> expected { "traced", events[1], "wait",
            "poll " + link_->reply_text(), "traced" };
        // For the waiting send, "wait" comes first, then the poll that completes the reply, then
        // "traced" for the outcome.
        QCOMPARE(events, expected);
        QCOMPARE(sim_->received().size(), 2);
        link_->disconnect_port();
        // The refused send after the disconnect adds one "traced" and no "wait".
        QVERIFY(!link_->send_cmd("WP_Aspect[?]$\r"));
        QCOMPARE(events, expected + QList<QByteArray> { "traced" });
    }

    void overlong_reply_keeps_75_bytes_data() { on_each_line(); }
    void overlong_reply_keeps_75_bytes()
    {
        QFETCH(Line, line);
        QVERIFY(serve(line));
        SimFaults faults;
        // A 120-byte reply: the reply text has all 120 bytes, while the byte buffer holds only the
        // first 75.
        faults.overlong_size = 120;
        sim_->set_faults(faults);
        QVERIFY(link_->send_cmd("WP_Info[?]$\r"));
        QCOMPARE(link_->reply_text().size(), 120);
        QCOMPARE(link_->byte_buf().len, 75);
        QCOMPARE(link_->byte_buf().data(), link_->reply_text().left(75));
    }

    void nowait_replies_never_pass_the_buffer_data() { on_each_line(); }
    void nowait_replies_never_pass_the_buffer()
    {
        QFETCH(Line, line);
        QVERIFY(serve(line));
        // Only a waiting send resets the count: replies to no-wait sends pile up in the buffer.
        for (int i = 0; i < 8; ++i)
            link_->send_cmd_nowait("WP_OverscanH[" + QByteArray::number(i) + "]$\r");
        QVERIFY(sim_->wait_for_received(8, 2000));
        QTest::qWait(250);
        QCOMPARE(link_->byte_buf().len, 75);
        // The buffer keeps the earliest bytes, so it still begins with the reply to the first
        // setting.
        QVERIFY(link_->byte_buf().data().startsWith("WP_OverscanH[0]$\r"));
    }

    void hang_up_mid_wait_ends_it_and_disconnects_data() { on_each_line(); }
    void hang_up_mid_wait_ends_it_and_disconnects()
    {
        QFETCH(Line, line);
        QVERIFY(serve(line));
        SimFaults faults;
        // The receiver hangs up only on a command starting "WP_Aspect[", so the line drops
        // mid-wait for this request.
        faults.hang_up = true;
        faults.hang_up_only = "WP_Aspect[";
        sim_->set_faults(faults);
        QSignalSpy lost(link_.get(), &WindowLink::line_lost);
        QCOMPARE(link_->request("WP_Aspect[?]$\r").status, Outcome::LineLost);
        QVERIFY(!link_->port_open());
        QCOMPARE(lost.count(), 1);
        QVERIFY(!link_->link_busy());

        // The line comes back: Connect works again.
        sim_->set_faults({});
        // serve_again brings the receiver back on the same address, so set_comm can reopen the
        // port, emit opened once and carry a transaction again.
        QVERIFY(sim_->serve_again());
        QSignalSpy opened(link_.get(), &WindowLink::opened);
        link_->set_comm();
        QVERIFY(link_->port_open());
        QCOMPARE(opened.count(), 1);
        QVERIFY(link_->send_cmd("WP_Aspect[?]$\r"));
    }

    void hang_up_while_idle_is_noticed_data() { on_each_line(); }
    void hang_up_while_idle_is_noticed()
    {
        QFETCH(Line, line);
        QVERIFY(serve(line));
        QSignalSpy lost(link_.get(), &WindowLink::line_lost);
        QSignalSpy refused(link_.get(), &WindowLink::refused_not_open);
        // No transaction is running; polling alone must see the hang-up within 2000 ms and emit
        // line_lost once.
        sim_->hang_up();
        QTRY_VERIFY_WITH_TIMEOUT(!link_->port_open(), 2000);
        QCOMPARE(lost.count(), 1);
        // Afterwards a send is refused as not open, not as busy.
        QVERIFY(!link_->send_cmd("WP_Aspect[?]$\r"));
        QCOMPARE(refused.count(), 1);
    }

    void delay_lets_events_run_and_counts_as_in_delay()
    {
        // One line is enough here: delay_sec is the link's own wait, whatever the transport.
        QVERIFY(serve(Line::Pty));
        bool ran = false;
        bool seen_in_delay = false;
        // Fires 20 ms into the 100 ms delay. It can only run if the delay runs the event loop, and
        // it records in_delay as seen from inside.
        QTimer::singleShot(20, link_.get(), [&] {
            ran = true;
            seen_in_delay = link_->in_delay();
        });
        QVERIFY(!link_->in_delay());
        QElapsedTimer clock;
        clock.start();
        link_->delay_sec(0.1);
        QVERIFY(clock.elapsed() > 100);
        QVERIFY(ran);
        QVERIFY(seen_in_delay);
        QVERIFY(!link_->in_delay());
    }

    // The core under either front end, on each line: a query and a setting answered, with
    // exactly the bytes of the serial line going over it.
    void a_query_and_a_setting_are_answered_data() { on_each_line_in_each_timing(); }
    // Here the core is used directly rather than through the window's link, once in each timing.
    void a_query_and_a_setting_are_answered()
    {
        QFETCH(Line, line);
        QFETCH(LinkCore::Timing, timing);
        ServedReceiver sim(line);
        QVERIFY(sim.start());
        Core c(timing);
        QSignalSpy opened(&c.core, &LinkCore::opened);
        // On failure, the message shows the core's own open error.
        QVERIFY2(c.core.open(sim.address()), qPrintable(c.core.open_error()));
        QCOMPARE(opened.size(), 1);
        QVERIFY(c.core.is_open());

        LinkOutcome outcome = c.run("WP_Aspect[?]$\r");
        QCOMPARE(outcome.status, Outcome::Replied);
        // Before any setting, the receiver reports its aspect as Full.
        QCOMPARE(outcome.reply, QByteArray("WP_Aspect[Full]$\r"));
        QCOMPARE(outcome.bytes.data(), outcome.reply);

        outcome = c.run("WP_Aspect[4:3]$\r");
        QCOMPARE(outcome.status, Outcome::Replied);
        // The setting reached the receiver: its stored aspect is now "4:3", and it got exactly the
        // two commands, in order.
        QCOMPARE(sim.value("WP_Aspect["), QByteArray("4:3"));
        QCOMPARE(sim.received(), (QList<QByteArray> { "WP_Aspect[?]$\r", "WP_Aspect[4:3]$\r" }));
    }

    void a_silent_receiver_gives_no_reply_data() { on_each_line(); }
    void a_silent_receiver_gives_no_reply()
    {
        QFETCH(Line, line);
        ServedReceiver sim(line);
        QVERIFY(sim.start());
        SimFaults faults;
        faults.silent = { QByteArray() };
        sim.set_faults(faults);
        Core c(LinkCore::Timing::Window);
        QVERIFY2(c.core.open(sim.address()), qPrintable(c.core.open_error()));
        QElapsedTimer clock;
        clock.start();
        const LinkOutcome outcome = c.run("WP_Aspect[?]$\r");
        QCOMPARE(outcome.status, Outcome::NoReply);
        // The receiver's reply wait, not the connection's.
        QVERIFY2(clock.elapsed() >= LinkCore::reply_wait_ms - 5,
            qPrintable(QString::number(clock.elapsed())));
        // Silence is not a lost line: the line stays open and the next answer comes through.
        QVERIFY(c.core.is_open());
        sim.set_faults({});
        QCOMPARE(c.run("WP_Aspect[?]$\r").status, Outcome::Replied);
    }

    // Many lines on one thread open without waiting: the outcome comes from the event loop.
    void an_open_without_a_wait_reports_from_the_event_loop_data()
    {
        // Three lines, each once with an address that answers and once with one where nothing
        // does: six rows.
        QTest::addColumn<Line>("line");
        QTest::addColumn<bool>("answering");
        for (const Line line : every_line) {
            QTest::addRow("%s, answering", ServedReceiver::name(line)) << line << true;
            QTest::addRow("%s, nothing there", ServedReceiver::name(line)) << line << false;
        }
    }
    void an_open_without_a_wait_reports_from_the_event_loop()
    {
        QFETCH(Line, line);
        QFETCH(bool, answering);
        ServedReceiver sim(line);
        QVERIFY(sim.start());
        const QString address = answering ? sim.address() : sim.unreachable_address();
        Core c(LinkCore::Timing::Prompt);
        QSignalSpy opened(&c.core, &LinkCore::opened);
        QSignalSpy failed(&c.core, &LinkCore::open_failed);
        c.core.open_async(address);
        // Nothing is reported inside open_async itself; both signals can only come from the event
        // loop.
        QCOMPARE(opened.size() + failed.size(), 0);
        // Runs the event loop for up to 5000 ms until either signal arrives.
        QVERIFY(QTest::qWaitFor([&] { return opened.size() + failed.size() > 0; }, 5000));
        QCOMPARE(opened.size(), answering ? 1 : 0);
        QCOMPARE(failed.size(), answering ? 0 : 1);
        QCOMPARE(c.core.is_open(), answering);
        if (answering) {
            QCOMPARE(c.run("WP_Aspect[?]$\r").reply, QByteArray("WP_Aspect[Full]$\r"));
        } else {
            // In the system's words: no such device, or a connection refused.
            const QString word = line == Line::Pty ? u"No such file"_s : u"refused"_s;
            QVERIFY2(c.core.open_error().contains(word, Qt::CaseInsensitive),
                qPrintable(c.core.open_error()));
        }
        // Nothing more is reported afterwards.
        QTest::qWait(50);
        // Exactly one of opened or open_failed, emitted once.
        QCOMPARE(opened.size() + failed.size(), 1);
    }

    void a_line_dropped_during_a_wait_is_a_lost_line_data() { on_each_line_in_each_timing(); }
    void a_line_dropped_during_a_wait_is_a_lost_line()
    {
        QFETCH(Line, line);
        QFETCH(LinkCore::Timing, timing);
        ServedReceiver sim(line);
        QVERIFY(sim.start());
        SimFaults faults;
        faults.hang_up = true;
        // Only the Input query hangs up, so the Aspect query before it is answered normally.
        faults.hang_up_only = "WP_Input[";
        sim.set_faults(faults);
        Core c(timing);
        QSignalSpy lost(&c.core, &LinkCore::line_lost);
        QSignalSpy closed(&c.core, &LinkCore::closed);
        QVERIFY2(c.core.open(sim.address()), qPrintable(c.core.open_error()));
        QCOMPARE(c.run("WP_Aspect[?]$\r").status, Outcome::Replied);

        QElapsedTimer clock;
        clock.start();
        QCOMPARE(c.run("WP_Input[?]$\r").status, Outcome::LineLost);
        // Ended by the drop, before the reply wait would have run out.
        QVERIFY2(clock.elapsed() < LinkCore::reply_wait_ms,
            qPrintable(QString::number(clock.elapsed())));
        QCOMPARE(lost.size(), 1);
        QCOMPARE(closed.size(), 1);
        QVERIFY(!c.core.is_open());
        // After the loss, start refuses at once with NotOpen.
        QCOMPARE(c.core.start("WP_Aspect[?]$\r"), Outcome::NotOpen);
        // The drop is told once, however many ways the line reports it.
        QTest::qWait(50);
        QCOMPARE(lost.size(), 1);
        // Two outcomes: the Aspect reply and the LineLost. The drop adds none of its own.
        QCOMPARE(c.outcomes.size(), 2);
    }

    // The line drops while idle and comes back: the receiver is as it was left, whether the line
    // is opened again at once (waiting for the open) or after a close (without waiting).
    void a_reopened_line_finds_the_receiver_as_it_was_left_data() { on_each_line(); }
    void a_reopened_line_finds_the_receiver_as_it_was_left()
    {
        QFETCH(Line, line);
        ServedReceiver sim(line);
        QVERIFY(sim.start());
        Core c(LinkCore::Timing::Prompt);
        QVERIFY2(c.core.open(sim.address()), qPrintable(c.core.open_error()));
        // Sets the aspect to 16:9 before the drop; both reopenings below must read it back
        // unchanged.
        QCOMPARE(c.run("WP_Aspect[16:9]$\r").status, Outcome::Replied);

        QSignalSpy lost(&c.core, &LinkCore::line_lost);
        sim.hang_up();
        // Waits up to 2000 ms for the idle core to notice the hang-up.
        QTRY_COMPARE_WITH_TIMEOUT(lost.size(), 1, 2000);
        QVERIFY(!c.core.is_open());

        QVERIFY(sim.serve_again());
        QVERIFY2(c.core.open(sim.address()), qPrintable(c.core.open_error()));
        const LinkOutcome outcome = c.run("WP_Aspect[?]$\r");
        QCOMPARE(outcome.status, Outcome::Replied);
        QCOMPARE(outcome.reply, QByteArray("WP_Aspect[16:9]$\r"));
        c.core.close();
        // Reopened without waiting, through the driver, after an explicit close; on failure, the
        // core's open error is shown.
        QVERIFY2(c.open_async(sim.address()), qPrintable(c.core.open_error()));
        QCOMPARE(c.run("WP_Aspect[?]$\r").reply, QByteArray("WP_Aspect[16:9]$\r"));
        // The close and both reopenings add no further line_lost.
        QCOMPARE(lost.size(), 1);
    }
};

// Runs the suite with a non-GUI application, which gives the event loop the waits and timers
// depend on; the moc include below supplies the Q_OBJECT code for this class.
QTEST_GUILESS_MAIN(TestLink)
#include "test_link.moc"
