// Saving, copying, deleting and making a template the default, with the cases that use it.
#include <gtest/gtest.h>

#include "util/logging.h"
#include "workflow/workflow_runtime_service.h"
#include "workflow/workflow_template_service.h"
#include "workflow_fixture.h"

using namespace varrow;
using namespace varrow::workflow;

namespace {

// The tests share one pattern: load the standard flow as a bundle, change it in memory, save it
// and look at the result. Where a save must be refused, snapshot is taken before and after, and
// equal texts show that nothing was written.
class TemplateSavingTest : public varrow::testing::WorkflowDbTest {
  protected:
    void SetUp() override {
        WorkflowDbTest::SetUp();
        std_id = standard_id();
    }
    // A case on the standard flow standing on the step, in the state.
    qint64 case_on(const QString& key, const QString& status = "in_progress") {
        // Numbers are padded to six digits, so the first case of a test is VQ-2026-000001 and the
        // next ends in 000002. Note that the function returns the id of the instance and not that
        // of the request.
        const qint64 c = add_request(QStringLiteral("VQ-2026-%1").arg(++cases, 6, 10, QChar('0')));
        const qint64 inst = *create_instance(cfg, c, std_id).instance_id;
        // The instance is moved by plain SQL, past the rules of the workflow, so any mix of step
        // and status can be set up. An empty key stores NULL as the step, which is how the tests
        // describe a completed case.
        sql(QStringLiteral("UPDATE case_workflow_instances SET current_step_id = ?, status = ? "
                           "WHERE id = ?"),
            key.isEmpty() ? std::optional<qint64>() : std::optional<qint64>(step_id(std_id, key)),
            status, inst);
        return inst;
    }
    // Reads the flow from the database on each call, so a bundle is a private copy and a test can
    // start again from the stored state after a refused save.
    WorkflowTemplateBundle standard() { return *load_template_bundle(cfg, std_id); }
    // Returns a reference into the bundle, so callers edit the step in place. It must not be kept
    // across a change to the list of steps. An unknown key throws, so a misspelt one ends the test
    // instead of editing nothing.
    WorkflowStep& step(WorkflowTemplateBundle& b, const QString& key) {
        for (auto& s : b.steps)
            if (s.step_key == key) return s;
        throw std::runtime_error("no step");
    }
    // Also drops the return rules that start or end at the step; otherwise they would refer to an
    // id the bundle no longer has, and the save could fail for that reason instead of the one
    // under test. The id is fetched first because the step is gone after the first erase.
    void remove_step(WorkflowTemplateBundle& b, const QString& key) {
        const qint64 id = step(b, key).id;
        std::erase_if(b.steps, [&](const WorkflowStep& s) { return s.step_key == key; });
        std::erase_if(b.return_rules, [&](const WorkflowStepReturnRule& r) {
            return r.from_step_id == id || r.to_step_id == id;
        });
    }
    // Every row of the template's tables, to show that a refusal changed nothing.
    QString snapshot() {
        // Ids are part of the text, so rows deleted and written again show up even when their
        // contents are equal, and updated_at reveals a template row that was merely touched.
        // Ordering by id keeps two snapshots comparable.
        QStringList rows;
        intake::readonly(cfg, [&](intake::Connection& db) {
            for (const char* q :
                 {"SELECT id || name || template_key || is_default || updated_at FROM "
                  "workflow_templates ORDER BY id",
                  "SELECT id || step_key || step_name || assignee_value FROM workflow_steps ORDER "
                  "BY id",
                  "SELECT id || from_step_id || to_step_id FROM workflow_step_return_rules ORDER "
                  "BY id",
                  "SELECT id || IFNULL(current_step_id, '-') FROM case_workflow_instances ORDER BY "
                  "id"}) {
                // In SQLite, joining NULL with || gives NULL. That is why the query on instances
                // replaces an empty current step with a dash: the id of a completed instance would
                // otherwise vanish from the text as well.
                SQLite::Statement st(db, q);
                while (st.executeStep())
                    rows << QString::fromStdString(st.getColumn(0).getString());
            }
        });
        return rows.join('|');
    }
    // Returns the codes in the order reported. Tests compare the whole list, so an unexpected
    // extra error fails them too.
    QStringList error_codes(const SaveResult& r) {
        QStringList out;
        for (const auto& e : r.validation.errors) out << e.code;
        return out;
    }

