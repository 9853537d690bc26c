/*
 * Checks HTTP Basic credentials against stored crypt hashes, one per user. allows parses the
 * Authorization header and passes the user and password to check. check first compares a
 * remembered SHA-256 digest from an earlier success, and only on a miss runs crypt_r, remembering
 * the digest when the hash matches.
 */
#include "watching/basic_auth.h"

#include <QCryptographicHash>

#include <crypt.h>

#include <memory>

namespace watching {

namespace {

// The NUL between hash and password keeps the two apart in the hashed bytes, and check never lets
// a NUL into a password.
QByteArray digest(const QByteArray &hash, const QByteArray &password)
{
    QCryptographicHash sha(QCryptographicHash::Sha256);
    sha.addData(hash);
    sha.addData(QByteArrayView("\0", 1));
    sha.addData(password);
    return sha.result();
}

} // namespace

bool same_in_constant_time(const QByteArray &a, const QByteArray &b)
{
    // Only the length can show in the timing. Equal lengths go through every byte, ORing the XOR
    // of each pair with no early exit.
    if (a.size() != b.size())
        return false;
    unsigned char differ = 0;
    for (qsizetype i = 0; i < a.size(); ++i)
        differ |= static_cast<unsigned char>(a[i] ^ b[i]);
    return differ == 0;
}

PasswordCheck::PasswordCheck(const QList<QPair<QString, QByteArray>> &users)
{
    for (const auto &[user, hash] : users)
        hashes_.insert(user, hash);
}

bool PasswordCheck::allows(const QByteArray &authorization)
{
    const QByteArray trimmed = authorization.trimmed();
    const qsizetype space = trimmed.indexOf(' ');
    // The scheme is compared without regard to case, so "basic dXNlcjpwdw==" passes this step.
    if (space < 0 || trimmed.left(space).compare("Basic", Qt::CaseInsensitive) != 0)
        return false;
    const auto decoded = QByteArray::fromBase64Encoding(
        trimmed.mid(space + 1).trimmed(), QByteArray::AbortOnBase64DecodingErrors);
    if (!decoded)
        return false;
    const QByteArray &pair = decoded.decoded;
    const qsizetype colon = pair.indexOf(':');
    if (colon < 0)
        return false;
    // Only the first colon splits, so "user:pa:ss" gives the user "user" and the password "pa:ss".
    return check(QString::fromUtf8(pair.left(colon)), pair.mid(colon + 1));
}

bool PasswordCheck::check(const QString &user, const QByteArray &password)
{
    const auto found = hashes_.constFind(user);
    // A password with a NUL byte cannot reach crypt, and is no user's.
    if (found == hashes_.constEnd() || password.contains('\0'))
        return false;
    const QByteArray remembered = remembered_.value(user);
    // A wrong password never matches the remembered digest, so it falls through and pays a full
    // crypt_r call each time.
    if (!remembered.isEmpty() && same_in_constant_time(remembered, digest(*found, password)))
        return true;
    auto data = std::make_unique<crypt_data>();
    // crypt_r takes the method and salt from the stored hash itself, and the private crypt_data
    // lets calls run side by side.
    const char *computed = crypt_r(password.constData(), found->constData(), data.get());
    if (!computed || !same_in_constant_time(QByteArray(computed), *found))
        return false;
    remembered_.insert(user, digest(*found, password));
    return true;
}

} // namespace watching
