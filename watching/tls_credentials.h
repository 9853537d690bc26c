#pragma once

#include "certificates/pem_files.h"
#include "watching/web_config.h"

#include <QByteArray>
#include <QDateTime>
#include <QElapsedTimer>
#include <QString>

#include <list>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

struct gnutls_session_int;
struct gnutls_pcert_st;
struct gnutls_privkey_st;

// The exporter's TLS: its certificate and key, read again when either file changes so that a
// renewal needs no restart, and the check of a client's certificate.
namespace watching {

class TlsCredentials
{
public:
    // Reads the files the configuration names. None with the reason (naming the file) when one
    // cannot be used.
    static std::unique_ptr<TlsCredentials> load(const TlsServerConfig &config, QString *error);
    ~TlsCredentials();
    TlsCredentials(const TlsCredentials &) = delete;
    TlsCredentials &operator=(const TlsCredentials &) = delete;

    // The CAs a client certificate is asked for and checked against (PEM); empty for none.
    const QByteArray &client_ca() const { return client_ca_; }
    // The TLS library's priority string: the versions from min_version up.
    QByteArray priorities() const;

    // The certificate chain and key to show in a handshake, read again first when a file has
    // changed (looked at once a second at most). A renewal that cannot be used leaves the last
    // good one in place. Any thread.
    void current(gnutls_pcert_st **chain, unsigned int *length, gnutls_privkey_st **key);
    // How often a changed file could not be used, and why the last time.
    int failed_reloads() const;
    QString last_reload_problem() const;

    // Why a TLS session's client may not be served under client_auth_type; empty when it may.
    QString refusal(gnutls_session_int *session) const;

private:
    TlsCredentials() = default;
    struct Generation;
    // Reads both files; none with the reason.
    std::unique_ptr<Generation> read(QString *error) const;
    void look_for_renewal();

    TlsServerConfig config_;
    QByteArray client_ca_;
    mutable std::mutex mutex_;
    // The one in use is the last; the ones before it stay for handshakes that may still use them.
    std::list<std::unique_ptr<Generation>> generations_;
    QElapsedTimer last_look_;
    int failed_reloads_ = 0;
    QString last_problem_;
};

} // namespace watching