    qint64 std_id = 0;
    int cases = 0;
};

}  // namespace

// Only steps on which a running case stands are protected. Of the three edits here just the one to
// legal_review is refused; the new type of legal_manager and the removal of audit do not appear in
// the message, because the single case stands elsewhere.
TEST_F(TemplateSavingTest, AChangeThatBreaksARunningCaseIsRefused) {
    case_on("legal_review");
    WorkflowTemplateBundle b = standard();
    step(b, "legal_review").assignee_value = "legal_manager";
    step(b, "legal_manager").step_type = "review";
    remove_step(b, "audit");  // no case stands there: free to go
    const QString before = snapshot();
    const SaveResult r = save_bundle(cfg, b);
    EXPECT_FALSE(r.ok);
    // A refused save of a stored template still reports its id; ok tells whether anything was
    // saved, not the presence of an id.
    EXPECT_EQ(r.template_id, std_id);
    EXPECT_EQ(error_codes(r), QStringList({"runtime_destructive_change"}));
    EXPECT_EQ(r.error_message,
              "このフローは進行中案件 1 "
              "件で使用されています。次の変更は既存案件を壊すため保存できません:\n"
              "  ・「法務確認」 — "
              "担当者の割当が変更されています（担当者が『legal』→『legal_manager』に変更"
              "されています）\n\n"
              "営業責任者承認などの新しいステップを追加したい場合は、ヘッダの『複製』ボタンで既存フ"
              "ローを複製"
              "し、複製先で編集して『既定にする』を押してください。以後の新規案件は新フローを使い、"
              "既存案件は"
              "旧フローのまま進行できます。");
    EXPECT_EQ(snapshot(), before);

    // Every kind of finding, one line each, for two running cases.
    case_on("legal_manager", "returned");
    // Loaded again to drop the earlier edits. The second case has the status returned, which
    // counts as running, so the message now speaks of two cases.
    b = standard();
    // Steps are matched by their key, so a renamed key looks the same as a removed step and is
    // reported as such.
    step(b, "legal_review").step_key = "legal_check";
    // Three edits to one step give three separate lines: the type, the kind of assignee and the
    // assignee's value. The emptied value is shown as a placeholder text and not left blank.
    step(b, "legal_manager").step_type = "review";
    step(b, "legal_manager").assignee_type = "dynamic";
    step(b, "legal_manager").assignee_value = "";
    const SaveResult all = save_bundle(cfg, b);
    EXPECT_TRUE(all.error_message.contains(
        "進行中案件 2 件で使用されています。次の変更は既存案件を壊すため保存できません:\n"
        "  ・「法務確認」 — "
        "ステップが削除または改名されています（識別子『legal_review』のステップが新しい"
        "構成に存在しません）\n"
        "  ・「法務責任者承認」 — "
        "ステップ種別が変更されています（種別が『承認』→『レビュー』に変更されて"
        "います）\n"
        "  ・「法務責任者承認」 — "
        "担当者の割当が変更されています（担当者種別が『role』→『dynamic』に変更されて"
        "います）\n"
        "  ・「法務責任者承認」 — "
        "担当者の割当が変更されています（担当者が『legal_manager』→『(未設定)』に"
        "変更されています）\n\n"))
        << all.error_message;
    EXPECT_EQ(all.validation.errors.back().code, "runtime_destructive_change");
}

