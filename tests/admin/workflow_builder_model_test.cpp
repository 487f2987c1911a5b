// The flow builder's plain model: step operations and selection, return rules, card and list
// texts, footer and save-box texts, and the template operations against a real database
// (checked with the sqlite3 client).
#include "ui/admin/workflow_builder_model.h"

#include <gtest/gtest.h>

#include "admin_fixture.h"
#include "intake/db.h"
#include "support/param_names.h"
#include "workflow/workflow_repository.h"

using namespace varrow;
using namespace varrow::ui;
namespace vt = varrow::testing;
using workflow::StepType;
using workflow::ValidationResult;
using workflow::WorkflowStepReturnRule;

namespace {

// Works on the model without any widgets. Each test starts from the seeded standard flow, loaded
// from a real database, and calls the operations that the frame would call.
class BuilderModelTest : public vt::AdminDbTest {
  protected:
    // A fatal failure in SetUp makes GoogleTest skip the test body, so the tests may use _bundle
    // without checking it again.
    void SetUp() override {
        vt::AdminDbTest::SetUp();
        model = std::make_unique<BuilderModel>(cfg);
        ASSERT_TRUE(model->_reload_template_list().ok);
        ASSERT_TRUE(model->_bundle.has_value());
    }

    // "order:key" of the steps in step_order.
    QStringList orders() {
        // ordered_indexes() yields positions for step(), sorted by step_order, so the list shows
        // order numbers and sequence together: a gap or a repeated number would be visible at
        // once.
        QStringList out;
        for (int i : model->ordered_indexes())
            out << QStringLiteral("%1:%2")
                       .arg(model->step(i)->step_order)
                       .arg(model->step(i)->step_key);
        return out;
    }
    // Resolves each step's rules to keys, written "from>to". Sorting makes the result independent
    // of the order in which the rules are stored.
    QStringList rule_keys() {
        QStringList out;
        for (const WorkflowStep& s : model->_bundle->steps)
            for (const QString& k : model->_current_return_targets_keys(s))
                out << s.step_key + ">" + k;
        out.sort();
        return out;
    }
    // The pointer leads into the bundle's own step list. Adding, deleting or moving steps, saving
    // or loading can leave it invalid or on another step, so the tests call this again after such
    // an operation.
    WorkflowStep* by_key(const QString& key) {
        for (WorkflowStep& s : model->_bundle->steps)
            if (s.step_key == key) return &s;
        return nullptr;
    }
    qint64 standard_id() { return model->_bundle->template_.id; }
    // Gives a template without steps. The dirty flag is cleared so that a test can see it being
    // set by its own first change.
    void empty_template() {
        model->_on_new_template("空");
        model->_dirty = false;
    }

