#pragma once

#include <QByteArray>
#include <QList>
#include <QPair>
#include <QString>

#include <optional>

// The web configuration file Prometheus exporters share (--web-config): TLS for the listener, and
// the users that may ask, each with a bcrypt hash of their password, as `htpasswd -B` makes it:
//
//   tls_server_config:
//     cert_file: server.crt
//     key_file: server.key
//     client_auth_type: RequireAndVerifyClientCert
//     client_ca_file: ca.crt
//     min_version: TLS12
//   basic_auth_users:
//     prometheus: $2y$10$...
//
// Relative file names are read from the file's own folder.
namespace watching {

// Whether a client must show a certificate, and whether it is checked against client_ca_file.
enum class ClientAuth {
    NoClientCert,
    RequestClientCert, // asked for, not required, not checked
    RequireAnyClientCert, // required, not checked
    VerifyClientCertIfGiven, // checked when given
    RequireAndVerifyClientCert, // required and checked
};

enum class TlsVersion { Tls10, Tls11, Tls12, Tls13 };

struct TlsServerConfig
{
    QString cert_file;
    QString key_file;
    ClientAuth client_auth = ClientAuth::NoClientCert;
    QString client_ca_file;
    TlsVersion min_version = TlsVersion::Tls12;
};

struct WebConfig
{
    std::optional<TlsServerConfig> tls;
    QList<QPair<QString, QByteArray>> users; // user, bcrypt hash
};

// Reads and checks the file: an unknown key, a value of the wrong kind, a hash that is not
// bcrypt, or a client authentication that needs a CA file without one is refused with the line
// it is on. The certificate files are only named here; whether they load is the listener's to
// say. None with the reason on error.
std::optional<WebConfig> read_web_config(const QString &path, QString *error);

// Whether a text is a bcrypt hash ($2a$, $2b$ or $2y$, a two-digit cost, 53 characters of salt
// and hash).
bool is_bcrypt_hash(const QByteArray &hash);

} // namespace watching
