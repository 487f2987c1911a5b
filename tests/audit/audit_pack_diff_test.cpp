// The comparison of two packs (matching, weights, counts), its hash and integrity block, the
// reports checked with xmllint and pdftotext, the PDF fallback, and the saved comparison
// records with their review status.
#include <gtest/gtest.h>

#include <QFile>
#include <QFileInfo>

#include "audit/pdf_renderer.h"
#include "engine/layer5_execution/audit_diff_export.h"
#include "engine/layer5_execution/audit_diff_record.h"
#include "engine/layer5_execution/audit_pack_diff.h"
#include "pack_fixture.h"
#include "ui/audit/qt_pdf_renderer.h"

namespace varrow::testing {
namespace {

using namespace engine;
using test::run_tool;

// Every text key is set even when its argument is empty, and reasons always holds exactly one
// entry. A test that needs a missing key has to build its object by hand.
Json clause(const char* id, const char* sev, const char* action = "open", const char* title = "",
            const char* reason = "") {
    Json c = Json::object();
    c["clause_id"] = id;
    c["clause_title"] = title;
    c["severity"] = sev;
    c["action_status"] = action;
    c["reasons"] = Json::array({Json{{"reason", reason}}});
    return c;
}
// The pack has nothing but its clauses. The comparison has to treat the other sections as absent
// on both sides, so they add no difference of their own.
Json pack_of(Json clauses) {
    Json p = Json::object();
    p["clause_details"] = std::move(clauses);
    return p;
}
// The two sides get different record ids from diff_of, yet comparing a pack with itself must
// report no difference: the record's details are carried into the result but not compared.
Json meta(int id) { return Json{{"id", id}, {"generated_at", "2026-05-01T09:30:15.123000"}, {"saved_by", "監査"}}; }
Json diff_of(const Json& a, const Json& b) { return compare_audit_packs(a, b, meta(1), meta(2)); }

TEST(PackDiff, IdenticalPacksHaveNoDifference) {
    const Json p = pack_of(Json::array({clause("c1", "HIGH"), clause("c2", "LOW")}));
    const Json d = diff_of(p, p);
    EXPECT_FALSE(d["summary"]["has_any_diff"].get<bool>());
    EXPECT_EQ(d["clause_details_diff"]["unchanged_count"], 2);
    EXPECT_TRUE(d["warnings"].empty());
    EXPECT_EQ(d["pack_a"]["id"], 1);
    EXPECT_FALSE(d["pack_a"]["is_redacted"].get<bool>());
}

TEST(PackDiff, ClauseKeys) {
    NormalizedClause c;
    // The key is taken from the first of these that is not blank: the id, the number, the first 30
    // characters of the title, the position. Both the full-width space U+3000 and the ordinary one
    // are trimmed. Since an id is present here, the position 0 plays no part.
    c.clause_id = QStringLiteral("\u3000c1 ");
    EXPECT_EQ(build_clause_key(c, 0), "c1");
    c.clause_id.clear();
    c.clause_no = QStringLiteral(" 5 ");
    EXPECT_EQ(build_clause_key(c), "no:5");
    c.clause_no.clear();
    // The 40 characters are cut to 30 for the key, so longer titles that differ only after that
    // point are taken for the same clause.
    c.clause_title = QString(40, QChar(0x6761));
    EXPECT_EQ(build_clause_key(c), "title:" + QString(30, QChar(0x6761)));
    c.clause_title.clear();
    EXPECT_EQ(build_clause_key(c, 3), "idx:3");
    EXPECT_EQ(build_clause_key(c), "idx:unknown");

    // Trimmed ids match; the change is named by the old pack's untrimmed id.
    const Json d = diff_of(pack_of(Json::array({clause(" c1 ", "HIGH")})),
                           pack_of(Json::array({clause("c1", "LOW")})));
    ASSERT_EQ(d["clause_details_diff"]["changed"].size(), 1u);
    EXPECT_EQ(d["clause_details_diff"]["changed"][0]["clause_id"], " c1 ");
    EXPECT_EQ(d["summary"]["severity_improved"], 1);

    // Two untitled, id-less clauses at positions 2 and 3 of one pack: idx keys, stubs named
    // "idx:unknown"; equal 30-character titles share a key and the earlier one drops out.
    const QString t = QString(30, QChar('t'));
    // The keys of the old side are k, title: with thirty t, idx:2 and idx:3; the new side has only
    // the first two. So k is unchanged, the titled clause goes from LOW to HIGH as one change
    // although the titles end in 1 and 2, and the last two are removed. The temporary UTF-8
    // buffers live until the end of the statement, by which time clause() has copied the text.
    Json only_a = Json::array({clause("k", "LOW"), clause("", "LOW", "open", (t + "1").toUtf8().constData()),
                               clause("", "LOW"), clause("", "LOW")});
    only_a[1]["clause_id"] = "";
    Json b = Json::array({clause("k", "LOW"), clause("", "HIGH", "open", (t + "2").toUtf8().constData())});
    const Json d2 = diff_of(pack_of(only_a), pack_of(b));
    const Json& removed = d2["clause_details_diff"]["removed"];
    ASSERT_EQ(removed.size(), 2u);
    EXPECT_EQ(removed[0]["clause_id"], "idx:unknown");
    EXPECT_EQ(d2["clause_details_diff"]["changed"].size(), 1u);  // the title key, compared once
    EXPECT_EQ(d2["clause_details_diff"]["unchanged_count"], 1);
}

// One row of the table: the severity and action of a single clause on both sides, then the four
// counts expected in the summary.
struct ChangeCase {
    const char* name;
    const char* sev_before;
    const char* sev_after;
    const char* act_before;
    const char* act_after;
    int improved, worsened, resolved, act_worsened;
};
// GoogleTest finds this by argument lookup and prints the row's name. Without it the failure
// output would show the raw bytes of the struct, including its pointers.
void PrintTo(const ChangeCase& c, std::ostream* os) { *os << c.name; }
class ChangeCounts : public ::testing::TestWithParam<ChangeCase> {};

TEST_P(ChangeCounts, SeverityAndActionCounts) {
    const ChangeCase& c = GetParam();
    const Json d = diff_of(pack_of(Json::array({clause("c", c.sev_before, c.act_before)})),
                           pack_of(Json::array({clause("c", c.sev_after, c.act_after)})));
    const Json& s = d["summary"];
    // The clause counts as changed in every row, even where all four counts are zero. Any
    // difference in the text makes a change, while the counts follow the weights: "high" and
    // "HIGH" differ as text but weigh the same.
    EXPECT_EQ(s["clause_changed"], 1);
    EXPECT_EQ(s["severity_improved"], c.improved);
    EXPECT_EQ(s["severity_worsened"], c.worsened);
    EXPECT_EQ(s["action_resolved"], c.resolved);
    EXPECT_EQ(s["action_worsened"], c.act_worsened);
}

// The action counts are not symmetrical. Going from revise to reviewing counts as nothing, the way
// back counts as worsened, and only reaching accepted counts as resolved here. An empty severity
// weighs the same as NONE. The names become part of the test names, so they must be unique and use
// only letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(
    Table, ChangeCounts,
    ::testing::Values(ChangeCase{"letter_case_severity", "high", "HIGH", "open", "open", 0, 0, 0, 0},
                      ChangeCase{"none_to_empty", "NONE", "", "open", "open", 0, 0, 0, 0},
                      ChangeCase{"worse_severity", "LOW", "HIGH", "open", "open", 0, 1, 0, 0},
                      ChangeCase{"letter_case_action", "LOW", "LOW", "Accepted", "accepted", 0, 0, 0, 0},
                      ChangeCase{"revise_to_reviewing", "LOW", "LOW", "revise", "reviewing", 0, 0, 0, 0},
                      ChangeCase{"reviewing_to_revise", "LOW", "LOW", "reviewing", "revise", 0, 0, 0, 1},
                      ChangeCase{"pending_to_accepted", "LOW", "LOW", "pending", "accepted", 0, 0, 1, 0},
                      ChangeCase{"pending_to_open", "LOW", "LOW", "pending", "open", 0, 0, 0, 1}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(PackDiff, OddValuesReadAsEmptyAndRedactionWarns) {
    Json a = Json::object();
    // A number given as text, a fraction and an array are not usable counts and read as 0. The
    // other side has open 0 and lacks the remaining fields, so no field changes. The numeric
    // approval status likewise reads as empty.
    a["action_summary"] = Json{{"open", "3"}, {"revise", 1.5}, {"accepted", Json::array()}};
    a["approval_summary"] = Json{{"approval_status", 5}};
    Json b = Json::object();
    b["action_summary"] = Json{{"open", 0}};
    // A null mode and an absent one both read as "auto", so the two sides agree.
    b["selection_mode"] = nullptr;
    b["redacted"] = true;
    const Json d = diff_of(a, b);
    EXPECT_FALSE(d["action_summary_diff"]["changed"].get<bool>());
    EXPECT_EQ(d["selection_mode_diff"]["before"], "auto");
    EXPECT_FALSE(d["summary"]["has_any_diff"].get<bool>());
    ASSERT_EQ(d["warnings"].size(), 1u);
    EXPECT_EQ(d["warnings"][0], "※注意: redacted pack と full pack を比較しています\n差分が実際より少なく見える可能性があります");
    EXPECT_TRUE(d["pack_b"]["is_redacted"].get<bool>());
    // The number 1 counts as redacted just like true, so both sides are now redacted and the
    // warning changes its text. The rfind call with position 0 tests for a prefix.
    a["redacted"] = 1;
    EXPECT_EQ(diff_of(a, b)["warnings"][0].get<std::string>().rfind("※注意: 両方が redacted pack です", 0), 0u);

    // Swapping the sides swaps added with removed and improved with worsened.
    const Json x = pack_of(Json::array({clause("c1", "HIGH"), clause("c2", "LOW")}));
    const Json y = pack_of(Json::array({clause("c1", "LOW"), clause("c3", "LOW")}));
    const Json xy = diff_of(x, y), yx = diff_of(y, x);
    EXPECT_EQ(xy["clause_details_diff"]["added"], yx["clause_details_diff"]["removed"]);
    EXPECT_EQ(xy["summary"]["severity_improved"], yx["summary"]["severity_worsened"]);
}

TEST(PackDiff, HashSortsKeysAndFollowsEveryCharacter) {
    const Json d = diff_of(pack_of(Json::array({clause("c1", "HIGH")})), pack_of(Json::array()));
    const QString text = diff_json_text(d);
    // The hash is taken over this text, so the sorted keys and the blank after each comma and
    // colon are part of the contract: a change in spacing alone would give saved comparisons
    // another hash.
    EXPECT_TRUE(text.startsWith(R"({"action_summary_diff": {"changed": false, "fields": [{"after": 0, "before": 0, "delta": 0, "field": "open"})"));
    EXPECT_EQ(compute_diff_hash(d).size(), 64);
    Json other = d;
    // The true value is 1, as c1 is missing on the new side. Changing that one digit must be
    // enough to change the hash.
    other["summary"]["clause_removed"] = 2;
    EXPECT_NE(compute_diff_hash(d), compute_diff_hash(other));

    // An empty result must not throw: ids become null, flags false and counts 0. The block still
    // gets its own time, marked as UTC by the Z.
    const Json block = build_diff_integrity_block(Json::object());
    EXPECT_TRUE(block["base_record_id"].is_null());
    EXPECT_FALSE(block["has_any_diff"].get<bool>());
    EXPECT_EQ(block["clause_added"], 0);
    EXPECT_TRUE(QString::fromStdString(block["generated_at"].get<std::string>()).endsWith('Z'));
}

TEST(PackDiff, MetaValueFormatting) {
    EXPECT_EQ(_fmt_meta_val(nullptr), "—");
    EXPECT_EQ(_fmt_meta_val(""), "—");
    // Zero is a value and is printed; only null and the empty text become a dash.
    EXPECT_EQ(_fmt_meta_val(0), "0");
    EXPECT_EQ(_fmt_meta_val("2025-04-01T09:30:15.123456"), "2025-04-01 09:30");
    // A long text containing a T is treated like a timestamp: the first 16 characters are kept and
    // each T becomes a blank. That turns 2025-04-01T09:30:15.123456 into the date and minute, but
    // cuts this name after "Tes" plus one letter. The seven characters of "short T" are too few
    // and stay as they are.
    EXPECT_EQ(_fmt_meta_val("Tanaka Taro Tests note"), " anaka  aro  est");  // every T blanked
    EXPECT_EQ(_fmt_meta_val("short T"), "short T");
}

class DiffReports : public PackDbTest {
  protected:
    // Seven changed clauses of severities LOW, HIGH, MEDIUM, HIGH, NONE, LOW, MEDIUM, one added.
    Json seven_changes() {
        const char* sev[] = {"LOW", "HIGH", "MEDIUM", "HIGH", "NONE", "LOW", "MEDIUM"};
        Json a = Json::array(), b = Json::array();
        // Every clause changes both its title and its action: c0 goes to accepted, the others to
        // revise. Severities stay the same, so the order of the key changes can be checked by
        // severity alone. The angle brackets in the new title serve the escaping checks.
        for (int i = 0; i < 7; ++i) {
            const std::string id = "c" + std::to_string(i);
            a.push_back(clause(id.c_str(), sev[i], "open", "旧"));
            b.push_back(clause(id.c_str(), sev[i], i == 0 ? "accepted" : "revise", "<新>"));
        }
        // The 100 letters here and the 60 in the approval conditions below are longer than the
        // limits that the reports apply, so the tests can see where each is cut.
        b.push_back(clause("new", "HIGH", "open", "追加", std::string(100, 'r').c_str()));
        Json pa = pack_of(a), pb = pack_of(b);
        pa["approval_summary"] = Json{{"approval_status", "conditional"}, {"approval_conditions", std::string(60, 'x')}};
        pb["approval_summary"] = Json{{"approval_status", "approved"}};
        pb["redacted"] = true;
        return diff_of(pa, pb);
    }
    // The note has a T and more than 16 characters, so the reports format it like a timestamp:
    // "Confirmed by Tanaka today" comes out as "Confirmed by", two blanks and "an".
    Json status_meta(const char* status) {
        return Json{{"id", 4}, {"case_id", "VQ-1"}, {"saved_at", "2025-04-01T09:30:15.123456"}, {"saved_by", "保存者"},
                    {"approval_status", status}, {"confirmation_note", "Confirmed by Tanaka today"}};
    }
};

TEST_F(DiffReports, NoDifferenceTexts) {
    const Json p = pack_of(Json::array({clause("c1", "HIGH")}));
    const Json d = diff_of(p, p);
    const QString full = export_diff_as_markdown(d, std::nullopt, "full", "VQ-1");
    EXPECT_TRUE(full.contains("## Summary\n\n**変更なし（完全一致）**\n"));
    EXPECT_TRUE(full.contains("| 差分あり | No (完全一致) |"));
    EXPECT_TRUE(full.contains("- **Case ID**: VQ-1"));
    EXPECT_TRUE(full.endsWith(" |\n\n"));
    // The executive template has its own wording with full-width brackets, whereas the full one
    // uses ASCII brackets, so the two texts can't share one expected string.
    EXPECT_TRUE(export_diff_as_markdown(d, std::nullopt, "executive").contains("No（完全一致）"));
    EXPECT_TRUE(export_diff_as_html(d).contains("<div class=\"no-diff\">変更なし（完全一致）</div>"));
}

TEST_F(DiffReports, MarkdownReportsOfManyChanges) {
    const Json d = seven_changes();
    const QString exec = export_diff_as_markdown(d, std::nullopt, "executive");
    const QStringList lines = exec.split('\n');
    // Skips the heading and the blank line after it, which gives the index of the first listed
    // clause.
    const int first = lines.indexOf("## 主要な変更条項 (Key Changes)") + 2;
    QStringList ids;
    for (int i = first; i < first + 5; ++i) ids << lines[i].section('`', 1, 1);
    // HIGH comes first, then MEDIUM, then LOW, and clauses of equal severity keep their order in
    // the pack. The list stops at five of the seven changes, leaving c5 (LOW) and c4 (NONE) for
    // the line that counts the other 2.
    EXPECT_EQ(ids, (QStringList{"c1", "c3", "c2", "c6", "c0"}));
    EXPECT_EQ(lines[first + 5], "- ...他 2 件（full 出力参照）");
    EXPECT_EQ(lines[first + 6], "- **[追加]** 1 件の条項が追加されました");
    // The warning has two lines. The executive report puts the quote mark before the first only,
    // while the full report marks both, as checked further down.
    EXPECT_TRUE(exec.contains("> ※注意: redacted pack と full pack を比較しています\n差分が実際より"));
    EXPECT_TRUE(exec.contains("- 承認判断: 条件付き承認 → 承認　**[変更]**"));

    const QString full = export_diff_as_markdown(d);
    EXPECT_TRUE(full.contains("> ※注意: redacted pack と full pack を比較しています\n> 差分が実際より"));
    // The reason is cut to 80 of its 100 characters with no ellipsis. The approval conditions on
    // the next line appear in full in Markdown, while the HTML report shortens them to 50
    // characters and an ellipsis.
    EXPECT_TRUE(full.contains("  - 判断理由: " + QString(80, 'r') + "\n"));
    EXPECT_TRUE(full.contains("- 承認条件: " + QString(60, 'x') + " → —　**[変更]**"));
    EXPECT_TRUE(full.contains("- 対応状況: 未対応 → 許容　✓対応完了"));
    EXPECT_TRUE(full.contains("#### `c1` <新>"));  // Markdown writes titles unchanged
    EXPECT_TRUE(full.contains("- **Case ID**: —"));
}

TEST_F(DiffReports, HtmlReportsParseAndEscape) {
    const Json d = seven_changes();
    // Both templates must pass the same checks, so the template's name is added to each message to
    // show which one failed.
    for (const char* tmpl : {"full", "executive"}) {
        const QString html = export_diff_as_html(d, status_meta("confirmed"), tmpl);
        const QString file = path(QStringLiteral("%1.html").arg(tmpl));
        QFile f(file);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(html.toUtf8());
        f.close();
        const auto lint = run_tool("xmllint", {"--html", "--noout", file});
        EXPECT_EQ(lint.exit_code, 0) << tmpl << lint.output.toStdString();
        EXPECT_TRUE(html.contains("&lt;新&gt;")) << tmpl;
        EXPECT_FALSE(html.contains("<新>")) << tmpl;
        EXPECT_TRUE(html.contains("status-block status-confirmed")) << tmpl;
        EXPECT_TRUE(html.contains("<td>確認済み</td>")) << tmpl;
        EXPECT_TRUE(html.contains("<td>Confirmed by  an</td>")) << tmpl;
    }
    const QString full = export_diff_as_html(d);
    EXPECT_TRUE(full.contains("<td>" + QString(50, 'x') + "…</td>"));
    EXPECT_TRUE(full.contains(QString(80, 'r') + "</td>"));
    EXPECT_FALSE(full.contains(QString(81, 'r')));
    // An empty status takes the style of a pending record, but its label says that nothing is set.
    EXPECT_TRUE(export_diff_as_html(d, status_meta("")).contains("status-pending"));
    EXPECT_TRUE(export_diff_as_html(d, status_meta("")).contains("<td>未設定</td>"));
}

TEST_F(DiffReports, PdfAndItsHtmlFallback) {
    const Json d = seven_changes();
    ui::register_qt_pdf_renderer();
    ASSERT_TRUE(is_pdf_renderer_available());
    const QString pdf = path("report.pdf");
    ASSERT_TRUE(save_diff_pdf(d, pdf, status_meta("pending")));
    const QString text = pdf_text(pdf);
    EXPECT_TRUE(text.contains("Audit Pack Diff Report")) << text.toStdString();
    EXPECT_TRUE(text.contains("Diff Record Status"));
    EXPECT_TRUE(text.contains(QStringLiteral("生成日時")));
    EXPECT_EQ(test::stand_ins(text), QString()) << text.toStdString();

    // Stays in force for the rest of the test, so every call below takes the path without a
    // renderer.
    audit::ScopedPdfRendererSwitch off(false);
    EXPECT_FALSE(is_pdf_renderer_available());
    const auto [bytes, message] = export_diff_pdf_bytes(d);
    EXPECT_FALSE(bytes.has_value());
    EXPECT_TRUE(message.has_value());
    const QString x = path("x.pdf");
    // The result tells whether a PDF was written, so it is false even though an HTML report is
    // saved beside the requested path. The unknown template name falls back to the full one, which
    // the heading below confirms.
    EXPECT_FALSE(save_diff_pdf(d, x, std::nullopt, "other"));
    EXPECT_FALSE(QFileInfo::exists(x));
    QFile html(path("x.html"));
    ASSERT_TRUE(html.open(QIODevice::ReadOnly));
    EXPECT_TRUE(html.readAll().contains("<h1>Audit Pack Diff Report</h1>"));  // the full template
    html.close();
    // An existing file of that name is not the user's choice: it stays.
    QFile::remove(path("x.html"));
    QFile keep(path("x.html"));
    ASSERT_TRUE(keep.open(QIODevice::WriteOnly));
    keep.write("mine");
    keep.close();
    // Fails as before, but this time x.html already exists and must keep its content, so no HTML
    // report is written either.
    EXPECT_FALSE(save_diff_pdf(d, x));
    ASSERT_TRUE(keep.open(QIODevice::ReadOnly));
    EXPECT_EQ(keep.readAll(), "mine");
    // Only an extension in the last part of the path is replaced; the dot in the folder b.c is
    // left alone. The leading dot of a hidden file does not start an extension, so .html is
    // appended there.
    EXPECT_EQ(_to_html_path("/a/b.c/report.pdf"), "/a/b.c/report.html");
    EXPECT_EQ(_to_html_path("/a/.hidden"), "/a/.hidden.html");
    EXPECT_EQ(_to_html_path("noext"), "noext.html");
}

TEST_F(DiffReports, SavedPacksLoadAndPairUp) {
    EXPECT_EQ(get_latest_two_audit_pack_records("VQ-20"), std::make_pair(std::optional<Json>(), std::optional<Json>()));
    reviewed_case("VQ-20");
    const auto a = save_audit_pack("VQ-20");
    auto two = get_latest_two_audit_pack_records("VQ-20");
    // The pair holds the older record first and the newer second. A single record fills the second
    // place, so a caller must check the first one before comparing.
    EXPECT_FALSE(two.first.has_value());
    ASSERT_TRUE(two.second.has_value());
    EXPECT_EQ((*two.second)["id"], *a);
    const auto b = save_audit_pack("VQ-20");
    two = get_latest_two_audit_pack_records("VQ-20");
    EXPECT_EQ((*two.first)["id"], *a);
    EXPECT_EQ((*two.second)["id"], *b);
    const auto pa = load_audit_pack_by_id(*a);
    ASSERT_TRUE(pa.has_value());
    EXPECT_EQ((*pa)["case_info"]["case_id"], "VQ-20");
    EXPECT_FALSE(load_audit_pack_by_id(9999).has_value());
    {
        auto s = SessionLocal();
        // The fixed id 1 relies on the first pack saved in this test's database getting that id.
        // The load below must then give nothing, the same result as for an id that does not exist.
        s->db().exec("UPDATE audit_pack_records SET json_blob = 'not json' WHERE id = 1");
    }
    EXPECT_FALSE(load_audit_pack_by_id(*a).has_value());
}

class DiffRecords : public PackDbTest {
  protected:
    // One clause goes from HIGH to LOW, so the comparison always has a difference. With redacted
    // set only the new side is marked, which makes the comparison a mixed one.
    Json sample(bool redacted = false) {
        Json b = pack_of(Json::array({clause("c1", "LOW")}));
        if (redacted) b["redacted"] = true;
        return diff_of(pack_of(Json::array({clause("c1", "HIGH")})), b);
    }
    // Reads the record afresh from the database at each call. The optional is not checked, so the
    // id must belong to a saved record.
    QString status(qint64 id) {
        return QString::fromStdString((*load_audit_pack_diff_record(id))["meta"]["approval_status"].get<std::string>());
    }
};

TEST_F(DiffRecords, SavedRecordsKeepTheirHash) {
    const Json d = sample();
    const auto first = save_audit_pack_diff_record("VQ-1", 1, 2, d, QStringLiteral("保存者"));
    const auto second = save_audit_pack_diff_record("VQ-1", 1, 2, d);
    ASSERT_TRUE(first && second);
    const auto loaded = load_audit_pack_diff_record(*first);
    ASSERT_TRUE(loaded.has_value());
    const Json& m = (*loaded)["meta"];
    // The hash has to survive the trip through the database: parsing the stored text and writing
    // it again must give the same bytes as the original result.
    EXPECT_EQ(m["hash_value"], compute_diff_hash((*loaded)["diff_result"]).toStdString());
    EXPECT_EQ(m["hash_value"], compute_diff_hash(d).toStdString());
    EXPECT_EQ(m["approval_status"], "pending");
    EXPECT_EQ(m["saved_by"], "保存者");
    EXPECT_FALSE(m["is_redacted_mixed"].get<bool>());
    const QString db = engine::config().db_path;
    // One distinct hash over two rows: the hash covers the comparison only, so the saver's name
    // and the time of saving do not affect it.
    EXPECT_EQ(sqlite_out({db, "SELECT COUNT(DISTINCT hash_value) || '/' || COUNT(*) FROM audit_pack_diff_records"}), "1/2");
    const QString blob = path("diff.json");
    sqlite_out({db, QStringLiteral("SELECT writefile('%1', diff_json_blob) FROM audit_pack_diff_records WHERE id = %2")
                        .arg(blob)
                        .arg(*first)});
    EXPECT_EQ(run_tool("sha256sum", {blob}).output.section(' ', 0, 0).toStdString(), m["hash_value"]);
    const auto mixed = save_audit_pack_diff_record("VQ-1", 1, 3, sample(true));
    EXPECT_TRUE((*load_audit_pack_diff_record(*mixed))["meta"]["is_redacted_mixed"].get<bool>());
    EXPECT_FALSE(load_audit_pack_diff_record(999).has_value());

    access::set_current_session(make_session(5, {"auditor"}));
    // As with saved packs, the user of the session takes precedence over the name passed in.
    const auto by_session = save_audit_pack_diff_record("VQ-1", 1, 2, d, QStringLiteral("入力"));
    EXPECT_EQ((*load_audit_pack_diff_record(*by_session))["meta"]["saved_by"], "利用者5");
}

TEST_F(DiffRecords, ReviewStatusMoves) {
    const qint64 id = *save_audit_pack_diff_record("VQ-2", 1, 2, sample());
    EXPECT_TRUE(has_unconfirmed_diff("VQ-2"));
    EXPECT_TRUE(mark_audit_pack_diff_confirmed(id, "確認者", QStringLiteral("見た")));
    EXPECT_EQ(status(id), "confirmed");
    EXPECT_FALSE(has_unconfirmed_diff("VQ-2"));
    EXPECT_TRUE(mark_audit_pack_diff_approved(id, "承認者"));
    // Confirming an approved record stores the new confirmer but does not lower the status back to
    // confirmed.
    EXPECT_TRUE(mark_audit_pack_diff_confirmed(id, "別の確認者"));
    EXPECT_EQ(status(id), "approved");
    EXPECT_EQ((*load_audit_pack_diff_record(id))["meta"]["confirmed_by"], "別の確認者");
    EXPECT_FALSE(get_latest_unapproved_diff_record("VQ-2").has_value());
    // The last argument is the decision, and values that belong to other stages are refused
    // without touching the record. A rejection is a valid decision and may replace an earlier
    // approval.
    EXPECT_FALSE(mark_audit_pack_diff_approved(id, "x", std::nullopt, "confirmed"));
    EXPECT_FALSE(mark_audit_pack_diff_approved(id, "x", std::nullopt, "pending"));
    EXPECT_EQ(status(id), "approved");
    EXPECT_TRUE(mark_audit_pack_diff_approved(id, "承認者", QStringLiteral("差戻す"), "rejected"));
    EXPECT_EQ(status(id), "rejected");
    EXPECT_FALSE(mark_audit_pack_diff_confirmed(999, "x"));
    EXPECT_FALSE(mark_audit_pack_diff_approved(999, "x"));

    // The newest record alone decides.
    const qint64 older = *save_audit_pack_diff_record("VQ-3", 1, 2, sample());
    const qint64 newer = *save_audit_pack_diff_record("VQ-3", 1, 2, sample());
    // Only the newer record is approved. The older one stays pending, yet the case no longer
    // counts as open, because these queries look at the latest record and not for any pending one.
    mark_audit_pack_diff_approved(newer, "承認者");
    EXPECT_EQ(status(older), "pending");
    EXPECT_FALSE(get_latest_unapproved_diff_record("VQ-3").has_value());
    EXPECT_FALSE(has_unconfirmed_diff("VQ-3"));
    EXPECT_EQ((*get_latest_diff_record("VQ-3"))["id"], newer);
}

TEST_F(DiffRecords, HistoryAndBulkSummary) {
    EXPECT_TRUE(get_diff_summary_bulk({}).empty());
    save_audit_pack_diff_record("VQ-4", 1, 2, sample());
    // Comparing two empty packs gives a record without differences. As it is the newest, the bulk
    // summary must report no difference even though the older record has one.
    const qint64 newest = *save_audit_pack_diff_record("VQ-4", 2, 3, diff_of(Json::object(), Json::object()));
    const auto bulk = get_diff_summary_bulk({"VQ-4", "VQ-5"});
    // VQ-5 has no records and is left out of the map instead of getting an empty entry, so callers
    // must look a case up before reading it.
    ASSERT_EQ(bulk.size(), 1u);
    EXPECT_EQ(bulk.at("VQ-4")["record_id"], newest);
    EXPECT_FALSE(bulk.at("VQ-4")["has_diff"].get<bool>());
    const auto history = get_audit_pack_diff_history("VQ-4");
    ASSERT_EQ(history.size(), 2u);
    EXPECT_EQ(history[1]["summary"]["clause_changed"], 1);
    // The rows of the history carry the summary but not the notes; the key itself is absent.
    EXPECT_FALSE(history[0].contains("notes"));
}

TEST_F(DiffRecords, OlderTableShowsItsRecordsAfterStart) {
    {
        auto s = SessionLocal();
        s->db().exec("DROP TABLE audit_pack_diff_records");
        // This shape lacks the review columns, such as approval_status and confirmed_at. The row
        // below also leaves hash_value and comparison_mode null.
        s->db().exec("CREATE TABLE audit_pack_diff_records (id INTEGER PRIMARY KEY, case_id VARCHAR NOT NULL, "
                     "base_audit_pack_record_id INTEGER NOT NULL, target_audit_pack_record_id INTEGER NOT "
                     "NULL, diff_json_blob TEXT NOT NULL, hash_value VARCHAR, saved_at DATETIME, saved_by "
                     "VARCHAR, comparison_mode VARCHAR, is_redacted_mixed BOOLEAN, notes TEXT)");
        s->db().exec("INSERT INTO audit_pack_diff_records (case_id, base_audit_pack_record_id, "
                     "target_audit_pack_record_id, diff_json_blob, saved_at) VALUES ('VQ-6', 1, 2, '{}', "
                     "'2026-01-01 00:00:00.000')");
    }
    engine::migrate_db();
    const QString db = engine::config().db_path;
    // Read with the sqlite3 tool to show that the migration wrote "pending" into the old row
    // itself, and that it is not just a default applied on reading.
    EXPECT_EQ(sqlite_out({db, "SELECT approval_status FROM audit_pack_diff_records"}), "pending");
    const auto history = get_audit_pack_diff_history("VQ-6");
    ASSERT_EQ(history.size(), 1u);
    EXPECT_EQ(history[0]["approval_status"], "pending");
    EXPECT_TRUE(history[0]["confirmed_at"].is_null());
    // The stored mode is null, and the history gives "manual" for it.
    EXPECT_EQ(history[0]["comparison_mode"], "manual");
}

}  // namespace
}  // namespace varrow::testing
