// Every tab of the administrator's notebook and the flow builder with a step of each assignee
// kind chosen, at the default 1100×700, in either font, filled with the longest texts users
// write: the layout check finds nothing cut.
#include <gtest/gtest.h>

#include <QApplication>
#include <QComboBox>
#include <QScrollArea>
#include <QTabWidget>
#include <QTableView>
#include <functional>
#include <tuple>

#include "admin_fixture.h"
#include "support/app_font.h"
#include "support/fake_prompter.h"
#include "support/layout_pages.h"
#include "support/long_texts.h"
#include "support/param_names.h"
#include "support/screenshots.h"
#include "ui/admin/admin_frame.h"
#include "ui/admin/department_dialog.h"
#include "ui/admin/user_edit_dialog.h"
#include "ui/admin/workflow_builder_frame.h"
#include "ui/home/auth_audit_log_window.h"
#include "ui/shell/app.h"
#include "ui/shell/give_way_controls.h"

namespace varrow::testing {
namespace {

namespace lt = long_texts;
using intake::Status;

constexpr int BUILDER_TAB = 3;

struct AdminCase {
    std::string name;
    int step;        // the builder's step chosen (by its place), -1 for none
    bool every_tab;  // every tab, or the builder's alone
};

void PrintTo(const AdminCase& c, std::ostream* os) { print_case_name(c, os); }

const AdminCase CASES[] = {
    {"EveryTab", -1, true},
    {"BuilderRoleStep", 0, false},
    {"BuilderDepartmentStep", 1, false},
    {"BuilderUserStepWithReturnTargets", 2, false},
};

// Users, a department and flow steps named with the longest texts, a template in use.
class AdminLayoutDetail : public AdminDbTest {
  protected:
    void SetUp() override {
        AdminDbTest::SetUp();
        const qint64 dept = add_department(QStringLiteral("long"), lt::DEPARTMENT);
        long_dept_ = dept;
        const access::UserSession u = add_user(lt::LOGIN_ID, lt::DISPLAY_NAME,
                                               {{"requester", dept}, {"legal", dept}});
        add_user(lt::sized(lt::LOGIN_ID, 29), lt::sized(lt::DISPLAY_NAME, 29),
                 {{"approver", std::nullopt}});
        const QList<qint64> steps = add_flow(
            QStringLiteral("long_flow"),
            {{"review", "role", "legal", lt::STEP_NAME},
             {"approval", "department", "long", lt::DEPARTMENT},
             {"final_approval", "user", QString::number(u.user_id), lt::DISPLAY_NAME}});
        add_flow(QStringLiteral("second_flow"), {{"review", "role", "legal", "確認"}});
        intake::with_retry(cfg, [&](intake::Connection& db) {
            util::exec(db,
                       QStringLiteral("UPDATE workflow_templates SET is_default = "
                                      "(template_key = 'long_flow')"));
            util::exec(db,
                       QStringLiteral("UPDATE workflow_templates SET name = ? "
                                      "WHERE template_key = 'long_flow'"),
                       lt::FLOW_TEMPLATE);
            util::exec(db,
                       QStringLiteral("UPDATE workflow_templates SET name = ? "
                                      "WHERE template_key = 'second_flow'"),
                       lt::sized(lt::title_latin(), 60));
        });
        // a running case makes the template in use: the banner shows
        const qint64 id = add_case({QStringLiteral("VQ-2026-900001"), Status::IN_REVIEW,
                                    lt::title(), lt::counterparty()});
        add_instance(id, steps[1]);
        access::AuthAuditRepo::log_simple(cfg, u.user_id, "login_success",
                                          util::Json{{"login_id", lt::LOGIN_ID.toStdString()}});
        access::AuthAuditRepo::log_simple(
            cfg, admin.user_id, "role_granted",
            util::Json{{"target_user_id", u.user_id}, {"role", "legal"}});
    }

