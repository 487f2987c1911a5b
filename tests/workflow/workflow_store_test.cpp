// Template tables, the seeded standard flow, the instance and settings tables, and their
// repositories.
#include <gtest/gtest.h>

#include <stdexcept>

#include "access/auth_service.h"
#include "util/logging.h"
#include "workflow/workflow_migration.h"
#include "workflow/workflow_runtime_migration.h"
#include "workflow_fixture.h"

using namespace varrow;
using namespace varrow::workflow;

namespace {

// Adds nothing to the base fixture but gives these tests a suite name of their own; they work
// directly on the seeded tables.
class WorkflowStoreTest : public varrow::testing::WorkflowDbTest {};

// Renders rules as "from>to" in the order given, so both content and order can be compared as one
// list. An id that is not among the steps becomes "?", which shows up as a mismatch.
QStringList rule_pairs(const std::vector<WorkflowStepReturnRule>& rules,
                       const std::vector<WorkflowStep>& steps) {
    // The return type is deduced, so both returns must have the same type, here QString.
    auto key = [&](qint64 id) {
        for (const auto& s : steps)
            if (s.id == id) return s.step_key;
        return QStringLiteral("?");
    };
    QStringList out;
    for (const auto& r : rules) out << key(r.from_step_id) + ">" + key(r.to_step_id);
    return out;
}

}  // namespace

TEST_F(WorkflowStoreTest, FreshDatabaseHoldsTheStandardFlowAndOneSettingsRow) {
    const auto templates = WorkflowTemplateRepo::list_all(cfg);
    // Must stop the test on failure, as front() on an empty list is undefined.
    ASSERT_EQ(templates.size(), 1u);
    const WorkflowTemplate& t = templates.front();
    EXPECT_EQ(t.template_key, "standard");
    EXPECT_EQ(t.name, "標準フロー");
    EXPECT_EQ(t.description,
              "起案から監査記録までの一般的な承認フロー。組織に合わせて複製・編集できます。");
    EXPECT_TRUE(t.is_default);
    EXPECT_TRUE(t.is_active);
    EXPECT_EQ(t.version, 1);
    EXPECT_TRUE(t.created_at.has_value());

    const auto steps = WorkflowStepRepo::list_by_template(cfg, t.id);
    // The seeded values that differ from step to step; what the steps have in common is checked
    // once in the loop.
    struct Want {
        int order;
        QString key, name, type, role, description;
        bool final;
    };
    const Want want[] = {
        {1, "draft", "起案", "draft", "requester", "営業担当が案件を起票します。", false},
        {2, "legal_review", "法務確認", "review", "legal", "法務担当が内容を精査します。", false},
        {3, "legal_manager", "法務責任者承認", "approval", "legal_manager",
         "法務責任者が承認可否を判断します。", false},
        {4, "approver", "決裁", "final_approval", "approver", "決裁権者が最終決裁を行います。",
         true},
        {5, "audit", "監査記録", "audit", "auditor", "監査ログを残します。", false},
    };
    // Also guards the loop, which indexes want by the number of steps read and would run past its
    // end with a sixth.
    ASSERT_EQ(steps.size(), 5u);
    for (size_t i = 0; i < steps.size(); ++i) {
        const WorkflowStep& s = steps[i];
        SCOPED_TRACE(want[i].key.toStdString());
        EXPECT_EQ(s.step_order, want[i].order);
        EXPECT_EQ(s.step_key, want[i].key);
        EXPECT_EQ(s.step_name, want[i].name);
        EXPECT_EQ(s.step_type, want[i].type);
        EXPECT_EQ(s.assignee_type, "role");
        EXPECT_EQ(s.assignee_value, want[i].role);
        EXPECT_EQ(s.description, want[i].description);
        // Only approver is final, although audit comes after it; the runtime completes the case
        // there.
        EXPECT_EQ(s.is_final_step, want[i].final);
        EXPECT_TRUE(s.required_flag && s.returnable_flag);
        EXPECT_FALSE(s.comment_required_flag || s.attachment_required_flag || s.is_system_step);
    }
    // For each step the nearest earlier one comes first, so the list keeps the order of the rules
    // and not that of the step numbers.
    EXPECT_EQ(
        rule_pairs(WorkflowReturnRuleRepo::list_by_template(cfg, t.id), steps),
        QStringList({"legal_review>draft", "legal_manager>legal_review", "legal_manager>draft",
                     "approver>legal_manager", "approver>legal_review", "approver>draft"}));

    EXPECT_EQ(count("workflow_runtime_settings"), 1);
    // A positive id proves that the values come from the stored row, since the defaults used
    // without a row carry the id 0.
    const WorkflowRuntimeSettings s = WorkflowRuntimeSettingsRepo::get_singleton(cfg);
    EXPECT_GT(s.id, 0);
    EXPECT_FALSE(s.auto_attach_enabled);
    EXPECT_FALSE(s.auto_attach_template_id.has_value());
    EXPECT_EQ(s.authority_mode, "off");

    // Looks each index up by name in SQLite's own catalogue and prints the name when it is absent.
    for (const char* index :
         {"idx_workflow_templates_default", "idx_workflow_templates_active",
          "idx_workflow_steps_template", "idx_workflow_return_rules_template",
          "idx_workflow_return_rules_from", "idx_case_workflow_instances_case",
          "idx_case_workflow_instances_template", "idx_case_workflow_instances_status",
          "idx_case_workflow_logs_instance", "idx_case_workflow_logs_case",
          "idx_case_workflow_logs_action"})
        EXPECT_EQ(value(QStringLiteral("SELECT COUNT(*) FROM sqlite_master WHERE type = 'index' "
                                       "AND name = ?"),
                        QString::fromUtf8(index))
                      .toInt(),
                  1)
            << index;
}

