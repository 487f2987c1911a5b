// The flow builder in the administrator's notebook, offscreen: cards and form of the standard
// flow, palette and card buttons, live text fields, the assignee lists, wheel scrolling, the
// footer and save box with many errors, template switching, new templates, the in-use banner
// (screenshot when VARROW_SHOT_DIR is set).
#include "ui/admin/workflow_builder_frame.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QTabWidget>
#include <QTest>
#include <QWheelEvent>

#include "admin_fixture.h"
#include "support/fake_prompter.h"
#include "ui/admin/admin_frame.h"
#include "ui/shell/app.h"

using namespace varrow;
using namespace varrow::ui;
namespace vt = varrow::testing;
using Kind = vt::FakePrompter::Kind;

namespace {

// Each test drives a complete App built on the admin fixture's database, finds widgets by object
// name and then checks both the texts on screen and the model behind them.
class BuilderFrameTest : public vt::AdminDbTest {
  protected:
    // The base SetUp has to run first because App is built from cfg. The window size matters as
    // well: the first test checks that the builder's minimum size fits into what this window
    // leaves for it.
    void SetUp() override {
        vt::AdminDbTest::SetUp();
        app = std::make_unique<App>(cfg, false);
        app->resize(1100, 700);
    }
    // The reverse order of SetUp: the windows are gone before the base fixture that cfg belongs to
    // is torn down.
    void TearDown() override {
        app.reset();
        vt::AdminDbTest::TearDown();
    }
    // Logs the administrator in and brings up notebook page 3, the builder. It returns a value, so
    // ASSERT_* cannot be used here; a failure is recorded with EXPECT_NE and may come back as
    // nullptr, which is why callers assert the result before using it.
    WorkflowBuilderFrame* open() {
        app->show();
        access::set_current_session(admin);
        app->after_login(admin);
        app->show_admin();
        auto* f = qobject_cast<AdminFrame*>(app->current_frame());
        EXPECT_NE(f, nullptr);
        if (!f) return nullptr;
        f->notebook()->setCurrentIndex(3);
        auto* b = qobject_cast<WorkflowBuilderFrame*>(f->page(3));
        EXPECT_NE(b, nullptr);
        settle();
        return b;
    }
    // processEvents() alone does not reliably carry out deleteLater(), so the deferred deletes are
    // sent explicitly. Without that, replaced cards and form fields could still be children and
    // findChildren() would return them next to the new ones. The last pass handles whatever the
    // deletions posted.
    static void settle() {
        QApplication::processEvents();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QApplication::processEvents();
    }
    // Looks the cards up afresh on each call. The tests read the result as the flow from top to
    // bottom, so the canvas has to create its cards in step order.
    static QList<QFrame*> cards(WorkflowBuilderFrame* b) {
        return b->canvas()->widget()->findChildren<QFrame*>("step_card");
    }
    static QStringList card_names(WorkflowBuilderFrame* b) {
        QStringList out;
        for (QFrame* c : cards(b)) out << c->findChild<QLabel*>("card_name")->text().trimmed();
        return out;
    }
    // Finds a card by its step key, which stays the same when the card moves. The pointer is good
    // until the canvas is next redrawn, so the tests ask again after each action instead of
    // keeping it; an unknown key gives nullptr.
    static QFrame* card(WorkflowBuilderFrame* b, const QString& key) {
        for (QFrame* c : cards(b))
            if (c->property("step_key").toString() == key) return c;
        return nullptr;
    }
    // Clicks a named button inside a card and lets the redraw finish. card_child must not be null.
    // The ASSERT_NE leaves this helper but not the calling test, so a missing button is reported
    // and the test carries on.
    static void press(QWidget* card_child, const char* button) {
        auto* b = card_child->findChild<QPushButton*>(button);
        ASSERT_NE(b, nullptr) << button;
        b->click();
        settle();
    }
    // Searches the form's present content for a named widget of type W. It gives nullptr when the
    // form shows no such field, and some tests rely on that to prove that a field is absent.
    template <typename W>
    static W* field(WorkflowBuilderFrame* b, const char* name) {
        return b->detail_area()->widget()->findChild<W*>(name);
    }
    // Imitates a user's pick. setCurrentIndex() emits currentIndexChanged but not activated, which
    // Qt keeps for user interaction, so the signal is emitted by hand.
    static void choose(QComboBox* box, int i) {
        box->setCurrentIndex(i);
        emit box->activated(i);
        settle();
    }

