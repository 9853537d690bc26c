#pragma once

#include "model/job.h"
#include "model/settings.h"

#include <QByteArray>
#include <QString>
#include <QStringList>

// The request a command asks of each receiver, built from its words before anything is sent.
// Each gives false with the reason when a word is doubtful (an unknown setting, a value no list
// offers, a bad profile).
namespace running {

// The setting a name on the command line names; none with the reason (a control byte, which is
// not printed raw, or an unknown name with the nearest one) when it names none.
const model::Setting *named_setting(const QString &name, QString *why);

// get NAME...: each setting once, in the order named.
bool get_request(const QStringList &names, model::JobRequest *request, QString *why);
// set NAME=VALUE...: each setting once, in the order given; offline (--dry-run): open no line.
bool set_request(const QStringList &assignments, const model::OptionLists &lists, bool offline,
    model::JobRequest *request, QString *why);
// apply FILE and diff FILE: the profile's writable settings, in the order the receiver is read;
// compare_only (apply --dry-run): send nothing.
bool profile_request(model::JobRequest::Kind kind, const QString &file,
    const model::OptionLists &lists, bool compare_only, model::JobRequest *request, QString *why);
// key, reset and vga-auto: the model's one-shot command of that name ("key_menu", "reset"),
// shown as what; offline (--dry-run): open no line.
model::JobRequest send_request(const QByteArray &command, const QString &what, bool offline);

} // namespace running
