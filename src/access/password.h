#pragma once
// Password hashing (PBKDF2-HMAC-SHA256), checking in constant time, the length rule, and
// temporary passwords from the secure random source.
#include <QString>
#include <utility>

namespace varrow::access {

// Fixed for every stored password: changing one makes the stored hashes unverifiable.
inline constexpr int PBKDF2_ITERATIONS = 260000;
inline constexpr int PBKDF2_KEY_BYTES = 32;
inline constexpr int SALT_BYTES = 16;

inline const QString TEMP_PASSWORD_DIGITS = QStringLiteral("23456789");
inline const QString TEMP_PASSWORD_UPPER = QStringLiteral("ABCDEFGHJKMNPQRSTUVWXYZ");
inline const QString TEMP_PASSWORD_LOWER = QStringLiteral("abcdefghjkmnpqrstuvwxyz");
inline const QString TEMP_PASSWORD_SYMBOLS = QStringLiteral("!@#$%^&*-_+=?");

// PBKDF2 of the password's UTF-8 bytes with the salt text's UTF-8 bytes as salt; 64 hex chars.
QString derive_password_hash(const QString& password, const QString& salt_text);

// A new 32-hex-character salt and the hash under it: (hash, salt).
std::pair<QString, QString> hash_password(const QString& password);

// Recomputes with the stored salt and compares the hex texts in constant time.
bool verify_password(const QString& password, const QString& stored_hash,
                     const QString& stored_salt);

// Empty when the password is long enough; otherwise the message to show.
QString validate_password_policy(const QString& password);

// At least one digit, upper-case letter, lower-case letter and symbol. Throws util::Error
// when length is below 4.
QString generate_temp_password(int length = 12);

}  // namespace varrow::access