TEST_F(WorkflowStoreTest, LaterStartsSeedOnlyWhenNoTemplateIsLeft) {
    // In place before the migration runs, because both what is logged and what is not logged
    // matter here.
    util::LogCapture log;
    // Counts as a second start on the same database: this call runs the workflow migrations too,
    // as their log lines show, and must add no rows.
    access::run_auth_migration(cfg);
    EXPECT_EQ(count("workflow_templates"), 1);
    EXPECT_EQ(count("workflow_steps"), 5);
    EXPECT_EQ(count("workflow_step_return_rules"), 6);
    EXPECT_EQ(count("workflow_runtime_settings"), 1);
    EXPECT_FALSE(log.contains("既定テンプレート"));
    EXPECT_FALSE(log.contains("authority_mode"));  // the column exists: nothing said
    EXPECT_TRUE(log.contains("ワークフローマイグレーション完了"));
    EXPECT_TRUE(log.contains("workflow runtime テーブル作成/確認完了"));

    // Renamed, or replaced by another template: never seeded again.
    sql(QStringLiteral("UPDATE workflow_templates SET name = 'x', template_key = 'x'"));
    // The key "standard" is gone now, yet nothing is seeded, so what counts is whether there are
    // any templates and not whether this one exists.
    access::run_auth_migration(cfg);
    EXPECT_EQ(count("workflow_templates"), 1);

    // Steps go with their template through the foreign key, which SQLite enforces only on
    // connections where it is switched on.
    sql(QStringLiteral("DELETE FROM workflow_templates"));
    EXPECT_EQ(count("workflow_steps"), 0);  // cascade
    // Drops the lines of the earlier starts, so the seeding message below can only come from the
    // next one.
    log.clear();
    access::run_auth_migration(cfg);
    EXPECT_EQ(count("workflow_templates"), 1);
    EXPECT_EQ(count("workflow_steps"), 5);
    EXPECT_EQ(count("workflow_step_return_rules"), 6);
    EXPECT_TRUE(log.contains("既定テンプレート '標準フロー' を投入しました"));
}

