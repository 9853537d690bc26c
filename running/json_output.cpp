/*
 * Builds the JSON document of a run. Each receiver becomes one object, built either from a job's
 * request and result or from members filled directly, and json_document wraps the objects under
 * the schema number. Values pass through typed_value, which turns port settings into arrays and a
 * setting whose offered entries are all whole numbers into numbers. usage_document gives every
 * named port the same refused-run object.
 */
#include "running/json_output.h"

#include <QJsonArray>
#include <QJsonDocument>

namespace running {

using namespace model;

namespace {

// Whole only when toInt succeeds and printing the number gives back the same text: "7" is 7, but
// "07" and "+7" stay text, so the number always prints back as the profile's text.
bool whole_number(const QString &text, int *number)
{
    bool ok = false;
    *number = text.toInt(&ok);
    return ok && !text.isEmpty() && text == QString::number(*number);
}

QJsonObject value_objects(const JobRequest &request, const JobResult &result,
    const OptionLists &lists, QJsonObject *notes)
{
    QJsonObject settings;
    const bool reads
        = request.kind == JobRequest::Kind::Read || request.kind == JobRequest::Kind::Get;
    // Read and Get report what came back from the receiver, and a value that could not be read is
    // null with its problem under the same name in notes. Other kinds report the entries the
    // request itself carries.
    if (reads) {
        for (const JobResult::Value &value : result.values) {
            const QString name = QLatin1String(value.setting->name);
            if (value.value) {
                settings.insert(name, typed_value(*value.setting, *value.value, lists));
            } else {
                settings.insert(name, QJsonValue::Null);
                notes->insert(name, value.problem);
            }
        }
    } else {
        for (const ProfileEntry &entry : request.entries)
            settings.insert(QLatin1String(entry.setting->name),
                typed_value(*entry.setting, entry.value, lists));
    }
    return settings;
}

} // namespace

QString result_word(JobEnd end, bool stopped)
{
    // Stopped wins over end, so a job that ended with Differs but was stopped reads "interrupted".
    if (stopped)
        return QStringLiteral("interrupted");
    switch (end) {
    case JobEnd::Done:
        return QStringLiteral("ok");
    case JobEnd::Differs:
        return QStringLiteral("differs");
    case JobEnd::Failed:
        return QStringLiteral("failed");
    case JobEnd::LineFailed:
        return QStringLiteral("line");
    }
    // Reached only for a JobEnd value outside the listed cases.
    return QStringLiteral("failed");
}

QJsonValue typed_value(const Setting &setting, const QString &value, const OptionLists &lists)
{
    // A port setting such as "9600,8,N,1" becomes [9600, 8, "N", 1]: each comma part that is a
    // whole number becomes a number, and the rest stays text.
    if (setting.values == Values::PortSettings) {
        const QStringList parts = value.split(QLatin1Char(','));
        QJsonArray array;
        for (const QString &part : parts) {
            int number = 0;
            array << (whole_number(part, &number) ? QJsonValue(number) : QJsonValue(part));
        }
        return array;
    }
    const QStringList entries = offered_values(setting, lists);
    int number = 0;
    // A value is a number only when the setting offers entries and every one of them is whole.
    // With offered entries "1", "2" and "auto", even "1" stays the text "1", and a setting with no
    // offered entries always gives text.
    if (!entries.isEmpty() && whole_number(value, &number)
        && std::all_of(entries.begin(), entries.end(), [](const QString &entry) {
               int n = 0;
               return whole_number(entry, &n);
           }))
        return number;
    return value;
}

QJsonObject receiver_object(const Target &target, const ReceiverMembers &members)
{
    QJsonObject object;
    object.insert(QStringLiteral("port"), target.port);
    object.insert(QStringLiteral("name"), target.name);
    object.insert(QStringLiteral("status"), members.status);
    object.insert(QStringLiteral("result"), members.result);
    object.insert(QStringLiteral("error"),
        members.errors.isEmpty() ? QJsonValue(QJsonValue::Null)
                                 : QJsonValue(members.errors.join(QLatin1Char('\n'))));
    object.insert(QStringLiteral("settings"), members.settings);
    object.insert(QStringLiteral("changes"), members.changes);
    object.insert(QStringLiteral("unconfirmed"), members.unconfirmed);
    object.insert(QStringLiteral("commands"), QJsonArray::fromStringList(members.commands));
    object.insert(QStringLiteral("dry_run"), members.dry_run);
    object.insert(QStringLiteral("notes"), members.notes);
    return object;
}

QJsonObject receiver_object(const Target &target, const JobRequest &request,
    const JobResult &result, const OptionLists &lists, int stop_signal)
{
    // Renders changes and unconfirmed alike, with null for "from" when the change has no earlier
    // value.
    const auto change_array = [&](const QList<JobResult::Change> &list) {
        QJsonArray array;
        for (const JobResult::Change &change : list) {
            QJsonObject object;
            object.insert(QStringLiteral("setting"), QLatin1String(change.setting->name));
            object.insert(QStringLiteral("from"),
                change.from ? typed_value(*change.setting, *change.from, lists)
                            : QJsonValue(QJsonValue::Null));
            object.insert(QStringLiteral("to"), typed_value(*change.setting, change.to, lists));
            array << object;
        }
        return array;
    };
    ReceiverMembers members;
    // The status is 128 + signal only when the result is stopped and a signal was given, so with
    // stop_signal 2 a stopped job gets 130. The result word is "interrupted" whenever
    // result.stopped is set, even with stop_signal 0.
    const bool stopped = result.stopped && stop_signal > 0;
    members.status = stopped ? 128 + stop_signal : int(exit_status(result.end));
    members.result = result_word(result.end, result.stopped);
    members.errors = result.errors;
    members.settings = value_objects(request, result, lists, &members.notes);
    members.changes = change_array(result.changes);
    members.unconfirmed = change_array(result.unconfirmed);
    members.commands = result.commands;
    members.dry_run = request.dry_run();
    return receiver_object(target, members);
}

QByteArray json_document(const QList<QJsonObject> &receivers)
{
    // The receivers keep the order they are given in.
    QJsonArray array;
    for (const QJsonObject &receiver : receivers)
        array << receiver;
    QJsonObject root;
    root.insert(QStringLiteral("schema"), json_schema);
    root.insert(QStringLiteral("receivers"), array);
    return QJsonDocument(root).toJson(QJsonDocument::Indented);
}

// Every target gets status_usage, the result "usage" and the same message as its one error.
QByteArray usage_document(const QList<Target> &targets, const QString &message)
{
    QList<QJsonObject> receivers;
    for (const Target &target : targets) {
        ReceiverMembers members;
        members.status = status_usage;
        members.result = QStringLiteral("usage");
        members.errors << message;
        receivers << receiver_object(target, members);
    }
    return json_document(receivers);
}

} // namespace running
