#pragma once

#include "running/targets.h"

#include <QHostAddress>
#include <QList>
#include <QString>
#include <QStringList>

#include <optional>

// What a kz-orba-cli command line asks for: parsed in one place, against the grammar's table,
// and the receivers it names.
namespace cli {

struct Invocation
{
    QString port = QStringLiteral("COM1"); // the first --port, or COM1
    QStringList ports; // every --port, in order
    QString ports_file; // --ports-file: one port a line, or NAME = PORT
    int jobs = 0; // --jobs: receivers busy at once; 0: as many as the descriptors allow
    QString config_dir; // empty: beside the executable
    QString trace; // empty: no trace
    QString command; // a command of the grammar
    QStringList args; // the command's words, options removed
    bool json = false; // --json
    bool dry_run = false; // apply --dry-run
    int interval_ms = 30000; // watch --interval
    QHostAddress listen_address = QHostAddress(QHostAddress::LocalHost); // serve --listen
    quint16 listen_port = 9731;
    int idle_timeout_s = 30; // serve --idle-timeout
    QString web_config; // serve --web-config
    QString broker; // mqtt --broker
    QString ca_file; // mqtt --ca-file
    QString discovery_prefix = QStringLiteral("homeassistant"); // mqtt --discovery-prefix
    QString topic_prefix = QStringLiteral("kz-orba"); // mqtt --topic-prefix
    QString client_id; // mqtt --client-id
    QString username; // mqtt --username
    QString password_file; // mqtt --password-file
    bool help = false; // --help, -h, `help`, or a command's --help
    QString help_topic; // the command whose help is asked for; empty: the whole program's
    bool version = false;
};

// Parses the words after the program's name. False with the reason for bad usage.
bool parse_invocation(const QStringList &words, Invocation *invocation, QString *error);

// "HOST:PORT" ("[::1]:9731" for IPv6; "localhost" for the loopback, "*" for every address).
// False with the reason.
bool parse_listen_address(
    const QString &text, QHostAddress *address, quint16 *port, QString *error);

// The receivers an invocation names, for every command: its --port words (a room's name from the
// ports file picks that room), the lines of --ports-file, COM1 when none; each port checked
// before any line is opened. False with the reason.
bool invocation_targets(
    const Invocation &invocation, QList<running::Target> *targets, QString *error);

} // namespace cli