TEST_F(WorkflowStoreTest, StepAndRuleConstraints) {
    const qint64 std_id = standard_id();
    WorkflowTemplate other;
    other.template_key = "other";
    other.name = "Other";
    // A second template, to show below that step keys and orders need to be unique only within one
    // template.
    const qint64 other_id = WorkflowTemplateRepo::insert(cfg, other);

    WorkflowStep s;
    s.template_id = std_id;
    // The key is unused, so the order alone causes the clash.
    s.step_order = 1;  // taken by draft
    s.step_key = "fresh";
    s.step_name = "fresh";
    EXPECT_THROW(WorkflowStepRepo::insert(cfg, s), SQLite::Exception);
    // Now the order is free and the key alone causes the clash.
    s.step_order = 9;
    s.step_key = "draft";  // taken
    EXPECT_THROW(WorkflowStepRepo::insert(cfg, s), SQLite::Exception);
    s.step_key = "Draft";  // another key
    // Keys are compared with case, so "Draft" does not clash with "draft"; this row also takes
    // order 9 in the standard template.
    EXPECT_GT(WorkflowStepRepo::insert(cfg, s), 0);
    s.template_id = other_id;
    s.step_key = "draft";  // same key, other template
    // Both order 9 and the key draft are taken in the standard template by now, but neither is in
    // this one.
    EXPECT_GT(WorkflowStepRepo::insert(cfg, s), 0);

    // A repeated triple is left as it is and answers with the existing row.
    const auto rules = WorkflowReturnRuleRepo::list_by_template(cfg, std_id);
    // A copy with the same template, from and to, but without an id, as a caller would build it
    // anew.
    WorkflowStepReturnRule again = rules.front();
    again.id = 0;
    // Inserting twice is no error. The caller gets the id of the row that is already there, and
    // the count stays at six.
    EXPECT_EQ(WorkflowReturnRuleRepo::insert(cfg, again), rules.front().id);
    EXPECT_EQ(count("workflow_step_return_rules"), 6);

    // Disallowed rules are not read back, so a bundle never carries them.
    sql(QStringLiteral("UPDATE workflow_step_return_rules SET allowed_flag = 0 WHERE id = ?"),
        rules.front().id);
    // One of six rules is switched off; the row remains in the table but is left out when reading.
    EXPECT_EQ(WorkflowReturnRuleRepo::list_by_template(cfg, std_id).size(), 5u);
    EXPECT_EQ(load_template_bundle(cfg, std_id)->return_rules.size(), 5u);
    // An unknown template gives an empty result and no exception.
    EXPECT_FALSE(load_template_bundle(cfg, 9999).has_value());
}

TEST_F(WorkflowStoreTest, DefaultAndListing) {
    const qint64 std_id = standard_id();
    // Inserted in reverse alphabetical order, so the listing cannot be right by insertion order
    // alone.
    for (const char* name : {"b-flow", "a-flow"}) {
        WorkflowTemplate t;
        t.template_key = QString::fromUtf8(name);
        t.name = QString::fromUtf8(name);
        WorkflowTemplateRepo::insert(cfg, t);
    }
    QStringList names;
    for (const auto& t : WorkflowTemplateRepo::list_all(cfg)) names << t.name;
    // The default template leads, the others follow by name.
    EXPECT_EQ(names, QStringList({"標準フロー", "a-flow", "b-flow"}));
    EXPECT_EQ(WorkflowTemplateRepo::get_default(cfg)->id, std_id);
    EXPECT_TRUE(WorkflowTemplateRepo::exists_by_key(cfg, "standard"));
    // The id names a row to leave out, so a template being saved does not clash with its own key.
    EXPECT_FALSE(WorkflowTemplateRepo::exists_by_key(cfg, "standard", std_id));
    EXPECT_FALSE(WorkflowTemplateRepo::exists_by_key(cfg, "STANDARD"));

    sql(QStringLiteral("UPDATE workflow_templates SET is_active = 0 WHERE id = ?"), std_id);
    // The row is still marked as default, but an inactive template is not handed out as one.
    EXPECT_FALSE(WorkflowTemplateRepo::get_default(cfg).has_value());
    EXPECT_EQ(WorkflowTemplateRepo::list_active(cfg).size(), 2u);
    // Called while the standard template is inactive, then all are made active again. Had the mark
    // been left on the inactive row, get_default would find it once more.
    WorkflowTemplateRepo::clear_default(cfg);
    sql(QStringLiteral("UPDATE workflow_templates SET is_active = 1"));
    EXPECT_FALSE(WorkflowTemplateRepo::get_default(cfg).has_value());

    // No template is marked as default at this point, so the first in the list is a-flow.
    const qint64 a_id = WorkflowTemplateRepo::list_all(cfg).front().id;
    WorkflowTemplateRepo::set_default(cfg, a_id);
    // Counted in the table, because get_default returns a single row and would not reveal a second
    // mark.
    EXPECT_EQ(value(QStringLiteral("SELECT COUNT(*) FROM workflow_templates WHERE is_default = 1"))
                  .toInt(),
              1);
    EXPECT_EQ(WorkflowTemplateRepo::get_default(cfg)->id, a_id);
}

