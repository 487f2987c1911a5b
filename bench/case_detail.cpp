// The case detail screen's legal layout offscreen up to its first paint, for a case with many
// file rows (a third of them in 00_Request) and a long status history, against the reads it
// cannot avoid (the six repository reads and the integrity check of the same folder) measured
// in the same run; then the same with twice the rows.
// Usage: bench_case_detail [files] [history rows]
#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>
#include <cstdio>

#include "bench_timing.h"
#include "access/auth_migration.h"
#include "intake/config.h"
#include "intake/db.h"
#include "intake/folder_manager.h"
#include "intake/integrity.h"
#include "intake/migrate_db.h"
#include "intake/repository.h"
#include "platform/desktop.h"
#include "intake/snapshot.h"
#include "ui/case/detail_frame.h"
#include "ui/shell/app.h"
#include "util/sql.h"

using namespace varrow;

namespace {

// Creates one case both on disk and in the intake database and returns its folder. The two sides
// must agree, since the screen reads the rows while the integrity check works on the folder.
QString seed(intake::AppConfig& cfg, const QString& no, int files, int history) {
    const QString folder = QDir(cfg.storage_root_general).filePath(no);
    const QString req_area = intake::get_area_path(folder, intake::AREA_REQUEST);
    // Both area folders are made first because QFile does not create missing directories when it
    // opens a file for writing.
    QDir().mkpath(req_area);
    QDir().mkpath(intake::get_area_path(folder, intake::AREA_LEGAL_WORKING));
    intake::with_retry(cfg, [&](intake::Connection& db) {
        util::exec(db,
                   "INSERT INTO requests (request_id, title, status, eta_mode, requester_name, "
                   "contract_type, folder_path) VALUES (?, '件名', 'IN_REVIEW', 'fixed', '営業', "
                   "'nda', ?)",
                   no, folder);
        for (int i = 0; i < files; ++i) {
            // Indexes 0, 3, 6 and so on go to the request area as originals, the rest to the
            // working area as legal revisions: 300 files split into 100 and 200.
            const bool request = i % 3 == 0;
            const QString area = request ? intake::AREA_REQUEST : intake::AREA_LEGAL_WORKING;
            const QString name = QStringLiteral("file_%1.docx").arg(i, 4, 10, QChar('0'));
            const QString path = QDir(intake::get_area_path(folder, area)).filePath(name);
            QFile f(path);
            f.open(QIODevice::WriteOnly);
            // The fill letter runs from a to z and starts over, so file 26 has the same content as
            // file 0. The length matches the file_size recorded below.
            f.write(QByteArray(2048, char('a' + i % 26)));
            intake::FileRecord r;
            r.request_id = no;
            r.original_name = name;
            r.stored_name = name;
            r.stored_path = path;
            r.area = area;
            r.kind = request ? intake::FileKind::ORIGINAL : intake::FileKind::LEGAL_REVISION;
            r.file_size = 2048;
            r.uploaded_by = QStringLiteral("法務");
            intake::FileRepo::insert(db, r);
        }
        for (int i = 0; i < history; ++i) {
            intake::StatusEntry e;
            e.request_id = no;
            // Odd rows go from IN_REVIEW to LEGAL_QUESTION and even rows back again, so the old
            // status of a row is the new status of the one before it.
            e.old_status = i % 2 ? intake::Status::IN_REVIEW : intake::Status::LEGAL_QUESTION;
            e.new_status = i % 2 ? intake::Status::LEGAL_QUESTION : intake::Status::IN_REVIEW;
            e.changed_by = QStringLiteral("法務");
            e.comment = QStringLiteral("コメント %1").arg(i);
            intake::StatusRepo::insert(db, e);
        }
    });
    // Comes after the loop because a QFile flushes and closes only when it leaves scope at the end
    // of its turn. By now the files have their full size on disk.
    intake::write_files_snapshot(folder);
    return folder;
}

// Runs the six repository reads and the folder check one after the other and drops the results, as
// only their time matters. The user legal1 is the one main enters in legal_users.
void reads(const intake::AppConfig& cfg, const QString& no, const QString& folder) {
    (void)intake::RequestRepo::get_by_request_id(cfg, no);
    (void)intake::RequestItemRepo::list_by_request(cfg, no);
    (void)intake::FileRepo::list_by_request(cfg, no);
    (void)intake::StatusRepo::list_by_request(cfg, no);
    (void)intake::ReturnNoteRepo::list_by_request(cfg, no);
    (void)intake::FileReadStateRepo::list_unread_for_request(cfg, no, QStringLiteral("legal1"));
    (void)intake::check_integrity(folder);
}

// The reads and the screen's opening up to its first paint, timed by turns; closing the screen
// again is not timed.
std::pair<double, double> reads_and_screen_ms(ui::App& app, const intake::AppConfig& cfg,
                                              const QString& no, const QString& folder) {
    // Shared by the two lambdas below: the timed one creates the frame and the untimed one deletes
    // it, so a run starts with the previous frame already gone.
    ui::DetailFrame* f = nullptr;
    return best_by_turns_ms(
        7, [&] { reads(cfg, no, folder); },
        [&] {
            f = new ui::DetailFrame(app.container(), app, no, QStringLiteral("legal"));
            // A fixed size gives both cases the same area to lay out and paint. grab() then
            // renders into a pixmap at once, without an event loop.
            f->resize(1400, 900);
            f->grab();  // the first paint
        },
        [&] { delete f; });
}


}  // namespace

