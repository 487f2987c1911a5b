/*
 * Computes SHA-256 in one OpenSSL context owned by the object. The constructor sets it up, update
 * feeds it bytes in order, and hex_digest finishes it, so hex_digest comes once, after the last
 * update. sha256_hex runs those steps over a single block.
 */
#include "util/sha256.h"

#include <openssl/evp.h>

#include "util/errors.h"

namespace varrow::util {

Sha256::Sha256() : ctx_(EVP_MD_CTX_new()) {
    if (!ctx_ || EVP_DigestInit_ex(ctx_, EVP_sha256(), nullptr) != 1) {
        // A constructor that throws never reaches the destructor, so the context is freed here;
        // freeing null does nothing.
        EVP_MD_CTX_free(ctx_);
        throw Error(QStringLiteral("SHA-256 を初期化できません。"));
    }
}

Sha256::~Sha256() { EVP_MD_CTX_free(ctx_); }

bool Sha256::update(const char* data, qint64 len) {
    return EVP_DigestUpdate(ctx_, data, static_cast<size_t>(len)) == 1;
}

QString Sha256::hex_digest() {
    unsigned char md[EVP_MAX_MD_SIZE];
    unsigned int len = 0;
    if (EVP_DigestFinal_ex(ctx_, md, &len) != 1)
        throw Error(QStringLiteral("SHA-256 を計算できません。"));
    static const char digits[] = "0123456789abcdef";
    QString out(static_cast<qsizetype>(len) * 2, Qt::Uninitialized);
    for (unsigned int i = 0; i < len; ++i) {
        // The high half of the byte comes first: 0xa7 gives 'a', then '7'.
        out[2 * i] = QLatin1Char(digits[md[i] >> 4]);
        out[2 * i + 1] = QLatin1Char(digits[md[i] & 0x0f]);
    }
    return out;
}

QString sha256_hex(QByteArrayView bytes) {
    Sha256 sha;
    if (!sha.update(bytes.data(), bytes.size()))
        throw Error(QStringLiteral("SHA-256 を計算できません。"));
    return sha.hex_digest();
}

}  // namespace varrow::util
