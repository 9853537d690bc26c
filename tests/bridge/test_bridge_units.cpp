// The bridge without a broker: the broker's address, the topics and device ids, the discovery
// configuration of every entity as Home Assistant reads it, and which command payloads the
// model lets through.
#undef QT_NO_CAST_FROM_ASCII
#include "bridge/broker_address.h"
#include "bridge/discovery.h"
#include "model/settings.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QSet>
#include <QTest>

using namespace bridge;

namespace {

// Reads the option lists from the data directory fixed at build time, anew on each call; a failed
// read ends the whole test program through qFatal, so every test below that needs lists fails
// together when that directory is missing.
model::OptionLists shipped_lists()
{
    model::OptionLists lists;
    QString error;
    if (!model::read_option_lists(QStringLiteral(KZ_DATA_DIR), &lists, &error))
        qFatal("%s", qPrintable(error));
    return lists;
}

// The keys Home Assistant's MQTT platforms require of a discovery configuration, and the keys
// each may not do without here: the state topic where the platform shows a state.
QStringList required_keys(const QString &component)
{
    if (component == QLatin1String("select"))
        return { "command_topic", "options", "state_topic" };
    if (component == QLatin1String("switch") || component == QLatin1String("number"))
        return { "command_topic", "state_topic" };
    if (component == QLatin1String("button"))
        return { "command_topic" };
    if (component == QLatin1String("sensor"))
        return { "state_topic" };
    // A component outside the five known ones gets a key no configuration holds, so the contains
    // check in discovery_configs_are_valid fails and prints that entity's object with this text.
    return { "unknown component" };
}

} // namespace