    std::unique_ptr<BuilderModel> model;
};

const QStringList STANDARD = {"1:draft", "2:legal_review", "3:legal_manager", "4:approver",
                              "5:audit"};
// Kept in sorted order, because it is compared with the sorted result of rule_keys().
const QStringList STANDARD_RULES = {
    "approver>draft",      "approver>legal_manager",     "approver>legal_review",
    "legal_manager>draft", "legal_manager>legal_review", "legal_review>draft"};

TEST_F(BuilderModelTest, LoadsTheDefaultTemplateCleanWithoutSelection) {
    EXPECT_EQ(model->_bundle->template_.template_key, "standard");
    EXPECT_EQ(orders(), STANDARD);
    EXPECT_EQ(rule_keys(), STANDARD_RULES);
    EXPECT_FALSE(model->_dirty);
    EXPECT_EQ(model->_get_selected_step(), nullptr);
    EXPECT_EQ(model->picker_entries(), QStringList{"★ 標準フロー  (standard)"});
    EXPECT_EQ(model->picker_index(), 0);
}

// A new step goes to the end, takes the base key of its type or the next free number behind it,
// and gets workable defaults: required, returnable and assigned to the legal role.
TEST_F(BuilderModelTest, PaletteAddsAtTheEndWithAFreeKeyAndSelectsIt) {
    empty_template();
    ASSERT_TRUE(model->_add_step_from_palette(StepType::REVIEW));
    ASSERT_TRUE(model->_add_step_from_palette(StepType::REVIEW));
    EXPECT_EQ(orders(), (QStringList{"1:review", "2:review_2"}));
    const WorkflowStep* s = model->_get_selected_step();
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(s->step_key, "review_2");
    EXPECT_EQ(s->step_name, "レビュー");
    EXPECT_EQ(s->assignee_type, "role");
    EXPECT_EQ(s->assignee_value, "legal");
    EXPECT_TRUE(s->required_flag && s->returnable_flag);
    EXPECT_FALSE(s->comment_required_flag || s->attachment_required_flag || s->is_final_step);
    EXPECT_TRUE(model->_dirty);
    EXPECT_EQ(model->save_msg.text, "未保存の変更があります");

    // This model has not loaded a template list, so it has no bundle to add to, and the call
    // reports false.
    BuilderModel none(cfg);
    EXPECT_FALSE(none._add_step_from_palette(StepType::DRAFT));
}

// The two errors come one after the other: while there are no steps at all, the missing final step
// is not mentioned, and the first step added brings that message out.
TEST_F(BuilderModelTest, NewTemplateReportsNoStepsThenMissingFinalStep) {
    model->_on_new_template("新しいフロー");
    EXPECT_EQ(model->save_msg.text, "新規テンプレート編集中（保存されていません）");
    EXPECT_EQ(model->save_msg.tone, Tone::Warn);
    FooterView f = model->footer();
    EXPECT_EQ(f.status.text, "実行不能（エラー: 1）");
    EXPECT_EQ(f.preview.text, "・ステップが 1 件も設定されていません。");
    model->_add_step_from_palette(StepType::DRAFT);
    f = model->footer();
    EXPECT_EQ(f.preview.text, "・最終決裁ステップ（種別: 最終決裁）が設定されていません。");
}

// Adding from the palette does not touch the existing steps, so two final steps can stand side by
// side. Validation reports this and leaves the choice to the administrator.
TEST_F(BuilderModelTest, SecondFinalFromPaletteKeepsBothAndFooterReportsIt) {
    model->_add_step_from_palette(StepType::FINAL_APPROVAL);
    EXPECT_TRUE(by_key("approver")->is_final_step);
    EXPECT_TRUE(by_key("final_approval")->is_final_step);
    EXPECT_TRUE(model->footer().preview.text.contains(
        "最終決裁ステップ（種別: 最終決裁）は 1 つだけ設定してください。"));
}

// Unlike an addition from the palette, changing a step's type to final takes the role away from
// the earlier final step, which becomes an ordinary approval. The type and the is_final_step flag
// must change together on both steps.
TEST_F(BuilderModelTest, TypeChangedToFinalDemotesThePreviousFinalStep) {
    WorkflowStep* review = by_key("legal_review");
    EXPECT_TRUE(model->_update_step_field(*review, StepField::Type, StepType::FINAL_APPROVAL));
    EXPECT_TRUE(review->is_final_step);
    EXPECT_EQ(by_key("approver")->step_type, StepType::APPROVAL);
    EXPECT_FALSE(by_key("approver")->is_final_step);
    EXPECT_TRUE(model->_dirty);
}

// The return value says whether the canvas needs a redraw, not whether something was stored.
// Description and the comment flag give false although both are written and mark the template as
// changed.
TEST_F(BuilderModelTest, FieldUpdatesChangeOnlyWhatDiffersAndRedrawCanvasForNameAndType) {
    WorkflowStep* s = by_key("draft");
    EXPECT_FALSE(model->_update_step_field(*s, StepField::Name, QString("起案")));
    EXPECT_FALSE(model->_dirty) << "an unchanged value marks nothing";
    EXPECT_TRUE(model->_update_step_field(*s, StepField::Name, QString("起票")));
    EXPECT_FALSE(model->_update_step_field(*s, StepField::Description, QString("x")));
    EXPECT_FALSE(model->_update_step_field(*s, StepField::CommentRequired, true));
    EXPECT_TRUE(s->comment_required_flag);
    EXPECT_EQ(s->description, "x");
    EXPECT_TRUE(model->_dirty);
}

// An unsaved step has id 0 and can be held by its key alone, so a key change must carry the
// selection with it. Otherwise the form would lose the step while its key is being typed.
TEST_F(BuilderModelTest, SelectionFollowsAnUnsavedStepThroughAKeyChange) {
    model->_add_step_from_palette(StepType::CUSTOM);
    WorkflowStep* s = model->_get_selected_step();
    ASSERT_NE(s, nullptr);
    model->_update_step_field(*s, StepField::Key, QString("extra_check"));
    ASSERT_NE(model->_get_selected_step(), nullptr);
    EXPECT_EQ(model->_get_selected_step()->step_key, "extra_check");
    // a saved step is held by id, whatever its key becomes
    model->_set_selected_step(by_key("audit"));
    model->_update_step_field(*by_key("audit"), StepField::Key, QString("audit_log"));
    EXPECT_EQ(model->_get_selected_step()->step_key, "audit_log");
}

TEST_F(BuilderModelTest, ChoosingTheAssigneeKindAgainEmptiesTheValue) {
    WorkflowStep* s = by_key("legal_review");
    // The step is already assigned by role, and choosing the same kind again still clears the
    // value.
    model->choose_assignee_kind(*s, "role");
    EXPECT_EQ(s->assignee_value, "");
    EXPECT_EQ(model->_format_assignee(*s), "(未設定)");
    EXPECT_TRUE(
        model->footer().preview.text.contains("ステップ「法務確認」の担当者が未設定です。"));
}

// A move exchanges the step_order of two neighbours. At either end there is no neighbour, so the
// call returns false and marks nothing as changed.
TEST_F(BuilderModelTest, MovesExchangeOrdersAndStopAtTheEnds) {
    EXPECT_FALSE(model->_move_step(0, -1));
    EXPECT_FALSE(model->_move_step(4, +1));
    EXPECT_EQ(orders(), STANDARD);
    EXPECT_FALSE(model->_dirty);
    ASSERT_TRUE(model->_move_step(0, +1));
    EXPECT_EQ(orders(), (QStringList{"1:legal_review", "2:draft", "3:legal_manager", "4:approver",
                                     "5:audit"}));
    // The selection stays with the step that was moved, not with the place it left.
    EXPECT_EQ(model->_get_selected_step()->step_key, "draft");
    EXPECT_EQ(rule_keys(), STANDARD_RULES) << "rules are left as they are";
}

TEST_F(BuilderModelTest, ARuleMadeForwardByAMoveIsStillCountedAndReported) {
    // legal_manager (3) > draft (1); move draft below legal_manager
    model->_move_step(0, +1);
    // The index is the step's present place: draft started at 0, stands at 1 after the first move
    // and ends with order 3.
    model->_move_step(1, +1);
    EXPECT_EQ(by_key("draft")->step_order, 3);
    // The order is now legal_review, legal_manager, draft, so the rule from legal_manager to draft
    // points downwards. It is kept and still counted, which lets the card and the footer show the
    // problem until it is solved.
    EXPECT_EQ(model->_count_return_rules_for(*by_key("legal_manager")), 2);
    EXPECT_TRUE(
        model->footer().preview.text.contains("「法務責任者承認」から「起案」へは差し戻せません（上"
                                              "位・同等ステップへの差戻しは禁止）。"));
}

TEST_F(BuilderModelTest, DuplicatesGetCopyKeysBelowTheSourceWithoutRules) {
    // Both calls copy legal_review at index 1. The second copy is placed directly below the source
    // too and pushes the first one from order 3 to 4, which is why copy2 stands above copy.
    ASSERT_TRUE(model->_duplicate_step(1));
    ASSERT_TRUE(model->_duplicate_step(1));
    EXPECT_EQ(orders(),
              (QStringList{"1:draft", "2:legal_review", "3:legal_review_copy2",
                           "4:legal_review_copy", "5:legal_manager", "6:approver", "7:audit"}));
    EXPECT_EQ(model->_get_selected_step()->step_key, "legal_review_copy2");
    EXPECT_EQ(model->_count_return_rules_for(*by_key("legal_review_copy")), 0);

    // With two copies added, the final step is at index 5. Its copy is turned into an approval so
    // that the flow keeps one final step. Its id is 0 because it has not been saved.
    ASSERT_TRUE(model->_duplicate_step(5));  // the final step
    const WorkflowStep* c = by_key("approver_copy");
    ASSERT_NE(c, nullptr);
    EXPECT_EQ(c->step_name, "決裁 (複製)");
    EXPECT_EQ(c->step_type, StepType::APPROVAL);
    EXPECT_FALSE(c->is_final_step);
    EXPECT_EQ(c->id, 0);
    EXPECT_EQ(c->step_order, 7);
    EXPECT_EQ(by_key("audit")->step_order, 8);
}

// Three of the six rules touch legal_review, one starting there and two leading to it, so three
// remain. The orders close up without a gap, and the selection is cleared because it was on the
// deleted step.
TEST_F(BuilderModelTest, DeleteRenumbersAndDropsEveryRuleFromOrToTheStep) {
    model->_set_selected_step(by_key("legal_review"));
    ASSERT_TRUE(model->_delete_step(1));
    EXPECT_EQ(orders(), (QStringList{"1:draft", "2:legal_manager", "3:approver", "4:audit"}));
    EXPECT_EQ(rule_keys(),
              (QStringList{"approver>draft", "approver>legal_manager", "legal_manager>draft"}));
    EXPECT_EQ(model->_get_selected_step(), nullptr);
    // Four steps are left, so index 9 is out of range and is refused.
    EXPECT_FALSE(model->_delete_step(9));
}

TEST_F(BuilderModelTest, ToggledRulesCarryKeysAndReplaceTheirPair) {
    model->_add_step_from_palette(StepType::AUDIT);  // audit_2, unsaved
    WorkflowStep* extra = by_key("audit_2");
    // Switching the same pair on twice must leave one rule: the old one is removed before the new
    // one is added.
    model->_toggle_return_rule(*extra, *by_key("draft"), true);
    model->_toggle_return_rule(*extra, *by_key("draft"), true);
    ASSERT_EQ(model->_count_return_rules_for(*extra), 1);
    const WorkflowStepReturnRule& r = model->_bundle->return_rules.back();
    // The sender is unsaved and has id 0, so the rule carries the keys as well. They are what
    // identifies an end that has no id yet.
    EXPECT_EQ(r._from_step_key.value_or(""), "audit_2");
    EXPECT_EQ(r._to_step_key.value_or(""), "draft");
    EXPECT_EQ(r.from_step_id, 0);
    EXPECT_EQ(r.to_step_id, by_key("draft")->id);
    // a loaded rule (ids only) goes too
    model->_toggle_return_rule(*by_key("legal_review"), *by_key("draft"), false);
    EXPECT_FALSE(rule_keys().contains("legal_review>draft"));
    EXPECT_EQ(model->_step_key_by_id(by_key("draft")->id).value_or(""), "draft");
    // An id of 0 means "not saved yet" and can belong to several steps at once, so it must not be
    // resolved to a key, even though audit_2 has that id here.
    EXPECT_FALSE(model->_step_key_by_id(0).has_value());
}

// The flags appear in brackets just when they differ from the usual: a step that is not required
// is listed as optional, and a required attachment is listed too. With neither, the brackets are
// left out.
TEST_F(BuilderModelTest, CardRulesTextCountsAndListsTheFlags) {
    WorkflowStep* s = by_key("legal_manager");
    EXPECT_EQ(model->card_rules_text(*s), "差戻可能: 2件");
    s->required_flag = false;
    s->attachment_required_flag = true;
    EXPECT_EQ(model->card_rules_text(*s), "差戻可能: 2件  [任意 / 添付必須]");
}

// One assignee kind and value with the text the card should show. The name also becomes part of
// the test's name.
struct AssigneeCase {
    const char* name;
    const char* kind;
    const char* value;  // "@active", "@inactive" and "@gone" stand for user ids
    const char* text;
};
// Found by GoogleTest through the argument's type, so a failing case is printed by its name and
// not as raw bytes.
void PrintTo(const AssigneeCase& c, std::ostream* os) { varrow::testing::print_case_name(c, os); }

class FormatAssignee : public BuilderModelTest,
                       public ::testing::WithParamInterface<AssigneeCase> {};

TEST_P(FormatAssignee, ReadsUsersAndDepartments) {
    const auto active = add_user("u1", "山田 一郎", {{"approver", std::nullopt}});
    // The display name is empty on purpose, so the text has to fall back to the login name.
    auto inactive = add_user("u2", "", {{"approver", std::nullopt}});
    auto u = access::UserRepo::get_by_id(cfg, inactive.user_id);
    // Deactivation is a second step through the repository, since the user has to exist before the
    // row can be changed.
    u->is_active = false;
    access::UserRepo::update(cfg, *u);
    access::Department d;
    d.department_code = "old";
    d.department_name = "旧部署";
    d.is_active = false;
    access::DepartmentRepo::insert(cfg, d);

    // User ids are known only once the rows exist, so the table holds placeholders that are
    // replaced here. The text "@active" does not occur inside "@inactive", so the order of the
    // replacements does not matter.
    QString value = GetParam().value;
    value.replace("@active", QString::number(active.user_id));
    value.replace("@inactive", QString::number(inactive.user_id));
    value.replace("@gone", "9999");
    WorkflowStep s;
    s.assignee_type = GetParam().kind;
    s.assignee_value = value;
    QString expected = GetParam().text;
    // Compared as std::string so that a failure prints readable text.
    EXPECT_EQ(model->_format_assignee(s).toStdString(), expected.toStdString());
}

// The cases separate three states: nothing set, a value that no longer resolves, and a target that
// exists but is inactive. A role that is not a business role counts as invalid although it exists,
// and an unknown kind reads as not set.
INSTANTIATE_TEST_SUITE_P(
    Kinds, FormatAssignee,
    ::testing::Values(
        AssigneeCase{"role_empty", "role", "", "(未設定)"},
        AssigneeCase{"role_unknown", "role", "boss", "boss (不正なロール)"},
        AssigneeCase{"role_admin_is_not_business", "role", "system_admin",
                     "system_admin (不正なロール)"},
        AssigneeCase{"role_label", "role", "legal_manager", "法務責任者"},
        AssigneeCase{"user_empty", "user", "", "(未設定)"},
        AssigneeCase{"user_not_a_number", "user", "abc", "ユーザー#abc (存在しません)"},
        AssigneeCase{"user_gone", "user", "@gone", "ユーザー#9999 (存在しません)"},
        AssigneeCase{"user_inactive_shows_login", "user", "@inactive", "u2 (無効)"},
        AssigneeCase{"user_active", "user", "@active", "山田 一郎"},
        AssigneeCase{"department_missing", "department", "zzz", "部署:zzz (存在しません)"},
        AssigneeCase{"department_inactive", "department", "old", "部署:旧部署 (無効)"},
        AssigneeCase{"department_active", "department", "dept_002", "部署:法務部"},
        AssigneeCase{"dynamic", "dynamic", "", "実行時決定"},
        AssigneeCase{"unknown_kind", "group", "x", "(未設定)"}),
    [](const auto& info) { return std::string(info.param.name); });

// The second choice has index 1. A value that is not in the list is put in front as a marker,
// giving 2 + 1 = 3 entries with index 0 current. An empty value is no lost value, so it gets no
// marker and nothing is selected.
TEST(BuilderValueList, MarksAValueThatIsNotAmongTheChoices) {
    const std::vector<Choice> users = {{"1", "管理者 (admin)"}, {"2", "山田 (yamada)"}};
    ValueList v = value_list(users, "2");
    EXPECT_FALSE(v.marker);
    EXPECT_EQ(v.current, 1);
    v = value_list(users, "77");
    ASSERT_TRUE(v.marker);
    ASSERT_EQ(v.entries.size(), 3u);
    EXPECT_EQ(v.entries[0], Choice("77", "(存在しない: 77)"));
    EXPECT_EQ(v.current, 0);
    v = value_list(users, "");
    EXPECT_FALSE(v.marker);
    EXPECT_EQ(v.current, -1);
}

// A typed template name and the key expected from it, given that "standard" and "template" are
// already taken.
struct KeyCase {
    const char* name;
    const char* typed;
    const char* key;
};
void PrintTo(const KeyCase& c, std::ostream* os) { varrow::testing::print_case_name(c, os); }

class NewTemplateKey : public BuilderModelTest, public ::testing::WithParamInterface<KeyCase> {};

TEST_P(NewTemplateKey, FoldsRunsLowersAndAvoidsTakenKeys) {
    model->_on_new_template("x");
    // The key is set by hand because the name "x" would lead to another one, and the cases below
    // need "template" to be the key in use.
    model->_bundle->template_.template_key = "template";
    // A template without a final step does not pass validation, so this one step is what makes the
    // save possible.
    model->_add_step_from_palette(StepType::FINAL_APPROVAL);
    ASSERT_TRUE(model->_on_save().ok);  // "template" is taken now
    EXPECT_EQ(BuilderModel::new_template_key(cfg, GetParam().typed).toStdString(), GetParam().key);
}

// Letters are lowered, each run of other characters becomes one underscore, and the ends are
// trimmed: "--法務 Review!!" gives "review". A name that leaves nothing becomes "template", which is
// taken, so "_2" is added. In "sales_flow_2" the 2 comes from the name itself.
INSTANTIATE_TEST_SUITE_P(
    Names, NewTemplateKey,
    ::testing::Values(KeyCase{"japanese_only_taken", "承認フロー", "template_2"},
                      KeyCase{"blank_taken", "   ", "template_2"},
                      KeyCase{"words_and_digits", "Sales Flow 2", "sales_flow_2"},
                      KeyCase{"runs_and_ends", "--法務 Review!!", "review"},
                      KeyCase{"existing_key", "Standard", "standard_2"}),
    [](const auto& info) { return std::string(info.param.name); });

// Makes n errors with numbered texts, so a test can see which ones are listed and where the list
// is cut.
ValidationResult errors(int n) {
    ValidationResult v;
    for (int i = 1; i <= n; ++i) v.add_error("step_name_empty", QStringLiteral("エラー%1").arg(i));
    return v;
}

TEST(BuilderTexts, FooterShowsThreeErrorsAndCountsTheRest) {
    // While there are errors they take the place of the preview, so the second argument must not
    // show up. Three are listed and 12 - 3 = 9 are counted.
    FooterView f = BuilderModel::footer_for(errors(12), "unused");
    EXPECT_EQ(f.status.text, "実行不能（エラー: 12）");
    EXPECT_EQ(f.status.tone, Tone::Danger);
    EXPECT_EQ(f.preview.text, "・エラー1\n・エラー2\n・エラー3\n…他 9 件");
    EXPECT_EQ(f.preview.tone, Tone::Danger);

    // A warning alone does not make a flow unusable: the status stays positive, the warning is
    // counted separately and the preview is shown.
    ValidationResult ok;
    ok.add_warning("assignee_dynamic", "w");
    f = BuilderModel::footer_for(ok, "preview");
    EXPECT_EQ(f.status.text, "実行可能（エラー: 0）");
    EXPECT_EQ(f.status.tone, Tone::Ok);
    EXPECT_EQ(f.warnings.text, "  警告: 1");
    EXPECT_EQ(f.warnings.tone, Tone::Warn);
    EXPECT_EQ(f.preview.text, "preview");
}

TEST(BuilderTexts, SaveBoxListsFiveErrorsOrTheRuntimeMessageOrTheError) {
    workflow::SaveResult r;
    r.ok = false;
    r.validation = errors(12);
    EXPECT_EQ(BuilderModel::save_error_text(r),
              "・エラー1\n・エラー2\n・エラー3\n・エラー4\n・エラー5\n…他 7 件");

    r.validation = {};
    // A blank message with a step key is replaced by a sentence naming the key. With neither text
    // nor key, just the bullet remains.
    r.validation.add_error("x", "  ", std::nullopt, QString("k1"));
    r.validation.add_error("y", "");
    EXPECT_EQ(BuilderModel::save_error_text(r), "・ステップ識別子『k1』に問題があります\n・");

    // The two earlier errors are still in the result, but the runtime message is shown alone and
    // without a bullet, because it already is a complete explanation.
    r.validation.add_error("runtime_step_removed", "参照されています");
    EXPECT_EQ(BuilderModel::save_error_text(r), "参照されています");

    r.validation = {};
    // With no validation errors left, the box shows the general error message, and a fixed
    // sentence if that is empty too. The box is never blank.
    r.error_message = "保存に失敗しました: disk I/O error";
    EXPECT_EQ(BuilderModel::save_error_text(r), "保存に失敗しました: disk I/O error");
    r.error_message.clear();
    EXPECT_EQ(BuilderModel::save_error_text(r), "保存に失敗しました。");
}

// A save replaces the step rows instead of updating them, so all five get new ids even when
// nothing was edited. Whatever refers to a step by id has to be moved over in the same save.
TEST_F(BuilderModelTest, SavingTheSeededFlowUnchangedSwitchesAutoAttachOn) {
    const QStringList old_ids = sql("SELECT id FROM workflow_steps ORDER BY step_order");
    const OpOutcome out = model->_on_save();
    ASSERT_TRUE(out.ok) << out.box_text.toStdString();
    EXPECT_EQ(model->save_msg.text, "保存しました (5 ステップ) / 新規案件への自動適用を有効化");
    EXPECT_EQ(model->save_msg.tone, Tone::Ok);
    EXPECT_FALSE(model->_dirty);

    const QStringList ids = sql("SELECT id FROM workflow_steps ORDER BY step_order");
    ASSERT_EQ(ids.size(), 5);
    for (const QString& id : ids) EXPECT_FALSE(old_ids.contains(id)) << id.toStdString();
    EXPECT_EQ(sql("SELECT step_key FROM workflow_steps WHERE is_final_step = 1"),
              QStringList{"approver"});
    // The joins count a rule only if both of its ends exist, so 6 means that every rule was linked
    // to the new step rows.
    EXPECT_EQ(sql("SELECT COUNT(*) FROM workflow_step_return_rules r JOIN workflow_steps f ON "
                  "f.id = r.from_step_id JOIN workflow_steps t ON t.id = r.to_step_id"),
              QStringList{"6"});
    // sql() gives a row as one string with "|" between the columns: switched on, this template,
    // changed by the administrator.
    EXPECT_EQ(sql("SELECT auto_attach_enabled, auto_attach_template_id, updated_by FROM "
                  "workflow_runtime_settings"),
              QStringList{QStringLiteral("1|%1|%2").arg(standard_id()).arg(admin.user_id)});
    // loaded again from the database: new ids, no selection
    EXPECT_EQ(QString::number(by_key("draft")->id), ids.first());
    EXPECT_EQ(model->_get_selected_step(), nullptr);
}

// Adds a running case that stands at legal_manager, to test which edits a save may still make
// while a case depends on the flow.
class BuilderRunningCaseTest : public BuilderModelTest {
  protected:
    void SetUp() override {
        BuilderModelTest::SetUp();
        const qint64 case_id = add_case({"VQ-2026-000001", "IN_REVIEW"});
        add_instance(case_id, by_key("legal_manager")->id);
        // The base SetUp loaded the template before the case existed, so it is loaded again to let
        // the model see that it is in use.
        ASSERT_TRUE(model->_load_template(standard_id()));
        steps_before = sql("SELECT id FROM workflow_steps ORDER BY id");
    }
    // Since a save gives the steps new ids, an unchanged list of ids proves that the rows were not
    // rewritten.
    QStringList steps_before;
};

TEST_F(BuilderRunningCaseTest, BannerNamesTheStepInUse) {
    const BannerView b = model->banner();
    ASSERT_TRUE(b.shown);
    EXPECT_EQ(
        b.headline,
        "このフローは進行中案件 1 件で使用されています。既存案件への影響を避けるため、構成変更"
        "は『複製して編集』で行ってください。");
    EXPECT_EQ(b.steps_line, "現在使用中のステップ: 「法務責任者承認」");
}

// The assignee of the step where a case is waiting cannot be changed by a save. The refusal names
// the step with the old and the new value, and the edits stay in the model, still marked as
// unsaved.
TEST_F(BuilderRunningCaseTest, ChangingTheAssigneeOfTheRunningStepIsRefusedWritingNothing) {
    model->_update_step_field(*by_key("legal_manager"), StepField::AssigneeValue,
                              QString("approver"));
    const OpOutcome out = model->_on_save();
    EXPECT_FALSE(out.ok);
    EXPECT_EQ(out.box_title, "保存エラー");
    EXPECT_TRUE(out.box_text.startsWith(
        "このフローは進行中案件 1 件で使用されています。次の変更は既存案件を壊すため保存できませ"
        "ん:\n  ・「法務責任者承認」 — 担当者の割当が変更されています（担当者が『legal_manager』→"
        "『approver』に変更されています）\n\n"))
        << out.box_text.toStdString();
    EXPECT_EQ(model->save_msg.text, "保存できません。詳細はダイアログを確認してください。");
    EXPECT_EQ(model->save_msg.tone, Tone::Danger);
    EXPECT_TRUE(model->_dirty);
    EXPECT_EQ(by_key("legal_manager")->assignee_value, "approver") << "the edits stay on screen";
    EXPECT_EQ(sql("SELECT id FROM workflow_steps ORDER BY id"), steps_before);
}

TEST_F(BuilderRunningCaseTest, RenamingAndAddingSaveAndTheInstanceFollowsItsKey) {
    model->_update_step_field(*by_key("legal_manager"), StepField::Name, QString("部長承認"));
    model->_add_step_from_palette(StepType::CUSTOM);
    ASSERT_TRUE(model->_on_save().ok) << model->save_msg.text.toStdString();
    // The case must have been moved to the new row with the same key. If it still held the old id,
    // the join would find no step and the result would be empty.
    EXPECT_EQ(sql("SELECT s.step_key, s.step_name FROM case_workflow_instances i JOIN "
                  "workflow_steps s ON s.id = i.current_step_id"),
              QStringList{"legal_manager|部長承認"});
    // The five steps are replaced and one is added, so no old rows are left beside the new ones.
    EXPECT_EQ(sql("SELECT COUNT(*) FROM workflow_steps"), QStringList{"6"});
}

// Steps are matched by key between the stored and the edited flow. With another key the running
// step has no counterpart, so the save is refused as if it had been deleted, although its id and
// name are the same.
TEST_F(BuilderRunningCaseTest, ChangingTheKeyOfTheRunningStepCountsAsRemoval) {
    model->_update_step_field(*by_key("legal_manager"), StepField::Key, QString("manager"));
    const OpOutcome out = model->_on_save();
    EXPECT_FALSE(out.ok);
    EXPECT_TRUE(out.box_text.contains("ステップが削除または改名されています"))
        << out.box_text.toStdString();
}

TEST_F(BuilderModelTest, BadInputIsRefusedWithTheValidationMessagesAndNothingWritten) {
    const QStringList before = sql("SELECT id, step_key FROM workflow_steps ORDER BY id");
    model->_update_step_field(*by_key("draft"), StepField::Key, QString("起案"));
    // Choosing the kind empties the value first, so the text that is not a number has to be
    // written after it.
    model->choose_assignee_kind(*by_key("legal_review"), "user");
    model->_update_step_field(*by_key("legal_review"), StepField::AssigneeValue, QString("abc"));
    model->_on_rename_template("");  // an empty rename changes nothing
    // A blank name is taken over, unlike the empty one, and shows up as a missing name at the top
    // of the list. The step errors follow in flow order.
    model->_on_rename_template(" ");
    const OpOutcome out = model->_on_save();
    EXPECT_FALSE(out.ok);
    EXPECT_EQ(
        out.box_text,
        "・テンプレート名が未入力です。\n"
        "・ステップ「起案」の識別子に使えない文字が含まれています。\n"
        "・ステップ「法務確認」の担当ユーザー指定 'abc' が不正です（ユーザーIDは整数で指定して"
        "ください）。");
    EXPECT_EQ(sql("SELECT id, step_key FROM workflow_steps ORDER BY id"), before);
}

TEST_F(BuilderModelTest, ALockedDatabaseFailsTheSaveWithTheDatabaseError) {
    // One attempt and a wait of 50 ms let the save give up quickly instead of going through the
    // usual waits and retries.
    cfg.retry_max_attempts = 1;
    cfg.retry_base_wait_sec = 0.01;
    intake::set_lock_wait_ms_for_tests(50);
    auto holder = intake::open_database(cfg.resolved_db_path());
    // BEGIN IMMEDIATE takes SQLite's write lock at once, so the save from the other connection
    // cannot begin to write until the rollback.
    holder->exec("BEGIN IMMEDIATE");
    const OpOutcome out = model->_on_save();
    holder->exec("ROLLBACK");
    // The wait is set by a free function and not through this fixture's cfg, so it would stay in
    // force for later tests if it were not put back. No fatal assertion may stand between the two
    // calls.
    intake::set_lock_wait_ms_for_tests(10000);
    EXPECT_FALSE(out.ok);
    EXPECT_TRUE(out.box_text.startsWith("保存に失敗しました: ")) << out.box_text.toStdString();
    EXPECT_TRUE(out.box_text.contains("database is locked")) << out.box_text.toStdString();
    // The seeded flow has automatic use switched off, and a save would switch it on. The 0 shows
    // that the failed save left the settings alone.
    EXPECT_EQ(sql("SELECT auto_attach_enabled FROM workflow_runtime_settings"), QStringList{"0"});
}

TEST_F(BuilderModelTest, WritesAreRefusedWithoutAnAdministratorSession) {
    const auto legal_user = add_user("legal1", "法務 一郎", {{"legal", legal}});
    // Replaces the administrator's session by that of a legal user. The model looks at the session
    // during each operation, so the one created earlier is refused as well.
    access::set_current_session(legal_user);
    const QStringList before = sql("SELECT id FROM workflow_steps ORDER BY id");
    OpOutcome out = model->_on_save();
    EXPECT_EQ(out.box_text, "システム管理者権限がありません。");
    out = model->_on_delete_template();
    EXPECT_EQ(out.box_text, "システム管理者権限がありません。");
    out = model->_on_duplicate_template();
    EXPECT_EQ(out.box_text, "システム管理者権限がありません。");
    EXPECT_EQ(sql("SELECT id FROM workflow_steps ORDER BY id"), before);
    EXPECT_EQ(sql("SELECT COUNT(*) FROM workflow_templates"), QStringList{"1"});
}

TEST_F(BuilderModelTest, DeleteFailsForATemplateACompletedCaseUsedAndLoadsTheDefaultOtherwise) {
    ASSERT_TRUE(model->_on_duplicate_template().ok);
    EXPECT_EQ(model->_bundle->template_.template_key, "standard_copy");
    EXPECT_EQ(model->save_msg.text, "テンプレートを複製しました");
    const qint64 copy = model->_bundle->template_.id;
    const qint64 case_id = add_case({"VQ-2026-000002", "COMPLETED"});
    // by_key() now reads the copy, because duplicating also loads the new template. The case is
    // completed, yet its instance still refers to one of the copy's steps, and that is enough to
    // stop the deletion.
    add_instance(case_id, by_key("approver")->id, "completed");

    OpOutcome out = model->_on_delete_template();
    EXPECT_FALSE(out.ok);
    EXPECT_EQ(out.box_text, "削除に失敗しました。");
    EXPECT_EQ(model->_bundle->template_.id, copy);

    // With the instance gone nothing refers to the copy any more and the same call succeeds. The
    // model then falls back to the default template.
    sql(QStringLiteral("DELETE FROM case_workflow_instances"));
    out = model->_on_delete_template();
    ASSERT_TRUE(out.ok);
    EXPECT_EQ(model->save_msg.text, "テンプレートを削除しました");
    EXPECT_EQ(model->_bundle->template_.template_key, "standard");
    EXPECT_EQ(model->picker_entries().size(), 1);
}

TEST_F(BuilderModelTest, DuplicateOfATemplateNamingADeactivatedUserFails) {
    const auto u = add_user("boss", "社長", {{"approver", std::nullopt}});
    model->choose_assignee_kind(*by_key("approver"), "user");
    model->_update_step_field(*by_key("approver"), StepField::AssigneeValue,
                              QString::number(u.user_id));
    // The user is still active here, so the template is stored without errors. The deactivation
    // afterwards makes the stored flow invalid, and duplicating checks it again instead of copying
    // it as it is.
    ASSERT_TRUE(model->_on_save().ok) << model->save_msg.text.toStdString();
    auto row = access::UserRepo::get_by_id(cfg, u.user_id);
    row->is_active = false;
    access::UserRepo::update(cfg, *row);

    const OpOutcome out = model->_on_duplicate_template();
    EXPECT_FALSE(out.ok);
    EXPECT_EQ(out.box_title, "ワークフロー");
    EXPECT_EQ(out.box_text, "設定内容にエラーがあります。");
    // The refused copy must not leave a template row behind.
    EXPECT_EQ(sql("SELECT COUNT(*) FROM workflow_templates"), QStringList{"1"});
}

TEST_F(BuilderModelTest, OperationsOnAnUnsavedTemplateAskForASaveFirst) {
    model->_on_new_template("新規");
    // The list is built completely before the loop starts, so all three operations run on the same
    // unsaved template. Each returns a notice and leaves that template in place for the next.
    for (const auto& [out, text] :
         {std::pair{model->_on_duplicate_template(), DUPLICATE_NEEDS_SAVED},
          std::pair{model->_on_set_default(), DEFAULT_NEEDS_SAVED},
          std::pair{model->_on_delete_template(), DELETE_NEEDS_SAVED}}) {
        EXPECT_TRUE(out.info);
        EXPECT_EQ(out.box_text, text);
    }
    // Without any bundle, saving gives a notice too, and the footer shows a dash instead of a
    // count.
    BuilderModel none(cfg);
    EXPECT_TRUE(none._on_save().info);
    EXPECT_EQ(none.footer().status.text, "エラー: -");
}

TEST_F(BuilderModelTest, RenameThenSetDefaultReloadsTheStoredName) {
    ASSERT_TRUE(model->_on_duplicate_template().ok);
    const qint64 copy = model->_bundle->template_.id;
    model->_on_rename_template("新しい名前");
    EXPECT_TRUE(model->_dirty);
    // Setting the default works on the stored template and then loads it again, so the unsaved new
    // name is dropped and the dirty flag is cleared. Someone who wants to keep a rename has to
    // save it first.
    ASSERT_TRUE(model->_on_set_default().ok);
    EXPECT_EQ(model->save_msg.text, "既定テンプレートを更新しました");
    EXPECT_EQ(model->_bundle->template_.id, copy);
    EXPECT_EQ(model->_bundle->template_.name, "標準フロー のコピー");
    EXPECT_FALSE(model->_dirty);
    // The star and the first place in the list move to the copy together with the default.
    EXPECT_EQ(model->picker_entries().first(), "★ 標準フロー のコピー  (standard_copy)");
    // The new default is also what new cases get: automatic use is switched on and points to the
    // copy.
    EXPECT_EQ(sql("SELECT auto_attach_enabled, auto_attach_template_id FROM "
                  "workflow_runtime_settings"),
              QStringList{QStringLiteral("1|%1").arg(copy)});
}

}  // namespace
