// Validation codes, the plain-language preview and the assignee choice lists.
#include <gtest/gtest.h>

#include "util/logging.h"
#include "workflow/workflow_template_service.h"
#include "workflow_fixture.h"

using namespace varrow;
using namespace varrow::workflow;

namespace {

// These tests check three things: what the validator finds in a template bundle, how the preview
// words a bundle, and which choices are offered for assignees and return targets. Most of them
// build a small valid bundle in memory, change one detail and compare the finding codes in order.
// Passing the configuration to the validator adds lookups of roles, users and departments; without
// it the bundle is judged on its own. Rows added through the fixture matter only to the lookup and
// choice list tests, and have to exist before the call that reads them.
class TemplateValidationTest : public varrow::testing::WorkflowDbTest {};

// Keeps the order and the repeats of the findings, so a comparison of two lists also fails when a
// finding is reported twice or in another position.
QStringList codes(const std::vector<ValidationIssue>& issues) {
    QStringList out;
    for (const auto& i : issues) out << i.code;
    return out;
}

using Steps = std::vector<std::pair<QString, QString>>;
// The smallest flow used here that gives neither errors nor warnings: a draft first and one final
// approval last. Index 1, the review step "b", is the one most edits change, so neither end of the
// flow is disturbed.
const Steps BASIC = {{"a", "draft"}, {"b", "review"}, {"c", "final_approval"}};

}  // namespace

TEST_F(TemplateValidationTest, TheStandardFlowIsCleanAndReadsAsWritten) {
    const WorkflowTemplateBundle b = *load_template_bundle(cfg, standard_id());
    // With the configuration given, the roles assigned in the standard template are looked up too,
    // so this also fails when one of them is no longer a defined role.
    const ValidationResult v = validate_bundle(b, &cfg);
    EXPECT_TRUE(v.ok);
    EXPECT_EQ(codes(v.errors), QStringList());
    EXPECT_EQ(codes(v.warnings), QStringList());
    // Compared as one whole string. Approval and final approval steps carry a bracketed tag, the
    // other types none, and the return targets of a step are joined in step order.
    EXPECT_EQ(
        generate_preview(b),
        "このフローでは、案件は「起案（営業担当） → 法務確認（法務担当） → [途中承認] "
        "法務責任者承認（法務責任者） → [最終決裁] 決裁（決裁者） → 監査記録（監査担当）」の順"
        "に進みます。\n差戻し: 法務確認は 起案 へ差戻し可能、法務責任者承認は 起案・法務確認 へ"
        "差戻し可能、決裁は 起案・法務確認・法務責任者承認 へ差戻し可能。");
}

