/*
 * Loads the exporter's certificate chain and private key with GnuTLS and keeps each loaded pair as
 * a Generation, adding a new one when either file's modification time changes. load reads the
 * client CA file and the first generation, and fails if either cannot be used. current, called for
 * handshakes from any thread under the mutex, looks for a renewal at most once a second and hands
 * out pointers into the newest generation. A reload that fails is counted and its reason kept, and
 * the newest good generation stays in use. priorities and refusal translate the configured minimum
 * version and client_auth_type into GnuTLS terms.
 */
#include "watching/tls_credentials.h"

#include <gnutls/abstract.h>
#include <gnutls/gnutls.h>
#include <gnutls/x509.h>

#include <algorithm>
#include <array>

namespace watching {

namespace {

gnutls_datum_t datum(const QByteArray &bytes)
{
    // The datum points into bytes without copying, so it is usable only while that QByteArray
    // lives unchanged; the cast only satisfies the struct's non-const member.
    return gnutls_datum_t { reinterpret_cast<unsigned char *>(
                                const_cast<char *>(bytes.constData())),
        static_cast<unsigned int>(bytes.size()) };
}

// Whether a private key is the one of a certificate's public key: their key identifiers agree.
bool same_key(gnutls_pubkey_t certificate_key, gnutls_privkey_t key)
{
    gnutls_pubkey_t from_key = nullptr;
    gnutls_pubkey_init(&from_key);
    // 64 bytes leaves room for a SHA-256 key identifier; each size goes in as the capacity and
    // comes back as the identifier's length.
    std::array<unsigned char, 64> ours {}, theirs {};
    std::size_t our_size = ours.size(), their_size = theirs.size();
    // The && chain stops at the first failing call, and any failure makes the keys count as
    // different.
    const bool read = gnutls_pubkey_import_privkey(from_key, key, 0, 0) >= 0
        && gnutls_pubkey_get_key_id(from_key, GNUTLS_KEYID_USE_SHA256, ours.data(), &our_size) >= 0
        && gnutls_pubkey_get_key_id(
               certificate_key, GNUTLS_KEYID_USE_SHA256, theirs.data(), &their_size)
            >= 0;
    gnutls_pubkey_deinit(from_key);
    // The lengths are compared first, so std::equal reads no further than either identifier.
    return read && our_size == their_size
        && std::equal(ours.begin(), ours.begin() + our_size, theirs.begin());
}

// The longest chain a certificate file may hold.
constexpr unsigned int max_chain = 16;

} // namespace

struct TlsCredentials::Generation
{
    // Fixed room for max_chain entries; length counts the entries actually imported, and the
    // destructor frees only those.
    std::array<gnutls_pcert_st, max_chain> chain {};
    unsigned int length = 0;
    gnutls_privkey_t key = nullptr;
    QDateTime cert_modified;
    QDateTime key_modified;

