// The route settings model (consistency rules, validation, load and save with its event) and
// the authentication-log filter with its detail text.
#include <gtest/gtest.h>

#include "admin_fixture.h"
#include "intake/db.h"
#include "ui/admin/auth_log_filter.h"
#include "ui/admin/route_settings_model.h"
#include "util/sql.h"

using namespace varrow;
using namespace varrow::ui;
namespace vt = varrow::testing;
using access::ApprovalFlowType;
using access::ApproverAssignMode;
using access::OperationMode;

namespace {

// Checks how route settings are kept consistent, validated and stored, and how authentication
// events are filtered and shown. The route tests load a model, change it through its setters and
// call sync(), which corrects dependent choices and returns what the form may enable; save() then
// writes the settings row together with an audit event, or returns an error and writes neither.
// The log tests run a filter over events built in memory, except the last one, which reads rows
// from the database. Tests on this fixture share its cfg, its admin user and the signed-in
// session.
class RouteModelTest : public vt::AdminDbTest {};

TEST_F(RouteModelTest, ModeAndFlowChangesKeepTheFormConsistent) {
    RouteSettingsModel m;
    m.load(cfg);
    EXPECT_EQ(m.flow(), ApprovalFlowType::FULL);

    // The setter is followed by sync() before the flow is read. FULL is not offered in this mode,
    // so sync() replaces it with MANAGER_ONLY, one of the two flows still enabled.
    m.set_mode(OperationMode::SINGLE_LEGAL);
    RouteSettingsModel::View v = m.sync();
    EXPECT_EQ(m.flow(), ApprovalFlowType::MANAGER_ONLY);
    EXPECT_EQ(v.enabled_flows, (QStringList{"manager_only", "no_approval"}));

    // Without approval there is nobody to assign, so sync() disables the assignment and turns the
    // FIXED just set back into MANUAL.
    m.set_flow(ApprovalFlowType::NO_APPROVAL);
    m.set_assign(ApproverAssignMode::FIXED);
    v = m.sync();
    EXPECT_FALSE(v.assign_enabled);
    EXPECT_EQ(m.assign(), ApproverAssignMode::MANUAL);

    // Back to standard: the flow moves to full and the assignment stays manual.
    m.set_mode(OperationMode::STANDARD);
    v = m.sync();
    EXPECT_EQ(m.flow(), ApprovalFlowType::FULL);
    EXPECT_TRUE(v.assign_enabled);
    EXPECT_EQ(m.assign(), ApproverAssignMode::MANUAL);

    // skip_manager unticks and disables the requirement; another flow enables it, unticked.
    ASSERT_TRUE(m.require_legal_manager());
    // The ASSERT above makes sure the tick is set beforehand; otherwise the check that this flow
    // removes it would prove nothing.
    m.set_flow(ApprovalFlowType::SKIP_MANAGER);
    v = m.sync();
    EXPECT_FALSE(v.require_enabled);
    EXPECT_FALSE(m.require_legal_manager());
    // The earlier tick is not remembered: the field becomes usable again, but the user has to tick
    // it anew.
    m.set_flow(ApprovalFlowType::FULL);
    v = m.sync();
    EXPECT_TRUE(v.require_enabled);
    EXPECT_FALSE(m.require_legal_manager());
}

TEST(RouteValidation, EachRuleAddsItsMessageInOrder) {
    // An empty optional stands for a choice that has not been made. The messages are listed in the
    // order the rules must report them.
    struct Case {
        const char* name;
        std::optional<QString> mode, flow, assign;
        std::optional<qint64> approver;
        QStringList messages;
    };
    // StandardNoApprovalFixed breaks two rules and expects both messages. Its approver is empty
    // too, yet RULE_FIXED_NEEDS_APPROVER is not expected, since that rule does not add its message
    // when the flow is NO_APPROVAL.
    const std::vector<Case> cases = {
        {"StandardWithManagerOnly", OperationMode::STANDARD, ApprovalFlowType::MANAGER_ONLY,
         ApproverAssignMode::MANUAL, std::nullopt, {route_texts::RULE_STANDARD}},
        {"SingleLegalWithFull", OperationMode::SINGLE_LEGAL, ApprovalFlowType::FULL,
         ApproverAssignMode::MANUAL, std::nullopt, {route_texts::RULE_SINGLE}},
        {"StandardNoApprovalFixed", OperationMode::STANDARD, ApprovalFlowType::NO_APPROVAL,
         ApproverAssignMode::FIXED, std::nullopt,
         {route_texts::RULE_STANDARD, route_texts::RULE_NO_APPROVAL_FIXED}},
        {"FixedWithoutApprover", OperationMode::STANDARD, ApprovalFlowType::SKIP_MANAGER,
         ApproverAssignMode::FIXED, std::nullopt, {route_texts::RULE_FIXED_NEEDS_APPROVER}},
        {"FixedWithApprover", OperationMode::STANDARD, ApprovalFlowType::FULL,
         ApproverAssignMode::FIXED, 7, {}},
        {"NoModeAllowsEveryFlow", std::nullopt, ApprovalFlowType::NO_APPROVAL,
         ApproverAssignMode::MANUAL, std::nullopt, {}},
    };
    // The validator returns one text with a message per line. An empty list joins to an empty
    // text, which is how accepted settings are expected to look.
    for (const Case& c : cases)
        EXPECT_EQ(validate_route_settings(c.mode, c.flow, c.assign, true, c.approver),
                  c.messages.join('\n'))
            << c.name;
}

TEST_F(RouteModelTest, SaveWritesTheRowAndItsEventAndTheLastUpdateNamesTheUpdater) {
    const access::UserSession ap = add_user("kessai", "決裁 太郎", {{"approver", std::nullopt}});
    // This user holds the approver role but is deactivated below, so a list of exactly one
    // approver shows that inactive users are left out.
    const access::UserSession off = add_user("kessai0", "退職者", {{"approver", std::nullopt}});
    intake::with_retry(cfg, [&](intake::Connection& db) {
        util::exec(db, QStringLiteral("UPDATE users SET is_active = 0 WHERE id = ?"), off.user_id);
        // A fixed time makes the last-update line predictable; the line drops the seconds.
        util::exec(db, QStringLiteral("UPDATE approval_settings SET updated_at = "
                                      "'2026-04-01 08:00:00'"));
    });
    RouteSettingsModel m;
    m.load(cfg);
    // Never saved: the creation time and no updater.
    EXPECT_EQ(m.last_update_line(), QStringLiteral("最終更新: 2026-04-01 08:00"));
    ASSERT_EQ(m.approvers().size(), 1u);
    EXPECT_EQ(m.approvers()[0].text, QStringLiteral("決裁 太郎 (kessai)"));

    // Under manual the drop-down's selection is not stored.
    RouteSaveResult r = m.save(cfg);
    ASSERT_TRUE(r.saved) << r.error.toStdString();
    m.set_flow(ApprovalFlowType::SKIP_MANAGER);
    m.set_assign(ApproverAssignMode::FIXED);
    // sync() clears the legal manager requirement for SKIP_MANAGER, which is why the row below
    // holds 0. No approver is picked explicitly: the only one in the list is stored as the
    // default.
    m.sync();
    r = m.save(cfg);
    ASSERT_TRUE(r.saved) << r.error.toStdString();

    const QString uid = QString::number(admin.user_id);
    EXPECT_EQ(sql("SELECT operation_mode, approval_flow_type, approver_assign_mode, "
                  "default_approver_id, require_legal_manager, updated_by FROM approval_settings"),
              QStringList{"standard|skip_manager|fixed|" + QString::number(ap.user_id) + "|0|" +
                          uid});
    // The JSON is compared as stored text, so key order and spacing matter. The first save records
    // a null approver under manual, the second the approver's id. The flag is true or false here
    // but 0 or 1 in the table.
    EXPECT_EQ(
        sql("SELECT user_id, event_detail_json FROM auth_audit_logs WHERE event_type = "
            "'approval_route_changed' ORDER BY id"),
        (QStringList{
            uid + "|{\"operation_mode\": \"standard\", \"approval_flow_type\": \"full\", "
                  "\"approver_assign_mode\": \"manual\", \"default_approver_id\": null, "
                  "\"require_legal_manager\": true}",
            uid + "|{\"operation_mode\": \"standard\", \"approval_flow_type\": \"skip_manager\", "
                  "\"approver_assign_mode\": \"fixed\", \"default_approver_id\": " +
                QString::number(ap.user_id) + ", \"require_legal_manager\": false}"}));
    // The save stamped the current time, so only the start of the year and the updater's name at
    // the end can be compared.
    m.load(cfg);
    EXPECT_TRUE(m.last_update_line().startsWith(QStringLiteral("最終更新: 20")));
    EXPECT_TRUE(m.last_update_line().endsWith(QStringLiteral(" (管理者)")))
        << m.last_update_line().toStdString();
}

TEST_F(RouteModelTest, RefusalsWriteNothing) {
    RouteSettingsModel m;
    m.load(cfg);
    m.set_assign(ApproverAssignMode::FIXED);  // no approver user exists
    const qint64 before = last_event_id();
    EXPECT_EQ(m.save(cfg).error, route_texts::RULE_FIXED_NEEDS_APPROVER);
    // Manual assignment makes the settings valid again, so the refusal that follows can come only
    // from the cleared session.
    m.set_assign(ApproverAssignMode::MANUAL);
    access::clear_current_session();
    EXPECT_EQ(m.save(cfg).error, QStringLiteral("システム管理者権限がありません。"));
    EXPECT_EQ(last_event_id(), before);
    // updated_by is still NULL, so neither refused save touched the row.
    EXPECT_EQ(sql("SELECT COALESCE(updated_by, 'none') FROM approval_settings"),
              QStringList{"none"});
}

// ---- authentication log ----

access::AuthAuditLog event(qint64 id, const QString& type, std::optional<qint64> user,
                           const QString& when, const QString& detail = "{}") {
    access::AuthAuditLog e;
    e.id = id;
    e.event_type = type;
    e.user_id = user;
    if (!when.isEmpty()) e.created_at = QDateTime::fromString(when, Qt::ISODate);
    e.event_detail_json = detail;
    return e;
}

TEST(AuthLogFilterTest, TypeChoicesFollowTheCodesAlphabetically) {
    const QStringList c = AuthLogFilter::type_choices();
    ASSERT_EQ(c.size(), 25);
    EXPECT_EQ(c.mid(0, 4), (QStringList{"(すべて)", "決裁実行", "承認経路変更", "バックアップ実行"}));
    // These are the labels of user_created, user_disabled, user_unlocked and user_updated: the
    // order comes from the codes, not from the Japanese text.
    EXPECT_EQ(c.mid(21), (QStringList{"ユーザー作成", "ユーザー無効化", "ユーザーロック解除",
                                      "ユーザー更新"}));
}

TEST(AuthLogFilterTest, FiltersByTextDatesLabelAndUser) {
    access::User sato;
    sato.id = 1;
    sato.login_id = "Sato";
    sato.display_name = "佐藤 花子";
    // Ids fall from 6 to 2, newest first, and the expected lists below keep this order because the
    // filter does not sort.
    const std::vector<access::AuthAuditLog> events = {
        event(6, "odd_code", std::nullopt, "2026-05-03T10:00:00"),
        event(5, "login_success", 1, "2026-05-02T23:59:59"),
        event(4, "logout", 1, "2026-05-02T08:00:00"),
        event(3, "login_failed", 99, "2026-05-01T12:00:00"),  // actor no longer a user
        event(2, "login_success", std::nullopt, ""),          // no time
    };
    struct Case {
        const char* name;
        QString start, end, label, user;
        QList<qint64> ids;
    };
    // Dates are compared as text, and the end day counts in full, so 23:59:59 on 2026-05-02 is
    // kept. In "2026/05/02" the slash sorts after the hyphen, so each stored date lies before that
    // start and nothing remains. The user text is trimmed and matched against the shown values,
    // which is why "---" finds event 3, whose user 99 is unknown, as well as events 6 and 2, which
    // have no user.
    const std::vector<Case> cases = {
        {"Everything", "", "", AUTH_LOG_ALL_TYPES, "", {6, 5, 4, 3, 2}},
        {"SameDayBothBounds", "2026-05-02", "2026-05-02", AUTH_LOG_ALL_TYPES, "", {5, 4}},
        {"StartSkipsEventsWithoutTime", " 2026-05-01 ", "", AUTH_LOG_ALL_TYPES, "", {6, 5, 4, 3}},
        {"EndAloneKeepsThem", "", "2026-05-01", AUTH_LOG_ALL_TYPES, "", {3, 2}},
        {"OtherDateFormsCompareAsText", "2026/05/02", "", AUTH_LOG_ALL_TYPES, "", {}},
        {"LabelStandsForItsCode", "", "", "ログイン成功", "", {5, 2}},
        {"UserTextInLoginIdIgnoringCase", "", "", AUTH_LOG_ALL_TYPES, " sAT ", {5, 4}},
        {"UserTextInDisplayName", "", "", AUTH_LOG_ALL_TYPES, "花子", {5, 4}},
        {"DashesMatchEventsWithoutKnownActor", "", "", AUTH_LOG_ALL_TYPES, "---", {6, 3, 2}},
    };
    for (const Case& c : cases) {
        AuthLogFilter f;
        f.start_date = c.start;
        f.end_date = c.end;
        f.event_label = c.label;
        f.user_text = c.user;
        QList<qint64> ids;
        for (const AuthLogRow& r : f.apply(events, {sato})) ids << r.id;
        EXPECT_EQ(ids, c.ids) << c.name;
    }

    // A filter left at its defaults lets all five events through, so row 0 is event 6 and row 4 is
    // event 2.
    AuthLogFilter f;
    const auto rows = f.apply(events, {sato});
    // A code without a label is shown as it is.
    EXPECT_EQ(rows[0].event_label, "odd_code");
    EXPECT_EQ(rows[0].login_id, "---");
    EXPECT_EQ(rows[1].time, "2026-05-02 23:59:59");
    EXPECT_EQ(rows[1].event_label, "ログイン成功");
    EXPECT_EQ(rows[1].display_name, "佐藤 花子");
    EXPECT_EQ(rows[3].display_name, "---");
    EXPECT_EQ(rows[4].time, "---");
}

TEST(AuthLogFilterTest, DetailTextIsIndentedJsonOrTheTextAsStored) {
    EXPECT_EQ(auth_log_detail_text("{}"), "{}");
    EXPECT_EQ(auth_log_detail_text(""), "");
    EXPECT_EQ(auth_log_detail_text("not json {"), "not json {");
    // Japanese text stays readable instead of becoming escape sequences.
    EXPECT_EQ(auth_log_detail_text("{\"login_id\": \"佐藤\", \"n\": [1]}"),
              "{\n  \"login_id\": \"佐藤\",\n  \"n\": [\n    1\n  ]\n}");
}

TEST_F(RouteModelTest, AuthLogLoadReadsTheNewestThousand) {
    intake::with_retry(cfg, [&](intake::Connection& db) {
        // The rows are one second apart. The last has i = 1004, which is 16 minutes 44 seconds
        // after midnight, and the five oldest fall outside the limit.
        for (int i = 0; i < 1005; ++i)
            util::exec(db,
                       QStringLiteral("INSERT INTO auth_audit_logs (user_id, event_type, "
                                      "created_at) VALUES (?, 'logout', ?)"),
                       admin.user_id,
                       QDateTime(QDate(2026, 1, 1), QTime(0, 0)).addSecs(i).toString(
                           "yyyy-MM-dd HH:mm:ss"));
    });
    AuthLogFilter f;
    const auto rows = f.load(cfg);
    ASSERT_EQ(rows.size(), 1000u);
    EXPECT_EQ(rows.front().time, "2026-01-01 00:16:44");
    EXPECT_EQ(rows.front().login_id, "admin");
    // All rows lie on this day, so the bounds remove none of the thousand.
    f.start_date = "2026-01-01";
    f.end_date = "2026-01-01";
    EXPECT_EQ(f.load(cfg).size(), 1000u);
}

}  // namespace
