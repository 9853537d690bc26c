/*
 * Turns the words after the program's name into an Invocation, using the grammar's table as the
 * only source of commands and options. parse_invocation walks the words once: the first bare word
 * is the command and later ones are its words. Each option is looked up in the command's own list
 * first, then in the program's list. take_option pulls the option's value and store_option files
 * it by field. check_words then checks the command's words. Every refusal quotes the offending
 * word and, where it can, suggests near matches.
 */
#include "cli/invocation.h"

#include "cli/grammar.h"
#include "link/trace.h"
#include "model/profile.h"
#include "model/suggest.h"

namespace cli {

using model::control_byte;
using model::did_you_mean;
using model::without_comment;

namespace {

// A word a person wrote, for a message: quoted, its control bytes shown.
QString shown_word(const QString &word)
{
    // When the word holds a control byte, the trace form of its UTF-8 bytes is shown in place of
    // the raw text, so the message stays readable on a terminal.
    QString text = word;
    if (control_byte(text))
        text = trace_bytes(word.toUtf8());
    return QLatin1Char('"') + text + QLatin1Char('"');
}

// "30", "1.5", "30s", "500ms", "2m": milliseconds, from 100 to a day.
std::optional<int> interval_ms(const QString &text)
{
    // A bare number counts as seconds. For example, "1.5" gives 1500, "30s" gives 30000, "500ms"
    // gives 500 and "2m" gives 120000.
    QString number = text.trimmed();
    double scale = 1000.0;
    // The "ms" test must come before the "s" test, because "500ms" also ends with 's'. In the
    // other order it would leave "500m", which fails to convert.
    if (number.endsWith(QLatin1String("ms"))) {
        scale = 1.0;
        number.chop(2);
    } else if (number.endsWith(QLatin1Char('s'))) {
        number.chop(1);
    } else if (number.endsWith(QLatin1Char('m'))) {
        scale = 60000.0;
        number.chop(1);
    }
    bool ok = false;
    const double value = number.toDouble(&ok) * scale;
    // The negated comparison refuses anything under 100 ms, and also a NaN product. 86400000 ms is
    // 24 hours, so "0.05" (50 ms) and "25h" are both refused.
    if (!ok || !(value >= 100.0) || value > 86400000.0)
        return std::nullopt;
    // The conversion truncates, so "1.0005" becomes 1000.5 and then 1000.
    return int(value);
}

// The did_you_mean hint goes straight after the quoted word, for example: unknown option "--prot"
// followed by the hint.
QString unknown(const QString &what, const QString &word, const QStringList &candidates)
{
    return QStringLiteral("unknown %1 %2%3")
        .arg(what, shown_word(word), did_you_mean(word, candidates));
}

// Takes the option that words[*i] begins (and its value, from the same word or the next).
// False with the reason when it needs a value and has none.
bool take_option(const grammar::Option &option, const QStringList &words, qsizetype *i,
    QString *value, QString *error)
{
    const QString &word = words.at(*i);
    // A switch takes no value and leaves *value empty; store_option ignores the value for switch
    // fields.
    if (!option.value)
        return true;
    // The value comes from one of three places: "--name=VALUE"; "-pVALUE" (any word longer than
    // two characters that does not begin with "--"); or else the next word. Taking the next word
    // advances *i, so the caller's loop skips that word.
    const QLatin1StringView name(option.name);
    if (word.startsWith(name + QLatin1Char('=')))
        *value = word.mid(name.size() + 1);
    else if (word.size() > 2 && !word.startsWith(QLatin1String("--")))
        *value = word.mid(2); // -pVALUE
    else if (*i + 1 < words.size())
        *value = words.at(++*i);
    // An empty value is refused. This covers "--port=" as well as an option that ends the line
    // with nothing after it.
    if (value->isEmpty()) {
        *error = QStringLiteral("%1 needs a value (%2)").arg(name, QLatin1String(option.value));
        return false;
    }
    return true;
}

// Stores an option's value in the field its row of the grammar names.
bool store_option(
    const grammar::Option &option, const QString &value, Invocation *inv, QString *error)
{
    using grammar::Field;
    switch (option.field) {
    case Field::Port:
        // The first --port replaces the COM1 default in port. The list ports gathers every --port
        // in order, since only Port may repeat.
        if (inv->ports.isEmpty())
            inv->port = value;
        inv->ports << value;
        break;
    case Field::PortsFile:
        inv->ports_file = value;
        break;
    case Field::Jobs: {
        bool ok = false;
        // jobs is written before it is checked, but a refused value fails the whole parse anyway.
        inv->jobs = value.toInt(&ok);
        if (!ok || inv->jobs < 1) {
            *error = QStringLiteral("%1 takes a number from 1, not %2")
                         .arg(QLatin1String(option.name), shown_word(value));
            return false;
        }
        break;
    }
    case Field::ConfigDir:
        inv->config_dir = value;
        break;
    case Field::Trace:
        inv->trace = value;
        break;
    case Field::Json:
        inv->json = true;
        break;
    case Field::DryRun:
        inv->dry_run = true;
        break;
    case Field::Help:
        inv->help = true;
        break;
    case Field::Version:
        inv->version = true;
        break;
    case Field::Interval: {
        const std::optional<int> ms = interval_ms(value);
        if (!ms) {
            *error = QStringLiteral("%1 takes seconds (30, 1.5, 500ms, 2m) from 0.1 s to a day, "
                                    "not %2")
                         .arg(QLatin1String(option.name), shown_word(value));
            return false;
        }
        inv->interval_ms = *ms;
        break;
    }
    case Field::Listen:
        if (!parse_listen_address(value, &inv->listen_address, &inv->listen_port, error))
            return false;
        break;
    case Field::WebConfig:
        inv->web_config = value;
        break;
    case Field::Broker:
        inv->broker = value;
        break;
    case Field::CaFile:
        inv->ca_file = value;
        break;
    case Field::DiscoveryPrefix:
        inv->discovery_prefix = value;
        break;
    case Field::TopicPrefix:
        inv->topic_prefix = value;
        break;
    case Field::ClientId:
        inv->client_id = value;
        break;
    case Field::Username:
        inv->username = value;
        break;
    case Field::PasswordFile:
        inv->password_file = value;
        break;
    case Field::IdleTimeout: {
        const std::optional<int> ms = interval_ms(value);
        // Whole seconds from 1 s upward: "1.5" gives 1500 ms, which is kept and rounds up to 2 s;
        // "500ms" is refused.
        if (!ms || *ms < 1000) {
            *error = QStringLiteral("%1 takes seconds (30, 2m) from 1 s to a day, not %2")
                         .arg(QLatin1String(option.name), shown_word(value));
            return false;
        }
        // The server counts whole seconds: a part of one counts as a whole.
        inv->idle_timeout_s = (*ms + 999) / 1000;
        break;
    }
    }
    return true;
}

// Checks the words of a command against its line of the grammar.
bool check_words(const grammar::Command &command, const QStringList &args, QString *error)
{
    const QString name = QLatin1String(command.name);
    const qsizetype n = args.size();
    // This check comes first, so a command that takes no words names the stray word instead of a
    // count.
    if (command.max_words == 0 && n > 0) {
        *error = QStringLiteral("%1 takes no words, not %2").arg(name, shown_word(args.first()));
        return false;
    }
    if (n < command.min_words) {
        *error = QStringLiteral("%1 needs %2").arg(name, QLatin1String(command.words));
        return false;
    }
    // A max_words of -1 skips this upper bound.
    if (command.max_words >= 0 && n > command.max_words) {
        *error = QStringLiteral("%1 takes %2, not %3 words")
                     .arg(name, QLatin1String(command.words))
                     .arg(n);
        return false;
    }
    // Only the first word is checked against the fixed list. For a Kind::Command row, the failure
    // reads as an unknown command with suggestions, and the generic message below is skipped.
    const QStringList fixed = grammar::fixed_words(command.kind);
    if (command.kind == grammar::Kind::Command && n > 0 && !fixed.contains(args.first())) {
        *error = unknown(QStringLiteral("command"), args.first(), fixed);
        return false;
    }
    if (!fixed.isEmpty() && n > 0 && !fixed.contains(args.first())) {
        *error = QStringLiteral("%1 takes %2, not %3%4")
                     .arg(name, fixed.join(QStringLiteral(", ")), shown_word(args.first()),
                         did_you_mean(args.first(), fixed));
        return false;
    }
    return true;
}

} // namespace

bool parse_invocation(const QStringList &words, Invocation *inv, QString *error)
{
    *inv = Invocation {};
    // The Invocation is reset first, so its defaults hold on every call and nothing from an
    // earlier parse survives.
    const grammar::Command *command = nullptr;
    bool options_ended = false;
    for (qsizetype i = 0; i < words.size(); ++i) {
        const QString &word = words.at(i);
        // Only the first "--" ends the options. A later "--" is taken as a plain word.
        if (!options_ended && word == QLatin1String("--")) {
            options_ended = true;
            continue;
        }
        // A lone "-" counts as a word, not an option. The first such word must name a command;
        // every later one is appended to args.
        if (options_ended || !word.startsWith(QLatin1Char('-')) || word.size() == 1) {
            if (command) {
                inv->args << word;
                continue;
            }
            command = grammar::find_command(word);
            if (!command) {
                *error = unknown(QStringLiteral("command"), word, grammar::command_names())
                    + QStringLiteral(" (kz-orba-cli help lists them)");
                return false;
            }
            inv->command = word;
            continue;
        }
        // An option: the whole program's before the command; after it, the command's own,
        // --json and --help.
        const grammar::Option *option = nullptr;
        // The command's own list is searched first, so its option wins over a program option with
        // the same word.
        if (command)
            option = grammar::find_option(command->options, word);
        if (!option) {
            option = grammar::find_option(grammar::options(), word);
            // A program option found after the command is refused unless it is marked
            // after_command. For example, "apply --port COM2 f" gives the hint "kz-orba-cli --port
            // PORT apply ...".
            if (option && command && !option->after_command) {
                *error = QStringLiteral("%1 is an option of kz-orba-cli, not of %2: put it "
                                        "before the command (kz-orba-cli %1%3 %2 ...)")
                             .arg(QLatin1String(option->name), inv->command,
                                 option->value ? QLatin1Char(' ') + QLatin1String(option->value)
                                               : QString());
                return false;
            }
        }
        if (!option) {
            // An option of some command given before it, or a slip.
            QStringList known = grammar::option_words(grammar::options());
            if (command)
                known << grammar::option_words(command->options);
            // Other commands that own this word turn the refusal into a hint about where the word
            // belongs.
            QStringList owners;
            for (const grammar::Command &other : grammar::commands()) {
                if (&other != command && grammar::find_option(other.options, word))
                    owners << QLatin1String(other.name);
            }
            if (!owners.isEmpty()) {
                *error = command
                    ? QStringLiteral("%1 is not an option of %2 (it is one of %3)")
                          .arg(shown_word(word), inv->command, owners.join(QStringLiteral(", ")))
                    : QStringLiteral("%1 is an option of %2: put it after the command")
                          .arg(shown_word(word), owners.join(QStringLiteral(", ")));
                return false;
            }
            // A switch given a value (--dry-run=yes, -nx): the option is known, the value is not.
            const QString bare = word.startsWith(QLatin1String("--"))
                ? word.section(QLatin1Char('='), 0, 0)
                : word.left(2);
            // The comparison bare != word requires something after the switch's name. So
            // "--dry-run=yes" gives "--dry-run takes no value" and "-nx" gives "-n". Otherwise the
            // part before '=' is matched for suggestions.
            const bool known_switch = known.contains(bare) && bare != word;
            *error = known_switch
                ? QStringLiteral("%1 takes no value, not %2").arg(bare, shown_word(word))
                : unknown(QStringLiteral("option"), word.section(QLatin1Char('='), 0, 0), known);
            return false;
        }
        QString value;
        // take_option may move i past the value word.
        if (!take_option(*option, words, &i, &value, error)
            || !store_option(*option, value, inv, error))
            return false;
        // Help and the version end the parse: what follows is not checked.
        if (option->field == grammar::Field::Help) {
            // The topic is the command given before --help, or empty for the program's help. The
            // early return skips check_words, so "apply --help" without FILE is still accepted.
            inv->help_topic = command ? inv->command : QString();
            return true;
        }
        if (option->field == grammar::Field::Version)
            return true;
    }
    if (!command) {
        *error = QStringLiteral("no command given (kz-orba-cli help lists them)");
        return false;
    }
    if (!check_words(*command, inv->args, error))
        return false;
    // For the help command itself, value(0) yields an empty topic when no word follows, which asks
    // for the program's help.
    if (command->kind == grammar::Kind::Command) { // help COMMAND
        inv->help = true;
        inv->help_topic = inv->args.value(0);
    }
    return true;
}

bool parse_listen_address(const QString &text, QHostAddress *address, quint16 *port, QString *error)
{
    // The split is at the last colon, so "[::1]:9731" gives host "[::1]", stripped to "::1", and
    // port 9731. A text with no colon, or starting with one, leaves ok false and is refused.
    const qsizetype colon = text.lastIndexOf(QLatin1Char(':'));
    QString host = colon > 0 ? text.left(colon) : QString();
    if (host.startsWith(QLatin1Char('[')) && host.endsWith(QLatin1Char(']')))
        host = host.mid(1, host.size() - 2);
    bool ok = false;
    // Any port from 0 to 65535 passes.
    const uint number = colon > 0 ? text.mid(colon + 1).toUInt(&ok) : 0;
    QHostAddress parsed;
    // Apart from "localhost" and "*", only a numeric address parses; setAddress does not resolve
    // host names, and an empty host stays null.
    if (host.compare(QLatin1String("localhost"), Qt::CaseInsensitive) == 0)
        parsed = QHostAddress(QHostAddress::LocalHost);
    else if (host == QLatin1String("*"))
        parsed = QHostAddress(QHostAddress::Any);
    else
        parsed.setAddress(host);
    // The out parameters are written only when the whole text is accepted.
    if (!ok || number > 65535 || parsed.isNull()) {
        *error = QStringLiteral("--listen takes HOST:PORT with a numeric address, localhost or *, "
                                "not \"%1\"")
                     .arg(text);
        return false;
    }
    *address = parsed;
    *port = quint16(number);
    return true;
}

bool invocation_targets(const Invocation &inv, QList<running::Target> *targets, QString *error)
{
    // Only the --port words and --ports-file go to read_targets; it decides the receivers,
    // including the COM1 default.
    running::TargetSources sources;
    sources.ports = inv.ports;
    sources.ports_file = inv.ports_file;
    return running::read_targets(sources, targets, error);
}

} // namespace cli
