/*
 * Holds the command line's grammar as static tables: the options that go before a command, each
 * command's own options, and one row per command. A row gives the command's function, the kind and
 * counts of its words, and its summary and longer help. find_option and find_command look words up
 * in these tables; option_words, command_names and fixed_words list their spellings for the
 * completion scripts. usage_text and command_help lay the same tables out as help text, with
 * write_entry filling each entry's help to 80 columns beside a 26-column first column. The tables
 * are static arrays, so the pointers and spans returned stay valid for the whole run.
 */
#include "cli/grammar.h"

#include "cli/commands.h"

#include "model/settings.h"

#include <QStringList>
#include <QTextStream>

#include <array>

namespace cli::grammar {

namespace {

// The options that go before the command. The trailing true of --json and --help lets them also
// follow a command, as their help says; the others have no such flag.
const Option program_options[] = {
    { "--port", Field::Port, 'p', "PORT", Kind::Port,
        "COM1 .. COM9 (resolved as the window resolves them), a device\n"
        "path, tcp://HOST:PORT of a serial-to-Ethernet gateway in raw TCP\n"
        "mode or rfc2217://HOST:PORT of one that speaks RFC 2217, or a\n"
        "room's name from --ports-file; default COM1. Give it again for\n"
        "more receivers" },
    { "--ports-file", Field::PortsFile, 'f', "FILE", Kind::File,
        "the receivers' ports, one a line, or NAME = PORT (blank lines and\n"
        "# comments skipped); with --port, both are used, unless a --port\n"
        "is a line of the file (a room's name or its port): then it picks\n"
        "that line" },
    { "--jobs", Field::Jobs, 'j', "N", Kind::Number,
        "at most N receivers busy at a time (default: what the open-file\n"
        "limit allows, up to 1024)" },
    { "--config-dir", Field::ConfigDir, 'c', "DIR", Kind::Folder,
        "read auto_off.txt, input_prefer.txt and output_reso.txt from DIR" },
    { "--trace", Field::Trace, 't', "FILE", Kind::File,
        "append one line per transaction: time, port, bytes sent, bytes\n"
        "received, outcome, milliseconds (- for standard error)" },
    { "--json", Field::Json, 0, nullptr, Kind::None,
        "print one JSON object (its schema: docs/cli.md); before or\n"
        "after the command",
        true },
    { "--help", Field::Help, 'h', nullptr, Kind::None,
        "this text; after a command, that command's help", true },
    { "--version", Field::Version, 'V', nullptr, Kind::None, "the version" },
};

// apply's own option, shown in its usage line as [--dry-run]; its help promises only to report the
// changes, not to leave the line unopened as set_options does.
const Option apply_options[] = {
    { "--dry-run", Field::DryRun, 'n', nullptr, Kind::None, "only say what would change" },
};

// watch's only option. Its name and letter are the same as mqtt's --interval; each lives in its
// command's own list.
const Option watch_options[] = {
    { "--interval", Field::Interval, 'i', "SECONDS", Kind::Number,
        "probe every SECONDS (default 30; 500ms and 2m are read too)" },
};

// --idle-timeout and --web-config have no letter (0), so option_left pads them with four spaces
// and find_option matches them only by their long names.
const Option serve_options[] = {
    { "--listen", Field::Listen, 'l', "HOST:PORT", Kind::Address,
        "where Prometheus reaches the exporter (default 127.0.0.1:9731)" },
    { "--idle-timeout", Field::IdleTimeout, 0, "SECONDS", Kind::Number,
        "close a connection that sends nothing for SECONDS, in its request\n"
        "or between two (default 30; whole seconds, from 1)" },
    { "--web-config", Field::WebConfig, 0, "FILE", Kind::File,
        "TLS and the users who may ask, in the web configuration format of\n"
        "Prometheus exporters (tls_server_config, basic_auth_users)" },
};

// The MQTT bridge's: where the broker is, how it is asked, and the topics. A password is never a
// word of the command line (other users see those): it comes from a file.
const Option mqtt_options[] = {
    { "--broker", Field::Broker, 'b', "URL", Kind::Address,
        "mqtt://HOST[:PORT] (default port 1883) or mqtts://HOST[:PORT]\n"
        "(TLS, default port 8883); required" },
    { "--interval", Field::Interval, 'i', "SECONDS", Kind::Number,
        "read every receiver every SECONDS (default 30; 500ms and 2m are read\n"
        "too)" },
    { "--ca-file", Field::CaFile, 0, "FILE", Kind::File,
        "mqtts://: the CA certificates (PEM) that sign the broker's\n"
        "certificate (default: the system's)" },
    { "--discovery-prefix", Field::DiscoveryPrefix, 0, "PREFIX", Kind::Word,
        "Home Assistant's MQTT discovery prefix (default homeassistant)" },
    { "--topic-prefix", Field::TopicPrefix, 0, "PREFIX", Kind::Word,
        "the first level of the bridge's topics (default kz-orba)" },
    { "--client-id", Field::ClientId, 0, "ID", Kind::Word,
        "the MQTT client id (default kz-orba-HOSTNAME)" },
    { "--username", Field::Username, 'u', "NAME", Kind::Word, "the user the broker knows" },
    { "--password-file", Field::PasswordFile, 0, "FILE", Kind::File,
        "the user's password: the file's first line (never a word of the\n"
        "command line)" },
};

// set, key, reset and vga-auto: they send without reading first, so a dry run needs no line.
const Option set_options[] = {
    { "--dry-run", Field::DryRun, 'n', nullptr, Kind::None,
        "open no line; print the messages it would send" },
};

// One row per command, in the order usage_text lists them and command_names returns them. Each row
// gives the name, the function that runs it, the words shown after it, the kind of those words,
// two word counts (get's NAME... has 1 and -1, values' [NAME] has 0 and 1), its own options, three
// flags, the one-line summary and the longer details. An empty details string leaves command_help
// without that paragraph.
const Command command_table[] = {
    { "ports", ports_command, "", Kind::None, 0, 0, {}, false, false, false,
        "the serial ports: COM1 .. COM9 and the others",
        "Lists COM1 .. COM9 with the device each opens and whether it exists, then every other\n"
        "serial port the system reports, then the folder the option-list files are read from." },
    { "read", read_command, "", Kind::None, 0, 0, {}, true, true, true,
        "every readable setting, one \"name = value\" line each",
        "Prints a profile: one \"name = value\" line for each setting, in the order the window\n"
        "reads them. A value no list entry names is a \"# name: why\" comment. When the read\n"
        "stops midway, what was read is followed by a \"# incomplete: why\" line.\n"
        "With several receivers, each profile is headed \"# PORT\"; one line per receiver and\n"
        "a summary go to standard error." },
    { "get", get_command, "NAME...", Kind::SettingName, 1, -1, {}, true, true, true,
        "the named settings only",
        "Prints the named settings as read prints them, in the order given.\n"
        "kz-orba-cli values NAME lists what a setting may be." },
    { "set", set_command, "NAME=VALUE...", Kind::Assignment, 1, -1, set_options, true, true, true,
        "send settings as choosing them in the window would",
        "Sends each setting exactly as choosing that entry in the window would, in the order\n"
        "given, and confirms it by the receiver's reply. A value the window sends without\n"
        "waiting (the picture values, overscan_h, overscan_v, auto_off, projsw_mode) is sent\n"
        "so too, then read back after the window's pause: it counts as set only when the\n"
        "read-back shows it; a receiver that does not answer leaves it unconfirmed (sent, it\n"
        "may have taken) and ends with status 1, sending nothing after it. Every value is\n"
        "checked first: an unknown name, a value no list offers or a name given twice ends\n"
        "with status 2 and nothing sent.\n"
        "With --dry-run the line is not opened: prints the messages it would send." },
    { "apply", apply_command, "FILE", Kind::File, 1, 1, apply_options, true, true, true,
        "send the settings of a profile that differ, then verify",
        "Reads the receiver, sends every writable setting of the profile FILE that differs,\n"
        "reads those back and checks them, and prints \"name: before -> after\" for each\n"
        "change. Read-only settings in the profile are left alone." },
    { "diff", diff_command, "FILE", Kind::File, 1, 1, {}, true, true, true,
        "each difference from a profile: \"name: receiver -> profile\"",
        "Reads the receiver and compares it with the profile FILE; sends no setting.\n"
        "Status 1 when the receiver differs." },
    { "key", key_command, "menu|minus|plus", Kind::Key, 1, 1, set_options, false, true, false,
        "press one front-panel key", "" },
    { "reset", reset_command, "", Kind::None, 0, 0, set_options, false, true, false,
        "reset the receiver", "" },
    { "vga-auto", vga_auto_command, "", Kind::None, 0, 0, set_options, false, true, false,
        "the VGA auto adjustment", "" },
    { "values", values_command, "[NAME]", Kind::SettingName, 0, 1, {}, false, false, true,
        "the values a setting may take, one a line",
        "Lists the values set and profiles accept for NAME, from the option-list files in\n"
        "use; nothing is sent. For the projector port and the display commands it says what\n"
        "they take instead. Without NAME, lists the setting names." },
    { "status", status_command, "", Kind::None, 0, 0, {}, true, true, false,
        "whether each receiver answers, and its input and display",
        "Probes each receiver once: the transmitter's identification, the receiver's firmware,\n"
        "the display and the input source. One line a receiver with its state and the round\n"
        "trip: answering; silent (the line opened, nothing came back); garbled (bytes that are\n"
        "no reply); busy (another program, such as the window, holds the line: it is left\n"
        "alone); unreachable (the line cannot be opened). Exit status: 0 when all answer, 1\n"
        "when one is silent or garbled, 3 when one is busy or unreachable.\n"
        "A ports file line may give a port a name: room-204 = tcp://10.0.4.21:4001." },
    { "watch", watch_command, "", Kind::None, 0, 0, watch_options, true, true, false,
        "probe every interval and print what changes, until stopped",
        "Probes each receiver as status does, every --interval, and prints a line with the\n"
        "time only when something changes: its first state, a receiver going silent or coming\n"
        "back, its input or display changing. With --json, one JSON object a line. Each line\n"
        "is opened only for its probe, so the window can use a receiver between two; a\n"
        "receiver that stays silent costs one reply wait a round. Ends on SIGINT, SIGTERM or\n"
        "SIGHUP." },
    { "serve", serve_command, "", Kind::None, 0, 0, serve_options, true, true, false,
        "a Prometheus exporter: GET /probe?target=NAME probes one receiver",
        "Serves Prometheus on --listen (the loopback unless told otherwise): GET\n"
        "/probe?target=NAME probes the receiver of that name or port from --ports-file and\n"
        "--port, and answers kz_orba_up, kz_orba_state, kz_orba_probe_duration_seconds,\n"
        "kz_orba_info, kz_orba_input and kz_orba_display_on; GET /metrics gives the\n"
        "exporter's own counters. Any other target is refused with 400 and nothing is\n"
        "opened. Scrapes of a line already being probed share that probe. Ends on SIGINT,\n"
        "SIGTERM or SIGHUP. The README shows the Prometheus configuration." },
    { "mqtt", mqtt_command, "", Kind::None, 0, 0, mqtt_options, true, true, true,
        "bridge the receivers to an MQTT broker and Home Assistant, until stopped",
        "Announces each receiver to Home Assistant by MQTT discovery (retained, one device a\n"
        "receiver: a select for the input source and each list setting, a switch for the\n"
        "display, a number for each picture value, buttons for the front-panel keys, sensors\n"
        "for the firmware, the transmitter and the state), reads every receiver every\n"
        "--interval and publishes each setting that changed (retained), and sends the values\n"
        "Home Assistant sets as set would, checked first: a value no list offers is refused\n"
        "and logged. Each line is opened only for a poll or a command, so the window can use\n"
        "a receiver in between. Reconnects to a broker that went away; a broker that refuses\n"
        "the user or the certificate ends it with status 3. Ends on SIGINT, SIGTERM or SIGHUP\n"
        "with the bridge shown offline, status 0. docs/automation.md shows the topics." },
    { "help", help_command, "[COMMAND]", Kind::Command, 0, 1, {}, false, false, false,
        "this text, or a command's own help", "" },
    { "completion", completion_command, "bash|zsh|fish", Kind::Shell, 1, 1, {}, false, false, false,
        "print a completion script for the shell",
        "Prints a script that completes commands, options, setting names and values (the\n"
        "values from the option-list files in use as you type). For example:\n"
        "  kz-orba-cli completion bash > ~/.local/share/bash-completion/completions/kz-orba-cli\n"
        "  kz-orba-cli completion zsh > ~/.zfunc/_kz-orba-cli\n"
        "  kz-orba-cli completion fish > ~/.config/fish/completions/kz-orba-cli.fish\n"
        "The package installs all three." },
};

// The column where help text starts; the two-space indent of the first column counts toward it.
constexpr int help_column = 26;

// The width help lines are filled to. A single word longer than what remains still goes on a line
// of its own and runs past it.
constexpr int line_width = 80;

// An entry of an option or command list: the words in the first column, the help beside them
// (below them when the words are too wide), its lines filled to the width of a terminal.
void write_entry(QTextStream &out, const QString &left, const QString &help)
{
    // With left 23 characters or more, 2 + 23 reaches column 25 and leaves no room for a
    // separating space, so the help starts on the next line at column 26. A 10-character left is
    // padded with 14 spaces: 2 + 10 + 14 = 26.
    out << "  " << left;
    if (left.size() + 2 >= help_column - 1)
        out << '\n' << QString(help_column, QLatin1Char(' '));
    else
        out << QString(help_column - 2 - left.size(), QLatin1Char(' '));
    // Counts the columns used on the current line; it starts at the help column whichever way the
    // first column was placed.
    qsizetype used = help_column;
    bool first = true;
    // simplified() folds the tables' hard line breaks and runs of spaces into single spaces, so
    // the help is refilled from scratch rather than keeping the breaks written in the table.
    for (const QString &word : help.simplified().split(QLatin1Char(' '))) {
        // A word that would pass column 80 starts a new indented line: with 75 columns used, a
        // 5-letter word needs 75 + 1 + 5 = 81 and wraps. The first word of a line never wraps, so
        // an overlong word overflows instead of wrapping again and again.
        if (!first && used + 1 + word.size() > line_width) {
            out << '\n' << QString(help_column, QLatin1Char(' '));
            used = help_column;
            first = true;
        }
        if (!first) {
            out << ' ';
            ++used;
        }
        out << word;
        used += word.size();
        first = false;
    }
    out << '\n';
}

// Gives "-p, --port PORT". An option without a letter gets four spaces in place of "-p, ", so long
// names line up in the first column.
QString option_left(const Option &option)
{
    QString left = option.letter ? QStringLiteral("-%1, ").arg(QLatin1Char(option.letter))
                                 : QStringLiteral("    ");
    left += QLatin1String(option.name);
    if (option.value)
        left += QLatin1Char(' ') + QLatin1String(option.value);
    return left;
}

// Gives the name, its word pattern when there is one, and each own option in brackets, e.g. "set
// NAME=VALUE... [--dry-run]". Both the command list and synopsis use it.
QString command_left(const Command &command)
{
    QString left = QLatin1String(command.name);
    if (*command.words)
        left += QLatin1Char(' ') + QLatin1String(command.words);
    for (const Option &option : command.options)
        left += QStringLiteral(" [%1]").arg(QLatin1String(option.name));
    return left;
}

} // namespace

// Only the options that go before a command; a command's own options are reached through its row's
// options span.
std::span<const Option> options()
{
    return program_options;
}

std::span<const Command> commands()
{
    return command_table;
}

// Matches a word to an option of list by its exact long name, by "NAME=value" for an option that
// takes a value, or by its letter. The letter matches "-p" alone for any lettered option, and
// "-pCOM2" with the value attached only when the option takes one, so "-j4" finds --jobs but "-hx"
// finds nothing. The first option in list that matches wins; nullptr when none does.
const Option *find_option(std::span<const Option> list, QStringView word)
{
    for (const Option &option : list) {
        const QLatin1StringView name(option.name);
        if (word == name || (option.value && word.startsWith(name + QLatin1Char('='))))
            return &option;
        if (option.letter && word.size() >= 2 && word.at(0) == QLatin1Char('-')
            && word.at(1) == QLatin1Char(option.letter) && (word.size() == 2 || option.value))
            return &option;
        // The window and the simulator take -v for their version too: the same here.
        if (option.field == Field::Version && word == QLatin1StringView("-v"))
            return &option;
    }
    return nullptr;
}

// An exact, case-sensitive match of a command's name; nullptr for any other word.
const Command *find_command(QStringView name)
{
    for (const Command &command : command_table) {
        if (name == QLatin1StringView(command.name))
            return &command;
    }
    return nullptr;
}

QStringList command_names()
{
    QStringList names;
    for (const Command &command : command_table)
        names << QLatin1String(command.name);
    return names;
}

// Each option's long name, followed by its "-x" spelling when it has a letter, in table order:
// "--port -p --ports-file -f ...". The completion scripts build their word lists from these.
QStringList option_words(std::span<const Option> list)
{
    QStringList words;
    for (const Option &option : list) {
        words << QLatin1String(option.name);
        if (option.letter)
            words << QStringLiteral("-%1").arg(QLatin1Char(option.letter));
    }
    return words;
}

// The closed set of words a kind of command word may be. Kinds whose words come from elsewhere,
// such as setting names or files, get an empty list.
QStringList fixed_words(Kind kind)
{
    switch (kind) {
    case Kind::Key:
        return { QStringLiteral("menu"), QStringLiteral("minus"), QStringLiteral("plus") };
    case Kind::Shell:
        return { QStringLiteral("bash"), QStringLiteral("zsh"), QStringLiteral("fish") };
    case Kind::Command:
        // help's word may be any command's name, so this list follows command_table.
        return command_names();
    default:
        return {};
    }
}

// The usage line command_help opens with, e.g. "kz-orba-cli [OPTION]... apply FILE [--dry-run]".
QString synopsis(const Command &command)
{
    return QStringLiteral("kz-orba-cli [OPTION]... %1").arg(command_left(command));
}

// Writes into a QString through a QTextStream; the flush before returning moves what the stream
// still holds into text.
QString usage_text()
{
    QString text;
    QTextStream out(&text);
    out << "Usage: kz-orba-cli [OPTION]... COMMAND [WORD]...\n"
           "Reads, sets, copies and compares KZ-ORBA-320-RX video receivers over RS-232 or\n"
           "serial-to-Ethernet gateways, one or many at once.\n"
           "\n"
           "Options:\n";
    for (const Option &option : program_options)
        write_entry(out, option_left(option), QString::fromUtf8(option.help));
    out << "\nCommands:\n";
    for (const Command &command : command_table) {
        // A command's own options are told in its line.
        QString help = QString::fromUtf8(command.summary);
        // Each is appended as "; --dry-run: help". option_left is trimmed there, so an option
        // without a letter loses its four-space padding inside the sentence.
        for (const Option &option : command.options)
            help += QStringLiteral("; %1: %2")
                        .arg(option_left(option).trimmed(), QString::fromUtf8(option.help));
        write_entry(out, command_left(command), help);
    }
    out << "\n"
           "kz-orba-cli help COMMAND (or COMMAND --help) tells more about one command.\n"
           "read, get, set, apply and diff work on every receiver named (--port again,\n"
           "--ports-file) at once; one line per receiver and a summary then go to\n"
           "standard error.\n"
           "A profile is what read prints: \"name = value\" lines, # comments and blank lines.\n"
           "Options go before the command; -- ends them (for a file named with a leading -).\n"
           "\n"
           "Exit status:\n"
           "  0  done\n"
           "  1  a command failed, a read stopped midway, or (diff) the receiver differs\n"
           "  2  bad usage or a bad profile: nothing was sent\n"
           "  3  a port cannot be opened or its line was lost\n"
           "With several receivers, the worst of theirs.\n"
           "\n"
           "Examples:\n"
           "  kz-orba-cli --port /dev/ttyUSB0 read > room1.profile\n"
           "\n"
           "  kz-orba-cli --port tcp://10.0.0.5:4001 set brightness=60 aspect=\"16:9 TV\"\n"
           "\n"
           "  kz-orba-cli --ports-file rooms.txt apply --dry-run room1.profile\n";
    // Without this flush, text could be returned missing what the stream still buffers.
    out.flush();
    return text;
}

// Lays out one command's help: the usage line, then the summary capitalised with a full stop, then
// the details and the command's own options. Commands taking setting names also get the names they
// take, and commands that use a receiver get a note on naming receivers.
QString command_help(const Command &command)
{
    QString text;
    QTextStream out(&text);
    QString summary = QString::fromUtf8(command.summary);
    // Assumes a non-empty summary; every row of command_table has one.
    summary[0] = summary.at(0).toUpper();
    out << "Usage: " << synopsis(command) << "\n" << summary << ".\n";
    // Tests the first character: an empty details string, as for key, reset, vga-auto and help,
    // skips the paragraph.
    if (*command.details)
        out << '\n' << command.details << '\n';
    if (!command.options.empty()) {
        out << "\nOptions:\n";
        for (const Option &option : command.options)
            write_entry(out, option_left(option), QString::fromUtf8(option.help));
    }
    // The names a command takes, so that its help is enough to use it.
    if (command.kind == Kind::SettingName || command.kind == Kind::Assignment) {
        QStringList names;
        for (const model::Setting &setting : model::settings()) {
            // set (Assignment) lists only writable settings, the ones it can send; get and values
            // (SettingName) list every setting.
            if (setting.writable || command.kind == Kind::SettingName)
                names << QLatin1String(setting.name);
        }
        out << '\n'
            << (command.kind == Kind::Assignment ? "The settings it can send" : "The settings")
            << " (kz-orba-cli values NAME lists a setting's values):\n";
        QString line;
        for (const QString &name : std::as_const(names)) {
            // Names are packed, space-separated, into lines of at most 76 characters, written with
            // a two-space indent. A name longer than 76 on its own still takes a whole line, since
            // an empty line always accepts it.
            if (!line.isEmpty() && line.size() + 1 + name.size() > 76) {
                out << "  " << line << '\n';
                line.clear();
            }
            line += (line.isEmpty() ? QString() : QStringLiteral(" ")) + name;
        }
        // Writes the last, partly filled line; it is written even when empty, which happens only
        // when no setting qualifies.
        out << "  " << line << '\n';
    }
    // Only commands whose row sets uses_receiver get this note, since their receivers are named by
    // options before the command.
    if (command.uses_receiver)
        out << "\nThe receivers are named before the command with --port or --ports-file "
               "(default COM1).\n";
    // Every command's help ends with the pointer to the full option and command list.
    out << "kz-orba-cli --help lists every option and command.\n";
    out.flush();
    return text;
}

} // namespace cli::grammar