    ~Generation()
    {
        for (unsigned int i = 0; i < length; ++i)
            gnutls_pcert_deinit(&chain[i]);
        if (key)
            gnutls_privkey_deinit(key);
    }
};

std::unique_ptr<TlsCredentials> TlsCredentials::load(const TlsServerConfig &config, QString *error)
{
    // new rather than make_unique because the constructor is private.
    std::unique_ptr<TlsCredentials> tls(new TlsCredentials);
    tls->config_ = config;
    if (!config.client_ca_file.isEmpty()) {
        const std::optional<certificates::PemFile> ca
            = certificates::read_certificates(config.client_ca_file, error);
        if (!ca)
            return nullptr;
        tls->client_ca_ = ca->pem;
    } else if (config.client_auth != ClientAuth::NoClientCert) {
        // The TLS library asks a client for a certificate only with a list of CAs to offer.
        *error = QStringLiteral("client_auth_type asks clients for a certificate: it needs "
                                "client_ca_file, the CAs they are asked for");
        return nullptr;
    }
    // At load there is no earlier generation to fall back on, so a first read that fails fails the
    // load.
    std::unique_ptr<Generation> first = tls->read(error);
    if (!first)
        return nullptr;
    tls->generations_.push_back(std::move(first));
    // Starting the timer here makes the first renewal check wait a second after loading.
    tls->last_look_.start();
    return tls;
}

TlsCredentials::~TlsCredentials() = default;

std::unique_ptr<TlsCredentials::Generation> TlsCredentials::read(QString *error) const
{
    const std::optional<certificates::PemFile> cert
        = certificates::read_certificates(config_.cert_file, error);
    if (!cert)
        return nullptr;
    const std::optional<certificates::PemFile> key
        = certificates::read_private_key(config_.key_file, error);
    if (!key)
        return nullptr;
    auto generation = std::make_unique<Generation>();
    generation->cert_modified = cert->modified;
    generation->key_modified = key->modified;
    const gnutls_datum_t cert_data = datum(cert->pem);
    // In-out: the array's capacity goes in, the number of certificates imported comes back.
    generation->length = max_chain;
    if (gnutls_pcert_list_import_x509_raw(
            generation->chain.data(), &generation->length, &cert_data, GNUTLS_X509_FMT_PEM, 0)
        < 0) {
        // Reset so the destructor frees no chain entry on this failure path.
        generation->length = 0;
        *error = QStringLiteral("%1 holds more than %2 certificates, or one that cannot be read")
                     .arg(config_.cert_file)
                     .arg(max_chain);
        return nullptr;
    }
    // The key handle exists before the import, so a failed import still leaves it to the
    // destructor to free.
    gnutls_privkey_init(&generation->key);
    const gnutls_datum_t key_data = datum(key->pem);
    if (gnutls_privkey_import_x509_raw(generation->key, &key_data, GNUTLS_X509_FMT_PEM, nullptr, 0)
        < 0) {
        *error = QStringLiteral("cannot read the key of %1").arg(config_.key_file);
        return nullptr;
    }
    // The key must be the certificate's: a renewal half written (a new certificate, the old key)
    // would fail every handshake.
    const bool matches = same_key(generation->chain[0].pubkey, generation->key);
    if (!matches) {
        *error = QStringLiteral("the key of %1 is not the key of the certificate %2")
                     .arg(config_.key_file, config_.cert_file);
        return nullptr;
    }
    return generation;
}

void TlsCredentials::look_for_renewal()
{
    // Under the lock.
    if (last_look_.isValid() && last_look_.elapsed() < 1000)
        return;
    last_look_.start();
    // Only the newest generation's times are compared; a change in either file's time triggers a
    // read of both.
    const Generation &now = *generations_.back();
    if (certificates::modified(config_.cert_file) == now.cert_modified
        && certificates::modified(config_.key_file) == now.key_modified)
        return;
    QString why;
    std::unique_ptr<Generation> renewed = read(&why);
    // The newest generation stays in use; as long as the times still differ, the read is tried
    // again on the next check a second later, and each failed try adds one to the count.
    if (!renewed) {
        ++failed_reloads_;
        last_problem_ = why;
        return;
    }
    // Appended, not replaced: pointers that current handed out for the earlier generation stay
    // valid.
    generations_.push_back(std::move(renewed));
}

void TlsCredentials::current(gnutls_pcert_st **chain, unsigned int *length, gnutls_privkey_st **key)
{
    // One lock covers the renewal check and the read of the newest generation, so no other thread
    // can append between them.
    const std::lock_guard lock(mutex_);
    look_for_renewal();
    Generation &now = *generations_.back();
    *chain = now.chain.data();
    *length = now.length;
    *key = now.key;
}

int TlsCredentials::failed_reloads() const
{
    const std::lock_guard lock(mutex_);
    return failed_reloads_;
}

QString TlsCredentials::last_reload_problem() const
{
    const std::lock_guard lock(mutex_);
    return last_problem_;
}

QByteArray TlsCredentials::priorities() const
{
    // Each case enables TLS 1.3 down to the configured minimum; Tls13 falls through to the string
    // that allows 1.3 alone.
    switch (config_.min_version) {
    case TlsVersion::Tls10:
        return "NORMAL:-VERS-ALL:+VERS-TLS1.3:+VERS-TLS1.2:+VERS-TLS1.1:+VERS-TLS1.0";
    case TlsVersion::Tls11:
        return "NORMAL:-VERS-ALL:+VERS-TLS1.3:+VERS-TLS1.2:+VERS-TLS1.1";
    case TlsVersion::Tls12:
        return "NORMAL:-VERS-ALL:+VERS-TLS1.3:+VERS-TLS1.2";
    case TlsVersion::Tls13:
        break;
    }
    return "NORMAL:-VERS-ALL:+VERS-TLS1.3";
}

QString TlsCredentials::refusal(gnutls_session_int *session) const
{
    const ClientAuth auth = config_.client_auth;
    // Under these two modes a certificate, or its absence, is never a reason to refuse here.
    if (auth == ClientAuth::NoClientCert || auth == ClientAuth::RequestClientCert)
        return {};
    unsigned int shown = 0;
    // A missing list and an empty one both count as no certificate given.
    const bool given = gnutls_certificate_get_peers(session, &shown) != nullptr && shown > 0;
    if (!given) {
        if (auth == ClientAuth::VerifyClientCertIfGiven)
            return {};
        return QStringLiteral("a client certificate is required");
    }
    // Any presented certificate is accepted without checking it against the CAs.
    if (auth == ClientAuth::RequireAnyClientCert)
        return {};
    unsigned int status = 0;
    // Refuses both when the check itself fails and when it reports any status bit; the printed
    // status text is allocated by GnuTLS and released with gnutls_free.
    if (gnutls_certificate_verify_peers2(session, &status) < 0 || status != 0) {
        gnutls_datum_t text {};
        QString why = QStringLiteral("the client certificate is not trusted");
        if (gnutls_certificate_verification_status_print(status, GNUTLS_CRT_X509, &text, 0) >= 0) {
            why += QStringLiteral(": ") + QString::fromUtf8(reinterpret_cast<char *>(text.data));
            gnutls_free(text.data);
        }
        return why;
    }
    return {};
}

} // namespace watching
