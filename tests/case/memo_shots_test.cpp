// Screenshots of the context pane and the memo section for review, written only when
// VARROW_SHOTS_DIR names a folder (run under Xvfb); each shot must be written.
#include <QApplication>
#include <QPlainTextEdit>

#include "case_fixture.h"
#include "engine/core/gateway_actions.h"
#include "engine/decision_memo/service.h"
#include "engine/integrations/tamblin_bridge.h"
#include "engine/layer3_rules/gateway_runtime.h"
#include "intake/repository.h"
#include "ui/case/case_services.h"

namespace varrow::testing {
namespace {

class MemoShots : public CaseScreenTest {
  protected:
    void SetUp() override {
        out = qEnvironmentVariable("VARROW_SHOTS_DIR");
        if (out.isEmpty()) GTEST_SKIP() << "VARROW_SHOTS_DIR not set";
        CaseScreenTest::SetUp();
    }
    void shot(QWidget* w, const QString& name) {
        w->show();
        for (int i = 0; i < 5; ++i) QApplication::processEvents();
        QTest::qWait(250);
        QApplication::processEvents();
        EXPECT_TRUE(w->grab().save(QDir(out).filePath(name))) << name.toStdString();
    }
    // A case with a gateway result evaluated from real answers, as the form stores it.
    QString make_case() {
        const QString no = register_case("秘密保持契約の締結（共同開発案件に向けた情報交換）");
        const auto req = intake::RequestRepo::get_by_request_id(cfg, no);
        const util::Json answers = engine::build_gateway_answers(
            "nda", "discloser",
            util::Json::parse(R"({"template_owner": "theirs", "counterparty_power": "they_stronger",
              "signing_urgency": "within_3_business_days", "deal_value_band": "1m_to_10m",
              "unknown_exists": "yes"})"),
            util::Json::parse(R"({"nda_personal_data": "yes", "nda_third_party_share": "unknown",
              "nda_highly_sensitive": "no"})"));
        engine::TamblinCaseInput in;
        in.request_id = no;
        in.case_name = req->title;
        in.contract_type = "nda";
        in.counterparty = "株式会社テスト";
        in.department_name = "営業部";
        in.requester_name = "営業 花子";
        in.folder_path = req->folder_path;
        in.gateway_answers_json = util::json_line(answers);
        in.gateway_result_json = util::json_line(engine::evaluate_gateway_answers(answers));
        engine::receive_tamblin_case_auto(in);
        for (const auto& f : intake::FileRepo::list_by_request(cfg, no))
            ui::_sync_contract_file(no, f.original_name, f.stored_path);
        return no;
    }
    QString out;
};

TEST_F(MemoShots, PreviewAndDiagnosticCard) {
    const QString no = make_case();
    intake::RequestRepo::update_ringi_background(
        cfg, no, "新製品の共同開発に向け、開発業務の一部を外部委託するため。\n今回は基本契約の締結承認を求める。");
    ui::_sync_approval_log(no, "conditional", "再委託先の管理体制を確認すること", "決裁 太郎");
    ui::App app(cfg, false);
    app.resize(1400, 900);
    login(app, "sales1", "営業 花子", "requester");
    app.show();
    ui::DetailFrame* f = open(app, no, "sales");
    ASSERT_NE(f, nullptr);
    f->_show_post_create_guide();
    shot(&app, "memo-post-create-guide-1400.png");
    click(f, "memo_create");
    shot(&app, "memo-preview-sales-1400.png");
    app.logout();

    login(app, "boss", "決裁 太郎", "approver");
    f = open(app, no, "approver");
    ASSERT_NE(f, nullptr);
    click(f, "memo_open_preview");
    shot(&app, "memo-preview-approver-1400.png");
    app.logout();

    login(app, "legal1", "法務 一郎", "legal");
    f = open(app, no, "legal");
    ASSERT_NE(f, nullptr);
    click(f, "risk_open_card");
    shot(&app, "memo-diagnostic-card-1400.png");
    app.resize(900, 700);
    shot(&app, "memo-diagnostic-card-900.png");
    app.resize(1100, 700);
    shot(&app, "memo-diagnostic-card-1100.png");
}

}  // namespace
}  // namespace varrow::testing