    // Stands in for the message and input boxes. A test puts the answers into yes_no and texts
    // beforehand, they are used up in order, and log() gives back each prompt as "title|text".
    vt::FakePrompter prompts;
    std::unique_ptr<App> app;
};

// Walks through the seeded flow of five steps, first with nothing selected and then with the third
// card clicked, and compares card, form and footer for the same step.
TEST_F(BuilderFrameTest, StandardFlowWithStepThreeSelected) {
    WorkflowBuilderFrame* b = open();
    ASSERT_NE(b, nullptr);
    EXPECT_EQ(b->picker()->currentText(), "★ 標準フロー  (standard)");
    EXPECT_EQ(card_names(b),
              (QStringList{"起案", "法務確認", "法務責任者承認", "決裁", "監査記録"}));
    EXPECT_EQ(b->err_label()->text(), "実行可能（エラー: 0）");
    EXPECT_TRUE(b->preview_label()->text().startsWith("このフローでは、案件は「起案（"));
    ASSERT_NE(field<QLabel>(b, "wf_detail_empty"), nullptr);

    QFrame* third = card(b, "legal_manager");
    ASSERT_NE(third, nullptr);
    QTest::mouseClick(third, Qt::LeftButton, {}, QPoint(third->width() - 4, third->height() / 2));
    settle();
    // The click may have redrawn the canvas, so the old pointer cannot be used any more and the
    // card is looked up again by its key.
    third = card(b, "legal_manager");
    EXPECT_TRUE(third->property("selected").toBool());
    EXPECT_EQ(third->findChild<QLabel*>("card_badge")->text(), " 途中承認 ");
    EXPECT_EQ(third->findChild<QLabel*>("card_assignee")->text(), "担当: 法務責任者");
    EXPECT_EQ(third->findChild<QLabel*>("card_rules")->text(), "差戻可能: 2件");
    EXPECT_EQ(field<QLineEdit>(b, "field_step_name")->text(), "法務責任者承認");
    EXPECT_EQ(field<QLineEdit>(b, "field_step_key")->text(), "legal_manager");
    EXPECT_EQ(field<QComboBox>(b, "field_step_type")->currentText(), "承認");
    EXPECT_EQ(field<QComboBox>(b, "field_assignee_value")->currentText(), "法務責任者");
    EXPECT_EQ(field<QLabel>(b, "wf_value_note")->text(), "ロール定義から選択してください。");
    // The form offers the steps above the selected one as return targets, so step 3 gets #1 and #2
    // but neither itself nor steps 4 and 5. Both are ticked, which agrees with the count of 2 on
    // the card.
    QStringList targets;
    for (QCheckBox* c : b->detail_area()->widget()->findChildren<QCheckBox*>("return_target"))
        targets << c->text() + (c->isChecked() ? "=on" : "=off");
    EXPECT_EQ(targets, (QStringList{"#1 起案=on", "#2 法務確認=on"}));
    EXPECT_TRUE(prompts.shown.empty()) << prompts.log().join("\n").toStdString();

    // If the minimum size outgrew the page at 1100 x 700, parts of the builder would be cut off or
    // the window would be forced larger.
    const QSize need = b->minimumSizeHint();
    EXPECT_LE(need.width(), b->width());
    EXPECT_LE(need.height(), b->height());
    const QString shots = qEnvironmentVariable("VARROW_SHOT_DIR");
    if (!shots.isEmpty()) {
        app->grab().save(QDir(shots).filePath("builder-standard-step3.png"));
        // The form is longer than its area may show, so the second picture is taken with it
        // scrolled to the end.
        b->detail_area()->verticalScrollBar()->setValue(
            b->detail_area()->verticalScrollBar()->maximum());
        settle();
        app->grab().save(QDir(shots).filePath("builder-standard-step3-form.png"));
    }
}

TEST_F(BuilderFrameTest, TextFieldsWriteOnEveryChangeAndTheCardFollowsTheName) {
    WorkflowBuilderFrame* b = open();
    ASSERT_NE(b, nullptr);
    press(card(b, "draft"), "card_edit");
    QLineEdit* name = field<QLineEdit>(b, "field_step_name");
    ASSERT_NE(name, nullptr);
    // End puts the cursor behind the existing text. Otherwise the X could land in front of the
    // name or replace a selection.
    name->setFocus();
    QTest::keyClick(name, Qt::Key_End);
    QTest::keyClicks(name, "X");
    settle();
    EXPECT_EQ(b->model()._bundle->steps[0].step_name, "起案X");
    EXPECT_EQ(card_names(b).first(), "起案X");
    EXPECT_EQ(b->save_msg_label()->text(), "未保存の変更があります");
    // The same pointer before and after typing proves that the line edit survived. A rebuild on
    // each key would throw away the cursor and the focus in the middle of a word.
    EXPECT_EQ(field<QLineEdit>(b, "field_step_name"), name) << "typing does not rebuild the form";
    // A QLabel guesses the format of its text by default, so a name with tags could be drawn as
    // rich text. The card must set PlainText to show the characters themselves.
    QTest::keyClicks(name, "<b>");
    settle();
    QLabel* shown = cards(b).first()->findChild<QLabel*>("card_name");
    EXPECT_EQ(shown->textFormat(), Qt::PlainText);
    EXPECT_EQ(shown->text().trimmed(), "起案X<b>") << "typed text is shown as typed";

    // A full stop is not allowed in a step key. The message quotes the name typed just before, so
    // the footer is checked against the current edits and not the stored flow.
    QTest::keyClicks(field<QLineEdit>(b, "field_step_key"), ".");
    settle();
    EXPECT_TRUE(b->preview_label()->text().contains(
        "・ステップ「起案X<b>」の識別子に使えない文字が含まれています。"));
    EXPECT_EQ(b->err_label()->text(), "実行不能（エラー: 1）");
}

TEST_F(BuilderFrameTest, PaletteAndCardButtons) {
    WorkflowBuilderFrame* b = open();
    ASSERT_NE(b, nullptr);
    QWidget* palette = b->findChild<QWidget*>("palette_card_review");
    ASSERT_NE(palette, nullptr);
    QTest::mouseClick(palette, Qt::LeftButton, {}, QPoint(20, 8));
    settle();
    EXPECT_EQ(card_names(b).size(), 6);
    // The plain key "review" is free in the standard flow, since legal_review is a different key,
    // so the new step gets no number behind it. A step added from the palette is also selected at
    // once.
    EXPECT_TRUE(card(b, "review")->property("selected").toBool());
    EXPECT_EQ(field<QLineEdit>(b, "field_step_key")->text(), "review");

    press(card(b, "draft"), "card_up");  // the first card: nothing
    EXPECT_EQ(card_names(b).first(), "起案");
    press(card(b, "draft"), "card_down");
    EXPECT_EQ(card_names(b).mid(0, 2), (QStringList{"法務確認", "起案"}));

    // The first answer refuses the deletion and the second allows it, so the count stays at 6 and
    // then falls to 5, while the question is logged twice.
    prompts.yes_no = {false, true};
    press(card(b, "audit"), "card_delete");
    EXPECT_EQ(card_names(b).size(), 6);
    press(card(b, "audit"), "card_delete");
    EXPECT_EQ(card_names(b).size(), 5);
    EXPECT_EQ(prompts.log(), (QStringList{"ステップ削除|ステップ「監査記録」を削除しますか？",
                                          "ステップ削除|ステップ「監査記録」を削除しますか？"}));
    ASSERT_NE(field<QLabel>(b, "wf_detail_empty"), nullptr) << "a delete clears the selection";

    // The order is now legal_review, draft, legal_manager, approver, review. The copy goes
    // directly below its source at index 3 and so appears at index 4. Its badge reads as an
    // intermediate approval because the copy of a final step does not stay final.
    press(card(b, "approver"), "card_duplicate");
    EXPECT_EQ(card_names(b).at(4), "決裁 (複製)");
    EXPECT_EQ(card(b, "approver_copy")->findChild<QLabel*>("card_badge")->text(), " 途中承認 ");
}

TEST_F(BuilderFrameTest, AssigneeKindAndValueLists) {
    const auto gone = add_user("gone", "退職 太郎", {{"approver", std::nullopt}});
    WorkflowBuilderFrame* b = open();
    ASSERT_NE(b, nullptr);
    press(card(b, "approver"), "card_edit");

    // Switching the kind clears the old value, since a role name means nothing as a user id. The
    // step therefore has no assignee until a user is picked: the list shows no entry, the card
    // says so and the footer reports it.
    choose(field<QComboBox>(b, "field_assignee_type"), 1);  // user
    EXPECT_EQ(b->model()._bundle->steps[3].assignee_type, "user");
    EXPECT_EQ(b->model()._bundle->steps[3].assignee_value, "");
    QComboBox* users = field<QComboBox>(b, "field_assignee_value");
    ASSERT_NE(users, nullptr);
    EXPECT_EQ(users->currentIndex(), -1);
    EXPECT_EQ(card(b, "approver")->findChild<QLabel*>("card_assignee")->text(), "担当: (未設定)");
    EXPECT_TRUE(b->preview_label()->text().contains("ステップ「決裁」の担当者が未設定です。"));
    const int pick = users->findText("退職 太郎 (gone)");
    ASSERT_GE(pick, 0);
    choose(users, pick);
    // The list shows name and login, but what is stored is the user id as decimal text.
    EXPECT_EQ(b->model()._bundle->steps[3].assignee_value, QString::number(gone.user_id));
    EXPECT_EQ(b->err_label()->text(), "実行可能（エラー: 0）");

    // a user id that is no longer there: marker first, note in the error colour
    b->model()._bundle->steps[3].assignee_value = "999";
    // The value was written straight into the model, past the form, so the step is selected again
    // to have card and form redrawn from it. The users pointer belongs to the earlier form and is
    // fetched anew afterwards.
    b->_select_step(3);
    settle();
    users = field<QComboBox>(b, "field_assignee_value");
    EXPECT_EQ(users->itemText(0), "(存在しない: 999)");
    // The marker is the current entry, so the list shows what is really stored instead of seeming
    // to have chosen some existing user.
    EXPECT_EQ(users->currentIndex(), 0);
    EXPECT_EQ(field<QLabel>(b, "wf_value_note")->text(),
              "現在の担当者値は登録簿に存在しません。候補から選び直してください。");
    EXPECT_EQ(card(b, "approver")->findChild<QLabel*>("card_assignee")->text(),
              "担当: ユーザー#999 (存在しません)");

    // A dynamic assignee is settled at run time, so the form has an explanatory label in place of
    // the value list. The footer counts this as a warning and not as an error.
    choose(field<QComboBox>(b, "field_assignee_type"), 3);  // dynamic
    ASSERT_NE(field<QLabel>(b, "wf_value_dynamic"), nullptr);
    EXPECT_EQ(field<QComboBox>(b, "field_assignee_value"), nullptr);
    EXPECT_EQ(b->warn_label()->text(), "  警告: 1") << "the dynamic step's warning is counted";
}

TEST_F(BuilderFrameTest, WheelScrollsTheCanvasOneUnitPer120WhileOverIt) {
    WorkflowBuilderFrame* b = open();
    ASSERT_NE(b, nullptr);
    // Six copies on top of the five steps give eleven cards, enough to make the canvas scroll.
    for (int i = 0; i < 6; ++i) b->_duplicate_step(1);
    settle();
    QScrollBar* bar = b->canvas()->verticalScrollBar();
    // The range must be larger than the distance scrolled below. Otherwise the bar would stop at
    // its maximum and the comparison with singleStep() would say nothing.
    ASSERT_GT(bar->maximum(), 60);
    auto wheel = [&](int delta) {
        QWidget* vp = b->canvas()->viewport();
        const QPointF at(vp->width() / 2.0, 10);
        // The pixel delta is left empty, so the angle delta is the only measure of the movement.
        // One notch of a usual wheel is 120, and a negative value scrolls down.
        QWheelEvent e(at, vp->mapToGlobal(at), QPoint(), QPoint(0, delta), Qt::NoButton,
                      Qt::NoModifier, Qt::NoScrollPhase, false);
        // a test's event is not spontaneous, so it does not climb from a card to the viewport
        QApplication::sendEvent(vp, &e);
    };
    bar->setValue(0);
    wheel(-240);
    EXPECT_EQ(bar->value(), 2 * bar->singleStep());
    wheel(120);
    EXPECT_EQ(bar->value(), bar->singleStep());
    wheel(60);  // half a notch scrolls nothing
    EXPECT_EQ(bar->value(), bar->singleStep());
}

// The twelve errors are one blank template name, five empty step names, five missing assignees and
// one missing final step.
TEST_F(BuilderFrameTest, TwelveErrorsInFooterAndSaveBox) {
    WorkflowBuilderFrame* b = open();
    ASSERT_NE(b, nullptr);
    BuilderModel& m = b->model();
    // A single space is used because an empty string would be ignored by the rename.
    m._on_rename_template(" ");
    for (WorkflowStep& s : m._bundle->steps) {
        m._update_step_field(s, StepField::Name, QString());
        m.choose_assignee_kind(s, "role");
    }
    // Step 4 is the flow's final step. Turning it into an ordinary approval adds the last of the
    // twelve errors.
    m._update_step_field(m._bundle->steps[3], StepField::Type, QString("approval"));
    // The edits above went directly to the model, so the frame has not noticed them and its footer
    // must be refreshed by hand.
    b->_update_footer();
    EXPECT_EQ(b->err_label()->text(), "実行不能（エラー: 12）");
    const QStringList footer = b->preview_label()->text().split('\n');
    // The footer lists three errors and a line for the rest, 12 - 3 = 9. The save box below lists
    // five, which leaves 7.
    ASSERT_EQ(footer.size(), 4);
    EXPECT_EQ(footer[0], "・テンプレート名が未入力です。");
    EXPECT_EQ(footer[3], "…他 9 件");

    b->findChild<QPushButton*>("wf_save")->click();
    settle();
    ASSERT_EQ(prompts.count(Kind::Error), 1);
    EXPECT_EQ(prompts.last().title, "保存エラー");
    const QStringList box = prompts.last().text.split('\n');
    ASSERT_EQ(box.size(), 6);
    for (int i = 0; i < 5; ++i) EXPECT_TRUE(box[i].startsWith("・")) << box[i].toStdString();
    EXPECT_EQ(box[5], "…他 7 件");
    EXPECT_EQ(b->save_msg_label()->text(), "保存できません。詳細はダイアログを確認してください。");
}

TEST_F(BuilderFrameTest, SaveSwitchAndNewTemplateFromTheHeader) {
    WorkflowBuilderFrame* b = open();
    ASSERT_NE(b, nullptr);
    b->findChild<QPushButton*>("wf_save")->click();
    settle();
    EXPECT_EQ(b->save_msg_label()->text(),
              "保存しました (5 ステップ) / 新規案件への自動適用を有効化");
    b->findChild<QPushButton*>("wf_duplicate")->click();
    settle();
    ASSERT_EQ(b->picker()->count(), 2);
    EXPECT_EQ(b->picker()->currentText(), "標準フロー のコピー  (standard_copy)");

    // switching with unsaved changes asks; No keeps the template and the picker
    press(card(b, "draft"), "card_down");
    // Answering No has to undo the pick as well: the combo box had already moved to entry 0 and
    // must go back to 1, or it would name a template other than the one being edited.
    prompts.yes_no = {false};
    choose(b->picker(), 0);
    EXPECT_EQ(b->picker()->currentIndex(), 1);
    EXPECT_EQ(b->model()._bundle->template_.template_key, "standard_copy");
    EXPECT_TRUE(b->model()._dirty);

    // This time the changes are given up, and the text answers the request for a name. The name
    // has no Latin letters or digits to build a key from, so the key falls back to "template".
    prompts.yes_no = {true};
    prompts.texts = {QString("承認フロー")};
    b->findChild<QPushButton*>("wf_new")->click();
    settle();
    EXPECT_EQ(b->model()._bundle->template_.template_key, "template");
    EXPECT_EQ(b->save_msg_label()->text(), "新規テンプレート編集中（保存されていません）");
    EXPECT_EQ(b->picker()->currentIndex(), 1) << "the picker keeps its entry";
    // A new template has no steps yet, and that is its one error.
    EXPECT_EQ(b->err_label()->text(), "実行不能（エラー: 1）");
    EXPECT_TRUE(b->canvas()->widget()->findChildren<QFrame*>("step_card").isEmpty());
    EXPECT_EQ(prompts.log().mid(0, 2),
              (QStringList{"ワークフロー|未保存の変更があります。破棄して切り替えますか？",
                           "ワークフロー|未保存の変更があります。破棄して新規作成しますか？"}));
}

TEST_F(BuilderFrameTest, BannerOfATemplateInUseDuplicatesForEditing) {
    const qint64 case_id = add_case({"VQ-2026-000001", "IN_REVIEW"});
    const auto ids =
        vt::AdminDbTest::sql("SELECT id FROM workflow_steps WHERE step_key = 'legal_manager'");
    ASSERT_EQ(ids.size(), 1);
    // The running case stands at legal_manager. It has to be in the database before open(),
    // because the banner is worked out when the template is loaded.
    add_instance(case_id, ids.first().toLongLong());
    WorkflowBuilderFrame* b = open();
    ASSERT_NE(b, nullptr);
    auto* steps = b->banner_holder()->findChild<QLabel*>("wf_banner_steps");
    ASSERT_NE(steps, nullptr);
    EXPECT_EQ(steps->text(), "現在使用中のステップ: 「法務責任者承認」");
    const QString shots = qEnvironmentVariable("VARROW_SHOT_DIR");
    if (!shots.isEmpty()) app->grab().save(QDir(shots).filePath("builder-in-use-banner.png"));
    // The copy is a template of its own that no case uses, so loading it also takes the banner
    // away.
    b->banner_holder()->findChild<QPushButton*>("wf_banner_duplicate")->click();
    settle();
    EXPECT_EQ(b->model()._bundle->template_.template_key, "standard_copy");
    EXPECT_EQ(b->banner_holder()->findChild<QLabel*>("wf_banner_steps"), nullptr);
    EXPECT_EQ(b->save_msg_label()->text(), "テンプレートを複製しました");
}

}  // namespace

