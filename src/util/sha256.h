#pragma once
// SHA-256 through OpenSSL, fed in pieces or over one block of bytes; digests are written as
// 64 lowercase hexadecimal digits.
#include <QByteArrayView>
#include <QString>

struct evp_md_ctx_st;

namespace varrow::util {

class Sha256 {
  public:
    // Throws util::Error when the digest cannot be set up.
    Sha256();
    ~Sha256();
    Sha256(const Sha256&) = delete;
    Sha256& operator=(const Sha256&) = delete;

    bool update(const char* data, qint64 len);
    // Throws util::Error when the digest cannot be finished.
    QString hex_digest();

  private:
    evp_md_ctx_st* ctx_;
};

QString sha256_hex(QByteArrayView bytes);

}  // namespace varrow::util