TEST_F(WorkflowStoreTest, DeletingATemplateCascadesUnlessSomethingRefersToIt) {
    const qint64 std_id = standard_id();
    const qint64 case_id = add_request("VQ-2026-000001");
    // An instance refers to both the template and one of its steps, so it holds on to each of
    // them.
    CaseWorkflowInstance inst;
    inst.case_id = case_id;
    inst.template_id = std_id;
    inst.current_step_id = step_id(std_id, "draft");
    const qint64 inst_id = CaseWorkflowInstanceRepo::insert(cfg, inst);
    // Steps and rules would go along with the template, but an instance does not: the foreign key
    // refuses the deletion. The next line shows the same for a step a case is standing on.
    EXPECT_THROW(WorkflowTemplateRepo::delete_(cfg, std_id), SQLite::Exception);
    EXPECT_THROW(WorkflowStepRepo::delete_(cfg, step_id(std_id, "draft")), SQLite::Exception);
    // Removed so that the settings row is the only reference left for the next check.
    CaseWorkflowInstanceRepo::delete_(cfg, inst_id);

    // The template chosen for automatic attachment cannot be deleted either, until the setting is
    // emptied again.
    sql(QStringLiteral("UPDATE workflow_runtime_settings SET auto_attach_template_id = ?"), std_id);
    EXPECT_THROW(WorkflowTemplateRepo::delete_(cfg, std_id), SQLite::Exception);
    sql(QStringLiteral("UPDATE workflow_runtime_settings SET auto_attach_template_id = NULL"));

    // A deleted step takes the rules at both of its ends with it.
    WorkflowStepRepo::delete_(cfg, step_id(std_id, "legal_review"));
    // Three of the six rules touch legal_review: one starts there and two lead to it. Left are
    // legal_manager>draft, approver>legal_manager and approver>draft.
    EXPECT_EQ(count("workflow_step_return_rules"), 3);
    // Nothing refers to the template any more, so it goes, and takes the remaining steps and rules
    // with it.
    WorkflowTemplateRepo::delete_(cfg, std_id);
    EXPECT_EQ(count("workflow_steps"), 0);
    EXPECT_EQ(count("workflow_step_return_rules"), 0);
}

TEST_F(WorkflowStoreTest, RowsReadBackWithTheirFallbacks) {
    const qint64 std_id = standard_id();
    // Puts text into a time column that cannot be parsed.
    sql(QStringLiteral("UPDATE workflow_templates SET updated_at = 'not a time' WHERE id = ?"),
        std_id);
    const auto t = WorkflowTemplateRepo::get(cfg, std_id);
    // Such a time reads as missing instead of failing the whole row; created_at of the same row is
    // unaffected.
    EXPECT_FALSE(t->updated_at.has_value());
    EXPECT_TRUE(t->created_at.has_value());

    // A step written and rewritten keeps every field.
    WorkflowStep s = WorkflowStepRepo::list_by_template(cfg, std_id).front();
    // Changes fields of different kinds, text and flag, and gives assignee_value a user id as text
    // to match the type "user".
    s.step_name = "改名";
    s.comment_required_flag = true;
    s.assignee_type = "user";
    s.assignee_value = "7";
    WorkflowStepRepo::update(cfg, s);
    // Read afresh from the table, and still first in the list because its order did not change.
    const WorkflowStep back = WorkflowStepRepo::list_by_template(cfg, std_id).front();
    EXPECT_EQ(back.step_name, "改名");
    EXPECT_TRUE(back.comment_required_flag);
    EXPECT_EQ(back.assignee_value, "7");
    // A field that was not touched, to show that rewriting the row does not lose it.
    EXPECT_EQ(back.step_key, "draft");
}

