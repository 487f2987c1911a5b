// The risk card against the engine store: declarations and verdicts with their operator names,
// the legal-role check, the save outcomes, the saved state on the next build, and evidence files
// copied under the case folder.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include "engine/core/gateway_actions.h"
#include "engine/layer1_intake/apps/risk_card_service.h"
#include "risk_card_fixture.h"
#include "support/fake_desktop_services.h"
#include "ui/risk/risk_card_model.h"
#include "util/logging.h"

using namespace varrow;
using namespace varrow::ui::risk;
using util::Json;
using varrow::testing::CHK_DATA;
using varrow::testing::CHK_SCOPE;
using varrow::testing::CHK_TEMPLATE;
using varrow::testing::sample_result;

namespace {

// The cards made here record their callbacks in calls, prefixed legal: or saved:, so a test can
// check which ran and in what order. A card reads the store when it is built: changes made outside
// it show up in the next card, which is why tests build a new one after saving.
class RiskCardStoreTest : public varrow::testing::RiskCardTest {
  protected:
    std::unique_ptr<RiskCardModel> card(const QString& role, const QString& case_id) {
        return std::make_unique<RiskCardModel>(
            *read_card_data(sample_result()), case_id, role,
            [this](const QString& v) { calls << "legal:" + v; },
            [this](const QString& v) { calls << "saved:" + v; });
    }
    std::unique_ptr<RiskCardModel> card(const QString& role) { return card(role, CASE); }
    // The sales side declares the first two checks and saves.
    void declare() {
        // The sales card is built, saved and dropped before a test logs in its legal user, because
        // a card refuses to save once the session it was built in has ended or changed.
        auto sales = card("sales");
        sales->set_ticked(0, true);
        sales->set_comment(0, "条項を追加しました");
        sales->set_ticked(1, true);
        ASSERT_TRUE(sales->save_sales());
        // Drops the saved:sales_saved entry, so that the tests see just their own callbacks.
        calls.clear();
    }
    QStringList calls;
};

TEST_F(RiskCardStoreTest, SalesSaveStoresEveryBlockWithTheOperatorName) {
    login({"requester"}, "営業 太郎");
    auto m = card("sales");
    m->set_ticked(0, true);
    m->set_comment(0, "条項を追加しました");
    ASSERT_TRUE(m->save_sales());
    EXPECT_EQ(m->sales_message(), (Styled{"保存しました", "#166534"}));
    EXPECT_EQ(calls, QStringList{"saved:sales_saved"});

    const auto rows = engine::load_actions(CASE);
    ASSERT_EQ(rows.size(), 3u);  // ticked or not; the checks without id or label are left out
    EXPECT_EQ(rows[0].check_id, CHK_DATA);
    EXPECT_EQ(rows[0].sales_status, "done_declared");
    EXPECT_EQ(rows[0].sales_comment, "条項を追加しました");
    EXPECT_EQ(rows[0].tag_key, "data_handling");
    EXPECT_EQ(rows[0].score_delta, -6);
    EXPECT_TRUE(rows[0].needs_fact_check);
    // Check 1 was not ticked but has a row anyway. That matters for the legal side, as a verdict
    // updates an existing row and fails without one.
    EXPECT_EQ(rows[1].sales_status, "not_started");
    // The operator name is the display name of the session, not the login id.
    EXPECT_EQ(stored(CHK_DATA, "sales_updated_by"), "営業 太郎");
}

TEST_F(RiskCardStoreTest, LegalVerdictStoresTheOperatorNameAndCallsBackInOrder) {
    declare();
    login({"legal_manager"}, "法務 一郎");
    auto m = card("legal_manager");
    m->set_legal_comment_entry(0, "確認しました");
    ASSERT_TRUE(m->save_verdict(0, "accepted"));
    EXPECT_EQ(stored(CHK_DATA, "legal_status"), "accepted");
    EXPECT_EQ(stored(CHK_DATA, "legal_comment"), "確認しました");
    EXPECT_EQ(stored(CHK_DATA, "legal_updated_by"), "法務 一郎");
    EXPECT_EQ(calls, (QStringList{"legal:accepted", "saved:accepted"}));
    EXPECT_EQ(m->badge(0).text, "法務承認済");
    EXPECT_EQ(m->legal_comment_line(0), "法務コメント: 確認しました");
    // Just check 0 counts: 58 - 6 = 52. Check 1 is declared by the sales side but still pending,
    // so its -8 is left out.
    EXPECT_EQ(m->confirmed_text(), "法務承認後: 52点 (ORANGE（要注意）)");
    // The title keeps the state the card was built with.
    EXPECT_EQ(m->title(0).text, "安全管理措置の条項を入れた (-6) ※要確認");
}

TEST_F(RiskCardStoreTest, VerdictFromASessionWithoutALegalRoleWritesNothing) {
    declare();
    // The card is built with the legal role each time, so the refusal has to come from the roles
    // of the logged-in session. An empty role list is refused like a wrong one.
    for (const QStringList& roles :
         {QStringList{"requester"}, QStringList{"approver", "auditor"}, QStringList{}}) {
        // Logging in before the card is built keeps the refusal for an ended session, which has a
        // different message, out of this test.
        login(roles);
        auto m = card("legal");
        m->set_legal_comment_entry(0, "承認");
        EXPECT_FALSE(m->save_verdict(0, "accepted")) << roles.join(",");
        EXPECT_EQ(m->legal_message(0), (Styled{"保存失敗", "#991b1b"}));
        EXPECT_EQ(m->badge(0).text, "未確認");
        EXPECT_TRUE(calls.isEmpty());
        EXPECT_EQ(stored(CHK_DATA, "legal_status"), "pending");
        EXPECT_EQ(stored(CHK_DATA, "legal_comment"), "");
        EXPECT_EQ(stored(CHK_DATA, "legal_updated_by"), "");
        EXPECT_EQ(stored(CHK_DATA, "is_adopted_for_scoring"), "0");
    }
}

// A card that outlives its session (its window left open by mistake, its screen on the way out)
// stores and copies nothing, neither with nobody logged in nor under the next user's session.
TEST_F(RiskCardStoreTest, ACardWhoseSessionEndedStoresNothing) {
    const Styled refused{"ログインしていません。", "#991b1b"};
    for (const bool next_user : {false, true}) {
        login({"requester", "legal"});
        // Both cards are built while user 7 is logged in and are then used after that session has
        // ended.
        auto sales = card("sales");
        auto legal = card("legal");
        access::clear_current_session();
        if (next_user) {
            access::UserSession other;
            other.user_id = 8;
            // The same roles as before, so what refuses the card is the change of user and not a
            // lacking role.
            other.role_codes = {"requester", "legal"};
            access::set_current_session(other);
        }
        sales->set_ticked(0, true);
        EXPECT_FALSE(sales->save_sales());
        EXPECT_EQ(sales->sales_message(), refused);
        EXPECT_FALSE(sales->attach_evidence(0, source_file("p/見積書.xlsx", "x")));
        EXPECT_EQ(sales->evidence_message(0), refused);
        EXPECT_FALSE(legal->save_verdict(0, "accepted"));
        EXPECT_EQ(legal->legal_message(0), refused);
        EXPECT_TRUE(calls.isEmpty());
        EXPECT_TRUE(engine::load_actions(CASE).empty()) << next_user;
        EXPECT_FALSE(QDir(work.path()).exists("cases")) << next_user;  // no evidence copied
    }
}

// The check field is an index on the card: 0 is CHK_DATA, 1 is CHK_TEMPLATE. message belongs to
// the one verdict, confirmed to the card as a whole.
struct VerdictCase {
    const char* name;
    const char* verdict;
    int check;
    const char* message;
    const char* colour;
    const char* confirmed;
};

// Printed as its name, so the case reads as one in the test output and in CTest.
void PrintTo(const VerdictCase& c, std::ostream* os) { *os << c.name; }

// The fixture already derives from testing::Test, so the parameter comes in through
// WithParamInterface; TestWithParam would add a second Test base.
class RiskCardVerdict : public RiskCardStoreTest,
                        public ::testing::WithParamInterface<VerdictCase> {};

TEST_P(RiskCardVerdict, MessageAndConfirmedLabel) {
    const VerdictCase& c = GetParam();
    declare();
    login({"legal"});
    // One check already accepted, so the confirmed label has something to show.
    ASSERT_TRUE(engine::save_legal_review(CASE, CHK_TEMPLATE, "accepted"));
    auto m = card("legal");
    // 58 - 8 = 50 from the template check; CHK_DATA is declared but not accepted.
    EXPECT_EQ(m->confirmed_text(), "法務承認後: 50点 (ORANGE（要注意）)");
    ASSERT_TRUE(m->save_verdict(c.check, c.verdict));
    EXPECT_EQ(m->legal_message(c.check), (Styled{QString::fromUtf8(c.message), c.colour}));
    EXPECT_EQ(m->confirmed_text(), QString::fromUtf8(c.confirmed));
    EXPECT_EQ(m->badge(c.check).text, legal_badge(c.verdict).text);
}

// Each row starts from the accepted template check at 50 points. Accepting check 0 gives 58 - 6 -
// 8 = 44, and its message names just the tag this verdict removes. Asking for more evidence on
// check 0 changes no accepted check, so 50 stays. Rejecting check 1 leaves no accepted check at
// all, and the label is then empty instead of showing 58.
INSTANTIATE_TEST_SUITE_P(
    Verdicts, RiskCardVerdict,
    ::testing::Values(
        VerdictCase{"accepted_removing_a_tag", "accepted", 0,
                    "法務承認しました / 反映後スコア: 44点 / 解消タグ: 個人情報・機密情報の取扱い",
                    "#166534", "法務承認後: 44点 (YELLOW（注意）)"},
        VerdictCase{"need_more_evidence", "need_more_evidence", 0,
                    "要追加証憑として保存しました / 現時点ではスコア反映なし", "#92400e",
                    "法務承認後: 50点 (ORANGE（要注意）)"},
        VerdictCase{"rejecting_the_accepted_one", "rejected", 1,
                    "差戻しとして保存しました / 現時点ではスコア反映なし", "#991b1b", ""}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(RiskCardStoreTest, FailedSavesShowTheirTexts) {
    // A verdict on a check the sales side never saved.
    auto legal = card("legal");
    EXPECT_FALSE(legal->save_verdict(0, "accepted"));
    EXPECT_EQ(legal->legal_message(0).text, "保存失敗");
    EXPECT_EQ(stored(CHK_DATA, "legal_status"), "<no row>");
    // No case id: no save button, and every verdict fails.
    auto no_case = card("legal", "");
    EXPECT_FALSE(no_case->save_verdict(1, "rejected"));
    EXPECT_EQ(no_case->legal_message(1).text, "保存失敗");
    // A case id the engine does not hold: the repository refuses the declarations.
    auto orphan = card("sales", "VQ-2026-999999");
    orphan->set_ticked(0, true);
    EXPECT_FALSE(orphan->save_sales());
    EXPECT_EQ(orphan->sales_message(), (Styled{"保存に失敗しました", "#991b1b"}));
    EXPECT_TRUE(orphan->ticked(0));  // the card keeps what was entered
    // Covers all three cards: a failed save runs neither callback.
    EXPECT_TRUE(calls.isEmpty());
}

TEST_F(RiskCardStoreTest, ACallbackThatThrowsDoesNotStopTheOther) {
    declare();
    QStringList seen;
    // Built by hand because card() would install callbacks that do not throw. The legal callback
    // runs first, so its exception must be caught inside save_verdict for the second one to be
    // reached and true to be returned.
    RiskCardModel m(
        *read_card_data(sample_result()), CASE, "legal",
        [](const QString&) { throw std::runtime_error("boom"); },
        [&](const QString& v) { seen << v; });
    EXPECT_TRUE(m.save_verdict(1, "need_more_evidence"));
    EXPECT_EQ(seen, QStringList{"need_more_evidence"});
}

TEST_F(RiskCardStoreTest, TheNextBuildShowsTheSavedState) {
    declare();
    // The markup in the comment must come back as it was typed; the model neither strips nor
    // escapes it.
    ASSERT_TRUE(engine::save_legal_review(CASE, CHK_DATA, "accepted", "<b>良い</b>"));
    ASSERT_TRUE(engine::save_legal_review(CASE, CHK_TEMPLATE, "rejected"));
    auto m = card("sales");
    EXPECT_TRUE(m->ticked(0));
    EXPECT_TRUE(m->ticked(1));
    EXPECT_FALSE(m->ticked(2));
    EXPECT_EQ(m->comment(0), "条項を追加しました");
    // A reviewed check gets a suffix, and the verdict's colour replaces the amber of a needed fact
    // check.
    EXPECT_EQ(m->title(0),
              (Styled{"安全管理措置の条項を入れた (-6) ※要確認 [法務承認済]", "#166534"}));
    EXPECT_EQ(m->title(1), (Styled{"修正が反映された (-8) [法務差戻]", "#991b1b"}));
    EXPECT_EQ(m->legal_comment_line(0), "法務コメント: <b>良い</b>");
    EXPECT_EQ(m->confirmed_text(), "法務承認後: 52点 (ORANGE（要注意）)");
    // Checks that start ticked are projected at once.
    EXPECT_EQ(m->projection_text(), "営業見込み: 44点 → YELLOW（注意）");
    // The projection counts ticks, not verdicts, so the rejected check 1 is included: 58 - 6 - 8 =
    // 44. The confirmed label above counts the accepted check alone and gives 52.
    EXPECT_EQ(m->header_text(), "YELLOW（注意）   44点");

    engine::save_legal_review(CASE, CHK_DATA, "need_more_evidence");
    EXPECT_EQ(card("sales")->title(0),
              (Styled{"安全管理措置の条項を入れた (-6) ※要確認 [要追加確認]", "#b45309"}));
}

// ---- evidence files ----

TEST_F(RiskCardStoreTest, EvidenceGoesUnderTheCaseFolderAndIsStoredByTheNextSave) {
    const QString case_folder = path("storage/VQ-2026-000042_NDA");
    {
        auto s = engine::SessionLocal();
        util::exec(s->db(), QStringLiteral("UPDATE cases SET folder_path = ? WHERE case_id = ?"),
                   case_folder, CASE);
    }
    const QString src = source_file("picked/契約書 v2.PDF", "pdf bytes");
    auto m = card("sales");
    ASSERT_TRUE(m->attach_evidence(0, src));
    const QString copy = m->evidence_path(0);
    EXPECT_EQ(QFileInfo(copy).absolutePath(), case_folder + "/evidence/" + CHK_DATA);
    EXPECT_EQ(m->evidence_text(0), "証憑: " + QFileInfo(copy).fileName());
    EXPECT_EQ(QFileInfo(copy).lastModified(), QFileInfo(src).lastModified());
    // Attaching copies the file and sets the path on the card; the store learns of it with
    // save_sales. Until then there is no row at all.
    EXPECT_EQ(stored(CHK_DATA, "sales_evidence_path"), "<no row>");
    ASSERT_TRUE(m->save_sales());
    EXPECT_EQ(stored(CHK_DATA, "sales_evidence_path"), copy);
    EXPECT_EQ(card("sales")->evidence_text(0), "証憑: " + QFileInfo(copy).fileName());
}

TEST_F(RiskCardStoreTest, WithoutAFolderEvidenceGoesToTheWorkingFoldersCases) {
    const QString src = source_file("a/mail.msg", "x");
    const QString cases = QDir(work.path()).filePath("cases");
    const std::vector<std::pair<QString, QString>> where = {
        {CASE, cases + "/" + CASE + "/evidence/" + CHK_DATA},  // engine row without folder_path
        {"VQ-2026-777777", cases + "/VQ-2026-777777/evidence/" + CHK_DATA},  // no engine row
        {"", cases + "/evidence/" + CHK_DATA}};                              // no case id
    for (const auto& [case_id, dir] : where) {
        const auto r = engine::copy_evidence_file(case_id, CHK_DATA, src);
        ASSERT_TRUE(r.ok) << r.error;
        // Both sides are canonical because the temporary folder may be reached through a link.
        // canonicalFilePath is empty for a path that does not exist, so a copy made in another
        // place cannot match by accident.
        EXPECT_EQ(QFileInfo(r.path).canonicalPath(), QFileInfo(dir).canonicalFilePath()) << case_id;
    }
}

TEST_F(RiskCardStoreTest, SameFileReusesItsCopyAndADifferentOneNeverOverwrites) {
    // Three files with one name: the first two have equal bytes, the third differs. The name alone
    // therefore cannot decide whether a copy is reused.
    const QString first = source_file("one/report.pdf", "accepted evidence");
    const QString again = source_file("two/report.pdf", "accepted evidence");
    const QString other = source_file("three/report.pdf", "a different file");
    const auto a = engine::copy_evidence_file(CASE, CHK_DATA, first);
    const auto b = engine::copy_evidence_file(CASE, CHK_DATA, again);
    const auto c = engine::copy_evidence_file(CASE, CHK_DATA, other);
    const auto d = engine::copy_evidence_file(CASE, CHK_TEMPLATE, first);
    ASSERT_TRUE(a.ok && b.ok && c.ok && d.ok);
    EXPECT_EQ(b.path, a.path);
    EXPECT_NE(c.path, a.path);
    EXPECT_EQ(QFileInfo(c.path).path(), QFileInfo(a.path).path());
    EXPECT_NE(QFileInfo(d.path).path(), QFileInfo(a.path).path());  // each check its own folder
    QFile f(a.path);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    EXPECT_EQ(f.readAll(), "accepted evidence");
    // Two files for three copies: the shared one and the one stored under another name.
    EXPECT_EQ(QDir(QFileInfo(a.path).path()).entryList(QDir::Files).size(), 2);
}

TEST_F(RiskCardStoreTest, HostileCheckIdsStayInsideEvidence) {
    const QString src = source_file("h/x.txt", "x");
    const QString root = QDir(work.path()).filePath("cases/" + CASE + "/evidence");
    // Used as folder names unchanged, these ids would mean the evidence folder itself or a parent,
    // nested folders, an absolute or drive path, or a Windows device name.
    const QStringList ids = {"..",   ".",   "../../escape", "a/b", "..\\..\\win",
                             "/abs", "CON", "nul.txt",      "c:x", "evidence/../.."};
    QStringList folders;
    for (const QString& id : ids) {
        const auto r = engine::copy_evidence_file(CASE, id, src);
        ASSERT_TRUE(r.ok) << id << r.error;
        const QString dir = QFileInfo(r.path).canonicalPath();
        // The parent of the check folder must be the evidence folder itself, so each id has become
        // exactly one folder name.
        EXPECT_EQ(QFileInfo(dir).canonicalPath(), QFileInfo(root).canonicalFilePath()) << id;
        folders << QFileInfo(dir).fileName();
    }
    // Entries 6 and 7 are CON and nul.txt. Windows reserves such names with or without an
    // extension, so the underscore goes before the dot.
    EXPECT_EQ(folders.mid(6, 2), (QStringList{"CON_", "nul_.txt"}));
    EXPECT_FALSE(QFileInfo::exists(QDir(work.path()).filePath("escape")));
    // Two levels up from the evidence folder is cases, so this is where ../../escape would end if
    // it were joined as it stands.
    EXPECT_FALSE(QFileInfo::exists(QDir(work.path()).filePath("cases/escape")));
}

TEST_F(RiskCardStoreTest, ALinkedCheckFolderPointingOutsideIsRefused) {
    const QString outside = path("outside");
    QDir().mkpath(outside);
    const QString root = QDir(work.path()).filePath("cases/" + CASE + "/evidence");
    QDir().mkpath(root);
    // The check id is an ordinary one; it is the existing folder that leads away. Comparing path
    // texts would not notice it, as the link's own path lies under evidence.
    ASSERT_TRUE(QFile::link(outside, root + "/" + CHK_DATA));
    util::LogCapture log;
    const auto r = engine::copy_evidence_file(CASE, CHK_DATA, source_file("l/x.txt", "x"));
    EXPECT_FALSE(r.ok);
    EXPECT_TRUE(QDir(outside).isEmpty());
    EXPECT_TRUE(log.contains("証憑ファイルコピー失敗: "));
}

TEST_F(RiskCardStoreTest, AVanishedFileLeavesTheBlockUnchanged) {
    auto m = card("sales");
    ASSERT_TRUE(m->attach_evidence(0, source_file("ok/first.pdf", "1")));
    const QString kept = m->evidence_path(0);
    util::LogCapture log;
    EXPECT_FALSE(m->attach_evidence(0, path("gone/missing.pdf")));
    EXPECT_EQ(m->evidence_path(0), kept);
    EXPECT_EQ(m->evidence_message(0).text,
              "証憑ファイルをコピーできませんでした: ファイルが見つからないか、読み込めません: "
              "missing.pdf");
    // The log has the full path, the message on the card just the file name.
    EXPECT_TRUE(log.contains("証憑ファイルコピー失敗: " + path("gone/missing.pdf")));
}

TEST_F(RiskCardStoreTest, OpeningEvidenceGoesThroughTheDesktopServices) {
    varrow::testing::FakeDesktopServices desktop;
    auto m = card("sales");
    ASSERT_TRUE(m->attach_evidence(0, source_file("o/memo.txt", "memo")));
    ASSERT_TRUE(m->open_evidence(0));
    ASSERT_EQ(desktop.opened_paths.size(), 1);
    EXPECT_TRUE(QFileInfo(desktop.opened_paths[0]).isAbsolute());
    EXPECT_TRUE(QFileInfo(desktop.opened_paths[0]).isFile());
    // A relative stored path is taken against the working folder.
    ASSERT_TRUE(
        engine::save_sales_actions(CASE, {{CHK_SCOPE, "done_declared", "", "cases/rel.txt"}}));
    // The store took the path before the file existed; open_evidence looks for the file when it is
    // called.
    QDir().mkpath(QDir(work.path()).filePath("cases"));
    QFile rel(QDir(work.path()).filePath("cases/rel.txt"));
    ASSERT_TRUE(rel.open(QIODevice::WriteOnly));
    rel.close();
    // The first card was built before this row was stored, so a new one is needed to pick up the
    // path of check 2.
    auto again = card("sales");
    ASSERT_TRUE(again->open_evidence(2));
    EXPECT_EQ(desktop.opened_paths.last(),
              QDir::cleanPath(QDir(work.path()).absoluteFilePath("cases/rel.txt")));
    // A stored file that vanished is not opened.
    QFile::remove(desktop.opened_paths.last());
    EXPECT_FALSE(again->open_evidence(2));
    EXPECT_EQ(desktop.opened_paths.size(), 2);
    EXPECT_EQ(again->evidence_message(2).text, "証憑ファイルが見つかりません: rel.txt");
}

}  // namespace
