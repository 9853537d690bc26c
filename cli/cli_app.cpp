/*
 * Turns the command-line words into a run. The inner main_with parses them into an Invocation,
 * answers help and version itself and hands anything else to run. run finds the command in the
 * grammar, reads the option lists only when the command needs them, and calls its handler. The
 * outer main_with adds a JSON usage document on stdout when a run is refused and --json was asked
 * for.
 */
#include "cli/cli_app.h"

#include "cli/commands.h"
#include "cli/grammar.h"
#include "model/profile.h"
#include "running/exit_status.h"
#include "running/json_output.h"

#include <QCoreApplication>
#include <QDir>
#include <QTextStream>

namespace cli {

using namespace running;

QString usage_text()
{
    return grammar::usage_text();
}

int run(const Invocation &inv, Console &console, const QString &default_config_dir)
{
    const grammar::Command *command = grammar::find_command(inv.command);
    if (!command) {
        report(console, QStringLiteral("unknown command \"%1\"").arg(inv.command));
        return status_usage;
    }
    // An empty config_dir in the invocation falls back to the default folder; the option lists
    // start empty and are filled only for commands that read them.
    CommandRun run { console, inv.config_dir.isEmpty() ? default_config_dir : inv.config_dir, {} };
    if (command->reads_option_lists) {
        QString why;
        if (!model::read_option_lists(run.config_dir, &run.lists, &why)) {
            report(console,
                QStringLiteral("the option-list files cannot be read: %1 (looked in %2; "
                               "--config-dir DIR reads them from another folder)")
                    .arg(model::printable(why),
                        model::printable(QDir::toNativeSeparators(run.config_dir))));
            return status_usage;
        }
    }
    return command->handler(inv, run);
}

int main_with(const QStringList &words, Console &console, const QString &default_config_dir)
{
    Invocation inv;
    const int status = main_with(words, console, default_config_dir, &inv);
    // With --json a refused run is a document too, and stdout holds nothing else.
    if (status == status_usage && (inv.json || words.contains(QLatin1String("--json")))) {
        QList<Target> named;
        // Without a list of ports, the single inv.port makes the one target, with the port serving
        // as its name too.
        for (const QString &port : inv.ports.isEmpty() ? QStringList { inv.port } : inv.ports)
            named << Target { port, port };
        console.out << QString::fromUtf8(usage_document(named, console.last_report));
        console.out.flush();
    }
    return status;
}

int main_with(const QStringList &words, Console &console, const QString &default_config_dir,
    Invocation *parsed)
{
    Invocation &inv = *parsed;
    QString why;
    if (!parse_invocation(words, &inv, &why)) {
        report(console, why);
        const grammar::Command *command = grammar::find_command(inv.command);
        if (command && command->kind == grammar::Kind::Command) // help's own usage is the whole
            command = nullptr;
        if (command)
            console.err << "Usage: " << grammar::synopsis(*command) << '\n';
        // The pointer to help names the command only when a synopsis was printed for it.
        console.err << "kz-orba-cli help" << (command ? QLatin1Char(' ') + inv.command : QString())
                    << " tells more.\n";
        console.err.flush();
        return status_usage;
    }
    // help and version are answered before run is reached, so neither reads the option lists.
    if (inv.help) {
        const grammar::Command *topic = grammar::find_command(inv.help_topic);
        console.out << (topic ? grammar::command_help(*topic) : usage_text());
        console.out.flush();
        return status_done;
    }
    if (inv.version) {
        console.out << "kz-orba-cli " << QCoreApplication::applicationVersion() << '\n';
        console.out.flush();
        return status_done;
    }
    return run(inv, console, default_config_dir);
}

} // namespace cli
