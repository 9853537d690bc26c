/*
 * Reads PEM certificate and private-key files and checks them with GnuTLS before anything else
 * uses them. Both readers go through read_file, which turns a file that cannot be opened into a
 * reason naming the path. They then wrap the bytes in a gnutls_datum_t and ask GnuTLS to import
 * them. A file that imports is returned whole with its modification time, which a later call to
 * modified() can compare to see whether the file was rewritten.
 */
#include "certificates/pem_files.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <gnutls/abstract.h>
#include <gnutls/gnutls.h>
#include <gnutls/x509.h>

#include <memory>

namespace certificates {

namespace {

std::optional<QByteArray> read_file(const QString &path, const char *what, QString *error)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        *error = QStringLiteral("cannot read the %1 %2: %3")
                     .arg(QLatin1String(what), QDir::toNativeSeparators(path), file.errorString());
        return std::nullopt;
    }
    // A certificate file is a few kilobytes; a CA bundle a few hundred.
    const QByteArray bytes = file.read(16 * 1024 * 1024);
    // A read error is not reported here: whatever bytes came back, possibly none, are returned,
    // and the import in the caller refuses them if they hold no PEM.
    return bytes;
}

// Views the QByteArray's storage without copying, so the datum stays valid only while those bytes
// live unchanged; the callers keep *bytes alive across the import. The const_cast is there only
// because gnutls_datum_t holds a non-const pointer.
gnutls_datum_t datum(const QByteArray &bytes)
{
    return gnutls_datum_t { reinterpret_cast<unsigned char *>(
                                const_cast<char *>(bytes.constData())),
        static_cast<unsigned int>(bytes.size()) };
}

} // namespace

QDateTime modified(const QString &path)
{
    const QFileInfo info(path);
    // The time is converted to UTC, so comparing it with an earlier reading does not depend on the
    // local time zone.
    return info.exists() ? info.lastModified().toUTC() : QDateTime();
}

std::optional<PemFile> read_certificates(const QString &path, QString *error, const QDateTime &now)
{
    const QString shown = QDir::toNativeSeparators(path);
    const std::optional<QByteArray> bytes = read_file(path, "certificate file", error);
    if (!bytes)
        return std::nullopt;
    gnutls_x509_crt_t first = nullptr;
    gnutls_x509_crt_init(&first);
    const std::unique_ptr<gnutls_x509_crt_int, decltype(&gnutls_x509_crt_deinit)> hold(
        first, gnutls_x509_crt_deinit);
    const gnutls_datum_t data = datum(*bytes);
    // Only the first certificate of the file is imported and dated; any further certificates of a
    // chain or CA list stay in the returned bytes unexamined.
    if (gnutls_x509_crt_import(first, &data, GNUTLS_X509_FMT_PEM) < 0) {
        *error = QStringLiteral("%1 holds no PEM certificate").arg(shown);
        return std::nullopt;
    }
    const QDateTime not_before
        = QDateTime::fromSecsSinceEpoch(gnutls_x509_crt_get_activation_time(first), Qt::UTC);
    const QDateTime not_after
        = QDateTime::fromSecsSinceEpoch(gnutls_x509_crt_get_expiration_time(first), Qt::UTC);
    // Both bounds are inclusive: with an expiration time of 1000 seconds since the epoch, a now of
    // 1000 passes and a now of 1001 reports the expiry.
    if (now < not_before) {
        *error = QStringLiteral("the certificate of %1 is not valid before %2")
                     .arg(shown, not_before.toString(Qt::ISODate));
        return std::nullopt;
    }
    if (now > not_after) {
        *error = QStringLiteral("the certificate of %1 expired on %2")
                     .arg(shown, not_after.toString(Qt::ISODate));
        return std::nullopt;
    }
    return PemFile { *bytes, modified(path) };
}

std::optional<PemFile> read_private_key(const QString &path, QString *error)
{
    const std::optional<QByteArray> bytes = read_file(path, "key file", error);
    if (!bytes)
        return std::nullopt;
    gnutls_privkey_t key = nullptr;
    gnutls_privkey_init(&key);
    const std::unique_ptr<gnutls_privkey_st, decltype(&gnutls_privkey_deinit)> hold(
        key, gnutls_privkey_deinit);
    const gnutls_datum_t data = datum(*bytes);
    // No password is given, so an encrypted key fails the import and lands in the same refusal as
    // a file with no key at all.
    if (gnutls_privkey_import_x509_raw(key, &data, GNUTLS_X509_FMT_PEM, nullptr, 0) < 0) {
        *error = QStringLiteral("%1 holds no PEM private key that can be read without a password")
                     .arg(QDir::toNativeSeparators(path));
        return std::nullopt;
    }
    return PemFile { *bytes, modified(path) };
}

} // namespace certificates