// An unknown code is shown as it is, so a value without a label still appears as something
// readable and not as empty text.
TEST(WorkflowVocabularyTest, LabelsFallBackToTheCode) {
    EXPECT_EQ(StepType::label("final_approval"), "最終決裁");
    EXPECT_EQ(StepType::label("x"), "x");
    EXPECT_EQ(StepType::description("custom"), "用途を自由に決められるステップ");
    EXPECT_EQ(AssigneeType::label("dynamic"), "案件ごとに実行時に決定");
    EXPECT_EQ(AssigneeType::label("nobody"), "nobody");
    EXPECT_EQ(InstanceStatus::label("returned"), "差戻し中");
    EXPECT_EQ(WorkflowActionType::label("manual_override"), "手動上書き");
    // "strict" is no authority mode, so its label is the code itself; the settings update below
    // refuses the same word.
    EXPECT_EQ(AuthorityMode::label("strict"), "strict");
    EXPECT_TRUE(AuthorityMode::is_valid("authoritative"));
    // Modes are compared with case: "off" is valid, "OFF" is not.
    EXPECT_FALSE(AuthorityMode::is_valid("OFF"));
}

// ---- instances, logs and settings

TEST_F(WorkflowStoreTest, OneInstancePerCaseAndStepUsage) {
    const qint64 std_id = standard_id();
    // One instance per row; an empty step stands for a finished flow.
    struct Row {
        QString status;
        std::optional<QString> step;
    };
    // The rows mix all four statuses and use legal_review twice, so the filter, the order and
    // repeated steps can be told apart in the results below.
    const Row rows[] = {{"in_progress", "legal_review"},
                        {"returned", "draft"},
                        {"completed", std::nullopt},
                        {"cancelled", "approver"},
                        {"in_progress", "legal_review"}};
    std::vector<qint64> cases;
    for (size_t i = 0; i < std::size(rows); ++i) {
        CaseWorkflowInstance inst;
        // Pads the number to six digits with zeros: for i = 0 the text is VQ-2026-000001. Each
        // instance needs a case of its own.
        inst.case_id = add_request(QStringLiteral("VQ-2026-%1").arg(i + 1, 6, 10, QChar('0')));
        inst.template_id = std_id;
        inst.status = rows[i].status;
        if (rows[i].step) inst.current_step_id = step_id(std_id, *rows[i].step);
        CaseWorkflowInstanceRepo::insert(cfg, inst);
        cases.push_back(inst.case_id);
    }
    // A second instance for the first case. The table itself refuses it, even when the runtime's
    // check is bypassed.
    CaseWorkflowInstance dup;
    dup.case_id = cases.front();
    dup.template_id = std_id;
    EXPECT_THROW(CaseWorkflowInstanceRepo::insert(cfg, dup), SQLite::Exception);

    auto keys = [](const std::vector<StepUsageEntry>& entries) {
        QStringList out;
        for (const auto& e : entries) out << e.step_key;
        return out;
    };
    // Only the two running statuses are asked for, which leaves out the completed and the
    // cancelled row.
    const auto running = CaseWorkflowInstanceRepo::list_step_usage_by_template(
        cfg, std_id, {"in_progress", "returned"});
    // There is one entry per instance and not per step, so legal_review appears twice, in the
    // order the cases were added.
    EXPECT_EQ(keys(running), QStringList({"legal_review", "draft", "legal_review"}));
    EXPECT_EQ(running.front().case_id, cases.front());
    // An entry also carries the assignee of its step, which is the role legal for legal_review.
    EXPECT_EQ(running.front().assignee_value, "legal");
    // Without a list of statuses all are included, so the cancelled case at approver appears. The
    // completed one is still absent because it stands on no step: five instances give four
    // entries.
    EXPECT_EQ(keys(CaseWorkflowInstanceRepo::list_step_usage_by_template(cfg, std_id)),
              QStringList({"legal_review", "draft", "approver", "legal_review"}));

    QStringList active;
    for (const auto& i : get_active_instances(cfg)) active << i.status;
    // Grouped by status: the returned case was added second but comes after both that are in
    // progress.
    EXPECT_EQ(active, QStringList({"in_progress", "in_progress", "returned"}));
    // cases[2] is the completed one: a finished instance still counts as the instance of its case.
    EXPECT_TRUE(CaseWorkflowInstanceRepo::exists_by_case(cfg, cases[2]));
    EXPECT_FALSE(CaseWorkflowInstanceRepo::get_by_case(cfg, 424242).has_value());
}

