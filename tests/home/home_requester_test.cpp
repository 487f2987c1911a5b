// The requester home: its cards, the approval-document states and the "稟議対応が必要" tab.
#include <gtest/gtest.h>

#include <QLabel>
#include <QTabWidget>

#include "access/auth_service.h"
#include "engine/core/database.h"
#include "engine/core/settings.h"
#include "home_fixture.h"
#include "support/fake_prompter.h"
#include "ui/home/case_table.h"
#include "ui/home/home_requester.h"
#include "ui/home/inline_list.h"
#include "ui/shell/app.h"
#include "ui/shell/widgets.h"

using namespace varrow;
namespace vt = varrow::testing;
using intake::Status;
using ui::HomeRequesterModel;

namespace {

// One row of the classification table. An empty memo stands for a case with no approval document
// at all. The name becomes the test's suffix, so it must be unique and use only letters, digits
// and underscores.
struct StateCase {
    const char* name;
    std::optional<engine::LatestMemo> memo;
    QString state;
    QString action;
};

// GoogleTest finds this by argument type and prints the row's name on a failure instead of the
// object's raw bytes.
void PrintTo(const StateCase& c, std::ostream* os) { *os << c.name; }

engine::LatestMemo memo(const char* status, bool stale = false, const QString& reason = {}) {
    engine::LatestMemo m;
    m.status = QString::fromLatin1(status);
    m.is_stale = stale;
    m.stale_reason = reason;
    return m;
}

class RingiStateTest : public ::testing::TestWithParam<StateCase> {};

TEST_P(RingiStateTest, ClassifiesTheLatestMemo) {
    const ui::RingiState s = HomeRequesterModel::_classify_ringi_state(GetParam().memo);
    EXPECT_EQ(s.state_label, GetParam().state);
    EXPECT_EQ(s.action_label, GetParam().action);
}

// Thirty-one characters, one more than reason_short keeps. The last one differs from the rest, so
// a cut in the wrong place would show in the expected text.
const QString thirty_one = QString(30, u'あ') + u'い';

// The stale rows use both "final" and "draft" and expect the same state label, so staleness is
// judged before status. A status outside the known ones appears in the label as its raw code.
INSTANTIATE_TEST_SUITE_P(
    States, RingiStateTest,
    ::testing::Values(
        StateCase{"NoMemo", std::nullopt, "稟議未作成", "稟議書（決裁資料）を作成してください"},
        StateCase{"StaleFinalLongReason", memo("final", true, thirty_one), "要再作成（stale）",
                  "稟議書を再作成してください（" + QString(30, u'あ') + "…）"},
        StateCase{"StaleWithoutReason", memo("draft", true), "要再作成（stale）",
                  "稟議書を再作成してください"},
        StateCase{"Draft", memo("draft"), "下書きのみ（未確定）", "稟議書を確定版にしてください"},
        StateCase{"Final", memo("final"), "確定済", ""},
        StateCase{"UnknownStatus", memo("superseded"), "不明（superseded）",
                  "稟議書を確認してください"}),
    [](const ::testing::TestParamInfo<StateCase>& info) { return std::string(info.param.name); });

// The limit is inclusive: 30 characters come back without the "…" that the 31-character reason
// above receives. A line break stays as it is.
TEST(ReasonShort, KeepsThirtyCharacters) {
    EXPECT_EQ(HomeRequesterModel::reason_short(QString(30, u'x')), QString(30, u'x'));
    EXPECT_EQ(HomeRequesterModel::reason_short("改行\nあり"), "改行\nあり");
}

// Cases and users are reached through cfg, the memos through the engine, so a test can take the
// memos away and still have its cases.
class RequesterHome : public vt::HomeDbTest {
  protected:
    void SetUp() override {
        HomeDbTest::SetUp();
        qputenv("APP_ENV", "test");
        engine::reset_engine_store_for_tests();
        // The path has to be set before init_db, which prepares the store that add_memo writes to.
        engine::config().db_path = path("varrow.db");
        engine::init_db();
        add_user("admin", "管理者", {{"system_admin", std::nullopt}});
        const qint64 dept = add_department("s1", "営業一部");
        me = add_user("rq1", "営業 一郎", {{"requester", dept}});
        other = add_user("rq2", "営業 二郎", {{"requester", std::nullopt}});
        // updated_order rises with each call and the lists show the highest first, so cases appear
        // in the reverse of the order below. A case without a requester is given to me.
        int order = 0;
        auto add = [&](Case c) {
            c.updated_order = ++order;
            c.requester_user_id = c.requester_user_id.value_or(me.user_id);
            return add_case(c);
        };
        add({"N1", Status::LEGAL_MANAGER_REVIEW});
        add({"S1", Status::READY_FOR_APPROVAL});
        add({"F1", Status::READY_FOR_APPROVAL});
        add({"V1", Status::IN_REVIEW});
        add({"Q1", Status::RECEIVED});
        add({"X1", Status::READY_FOR_APPROVAL, "", "", true, std::nullopt, "2026-04-01 10:00:00",
             "", other.user_id});
        add_memo("S1", "final", true, "法務修正版が返却されました");
        add_memo("F1", "final", false, "");
    }
    void TearDown() override {
        // Runs while APP_ENV is still "test", as the reset in SetUp did.
        engine::reset_engine_store_for_tests();
        qunsetenv("APP_ENV");
        HomeDbTest::TearDown();
    }
    // version_no is fixed at 1, so this suits a case that has no memo yet.
    void add_memo(const QString& case_id, const QString& status, bool stale, const QString& reason) {
        auto s = engine::SessionLocal();
        util::exec(s->db(),
                   QStringLiteral("INSERT INTO case_decision_memos (case_id, version_no, status, "
                                  "is_stale, stale_reason) VALUES (?, 1, ?, ?, ?)"),
                   case_id, status, stale ? 1 : 0, reason);
    }
    // The session is set before after_login, which puts up the screen. The result is null when the
    // current frame has another type, so callers assert on it first.
    ui::HomeRequesterFrame* log_in(ui::App& app) {
        access::set_current_session(me);
        app.after_login(me);
        return dynamic_cast<ui::HomeRequesterFrame*>(app.current_frame());
    }
    static QStringList column(ui::CaseTableModel* m, int col) {
        QStringList out;
        for (const auto& r : m->rows()) out << r.request_id + "|" + r.values[col];
        return out;
    }

