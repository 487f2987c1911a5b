// Screenshots of the return exchange at the default window size: the requester's view of a
// returned case, and legal's view with the resubmission band and the return form.
#include <QPlainTextEdit>
#include <QScrollArea>
#include <QScrollBar>

#include "intake/repository.h"
#include "shots_fixture.h"

namespace varrow::testing {
namespace {

using intake::Status;

// Adds scrolling to the shared screenshot fixture, because parts of the detail screen lie below
// the visible area at 1100x700.
class ReturnShots : public Shots {
  protected:
    // Scrolls no further than needed to show the target with 40 pixels of room above or below. A
    // missing scroll area or target is passed over, and the shot is then taken unscrolled.
    void scroll_to(ui::DetailFrame* f, QWidget* target) {
        auto* canvas = child<QScrollArea>(f, "detail_left_canvas");
        if (canvas && target) canvas->ensureWidgetVisible(target, 0, 40);
    }
};

// The shots follow one case through a return and a resubmission, because each side's screen shows
// what the other side has just stored.
TEST_F(ReturnShots, ReturnedCaseForBothSides) {
    const QString no = register_case("業務委託基本契約の締結");
    set_status(no, Status::IN_REVIEW);
    ui::App app(cfg, false);
    app.resize(1100, 700);
    app.show();

    login(app, "legal1", "法務 一郎", "legal");
    ui::DetailFrame* f = open(app, no, "legal");
    ASSERT_NE(f, nullptr);
    // The file dialog's answer is queued before the click that opens it; the same holds for the
    // resubmission further down.
    prompts.files.push_back(write_file("業務委託契約_法務修正版.docx"));
    click(f, "return_pick");
    f->set_return_memo("第8条（損害賠償）の上限額を委託料総額に改めました。相手方へ提示してください。");
    f->set_revision_expectation("must_revise");
    click(f, "return_submit");
    app.logout();

    // Signs in as the fixture's requester directly, setting the session before the window switches
    // to that user's screens.
    access::set_current_session(*requester_);
    app.after_login(*requester_);
    f = open(app, no, "sales");
    ASSERT_NE(f, nullptr);
    shot(&app, "case-sales-requester-waiting-1100x700.png");
    scroll_to(f, child<QWidget>(f, "resubmit_submit"));
    shot(&app, "case-sales-resubmit-form-1100x700.png");

    prompts.files.push_back(write_file("業務委託契約_再提出版.docx"));
    click(f, "resubmit_pick");
    child<QPlainTextEdit>(f, "resubmit_comment")
        ->setPlainText("相手方と協議し、上限額は委託料総額で合意しました。");
    click(f, "resubmit_submit");
    app.logout();

    login(app, "legal1", "法務 一郎", "legal");
    f = open(app, no, "legal");
    ASSERT_NE(f, nullptr);
    // Typed but not submitted, so that the form is pictured with text in it.
    f->set_return_memo("再提出版を確認しました。");
    shot(&app, "case-legal-band-1100x700.png");
    scroll_to(f, child<QWidget>(f, "return_exp_either_ok"));
    shot(&app, "case-legal-return-form-1100x700.png");
}

}  // namespace
}  // namespace varrow::testing