TEST_F(WorkflowStoreTest, LogRowsOfOneSecondKeepTheirIdOrder) {
    CaseWorkflowInstance inst;
    inst.case_id = add_request("VQ-2026-000001");
    inst.template_id = standard_id();
    // Insert returns the new id, which is put into the object here because the log rows below must
    // refer to it.
    inst.id = CaseWorkflowInstanceRepo::insert(cfg, inst);
    for (const char* action : {"approve", "return", "approve"}) {
        CaseWorkflowLog row;
        row.workflow_instance_id = inst.id;
        row.case_id = inst.case_id;
        row.action_type = QString::fromUtf8(action);
        CaseWorkflowLogRepo::insert(cfg, row);
    }
    // Gives all rows the same time, so sorting by time leaves a tie that only the id can settle.
    sql(QStringLiteral("UPDATE case_workflow_logs SET created_at = '2026-01-01 10:00:00'"));
    QStringList order;
    for (const auto& l : CaseWorkflowLogRepo::list_by_case(cfg, inst.case_id))
        order << l.action_type;
    // The two equal actions surround the other one, so sorting by action name would show as well.
    EXPECT_EQ(order, QStringList({"approve", "return", "approve"}));
    // The rows were written without metadata and still hold a valid empty JSON object.
    EXPECT_EQ(CaseWorkflowLogRepo::list_by_instance(cfg, inst.id).front().metadata_json, "{}");
    EXPECT_EQ(CaseWorkflowLogRepo::count_by_action(cfg, inst.id, "approve"), 2);
    // An action that never happened counts as 0.
    EXPECT_EQ(CaseWorkflowLogRepo::count_by_action(cfg, inst.id, "cancel"), 0);
}

TEST_F(WorkflowStoreTest, SettingsWithoutRowOrColumnReadAsDefaults) {
    // The settings table normally holds one row; this is the state without it.
    sql(QStringLiteral("DELETE FROM workflow_runtime_settings"));
    const WorkflowRuntimeSettings empty = WorkflowRuntimeSettingsRepo::get_singleton(cfg);
    // The id 0 tells a caller that the values are defaults and not a stored row.
    EXPECT_EQ(empty.id, 0);
    EXPECT_FALSE(empty.auto_attach_enabled);
    EXPECT_EQ(empty.authority_mode, "off");
    // Reading does not create the missing row.
    EXPECT_EQ(count("workflow_runtime_settings"), 0);

    // A table from before the column.
    sql(QStringLiteral("DROP TABLE workflow_runtime_settings"));
    sql(
        QStringLiteral("CREATE TABLE workflow_runtime_settings (id INTEGER PRIMARY KEY "
                       "AUTOINCREMENT, auto_attach_enabled INTEGER NOT NULL DEFAULT 0, "
                       "auto_attach_template_id INTEGER, updated_by INTEGER, updated_at TEXT)"));
    // Stores 1, which differs from the default, so the check below proves that the row was really
    // read and that only the missing column fell back to "off".
    sql(QStringLiteral("INSERT INTO workflow_runtime_settings (auto_attach_enabled) VALUES (1)"));
    const WorkflowRuntimeSettings old = WorkflowRuntimeSettingsRepo::get_singleton(cfg);
    EXPECT_TRUE(old.auto_attach_enabled);
    EXPECT_EQ(old.authority_mode, "off");

    // The next start adds the column and says so once.
    util::LogCapture log;
    run_workflow_runtime_migration(cfg);
    EXPECT_TRUE(log.contains("ADD COLUMN authority_mode"));
    // Asks the table for its columns, as the log line alone would not prove that the change was
    // made.
    EXPECT_TRUE(intake::readonly(cfg, [](intake::Connection& db) {
                    return intake::table_columns(db, "workflow_runtime_settings");
                }).contains("authority_mode"));
    // The row that was there is kept and no second one is added beside it.
    EXPECT_EQ(count("workflow_runtime_settings"), 1);
}