namespace {

// Without a template the builder must stay usable: the panes show placeholders, and the buttons
// answer with a notice instead of working on a flow that is not there.
TEST_F(BuilderFrameTest, DefaultAndDeleteAskFirstAndTheLastDeleteLeavesEmptyPanes) {
    WorkflowBuilderFrame* b = open();
    ASSERT_NE(b, nullptr);
    // Making the template the default is refused and deleting it is confirmed, so the deletion is
    // the one change that reaches the database.
    prompts.yes_no = {false, true};
    b->findChild<QPushButton*>("wf_set_default")->click();
    b->findChild<QPushButton*>("wf_delete")->click();
    settle();
    EXPECT_EQ(prompts.log(), (QStringList{"既定に設定|「標準フロー」を既定テンプレートにしますか？",
                                          "削除確認|テンプレート「標準フロー」を削除しますか？\n"
                                          "ステップ・差戻ルールも同時に削除されます。"}));
    EXPECT_EQ(sql("SELECT COUNT(*) FROM workflow_templates"), QStringList{"0"});
    EXPECT_EQ(b->save_msg_label()->text(), "テンプレートを削除しました");
    EXPECT_EQ(b->picker()->count(), 0);
    EXPECT_EQ(b->err_label()->text(), "エラー: -");
    EXPECT_EQ(b->warn_label()->text(), "  警告: -");
    // The search has no object name and takes any label. That works because the empty canvas holds
    // the message and no cards with labels of their own.
    auto* empty = b->canvas()->widget()->findChild<QLabel*>();
    ASSERT_NE(empty, nullptr);
    EXPECT_EQ(empty->text(), "テンプレートを選択してください。");

    // Drops the two questions logged above, so that the comparison below sees just the three
    // notices.
    prompts.clear();
    QTest::mouseClick(b->findChild<QWidget*>("palette_card_draft"), Qt::LeftButton, {},
                      QPoint(20, 8));
    b->findChild<QPushButton*>("wf_save")->click();
    b->findChild<QPushButton*>("wf_duplicate")->click();
    EXPECT_EQ(prompts.log(),
              (QStringList{
                  "ワークフロー|先にテンプレートを選択 / 作成してください。",
                  "ワークフロー|保存対象のテンプレートがありません。",
                  "ワークフロー|保存済みのテンプレートのみ複製できます。先に保存してください。"}));
}

}  // namespace
