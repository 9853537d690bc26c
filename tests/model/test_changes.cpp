// What a job makes of its runs, apart from the line: the differences between a profile and what
// was read (apply, diff), which values a set run confirmed, left unconfirmed or never sent, and
// apply's check of what it sent against what it reads back.
// The tables of cases are written with plain string literals.
#undef QT_NO_CAST_FROM_ASCII

#include "model/changes.h"
#include "model/plans.h"
#include "model/settings.h"
#include "tests/support/data_lists.h"

#include <QTest>

using namespace model;

// Registers the link outcome as a metatype so a run's end can be a column of the confirm_sent
// table.
Q_DECLARE_METATYPE(Outcome)

namespace {

// Looks a setting up by the name a table gives. A misspelt name stops the whole run through qFatal
// instead of leaving a null pointer to be used later.
const Setting &named(const QString &name)
{
    const Setting *setting = find_setting(name);
    if (!setting)
        qFatal("no setting %s", qPrintable(name));
    return *setting;
}

// "name=value" as a profile writes it.
ProfileEntry entry_of(const QString &text)
{
    // The text is split at the first '=' only, so a value may itself contain '='.
    // "display_on_command=50 57 52 0D" gives the name display_on_command and the value "50 57 52
    // 0D".
    const qsizetype equals = text.indexOf('=');
    return { &named(text.left(equals)), text.mid(equals + 1) };
}

QList<ProfileEntry> entries_of(const QStringList &texts)
{
    QList<ProfileEntry> entries;
    for (const QString &text : texts)
        entries << entry_of(text);
    return entries;
}

// What a read found: "name=value", or "name: -" for a value no entry names.
QList<SettingValue> read_of(const QStringList &texts)
{
    QList<SettingValue> read;
    for (const QString &text : texts) {
        if (text.endsWith(": -")) {
            // Dropping the last three characters of "aspect: -" leaves "aspect". The value carries
            // no setting value and a reason in its place, as a read of a value that matches no
            // entry would.
            read << SettingValue { &named(text.chopped(3)), std::nullopt, "no entry names it", {} };
            continue;
        }
        const ProfileEntry entry = entry_of(text);
        read << SettingValue { entry.setting, entry.value, {}, {} };
    }
    return read;
}

// The values a set sends, as set takes them: nothing read before.
QList<Change> sent_of(const QStringList &texts)
{
    // The value before is left empty because a set sends without reading first. In the differences
    // test, an empty before is what reads as "(no entry)".
    QList<Change> changes;
    for (const ProfileEntry &entry : entries_of(texts))
        changes << Change { entry.setting, std::nullopt, entry.value };
    return changes;
}

QStringList texts_of(const QList<Change> &changes)
{
    QStringList texts;
    for (const Change &change : changes)
        texts << change.text();
    return texts;
}

QStringList names_in(const QList<Change> &changes)
{
    // The setting's name is a C string, wrapped here so the names can be compared with a
    // QStringList.
    QStringList names;
    for (const Change &change : changes)
        names << QLatin1String(change.setting->name);
    return names;
}

ByteBuffer buffer_of(const QByteArray &bytes)
{
    // Each char is cast to an unsigned byte, so bytes above 0x7F keep their value instead of going
    // negative.
    ByteBuffer buf;
    for (const char c : bytes)
        buf.append(static_cast<std::uint8_t>(c));
    return buf;
}

// The run of the set plan of texts as far as outcomes go, one a step: "ok" (its reply came),
// "sent" (written without waiting), "none" (the wait ran out), "lost" (the line went during the
// wait), "refused" (the line was gone before it), or a read-back's reply as the receiver sent it.
RunResult run_of(const QStringList &texts, const QStringList &outcomes, Outcome end)
{
    // The plan comes from the same set_plan a real set run uses, and outcome i is paired with step
    // i. A short outcome list therefore stands for a run that ended early, and steps past it never
    // appear. The outcomes must not outnumber the plan's steps, or at() throws.
    const std::vector<Step> plan = set_plan(entries_of(texts), data_lists());
    RunResult run;
    run.end = end;
    for (qsizetype i = 0; i < outcomes.size(); ++i) {
        StepResult result { plan.at(std::size_t(i)), {}, {} };
        const QString &outcome = outcomes.at(i);
        LinkOutcome &link = result.outcome;
        if (outcome == "ok") {
            link.status = Outcome::Replied;
            // "ok" answers with the step's own message, the echo of a set that the receiver took.
            link.reply = result.step.message;
        } else if (outcome == "sent") {
            link.status = Outcome::Sent;
        } else if (outcome == "none") {
            link.status = Outcome::NoReply;
        } else if (outcome == "lost") {
            link.status = Outcome::LineLost;
        } else if (outcome == "refused") {
            link.status = Outcome::NotOpen;
        } else {
            // Any other text is the reply exactly as the receiver sent it, used for read-backs
            // such as "WP_PictureBri[60]$\r".
            link.status = Outcome::Replied;
            link.reply = outcome.toLatin1();
        }
        // received and bytes mirror reply so every view of the reply agrees. For outcomes with no
        // reply, all three are empty.
        link.received = link.reply;
        link.bytes = buffer_of(link.reply);
        run.steps.push_back(result);
    }
    return run;
}

} // namespace

