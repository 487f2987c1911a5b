// Screenshots of the context pane and the memo section for review (see shots_fixture.h).
#include <QApplication>
#include <QPlainTextEdit>
#include <QScrollArea>
#include <QScrollBar>

#include "shots_fixture.h"
#include "engine/core/gateway_actions.h"
#include "engine/decision_memo/service.h"
#include "engine/layer3_rules/gateway_runtime.h"

namespace varrow::testing {
namespace {

// Walks one case through the sales, approver and legal screens and takes a picture at each stage.
// The steps depend on each other: the memo created by sales is the one the approver opens later.
class MemoShots : public Shots {
  protected:
    // A case with a gateway result evaluated from real answers, as the form stores it.
    QString make_case() {
        const QString no = register_case("秘密保持契約の締結（共同開発案件に向けた情報交換）");
        const util::Json answers = engine::build_gateway_answers(
            "nda", "discloser",
            util::Json::parse(R"({"template_owner": "theirs", "counterparty_power": "they_stronger",
              "signing_urgency": "within_3_business_days", "deal_value_band": "1m_to_10m",
              "unknown_exists": "yes"})"),
            util::Json::parse(R"({"nda_personal_data": "yes", "nda_third_party_share": "unknown",
              "nda_highly_sensitive": "no"})"));
        // The answers are run through the rule evaluation and not replaced by fixed JSON, so the
        // card shows the tags and checks that the current rules produce.
        add_engine_case(no, util::json_line(engine::evaluate_gateway_answers(answers)));
        return no;
    }
};

TEST_F(MemoShots, PreviewAndDiagnosticCard) {
    const QString no = make_case();
    intake::RequestRepo::update_ringi_background(
        cfg, no, "新製品の共同開発に向け、開発業務の一部を外部委託するため。\n今回は基本契約の締結承認を求める。");
    // Recorded before the memo is created, so that generation can include the approval comment.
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
    // The frame stays open across the resize, so this picture shows the same preview re-wrapped
    // and not a newly opened one.
    app.resize(1100, 700);
    shot(&app, "memo-preview-sales-1100.png");
    app.resize(1400, 900);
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
    auto* bar = child<QScrollArea>(f, "ctx_canvas")->verticalScrollBar();
    // Scrolls two thirds of the way down to bring a lower part of the card into view. Multiplying
    // first keeps the integer division exact enough: a maximum of 900 gives 600.
    bar->setValue(bar->maximum() * 2 / 3);
    shot(&app, "memo-diagnostic-card-900-checks.png");
    app.resize(1100, 700);
    shot(&app, "memo-diagnostic-card-1100.png");
}

}  // namespace
}  // namespace varrow::testing
