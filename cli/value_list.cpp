/*
 * Prints, one per line, what the user may give a setting. With no argument it prints every
 * setting's name; with a name it prints the entries offered_values finds in the option lists.
 * Read-only, port and hex settings get a note on the console instead of a list and still return
 * status_done. Only a name that named_setting cannot resolve is a usage error.
 */
#include "cli/value_list.h"

#include "running/exit_status.h"
#include "running/requests.h"

#include <QTextStream>

namespace cli {

using namespace model;
using namespace running;

int list_values(const Invocation &inv, const OptionLists &lists, Console &console)
{
    // Without a name: the settings' names.
    if (inv.args.isEmpty()) {
        for (const QString &name : setting_names())
            console.out << name << '\n';
        console.out.flush();
        return status_done;
    }
    // Only the first argument is looked at; any after it are ignored.
    const QString &name = inv.args.first();
    QString why;
    const Setting *setting = named_setting(name, &why);
    if (!setting) {
        report(console, why);
        return status_usage;
    }
    if (!setting->writable) {
        report(console, QStringLiteral("%1 is read only: read and get show it").arg(name));
        // Asking for the values of a read-only setting is answered, not refused, so the status
        // stays done.
        return status_done;
    }
    // The projector port and the display commands take a form, not an entry of a list.
    if (setting->values == Values::PortSettings) {
        report(console,
            QStringLiteral("%1 takes baud,data,parity,stop from the projector port lists, "
                           "e.g. 9600,8,N,1")
                .arg(name));
        return status_done;
    }
    if (setting->values == Values::HexBytes) {
        report(console,
            QStringLiteral("%1 takes hex text such as \"50 57 52 0D\", at most %2 bytes")
                .arg(name)
                .arg(setting->max_bytes));
        return status_done;
    }
    const QStringList values = offered_values(*setting, lists);
    for (const QString &value : values)
        console.out << value << '\n';
    console.out.flush();
    return status_done;
}

} // namespace cli
