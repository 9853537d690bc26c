#pragma once

#include <QList>
#include <QString>

// The names under which a USB serial adapter stays the same adapter whatever device it gets.
// Linux keeps a link for each in /dev/serial/by-id, named after the adapter's maker, model and
// serial number ("usb-FTDI_FT232R_USB_UART_A50285BI-if00-port0"). Pulled out and plugged back, an
// adapter may come back as /dev/ttyUSB1 rather than ttyUSB0 (always so while a program still
// holds the vanished ttyUSB0 open); its by-id name is the same. Systems without that folder
// (Windows, macOS) have no identities, and every function here then finds none.

// The folder of the links on Linux.
inline constexpr char adapter_id_folder[] = "/dev/serial/by-id";

struct AdapterIdentity
{
    QString id_path; // the link: /dev/serial/by-id/usb-FTDI_FT232R_USB_UART_A50285BI-if00-port0
    QString device; // what it points to now, every link followed: /dev/ttyUSB0
    friend bool operator==(const AdapterIdentity &, const AdapterIdentity &) = default;
};

// The adapters plugged in now, by their links in folder, in the order of their names. A link
// whose device is gone (the moment between unplugging and the system's tidying) is left out.
QList<AdapterIdentity> adapter_identities(const QString &folder = QLatin1String(adapter_id_folder));

// The identity link of device (a device path, a link to one, or an identity link itself); empty
// when no adapter of identities is that device.
QString identity_of(const QString &device, const QList<AdapterIdentity> &identities);

// The device the adapter of id_path is now; empty when it is not plugged in.
QString device_of(const QString &id_path, const QList<AdapterIdentity> &identities);

// The last part of an identity link, for lists: "usb-FTDI_FT232R_USB_UART_A50285BI-if00-port0".
QString identity_name(const QString &id_path);
