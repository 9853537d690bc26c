// The grammar's options, each stored in the field of the parsed command line its row names.
// The tables of cases are written with plain string literals.
#undef QT_NO_CAST_FROM_ASCII

#include "cli/grammar.h"
#include "cli/invocation.h"

#include <QTest>

using namespace cli;

namespace {

// Every field of an invocation as "name=value", to see which ones an option changed.
QStringList fields_of(const Invocation &inv)
{
    return { "port=" + inv.port, "ports=" + inv.ports.join(','), "ports_file=" + inv.ports_file,
        "jobs=" + QString::number(inv.jobs), "config_dir=" + inv.config_dir, "trace=" + inv.trace,
        "json=" + QString::number(inv.json), "dry_run=" + QString::number(inv.dry_run),
        "help=" + QString::number(inv.help), "version=" + QString::number(inv.version),
        "interval_ms=" + QString::number(inv.interval_ms),
        "listen=" + inv.listen_address.toString() + ':' + QString::number(inv.listen_port),
        "idle_timeout_s=" + QString::number(inv.idle_timeout_s), "web_config=" + inv.web_config,
        "broker=" + inv.broker, "ca_file=" + inv.ca_file,
        "discovery_prefix=" + inv.discovery_prefix, "topic_prefix=" + inv.topic_prefix,
        "client_id=" + inv.client_id, "username=" + inv.username,
        "password_file=" + inv.password_file };
}

} // namespace

class TestCliOptions : public QObject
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
            const QString value = c.option->kind == grammar::Kind::Number ? "7"
                : c.option->kind == grammar::Kind::Address                ? "127.0.0.7:7"
                                                                          : "v-" + name.mid(2);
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
};

QTEST_GUILESS_MAIN(TestCliOptions)
#include "test_cli_options.moc"
