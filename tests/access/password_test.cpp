#include "access/password.h"

#include <gtest/gtest.h>

#include <QRegularExpression>
#include <QSet>

#include "support/qt_print.h"
#include "util/errors.h"

using namespace varrow::access;

// Expected values computed outside this code base:
// hashlib.pbkdf2_hmac('sha256', pw.encode(), salt.encode(), 260000, 32).hex()
TEST(PasswordTest, HashMatchesIndependentPbkdf2Vectors) {
    struct Case {
        QString password, salt, hash;
    };
    const Case cases[] = {
        {QStringLiteral("correct horse"), QStringLiteral("00112233445566778899aabbccddeeff"),
         QStringLiteral("51badd6a2cfc0e704ebddc0ac6dc67a58a4ce26b9e6e82d54a548502535ad909")},
        {QStringLiteral("パスワード日本語"), QStringLiteral("0123456789abcdef0123456789abcdef"),
         QStringLiteral("f13f09125bece4e5b10895672a535180a475c514f49b719f876167f8b937ca4f")},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(derive_password_hash(c.password, c.salt), c.hash);
        EXPECT_TRUE(verify_password(c.password, c.hash, c.salt));
        EXPECT_FALSE(verify_password(c.password + QStringLiteral("x"), c.hash, c.salt));
    }
}

TEST(PasswordTest, NewSaltEachTimeAndStoredForm) {
    const auto [h1, s1] = hash_password(QStringLiteral("secret-pass"));
    const auto [h2, s2] = hash_password(QStringLiteral("secret-pass"));
    const QRegularExpression hex64(QStringLiteral("^[0-9a-f]{64}$"));
    const QRegularExpression hex32(QStringLiteral("^[0-9a-f]{32}$"));
    EXPECT_TRUE(hex64.match(h1).hasMatch()) << h1.toStdString();
    EXPECT_TRUE(hex32.match(s1).hasMatch()) << s1.toStdString();
    EXPECT_NE(s1, s2);
    EXPECT_NE(h1, h2);
    EXPECT_TRUE(verify_password(QStringLiteral("secret-pass"), h1, s1));
    EXPECT_TRUE(verify_password(QStringLiteral("secret-pass"), h2, s2));
    EXPECT_FALSE(verify_password(QStringLiteral("secret-pass"), h1, s2));
}

TEST(PasswordTest, SaltTextIsTheSaltNotItsBytes) {
    const QString salt = QStringLiteral("00112233445566778899aabbccddeeff");
    const QString hash = derive_password_hash(QStringLiteral("correct horse"), salt);
    // The 16 bytes the salt spells, read back as text, are a different salt.
    const QString decoded = QString::fromLatin1(QByteArray::fromHex(salt.toLatin1()));
    EXPECT_FALSE(verify_password(QStringLiteral("correct horse"), hash, decoded));
    EXPECT_FALSE(verify_password(QStringLiteral("correct horse"), hash.left(63), salt));
    EXPECT_FALSE(verify_password(QStringLiteral("correct horse"), QString(), salt));
}

TEST(PasswordTest, PolicyCountsCharacters) {
    const QString message = QStringLiteral("パスワードは8文字以上で入力してください。");
    EXPECT_EQ(validate_password_policy(QStringLiteral("abcdefgh")), QString());
    EXPECT_EQ(validate_password_policy(QStringLiteral("日本語パスワード")), QString());  // 8
    EXPECT_EQ(validate_password_policy(QStringLiteral("日本語パスワー")), message);      // 7
    EXPECT_EQ(validate_password_policy(QStringLiteral("abcdefg")), message);
    EXPECT_EQ(validate_password_policy(QString()), message);
    // Seven characters outside the BMP are fourteen UTF-16 units but still seven characters.
    EXPECT_EQ(validate_password_policy(QString::fromUtf8("😀😀😀😀😀😀😀")), message);
}

TEST(PasswordTest, TemporaryPasswordHoldsEveryClass) {
    const QList<QString> classes = {TEMP_PASSWORD_DIGITS, TEMP_PASSWORD_UPPER, TEMP_PASSWORD_LOWER,
                                    TEMP_PASSWORD_SYMBOLS};
    const QString all = classes.join(QString());
    for (const QChar banned : QStringLiteral("01ILOilo")) EXPECT_FALSE(all.contains(banned));

    auto class_counts = [&](const QString& pw) {
        QList<int> counts(4, 0);
        for (QChar c : pw)
            for (int i = 0; i < 4; ++i)
                if (classes[i].contains(c)) ++counts[i];
        return counts;
    };
    for (int n = 0; n < 200; ++n) {
        const QString pw4 = generate_temp_password(4);
        ASSERT_EQ(pw4.size(), 4);
        EXPECT_EQ(class_counts(pw4), (QList<int>{1, 1, 1, 1})) << pw4.toStdString();
    }
    QSet<QString> seen;
    QSet<QChar> first_chars;
    for (int n = 0; n < 200; ++n) {
        const QString pw = generate_temp_password();
        ASSERT_EQ(pw.size(), 12);
        for (QChar c : pw) ASSERT_TRUE(all.contains(c)) << pw.toStdString();
        for (int count : class_counts(pw)) EXPECT_GE(count, 1) << pw.toStdString();
        seen.insert(pw);
        first_chars.insert(pw.at(0));
    }
    EXPECT_EQ(seen.size(), 200);
    // The shuffle moves the guaranteed digit away from the front.
    EXPECT_GT(first_chars.size(), 8);
    EXPECT_THROW(generate_temp_password(3), varrow::util::Error);
    try {
        generate_temp_password(3);
    } catch (const varrow::util::Error& e) {
        EXPECT_EQ(e.message(), QStringLiteral("length は 4 以上を指定してください。"));
    }
}
