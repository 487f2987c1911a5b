// The requester's action popup: what it shows for the file and the comment, and its two
// buttons with the area policy, the audit events and the return folder.
#include "ui/shell/sales_action_dialog.h"

#include <gtest/gtest.h>

#include <QDialog>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QTest>

#include "support/fake_desktop_services.h"
#include "support/fake_prompter.h"
#include "support/qt_print.h"
#include "support/shell_fixture.h"
#include "ui/shell/app.h"
#include "ui/shell/common_dialogs.h"

using namespace varrow;
namespace vt = varrow::testing;

namespace {

// Drives the popup's file button, folder button and contents against a seeded requester and a real
// draft.docx on disk. Setup builds the users, one department and one case folder; a test then
// creates its own App, calls the dialog's static functions and reads the outcome from the two
// fakes and, for opened files, the audit events. The fakes collect records throughout a test, so a
// step that wants only its own messages calls prompts.clear() first, while the list of opened
// paths is never cleared. desktop.succeed persists in the same way: once false, it stays false
// until the test ends.
class SalesActionTest : public vt::ShellDbTest {
  protected:
    void SetUp() override {
        ShellDbTest::SetUp();
        add_user("admin", "管理者", {{"system_admin", std::nullopt}});
        const qint64 dept = add_department("sales1", "営業一部");
        requester = add_user("sales1", "営業 一郎", {{"requester", dept}});
        // The case folder lies under the general storage root, which the return-folder test relies
        // on. Only the working folder is made here, so 20_Legal_Return is absent until that test
        // creates it.
        case_folder = QDir(cfg.storage_root_general).filePath("VQ-2026-000001_NDA");
        QDir().mkpath(case_folder + "/10_Legal_Working");
        stored = case_folder + "/10_Legal_Working/draft.docx";
        QFile f(stored);
        EXPECT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("x");
    }

    // The record is only built in memory. The uploader is the one thing that varies, because it
    // decides whether the requester may open a file from this area.
    intake::FileRecord working_file(const QString& uploaded_by) const {
        intake::FileRecord file;
        file.id = 42;
        file.original_name = "draft.docx";
        file.stored_path = stored;
        file.area = "10_Legal_Working";
        file.kind = "legal_revision";
        file.uploaded_by = uploaded_by;
        return file;
    }

