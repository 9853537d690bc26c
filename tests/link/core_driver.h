#pragma once

#include "link/link_core.h"
#include "link/trace.h"

#include <QList>
#include <QSignalSpy>
#include <QStringList>
#include <QTest>

// A LinkCore in the given timing as the link tests drive it: transactions and opens waited for,
// and what it reported (outcomes, trace records, notes) kept.
struct CoreDriver
{
    explicit CoreDriver(LinkCore::Timing timing)
        : core(timing)
    {
        QObject::connect(&core, &LinkCore::finished,
            [this](const LinkOutcome &outcome) { outcomes << outcome; });
        QObject::connect(
            &core, &LinkCore::traced, [this](const TraceRecord &record) { records << record; });
        QObject::connect(&core, &LinkCore::noted, [this](const QString &text) { notes << text; });
    }

    // Starts a transaction and waits for its outcome; none when it did not start or end.
    LinkOutcome run(const QByteArray &bytes)
    {
        const qsizetype before = outcomes.size();
        if (core.start(bytes) != Outcome::Pending)
            return {};
        if (!QTest::qWaitFor([&] { return outcomes.size() > before; }, 5000))
            return {};
        return outcomes.last();
    }

    // Opens without waiting and waits for the outcome; whether it opened.
    bool open_async(const QString &address)
    {
        QSignalSpy opened(&core, &LinkCore::opened);
        QSignalSpy failed(&core, &LinkCore::open_failed);
        core.open_async(address);
        return QTest::qWaitFor([&] { return !opened.isEmpty() || !failed.isEmpty(); }, 10000)
            && !opened.isEmpty();
    }

    LinkCore core;
    QList<LinkOutcome> outcomes;
    QList<TraceRecord> records;
    QStringList notes;
};