    vt::FakePrompter prompts;
    access::UserSession me, other;
};

TEST_F(RequesterHome, ListsTheCasesWhoseApprovalDocumentNeedsWork) {
    ui::App app(cfg, false);
    ui::HomeRequesterFrame* home = log_in(app);
    ASSERT_NE(home, nullptr);
    // S1 has a stale memo and N1 has none. F1 stays out because its final memo is current; V1 and
    // Q1 have no memo either, but their status keeps them out.
    EXPECT_EQ(column(home->ringi_model(), 6),
              (QStringList{"S1|要再作成（stale）", "N1|稟議未作成"}));
    EXPECT_EQ(home->notebook()->tabText(1), "  稟議対応が必要 (2)  ");
    EXPECT_EQ(home->notebook()->tabText(0), "  案件一覧  ");
    // The other user's sensitive request is in neither tab nor counted.
    EXPECT_EQ(home->card("decision")->count(), "2");
    EXPECT_EQ(home->list()->get_count(), 5);
    EXPECT_EQ(home->card("legal_work")->count(), "2");
    EXPECT_EQ(home->card("action")->count(), "0");  // RECEIVED raises no card

    {
        // The inner braces end this session before add_memo opens its own. With the flag cleared
        // S1 counts as 確定済, and a final memo settles N1, so both leave the tab and its title loses
        // the number.
        auto s = engine::SessionLocal();
        util::exec(s->db(), "UPDATE case_decision_memos SET is_stale = 0");
    }
    add_memo("N1", "final", false, "");
    home->refresh();
    EXPECT_EQ(home->notebook()->tabText(1), "  稟議対応が必要  ");
    EXPECT_EQ(home->ringi_model()->rowCount(), 0);
}

TEST_F(RequesterHome, ACardClickShowsTheListTab) {
    ui::App app(cfg, false);
    ui::HomeRequesterFrame* home = log_in(app);
    ASSERT_NE(home, nullptr);
    home->notebook()->setCurrentIndex(1);
    home->click_card("decision");
    EXPECT_EQ(home->notebook()->currentIndex(), 0);
    EXPECT_EQ(home->list_title_label()->text(), "案件一覧 · 決裁確認中案件");
    home->click_card("decision");
    EXPECT_EQ(home->list_title_label()->text(), "全案件");
}

TEST_F(RequesterHome, WithoutTheEngineEveryKeptCaseHasNoMemo) {
    engine::reset_engine_store_for_tests();
    // None of the memos from SetUp can be read through this path. Even F1, whose final memo kept
    // it off the tab, is now listed as having none, and the login still succeeds.
    engine::config().db_path = path("missing/dir/varrow.db");
    ui::App app(cfg, false);
    ui::HomeRequesterFrame* home = log_in(app);
    ASSERT_NE(home, nullptr);
    EXPECT_EQ(column(home->ringi_model(), 6),
              (QStringList{"F1|稟議未作成", "S1|稟議未作成", "N1|稟議未作成"}));
}

}  // namespace