class TestChanges : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // Apply and diff: what the profile names that the receiver does not show.
    void differences_data()
    {
        QTest::addColumn<QStringList>("profile");
        QTest::addColumn<QStringList>("read");
        QTest::addColumn<QStringList>("changes");
        QTest::newRow("equal") << QStringList { "aspect=Full" } << QStringList { "aspect=Full" }
                               << QStringList {};
        QTest::newRow("different")
            << QStringList { "aspect=Full" } << QStringList { "aspect=16:9 TV" }
            << QStringList { "aspect: 16:9 TV -> Full" };
        QTest::newRow("a value no entry names")
            << QStringList { "aspect=Full" } << QStringList { "aspect: -" }
            << QStringList { "aspect: (no entry) -> Full" };
        QTest::newRow("a setting not read")
            << QStringList { "aspect=Full" } << QStringList { "display=On" }
            << QStringList { "aspect: (no entry) -> Full" };
        QTest::newRow("nothing read")
            << QStringList { "aspect=Full", "display=On" } << QStringList {}
            << QStringList { "aspect: (no entry) -> Full", "display: (no entry) -> On" };
        // Read-only settings give no change even though profile and read differ for both of them.
        QTest::newRow("a read-only setting is left alone")
            << QStringList { "transmitter=TX", "rx_firmware=V2" }
            << QStringList { "transmitter=RX", "rx_firmware=V1" } << QStringList {};
        QTest::newRow("profile order, differences only")
            << QStringList { "display=On", "aspect=Full", "hdcp=Auto" }
            << QStringList { "aspect=Full", "hdcp=Compliant", "display=Off" }
            << QStringList { "display: Off -> On", "hdcp: Compliant -> Auto" };
        // Display commands are compared as bytes, so the case of the hex digits and a trailing
        // space make no difference. A missing byte does make one, as the next row shows.
        QTest::newRow("display command compared by its bytes")
            << QStringList { "display_on_command=50 57 52 0D" }
            << QStringList { "display_on_command=50 57 52 0d " } << QStringList {};
        QTest::newRow("display command with other bytes")
            << QStringList { "display_on_command=50 57 52 0D" }
            << QStringList { "display_on_command=50 57 52" }
            << QStringList { "display_on_command: 50 57 52 -> 50 57 52 0D" };
        // Other values are compared as text, letter case included.
        QTest::newRow("entry texts compared exactly")
            << QStringList { "input_source=Hdmi" } << QStringList { "input_source=hdmi" }
            << QStringList { "input_source: hdmi -> Hdmi" };
        // When a setting is read twice, only the last value is weighed against the profile.
        QTest::newRow("read twice: the last value counts")
            << QStringList { "aspect=Full" } << QStringList { "aspect=16:9 TV", "aspect=Full" }
            << QStringList {};
    }

    void differences()
    {
        QFETCH(QStringList, profile);
        QFETCH(QStringList, read);
        QFETCH(QStringList, changes);
        // Worked, from the "profile order" row: display Off and hdcp Compliant differ from the
        // profile while aspect matches. Two changes come out, in the profile's order rather than
        // the read's.
        const QList<Change> found = model::differences(entries_of(profile), read_of(read));
        // After the texts, the loop requires a change marked "(no entry)" to have no value before,
        // and any other change to have one.
        QCOMPARE(texts_of(found), changes);
        // A value no entry names, or one not read, has no value before.
        for (const Change &change : found)
            QCOMPARE(change.from.has_value(), !change.text().contains("(no entry)"));
    }

    // A set run of aspect (sent waiting), brightness (sent without waiting, then read back) and
    // hdcp (waiting), ended in each way a run ends.
    void confirm_sent_data()
    {
        QTest::addColumn<QStringList>("outcomes");
        QTest::addColumn<Outcome>("end");
        QTest::addColumn<QStringList>("confirmed");
        QTest::addColumn<QStringList>("unconfirmed");
        QTest::addColumn<QStringList>("not_sent");
        QTest::addColumn<QStringList>("wrong");
        QTest::addColumn<QString>("summary");
        // The read-back reply that matches the 70 sent for brightness.
        const QString bri70 = "WP_PictureBri[70]$\r";
        // Worked: the four outcomes pair with aspect, brightness sent, brightness read back and
        // hdcp. Each step answered as sent, so every value confirms, and with the run ending in
        // Replied nothing is left unconfirmed or unsent.
        QTest::newRow("every value confirmed")
            << QStringList { "ok", "sent", bri70, "ok" } << Outcome::Replied
            << QStringList { "aspect", "brightness", "hdcp" } << QStringList {} << QStringList {}
            << QStringList {} << "sent and confirmed: aspect, brightness, hdcp";
        QTest::newRow("read-back shows another value")
            << QStringList { "ok", "sent", "WP_PictureBri[60]$\r", "ok" } << Outcome::Replied
            << QStringList { "aspect", "hdcp" } << QStringList { "brightness" } << QStringList {}
            << QStringList { "brightness: sent 70 without waiting, but the receiver reads back 60" }
            << "sent and confirmed: aspect, hdcp; sent, not confirmed (it may have taken): "
               "brightness";
        QTest::newRow("read-back names no entry")
            << QStringList { "ok", "sent", "WP_PictureBri[abc]$\r", "ok" } << Outcome::Replied
            << QStringList { "aspect", "hdcp" } << QStringList { "brightness" } << QStringList {}
            << QStringList { "brightness: sent 70 without waiting, but the receiver reads back a "
                             "value no entry names" }
            << "sent and confirmed: aspect, hdcp; sent, not confirmed (it may have taken): "
               "brightness";
        QTest::newRow("missing reply to the last")
            << QStringList { "ok", "sent", bri70, "none" } << Outcome::NoReply
            << QStringList { "aspect", "brightness" } << QStringList { "hdcp" } << QStringList {}
            << QStringList {}
            << "sent and confirmed: aspect, brightness; sent, not confirmed (it may have taken): "
               "hdcp";
        // Only the first step ran and it got no reply, so aspect may have taken and counts as
        // unconfirmed, while brightness and hdcp never left.
        QTest::newRow("missing reply to the first")
            << QStringList { "none" } << Outcome::NoReply << QStringList {}
            << QStringList { "aspect" } << QStringList { "brightness", "hdcp" } << QStringList {}
            << "sent and confirmed: none; sent, not confirmed (it may have taken): aspect; not "
               "sent: brightness, hdcp";
        QTest::newRow("missing reply to the read-back")
            << QStringList { "ok", "sent", "none" } << Outcome::NoReply << QStringList { "aspect" }
            << QStringList { "brightness" } << QStringList { "hdcp" } << QStringList {}
            << "sent and confirmed: aspect; sent, not confirmed (it may have taken): brightness; "
               "not sent: hdcp";
        // A reply for another command confirms nothing, and the run ends at that step.
        QTest::newRow("reply for another command")
            << QStringList { "WP_Display[On]$\r" } << Outcome::Foreign << QStringList {}
            << QStringList { "aspect" } << QStringList { "brightness", "hdcp" } << QStringList {}
            << "sent and confirmed: none; sent, not confirmed (it may have taken): aspect; not "
               "sent: brightness, hdcp";
        // "refused" comes before the value was written, so brightness counts as not sent. In the
        // "lost" row after it, the value had left, so brightness is unconfirmed there.
        QTest::newRow("line gone before the value left")
            << QStringList { "ok", "refused" } << Outcome::NotOpen << QStringList { "aspect" }
            << QStringList {} << QStringList { "brightness", "hdcp" } << QStringList {}
            << "sent and confirmed: aspect; not sent: brightness, hdcp";
        QTest::newRow("line lost after the value left")
            << QStringList { "ok", "sent", "lost" } << Outcome::LineLost << QStringList { "aspect" }
            << QStringList { "brightness" } << QStringList { "hdcp" } << QStringList {}
            << "sent and confirmed: aspect; sent, not confirmed (it may have taken): brightness; "
               "not sent: hdcp";
        // When a run stops between values, the ones that ran confirm and the rest are not sent.
        // The summary leaves out the unconfirmed group when it is empty.
        QTest::newRow("stopped between two values")
            << QStringList { "ok", "sent", bri70 } << Outcome::Stopped
            << QStringList { "aspect", "brightness" } << QStringList {} << QStringList { "hdcp" }
            << QStringList {} << "sent and confirmed: aspect, brightness; not sent: hdcp";
        QTest::newRow("stopped before anything was sent")
            << QStringList {} << Outcome::Stopped << QStringList {} << QStringList {}
            << QStringList { "aspect", "brightness", "hdcp" } << QStringList {}
            << "sent and confirmed: none; not sent: aspect, brightness, hdcp";
    }

    void confirm_sent()
    {
        QFETCH(QStringList, outcomes);
        QFETCH(Outcome, end);
        QFETCH(QStringList, confirmed);
        QFETCH(QStringList, unconfirmed);
        QFETCH(QStringList, not_sent);
        QFETCH(QStringList, wrong);
        QFETCH(QString, summary);
        // The same three values feed both the changes a set sends and the plan whose steps the
        // outcomes answer, so the two lists stay in step.
        const QStringList values { "aspect=Full", "brightness=70", "hdcp=Auto" };
        // confirm_sent weighs each sent change against the run's steps and its end. Its summary
        // lists confirmed, then unconfirmed, then not sent: it writes "none" when nothing was
        // confirmed and leaves out the other groups when they are empty.
        const Confirmation got = model::confirm_sent(
            sent_of(values), run_of(values, outcomes, end), data_lists(), InputLayout::SingleHdmi);
        QCOMPARE(names_in(got.confirmed), confirmed);
        QCOMPARE(names_in(got.unconfirmed), unconfirmed);
        QCOMPARE(names_in(got.not_sent), not_sent);
        QCOMPARE(got.wrong, wrong);
        QCOMPARE(got.summary(), summary);
    }

    // Apply's read after sending: each value sent must show.
    void check_read_back_data()
    {
        QTest::addColumn<QStringList>("sent");
        QTest::addColumn<QStringList>("read");
        QTest::addColumn<QStringList>("confirmed");
        QTest::addColumn<QStringList>("unconfirmed");
        QTest::addColumn<QStringList>("wrong");
        QTest::newRow("every value shows")
            << QStringList { "aspect=Full", "hue=7" } << QStringList { "aspect=Full", "hue=7" }
            << QStringList { "aspect", "hue" } << QStringList {} << QStringList {};
        QTest::newRow("another value")
            << QStringList { "aspect=Full", "hue=7" } << QStringList { "aspect=16:9 TV", "hue=7" }
            << QStringList { "hue" } << QStringList { "aspect" }
            << QStringList { "aspect: sent Full, but the receiver reads back 16:9 TV" };
        QTest::newRow("a value no entry names")
            << QStringList { "aspect=Full" } << QStringList { "aspect: -" } << QStringList {}
            << QStringList { "aspect" }
            << QStringList { "aspect: sent Full, but the receiver reads back a value no entry "
                             "names" };
        // A setting missing from the read is reported the same way as one read with a value no
        // entry names.
        QTest::newRow("not read")
            << QStringList { "aspect=Full", "hue=7" } << QStringList { "hue=7" }
            << QStringList { "hue" } << QStringList { "aspect" }
            << QStringList { "aspect: sent Full, but the receiver reads back a value no entry "
                             "names" };
        QTest::newRow("display command by its bytes")
            << QStringList { "display_off_command=50 57 52 0D" }
            << QStringList { "display_off_command=50 57 52 0D " }
            << QStringList { "display_off_command" } << QStringList {} << QStringList {};
    }

    void check_read_back()
    {
        QFETCH(QStringList, sent);
        QFETCH(QStringList, read);
        QFETCH(QStringList, confirmed);
        QFETCH(QStringList, unconfirmed);
        QFETCH(QStringList, wrong);
        // Every change given to check_read_back has already been sent, so nothing can come out as
        // not sent.
        const Confirmation got = model::check_read_back(sent_of(sent), read_of(read));
        QCOMPARE(names_in(got.confirmed), confirmed);
        QCOMPARE(names_in(got.unconfirmed), unconfirmed);
        QCOMPARE(got.wrong, wrong);
        QVERIFY(got.not_sent.isEmpty());
    }
};

// Runs the tests with a core application object but no GUI.
QTEST_GUILESS_MAIN(TestChanges)
#include "test_changes.moc"
