// The case screen when storage misbehaves: another user holding the intake write lock during an
// upload or a status change, and an engine database that cannot be opened.
#include <QDirIterator>
#include <QElapsedTimer>
#include <QLineEdit>
#include <QScrollArea>
#include <QThread>
#include <atomic>
#include <thread>

#include "case_fixture.h"
#include "intake/db.h"
#include "intake/folder_manager.h"
#include "support/screenshots.h"
#include "ui/case/file_row_widget.h"
#include "util/logging.h"

namespace varrow::testing {
namespace {

// Clicks the real buttons of the case screen while the intake database is locked, the engine
// database cannot open or a stored file is gone, then compares the last prompt with the rows and
// files left behind. The lock tests share one order: register the case and open the screen,
// shorten the waits, take the lock on a second connection, click, release. Registration writes to
// the intake database, so a lock taken any earlier would stop the setup itself.
class DetailStorageFaults : public CaseScreenTest {
  protected:
    // The lock wait is set by a free function and not on cfg, so a shortened wait would carry over
    // into later tests unless it is put back here.
    void TearDown() override {
        intake::set_lock_wait_ms_for_tests(10000);
        CaseScreenTest::TearDown();
    }

    // Short lock waits and quick retries, so a held lock is felt at once.
    void quick_retries(int attempts) {
        // With a wait of 20 ms per refused attempt, 2 attempts give up after roughly 40 ms, while
        // 40 attempts last about 800 ms or longer.
        cfg.retry_max_attempts = attempts;
        cfg.retry_base_wait_sec = 0.002;
        intake::set_lock_wait_ms_for_tests(20);
    }

    // A registered case on legal's screen.
    ui::DetailFrame* open_as_legal(ui::App& app, QString& no) {
        no = register_case();
        login(app, "legal1", "法務 一郎", "legal");
        return open(app, no, "legal");
    }

    // Holds the intake write lock as another user would.
    std::unique_ptr<intake::Connection> hold_write_lock() {
        auto holder = intake::get_connection(cfg);
        // BEGIN IMMEDIATE takes SQLite's write lock at once, without waiting for a first write,
        // and still lets other connections read. The lock lasts until the caller ends the
        // transaction on the returned connection.
        holder->exec("BEGIN IMMEDIATE");
        return holder;
    }