    vt::FakePrompter prompts;
    vt::FakeDesktopServices desktop;
    access::UserSession requester;
    QString case_folder;
    QString stored;
};

TEST_F(SalesActionTest, AreaPolicyDecidesAndBothOutcomesAreRecorded) {
    ui::App app(cfg, false);
    access::set_current_session(requester);
    app.after_login(requester);
    // Audit lines begin with the user id, followed by the event type and the JSON details.
    const QString uid = QString::number(requester.user_id);

    ui::SalesActionDialog::open_active_file(&app, working_file("法務 太郎"), "VQ-2026-000001");
    EXPECT_EQ(prompts.log(), QStringList({"エラー|このファイルを開く権限がありません。"}));
    EXPECT_TRUE(desktop.opened_paths.isEmpty());
    // The whole list is compared, so the refusal must be the only event reported up to here.
    EXPECT_EQ(
        audit_events(true),
        QStringList(
            {uid +
             R"(|file_open_denied|{"request_id": "VQ-2026-000001", "file_id": 42, )"
             R"("area": "10_Legal_Working", "filename": "draft.docx", "role": "requester"})"}));

    // The requester's own upload opens, whatever its area.
    prompts.clear();
    // The uploader now equals the display name given to the requester in SetUp; the area is still
    // 10_Legal_Working.
    ui::SalesActionDialog::open_active_file(&app, working_file("営業 一郎"), "VQ-2026-000001");
    EXPECT_TRUE(prompts.shown.empty()) << prompts.log().join("\n").toStdString();
    EXPECT_EQ(desktop.opened_paths, QStringList({stored}));
    EXPECT_EQ(
        audit_events(true).last(),
        uid +
            R"(|file_opened|{"request_id": "VQ-2026-000001", "filename": "draft.docx", "role": "requester"})");

    // A stored path that is gone, or that the system cannot open.
    intake::FileRecord gone = working_file("営業 一郎");
    gone.stored_path = case_folder + "/10_Legal_Working/missing.docx";
    // The file is missing on disk here, while the next call has an existing file that the desktop
    // fails to open. Both must end in the same message.
    ui::SalesActionDialog::open_active_file(&app, gone, "VQ-2026-000001");
    desktop.succeed = false;
    ui::SalesActionDialog::open_active_file(&app, working_file("営業 一郎"), "VQ-2026-000001");
    EXPECT_EQ(prompts.log(),
              QStringList({"エラー|ファイルの保存先を確認できません。管理者に確認してください。",
                           "エラー|ファイルの保存先を確認できません。管理者に確認してください。"}));
}

TEST_F(SalesActionTest, ReturnFolderOpensOnlyWhenItExistsInsideAStorageRoot) {
    ui::App app(cfg, false);
    ui::SalesActionDialog::open_return_folder(&app, case_folder);
    EXPECT_EQ(prompts.log(), QStringList({"エラー|返却フォルダがまだありません。"}));
    EXPECT_TRUE(desktop.opened_paths.isEmpty());  // never the case folder in its place

    QDir().mkpath(case_folder + "/20_Legal_Return");
    prompts.clear();
    ui::SalesActionDialog::open_return_folder(&app, case_folder);
    EXPECT_TRUE(prompts.shown.empty());
    ASSERT_EQ(desktop.opened_paths.size(), 1);
    EXPECT_EQ(QDir::cleanPath(desktop.opened_paths[0]),
              QDir::cleanPath(case_folder + "/20_Legal_Return"));

    // This folder does have a 20_Legal_Return, so its location is the only ground left for
    // refusing it.
    const QString outside = path("elsewhere");
    QDir().mkpath(outside + "/20_Legal_Return");
    ui::SalesActionDialog::open_return_folder(&app, outside);
    desktop.succeed = false;
    ui::SalesActionDialog::open_return_folder(&app, case_folder);
    EXPECT_EQ(prompts.log(), QStringList({"エラー|返却フォルダを開けませんでした。",
                                          "エラー|返却フォルダを開けませんでした。"}));
    // One path from the success above and one from the failed attempt, which the fake records as
    // well; the outside folder added none, so 1 + 0 + 1 = 2.
    EXPECT_EQ(desktop.opened_paths.size(), 2);
}

TEST_F(SalesActionTest, PopupShowsFileVersionKindAndComment) {
    ui::App app(cfg, false);
    app.show();
    ui::SalesActionDialog::Args args;
    args.next_action_msg = "修正版を相手方へ送付してください。";
    args.next_action_color = "#3d5a48";
    args.active_file = working_file("法務 太郎");
    args.folder_path = case_folder;
    args.request_id = "VQ-2026-000001";

    // The dialog deletes itself after closing, and the QPointer turns null when that happens.
    QPointer<QDialog> dlg = ui::SalesActionDialog::show(&app, args);
    ASSERT_TRUE(dlg);
    EXPECT_TRUE(dlg->isVisible());
    EXPECT_EQ(dlg->windowTitle(), "法務からの対応内容");
    EXPECT_EQ(dlg->size(), QSize(520, 380));
    EXPECT_EQ(dlg->pos(), ui::centred_on(&app, 520, 380));
    EXPECT_EQ(dlg->windowModality(), Qt::ApplicationModal);
    EXPECT_EQ(dlg->findChild<QLabel*>("next_action_msg")->text(), args.next_action_msg);
    EXPECT_EQ(dlg->findChild<QLabel*>("active_file_name")->text(), "draft.docx");
    EXPECT_EQ(dlg->findChild<QLabel*>("active_file_kind")->text(), "  （法務修正版）");
    EXPECT_EQ(dlg->findChild<QLabel*>("note_none")->text(), "（法務からのメモはありません）");
    // The popup's button runs the same refusal.
    QTest::mouseClick(dlg->findChild<QPushButton*>("open_active_file"), Qt::LeftButton);
    EXPECT_EQ(prompts.log(), QStringList({"エラー|このファイルを開く権限がありません。"}));
    QTest::mouseClick(dlg->findChild<QPushButton*>("sales_action_close"), Qt::LeftButton);
    // No event loop is running in the test, so the deferred deletion has to be delivered by hand
    // before the pointer can be checked.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(dlg.isNull());

    intake::ReturnNote note;
    note.body = "第5条を修正しました。";
    note.author = "法務 太郎";
    args.latest_note = note;
    // A version of 2 adds " v2" to the name; the record above, with no version set, showed the
    // bare name.
    args.active_file->version = 2;
    dlg = ui::SalesActionDialog::show(&app, args);
    EXPECT_EQ(dlg->findChild<QLabel*>("active_file_name")->text(), "draft.docx v2");
    EXPECT_EQ(dlg->findChild<QLabel*>("note_header"), nullptr);  // no time, no date line
    EXPECT_EQ(dlg->findChild<QLabel*>("note_body")->text(), "第5条を修正しました。");
    dlg->close();

    // Seconds are dropped, not rounded: 14:05:59 is shown as 14:05.
    note.created_at = QDateTime(QDate(2026, 4, 3), QTime(14, 5, 59));
    args.latest_note = note;
    args.active_file.reset();
    dlg = ui::SalesActionDialog::show(&app, args);
    EXPECT_EQ(dlg->findChild<QLabel*>("note_header")->text(), "2026-04-03 14:05  法務 太郎");
    EXPECT_EQ(dlg->findChild<QLabel*>("active_file_none")->text(), "（ファイルなし）");
    dlg->close();

    // An empty body counts as no note, even though the author and the time are still set.
    note.body.clear();
    args.latest_note = note;
    dlg = ui::SalesActionDialog::show(&app, args);
    EXPECT_NE(dlg->findChild<QLabel*>("note_none"), nullptr);
    EXPECT_EQ(dlg->findChild<QLabel*>("note_body"), nullptr);
    dlg->close();
}

}  // namespace
