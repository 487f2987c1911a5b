#pragma once
// The longest texts users write, for the screen tests that look for anything cut: the names of
// an enterprise directory, the company name the wizard accepts, titles pasted from elsewhere.
#include <QString>

namespace varrow::testing::long_texts {

// `base` repeated and cut to exactly `length` characters.
inline QString sized(const QString& base, int length) {
    QString out;
    while (out.size() < length) out += base;
    return out.left(length);
}

// 30 characters each.
inline const QString DISPLAY_NAME = QStringLiteral("経営企画本部事業戦略部第二グループ担当課長代理山本一郎太郎丸");
inline const QString LOGIN_ID = QStringLiteral("keiei-kikaku.senryaku.yamamoto");
// 40 characters.
inline const QString DEPARTMENT =
    QStringLiteral("経営企画本部事業戦略部第二グループ国際法務連携推進室兼海外子会社管理課東日本担当");
// 200 characters, the most the setup wizard takes; one in Japanese, one in Latin letters
// without a blank.
inline QString company() {
    return sized(QStringLiteral("株式会社グローバルホールディングス日本統括本部アジア太平洋地域"), 200);
}
inline QString company_latin() { return sized(QStringLiteral("GlobalHoldingsJapan"), 200); }
// 300 characters: a title in Japanese, and one of Latin letters with no blank (a pasted address).
inline QString title() {
    return sized(QStringLiteral("業務委託基本契約書及び個別契約に関する秘密保持条項並びに損害賠償上限額の改定について"),
                 300);
}
inline QString title_latin() {
    return QStringLiteral("https://contracts.example.com/") +
           sized(QStringLiteral("draftversionfinalreviewed"), 300 - 30);
}
// 100 characters.
inline QString counterparty() {
    return sized(QStringLiteral("グローバルテクノロジーソリューションズ・アジアパシフィック合同会社"), 100);
}
// 80 characters, with its extension.
inline QString file_name() {
    return sized(QStringLiteral("業務委託基本契約書_相手方修正版_法務確認済_"), 75) + QStringLiteral(".docx");
}
// 30 characters.
inline const QString COMMENT = QStringLiteral("第十二条の損害賠償上限額について相手方と再協議し修正済みです");

}  // namespace varrow::testing::long_texts
