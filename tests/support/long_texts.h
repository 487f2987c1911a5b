#pragma once
// The longest texts users write, for the screen tests that look for anything cut: the names of
// an enterprise directory, the company name the wizard accepts, titles pasted from elsewhere,
// file names from anywhere in the world.
#include <QString>

namespace varrow::testing::long_texts {

// `base` repeated and cut to exactly `length` characters (`base` holds no surrogate pair, so
// no cut falls inside a character).
inline QString sized(const QString& base, int length) {
    QString out;
    while (out.size() < length) out += base;
    return out.left(length);
}

// 60 characters each: a display name in Japanese, and one of Latin letters without a blank.
inline const QString DISPLAY_NAME = sized(
    QStringLiteral("経営企画本部事業戦略部第二グループ担当課長代理兼国際法務連携推進室長山本一郎太郎丸"), 60);
inline const QString DISPLAY_NAME_LATIN = sized(QStringLiteral("Wolfeschlegelsteinhausenbergerdorff"), 60);
// 40 characters.
inline const QString LOGIN_ID = QStringLiteral("keiei-kikaku.senryaku.yamamoto.ichiro.tk");
// 60 characters.
inline const QString DEPARTMENT = sized(
    QStringLiteral("経営企画本部事業戦略部第二グループ国際法務連携推進室兼海外子会社管理課東日本担当西日本統括支援チーム"), 60);
// 200 characters, the most the setup wizard takes; one in Japanese, one in Latin letters
// without a blank.
inline QString company() {
    return sized(QStringLiteral("株式会社グローバルホールディングス日本統括本部アジア太平洋地域"), 200);
}
inline QString company_latin() { return sized(QStringLiteral("GlobalHoldingsJapan"), 200); }
// 120 characters: an address pasted into a title, with no blank.
inline QString url() {
    return QStringLiteral("https://contracts.example.com/") +
           sized(QStringLiteral("draftversionfinalreviewed/"), 120 - 30);
}
// 500 characters: a title in Japanese holding the pasted address, and one of Latin letters
// with no blank.
inline QString title() {
    const QString lead = QStringLiteral("業務委託基本契約書（参照: ") + url() + QStringLiteral("）");
    return lead + sized(QStringLiteral("及び個別契約に関する秘密保持条項並びに損害賠償上限額の改定について"),
                        500 - lead.size());
}
inline QString title_latin() {
    return url() + sized(QStringLiteral("draftversionfinalreviewed"), 500 - 120);
}
// 150 characters.
inline QString counterparty() {
    return sized(QStringLiteral("グローバルテクノロジーソリューションズ・アジアパシフィック合同会社"), 150);
}
// 120 characters with its extension, mixing scripts: combining marks, an emoji, Korean and
// Arabic (written right to left) before the Japanese.
inline QString file_name() {
    const QString lead = QStringLiteral("Zoe\u0308_Bronte\u0308_final_\U0001F4C4_계약서_검토본_عقد_الخدمات_");
    return lead + sized(QStringLiteral("業務委託基本契約書_相手方修正版_法務確認済_"), 120 - 5 - lead.size()) +
           QStringLiteral(".docx");
}
// 30 characters.
inline const QString COMMENT = QStringLiteral("第十二条の損害賠償上限額について相手方と再協議し修正済みです");
// An approval flow's template of 80 characters and a step name of 40.
inline const QString FLOW_TEMPLATE = sized(
    QStringLiteral("海外子会社向け業務委託契約及び秘密保持契約の法務審査と多段階決裁フロー（標準版）"), 80);
inline const QString STEP_NAME =
    sized(QStringLiteral("法務部門による契約条項の詳細確認と修正案の作成及び相手方交渉方針の決定"), 40);

}  // namespace varrow::testing::long_texts
