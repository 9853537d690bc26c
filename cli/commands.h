#pragma once

#include "model/settings.h"

#include <QString>

// Each command of kz-orba-cli, as its row of the grammar runs it: one function a command.
namespace cli {

struct Console;
struct Invocation;

// What the program has made ready for a command before it runs.
struct CommandRun
{
    Console &console;
    QString config_dir; // the folder of the option-list files
    model::OptionLists lists; // read when the command's row says it reads them
};

int ports_command(const Invocation &invocation, CommandRun &run);
int read_command(const Invocation &invocation, CommandRun &run);
int get_command(const Invocation &invocation, CommandRun &run);
int set_command(const Invocation &invocation, CommandRun &run);
int apply_command(const Invocation &invocation, CommandRun &run);
int diff_command(const Invocation &invocation, CommandRun &run);
int key_command(const Invocation &invocation, CommandRun &run);
int reset_command(const Invocation &invocation, CommandRun &run);
int vga_auto_command(const Invocation &invocation, CommandRun &run);
int values_command(const Invocation &invocation, CommandRun &run);
int status_command(const Invocation &invocation, CommandRun &run);
int watch_command(const Invocation &invocation, CommandRun &run);
int serve_command(const Invocation &invocation, CommandRun &run);
int mqtt_command(const Invocation &invocation, CommandRun &run);
int help_command(const Invocation &invocation, CommandRun &run);
int completion_command(const Invocation &invocation, CommandRun &run);

} // namespace cli