// By QTest convention each slot ending in _data fills the rows for the slot of the same name
// without it, which runs once per row.
class TestBridgeUnits : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void broker_addresses_data()
    {
        QTest::addColumn<QString>("text");
        // Accepted rows show the address as text() gives it back, with the default port filled in:
        // 1883 for mqtt, 8883 for mqtts.
        QTest::addColumn<QString>("shown"); // empty: refused
        QTest::newRow("host and port") << "mqtt://broker.lan:1884"
                                       << "mqtt://broker.lan:1884";
        QTest::newRow("default port") << "mqtt://10.0.0.2"
                                      << "mqtt://10.0.0.2:1883";
        QTest::newRow("tls default port") << "mqtts://broker"
                                          << "mqtts://broker:8883";
        QTest::newRow("ipv6") << "mqtt://[::1]:1883"
                              << "mqtt://[::1]:1883";
        QTest::newRow("no scheme") << "broker:1883"
                                   << "";
        QTest::newRow("http") << "http://broker"
                              << "";
        QTest::newRow("port zero") << "mqtt://broker:0"
                                   << "";
        QTest::newRow("port too big") << "mqtt://broker:65536"
                                      << "";
        QTest::newRow("a path after it") << "mqtt://broker:1883/x"
                                         << "";
        // User and password inside the address are refused rather than taken apart.
        QTest::newRow("credentials in it") << "mqtt://user:pw@broker"
                                           << "";
        QTest::newRow("empty host") << "mqtt://:1883"
                                    << "";
        // The text ends with a real newline character, which broker_addresses checks is never
        // copied raw into the reason.
        QTest::newRow("line end") << "mqtt://broker\n"
                                  << "";
    }
    void broker_addresses()
    {
        QFETCH(QString, text);
        QFETCH(QString, shown);
        QString why;
        // parse_broker gives nullopt and writes why on refusal; a refused address is compared as
        // an empty string, which no accepted row shows.
        const std::optional<BrokerAddress> broker = parse_broker(text, &why);
        QCOMPARE(broker ? broker->text() : QString(), shown);
        if (!broker) {
            // A reason names the option it concerns, so the user knows which word was wrong.
            QVERIFY(why.startsWith("--broker"));
            QVERIFY(!why.contains('\n')); // the line end is shown escaped
        }
    }

    void prefixes_data()
    {
        QTest::addColumn<QString>("prefix");
        QTest::addColumn<bool>("usable");
        // Usable means prefix_problem gives nullopt; the refused rows cover an empty prefix, both
        // wildcards, an empty level at either end or between two slashes, and a control byte.
        QTest::newRow("plain") << "homeassistant" << true;
        QTest::newRow("two levels") << "site/kz" << true;
        QTest::newRow("empty") << "" << false;
        QTest::newRow("plus") << "a/+" << false;
        QTest::newRow("hash") << "#" << false;
        QTest::newRow("leading slash") << "/kz" << false;
        QTest::newRow("trailing slash") << "kz/" << false;
        QTest::newRow("empty level") << "a//b" << false;
        QTest::newRow("control byte") << "kz\x01" << false;
    }
    void prefixes()
    {
        QFETCH(QString, prefix);
        QFETCH(bool, usable);
        QCOMPARE(!prefix_problem(prefix, "--topic-prefix").has_value(), usable);
    }

    // Each id is a single topic level and a discovery object id; two rooms never share one.
    void device_ids_are_topic_levels_and_unique()
    {
        // The names mix a name that already is a level, a path with slashes, an address with a
        // scheme and colons, and three that could meet if each character outside a level became an
        // underscore, as the slashes of the second do.
        const QList<running::Target> targets {
            { "room-101", "tcp://10.0.4.11:4001" },
            { "/dev/ttyUSB0", "/dev/ttyUSB0" },
            { "tcp://10.0.4.12:4001", "tcp://10.0.4.12:4001" },
            { "room.1", "COM1" },
            { "room_1", "COM2" },
            { "room_1_2", "COM3" },
        };
        const QStringList ids = device_ids(targets);
        QCOMPARE(ids.size(), targets.size());
        QCOMPARE(ids.at(0), "room-101");
        QCOMPARE(ids.at(1), "_dev_ttyUSB0");
        // A set of the ids has as many members as the list only when no two ids are equal, so
        // room.1, room_1 and room_1_2 must end distinct.
        QCOMPARE(QSet<QString>(ids.begin(), ids.end()).size(), ids.size());
        // One topic level and a discovery object id: letters, digits, underscore and hyphen only,
        // so no slash, plus or hash.
        static const QRegularExpression level("^[A-Za-z0-9_-]+$");
        for (const QString &id : ids)
            QVERIFY2(level.match(id).hasMatch(), qPrintable(id));
    }

    void command_topics_data()
    {
        QTest::addColumn<QString>("topic");
        QTest::addColumn<QString>("device"); // empty: not a command topic
        QTest::addColumn<QString>("object");
        // With a default Topics the command form is kz-orba/DEVICE/OBJECT/set; a topic that is not
        // one must leave both outputs empty, as they are compared with the empty columns.
        QTest::newRow("command") << "kz-orba/room-101/aspect/set"
                                 << "room-101"
                                 << "aspect";
        QTest::newRow("state") << "kz-orba/room-101/aspect"
                               << ""
                               << "";
        QTest::newRow("other prefix") << "other/room-101/aspect/set"
                                      << ""
                                      << "";
        // Four levels between the prefix and set: more than a device and an object.
        QTest::newRow("too deep") << "kz-orba/a/b/c/set"
                                  << ""
                                  << "";
        QTest::newRow("availability") << "kz-orba/bridge/availability"
                                      << ""
                                      << "";
    }
    void command_topics()
    {
        QFETCH(QString, topic);
        QFETCH(QString, device);
        QFETCH(QString, object);
        Topics topics;
        QString d, o;
        QCOMPARE(topics.parse_command(topic, &d, &o), !device.isEmpty());
        QCOMPARE(d, device);
        QCOMPARE(o, object);
        // What the bridge announces as a command topic is one it takes.
        QVERIFY(topics.parse_command(topics.command("room-101", "hue"), &d, &o));
        QCOMPARE(o, "hue");
    }

    // Every entity's configuration as Home Assistant reads it: the keys its platform requires,
    // a unique id, both availability topics with mode all, one device, options that are the
    // model's list.
    void discovery_configs_are_valid()
    {
        const model::OptionLists lists = shipped_lists();
        Topics topics;
        // The target's TCP address yields the via_device kz_orba_gateway_10_0_4_11_4001 checked
        // below: dots and colons become underscores; V1.07 becomes sw_version.
        DeviceInfo info { { "room-101", "tcp://10.0.4.11:4001" }, "room-101",
            model::InputLayout::ThreeInputs, "V1.07" };
        // Sets, so that comparing their sizes with the entity count after the loop proves every
        // unique id and every config topic distinct.
        QSet<QString> unique_ids, config_topics;
        QSet<QString> components;
        for (const Entity &entity : entities()) {
            const QJsonObject config = entity_config(entity, info, topics, lists);
            const QString component = entity.component();
            components << component;
            for (const QString &key : required_keys(component))
                QVERIFY2(config.contains(key), qPrintable(entity.object + ": " + key));
            const QString id = config.value("unique_id").toString();
            QVERIFY(!id.isEmpty());
            unique_ids << id;
            config_topics << topics.config(component, info.device, entity.object);
            // The default entity id is component, dot, then lowercase letters, digits and
            // underscores: the hyphen of room-101 becomes an underscore, while the device
            // identifier kz_orba_room-101 keeps it.
            static const QRegularExpression entity_id("^[a-z]+\\.[a-z0-9_]+$");
            const QString default_id = config.value("default_entity_id").toString();
            QVERIFY2(entity_id.match(default_id).hasMatch(), qPrintable(default_id));
            QVERIFY(default_id.startsWith(component + "."));
            QCOMPARE(config.value("availability_mode").toString(), "all");
            const QJsonArray availability = config.value("availability").toArray();
            // Two entries, the bridge's then the receiver's; with mode all Home Assistant shows
            // the entity available only while both say online.
            QCOMPARE(availability.size(), 2);
            QCOMPARE(availability.at(0)["topic"].toString(), "kz-orba/bridge/availability");
            QCOMPARE(availability.at(1)["topic"].toString(), "kz-orba/room-101/availability");
            const QJsonObject device = config.value("device").toObject();
            QCOMPARE(device.value("identifiers").toArray().first().toString(), "kz_orba_room-101");
            QCOMPARE(device.value("sw_version").toString(), "V1.07");
            QCOMPARE(device.value("model").toString(), "KZ-ORBA-320-RX");
            QCOMPARE(device.value("via_device").toString(), "kz_orba_gateway_10_0_4_11_4001");
            if (entity.kind == Entity::Kind::Select) {
                QStringList options;
                for (const QJsonValue &option : config.value("options").toArray())
                    options << option.toString();
                // QStringList equality is order-sensitive, so the options must be the model's
                // entries for this layout in the model's order.
                QCOMPARE(options, model::list_entries(*entity.setting, lists, info.layout));
                QVERIFY(!options.isEmpty());
            }
            if (entity.kind == Entity::Kind::Button)
                QCOMPARE(config.value("entity_category").toString(), "config");
        }
        QCOMPARE(unique_ids.size(), entities().size());
        QCOMPARE(entity_config(*find_entity("input_source"), info, topics, lists)
                     .value("default_entity_id")
                     .toString(),
            "select.kz_orba_room_101_input_source");
        QCOMPARE(config_topics.size(), entities().size());
        // Each of the five platforms has at least one entity, and no other platform appears.
        QCOMPARE(components, (QSet<QString> { "select", "switch", "number", "button", "sensor" }));
    }

    // The entities the receiver has: as the model lists its settings.
    void entities_follow_the_model()
    {
        // An object find_entity does not know yields an empty string, which is how absent entities
        // are checked below.
        const auto kind_of = [](const char *object) {
            const Entity *entity = find_entity(QLatin1String(object));
            return entity ? entity->component() : QString();
        };
        QCOMPARE(kind_of("input_source"), "select");
        QCOMPARE(kind_of("aspect"), "select");
        QCOMPARE(kind_of("output_resolution"), "select");
        QCOMPARE(kind_of("display"), "switch");
        for (const char *picture : { "brightness", "contrast", "saturation", "hue", "sharpness" })
            QCOMPARE(kind_of(picture), "number");
        for (const char *key : { "key_menu", "key_minus", "key_plus" })
            QCOMPARE(kind_of(key), "button");
        for (const char *sensor : { "rx_firmware", "tx_firmware", "transmitter", "state" })
            QCOMPARE(kind_of(sensor), "sensor");
        // No list, so no entity: the projector port and the display commands.
        QCOMPARE(kind_of("projector_port"), QString());
        QCOMPARE(kind_of("display_on_command"), QString());
    }

    // A number's range and a switch's payloads are the model's list, not words of the bridge.
    void numbers_and_switch_from_the_list()
    {
        const model::OptionLists lists = shipped_lists();
        // A serial port target, the single HDMI layout and no firmware read.
        DeviceInfo info { { "COM1", "COM1" }, "COM1", model::InputLayout::SingleHdmi, {} };
        const QJsonObject hue = entity_config(*find_entity("hue"), info, Topics {}, lists);
        // The bounds come from the shipped option lists, so a change there shows up here.
        QCOMPARE(hue.value("min").toInt(), 0);
        QCOMPARE(hue.value("max").toInt(), 100);
        const QJsonObject display = entity_config(*find_entity("display"), info, Topics {}, lists);
        QCOMPARE(display.value("payload_on").toString(), "On");
        QCOMPARE(display.value("payload_off").toString(), "Off");
        // A serial port has no gateway, an unread firmware no version.
        QVERIFY(!display.value("device").toObject().contains("via_device"));
        QVERIFY(!display.value("device").toObject().contains("sw_version"));
    }

    void input_options_follow_the_transmitter()
    {
        const model::OptionLists lists = shipped_lists();
        const Entity &input = *find_entity("input_source");
        DeviceInfo info { { "COM1", "COM1" }, "COM1", model::InputLayout::SingleHdmi, {} };
        // Two options for the single HDMI layout, three for three inputs.
        QCOMPARE(entity_config(input, info, Topics {}, lists).value("options").toArray().size(), 2);
        info.layout = model::InputLayout::ThreeInputs;
        QCOMPARE(entity_config(input, info, Topics {}, lists).value("options").toArray().size(), 3);
    }

    void command_payloads_data()
    {
        QTest::addColumn<QString>("object");
        QTest::addColumn<QByteArray>("payload");
        QTest::addColumn<bool>("three_inputs");
        QTest::addColumn<QString>("refusal"); // a word of the reason; empty: sent
        QTest::newRow("entry") << "aspect" << QByteArray("4:3 TV") << true << "";
        QTest::newRow("not an entry") << "aspect" << QByteArray("4:3") << true << "not an entry";
        // Entries match exactly: case and surrounding spaces both count.
        QTest::newRow("case differs") << "display" << QByteArray("on") << true << "not an entry";
        QTest::newRow("space around") << "display" << QByteArray(" On") << true << "not an entry";
        QTest::newRow("in range") << "hue" << QByteArray("100") << true << "";
        QTest::newRow("out of range") << "hue" << QByteArray("101") << true << "0 .. 100";
        QTest::newRow("negative") << "brightness" << QByteArray("-1") << true << "0 .. 100";
        // A fraction is refused with the same range message as a number outside 0 .. 100.
        QTest::newRow("not a whole number") << "hue" << QByteArray("40.5") << true << "0 .. 100";
        QTest::newRow("line end") << "aspect" << QByteArray("Full\n") << true << "control byte";
        QTest::newRow("escape") << "display" << QByteArray("On\x1b[2J") << true << "control byte";
        // The literal is split so that the NUL is not read together with the following 0 as one
        // octal escape; the explicit size of 3 keeps the bytes after the NUL, which a plain C
        // string would lose.
        QTest::newRow("nul") << "hue"
                             << QByteArray("4\0"
                                           "0",
                                    3)
                             << true << "control byte";
        QTest::newRow("input of this transmitter")
            << "input_source" << QByteArray("Hdmi2") << true << "";
        // Hdmi2 exists only in the three-input layout; the same payload under the single HDMI
        // layout is refused.
        QTest::newRow("input of another transmitter")
            << "input_source" << QByteArray("Hdmi2") << false << "not an input";
        QTest::newRow("option-list entry")
            << "output_resolution" << QByteArray("1920x1080") << true << "";
        QTest::newRow("option-list stranger")
            << "output_resolution" << QByteArray("1921x1080") << true << "not an entry";
        QTest::newRow("button press") << "key_menu" << QByteArray("PRESS") << true << "";
        QTest::newRow("button other") << "key_plus" << QByteArray("press") << true << "PRESS";
        QTest::newRow("read only") << "rx_firmware" << QByteArray("V9") << true << "read only";
        QTest::newRow("state sensor") << "state" << QByteArray("answering") << true << "read only";
        // The bytes are not valid UTF-8; fromUtf8 turns them into replacement characters, which no
        // entry names.
        QTest::newRow("not utf-8") << "aspect" << QByteArray("\xff\xfe") << true << "not an entry";
    }
    void command_payloads()
    {
        QFETCH(QString, object);
        QFETCH(QByteArray, payload);
        QFETCH(bool, three_inputs);
        QFETCH(QString, refusal);
        const model::OptionLists lists = shipped_lists();
        const Entity *entity = find_entity(object);
        QVERIFY(entity);
        // fromUtf8 on a QByteArray takes its whole size, so an embedded NUL reaches
        // command_problem as a character and is refused as a control byte.
        const std::optional<QString> problem = command_problem(*entity, QString::fromUtf8(payload),
            lists, three_inputs ? model::InputLayout::ThreeInputs : model::InputLayout::SingleHdmi);
        if (refusal.isEmpty()) {
            // On failure the unexpected reason is printed; value_or only keeps the expression
            // valid when there is none.
            QVERIFY2(!problem, qPrintable(problem.value_or(QString())));
        } else {
            QVERIFY(problem);
            QVERIFY2(problem->contains(refusal), qPrintable(*problem));
            // The reason is one line, whatever the payload held.
            QVERIFY2(!problem->contains('\n') && !problem->contains('\x1b'), qPrintable(*problem));
        }
    }
};

// Runs every slot under a QCoreApplication without a GUI; the moc include is needed because the
// Q_OBJECT class is declared in this file.
QTEST_GUILESS_MAIN(TestBridgeUnits)
#include "test_bridge_units.moc"
