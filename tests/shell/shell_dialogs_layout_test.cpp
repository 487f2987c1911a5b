// The shell's dialogs at their own sizes, in either font, with the longest texts they show —
// the requester's action popup with a 120-character file name in four scripts and a long note,
// the typed-word confirmation naming a long path, the role switcher, the version dialog and the
// consent window: the layout check finds nothing cut.
#include <gtest/gtest.h>

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QPointer>

#include "support/app_font.h"
#include "support/fake_desktop_services.h"
#include "support/fake_prompter.h"
#include "support/layout_check.h"
#include "support/long_texts.h"
#include "support/screenshots.h"
#include "support/shell_fixture.h"
#include "ui/shell/app.h"
#include "ui/shell/eula_consent_dialog.h"
#include "ui/shell/role_switcher_dialog.h"
#include "ui/shell/sales_action_dialog.h"
#include "ui/shell/system_info_dialog.h"
#include "ui/shell/typed_word_dialog.h"

namespace varrow::testing {
namespace {

namespace lt = long_texts;

// Opens the dialogs one after another in a single test body, lets each settle, and fails with the
// dialog's name and the problem list if check_layout returns anything. The test parameter is a
// font family: it sets the application font and is passed on to the screenshot. Dialogs are opened
// with show(), which does not block, so the body can measure them while they are visible.
class ShellDialogsLayout : public ShellDbTest, public ::testing::WithParamInterface<QString> {
  protected:
    void expect_whole(QDialog* d, const QString& name) {
        d->show();
        // Laying out a widget can post further events, so several rounds run before anything is
        // measured.
        for (int i = 0; i < 3; ++i) QApplication::processEvents();
        const auto problems = test::check_layout(d);
        EXPECT_TRUE(problems.empty())
            << name.toStdString() << ":\n" << test::describe_problems(problems).toStdString();
        // A failed expectation does not stop the function, so the screenshot is taken for a broken
        // layout too.
        shot_of_case(d, QStringLiteral("shell-dialog"), name, GetParam());
    }

    FakePrompter prompts;
    FakeDesktopServices desktop;
};

TEST_P(ShellDialogsLayout, NothingIsCut) {
    // Declared before the App and the dialogs, so they are built with this font and destroyed
    // before the font object goes.
    ScopedAppFont font(GetParam());
    ui::App app(cfg, false);
    app.resize(1100, 700);
    app.show();

    ui::SalesActionDialog::Args args;
    args.next_action_msg = QStringLiteral("修正版を相手方へ送付してください。");
    args.next_action_color = QStringLiteral("#3d5a48");
    intake::FileRecord file;
    file.id = 42;
    file.original_name = lt::file_name();
    // The file is not created here: the popup only has to display the record, and its open button
    // is not pressed.
    file.stored_path = path(QStringLiteral("draft.docx"));
    file.area = QStringLiteral("10_Legal_Working");
    file.kind = QStringLiteral("legal_revision");
    file.version = 3;
    file.uploaded_by = lt::DISPLAY_NAME;
    args.active_file = file;
    intake::ReturnNote note;
    note.body = lt::title();
    note.author = lt::DISPLAY_NAME_LATIN;
    note.created_at = QDateTime(QDate(2026, 12, 1), QTime(11, 0));
    args.latest_note = note;
    args.folder_path = path(QStringLiteral("case"));
    args.request_id = QStringLiteral("VQ-2026-000001");
    QPointer<QDialog> popup = ui::SalesActionDialog::show(&app, args);
    ASSERT_TRUE(popup);
    expect_whole(popup, QStringLiteral("sales-action"));
    popup->close();

    // The path part is the long URL, a slash and the long file name, placed on a line of its own.
    ui::TypedWordDialog typed(&app, QStringLiteral("復元の確認"),
                              QStringLiteral("次のバックアップから復元します:\n") + lt::url() +
                                  QStringLiteral("/") + lt::file_name(),
                              QStringLiteral("復元"));
    expect_whole(&typed, QStringLiteral("typed-word"));

    ui::RoleSwitcherPlan plan;
    for (const char* role : {"requester", "legal_staff", "legal_manager", "approver", "auditor"})
        plan.entries.push_back({QString::fromLatin1(role), QString::fromLatin1(role), true});
    plan.show_admin_button = true;
    ui::RoleSwitcherDialog roles(&app, plan);
    expect_whole(&roles, QStringLiteral("role-switcher"));

    // Set before the version dialog is constructed from cfg.
    cfg.company_name = lt::company();
    ui::SystemInfoDialog info(&app, cfg);
    expect_whole(&info, QStringLiteral("system-info"));

    ui::EulaConsentDialog consent;
    expect_whole(&consent, QStringLiteral("eula"));
}

// Test names may hold only letters, digits and underscores, so a name is derived from each font
// family instead of using it directly.
INSTANTIATE_TEST_SUITE_P(Fonts, ShellDialogsLayout, ::testing::ValuesIn(screen_font_families()),
                         [](const auto& info) { return font_case_name(info.param); });

}  // namespace
}  // namespace varrow::testing