// Saving replaces the rows of steps and rules, so their ids change. Running cases must be moved to
// the new row with the same key, or they would point to a step that is gone. Renaming a step's
// display text is allowed because the key stays.
TEST_F(TemplateSavingTest, ASafeChangeRepointsTheCasesAndRenewsTheRows) {
    const qint64 inst = case_on("legal_review");
    const qint64 old_step = step_id(std_id, "legal_review");
    const auto old_rules = WorkflowReturnRuleRepo::list_by_template(cfg, std_id);
    WorkflowTemplateBundle b = standard();
    step(b, "legal_review").step_name = "法務精査";
    step(b, "legal_review").is_final_step = true;  // recomputed from the type
    b.template_.name = "標準フロー改";
    const SaveResult r = save_bundle(cfg, b);
    ASSERT_TRUE(r.ok) << r.error_message;
    EXPECT_EQ(r.template_id, std_id);

    const qint64 new_step = step_id(std_id, "legal_review");
    EXPECT_NE(new_step, old_step);
    EXPECT_EQ(get_instance(cfg, inst)->current_step_id, new_step);
    EXPECT_EQ(get_current_step(cfg, inst)->step_name, "法務精査");
    const auto steps = WorkflowStepRepo::list_by_template(cfg, std_id);
    ASSERT_EQ(steps.size(), 5u);
    // The true set on legal_review before the save is ignored: only approver, the final_approval
    // step, comes back as final.
    for (const auto& s : steps) EXPECT_EQ(s.is_final_step, s.step_key == "approver") << s.step_key;
    const auto rules = WorkflowReturnRuleRepo::list_by_template(cfg, std_id);
    ASSERT_EQ(rules.size(), 6u);
    // The first new id lies above the last old one, which shows that the rules were written anew
    // and not kept.
    EXPECT_GT(rules.front().id, old_rules.back().id);
    EXPECT_EQ(WorkflowTemplateRepo::get(cfg, std_id)->name, "標準フロー改");
    // The case goes on along the saved rules.
    QStringList back;
    // This works only if the saved rules refer to the new step ids and the instance was moved
    // along with them; from legal_review the way back then leads to draft.
    for (const auto& s : get_return_candidates(cfg, inst)) back << s.step_key;
    EXPECT_EQ(back, QStringList({"draft"}));
}

// A second guard behind the one for running cases. A cancelled case does not count as running, so
// the first guard lets the change pass, but its instance still refers to audit and the step has to
// stay. The completed case refers to no step and is not part of the message.
TEST_F(TemplateSavingTest, AStepThatAnyInstanceStandsOnCannotBeRemoved) {
    case_on("audit", "cancelled");
    case_on("", "completed");
    WorkflowTemplateBundle b = standard();
    // Gives the template row a change of its own, so the snapshot can tell a full rollback from
    // one that covers the steps only.
    b.template_.name = "変更しようとした名前";
    remove_step(b, "audit");
    const QString before = snapshot();
    const SaveResult r = save_bundle(cfg, b);
    EXPECT_FALSE(r.ok);
    EXPECT_EQ(error_codes(r), QStringList({"runtime_step_removed"}));
    EXPECT_EQ(r.error_message,
              "完了済みを含む案件で参照されているステップを削除または改名できません:\n"
              "  ・「監査記録」（識別子: audit）\n\n"
              "監査記録の整合性を保つため、参照されているステップは残してください。新しいステップ構"
              "成を試し"
              "たい場合は、ヘッダの『複製』ボタンで既存フローを複製し、複製先で編集してください。");
    EXPECT_EQ(snapshot(), before);  // the template's own change went back too
}

TEST_F(TemplateSavingTest, AFailedWriteRollsTheWholeSaveBack) {
    // The trigger makes the insertion of steps fail in the middle of a valid save. Its text ends
    // up behind the general message, and the snapshot, which includes the template's name and all
    // step ids, must be as before.
    sql(
        QStringLiteral("CREATE TRIGGER frozen BEFORE INSERT ON workflow_steps "
                       "BEGIN SELECT RAISE(ABORT, 'steps frozen'); END"));
    WorkflowTemplateBundle b = standard();
    b.template_.name = "保存されない名前";
    const QString before = snapshot();
    util::LogCapture log;
    const SaveResult r = save_bundle(cfg, b);
    EXPECT_FALSE(r.ok);
    EXPECT_EQ(r.error_message, "保存に失敗しました: steps frozen");
    EXPECT_EQ(snapshot(), before);
    EXPECT_TRUE(
        log.contains("[ERROR] workflow_template_service: ワークフローテンプレート保存エラー\n"));
}

