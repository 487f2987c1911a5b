// The notebook's dialogs and the log tab with events: every form fits its window (screenshots
// when VARROW_SHOT_DIR is set).
#include <gtest/gtest.h>

#include <QApplication>
#include <QDir>
#include <QTabWidget>
#include <QTreeWidget>

#include "admin_fixture.h"
#include "support/fake_clock.h"
#include "support/fake_prompter.h"
#include "ui/admin/admin_frame.h"
#include "ui/admin/auth_log_tab.h"
#include "ui/admin/user_edit_dialog.h"
#include "ui/shell/app.h"

using namespace varrow;
using namespace varrow::ui;
namespace vt = varrow::testing;

namespace {

// Logs three authentication events, opens the administrator's window over them and compares the
// size each widget was given with the minimum its layout asks for. The log tab is checked first,
// then the user dialog, the reset dialog over it, and a detail dialog built from one row of the
// log list. Each widget is shown before it is measured, because its layout is settled only then.
class AdminDialogsFit : public vt::AdminDbTest {
  protected:
    void shot(QWidget* w, const QString& name) {
        const QString dir = qEnvironmentVariable("VARROW_SHOT_DIR");
        if (!dir.isEmpty()) w->grab().save(QDir(dir).filePath("admin-" + name + ".png"));
    }
    static void expect_fits(QWidget* w, const char* what) {
        // Pending layout and resize events have to run first, or the sizes read below could be
        // those from before the layout.
        QApplication::processEvents();
        EXPECT_LE(w->minimumSizeHint().width(), w->width()) << what;
        EXPECT_LE(w->minimumSizeHint().height(), w->height()) << what;
    }
    vt::FakePrompter prompts;
    vt::FakeClock clock;
};

TEST_F(AdminDialogsFit, LogTabWithEventsAndTheDialogs) {
    const access::UserSession u =
        add_user("sales1", "営業 花子", {{"requester", sales}, {"legal", legal}});
    access::AuthAuditRepo::log_simple(cfg, std::nullopt, "login_failed",
                                      util::Json{{"login_id", "unknown"}});
    access::AuthAuditRepo::log_simple(cfg, u.user_id, "login_success");
    access::AuthAuditRepo::log_simple(
        cfg, admin.user_id, "role_granted",
        util::Json{{"target_user_id", u.user_id}, {"role", "legal"}});
    App app(cfg, false);
    app.resize(1100, 700);
    app.show();
    access::set_current_session(admin);
    app.after_login(admin);
    auto* f = qobject_cast<AdminFrame*>(app.current_frame());
    ASSERT_NE(f, nullptr);
    f->notebook()->setCurrentIndex(5);
    ASSERT_EQ(f->audit_tab()->list()->topLevelItemCount(), 3);
    expect_fits(f->audit_tab(), "log tab");
    shot(&app, "log");

    // The dialogs use show() and not a modal loop, so the test runs on. Declared after app, they
    // are destroyed before it and its frame.
    UserEditDialog dlg(f, app, u.user_id, f);
    dlg.show();
    expect_fits(&dlg, "user dialog");
    shot(&dlg, "user-dialog");

    PasswordResetDialog reset(&dlg, app, u.user_id);
    reset.show();
    expect_fits(&reset, "reset dialog");
    shot(&reset, "reset-dialog");

    // Column 1 holds the event type, and just one of the three events is a role grant.
    const auto found = f->audit_tab()->list()->findItems("ロール付与", Qt::MatchExactly, 1);
    ASSERT_EQ(found.size(), 1);
    QTreeWidgetItem* row = found.first();
    std::unique_ptr<AuthLogDetailDialog> detail(f->audit_tab()->_open_audit_detail_dialog(
        row->text(0), row->text(1), row->text(2), row->text(3), row->text(4)));
    detail->show();
    expect_fits(detail.get(), "detail dialog");
    // The JSON is shown with each key on its own line, indented by two spaces; no comma follows
    // here because role is the last key.
    EXPECT_TRUE(detail->shown_text().contains("\n  \"role\": \"legal\"\n"))
        << detail->shown_text().toStdString();
    shot(detail.get(), "log-detail");
}

}  // namespace
