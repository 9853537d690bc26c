#pragma once

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QPair>
#include <QString>

// HTTP basic authentication against the users of the web configuration, each with a bcrypt hash
// of their password.
namespace watching {

class PasswordCheck
{
public:
    explicit PasswordCheck(const QList<QPair<QString, QByteArray>> &users);

    // Whether any user is configured: without, every request is let in.
    bool required() const { return !hashes_.isEmpty(); }
    // Whether an Authorization header ("Basic BASE64(user:password)") names a user with the
    // right password. A good answer is remembered, so that a scraper asking every few seconds
    // does not pay bcrypt's cost each time; the remembered digest is compared in constant time
    // too.
    bool allows(const QByteArray &authorization);

private:
    bool check(const QString &user, const QByteArray &password);

    QHash<QString, QByteArray> hashes_;
    QHash<QString, QByteArray> remembered_; // user: digest of the hash and the password let in
};

// Two byte strings compared in a time that depends on their length only.
bool same_in_constant_time(const QByteArray &a, const QByteArray &b);

} // namespace watching
