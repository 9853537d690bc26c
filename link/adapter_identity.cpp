/*
 * Maps between the links in a folder and the devices they resolve to. adapter_identities resolves
 * every link once; identity_of and device_of then search that list in either direction. Device
 * paths are compared canonically and link paths absolutely. Each lookup returns an empty string
 * when nothing matches or the device path cannot be resolved.
 */
#include "link/adapter_identity.h"

#include <QDir>
#include <QFileInfo>

#include <algorithm>

QList<AdapterIdentity> adapter_identities(const QString &folder)
{
    QList<AdapterIdentity> found;
    const QDir dir(folder);
    // Sorted by name, so lookups that stop at the first match prefer the alphabetically first
    // link.
    const QFileInfoList links
        = dir.entryInfoList(QDir::System | QDir::Files | QDir::NoDotAndDotDot, QDir::Name);
    for (const QFileInfo &link : links) {
        // A dangling link has no canonical path.
        const QString device = link.canonicalFilePath();
        if (!device.isEmpty())
            found.append({ link.absoluteFilePath(), device });
    }
    return found;
}

QString identity_of(const QString &device, const QList<AdapterIdentity> &identities)
{
    const QString target = QFileInfo(device).canonicalFilePath();
    if (target.isEmpty())
        return {};
    const auto it = std::find_if(identities.cbegin(), identities.cend(),
        [&target](const AdapterIdentity &identity) { return identity.device == target; });
    // When several links resolve to the same device, the first in name order is returned.
    return it == identities.cend() ? QString() : it->id_path;
}

QString device_of(const QString &id_path, const QList<AdapterIdentity> &identities)
{
    // Made absolute so that a relative path still matches the absolute paths stored by
    // adapter_identities.
    const QString wanted = QFileInfo(id_path).absoluteFilePath();
    const auto it = std::find_if(identities.cbegin(), identities.cend(),
        [&wanted](const AdapterIdentity &identity) { return identity.id_path == wanted; });
    return it == identities.cend() ? QString() : it->device;
}

QString identity_name(const QString &id_path)
{
    return QFileInfo(id_path).fileName();
}
