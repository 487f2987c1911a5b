// The comparison window's rules without widgets: the rendered lines of real comparisons with
// their colours, the status label, the export dialogs and the history rows.
#include <gtest/gtest.h>

#include "audit_pack_diff_fixture.h"
#include "ui/audit/audit_pack_diff_model.h"

namespace varrow::testing {
namespace {

using namespace ui::audit_windows;
using Kind = DiffLine::Kind;

// Both sides share one time and one name, so only the id tells them apart and no difference comes
// from here.
Json meta(int id) {
    return Json{{"id", id}, {"generated_at", "2026-05-01T09:30:15.123000"}, {"saved_by", "監査"}};
}
// Uses the engine's real comparison, so these tests also fail if its result and the renderer stop
// fitting together.
Json compare(const Json& a, const Json& b) {
    return engine::compare_audit_packs(a, b, meta(1), meta(2));
}
// The first line whose text starts with `start`; fails the test when there is none.
DiffLine line_starting(const std::vector<DiffLine>& lines, const QString& start) {
    // Order matters: the first match wins, so the start must be long enough to pick the wanted
    // line. Leading blanks count, which separates "  重要度: " of a clause from the summary's
    // "重要度改善".
    for (const DiffLine& l : lines)
        if (l.text.startsWith(start)) return l;
    ADD_FAILURE() << "no line starting with " << start.toStdString();
    // The empty line lets the caller go on to its own checks, which then fail beside this message.
    return {};
}
// Keeps the order of the rendered lines, so comparing the list also checks the order of sections
// or cells.
QStringList texts(const std::vector<DiffLine>& lines, Kind kind) {
    QStringList out;
    for (const DiffLine& l : lines)
        if (l.kind == kind) out << l.text;
    return out;
}

// With no difference and no warning the whole rendering shrinks to a single line. It is compared
// as a whole, so its look is covered as well as its text.
TEST(DiffLines, IdenticalPacksShowOnlyNoChange) {
    const auto lines = render_diff_lines(compare(base_pack(), base_pack()));
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0], (DiffLine{Kind::NoDiff, "変更なし（完全一致）", "#6b7280", true, 12, false}));
}

TEST(DiffLines, TwoRedactedIdenticalPacksShowTheWarningAndAllSections) {
    Json p = base_pack();
    // The packs are still identical, but redaction may hide differences. So the short form is not
    // used, and all six sections follow the warning.
    p["redacted"] = true;
    const auto lines = render_diff_lines(compare(p, p));
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(lines[0].kind, Kind::Warning);
    EXPECT_EQ(lines[0].text, "※注意: 両方が redacted pack です\n内部情報が非開示のため差分が実際より少なく見える可能性があります");
    EXPECT_EQ(lines[0].colour, "#dc2626");
    EXPECT_EQ(texts(lines, Kind::Heading),
              (QStringList{"◆ サマリー", "◆ レビュー実行条件", "◆ アクション集計", "◆ 承認状態",
                           "◆ 抽出モード", "◆ 条項差分"}));
    EXPECT_EQ(line_starting(lines, "条項差分なし").colour, "#6b7280");
    EXPECT_EQ(line_starting(lines, "変更なし条項: ").text, "変更なし条項: 3 件（省略）");
}