TEST_F(TemplateValidationTest, BundlesAndTheirFindings) {
    struct Case {
        const char* name;
        // Gets the bundle by reference and changes it in place before validation.
        std::function<void(WorkflowTemplateBundle&)> edit;
        QStringList errors;
        QStringList warnings;
    };
    // The explicit reference return type is needed: a deduced return type would hand back a copy,
    // and edits made through it would be lost.
    auto step = [](WorkflowTemplateBundle& b, int i) -> WorkflowStep& { return b.steps[i]; };
    const Case cases[] = {
        {"clean", [](auto&) {}, {}, {}},
        {"no steps, blank name and key",
         [](auto& b) {
             // The return rule from "c" to "a" stays behind without its steps. It adds no finding,
             // so the three expected codes all come from the template itself.
             b.steps.clear();
             // A name made of blanks counts as empty.
             b.template_.name = "  ";
             b.template_.template_key = "";
         },
         {"template_name_empty", "template_key_empty", "no_steps"},
         {}},
        {"template key with a blank",
         [](auto& b) { b.template_.template_key = "my flow"; },
         {"template_key_invalid"},
         {}},
        {"template key ending in a line feed",
         [](auto& b) { b.template_.template_key = "flow\n"; },
         {"template_key_invalid"},
         {}},
        {"step key ending in a line feed",
         [&](auto& b) { step(b, 1).step_key = "b\n"; },
         {"step_key_invalid"},
         {}},
        {"non-ASCII step key",
         [&](auto& b) { step(b, 1).step_key = "レビュー"; },
         {"step_key_invalid"},
         {}},
        {"ASCII letters, digits, hyphen, underscore",
         [&](auto& b) { step(b, 1).step_key = "Rev-2_x"; },
         {},
         {}},
        {"blank step name", [&](auto& b) { step(b, 1).step_name = " "; }, {"step_name_empty"}, {}},
        {"two empty keys: no duplicate",
         [&](auto& b) { step(b, 0).step_key = step(b, 1).step_key = ""; },
         {"step_key_empty", "step_key_empty"},
         {}},
        {"three steps of one order",
         [&](auto& b) {
             // Each step after the first that repeats an order is reported, so three steps of
             // order 1 give two findings.
             step(b, 0).step_order = step(b, 1).step_order = step(b, 2).step_order = 1;
             // With all orders equal, "a" is no longer earlier than "c", so the return rule has to
             // go to keep the case to duplicates.
             b.return_rules.clear();
         },
         {"step_order_duplicate", "step_order_duplicate"},
         {}},
        {"duplicate key", [&](auto& b) { step(b, 1).step_key = "a"; }, {"step_key_duplicate"}, {}},
        {"unknown type, unknown assignee kind",
         [&](auto& b) {
             // The type and the assignee kind are judged independently, so one step yields both
             // findings.
             step(b, 1).step_type = "vote";
             step(b, 1).assignee_type = "team";
         },
         {"step_type_invalid", "assignee_type_invalid"},
         {}},
        {"empty assignee",
         [&](auto& b) { step(b, 1).assignee_value = " "; },
         {"assignee_value_empty"},
         {}},
        {"dynamic step: warned, value not needed",
         [&](auto& b) {
             step(b, 1).assignee_type = "dynamic";
             // An empty value is an error for a role assignee, but a dynamic step takes no value,
             // so only the warning remains.
             step(b, 1).assignee_value = "";
         },
         {},
         {"assignee_dynamic"}},
        {"no final step",
         [&](auto& b) { step(b, 2).step_type = "approval"; },
         {"missing_final_step"},
         {}},
        {"two final steps",
         [&](auto& b) { step(b, 1).step_type = "final_approval"; },
         {"multiple_final_steps"},
         {}},
        {"review after the final step",
         [&](auto& b) {
             // Only the numbers change places; the steps keep their positions in the vector. The
             // warning therefore shows that "after" is decided by step_order.
             std::swap(step(b, 1).step_order, step(b, 2).step_order);
             b.return_rules.clear();
         },
         {},
         {"steps_after_final"}},
        {"audit after the final step",
         [&](auto& b) {
             // The copy brings a valid assignee along. It needs its own order and key, or the
             // duplicate checks would report it. An audit step is accepted after the final one,
             // unlike the review step in the case above.
             WorkflowStep audit = step(b, 0);
             audit.step_order = 4;
             audit.step_key = "d";
             audit.step_type = "audit";
             b.steps.push_back(audit);
         },
         {},
         {}},
        {"first step not a draft",
         [&](auto& b) { step(b, 0).step_type = "review"; },
         {},
         {"first_step_not_draft"}},
        {"return rule to itself",
         [](auto& b) {
             // A rule from a step to itself gets its own code and is not reported as a return to a
             // later step as well.
             b.return_rules[0]._from_step_key = "b";
             b.return_rules[0]._to_step_key = "b";
         },
         {"return_rule_self_loop"},
         {}},
        {"return rule to a later step",
         [](auto& b) {
             b.return_rules[0]._from_step_key = "b";
             b.return_rules[0]._to_step_key = "c";
         },
         {"return_rule_future"},
         {}},
        {"return rule whose ends are not in the bundle",
         [](auto& b) {
             // A rule with an end that matches no step is passed over without a finding.
             b.return_rules[0]._from_step_key = "zz";
             b.return_rules[0]._to_step_key = "a";
         },
         {},
         {}},
        {"return rule across templates",
         [&](auto& b) {
             b.template_.id = 5;
             for (auto& s : b.steps) s.template_id = 5;
             step(b, 0).id = 11;
             step(b, 2).id = 13;
             step(b, 2).template_id = 6;
             // A fresh rule drops the step keys make_bundle filled in, so the ends are found by
             // id: 13 is a step of template 6 and 11 one of template 5.
             b.return_rules[0] = WorkflowStepReturnRule{};
             b.return_rules[0].from_step_id = 13;
             b.return_rules[0].to_step_id = 11;
         },
         {"return_rule_cross_template"},
         {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A new bundle for each case, so edits do not carry over. The rule from "c" to "a" is
        // valid and gives the return rule cases something to alter.
        WorkflowTemplateBundle b = make_bundle("flow", BASIC, {{"c", "a"}});
        c.edit(b);
        const ValidationResult v = validate_bundle(b);
        EXPECT_EQ(codes(v.errors), c.errors);
        EXPECT_EQ(codes(v.warnings), c.warnings);
        // Warnings do not affect ok; it is false exactly when there is an error.
        EXPECT_EQ(v.ok, c.errors.isEmpty());
    }
}

TEST_F(TemplateValidationTest, MessagesNameTheStep) {
    WorkflowTemplateBundle b = make_bundle("flow", BASIC, {{"b", "c"}});
    b.steps[1].step_name = "法務確認";
    // Without its key, "b" can no longer be matched to the rule from "b" to "c". That is why only
    // the empty key is reported here and not a return to a later step.
    b.steps[1].step_key = "";
    b.steps[2].step_name = "決裁";
    // Copying the first step supplies a valid assignee. Order, key, name and type are then
    // replaced to make a review step behind the final one.
    b.steps.push_back(b.steps[0]);
    b.steps.back().step_order = 4;
    b.steps.back().step_key = "z";
    b.steps.back().step_name = "追加確認";
    b.steps.back().step_type = "review";
    const ValidationResult v = validate_bundle(b);
    ASSERT_EQ(codes(v.errors), QStringList({"step_key_empty"}));
    EXPECT_EQ(v.errors[0].message, "ステップ「法務確認」の識別子が未入力です。");
    EXPECT_EQ(v.errors[0].step_key, "");
    ASSERT_EQ(codes(v.warnings), QStringList({"steps_after_final"}));
    EXPECT_EQ(v.warnings[0].message,
              "最終決裁ステップの後にステップが存在します: "
              "追加確認。最終決裁後は監査記録のみを置くことを推奨"
              "します。");

    // The same rule with the keys left intact: now both ends are found and the forward return is
    // reported, with the step names in the message.
    b = make_bundle("flow", BASIC, {{"b", "c"}});
    b.steps[1].step_name = "確認";
    b.steps[2].step_name = "決裁";
    const ValidationResult future = validate_bundle(b);
    ASSERT_EQ(codes(future.errors), QStringList({"return_rule_future"}));
    EXPECT_EQ(future.errors[0].message,
              "「確認」から「決裁」へは差し戻せません（上位・同等ステップへの差戻しは禁止）。");
    b.steps[1].step_name = "";
    b.steps[1].step_key = "";
    // With neither name nor key to show, the message falls back to the order number, 2. It sits at
    // index 1 because the blank name is a finding too.
    EXPECT_EQ(validate_bundle(b).errors[1].message, "ステップ「2」の識別子が未入力です。");
}

TEST_F(TemplateValidationTest, StepNamesThatSayAnotherType) {
    struct Case {
        QString name, type, group;  // empty group: no warning
    };
    // The first row shows that the longer word wins: the name contains 決裁 as well, yet the
    // expected group is 最終決裁. The padded 起案 row shows that blanks around a name do not hide the
    // word.
    const Case cases[] = {
        {"最終決裁", "approval", "最終決裁"},
        {"法務責任者承認", "review", "承認/決裁"},
        {"決裁", "approval", ""},
        {"監査記録", "audit", ""},
        {"  起案  ", "review", "起案"},
        {"自由作業", "review", ""},
        {"承認", "vote", ""},  // invalid type: reported as such, not as drift
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name.toStdString());
        WorkflowTemplateBundle b = make_bundle("flow", BASIC);
        b.steps[1].step_name = c.name;
        b.steps[1].step_type = c.type;
        const ValidationResult v = validate_bundle(b);
        // Searches by code, so other warnings on the same bundle do not disturb the check.
        const auto it = std::find_if(v.warnings.begin(), v.warnings.end(), [](const auto& w) {
            return w.code == "step_name_type_drift";
        });
        if (c.group.isEmpty()) {
            EXPECT_EQ(it, v.warnings.end());
            continue;
        }
        // Has to stop the test on failure, since the iterator is dereferenced below.
        ASSERT_NE(it, v.warnings.end());
        EXPECT_TRUE(it->message.contains("『" + c.group + "』系")) << it->message;
        EXPECT_TRUE(it->message.startsWith("ステップ「" + c.name.trimmed() + "」")) << it->message;
        EXPECT_EQ(it->step_key, "b");
    }
    WorkflowTemplateBundle b = make_bundle("flow", BASIC);
    b.steps[1].step_name = "法務責任者承認";
    EXPECT_EQ(
        validate_bundle(b).warnings.front().message,
        "ステップ「法務責任者承認」は業務語『法務責任者承認』を含みますが、種別が『レビュー』に設定"
        "されて"
        "います。『承認/決裁』系の種別が期待されます — ホーム分類・操作UIが意図通りに動作しない可能"
        "性があります。");
}

TEST_F(TemplateValidationTest, AssigneesAreLookedUpOnlyWithAConfiguration) {
    const qint64 active = add_user("u1", "Active User");
    // The empty display name makes the message for this user fall back to the login, "u2".
    const qint64 inactive = add_user("u2", "", false);
    add_department("dept_001", "法務部");
    add_department("dept_002", "旧部署", false);
    struct Case {
        QString kind, value, code, message;
    };
    const Case cases[] = {
        {"role", "system_admin", "assignee_role_invalid",
         "ステップ「b」の担当ロール 'system_admin' は定義済みロールにありません。"},
        {"role", " legal_manager ", "", ""},
        {"user", "12a", "assignee_user_invalid",
         "ステップ「b」の担当ユーザー指定 '12a' "
         "が不正です（ユーザーIDは整数で指定してください）。"},
        {"user", "9999", "assignee_user_missing",
         "ステップ「b」の担当ユーザー(ID=9999) がユーザー管理に存在しません。"},
        {"user", QString::number(inactive), "assignee_user_inactive",
         "ステップ「b」の担当ユーザー「u2」は無効化されています。"},
        {"user", QString::number(active), "", ""},
        {"department", "dept_009", "assignee_department_missing",
         "ステップ「b」の担当部署コード 'dept_009' が部署管理に存在しません。"},
        {"department", "dept_002", "assignee_department_inactive",
         "ステップ「b」の担当部署「旧部署」は無効化されています。"},
        {"department", "dept_001", "", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE((c.kind + "=" + c.value).toStdString());
        WorkflowTemplateBundle b = make_bundle("flow", BASIC);
        b.steps[1].assignee_type = c.kind;
        b.steps[1].assignee_value = c.value;
        // Even the malformed user id "12a" passes here, so the number format is checked as part of
        // the lookup and not before it.
        EXPECT_TRUE(validate_bundle(b).ok);  // nothing is looked up without cfg
        const ValidationResult v = validate_bundle(b, &cfg);
        if (c.code.isEmpty()) {
            EXPECT_TRUE(v.errors.empty());
            continue;
        }
        ASSERT_EQ(codes(v.errors), QStringList({c.code}));
        EXPECT_EQ(v.errors[0].message, c.message);
    }

    // A failed read is a warning in the log, never a finding.
    sql(QStringLiteral("ALTER TABLE departments RENAME TO departments_gone"));
    WorkflowTemplateBundle b = make_bundle("flow", BASIC);
    b.steps[1].assignee_type = "department";
    // This department was accepted in the table above, so the failed read is the only thing that
    // differs now.
    b.steps[1].assignee_value = "dept_001";
    util::LogCapture log;
    EXPECT_TRUE(validate_bundle(b, &cfg).ok);
    EXPECT_TRUE(log.contains("assignee department existence check failed"));
    // The choice list turns the same failure into an empty list and an error line instead of
    // throwing.
    EXPECT_TRUE(list_department_choices(cfg).empty());
    EXPECT_TRUE(
        log.contains("[ERROR] workflow_template_service: list_department_choices: failed "
                     "to load departments\n"));
}

TEST_F(TemplateValidationTest, DynamicStepsSayWhoWillAnswer) {
    WorkflowTemplateBundle b = make_bundle("flow", BASIC);
    b.steps[1].step_name = "確認";
    b.steps[1].assignee_type = "dynamic";
    const ValidationResult v = validate_bundle(b, &cfg);
    ASSERT_EQ(codes(v.warnings), QStringList({"assignee_dynamic"}));
    // The message names the role that a review step waits for.
    EXPECT_TRUE(v.warnings[0].message.contains("法務担当")) << v.warnings[0].message;
    // A custom step has no role waiting for it, so the warning says that no user can become the
    // assignee.
    b.steps[1].step_type = "custom";
    EXPECT_TRUE(
        validate_bundle(b).warnings[0].message.contains("担当者になれるユーザーがいません"));
}

TEST_F(TemplateValidationTest, PreviewOfNewAndLargerBundles) {
    // The rules of "s4" are given as "s3", then "s1", but the preview prints them in step order.
    WorkflowTemplateBundle b = make_bundle(
        "flow",
        {{"s1", "draft"},
         {"s2", "review"},
         {"s3", "review"},
         {"s4", "approval"},
         {"s5", "approval"},
         {"s6", "final_approval"}},
        {{"s2", "s1"}, {"s3", "s1"}, {"s4", "s3"}, {"s4", "s1"}, {"s5", "s1"}, {"s6", "s1"}});
    // The preview gets no configuration, so a user or department appears by its id or code, not by
    // name.
    b.steps[1].assignee_type = "user";
    b.steps[1].assignee_value = "7";
    b.steps[2].assignee_type = "department";
    b.steps[2].assignee_value = "dept_001";
    b.steps[3].assignee_type = "dynamic";
    // An empty value drops the brackets after the step name.
    b.steps[4].assignee_value = "";
    b.steps[5].assignee_value = "custom_role";
    // Disallowed rules are left out. The five that remain start from four steps, which makes four
    // descriptions: three are shown and the rest is counted as 1.
    b.return_rules[5].allowed_flag = false;
    EXPECT_EQ(
        generate_preview(b),
        "このフローでは、案件は「s1（法務担当） → s2（ユーザー#7） → s3（部署:dept_001） → "
        "[途中承認] "
        "s4（実行時決定） → [途中承認] s5 → [最終決裁] s6（custom_role）」の順に進みます。\n"
        "差戻し: s2は s1 へ差戻し可能、s3は s1 へ差戻し可能、s4は s1・s3 へ差戻し可能、他1件。");

    b.return_rules.clear();
    EXPECT_TRUE(generate_preview(b).endsWith("\n差戻しは設定されていません。"));
    b.steps.clear();
    EXPECT_EQ(generate_preview(b), "このテンプレートにはステップが設定されていません。");

    // Five descriptions: three shown, then the count of the rest.
    WorkflowTemplateBundle many =
        make_bundle("flow",
                    {{"a", "draft"},
                     {"b", "review"},
                     {"c", "review"},
                     {"d", "review"},
                     {"e", "review"},
                     {"f", "final_approval"}},
                    {{"b", "a"}, {"c", "a"}, {"d", "a"}, {"e", "a"}, {"f", "a"}});
    EXPECT_TRUE(generate_preview(many).endsWith(
        "\n差戻し: bは a へ差戻し可能、cは a へ差戻し可能、dは a へ差戻し可能、他2件。"));
}

TEST_F(TemplateValidationTest, ChoiceLists) {
    std::vector<Choice> roles = list_role_choices();
    ASSERT_EQ(roles.size(), 5u);
    EXPECT_EQ(roles.front(), Choice("requester", "営業担当"));
    EXPECT_EQ(roles.back(), Choice("auditor", "監査担当"));

    // Added first but expected second, so the list does not follow the order of insertion. Without
    // a display name the login is used in both places.
    const qint64 b_id = add_user("b_user", "");
    add_user("a_user", "Alice");
    add_user("c_user", "Gone", false);
    const std::vector<Choice> users = list_user_choices(cfg);
    ASSERT_EQ(users.size(), 2u);
    EXPECT_EQ(users[0].second, "Alice (a_user)");
    EXPECT_EQ(users[1], Choice(QString::number(b_id), "b_user (b_user)"));

    add_department("dept_002", "営業部");
    add_department("dept_001", "法務部");
    add_department("dept_003", "閉鎖部", false);
    const std::vector<Choice> depts = list_department_choices(cfg);
    ASSERT_EQ(depts.size(), 2u);
    // The department list is not sorted by code: dept_002 comes before dept_001.
    EXPECT_EQ(depts[0], Choice("dept_002", "営業部 (dept_002)"));
    EXPECT_EQ(depts[1], Choice("dept_001", "法務部 (dept_001)"));

    const WorkflowTemplateBundle bundle = *load_template_bundle(cfg, standard_id());
    QStringList earlier;
    // Index 3 is the fourth step of the standard flow, and all three steps before it are offered
    // as return targets.
    for (const auto& s : get_return_candidates_from_bundle(bundle, bundle.steps[3]))
        earlier << s.step_key;
    EXPECT_EQ(earlier, QStringList({"draft", "legal_review", "legal_manager"}));
}