TEST_F(WorkflowStoreTest, SettingsUpdate) {
    const qint64 std_id = standard_id();
    const qint64 admin_id = add_user("admin");
    // A time far in the past, since two times within the same second could not be told apart.
    sql(QStringLiteral("UPDATE workflow_runtime_settings SET updated_at = '2000-01-01 00:00:00'"));

    // Only updated_by is set. Fields left empty in a change mean "leave as it is", so the switch
    // must stay off.
    RuntimeSettingsChange only_by;
    only_by.updated_by = admin_id;
    WorkflowRuntimeSettings s = WorkflowRuntimeSettingsRepo::update(cfg, only_by);
    EXPECT_EQ(s.updated_by, admin_id);
    // The time is renewed even though no setting changed.
    EXPECT_GT(s.updated_at->date().year(), 2000);
    EXPECT_FALSE(s.auto_attach_enabled);

    RuntimeSettingsChange on;
    on.auto_attach_enabled = true;
    on.auto_attach_template_id = std_id;
    s = WorkflowRuntimeSettingsRepo::update(cfg, on);
    EXPECT_TRUE(s.auto_attach_enabled);
    EXPECT_EQ(s.auto_attach_template_id, std_id);

    RuntimeSettingsChange clear;
    clear.auto_attach_template_id = std_id;
    // The change asks both to set a template and to clear it; clearing wins. This extra flag is
    // needed because an empty id already means "no change".
    clear.clear_template = true;
    s = WorkflowRuntimeSettingsRepo::update(cfg, clear);
    EXPECT_FALSE(s.auto_attach_template_id.has_value());
    // Clearing the template does not turn the switch off.
    EXPECT_TRUE(s.auto_attach_enabled);

    RuntimeSettingsChange strict;
    strict.authority_mode = "strict";
    // A valid change beside the invalid mode, to show that a refused update stores no part of it.
    strict.auto_attach_enabled = false;
    // Caught by hand because EXPECT_THROW would not give access to the message.
    try {
        WorkflowRuntimeSettingsRepo::update(cfg, strict);
        // Reached only when the update did not throw.
        ADD_FAILURE() << "no error";
    } catch (const std::invalid_argument& e) {
        EXPECT_TRUE(QString::fromUtf8(e.what()).endsWith("(受信: 'strict')")) << e.what();
    }
    // Still true from the update before, so the refused false was not written.
    EXPECT_TRUE(WorkflowRuntimeSettingsRepo::get_singleton(cfg).auto_attach_enabled);

    RuntimeSettingsChange shadow;
    // The valid counterpart: this mode is accepted, and the returned settings already hold it.
    shadow.authority_mode = "shadow";
    EXPECT_EQ(WorkflowRuntimeSettingsRepo::update(cfg, shadow).authority_mode, "shadow");
}

TEST_F(WorkflowStoreTest, SettingsUpdateIsForAdministratorsAndNamesThem) {
    // A user without the administrator role, so the update must be refused before it writes
    // anything.
    login("sales", {"requester"});
    RuntimeSettingsChange on;
    on.auto_attach_enabled = true;
    EXPECT_THROW(WorkflowRuntimeSettingsRepo::update(cfg, on), access::PermissionDenied);
    EXPECT_FALSE(WorkflowRuntimeSettingsRepo::get_singleton(cfg).auto_attach_enabled);
    // The refusal itself is recorded, and the entry names the role that would have been required.
    const auto audit = audit_rows();
    ASSERT_FALSE(audit.empty());
    EXPECT_EQ(audit.back().event_type, "unauthorized_access_denied");
    EXPECT_TRUE(audit.back().event_detail_json.contains("system_admin"));

    // Inside a caller's transaction the refusal holds too.
    EXPECT_THROW(
        intake::with_retry(
            cfg, [&](intake::Connection& db) { WorkflowRuntimeSettingsRepo::update(db, on); }),
        access::PermissionDenied);

    // Replaces the session of the sales user, so the same change is now judged by another role.
    const access::UserSession admin = login("admin", {"system_admin"});
    const WorkflowRuntimeSettings s = WorkflowRuntimeSettingsRepo::update(cfg, on);
    EXPECT_TRUE(s.auto_attach_enabled);
    // The change names no updated_by, so the id is taken from the session that is logged in.
    EXPECT_EQ(s.updated_by, admin.user_id);
}