    // Lists whatever files lie in the folder, so comparing the result with one exact name also
    // rules out leftover or second copies.
    QStringList working_files(const QString& no) {
        const auto req = intake::RequestRepo::get_by_request_id(cfg, no);
        return QDir(intake::get_area_path(req->folder_path, intake::AREA_LEGAL_WORKING))
            .entryList(QDir::Files);
    }
};

// The upload runs inside click on the test's own thread, so a second thread has to watch the
// folder and free the lock.
TEST_F(DetailStorageFaults, UploadUnderAHeldLockRetriesWithTheOneCopyItMadeFirst) {
    ui::App app(cfg, false);
    QString no;
    ui::DetailFrame* f = open_as_legal(app, no);
    ASSERT_NE(f, nullptr);
    // The 40 attempts must outlast the copying plus the further 100 ms for which the other thread
    // keeps the lock.
    quick_retries(40);
    const QByteArray content(2 * 1024 * 1024, 'm');
    const QString src = path("memo.docx");
    {
        QFile out(src);
        ASSERT_TRUE(out.open(QIODevice::WriteOnly));
        out.write(content);
    }
    // Another user holds the write lock until the whole copy lies in the working area; an
    // upload that copied under the lock would never get there.
    auto holder = hold_write_lock();
    const auto req = intake::RequestRepo::get_by_request_id(cfg, no);
    const QString area = intake::get_area_path(req->folder_path, intake::AREA_LEGAL_WORKING);
    std::atomic<bool> saw_copy{false};
    std::atomic<bool> saw_record{false};
    std::thread other([&] {
        QElapsedTimer t;
        t.start();
        // The 10-second limit lets a copy that never appears fail the check on saw_copy; the lock
        // is freed either way, so the test cannot hang.
        while (!saw_copy && t.elapsed() < 10000) {
            QDirIterator it(area, QDir::Files);
            // A file counts only at its full 2,097,152 bytes, so a copy still being written does
            // not end the wait.
            while (it.hasNext())
                if (it.next(), it.fileInfo().size() == content.size()) saw_copy = true;
            // Read while the lock is still held, when the file's row cannot have been stored yet.
            if (saw_copy) saw_record = !pending_records().isEmpty();
            QThread::msleep(2);
        }
        QThread::msleep(100);  // a few more refused attempts
        holder->exec("COMMIT");
    });
    util::LogCapture log;
    prompts.file_lists.push_back({src});
    click(f, "detail_upload");
    other.join();
    EXPECT_TRUE(saw_copy);
    EXPECT_TRUE(saw_record) << "the copy is recorded as pending while its row waits";
    // Shows that the upload really met the lock; without a refused attempt the single copy would
    // prove nothing about retries.
    EXPECT_GE(log.count("DB locked (attempt"), 1);
    EXPECT_EQ(prompts.last().title, "完了");
    EXPECT_EQ(working_files(no), QStringList{"memo.docx"}) << "one copy, reused by every retry";
    EXPECT_EQ(intake_sql("SELECT COUNT(*) FROM files WHERE original_name='memo.docx'"),
              QStringList{"1"});
    EXPECT_EQ(engine_sql("SELECT COUNT(*) FROM case_contract_files WHERE file_name='memo.docx'"),
              QStringList{"1"});
    EXPECT_TRUE(pending_records().isEmpty()) << pending_records().join(",").toStdString();
}

TEST_F(DetailStorageFaults, UploadWhoseLockNeverFreesStoresNothingAndRemovesItsCopy) {
    ui::App app(cfg, false);
    QString no;
    ui::DetailFrame* f = open_as_legal(app, no);
    ASSERT_NE(f, nullptr);
    quick_retries(2);
    auto holder = hold_write_lock();
    prompts.file_lists.push_back({write_file("memo.docx")});
    click(f, "detail_upload");
    // Released only after click has returned, so both attempts were refused.
    holder->exec("ROLLBACK");
    EXPECT_EQ(prompts.last().kind, FakePrompter::Kind::Error);
    EXPECT_TRUE(prompts.last().text.startsWith("アップロードに失敗しました。\n"))
        << prompts.last().text.toStdString();
    // The copy is made before the row is written, so an empty folder means it was removed again.
    EXPECT_TRUE(working_files(no).isEmpty());
    EXPECT_EQ(intake_sql("SELECT COUNT(*) FROM files WHERE original_name='memo.docx'"),
              QStringList{"0"});
    // The engine ledger never lists a file the intake database does not hold.
    EXPECT_EQ(engine_sql("SELECT COUNT(*) FROM case_contract_files WHERE file_name='memo.docx'"),
              QStringList{"0"});
    EXPECT_EQ(intake_sql("SELECT has_unread_upload FROM requests"), QStringList{"0"});
    EXPECT_TRUE(pending_records().isEmpty()) << pending_records().join(",").toStdString();
}

TEST_F(DetailStorageFaults, StatusChangeUnderAHeldLockShowsItsFailureAndChangesNothing) {
    ui::App app(cfg, false);
    QString no;
    ui::DetailFrame* f = open_as_legal(app, no);
    ASSERT_NE(f, nullptr);
    quick_retries(2);
    auto holder = hold_write_lock();
    f->set_new_status_var("レビュー中");
    prompts.yes_no.push_back(true);
    click(f, "detail_change_status");
    holder->exec("ROLLBACK");
    EXPECT_EQ(prompts.last().kind, FakePrompter::Kind::Error);
    EXPECT_TRUE(prompts.last().text.startsWith("ステータス変更に失敗しました。\n"))
        << prompts.last().text.toStdString();
    EXPECT_EQ(intake_sql("SELECT status FROM requests"), QStringList{"RECEIVED"});
    // The one row comes from registering the case.
    EXPECT_EQ(intake_sql("SELECT COUNT(*) FROM status_history"), QStringList{"1"});
    EXPECT_EQ(intake_sql("SELECT COUNT(*) FROM audit_log WHERE action='STATUS_CHANGE'"),
              QStringList{"0"});
    EXPECT_EQ(engine_sql("SELECT COUNT(*) FROM case_transition_logs WHERE action LIKE "
                         "'status_change:%'"),
              QStringList{"0"});
}

TEST_F(DetailStorageFaults, WithoutAnEngineDatabaseTheIntakeChangesStand) {
    const QString no = register_case();
    // The engine database turns into a folder: no connection to it can open.
    const QString engine_db = cfg.resolved_varrow_db_path();
    // Reset before the file is removed, as a connection kept open could go on working after the
    // removal.
    engine::reset_engine_store_for_tests();
    ASSERT_TRUE(QFile::remove(engine_db));
    // SQLite could create a merely absent file anew; a folder under the same name makes opening
    // fail.
    ASSERT_TRUE(QDir().mkpath(engine_db));

    ui::App app(cfg, false);
    login(app, "legal1", "法務 一郎", "legal");
    ui::DetailFrame* f = open(app, no, "legal");
    ASSERT_NE(f, nullptr);
    ASSERT_TRUE(f->_req().has_value());
    f->set_new_status_var("レビュー中");
    prompts.yes_no.push_back(true);
    click(f, "detail_change_status");
    EXPECT_EQ(prompts.last().title, "完了") << prompts.last().text.toStdString();
    EXPECT_EQ(intake_sql("SELECT status FROM requests"), QStringList{"IN_REVIEW"});

    // The current frame is fetched anew because the status change may have replaced the one held
    // in f.
    f = dynamic_cast<ui::DetailFrame*>(app.current_frame());
    ASSERT_NE(f, nullptr);
    prompts.file_lists.push_back({write_file("memo.docx")});
    click(f, "detail_upload");
    EXPECT_EQ(prompts.last().title, "完了") << prompts.last().text.toStdString();
    EXPECT_EQ(intake_sql("SELECT area FROM files WHERE original_name='memo.docx'"),
              QStringList{"10_Legal_Working"});
}

TEST_F(DetailStorageFaults, FileDeletedByHandShowsTheBadgeAndADisabledOpenButton) {
    ui::App app(cfg, false);
    QString no;
    ui::DetailFrame* f = open_as_legal(app, no);
    ASSERT_NE(f, nullptr);
    prompts.file_lists.push_back({write_file("memo.docx")});
    click(f, "detail_upload");
    const auto gone = intake_sql("SELECT stored_path FROM files WHERE original_name='draft.docx'");
    ASSERT_EQ(gone.size(), 1);
    ASSERT_TRUE(QFile::remove(gone.front()));
    // Opened again so that the rows are built after the deletion.
    f = open(app, no, "legal");
    ASSERT_NE(f, nullptr);
    std::map<QString, std::pair<QString, bool>> rows;  // name → (row text, 開く enabled)
    for (auto* r : f->findChildren<ui::FileRowWidget*>("file_row"))
        rows[r->fields().front().text] = {r->text(), r->open_button()->isEnabled()};
    // These counts come first because rows[...] adds an empty entry for an unknown name, whose
    // false flag would pass for a disabled button.
    ASSERT_EQ(rows.count("draft.docx"), 1);
    ASSERT_EQ(rows.count("memo.docx"), 1);
    EXPECT_TRUE(rows["draft.docx"].first.endsWith("ファイル実体未確認"))
        << rows["draft.docx"].first.toStdString();
    EXPECT_FALSE(rows["draft.docx"].second);
    EXPECT_FALSE(rows["memo.docx"].first.contains("未確認"));
    EXPECT_TRUE(rows["memo.docx"].second);
    if (!shots_dir().isEmpty()) {
        app.resize(1100, 700);
        save_shot(&app, "case-file-missing-1100x700.png");
        QWidget* row = f->findChild<QWidget*>("file_row");
        // Scrolls just the areas that contain the first file row, so the second picture shows the
        // rows.
        for (QScrollArea* a : f->findChildren<QScrollArea*>())
            if (a->widget() && a->widget()->isAncestorOf(row)) a->ensureWidgetVisible(row);
        save_shot(&app, "case-file-missing-rows-1100x700.png");
    }
}

}  // namespace
}  // namespace varrow::testing
