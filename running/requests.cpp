/*
 * Turns a command's words into a JobRequest: setting names for get, assignments for set, a profile
 * file for apply and diff, and a one-shot command for send. Each builder sets the request's kind
 * first, then stops at the first bad word with the reason in why, leaving the request partly
 * filled.
 */
#include "running/requests.h"

#include "model/profile.h"
#include "model/suggest.h"
#include "running/input_files.h"

namespace running {

using namespace model;

const Setting *named_setting(const QString &name, QString *why)
{
    // The control byte is checked before the lookup, so the error quotes control_byte's printable
    // form and not the raw name.
    if (const std::optional<QString> control = control_byte(name)) {
        *why = QStringLiteral("a setting name holds the control byte %1").arg(*control);
        return nullptr;
    }
    const Setting *setting = find_setting(name);
    if (!setting)
        *why = QStringLiteral("unknown setting \"%1\"%2")
                   .arg(name, did_you_mean(name, setting_names()));
    return setting;
}

bool get_request(const QStringList &names, JobRequest *request, QString *why)
{
    request->kind = JobRequest::Kind::Get;
    for (const QString &name : names) {
        const Setting *setting = named_setting(name, why);
        if (!setting)
            return false;
        // A repeated name is dropped without error, compared by the Setting it finds, and get
        // keeps the first position.
        if (!request->names.contains(setting))
            request->names << setting;
    }
    return true;
}

bool set_request(const QStringList &assignments, const OptionLists &lists, bool offline,
    JobRequest *request, QString *why)
{
    request->kind = JobRequest::Kind::Set;
    request->offline = offline;
    for (const QString &argument : assignments) {
        ProfileEntry entry;
        if (!parse_assignment(argument, lists, &entry, why))
            return false;
        // set refuses a repeat instead: "a=1 a=2" fails with "a is given twice".
        for (const ProfileEntry &earlier : std::as_const(request->entries)) {
            if (earlier.setting == entry.setting) {
                *why = QStringLiteral("%1 is given twice").arg(QLatin1String(entry.setting->name));
                return false;
            }
        }
        request->entries << entry;
    }
    return true;
}

bool profile_request(JobRequest::Kind kind, const QString &file, const OptionLists &lists,
    bool compare_only, JobRequest *request, QString *why)
{
    request->kind = kind;
    request->compare_only = compare_only;
    QString text, problem;
    Profile profile;
    // read_input_file already names the file in why, so only a parse failure gets the file name
    // put in front here.
    if (!read_input_file(file, &text, why))
        return false;
    if (!parse_profile(text, lists, &profile, &problem)) {
        *why = QStringLiteral("%1: %2").arg(printable(file), problem);
        return false;
    }
    request->entries = profile.writable_in_read_order();
    return true;
}

JobRequest send_request(const QByteArray &command, const QString &what, bool offline)
{
    JobRequest request;
    request.kind = JobRequest::Kind::Send;
    request.offline = offline;
    // The result of command_step is used without a check, so command must be one that command_step
    // finds.
    request.command = *command_step(command);
    request.command.what = what;
    return request;
}

} // namespace running