TEST(DiffLines, ChangedClausesAndSections) {
    // By hand: c4 is added, c2 removed and c1 changed, while c3 stays the same. c1 goes from HIGH
    // to LOW and from open to accepted, which makes one improvement and one completion.
    const auto lines = render_diff_lines(compare(base_pack(), target_pack()));
    EXPECT_EQ(lines[0].text, "※注意: redacted pack と full pack を比較しています\n差分が実際より少なく見える可能性があります");
    EXPECT_EQ(texts(lines, Kind::Cell),
              (QStringList{"条項追加:  1 件", "条項削除:  1 件", "条項変更:  1 件", "重要度改善: 1 件",
                           "重要度悪化: 0 件", "対応完了:  1 件", "対応悪化:  0 件"}));

    // Expected lines by their start. Grey marks a value that is the same on both sides, and blue
    // the changed counts and decision. A missing value shows as a dash, and a count difference
    // carries its sign, as in 2 → 1 (-1) or ±0.
    const struct {
        const char* start;
        const char* text;
        const char* colour;
        bool bold;
    } expected[] = {
        {"ruleset_version", "ruleset_version: 2.1 → 2.1", "#6b7280", false},
        {"prompt_hash", "prompt_hash: — → —", "#6b7280", false},
        {"未対応 (open)", "未対応 (open): 2 → 1  (-1)", "#3b82f6", false},
        {"修正依頼 (revise)", "修正依頼 (revise): 1 → 0  (-1)", "#3b82f6", false},
        {"許容 (accepted)", "許容 (accepted): 0 → 1  (+1)", "#3b82f6", false},
        {"検討中 (reviewing)", "検討中 (reviewing): 0 → 0  (±0)", "#6b7280", false},
        {"承認判断", "承認判断: 条件付き承認 → 承認  [変更]", "#3b82f6", false},
        {"承認条件", "承認条件: — → —", "#6b7280", false},
        {"抽出モード: ", "抽出モード: 自動（HIGH/MEDIUM） → 自動（HIGH/MEDIUM）", "#6b7280", false},
        {"[+追加]", "[+追加] c4  反社会的勢力の排除  (MEDIUM / 未対応)", "#10b981", true},
        {"          判断理由: ", "          判断理由: 条項なし", "#10b981", false},
        {"[−削除]", "[−削除] c2  秘密保持  (MEDIUM / 修正依頼)", "#ef4444", true},
        {"[変更]", "[変更] c1  損害賠償", "#374151", true},
        {"  重要度: ", "  重要度: HIGH → LOW  ↓改善", "#3b82f6", false},
        {"  対応状況: ", "  対応状況: 未対応 → 許容  ✓対応完了", "#3b82f6", false},
        {"  判断理由 (旧): ", "  判断理由 (旧): 上限なし", "#6b7280", false},
        {"  判断理由 (新): ", "  判断理由 (新): 上限を設定", "#374151", false},
        {"変更なし条項: ", "変更なし条項: 1 件（省略）", "#6b7280", false},
    };
    for (const auto& e : expected) {
        // Both strings hold Japanese text, so they are read as UTF-8; the colour is plain ASCII.
        const DiffLine l = line_starting(lines, QString::fromUtf8(e.start));
        EXPECT_EQ(l.text, QString::fromUtf8(e.text));
        EXPECT_EQ(l.colour, QString::fromLatin1(e.colour)) << e.text;
        EXPECT_EQ(l.bold, e.bold) << e.text;
    }
    EXPECT_EQ(line_starting(lines, "  判断理由 (新): ").point, 8);
    // The text for "no clause differences" must not appear beside real ones.
    EXPECT_FALSE(texts(lines, Kind::Text).contains("条項差分なし"));
}

// One clause whose severity alone changes, with the mark and colour its line should get.
struct SeverityCase {
    const char* name;
    const char* before;
    const char* after;
    const char* text;
    const char* colour;
};
void PrintTo(const SeverityCase& c, std::ostream* os) { *os << c.name; }
class SeverityMarks : public ::testing::TestWithParam<SeverityCase> {};

TEST_P(SeverityMarks, MarkAndColour) {
    const SeverityCase& c = GetParam();
    // All else is equal in the two packs, so the clause counts as changed through its severity
    // only.
    const auto lines =
        render_diff_lines(compare(diff_pack(Json::array({diff_clause("c1", "t", c.before, "open")})),
                                  diff_pack(Json::array({diff_clause("c1", "t", c.after, "open")}))));
    const DiffLine l = line_starting(lines, "  重要度: ");
    EXPECT_EQ(l.text, QString::fromUtf8(c.text));
    EXPECT_EQ(l.colour, QString::fromLatin1(c.colour));
}