int main(int argc, char** argv) {
    // Has to be set before QApplication is constructed, because Qt picks its platform plugin
    // there.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    platform::pin_local_time_zone();  // as the application does at start
    QApplication qapp(argc, argv);
    const int files = argc > 1 ? std::atoi(argv[1]) : 300;
    const int history = argc > 2 ? std::atoi(argv[2]) : 1000;
    QTemporaryDir dir;
    intake::AppConfig cfg;
    cfg.storage_root_general = QDir(dir.path()).filePath("general");
    cfg.storage_root_legal_only = QDir(dir.path()).filePath("legal_only");
    cfg.legal_users = {"legal1"};
    cfg.contract_types = intake::builtin_contract_types();
    // cfg.db_path is not filled in here. The database path goes through the environment instead,
    // so it is set ahead of init_db, the first database call.
    qputenv("TAMBLIN_CAPTURE_DB", QDir(dir.path()).filePath("tamblin.db").toUtf8());
    intake::init_db(cfg);
    intake::run_migration(cfg);
    access::run_auth_migration(cfg);
    // Both cases are seeded before the screen is opened, so the two measurements run against the
    // same database contents.
    const QString f1 = seed(cfg, QStringLiteral("VQ-2026-000001"), files, history);
    // Twice the rows of the first case, 600 files and 2,000 history rows by default, to show how
    // the opening time grows.
    const QString f2 = seed(cfg, QStringLiteral("VQ-2026-000002"), files * 2, history * 2);

    ui::App app(cfg, true);  // capture mode: no login
    const auto [r1, s1] = reads_and_screen_ms(app, cfg, QStringLiteral("VQ-2026-000001"), f1);
    // The second case's reads are timed only because the helper times by turns; the figures below
    // use its screen time alone.
    const auto [r2, s2] = reads_and_screen_ms(app, cfg, QStringLiteral("VQ-2026-000002"), f2);
    (void)r2;
    std::printf("case: %d files, %d history rows; twice that for the second\n", files, history);
    std::printf("unavoidable reads: %.1f ms; legal layout to first paint: %.1f ms; doubled: %.1f ms\n",
                r1, s1, s2);
    // Both times come from the first case: 50 ms of reads and 150 ms for the screen print 3.00.
    print_ratio("legal layout to first paint / unavoidable reads", s1 / r1, 4);
    // Work that grows in step with the rows gives about 2, which the limit of 2.2 allows.
    // Quadratic work would tend towards 4 and miss it.
    print_ratio("doubled rows / single rows", s2 / s1, 2.2);
    return 0;
}
