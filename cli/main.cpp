#include "build_info.h"
#include "cli/checked_stream.h"
#include "cli/cli_app.h"
#include "cli/grammar.h"
#include "fields/config_folder.h"
#include "link/port_lines.h"
#include "process/descriptor_limit.h"
#include "process/interrupts.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QTextStream>

#include <algorithm>
#include <cstdio>
#ifdef _WIN32
#include <io.h>
#define KZ_ISATTY _isatty
#define KZ_FILENO _fileno
#else
#include <unistd.h>
#define KZ_ISATTY isatty
#define KZ_FILENO fileno
#endif

int main(int argc, char *argv[])
{
    // Every write is checked: a full disk or a closed descriptor is reported and fails the run,
    // and a reader gone from a pipe ends it as it ends any pipe's writer. First of all, so that
    // nothing opened later can take the number of a closed one.
    cli::CheckedStream out_stream(1, QStringLiteral("standard output"), true);
    cli::CheckedStream err_stream(2, QStringLiteral("standard error"), false);
    // Each receiver's line takes a descriptor: take all the system allows.
    process::raise_descriptor_limit();
    // Qt's own event dispatcher, not GLib's: nothing here needs GLib's main loop, and GLib's wakes
    // itself with a system call for every event posted, a third of all the calls a building of a
    // thousand receivers makes.
    if (!qEnvironmentVariableIsSet("QT_NO_GLIB"))
        qputenv("QT_NO_GLIB", "1");
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("kz-orba-cli"));
    QCoreApplication::setApplicationVersion(QString::fromLatin1(build_info::version));
    QTextStream out(&out_stream);
    QTextStream err(&err_stream);
    process::Interrupts interrupts;
    cli::Console console { out, err, KZ_ISATTY(KZ_FILENO(stderr)) != 0, &interrupts };
    QStringList words = QCoreApplication::arguments();
    words.removeFirst();
    // The folder is chosen as the window chooses it; help and the port list name it.
    cli::Invocation inv;
    QString ignored;
    const bool parsed = cli::parse_invocation(words, &inv, &ignored);
    // Only the commands that check values against the option-list files make the user's folder
    // from the installed files; the others (the probes, keys, help) leave it as it is (a service
    // may have none).
    const cli::grammar::Command *command = cli::grammar::find_command(inv.command);
    const bool reads_files = command && command->reads_option_lists;
    const bool copy
        = parsed && reads_files && !inv.help && !inv.version && inv.config_dir.isEmpty();
    QStringList files;
    for (const char *file : build_info::data_files)
        files << QString::fromLatin1(file);
    const config_folder::Choice folder
        = config_folder::choose(config_folder::system_places(inv.config_dir), files, copy);
    // A run that may not make its folder (a HOME it cannot write: cron, a service's user) reads
    // the installed lists where they are; it only reads them.
    const bool installed_lists = copy && folder.mode == config_folder::Mode::User
        && !folder.defaults_dir.isEmpty() && !QFileInfo(folder.dir).isDir();
    if (!installed_lists) {
        for (const QString &problem : folder.problems)
            err << "kz-orba-cli: " << problem << '\n';
    }
    // COM1 .. COM9 open the lines the window points them at, remembered in the same folder.
    set_port_lines_file(QDir(folder.dir).filePath(QString::fromLatin1(port_lines_file_name)));
    int status = cli::main_with(words, console, installed_lists ? folder.defaults_dir : folder.dir);
    // The folder in use, after the help or the port list; never after a JSON document.
    if (parsed && status == 0 && !inv.json && (inv.help || inv.command == QLatin1String("ports")))
        out << config_folder::describe(folder) << '\n';
    out.flush();
    out_stream.close();
    if (out_stream.failed()) {
        err << "kz-orba-cli: " << out_stream.failure() << "; what it should hold is lost\n";
        status = std::max(status, 1);
    }
    err.flush();
    err_stream.close();
    if (err_stream.failed())
        status = std::max(status, 1);
    return status;
}