// A rise is amber and a fall blue. Case matters to the comparison but not to the weight: "high"
// and "HIGH" differ as text, so a line appears, and as the weight has not dropped it gets the
// upward mark.
INSTANTIATE_TEST_SUITE_P(
    Table, SeverityMarks,
    ::testing::Values(SeverityCase{"low_to_high", "LOW", "HIGH", "  重要度: LOW → HIGH  ↑悪化", "#f59e0b"},
                      SeverityCase{"high_to_low", "HIGH", "LOW", "  重要度: HIGH → LOW  ↓改善", "#3b82f6"},
                      // Equal weights: a deterioration mark, though the summary counts neither.
                      SeverityCase{"letter_case", "high", "HIGH", "  重要度: high → HIGH  ↑悪化", "#f59e0b"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(DiffLines, LongTextsAreCut) {
    // Strings on either side of the 40 character limit: 41 must be cut and marked with an
    // ellipsis, 40 must pass whole.
    const QString c41 = QString(41, QChar(0x6761));
    const QString c40 = QString(40, QChar(0x6761));
    Json a = diff_pack(Json::array({diff_clause("c1", "t", "LOW", "open", "")}));
    // The reason is far over its own limit of 60. It is cut to 60 characters without an ellipsis,
    // unlike the conditions.
    Json b = diff_pack(Json::array({diff_clause("c1", "t", "LOW", "open", QString(100, 'r').toUtf8().constData())}),
                       "conditional", c41.toUtf8().constData());
    b["approval_summary"]["decision_note"] = c40.toStdString();
    const auto lines = render_diff_lines(compare(a, b));
    EXPECT_EQ(line_starting(lines, "承認条件").text, "承認条件: — → " + c40 + "…  [変更]");
    // Conditions can be long even after the cut, so their line has to be allowed to wrap.
    EXPECT_TRUE(line_starting(lines, "承認条件").wrap);
    EXPECT_EQ(line_starting(lines, "判断メモ").text, "判断メモ: — → " + c40 + "  [変更]");
    EXPECT_EQ(line_starting(lines, "  判断理由 (新): ").text, "  判断理由 (新): " + QString(60, 'r'));
    // The old pack has a reason entry with empty text, and this is shown as a dash like a missing
    // one.
    EXPECT_EQ(line_starting(lines, "  判断理由 (旧): ").text, "  判断理由 (旧): —");
}

TEST(DiffLines, MissingFlagCountsAsADifference) {
    Json d = compare(base_pack(), base_pack());
    // Without the flag the renderer cannot know that the packs are equal, so it shows all six
    // sections instead of claiming no change.
    d["summary"].erase("has_any_diff");
    EXPECT_EQ(texts(render_diff_lines(d), Kind::Heading).size(), 6);
}

TEST(DiffLines, SelectionChanges) {
    Json a = base_pack();
    Json b = base_pack();
    b["selection_mode"] = "selected";
    // Given as c2, c1 on purpose: the line must list them sorted, as c1, c2.
    b["audit_selections"] = Json::array({Json{{"clause_id", "c2"}}, Json{{"clause_id", "c1"}}});
    const auto lines = render_diff_lines(compare(a, b));
    EXPECT_EQ(line_starting(lines, "抽出モード: ").text, "抽出モード: 自動（HIGH/MEDIUM） → 選択モード  [変更]");
    // A changed extraction mode is amber, where a changed decision or count is blue.
    EXPECT_EQ(line_starting(lines, "抽出モード: ").colour, "#f59e0b");
    EXPECT_EQ(line_starting(lines, "  [+選択追加] ").text, "  [+選択追加] c1, c2");
    EXPECT_EQ(line_starting(lines, "  [+選択追加] ").colour, "#10b981");
}

struct StatusCase {
    const char* name;
    // No value stands for a record that could not be read, which is different from a record with
    // an empty status.
    std::optional<Json> meta;
    StatusLook look;
};
void PrintTo(const StatusCase& c, std::ostream* os) { *os << c.name; }
class StatusLabel : public ::testing::TestWithParam<StatusCase> {};

// The id 12 is the same for all cases, so each expected text contains #12.
TEST_P(StatusLabel, TextAndColours) { EXPECT_EQ(saved_status(12, GetParam().meta), GetParam().look); }

// An empty status counts as pending, and an unknown one is shown as it is. The approved case also
// has a confirmer, and the label must take the approver's name. An empty name becomes a dash.
INSTANTIATE_TEST_SUITE_P(
    Table, StatusLabel,
    ::testing::Values(
        StatusCase{"unreadable", std::nullopt, {"保存済み #12（読み込み失敗）", "#f1f5f9", "#94a3b8", false}},
        StatusCase{"pending", Json{{"approval_status", "pending"}}, {"保存済み #12（未確認）", "#f1f5f9", "#475569", true}},
        StatusCase{"empty", Json{{"approval_status", ""}}, {"保存済み #12（未確認）", "#f1f5f9", "#475569", true}},
        StatusCase{"confirmed",
                   Json{{"approval_status", "confirmed"}, {"confirmed_by", "確認 一郎"}},
                   {"確認済み #12  by 確認 一郎", "#dbeafe", "#1d4ed8", true}},
        StatusCase{"approved",
                   Json{{"approval_status", "approved"}, {"approved_by", "承認 次郎"}, {"confirmed_by", "x"}},
                   {"承認済み #12  by 承認 次郎", "#dcfce7", "#15803d", true}},
        StatusCase{"rejected_without_name", Json{{"approval_status", "rejected"}, {"approved_by", ""}},
                   {"差戻し #12  by —", "#fee2e2", "#b91c1c", true}},
        StatusCase{"other", Json{{"approval_status", "archived"}}, {"保存済み #12（archived）", "#f1f5f9", "#475569", true}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(ExportDialogs, NamesTitlesAndFilters) {
    const ExportDialog md = markdown_export("VQ-1");
    EXPECT_EQ(md.title, "差分 Markdown を保存");
    EXPECT_EQ(md.proposed_name, "diff_VQ-1.md");
    EXPECT_EQ(md.filter, "Markdown (*.md);;テキスト (*.txt);;すべて (*.*)");
    EXPECT_EQ(html_export("VQ-1").proposed_name, "diff_VQ-1.html");

    // The last argument says whether PDF can be produced. When it is false the title, name and
    // suffix all change to HTML, so the file's ending matches its content.
    const ExportDialog pdf = pdf_export("VQ-1", "executive", true);
    EXPECT_EQ(pdf.title, "差分 PDF を保存");
    EXPECT_EQ(pdf.proposed_name, "diff_VQ-1_executive.pdf");
    EXPECT_EQ(pdf.filter, "PDF (*.pdf);;すべて (*.*)");
    // An empty mode falls back to "full" in the proposed name.
    const ExportDialog no_renderer = pdf_export("VQ-1", "", false);
    EXPECT_EQ(no_renderer.title, "差分 HTML を保存（PDF 非対応のため HTML 出力）");
    EXPECT_EQ(no_renderer.proposed_name, "diff_VQ-1_full.html");
    EXPECT_EQ(no_renderer.default_suffix, ".html");

    EXPECT_EQ(record_pdf_export("VQ-1", 7, true).title, "差分 #7 PDF を保存");
    // The proposed name for a saved comparison carries the record's number, which keeps several
    // exports of one case apart.
    const ExportDialog record = record_pdf_export("VQ-1", 7, false);
    EXPECT_EQ(record.title, "差分 #7 HTML を保存（PDF 非対応）");
    EXPECT_EQ(record.proposed_name, "diff_VQ-1_7.html");

    // A case number with separators still gives one file name.
    EXPECT_EQ(markdown_export("A/B:C").proposed_name, "diff_A_B_C.md");
}

TEST(HistoryRows, CellsAndColours) {
    // The summary leaves out clause_removed, which must then show as 0. The saved time has a
    // fraction of a second and is cut to minutes.
    const Json r = {{"id", 4},
                    {"saved_at", "2026-05-03T10:15:42.5"},
                    {"saved_by", ""},
                    {"base_audit_pack_record_id", 1},
                    {"target_audit_pack_record_id", 2},
                    {"summary", {{"has_any_diff", true}, {"clause_added", 2}, {"clause_changed", 1}}},
                    {"approval_status", "rejected"},
                    {"confirmed_by", ""},
                    {"approved_by", "差戻し 三郎"}};
    const HistoryRow row = history_row(r);
    EXPECT_EQ(row.cells, (QStringList{"4", "2026-05-03 10:15", "—", "1", "2", "あり", "2", "0", "1",
                                      "差戻し", "—", "差戻し 三郎"}));
    // The row takes the colours of its review status, here those of a rejection.
    EXPECT_EQ(row.colours, (RowColours{"#fee2e2", "#b91c1c"}));
    // The first cell is read back as a number, so it must hold the bare id and nothing else.
    EXPECT_EQ(record_id_of(row.cells[0]), 4);

    // The row for an empty history still has all 12 cells. Its first cell gives no id, so it
    // cannot be taken for a record.
    const HistoryRow none = no_history_row();
    EXPECT_EQ(none.cells.size(), 12);
    EXPECT_EQ(none.cells[1], "保存済みの差分履歴はありません");
    EXPECT_FALSE(none.colours.has_value());
    EXPECT_FALSE(record_id_of(none.cells[0]).has_value());
}

TEST(HistoryRows, StatusDisplayTable) {
    // Column text and background for each status. An empty status equals pending, and an unknown
    // one keeps its own text with the neutral background.
    const struct {
        const char* status;
        const char* shown;
        const char* bg;
    } table[] = {{"pending", "未確認", "#f1f5f9"}, {"", "未確認", "#f1f5f9"},
                 {"confirmed", "確認済", "#dbeafe"}, {"approved", "承認済", "#dcfce7"},
                 {"rejected", "差戻し", "#fee2e2"}, {"archived", "archived", "#f1f5f9"}};
    for (const auto& t : table) {
        EXPECT_EQ(review_status_display(t.status), QString::fromUtf8(t.shown)) << t.status;
        EXPECT_EQ(review_status_colours(t.status).background, t.bg) << t.status;
    }
}

// The same entry is shown twice: without a saver the brackets hold a dash, afterwards the name.
// Seconds and fraction are dropped from the time.
TEST(PackChoices, EntryText) {
    engine::AuditPackHistoryEntry e;
    e.id = 3;
    e.generated_at = QStringLiteral("2026-05-02T09:00:00.250000");
    EXPECT_EQ(pack_choice_text(e), "#3  2026-05-02 09:00  (—)");
    e.saved_by = QStringLiteral("監査 太郎");
    EXPECT_EQ(pack_choice_text(e), "#3  2026-05-02 09:00  (監査 太郎)");
    EXPECT_EQ(action_display(""), "—");
    EXPECT_EQ(action_display("reviewing"), "検討中");
    // An action without a known label is shown unchanged, so it stays visible.
    EXPECT_EQ(action_display("custom"), "custom");
}

}  // namespace
}  // namespace varrow::testing
