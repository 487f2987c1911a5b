/*
 * Pins the table of user-visible texts, the placeholder formatter that fills them and the label
 * lookup for approval reasons. The table is checked as a whole for names and placeholders, then
 * single texts are compared word for word, so a changed text or a new entry needs a matching
 * change here. The formatter tests take their templates from the same table, which means that
 * rewording one of those texts fails them too.
 */
#include "intake/strings.h"

#include <gtest/gtest.h>

#include <QRegularExpression>
#include <QSet>

#include "engine/layer1_intake/apps/approval_summary.h"
#include "support/qt_print.h"

using namespace varrow::intake;

namespace {

TEST(StringsTest, TableHasAllEntriesWithUniqueUpperCaseNames) {
    const auto& all = S::entries();
    // The fatal check comes first because front() and back() on an empty table would be undefined
    // behaviour.
    ASSERT_EQ(all.size(), 160u);
    EXPECT_EQ(all.front().first, "APP_TITLE");
    EXPECT_EQ(all.back().first, "DISCLAIMER_BTN_OPEN_SITE");
    // Words are joined by single underscores. The first must start with a letter, later ones may
    // start with a digit: A_2 matches, while 2_A, A__B and A_ do not.
    const QRegularExpression key(QStringLiteral("^[A-Z][A-Z0-9]*(_[A-Z0-9]+)*$"));
    QSet<QString> names;
    for (const auto& [name, text] : all) {
        EXPECT_TRUE(key.match(name).hasMatch()) << name.toStdString();
        // Looked up before the insert, so the second use of a name is the one reported.
        EXPECT_FALSE(names.contains(name)) << name.toStdString();
        names.insert(name);
        if (name != "APP_EDITION") EXPECT_FALSE(text.isEmpty()) << name.toStdString();
    }
    EXPECT_EQ(names.size(), 160);
}

TEST(StringsTest, OnlyTheKnownPlaceholdersAppear) {
    const QRegularExpression ph(QStringLiteral("\\{([a-z_]+)\\}"));
    QSet<QString> used;
    for (const auto& [name, text] : S::entries()) {
        for (auto it = ph.globalMatch(text); it.hasNext();) used.insert(it.next().captured(1));
    }
    // Equality works both ways: a misspelt placeholder fails, and so does a listed name that no
    // text uses any more.
    EXPECT_EQ(used, QSet<QString>({"ext", "max_mb", "name", "new_status", "old", "new", "details",
                                   "detail"}));
}

TEST(StringsTest, IdentityAndExactTexts) {
    EXPECT_EQ(S::APP_TITLE, "法務依頼受付 – Varrow");
    EXPECT_EQ(S::APP_VERSION, "1.0.5");
    EXPECT_TRUE(S::APP_EDITION.isEmpty());
    EXPECT_EQ(S::APP_BUILD_STAMP, "20260503-v105");
    EXPECT_EQ(S::TOP_BTN_NEW, "＋ 新規依頼");
    EXPECT_EQ(S::LABEL_NONE, "—");
    // Splitting at line breaks turns each blank line of the message into an empty element, so the
    // paragraph spacing is checked as well.
    EXPECT_EQ(S::SENSITIVE_SUGGEST_MSG.split('\n'),
              QStringList({"入力内容に機微案件の可能性があるキーワードまたは類型が検出されました。",
                           "", "機微案件として登録すると、法務専用フォルダに保管され",
                           "法務ユーザー以外からは案件が見えなくなります。", "",
                           "機微案件として登録しますか？"}));
}

TEST(StringsTest, DisclaimerShape) {
    EXPECT_TRUE(S::DISCLAIMER_NOTICE.endsWith(
        "個別具体的な案件に対する法的助言（リーガルアドバイス）ではありません。"));
    EXPECT_FALSE(S::DISCLAIMER_NOTICE.contains('\n'));
    EXPECT_TRUE(
        S::DISCLAIMER_TEXT.startsWith("【ご利用にあたって】\n本ソフトウェアは Varrow です。"));
    const QStringList sections = S::DISCLAIMER_TEXT.split("\n\n");
    // Six parts are the introduction and five numbered sections. The loop reads up to sections[5],
    // so a wrong count has to stop the test here.
    ASSERT_EQ(sections.size(), 6);
    const char* headings[] = {"1. 利用者の責任", "2. 正確性・完全性の不保証", "3. 損害の免責",
                              "4. 秘密情報・個人情報の取扱い", "5. 専門家への相談"};
    for (int i = 0; i < 5; ++i) {
        const QStringList lines = sections[i + 1].split('\n');
        // Each numbered section is a heading and a body on one line; a line break inside the body
        // would give three lines.
        ASSERT_EQ(lines.size(), 2) << i;
        EXPECT_EQ(lines[0], headings[i]);
    }
}

struct FmtCase {
    const char* what;
    QString text;
    QHash<QString, QString> values;
    QString expected;
};

// Replacement is a single pass over the template. With old = "{new}" and new = "X", the inserted
// "{new}" stays as it is and only the template's own {new} becomes X. Names without a value keep
// their braces, and in "{ {x {y}" only the complete {y} is replaced.
TEST(StringsTest, FmtReplacesNamedPlaceholdersOnly) {
    const FmtCase cases[] = {
        {"size check",
         S::NEW_MSG_SIZE_OVER,
         {{"max_mb", "50"}, {"name", "契約書.pdf"}},
         "ファイルサイズが上限 (50MB) を超えています: 契約書.pdf"},
        {"brackets kept",
         S::STATUS_CHANGE_NOT_ALLOWED,
         {{"old", "完了"}, {"new", "受付"}},
         "「完了」から「受付」への遷移は許可されていません。"},
        {"unnamed placeholder left",
         S::NEW_MSG_SIZE_OVER,
         {{"name", "a.pdf"}},
         "ファイルサイズが上限 ({max_mb}MB) を超えています: a.pdf"},
        {"value not scanned again",
         S::STATUS_CHANGE_NOT_ALLOWED,
         {{"old", "{new}"}, {"new", "X"}},
         "「{new}」から「X」への遷移は許可されていません。"},
        {"extra names ignored",
         S::NEW_MSG_EXT_BLOCKED,
         {{"ext", ".exe"}, {"other", "y"}},
         "許可されていないファイル形式です: .exe"},
        {"multi-line text", S::ERR_CONFIG, {{"detail", "bad key"}}, "設定エラー:\nbad key"},
        {"stray braces", "{ {x {y}", {{"y", "Y"}}, "{ {x Y"},
        {"no placeholder", S::ERR_TITLE, {{"name", "n"}}, "エラー"},
    };
    for (const auto& c : cases) EXPECT_EQ(S::fmt(c.text, c.values), c.expected) << c.what;
}

TEST(StringsTest, IntegrityWarningTakesMultiLineDetails) {
    // The line break inside the value is kept, and the blank lines around the details come from
    // the template.
    EXPECT_EQ(S::fmt(S::INTEGRITY_WARN_MSG, {{"details", "a.pdf: 変更\nb.pdf: 削除"}}),
              "00_Request フォルダ内のファイルに変更が検出されました。\n\n"
              "a.pdf: 変更\nb.pdf: 削除\n\nこの情報は監査ログに記録されます。");
}

TEST(ApprovalReasonLabelsTest, FifteenKeysWithFallBack) {
    using namespace varrow::engine;
    ASSERT_EQ(APPROVAL_REASON_CATEGORY_LABELS.size(), 15u);
    QSet<QString> keys;
    for (const auto& [key, label] : APPROVAL_REASON_CATEGORY_LABELS) keys.insert(key);
    // A repeated key would shrink the set below the 15 entries of the list.
    EXPECT_EQ(keys.size(), 15);
    EXPECT_EQ(APPROVAL_REASON_CATEGORY_LABELS.front().first, "all_conditions_met");
    EXPECT_EQ(APPROVAL_REASON_CATEGORY_LABELS.back().first, "escalated");
    EXPECT_EQ(approval_reason_category_label("liability_clause"), "免責・損害賠償条項の修正が必要");
    EXPECT_EQ(approval_reason_category_label("other"), "その他");
    // A key the list does not know comes back unchanged, so the caller still has something to
    // show.
    EXPECT_EQ(approval_reason_category_label("budget_overrun"), "budget_overrun");
    EXPECT_EQ(approval_reason_category_label(""), "");
}

}  // namespace
