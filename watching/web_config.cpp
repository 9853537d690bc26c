/*
 * Reads the YAML web configuration with yaml-cpp and turns it into a WebConfig, or into one
 * message naming the file and line. Helpers deep in the walk throw a Refusal with the 1-based line
 * and the reason. read_web_config catches it, and yaml-cpp's own parse errors, and writes both the
 * same way. tls_config walks the tls_server_config map and resolves its file names against the
 * configuration file's folder. read_web_config walks the top level and the user map, checking each
 * hash with is_bcrypt_hash.
 */
#include "watching/web_config.h"

#include <QDir>
#include <QFileInfo>
#include <QRegularExpression>

#include <yaml-cpp/yaml.h>

#include <array>
#include <string>
#include <utility>

namespace watching {

namespace {

// A refusal with the line it is about (1-based).
struct Refusal
{
    int line;
    QString why;
};

QString text_of(const std::string &text)
{
    return QString::fromStdString(text);
}

int line_of(const YAML::Node &node)
{
    // yaml-cpp marks count lines from 0, so a node on the file's first line reports 1.
    return node.Mark().line + 1;
}

std::string scalar(const YAML::Node &node, const char *key)
{
    // A list or map where one value belongs is refused at that node's line, naming the key so the
    // message says which setting was wrong.
    if (!node.IsScalar())
        throw Refusal { line_of(node),
            QStringLiteral("%1 takes a single value").arg(QLatin1String(key)) };
    return node.Scalar();
}

template <typename Enum, std::size_t N>
Enum word_of(const YAML::Node &node, const char *key,
    const std::array<std::pair<const char *, Enum>, N> &words)
{
    const std::string word = scalar(node, key);
    // On a miss the loop runs to the end, so the message lists every word in table order, e.g.
    // "min_version is TLS9, not one of TLS10, TLS11, TLS12, TLS13"; matching is exact and
    // case-sensitive.
    QStringList known;
    for (const auto &[name, value] : words) {
        if (word == name)
            return value;
        known << QLatin1String(name);
    }
    throw Refusal { line_of(node),
        QStringLiteral("%1 is %2, not one of %3")
            .arg(QLatin1String(key), text_of(word), known.join(QStringLiteral(", "))) };
}

constexpr std::array<std::pair<const char *, ClientAuth>, 5> client_auth_words { {
    { "NoClientCert", ClientAuth::NoClientCert },
    { "RequestClientCert", ClientAuth::RequestClientCert },
    { "RequireAnyClientCert", ClientAuth::RequireAnyClientCert },
    { "VerifyClientCertIfGiven", ClientAuth::VerifyClientCertIfGiven },
    { "RequireAndVerifyClientCert", ClientAuth::RequireAndVerifyClientCert },
} };

constexpr std::array<std::pair<const char *, TlsVersion>, 4> version_words { {
    { "TLS10", TlsVersion::Tls10 },
    { "TLS11", TlsVersion::Tls11 },
    { "TLS12", TlsVersion::Tls12 },
    { "TLS13", TlsVersion::Tls13 },
} };

TlsServerConfig tls_config(const YAML::Node &node, const QDir &folder)
{
    if (!node.IsMap())
        throw Refusal { line_of(node), QStringLiteral("tls_server_config holds keys") };
    TlsServerConfig tls;
    // An empty name is refused rather than resolved to the folder itself; a relative name is
    // joined to the file's folder and cleaned, so "../certs/a.crt" next to /etc/x/web.yml becomes
    // /etc/certs/a.crt.
    const auto file = [&](const YAML::Node &value, const char *key) {
        const QString name = text_of(scalar(value, key));
        if (name.isEmpty())
            throw Refusal { line_of(value), QStringLiteral("%1 is empty").arg(QLatin1String(key)) };
        return QDir::cleanPath(folder.absoluteFilePath(name));
    };
    // Keys may come in any order, so whether a CA was given is recorded here and checked only
    // after the whole map is read; auth_line lets that refusal point at the client_auth_type line.
    bool client_ca_given = false;
    int auth_line = line_of(node);
    for (const auto &entry : node) {
        const std::string key = entry.first.as<std::string>();
        const YAML::Node &value = entry.second;
        if (key == "cert_file") {
            tls.cert_file = file(value, "cert_file");
        } else if (key == "key_file") {
            tls.key_file = file(value, "key_file");
        } else if (key == "client_ca_file") {
            tls.client_ca_file = file(value, "client_ca_file");
            client_ca_given = true;
        } else if (key == "client_auth_type") {
            tls.client_auth = word_of(value, "client_auth_type", client_auth_words);
            auth_line = line_of(value);
        } else if (key == "min_version") {
            tls.min_version = word_of(value, "min_version", version_words);
        } else {
            throw Refusal { line_of(entry.first),
                QStringLiteral("unknown key %1 in tls_server_config (it takes cert_file, "
                               "key_file, client_auth_type, client_ca_file, min_version)")
                    .arg(text_of(key)) };
        }
    }
    // Checked after the loop because either key can come first; the refusal points at the
    // tls_server_config map itself.
    if (tls.cert_file.isEmpty() || tls.key_file.isEmpty())
        throw Refusal { line_of(node),
            QStringLiteral("tls_server_config needs both cert_file and key_file") };
    // Only the two checking modes need a CA; RequestClientCert and RequireAnyClientCert take a
    // certificate without checking it.
    const bool verifies = tls.client_auth == ClientAuth::VerifyClientCertIfGiven
        || tls.client_auth == ClientAuth::RequireAndVerifyClientCert;
    if (verifies && !client_ca_given)
        throw Refusal { auth_line,
            QStringLiteral("client_auth_type checks client certificates: it needs "
                           "client_ca_file") };
    return tls;
}

} // namespace

bool is_bcrypt_hash(const QByteArray &hash)
{
    // Built once and shared by every call. A cost of 04 to 31, then exactly 53 characters from the
    // bcrypt alphabet, so a whole hash is 60 characters.
    static const QRegularExpression bcrypt(
        QStringLiteral("^\\$2[aby]\\$(0[4-9]|[12][0-9]|3[01])\\$[./A-Za-z0-9]{53}$"));
    return bcrypt.match(QString::fromLatin1(hash)).hasMatch();
}

std::optional<WebConfig> read_web_config(const QString &path, QString *error)
{
    const QString shown = QDir::toNativeSeparators(path);
    const QFileInfo info(path);
    // Checked before parsing so a missing or unreadable file gets a message without a line number.
    if (!info.isFile() || !info.isReadable()) {
        *error = QStringLiteral("cannot read the web configuration %1").arg(shown);
        return std::nullopt;
    }
    try {
        // encodeName gives the path in the local file system encoding, which the std::string
        // yaml-cpp opens expects.
        const YAML::Node root = YAML::LoadFile(QFile::encodeName(path).toStdString());
        WebConfig config;
        // An empty file gives the defaults: no TLS and no users.
        if (root.IsNull())
            return config; // an empty file: plain HTTP, no users
        if (!root.IsMap())
            throw Refusal { line_of(root),
                QStringLiteral("the file holds tls_server_config and basic_auth_users") };
        for (const auto &entry : root) {
            const std::string key = entry.first.as<std::string>();
            const YAML::Node &value = entry.second;
            if (key == "tls_server_config") {
                // A null tls_server_config is the same as leaving it out; only a map sets
                // config.tls.
                if (!value.IsNull())
                    config.tls = tls_config(value, info.absoluteDir());
            } else if (key == "basic_auth_users") {
                if (value.IsNull())
                    continue;
                if (!value.IsMap())
                    throw Refusal { line_of(value),
                        QStringLiteral("basic_auth_users holds user: bcrypt hash lines") };
                for (const auto &user : value) {
                    const QString name = text_of(user.first.as<std::string>());
                    const QByteArray hash
                        = QByteArray::fromStdString(scalar(user.second, "a user's hash"));
                    // Basic authentication splits "user:password" at the first colon, so a name
                    // holding one could never match.
                    if (name.isEmpty() || name.contains(QLatin1Char(':')))
                        throw Refusal { line_of(user.first),
                            QStringLiteral("a user name is not empty and holds no colon") };
                    if (!is_bcrypt_hash(hash))
                        throw Refusal { line_of(user.second),
                            QStringLiteral("the hash of %1 is not a bcrypt hash ($2y$..., as "
                                           "htpasswd -B makes it)")
                                .arg(name) };
                    // Users keep the file's order; a repeated name is not refused here.
                    config.users.append({ name, hash });
                }
            } else if (key == "http_server_config") {
                // Refused by name rather than as an unknown key, so the message says the key is
                // known but not taken here.
                throw Refusal { line_of(entry.first),
                    QStringLiteral("http_server_config is not supported here") };
            } else {
                throw Refusal { line_of(entry.first),
                    QStringLiteral("unknown key %1 (the file takes tls_server_config and "
                                   "basic_auth_users)")
                        .arg(text_of(key)) };
            }
        }
        return config;
    } catch (const Refusal &refusal) {
        *error = QStringLiteral("%1 line %2: %3").arg(shown).arg(refusal.line).arg(refusal.why);
    } catch (const YAML::Exception &problem) {
        *error = QStringLiteral("%1 line %2: %3")
                     .arg(shown)
                     .arg(problem.mark.line + 1)
                     .arg(text_of(problem.msg));
    }
    // Reached only after a catch, with error already written.
    return std::nullopt;
}

} // namespace watching
