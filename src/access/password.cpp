/*
 * Derives, checks and generates passwords on top of OpenSSL. hash_password and verify_password
 * both go through derive_password_hash, so a stored pair verifies only while that derivation stays
 * the same. Salts and temporary passwords draw on secure_random_bytes, which throws when the
 * random source fails.
 */
#include "access/password.h"

#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/rand.h>

#include <QByteArray>
#include <QList>
#include <cstdint>

#include "util/errors.h"

namespace varrow::access {

namespace {

// The buffer starts as zeros, so a failure has to throw: returning it would hand out predictable
// bytes.
QByteArray secure_random_bytes(int n) {
    QByteArray out(n, '\0');
    if (RAND_bytes(reinterpret_cast<unsigned char*>(out.data()), n) != 1)
        throw util::Error(QStringLiteral("secure random source failed"));
    return out;
}

// Uniform in [0, bound) by rejection, so no value is favoured.
quint32 secure_below(quint32 bound) {
    // limit is a multiple of bound, so each remainder is equally likely. For bound 10, 4294967295
    // % 10 is 5 and limit is 4294967290; the six values from there up are drawn again. bound must
    // not be 0.
    const quint32 limit = UINT32_MAX - (UINT32_MAX % bound);
    for (;;) {
        const QByteArray b = secure_random_bytes(4);
        quint32 v = 0;
        // The cast to quint8 stops a negative char from being sign-extended and setting the higher
        // bits of v.
        for (char c : b) v = (v << 8) | static_cast<quint8>(c);
        if (v < limit) return v % bound;
    }
}

// The alphabet must not be empty, since its size becomes the bound.
QChar pick(const QString& alphabet) {
    return alphabet.at(static_cast<int>(secure_below(static_cast<quint32>(alphabet.size()))));
}

}  // namespace

QString derive_password_hash(const QString& password, const QString& salt_text) {
    const QByteArray pw = password.toUtf8();
    const QByteArray salt = salt_text.toUtf8();
    unsigned char key[PBKDF2_KEY_BYTES];
    // The salt text is used as it stands: hash_password's 16 random bytes enter as 32 hex
    // characters. Decoding them first would give another key.
    if (PKCS5_PBKDF2_HMAC(pw.constData(), static_cast<int>(pw.size()),
                          reinterpret_cast<const unsigned char*>(salt.constData()),
                          static_cast<int>(salt.size()), PBKDF2_ITERATIONS, EVP_sha256(),
                          PBKDF2_KEY_BYTES, key) != 1)
        throw util::Error(QStringLiteral("password hashing failed"));
    const QString hex = QString::fromLatin1(
        QByteArray(reinterpret_cast<const char*>(key), PBKDF2_KEY_BYTES).toHex());
    // A plain memset of a buffer that is not read again may be optimised away.
    OPENSSL_cleanse(key, sizeof key);
    return hex;
}

std::pair<QString, QString> hash_password(const QString& password) {
    const QString salt = QString::fromLatin1(secure_random_bytes(SALT_BYTES).toHex());
    return {derive_password_hash(password, salt), salt};
}

bool verify_password(const QString& password, const QString& stored_hash,
                     const QString& stored_salt) {
    const QByteArray computed = derive_password_hash(password, stored_salt).toLatin1();
    const QByteArray stored = stored_hash.toLatin1();
    // The length of a hash is no secret; only its content is compared in constant time.
    if (computed.size() != stored.size()) return false;
    return CRYPTO_memcmp(computed.constData(), stored.constData(),
                         static_cast<size_t>(computed.size())) == 0;
}

QString validate_password_policy(const QString& password) {
    // Characters, not UTF-16 units: a surrogate pair counts once.
    if (password.toUcs4().size() >= 8) return QString();
    return QStringLiteral("パスワードは8文字以上で入力してください。");
}

QString generate_temp_password(int length) {
    // Four places are the least that hold one character of each class.
    if (length < 4) throw util::Error(QStringLiteral("length は 4 以上を指定してください。"));
    const QString all =
        TEMP_PASSWORD_DIGITS + TEMP_PASSWORD_UPPER + TEMP_PASSWORD_LOWER + TEMP_PASSWORD_SYMBOLS;
    QList<QChar> chars = {pick(TEMP_PASSWORD_DIGITS), pick(TEMP_PASSWORD_UPPER),
                          pick(TEMP_PASSWORD_LOWER), pick(TEMP_PASSWORD_SYMBOLS)};
    for (int i = 4; i < length; ++i) chars << pick(all);
    // A Fisher-Yates shuffle; without it the first four places would always be digit, upper case,
    // lower case, symbol. The bound i + 1 lets a character stay where it is.
    for (int i = static_cast<int>(chars.size()) - 1; i > 0; --i)
        chars.swapItemsAt(i, static_cast<int>(secure_below(static_cast<quint32>(i + 1))));
    QString out;
    for (QChar c : chars) out += c;
    return out;
}

}  // namespace varrow::access