// The counterpart to the removal refused above: here the only instance has no current step, so
// audit can go and four of the five steps remain.
TEST_F(TemplateSavingTest, CompletedCasesPinNothing) {
    case_on("", "completed");
    WorkflowTemplateBundle b = standard();
    remove_step(b, "audit");
    ASSERT_TRUE(save_bundle(cfg, b).ok);
    EXPECT_EQ(WorkflowStepRepo::list_by_template(cfg, std_id).size(), 4u);
}

TEST_F(TemplateSavingTest, BadBundlesAreRefusedBeforeAnythingIsWritten) {
    // Each row edits a fresh copy of the standard flow and lists the exact codes expected. The
    // message is the general one for the user, while the codes say what is wrong.
    struct Case {
        const char* name;
        std::function<void(WorkflowTemplateBundle&)> edit;
        QStringList errors;
        QString message;
    };
    const Case cases[] = {
        {"missing key",
         [](auto& b) { b.template_.template_key = ""; },
         {"template_key_empty"},
         "設定内容にエラーがあります。"},
        {"non-ASCII key",
         [](auto& b) { b.template_.template_key = "標準"; },
         {"template_key_invalid"},
         "設定内容にエラーがあります。"},
        {"duplicate step keys",
         [&](auto& b) { step(b, "audit").step_key = "draft"; },
         {"step_key_duplicate"},
         "設定内容にエラーがあります。"},
        {"empty flow",
         [](auto& b) {
             // The rules are cleared together with the steps, so that the empty flow is the only
             // thing left to report.
             b.steps.clear();
             b.return_rules.clear();
         },
         {"no_steps"},
         "設定内容にエラーがあります。"},
        {"final step of the wrong type",
         [&](auto& b) { step(b, "approver").step_type = "approval"; },
         {"missing_final_step"},
         "設定内容にエラーがあります。"},
        {"return rule to a later step",
         [&](auto& b) {
             // A rule may only lead back to an earlier step; draft comes before approver, so this
             // one points forward.
             WorkflowStepReturnRule r;
             r.from_step_id = step(b, "draft").id;
             r.to_step_id = step(b, "approver").id;
             b.return_rules.push_back(r);
         },
         {"return_rule_future"},
         "設定内容にエラーがあります。"},
        {"assignee role outside the business roles",
         [&](auto& b) { step(b, "audit").assignee_value = "system_admin"; },
         {"assignee_role_invalid"},
         "設定内容にエラーがあります。"},
        {"a new template with a key in use",
         [&](auto& b) {
             // Replaces the loaded bundle by one built from scratch. Its key therefore collides
             // with the stored standard template, whereas saving the loaded bundle under its own
             // key is fine. This row has its own message.
             b = make_bundle("standard", {{"a", "draft"}, {"b", "final_approval"}});
         },
         {"template_key_duplicate"},
         "テンプレートキーが重複しています。"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        WorkflowTemplateBundle b = standard();
        c.edit(b);
        // Taken anew for each row, so a write by one row is reported there and not in the rows
        // after it.
        const QString before = snapshot();
        const SaveResult r = save_bundle(cfg, b);
        EXPECT_FALSE(r.ok);
        EXPECT_EQ(error_codes(r), c.errors);
        EXPECT_EQ(r.error_message, c.message);
        EXPECT_EQ(snapshot(), before);
    }
    // The general message does not name the key; the entry in the validation list does.
    const WorkflowTemplateBundle dup =
        make_bundle("standard", {{"a", "draft"}, {"b", "final_approval"}});
    EXPECT_EQ(save_bundle(cfg, dup).validation.errors.back().message,
              "テンプレートキー 'standard' は既に使われています。");
}

// The bundle is new and its rules name steps by key, as there are no ids yet. Of the three rules
// two are stored, because the target of the third is no step of this flow.
TEST_F(TemplateSavingTest, ANewTemplateFromKeysAloneAndTheOnlyDefault) {
    const WorkflowRuntimeSettings settings_before = WorkflowRuntimeSettingsRepo::get_singleton(cfg);
    WorkflowTemplateBundle b = make_bundle(
        "quick", {{"start", "draft"}, {"check", "review"}, {"decide", "final_approval"}},
        {{"check", "start"}, {"decide", "check"}, {"decide", "nowhere"}});
    // Saving with this flag must take it away from the standard flow, so that there is still a
    // single default.
    b.template_.is_default = true;
    const SaveResult r = save_bundle(cfg, b);
    ASSERT_TRUE(r.ok) << r.error_message;
    ASSERT_TRUE(r.template_id.has_value());
    EXPECT_EQ(WorkflowTemplateRepo::get_default(cfg)->id, *r.template_id);
    EXPECT_FALSE(WorkflowTemplateRepo::get(cfg, std_id)->is_default);
    const auto steps = WorkflowStepRepo::list_by_template(cfg, *r.template_id);
    ASSERT_EQ(steps.size(), 3u);
    EXPECT_TRUE(steps[2].is_final_step);
    // The rule to a key that is not a step is dropped.
    EXPECT_EQ(WorkflowReturnRuleRepo::list_by_template(cfg, *r.template_id).size(), 2u);
    // Saving a default touches no runtime setting.
    const WorkflowRuntimeSettings after = WorkflowRuntimeSettingsRepo::get_singleton(cfg);
    // This is where saving a default differs from set_default_template, which also switches
    // automatic attachment on and points it to the template.
    EXPECT_EQ(after.auto_attach_enabled, settings_before.auto_attach_enabled);
    EXPECT_EQ(after.auto_attach_template_id, settings_before.auto_attach_template_id);
}

// A copy gets the key of its source with _copy added, and the next one _copy_2 because the first
// is taken. The default flag is not carried over, so the source remains the default.
TEST_F(TemplateSavingTest, CopiesTakeNumberedKeys) {
    const SaveResult first = duplicate_template(cfg, std_id);
    ASSERT_TRUE(first.ok) << first.error_message;
    const auto copy = load_template_bundle(cfg, *first.template_id);
    EXPECT_EQ(copy->template_.template_key, "standard_copy");
    EXPECT_EQ(copy->template_.name, "標準フロー のコピー");
    EXPECT_FALSE(copy->template_.is_default);
    EXPECT_EQ(copy->template_.description, standard().template_.description);
    EXPECT_EQ(copy->steps.size(), 5u);
    EXPECT_EQ(copy->return_rules.size(), 6u);
    // The previews are equal although name and key differ, so this compares the steps and the
    // rules of the two flows.
    EXPECT_EQ(generate_preview(*copy), generate_preview(standard()));
    EXPECT_TRUE(WorkflowTemplateRepo::get(cfg, std_id)->is_default);

    EXPECT_EQ(
        WorkflowTemplateRepo::get(cfg, *duplicate_template(cfg, std_id).template_id)->template_key,
        "standard_copy_2");
    // A name given by the caller replaces the one derived from the source.
    const SaveResult named =
        duplicate_template(cfg, std_id, QStringLiteral("別名"), QStringLiteral("custom-key"));
    EXPECT_EQ(WorkflowTemplateRepo::get(cfg, *named.template_id)->name, "別名");

    // A missing source gives a result without a template id. The list of errors and the general
    // message carry different texts, so both are checked.
    const SaveResult missing = duplicate_template(cfg, 9999);
    EXPECT_FALSE(missing.ok);
    EXPECT_FALSE(missing.template_id.has_value());
    EXPECT_FALSE(missing.validation.ok);
    EXPECT_EQ(missing.validation.errors.front().code, "template_not_found");
    EXPECT_EQ(missing.validation.errors.front().message, "コピー元テンプレートが見つかりません。");
    EXPECT_EQ(missing.error_message, "コピー元が存在しません。");
}

TEST_F(TemplateSavingTest, ACopyPassesTheSameChecksAsASave) {
    // The user is created inactive and then written into the audit step by SQL, which leaves the
    // stored flow in a state a save would refuse. Copying it must fail in the same way and add no
    // template.
    const qint64 gone = add_user("gone", "退職者", false);
    sql(QStringLiteral("UPDATE workflow_steps SET assignee_type = 'user', assignee_value = ? "
                       "WHERE template_id = ? AND step_key = 'audit'"),
        QString::number(gone), std_id);
    const int before = count("workflow_templates");
    const SaveResult r = duplicate_template(cfg, std_id);
    EXPECT_FALSE(r.ok);
    EXPECT_EQ(error_codes(r), QStringList({"assignee_user_inactive"}));
    EXPECT_EQ(count("workflow_templates"), before);
}

TEST_F(TemplateSavingTest, DeleteOnlyWhatNothingRefersTo) {
    case_on("", "completed");
    util::LogCapture log;
    // Even a completed case keeps its template from being deleted. The five steps are still there
    // afterwards, so the failed deletion left no half-removed flow.
    EXPECT_FALSE(delete_template(cfg, std_id));
    EXPECT_TRUE(log.contains("[ERROR] workflow_template_service: テンプレート削除エラー\n"));
    EXPECT_EQ(count("workflow_steps"), 5);

    const SaveResult copy = duplicate_template(cfg, std_id);
    // The setting for automatic attachment is a reference too. The copy has no cases, yet it can
    // be deleted only after the setting has let go of it.
    sql(QStringLiteral("UPDATE workflow_runtime_settings SET auto_attach_template_id = ?"),
        *copy.template_id);
    EXPECT_FALSE(delete_template(cfg, *copy.template_id));
    sql(QStringLiteral("UPDATE workflow_runtime_settings SET auto_attach_template_id = NULL"));
    EXPECT_TRUE(delete_template(cfg, *copy.template_id));
    EXPECT_FALSE(WorkflowTemplateRepo::get(cfg, *copy.template_id).has_value());
    // Five steps and six rules are those of the standard flow: the copy took its own rows with it
    // and nothing else.
    EXPECT_EQ(count("workflow_steps"), 5);
    EXPECT_EQ(count("workflow_step_return_rules"), 6);
}

TEST_F(TemplateSavingTest, MakingADefaultSwitchesAutoAttachmentOn) {
    // This case started on the old default and is checked again below: a new default does not move
    // cases that are already running.
    const qint64 running = case_on("legal_review");
    const qint64 copy = *duplicate_template(cfg, std_id).template_id;
    EXPECT_TRUE(set_default_template(cfg, copy));
    EXPECT_EQ(WorkflowTemplateRepo::get_default(cfg)->id, copy);
    EXPECT_EQ(value(QStringLiteral("SELECT COUNT(*) FROM workflow_templates WHERE is_default = 1"))
                  .toInt(),
              1);
    // Making a template the default writes to two places, the flag on the template and the runtime
    // settings, and both must name the copy.
    const WorkflowRuntimeSettings s = WorkflowRuntimeSettingsRepo::get_singleton(cfg);
    EXPECT_TRUE(s.auto_attach_enabled);
    EXPECT_EQ(s.auto_attach_template_id, copy);
    EXPECT_EQ(get_instance(cfg, running)->template_id, std_id);

    // A failing settings update is only a warning.
    sql(
        QStringLiteral("CREATE TRIGGER frozen BEFORE UPDATE ON workflow_runtime_settings "
                       "BEGIN SELECT RAISE(ABORT, 'frozen'); END"));
    util::LogCapture log;
    // Still true although the settings could not be written: the change of the default stands by
    // itself and is not undone.
    EXPECT_TRUE(set_default_template(cfg, std_id));
    EXPECT_EQ(WorkflowTemplateRepo::get_default(cfg)->id, std_id);
    EXPECT_TRUE(log.contains(
        QStringLiteral("set_default_template: auto_attach 同期に失敗 (template_id=%1)\n")
            .arg(std_id)));
}

// The old default must survive the failure. If its flag were cleared without a rollback, no
// template would be the default; the settings stay untouched as well.
TEST_F(TemplateSavingTest, MakingAMissingTemplateTheDefaultKeepsTheOldOne) {
    util::LogCapture log;
    EXPECT_FALSE(set_default_template(cfg, 9999));
    EXPECT_TRUE(log.contains("[ERROR] workflow_template_service: 既定テンプレート設定エラー\n"));
    EXPECT_EQ(WorkflowTemplateRepo::get_default(cfg)->id, std_id);
    EXPECT_FALSE(WorkflowRuntimeSettingsRepo::get_singleton(cfg).auto_attach_enabled);
}

TEST_F(TemplateSavingTest, UsageOfRunningCases) {
    // Zero and no id at all both stand for a template that is not stored, and neither can be in
    // use.
    EXPECT_FALSE(get_template_usage(cfg, 0).is_in_use());
    EXPECT_FALSE(get_template_usage(cfg, std::nullopt).is_in_use());
    case_on("legal_manager");
    case_on("draft", "returned");
    case_on("legal_manager", "returned");
    case_on("audit", "cancelled");
    const TemplateUsageInfo u = get_template_usage(cfg, std_id);
    EXPECT_TRUE(u.is_in_use());
    // Of the four cases the cancelled one is left out, which gives 3. Two of the rest share
    // legal_manager, so that key is listed once and there are two keys for three cases.
    EXPECT_EQ(u.active_case_count, 3);
    EXPECT_EQ(u.active_step_keys, QStringList({"legal_manager", "draft"}));
    // The snapshot is looked up by step key and holds the step's values as stored, the side that
    // an edited flow can be compared with.
    EXPECT_EQ(u.snapshot.value("legal_manager").step_name, "法務責任者承認");
    EXPECT_EQ(u.snapshot.value("legal_manager").assignee_value, "legal_manager");
}

TEST_F(TemplateSavingTest, WritesAreForAdministratorsWhileSomeoneIsLoggedIn) {
    // Made before anyone logs in, since the check applies only while there is a session; after the
    // login below this call would be refused.
    const qint64 copy = *duplicate_template(cfg, std_id).template_id;  // no session: allowed
    login("sales", {"requester", "legal"});
    const QString before = snapshot();
    // Counted after the login, so that only rows written by the refused calls are in the
    // difference.
    const int audits = static_cast<int>(audit_rows().size());
    WorkflowTemplateBundle b = standard();
    b.template_.name = "勝手な変更";
    const SaveResult r = save_bundle(cfg, b);
    EXPECT_FALSE(r.ok);
    EXPECT_EQ(r.error_message, "権限がありません。必要なロール: システム管理者");
    EXPECT_FALSE(duplicate_template(cfg, std_id).ok);
    EXPECT_FALSE(delete_template(cfg, copy));
    EXPECT_FALSE(set_default_template(cfg, copy));
    EXPECT_EQ(snapshot(), before);
    EXPECT_FALSE(WorkflowRuntimeSettingsRepo::get_singleton(cfg).auto_attach_enabled);
    const auto audit = audit_rows();
    // One row for each refused call: save, copy, delete and making it the default. The loop then
    // looks at just these four, starting behind the earlier rows.
    ASSERT_EQ(static_cast<int>(audit.size()), audits + 4);
    for (size_t i = audits; i < audit.size(); ++i) {
        EXPECT_EQ(audit[i].event_type, "unauthorized_access_denied");
        EXPECT_TRUE(audit[i].event_detail_json.contains("workflow_template_"))
            << audit[i].event_detail_json;
    }

    login("admin", {"system_admin"});
    // The very bundle refused before is accepted now, so it was the role and not the content that
    // stopped it.
    EXPECT_TRUE(save_bundle(cfg, b).ok);
    EXPECT_TRUE(set_default_template(cfg, copy));
    EXPECT_EQ(WorkflowRuntimeSettingsRepo::get_singleton(cfg).updated_by,
              access::get_current_session()->user_id);
    // Deletes a fresh copy and not the earlier one, which has just become the default and is named
    // in the settings for automatic attachment, so it could not be deleted.
    EXPECT_TRUE(delete_template(cfg, *duplicate_template(cfg, std_id).template_id));
}
