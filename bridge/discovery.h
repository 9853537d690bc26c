#pragma once

#include "model/settings.h"
#include "running/targets.h"

#include <QByteArray>
#include <QJsonObject>
#include <QList>
#include <QString>
#include <QStringList>

#include <optional>

// What the bridge says to Home Assistant: the topics of each receiver, and the MQTT discovery
// configuration of its entities, worked out from the model alone (which settings exist, how
// their values are listed) so that a setting added to the model appears here without a word
// changed.
namespace bridge {

// The topic names, from the two prefixes.
struct Topics
{
    QString discovery_prefix = QStringLiteral("homeassistant");
    QString topic_prefix = QStringLiteral("kz-orba");

    // "online" while the bridge is connected; the broker's last will sets "offline".
    QString bridge_availability() const;
    // "online" while the receiver answers its polls, "offline" when it does not.
    QString availability(const QString &device) const;
    // A setting's (or the state sensor's) retained value.
    QString state(const QString &device, const QString &object) const;
    // Where Home Assistant sends a value to set, or a button's press.
    QString command(const QString &device, const QString &object) const;
    // The filter that takes every command topic.
    QString command_filter() const;
    // Home Assistant's birth and last will: "online" when it (re)starts.
    QString home_assistant_status() const;
    // The retained discovery configuration of one entity.
    QString config(const QString &component, const QString &device, const QString &object) const;

    // The device and the object a command topic names; false for any other topic.
    bool parse_command(const QString &topic, QString *device, QString *object) const;
};

// Why a prefix cannot be used (empty, a wildcard, a control byte, a '/' at either end); none
// when it can. what names the option in the reason.
std::optional<QString> prefix_problem(const QString &prefix, const QString &what);

// The device id of each target, in their order: the room's name or the port, every character
// that a topic level or a discovery object id cannot hold written '_', made unique by a suffix
// ("_2") where two would be the same.
QStringList device_ids(const QList<running::Target> &targets);

// One entity of a receiver.
struct Entity
{
    enum class Kind { Select, Switch, Number, Button, Sensor };
    Kind kind;
    QString object; // the setting's name, "key_menu", or "state" for the probe state
    const model::Setting *setting = nullptr; // none for a button and the state sensor
    QByteArray command; // a button: the model's one-shot command ("key_menu")

    // "select", "switch", "number", "button", "sensor": the discovery component.
    QString component() const;
};

// The entities of every receiver: a select for the input source and for every other setting
// chosen from a list, a switch for the display, a number for each picture value, a button for
// each front-panel key, a sensor for each read-only setting and one for the probe state.
const QList<Entity> &entities();
// The entity of an object name; null for none.
const Entity *find_entity(const QString &object);
// The settings a poll reads: those of the entities, in the order a whole read takes them.
QList<const model::Setting *> polled_settings();

// What the configuration of a receiver's entities depends on beyond the model.
struct DeviceInfo
{
    running::Target target;
    QString device; // its id (device_ids)
    model::InputLayout layout = model::InputLayout::SingleHdmi; // the input source's options
    QString firmware; // the receiver's firmware, as read; empty while unread
};

// The gateway's identifier when the receiver's port is a gateway on the network ("tcp://" or
// "rfc2217://HOST:PORT"); none for a serial port.
std::optional<QString> gateway_id(const QString &port);

// The discovery configuration of an entity, with full key names.
QJsonObject entity_config(const Entity &entity, const DeviceInfo &info, const Topics &topics,
    const model::OptionLists &lists);

// Whether a command payload may be sent for the entity's setting, checked by the model as `set`
// checks a value, and against the transmitter's inputs for the input source; a button takes
// only its press. None when it may; otherwise why not.
std::optional<QString> command_problem(const Entity &entity, const QString &payload,
    const model::OptionLists &lists, model::InputLayout layout);

// A button's payload.
inline constexpr char press_payload[] = "PRESS";

} // namespace bridge
