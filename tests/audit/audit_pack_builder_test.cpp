// The audit pack: its eleven entries from the engine records, the fixed JSON text, the saved
// records checked with sqlite3, sha256sum and jq, the selections, and the exports checked with
// xmllint and pdftotext.
#include <gtest/gtest.h>

#include <QCryptographicHash>
#include <QFile>
#include <QFileInfo>
#include <unistd.h>

#include "audit/pdf_renderer.h"
#include "pack_fixture.h"
#include "ui/audit/qt_pdf_renderer.h"

namespace varrow::testing {
namespace {

using namespace engine;
using test::run_tool;

// Collects the keys in the object's own iteration order and does not sort them, so comparing the
// result with a list checks the order of the entries as well as their presence.
QStringList keys_of(const Json& obj) {
    QStringList out;
    for (auto it = obj.begin(); it != obj.end(); ++it) out << QString::fromStdString(it.key());
    return out;
}
// A file that cannot be opened gives a marker text, which keeps a missing file apart from an empty
// one.
QString read_text(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()) : QStringLiteral("<missing>");
}

class PackTest : public PackDbTest {};

// Returns raw bytes so that the expected texts are compared byte for byte. A file that cannot be
// opened is reported by name, but the function still returns, then with an empty array, so the
// caller's comparison fails too.
QByteArray checked_in(const char* name) {
    QFile f(QStringLiteral(VARROW_SOURCE_DATA_DIR "/../tests/audit/") + QLatin1String(name));
    EXPECT_TRUE(f.open(QIODevice::ReadOnly)) << name;
    return f.readAll();
}

TEST_F(PackTest, FixedFixtureGivesTheCheckedInTexts) {
    reviewed_case("VQ-1");
    // The tab, the quotes and the backslash each need an escape in JSON, and the Japanese text
    // needs correct UTF-8, so one decision row covers the delicate parts of the text writer.
    add_decision("VQ-1", "conditional", at(3, 6), QStringLiteral("条件\t\"付\" \\ 承認"), "決裁者");
    // The guard has to live to the end of the test: build() and the later save both stamp a time,
    // and both are compared with the same checked-in file.
    audit::ScopedAuditClock fixed(at(10, 12, 123));
    const QByteArray json = checked_in("expected_pack.json");
    EXPECT_EQ(pack_json_text(AuditPackBuilder("VQ-1").build()).toUtf8(), json);

    // The save stores that very text, its hash, and the Markdown text with the hash, as sqlite3
    // reads them back.
    const auto id = save_audit_pack("VQ-1");
    ASSERT_TRUE(id.has_value());
    const QString db = engine::config().db_path;
    // Reads one column back as exact bytes. The sqlite3 shell writes the value to a file with
    // writefile, so nothing in the shell's printed output, such as a final line break, can change
    // what is compared. The column's name also serves as the file's name.
    const auto stored = [&](const char* column) {
        const QString file = path(QString::fromLatin1(column));
        sqlite_out({db, QStringLiteral("SELECT writefile('%1', %2) FROM audit_pack_records WHERE id = %3")
                            .arg(file, QLatin1String(column))
                            .arg(*id)});
        QFile f(file);
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<missing>");
    };
    EXPECT_EQ(stored("json_blob"), json);
    EXPECT_EQ(stored("markdown_blob"), checked_in("expected_pack.md"));
    // The hash is taken over the UTF-8 bytes of the JSON alone and stored as lower-case hex. It
    // can't cover the Markdown, which itself contains the hash.
    EXPECT_EQ(stored("hash_value"), QCryptographicHash::hash(json, QCryptographicHash::Sha256).toHex());
}

TEST_F(PackTest, CaseWithoutReview) {
    add_case_row("VQ-2", QString());
    const Json p = AuditPackBuilder("VQ-2").build();
    // A case without a review still yields every entry. What has no data is null or empty rather
    // than left out, so readers of a pack can rely on the keys.
    EXPECT_EQ(keys_of(p), (QStringList{"audit_target", "case_info", "review_execution", "clause_details",
                                       "selection_mode", "action_summary", "approval_summary",
                                       "approval_history", "review_history", "audit_highlights",
                                       "generated_at"}));
    EXPECT_TRUE(p["audit_target"]["review_log_id"].is_null());
    EXPECT_EQ(p["audit_target"]["selection_rule"], "latest");
    EXPECT_TRUE(p["review_execution"].empty());
    EXPECT_TRUE(p["clause_details"].empty());
    EXPECT_EQ(p["selection_mode"], "auto");
    EXPECT_EQ(p["audit_highlights"], Json::array({"レビュー未実行案件です。"}));
    EXPECT_EQ(p["approval_summary"]["approval_status_display"], "未設定");
}

TEST_F(PackTest, ClauseChoiceReasonsAndTexts) {
    const qint64 id = reviewed_case("VQ-3");
    Json p = AuditPackBuilder("VQ-3").build();
    ASSERT_EQ(p["clause_details"].size(), 2u);  // HIGH and MEDIUM
    // This reference points into p, so it may be used only until p is assigned again by the next
    // build.
    const Json& c1 = p["clause_details"][0];
    EXPECT_EQ(c1["clause_text"], "第1条 損害賠償\n上限を定めない。");  // the snapshot wins
    EXPECT_EQ(c1["reasons"][0]["rule_id"], "R-RULE");                   // HIGH before MEDIUM
    EXPECT_EQ(c1["action_status"], "revise");
    EXPECT_EQ(p["clause_details"][1]["clause_title"], "c2");  // no title: the id
    EXPECT_EQ(p["clause_details"][1]["clause_text"], "");     // only HIGH clauses carry text
    EXPECT_EQ(p["clause_details"][1]["action_status"], "open");

    // A selected LOW clause comes alone; a selection matching nothing empties the list.
    ASSERT_TRUE(add_audit_selection("VQ-3", id, "c3"));
    p = AuditPackBuilder("VQ-3").build();
    EXPECT_EQ(p["selection_mode"], "selected");
    ASSERT_EQ(p["clause_details"].size(), 1u);
    EXPECT_EQ(p["clause_details"][0]["clause_text"], "");
    // With c3 gone and only the unknown id zz selected, the mode must stay "selected" with no
    // clauses. Falling back to the automatic choice would bring back the HIGH and MEDIUM clauses.
    remove_audit_selection("VQ-3", id, "c3");
    add_audit_selection("VQ-3", id, "zz");
    p = AuditPackBuilder("VQ-3").build();
    EXPECT_EQ(p["selection_mode"], "selected");
    EXPECT_TRUE(p["clause_details"].empty());
}

// Rows are matched to clauses by the id's text: a numeric id finds the rows stored under its
// digits, a clause listed twice gets its reasons once, and rows of clauses outside the pack stay out.
TEST_F(PackTest, ClauseRowsFollowTheIdText) {
    add_case_row("VQ-6");
    // The first id is the number 7 while its rows below are stored under the text "7". Clause d
    // appears twice with different severities, and low is a clause that the automatic choice
    // leaves out.
    const Json items = Json::array({Json{{"clause_id", 7}, {"severity", "HIGH"}, {"clause_text", "要約"}},
                                     Json{{"clause_id", "d"}, {"severity", "MEDIUM"}},
                                     Json{{"clause_id", "d"}, {"severity", "HIGH"}},
                                     Json{{"clause_id", "low"}, {"severity", "LOW"}}});
    const qint64 id = add_review("VQ-6", items, at(2, 10));
    add_snapshot(id, "7", QStringLiteral("第7条 本文"));
    // The rows go in with the later time first, so the expected order cannot come from insertion.
    // R-fallback has the earliest time of the three and is still expected last: sorting by time
    // alone would give R-fallback, R-early, R-late.
    add_reason(id, "7", "R-late", "HIGH", "llm", "後", at(2, 13));
    add_reason(id, "7", "R-early", "HIGH", "llm", "先", at(2, 12));
    add_reason(id, "7", "R-fallback", "HIGH", "fallback", "予備", at(2, 11));
    add_reason(id, "d", "R-d", "LOW", "llm", "d の理由", at(2, 11));
    add_reason(id, "low", "R-low", "LOW", "llm", "対象外", at(2, 11));
    add_snapshot(id, "d", QStringLiteral("d の本文"));
    add_clause_action("VQ-6", id, "d", "reviewing");
    add_clause_action("VQ-6", id, "d", "accepted");  // the newest row counts
    add_clause_action("VQ-6", id, "low", "revise");

    const Json p = AuditPackBuilder("VQ-6").build();
    const Json& c = p["clause_details"];
    ASSERT_EQ(c.size(), 3u);
    EXPECT_EQ(c[0]["clause_id"], "7");
    EXPECT_EQ(c[0]["clause_title"], "7");
    EXPECT_EQ(c[0]["clause_text"], "第7条 本文");
    std::vector<std::string> rules;
    for (const Json& r : c[0]["reasons"]) rules.push_back(r["rule_id"]);
    EXPECT_EQ(rules, (std::vector<std::string>{"R-early", "R-late", "R-fallback"}));
    // The first d takes the single reason and the second gets none, although the second is the
    // HIGH one. The action status is not used up in this way, and both entries show it. The
    // entries also keep the review's order, MEDIUM d before HIGH d.
    EXPECT_EQ(c[1]["reasons"].size(), 1u);
    EXPECT_EQ(c[1]["clause_text"], "");  // MEDIUM
    EXPECT_TRUE(c[2]["reasons"].empty());
    EXPECT_EQ(c[2]["clause_text"], "d の本文");
    EXPECT_EQ(c[1]["action_status"], "accepted");
    EXPECT_EQ(c[2]["action_status"], "accepted");
}

TEST_F(PackTest, RequestedReviewAndMissingRows) {
    const qint64 old_id = reviewed_case("VQ-4");
    // This newer review has no clauses and no execution row. It lets the test tell a requested
    // review from the latest one.
    const qint64 new_id = add_review("VQ-4", Json::array(), at(5), false);
    Json p = AuditPackBuilder("VQ-4", old_id).build();
    EXPECT_EQ(p["audit_target"]["selection_rule"], "specified");
    EXPECT_EQ(p["review_execution"]["model_version"], "gpt-test");
    EXPECT_EQ(p["review_history"][0]["id"], new_id);  // still the newest reviews

    p = AuditPackBuilder("VQ-4", new_id).build();  // no execution row
    EXPECT_TRUE(p["review_execution"]["model_version"].is_null());
    EXPECT_TRUE(p["review_execution"]["executed_at"].is_null());

    // An id that was asked for but does not exist still gives the three execution keys. This
    // differs from a case that has no review at all, where review_execution is an empty object.
    p = AuditPackBuilder("VQ-4", 9999).build();  // no log row at all
    EXPECT_EQ(keys_of(p["review_execution"]), (QStringList{"model_version", "prompt_hash", "executed_at"}));
    EXPECT_TRUE(p["clause_details"].empty());

    // From here on the database cannot be reached. build() must not throw but return a reduced
    // pack: case_info holds only the id it was given, and the requested review id is dropped to
    // null.
    make_engine_unreachable();
    p = AuditPackBuilder("VQ-4", old_id).build();
    EXPECT_EQ(p["case_info"], (Json{{"case_id", "VQ-4"}}));
    EXPECT_TRUE(p["audit_target"]["review_log_id"].is_null());
    EXPECT_EQ(p["audit_highlights"], Json::array({"レビュー未実行案件です。"}));
}

TEST_F(PackTest, SavedPackHashesAndListsAsTheToolsSeeIt) {
    reviewed_case("VQ-5");
    // The clock function below captures tick by reference, so tick is declared first and outlives
    // the guard that holds the function.
    int tick = 0;  // every reading of the clock a millisecond later
    audit::ScopedAuditClock ticking([&] { return fixed_utc().addMSecs(++tick); });
    const auto id = save_audit_pack("VQ-5", std::nullopt, QString());
    ASSERT_TRUE(id.has_value());
    const QString db = engine::config().db_path;
    const QString blob = path("blob.json");
    sqlite_out({db, QStringLiteral("SELECT writefile('%1', json_blob) FROM audit_pack_records WHERE id = %2")
                        .arg(blob)
                        .arg(*id)});
    // sha256sum prints the digest, then blanks and the file name; the first section is the digest
    // alone.
    const QString sha = run_tool("sha256sum", {blob}).output.section(' ', 0, 0);
    EXPECT_EQ(sha, sqlite_out({db, QStringLiteral("SELECT hash_value FROM audit_pack_records WHERE id = %1").arg(*id)}));
    // keys_unsorted lists the keys in the order of the file, whereas jq's keys would sort them and
    // hide a changed order.
    EXPECT_EQ(run_tool("jq", {"-c", "keys_unsorted", blob}).output.trimmed(),
              R"(["audit_target","case_info","review_execution","clause_details","selection_mode","action_summary","approval_summary","approval_history","review_history","audit_highlights","generated_at"])");
    const QString md = sqlite_out({db, QStringLiteral("SELECT markdown_blob FROM audit_pack_records WHERE id = %1").arg(*id)});
    // The short form is the first 16 of the 64 hex digits followed by an ellipsis. Both forms must
    // belong to the JSON that was really stored, even though the clock moves on with each reading.
    EXPECT_TRUE(md.contains(QStringLiteral("| ハッシュ（SHA-256 短縮） | `%1…` |").arg(sha.left(16))));
    EXPECT_TRUE(md.contains(QStringLiteral("| SHA-256 ハッシュ | `%1` |").arg(sha)));

    const auto second = save_audit_pack("VQ-5", std::nullopt, QStringLiteral("監査 太郎"));
    const auto history = get_audit_pack_history("VQ-5");
    // The history lists the newest record first, so index 0 is the second save. The two hashes
    // differ because generated_at is part of the hashed text and the clock has moved on.
    ASSERT_EQ(history.size(), 2u);
    EXPECT_EQ(history[0].id, *second);
    EXPECT_EQ(history[0].saved_by, "監査 太郎");
    EXPECT_EQ(history[1].saved_by, "");
    EXPECT_NE(history[0].hash_value, history[1].hash_value);
    EXPECT_TRUE(get_audit_pack_history("VQ-404").empty());

    // With a session set, the name of its user is stored and the name passed by the caller is
    // ignored.
    access::set_current_session(make_session(3, {"auditor"}));
    save_audit_pack("VQ-5", std::nullopt, QStringLiteral("入力名"));
    EXPECT_EQ(get_audit_pack_history("VQ-5")[0].saved_by, "利用者3");
}

TEST_F(PackTest, OlderFileGainsSavedByAndKeepsItsRecords) {
    {
        // Rebuilds the table in its earlier shape, without saved_by. The inner block lets go of
        // the session before the migration changes the same table.
        auto s = SessionLocal();
        s->db().exec("DROP TABLE audit_pack_records");
        s->db().exec("CREATE TABLE audit_pack_records (id INTEGER PRIMARY KEY, case_id VARCHAR NOT NULL, "
                     "review_log_id INTEGER, generated_at DATETIME, json_blob TEXT NOT NULL, "
                     "markdown_blob TEXT NOT NULL, hash_value VARCHAR NOT NULL)");
        // The hash 'h' is not a digest of '{}', yet the record is expected in the history: listing
        // does not depend on a matching hash.
        s->db().exec("INSERT INTO audit_pack_records (case_id, generated_at, json_blob, markdown_blob, "
                     "hash_value) VALUES ('VQ-6', '2026-01-01 00:00:00.000', '{}', '', 'h')");
    }
    engine::migrate_db();  // the start's migration adds the column
    const auto history = get_audit_pack_history("VQ-6");
    ASSERT_EQ(history.size(), 1u);
    EXPECT_EQ(history[0].saved_by, "");
    // The stored text has a blank and a zero fraction; the history returns it with a T and without
    // the fraction.
    EXPECT_EQ(history[0].generated_at, QString("2026-01-01T00:00:00"));
    EXPECT_TRUE(save_audit_pack("VQ-6").has_value());
}

TEST_F(PackTest, SelectionsAreUniqueAndRemovable) {
    EXPECT_TRUE(add_audit_selection("VQ-7", 1, "c1", "監査"));
    // Case, review and clause together identify a selection. Adding the same three again returns
    // false, and so does removing what is no longer there, while the same clause under review 2
    // counts as not selected.
    EXPECT_FALSE(add_audit_selection("VQ-7", 1, "c1"));
    EXPECT_TRUE(is_audit_selected("VQ-7", 1, "c1"));
    EXPECT_FALSE(is_audit_selected("VQ-7", 2, "c1"));
    const auto list = get_audit_selections("VQ-7");
    ASSERT_EQ(list.size(), 1u);
    EXPECT_EQ(list[0].selected_by, "監査");
    EXPECT_TRUE(remove_audit_selection("VQ-7", 1, "c1"));
    EXPECT_FALSE(remove_audit_selection("VQ-7", 1, "c1"));
    EXPECT_FALSE(is_audit_selected("VQ-7", 1, "c1"));
    // Without a database these calls report failure by false, an empty list or an empty optional,
    // and do not throw.
    make_engine_unreachable();
    EXPECT_FALSE(add_audit_selection("VQ-7", 1, "c1"));
    EXPECT_TRUE(get_audit_selections("VQ-7").empty());
    EXPECT_FALSE(save_audit_pack("VQ-7").has_value());
}

TEST_F(PackTest, HtmlAndMarkdownKeepHostileTitlesAsText) {
    // The title holds a tag, an ampersand and both kinds of quote. xpath reads the parsed page,
    // where the entities are decoded again, so finding the exact title in the heading shows that
    // it was escaped once and not twice.
    const QString hostile = QStringLiteral("<script>x</script>&\"'");
    reviewed_case("VQ-8", hostile);
    const Json pack = AuditPackBuilder("VQ-8").build();
    const QString html = path("pack.html"), md = path("pack.md");
    export_as_html(pack, html);
    export_as_markdown(pack, md);
    const auto lint = run_tool("xmllint", {"--html", "--noout", html});
    EXPECT_EQ(lint.exit_code, 0) << lint.output.toStdString();
    EXPECT_EQ(xpath(html, "count(//script)"), "0");
    EXPECT_TRUE(xpath(html, "string(//h3)").contains(hostile));
    EXPECT_TRUE(read_text(md).contains(QStringLiteral("### [HIGH] ") + hostile));
    // This pack was exported without being saved, so it has no hash yet and the report shows a
    // fixed text in its place.
    EXPECT_TRUE(read_text(md).contains(QStringLiteral("| ハッシュ（SHA-256 短縮） | `（未確定）` |")));

    // Redaction works in two ways: department_name keeps its key with a replaced value, while
    // model_version is removed altogether. The Markdown writer then shows its text for a missing
    // version.
    const Json red = build_redacted_pack(pack);
    EXPECT_EQ(red["case_info"]["department_name"], "（非開示）");
    EXPECT_FALSE(red["review_execution"].contains("model_version"));
    EXPECT_TRUE(red["redacted"].get<bool>());
    EXPECT_FALSE(pack.contains("redacted"));  // the input stays as it was
    EXPECT_TRUE(_build_markdown_lines(red).contains("| model_version | （旧ログ） |"));
    EXPECT_TRUE(_build_html_body(red).contains("external-banner"));
}

TEST_F(PackTest, PdfExportAndItsAbsence) {
    reviewed_case("VQ-9");
    const Json pack = AuditPackBuilder("VQ-9").build();
    // The renderer has to be registered before the export, because export_as_pdf throws when none
    // is available, as the second half of the test shows.
    ui::register_qt_pdf_renderer();
    const QString pdf = path("pack.pdf");
    export_as_pdf(pack, pdf);
    const QString text = pdf_text(pdf);
    EXPECT_TRUE(text.contains(QStringLiteral("契約レビュー 監査証跡パック"))) << text.toStdString();
    EXPECT_TRUE(text.contains(QStringLiteral("VQ-9")));
    // Searched and copied as written.
    EXPECT_TRUE(text.contains(QStringLiteral("生成日時"))) << text.toStdString();
    EXPECT_EQ(test::stand_ins(text), QString()) << text.toStdString();

    audit::ScopedPdfRendererSwitch off(false);
    const QString none = path("none.pdf");
    EXPECT_THROW(export_as_pdf(pack, none), PdfRendererUnavailableError);
    EXPECT_FALSE(QFileInfo::exists(none));
}

// A folder nothing may be created in: no write permission, and for root (whom permissions do
// not stop) the immutable attribute as well.
class ReadOnlyFolder {
  public:
    explicit ReadOnlyFolder(const QString& dir) : dir_(dir) {
        // The execute bit stays, so files already in the folder can still be reached by path; only
        // creating, renaming and deleting entries is stopped.
        QFile::setPermissions(dir_, QFileDevice::ReadOwner | QFileDevice::ExeOwner);
        if (geteuid() == 0) immutable_ = run_tool("chattr", {"+i", dir_}).exit_code == 0;
    }
    ~ReadOnlyFolder() {
        // The attribute has to go first, since an immutable folder refuses a change of its
        // permissions. Without this order the folder would stay read-only and could not be removed
        // after the test.
        if (immutable_) run_tool("chattr", {"-i", dir_});
        QFile::setPermissions(dir_, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    }
    // False only for root when chattr failed, for example on a file system without that attribute.
    bool effective() const { return geteuid() != 0 || immutable_; }

  private:
    QString dir_;
    bool immutable_ = false;
};

TEST_F(PackTest, ExportIntoReadOnlyFolderKeepsTheEarlierFile) {
    add_case_row("VQ-10");
    const Json pack = AuditPackBuilder("VQ-10").build();
    const QString folder = path("ro");
    QDir().mkpath(folder);
    const QString target = folder + "/pack.json";
    export_as_json(pack, target);
    const QString before = read_text(target);
    Json changed = pack;
    changed["generated_at"] = "other";
    {
        ReadOnlyFolder ro(folder);
        // The skip returns from the test, and the destructor of ro still restores the folder on
        // the way out.
        if (!ro.effective()) GTEST_SKIP() << "no way to make a folder read-only here";
        // The existing pack.json is itself still writable, as only its folder is locked. The
        // expected error therefore depends on the export creating a new entry in the folder
        // instead of overwriting the file in place.
        EXPECT_THROW(export_as_json(changed, target), util::Error);
        EXPECT_THROW(export_as_html(changed, folder + "/pack.html"), util::Error);
    }
    EXPECT_THROW(export_as_json(pack, path("missing/pack.json")), util::Error);
    EXPECT_EQ(read_text(target), before);
    // Besides the old content, the listing has to be unchanged: a failed export may leave no
    // partial or temporary file behind.
    EXPECT_EQ(QDir(folder).entryList(QDir::Files), QStringList{"pack.json"});
}

}  // namespace
}  // namespace varrow::testing
