/*
 * Derives everything the bridge publishes for Home Assistant's MQTT discovery from the model's
 * setting table: topic names from two prefixes, one fixed list of entities, device ids from the
 * targets' names, and each entity's JSON configuration. entities() builds that list on its first
 * call and hands out pointers into it, which find_entity and polled_settings rely on staying
 * valid. A command topic is split by Topics::parse_command, its object is matched by find_entity,
 * and its payload is checked by command_problem before anything is sent.
 */
#include "bridge/discovery.h"

#include "link/port_names.h"
#include "model/plans.h"
#include "model/profile.h"

#include <QJsonArray>
#include <QRegularExpression>
#include <QUrl>

namespace bridge {

using namespace model;

namespace {

// The model's name of the receiver, as Home Assistant shows it.
const QString model_name = QStringLiteral("KZ-ORBA-320-RX");

// The setting shown as a switch: the display, on or off.
constexpr char switch_setting[] = "display";

// The front-panel keys, by the model's one-shot commands.
constexpr const char *panel_keys[] = { "key_menu", "key_minus", "key_plus" };

// "input_source" -> "Input source".
QString title(const QString &object)
{
    // Only the first character is upper-cased; the empty check keeps words[0] from indexing an
    // empty string.
    QString words = object;
    words.replace(QLatin1Char('_'), QLatin1Char(' '));
    if (!words.isEmpty())
        words[0] = words.at(0).toUpper();
    return words;
}

QString unique_id(const QString &device, const QString &object)
{
    // Device "room_101" and object "aspect" give "kz_orba_room_101_aspect"; the same text serves
    // as unique_id and object_id.
    return QStringLiteral("kz_orba_%1_%2").arg(device, object);
}

// The entity id Home Assistant gives the entity at first ("select.kz_orba_room_101_aspect"):
// lower-case letters, digits and '_' after the platform.
QString entity_id(const QString &component, const QString &device, const QString &object)
{
    // Device ids may hold capitals and '-'. Lower-casing and then mapping every character outside
    // a-z and 0-9 to '_' turns device "Room-1" with object "aspect" into
    // "select.kz_orba_room_1_aspect".
    QString slug = unique_id(device, object).toLower();
    for (QChar &c : slug) {
        if (!((c >= QLatin1Char('a') && c <= QLatin1Char('z'))
                || (c >= QLatin1Char('0') && c <= QLatin1Char('9'))))
            c = QLatin1Char('_');
    }
    return component + QLatin1Char('.') + slug;
}

QList<Entity> make_entities()
{
    // Entities follow the order of settings(), then the panel keys, then the state sensor last;
    // polled_settings inherits this order.
    QList<Entity> all;
    for (const Setting &setting : settings()) {
        const QString name = QLatin1String(setting.name);
        // A read-only setting becomes a sensor whatever kind of values it has.
        if (!setting.writable) {
            all << Entity { Entity::Kind::Sensor, name, &setting, {} };
            continue;
        }
        // Writable settings skipped here get no entity, and so they are never polled either.
        if (setting.values != Values::Fixed && setting.values != Values::FromFile)
            continue; // the projector port and the display commands are no list
        Entity::Kind kind = Entity::Kind::Select;
        // The name is checked before the group, so the display becomes a switch even if its group
        // were Picture; every other listed setting becomes a select.
        if (name == QLatin1String(switch_setting))
            kind = Entity::Kind::Switch;
        else if (setting.group == ReadGroup::Picture)
            kind = Entity::Kind::Number;
        all << Entity { kind, name, &setting, {} };
    }
    for (const char *key : panel_keys) {
        // A key gets a button only when command_step finds it in the model.
        if (command_step(key))
            all << Entity { Entity::Kind::Button, QLatin1String(key), nullptr, key };
    }
    // The state sensor has no setting, so polled_settings leaves it out and take_values must
    // publish it separately.
    all << Entity { Entity::Kind::Sensor, QStringLiteral("state"), nullptr, {} };
    return all;
}

// Allows only ASCII letters, digits, '_' and '-', so a level can never hold '/', '+', '#' or
// spaces that would split a topic or act as a wildcard.
bool is_topic_char(QChar c)
{
    return (c >= QLatin1Char('a') && c <= QLatin1Char('z'))
        || (c >= QLatin1Char('A') && c <= QLatin1Char('Z'))
        || (c >= QLatin1Char('0') && c <= QLatin1Char('9')) || c == QLatin1Char('_')
        || c == QLatin1Char('-');
}

} // namespace

QString Topics::bridge_availability() const
{
    return topic_prefix + QStringLiteral("/bridge/availability");
}

QString Topics::availability(const QString &device) const
{
    return QStringLiteral("%1/%2/availability").arg(topic_prefix, device);
}

QString Topics::state(const QString &device, const QString &object) const
{
    return QStringLiteral("%1/%2/%3").arg(topic_prefix, device, object);
}

QString Topics::command(const QString &device, const QString &object) const
{
    // With the default prefixes: "kz-orba/room_101/aspect/set".
    return QStringLiteral("%1/%2/%3/set").arg(topic_prefix, device, object);
}

QString Topics::command_filter() const
{
    // Each '+' matches exactly one level, so the filter takes only device/object/set under the
    // prefix.
    return topic_prefix + QStringLiteral("/+/+/set");
}

QString Topics::home_assistant_status() const
{
    return discovery_prefix + QStringLiteral("/status");
}

QString Topics::config(const QString &component, const QString &device, const QString &object) const
{
    return QStringLiteral("%1/%2/kz_orba_%3/%4/config")
        .arg(discovery_prefix, component, device, object);
}

bool Topics::parse_command(const QString &topic, QString *device, QString *object) const
{
    const QString start = topic_prefix + QLatin1Char('/');
    // The prefix is removed before splitting, so a prefix that holds '/' still works.
    // "kz-orba/room_101/aspect/set" leaves the levels room_101, aspect and set; a device id holds
    // no '/', so the split is unambiguous.
    if (!topic.startsWith(start) || !topic.endsWith(QLatin1String("/set")))
        return false;
    const QStringList levels = topic.mid(start.size()).split(QLatin1Char('/'));
    if (levels.size() != 3)
        return false;
    *device = levels.at(0);
    *object = levels.at(1);
    return true;
}

std::optional<QString> prefix_problem(const QString &prefix, const QString &what)
{
    // The checks run in order and the first problem found is the one reported.
    if (prefix.isEmpty())
        return QStringLiteral("%1 may not be empty").arg(what);
    if (const std::optional<QString> control = control_byte(prefix))
        return QStringLiteral("%1 holds the control byte %2").arg(what, *control);
    if (prefix.contains(QLatin1Char('+')) || prefix.contains(QLatin1Char('#')))
        return QStringLiteral("%1 \"%2\" holds a wildcard (+ or #)").arg(what, prefix);
    if (prefix.startsWith(QLatin1Char('/')) || prefix.endsWith(QLatin1Char('/'))
        || prefix.contains(QLatin1String("//")))
        return QStringLiteral("%1 \"%2\" has an empty level (a '/' at an end or doubled)")
            .arg(what, prefix);
    return std::nullopt;
}

QStringList device_ids(const QList<running::Target> &targets)
{
    QStringList ids;
    for (const running::Target &target : targets) {
        QString id;
        // Only the target's name is used. Each character outside is_topic_char becomes '_'.
        for (const QChar c : target.name)
            id += is_topic_char(c) ? c : QLatin1Char('_');
        const QString base = id;
        // The suffix counts up from the unchanged base until the id is unused: "Room 1" then
        // "Room/1" give "Room_1" and "Room_1_2".
        for (int n = 2; ids.contains(id); ++n)
            id = QStringLiteral("%1_%2").arg(base).arg(n);
        ids << id;
    }
    return ids;
}

QString Entity::component() const
{
    switch (kind) {
    case Kind::Select:
        return QStringLiteral("select");
    case Kind::Switch:
        return QStringLiteral("switch");
    case Kind::Number:
        return QStringLiteral("number");
    case Kind::Button:
        return QStringLiteral("button");
    case Kind::Sensor:
        return QStringLiteral("sensor");
    }
    // Reached only if kind holds a value outside the enum.
    return {};
}

const QList<Entity> &entities()
{
    // A function-local static is built once, and its initialisation is thread-safe. The list is
    // never changed afterwards, so pointers into it stay valid for the whole run.
    static const QList<Entity> all = make_entities();
    return all;
}

const Entity *find_entity(const QString &object)
{
    // A linear search; the first entity with that object name wins.
    for (const Entity &entity : entities()) {
        if (entity.object == object)
            return &entity;
    }
    return nullptr;
}

QList<const Setting *> polled_settings()
{
    QList<const Setting *> polled;
    for (const Entity &entity : entities()) {
        if (entity.setting)
            polled << entity.setting;
    }
    return polled;
}

std::optional<QString> gateway_id(const QString &port)
{
    if (!is_network_address(port))
        return std::nullopt;
    // Receivers behind the same host and port get the same id, so Home Assistant groups them under
    // one via_device.
    const QUrl url(port);
    QString id = QStringLiteral("kz_orba_gateway_");
    for (const QChar c : QStringLiteral("%1_%2").arg(url.host()).arg(url.port()))
        id += is_topic_char(c) ? c : QLatin1Char('_');
    return id;
}

QJsonObject entity_config(
    const Entity &entity, const DeviceInfo &info, const Topics &topics, const OptionLists &lists)
{
    QJsonObject device {
        { QStringLiteral("identifiers"), QJsonArray { QStringLiteral("kz_orba_") + info.device } },
        { QStringLiteral("name"), info.target.name },
        { QStringLiteral("model"), model_name },
        { QStringLiteral("manufacturer"), QStringLiteral("KZ") },
    };
    // sw_version appears only once the firmware has been read, so a later read changes the
    // configuration and calls for a new announcement.
    if (!info.firmware.isEmpty())
        device.insert(QStringLiteral("sw_version"), info.firmware);
    if (const std::optional<QString> gateway = gateway_id(info.target.port))
        device.insert(QStringLiteral("via_device"), *gateway);

    // With availability_mode "all", an entity counts as available only while both the bridge topic
    // and the receiver's own topic say online.
    QJsonObject config {
        { QStringLiteral("name"), title(entity.object) },
        { QStringLiteral("unique_id"), unique_id(info.device, entity.object) },
        // Home Assistant before 2025.10 takes object_id, later ones default_entity_id.
        { QStringLiteral("object_id"), unique_id(info.device, entity.object) },
        { QStringLiteral("default_entity_id"),
            entity_id(entity.component(), info.device, entity.object) },
        { QStringLiteral("device"), device },
        { QStringLiteral("availability"),
            QJsonArray { QJsonObject { { QStringLiteral("topic"), topics.bridge_availability() } },
                QJsonObject { { QStringLiteral("topic"), topics.availability(info.device) } } } },
        { QStringLiteral("availability_mode"), QStringLiteral("all") },
    };
    const QString state = topics.state(info.device, entity.object);
    const QString command = topics.command(info.device, entity.object);
    QStringList entries;
    // Only entities with a setting have a list; buttons and the state sensor keep an empty one.
    if (entity.setting)
        entries = list_entries(*entity.setting, lists, info.layout);
    switch (entity.kind) {
    case Entity::Kind::Select:
        config.insert(QStringLiteral("state_topic"), state);
        config.insert(QStringLiteral("command_topic"), command);
        config.insert(QStringLiteral("options"), QJsonArray::fromStringList(entries));
        // Only a select whose options follow the input layout stays among the main controls; every
        // other select is filed under configuration.
        if (!entity.setting->follows_input_layout)
            config.insert(QStringLiteral("entity_category"), QStringLiteral("config"));
        break;
    case Entity::Kind::Switch:
        // The list's two entries, on first: what the receiver shows and what it takes.
        config.insert(QStringLiteral("state_topic"), state);
        config.insert(QStringLiteral("command_topic"), command);
        // QStringList::value returns an empty string when the index is out of range, so a list
        // shorter than two gives empty payloads instead of a crash.
        config.insert(QStringLiteral("payload_on"), entries.value(0));
        config.insert(QStringLiteral("payload_off"), entries.value(1));
        config.insert(QStringLiteral("state_on"), entries.value(0));
        config.insert(QStringLiteral("state_off"), entries.value(1));
        break;
    case Entity::Kind::Number:
        config.insert(QStringLiteral("state_topic"), state);
        config.insert(QStringLiteral("command_topic"), command);
        // Min and max come from the first and last entries, read as integers: entries "0" to "100"
        // give a slider from 0 to 100. An entry that is not a number reads as 0.
        config.insert(QStringLiteral("min"), entries.value(0).toInt());
        config.insert(QStringLiteral("max"), entries.value(entries.size() - 1).toInt());
        config.insert(QStringLiteral("step"), 1);
        config.insert(QStringLiteral("mode"), QStringLiteral("slider"));
        config.insert(QStringLiteral("entity_category"), QStringLiteral("config"));
        break;
    case Entity::Kind::Button:
        // A button has no state topic; it only sends press_payload.
        config.insert(QStringLiteral("command_topic"), command);
        config.insert(QStringLiteral("payload_press"), QLatin1String(press_payload));
        config.insert(QStringLiteral("entity_category"), QStringLiteral("config"));
        break;
    case Entity::Kind::Sensor:
        config.insert(QStringLiteral("state_topic"), state);
        config.insert(QStringLiteral("entity_category"), QStringLiteral("diagnostic"));
        break;
    }
    return config;
}

std::optional<QString> command_problem(
    const Entity &entity, const QString &payload, const OptionLists &lists, InputLayout layout)
{
    // The control-byte check runs first, so it applies to buttons as well.
    if (const std::optional<QString> control = control_byte(payload))
        return QStringLiteral("the payload holds the control byte %1").arg(*control);
    if (entity.kind == Entity::Kind::Button) {
        if (payload == QLatin1String(press_payload))
            return std::nullopt;
        return QStringLiteral("a button takes \"%1\", not \"%2\"")
            .arg(QLatin1String(press_payload), printable(payload));
    }
    // A sensor, or any entity without a setting, refuses every payload.
    if (!entity.setting || entity.kind == Entity::Kind::Sensor)
        return QStringLiteral("read only: it takes no command");
    if (const std::optional<QString> problem = value_problem(*entity.setting, payload, lists))
        return problem;
    // A value the model accepts can still be missing from this transmitter's layout, so the input
    // source is also checked against the list for this layout.
    if (entity.setting->follows_input_layout) {
        const QStringList inputs = list_entries(*entity.setting, lists, layout);
        if (!inputs.contains(payload))
            return QStringLiteral("\"%1\" is not an input of this transmitter (%2)")
                .arg(payload, inputs.join(QStringLiteral(", ")));
    }
    return std::nullopt;
}

} // namespace bridge