    // The administrator's notebook at 1100×700, its builder on the long template with the step
    // at `step` (by its place) chosen, none for -1; null when it is not so.
    ui::AdminFrame* open_builder(ui::App& app, int step) {
        app.resize(1100, 700);
        app.show();
        app.after_login(admin);
        auto* notebook = qobject_cast<ui::AdminFrame*>(app.current_frame());
        auto* builder = notebook ? notebook->findChild<ui::WorkflowBuilderFrame*>() : nullptr;
        if (!builder || !builder->model()._bundle ||
            builder->model()._bundle->template_.template_key != QStringLiteral("long_flow"))
            return nullptr;
        const std::vector<int> order = builder->model().ordered_indexes();
        if (step >= static_cast<int>(order.size())) return nullptr;
        if (step >= 0) builder->_select_step(order[static_cast<size_t>(step)]);
        return notebook;
    }

    FakePrompter prompts;
    qint64 long_dept_ = 0;
};

class AdminLayout : public AdminLayoutDetail,
                    public ::testing::WithParamInterface<std::tuple<AdminCase, QString>> {};

TEST_P(AdminLayout, NothingIsCut) {
    const auto& [c, family] = GetParam();
    ScopedAppFont font(family);
    ui::App app(cfg, false);
    ui::AdminFrame* notebook = open_builder(app, c.step);
    ASSERT_NE(notebook, nullptr);
    notebook->notebook()->setCurrentIndex(c.every_tab ? 0 : BUILDER_TAB);
    for (int i = 0; i < 3; ++i) QApplication::processEvents();
    const auto problems = c.every_tab ? check_every_page(&app) : test::check_layout(&app);
    EXPECT_TRUE(problems.empty()) << test::describe_problems(problems).toStdString();
    notebook->notebook()->setCurrentIndex(BUILDER_TAB);
    shot_of_case(&app, QStringLiteral("admin"), QString::fromStdString(c.name), family);
}

INSTANTIATE_TEST_SUITE_P(Screens, AdminLayout,
                         ::testing::Combine(::testing::ValuesIn(CASES),
                                            ::testing::ValuesIn(screen_font_families())), CaseAndFontName());

// The authentication audit log's own window over the long users' events, in either font.
class AuthLogWindowLayout : public AdminLayoutDetail, public ::testing::WithParamInterface<QString> {};

TEST_P(AuthLogWindowLayout, NothingIsCut) {
    ScopedAppFont font(GetParam());
    access::AuthAuditRepo::log_simple(
        cfg, admin.user_id, "login_failed",
        util::Json{{"login_id", lt::LOGIN_ID.toStdString()}, {"reason", lt::COMMENT.toStdString()}});
    ui::AuthAuditLogWindow w(nullptr, cfg);
    w.resize(1100, 700);
    w.show();
    for (int i = 0; i < 3; ++i) QApplication::processEvents();
    ASSERT_GT(w.findChild<QTableView*>()->model()->rowCount(), 0);
    const auto problems = test::check_layout(&w);
    EXPECT_TRUE(problems.empty()) << test::describe_problems(problems).toStdString();
    shot_of_case(&w, QStringLiteral("admin"), QStringLiteral("AuthLogWindow"), GetParam());
}

INSTANTIATE_TEST_SUITE_P(Fonts, AuthLogWindowLayout, ::testing::ValuesIn(screen_font_families()),
                         [](const auto& info) { return font_case_name(info.param); });

class AdminDialogsLayout : public AdminLayoutDetail, public ::testing::WithParamInterface<QString> {};

// The user dialog (of the user with the longest names, and a new one), the password reset and
// the department dialog over the notebook, in either font.
TEST_P(AdminDialogsLayout, NothingIsCut) {
    ScopedAppFont font(GetParam());
    ui::App app(cfg, false);
    ui::AdminFrame* notebook = open_builder(app, -1);
    ASSERT_NE(notebook, nullptr);
    const auto user = access::UserRepo::get_by_login_id(cfg, lt::LOGIN_ID);
    ASSERT_TRUE(user.has_value());
    const auto expect_whole = [&](QDialog* d, const QString& name) {
        d->show();
        for (int i = 0; i < 3; ++i) QApplication::processEvents();
        const auto problems = check_every_page(d);
        EXPECT_TRUE(problems.empty())
            << name.toStdString() << ":\n" << test::describe_problems(problems).toStdString();
        shot_of_case(d, QStringLiteral("admin-dialog"), name, GetParam());
    };
    ui::UserEditDialog edit(notebook, app, user->id, nullptr);
    expect_whole(&edit, QStringLiteral("user"));
    ui::UserEditDialog added(notebook, app, std::nullopt, nullptr);
    expect_whole(&added, QStringLiteral("new-user"));
    ui::PasswordResetDialog reset(&edit, app, user->id);
    expect_whole(&reset, QStringLiteral("password-reset"));
    ui::DeptEditDialog dept(notebook, app, long_dept_);
    expect_whole(&dept, QStringLiteral("department"));
}

INSTANTIATE_TEST_SUITE_P(Fonts, AdminDialogsLayout, ::testing::ValuesIn(screen_font_families()),
                         [](const auto& info) { return font_case_name(info.param); });

// The template picker shows "name  (key)": a long name gives way in its middle, so the key
// stays in view, and the whole entry is in the tooltip.
TEST_F(AdminDbTest, TemplatePickerKeepsTheKeyInViewAndTheWholeEntryInItsTooltip) {
    const QString name = lt::sized(lt::title(), 60);
    intake::with_retry(cfg, [&](intake::Connection& db) {
        util::exec(db, QStringLiteral("UPDATE workflow_templates SET name = ? WHERE is_default = 1"),
                   name);
    });
    FakePrompter prompts;
    ui::App app(cfg, false);
    app.resize(1100, 700);
    app.show();
    app.after_login(admin);
    auto* builder = app.current_frame()->findChild<ui::WorkflowBuilderFrame*>();
    ASSERT_NE(builder, nullptr);
    qobject_cast<ui::AdminFrame*>(app.current_frame())->notebook()->setCurrentIndex(BUILDER_TAB);
    QApplication::processEvents();
    auto* picker = qobject_cast<ui::GiveWayComboBox*>(builder->picker());
    ASSERT_NE(picker, nullptr);
    const QString whole = QStringLiteral("★ ") + name + QStringLiteral("  (standard)");
    EXPECT_EQ(picker->currentText(), whole);
    const QString shown = picker->shown_text();
    EXPECT_NE(shown, whole);
    EXPECT_TRUE(shown.contains(QStringLiteral("…"))) << shown.toStdString();
    EXPECT_TRUE(shown.endsWith(QStringLiteral("(standard)"))) << shown.toStdString();
    EXPECT_TRUE(shown.startsWith(whole.left(3))) << shown.toStdString();
    EXPECT_EQ(picker->toolTip(), whole);
    EXPECT_LE(picker->fontMetrics().horizontalAdvance(shown), picker->width());
}

// In the detail pane of a step assigned to a user, the return targets and the assignee give
// way: each shows as much as fits and keeps its whole text, which is its tooltip.
TEST_F(AdminLayoutDetail, NamesKeepTheirWholeText) {
    ui::App app(cfg, false);
    ui::AdminFrame* notebook = open_builder(app, 2);
    ASSERT_NE(notebook, nullptr);
    auto* builder = notebook->findChild<ui::WorkflowBuilderFrame*>();
    notebook->notebook()->setCurrentIndex(BUILDER_TAB);
    for (int i = 0; i < 3; ++i) QApplication::processEvents();
    const QList<ui::GiveWayCheckBox*> targets =
        builder->detail_area()->widget()->findChildren<ui::GiveWayCheckBox*>("return_target");
    ASSERT_EQ(targets.size(), 2);
    EXPECT_EQ(targets[0]->whole_text(), QStringLiteral("#1 ") + lt::STEP_NAME);
    EXPECT_EQ(targets[1]->whole_text(), QStringLiteral("#2 ") + lt::DEPARTMENT);
    for (ui::GiveWayCheckBox* box : targets) {
        EXPECT_TRUE(box->is_elided()) << box->whole_text().toStdString();
        EXPECT_TRUE(box->text().endsWith(QStringLiteral("…"))) << box->text().toStdString();
        EXPECT_EQ(box->toolTip(), box->whole_text());
    }
    auto* assignee =
        builder->detail_area()->widget()->findChild<ui::GiveWayComboBox*>("field_assignee_value");
    ASSERT_NE(assignee, nullptr);
    EXPECT_TRUE(assignee->currentText().startsWith(lt::DISPLAY_NAME));
    EXPECT_NE(assignee->shown_text(), assignee->currentText());
    EXPECT_EQ(assignee->toolTip(), assignee->currentText());
}

}  // namespace
}  // namespace varrow::testing
