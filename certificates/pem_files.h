#pragma once

#include <QByteArray>
#include <QDateTime>
#include <QString>

#include <optional>

// PEM files of certificates and private keys, read and checked the way a TLS peer would find
// them: a file that cannot be used is refused with a reason that names it, before a listener or a
// connection has a chance to fail with a vaguer one.
namespace certificates {

struct PemFile
{
    QByteArray pem; // the file's bytes
    QDateTime modified; // when it was last written, to notice a renewal
};

// The certificates of a file (a chain, or a list of CAs): none with the reason when the file
// cannot be read, holds no certificate, or its first certificate is not valid yet or has
// expired (at `now`).
std::optional<PemFile> read_certificates(
    const QString &path, QString *error, const QDateTime &now = QDateTime::currentDateTimeUtc());
// A private key: none with the reason when the file cannot be read or holds no key that can be
// read without a password.
std::optional<PemFile> read_private_key(const QString &path, QString *error);

// When a file was last written; invalid when it cannot be looked at.
QDateTime modified(const QString &path);

} // namespace certificates
