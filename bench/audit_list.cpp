// The auditor's list and summary counts over 2,000 requests (5 history rows, 3 files, 1 memo
// and 2 decisions each). The baseline runs the same per-case SELECTs, reading every row, on one
// open connection per database, in the same run.
// Usage: bench_audit_list [requests]
#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QTemporaryDir>
#include <cstdio>

#include "bench_timing.h"
#include "access/auth_migration.h"
#include "audit/audit_service.h"
#include "engine/core/database.h"
#include "engine/core/tables.h"
#include "intake/config.h"
#include "intake/db.h"
#include "intake/migrate_db.h"
#include "platform/desktop.h"
#include "util/sql.h"

using namespace varrow;

namespace {

// Pads the number to six digits, so rid(7) gives VQ-2026-000007. The intake rows and the engine
// rows are both keyed by this id, which is what ties the two halves of a case together.
QString rid(int i) { return QStringLiteral("VQ-2026-%1").arg(i, 6, 10, QChar('0')); }

// Fills the intake database first and the engine database second, with the same ids in both. The
// tables must exist by then, so main calls it after the init and migration steps.
void seed(const intake::AppConfig& cfg, int n) {
    const QStringList statuses = intake::Status::ALL;
    intake::with_retry(cfg, [&](intake::Connection& db) {
        // The three statements are prepared once and reused for the whole loop. After exec() a
        // statement has to be reset before SQLite accepts new bindings, hence the bind, exec,
        // reset order below.
        SQLite::Statement req(db,
                              "INSERT INTO requests (request_id, title, contract_type, "
                              "requester_name, requester_dept, status, updated_at) VALUES (?, ?, "
                              "'nda', ?, ?, ?, ?)");
        SQLite::Statement hist(db,
                               "INSERT INTO status_history (request_id, old_status, new_status, "
                               "changed_by, changed_at) VALUES (?, ?, ?, '法務', ?)");
        SQLite::Statement file(db,
                               "INSERT INTO files (request_id, original_name, stored_name, "
                               "stored_path, area, kind, version, uploaded_by, uploaded_at) VALUES "
                               "(?, ?, ?, '/x', '00_Request', 'original', ?, '営業', ?)");
        for (int i = 0; i < n; ++i) {
            // The tail of updated_at is a zero-padded counter, not a clock time: request 7 gets
            // "2026-06-01 00000007". The padding makes text order equal insert order, so the
            // newest-first list starts with the last request seeded.
            util::bind_all(req, rid(i), QStringLiteral("件名%1").arg(i),
                           QStringLiteral("営業%1").arg(i % 13), QStringLiteral("部%1").arg(i % 7),
                           statuses[i % statuses.size()],
                           QStringLiteral("2026-06-01 %1").arg(i, 8, 10, QChar('0')));
            req.exec();
            req.reset();
            QString prev;
            for (int h = 0; h < 5; ++h) {
                const QString next = statuses[(i + h) % statuses.size()];
                // The first history row has no old status; later rows take the new status of the
                // row before. For request 0 the row h = 2 goes from statuses[1] to statuses[2].
                // The dates run from 1 to 5 May, so sorting by changed_at returns the rows in
                // insert order.
                util::bind_all(hist, rid(i), h == 0 ? std::optional<QString>() : prev, next,
                               QStringLiteral("2026-05-0%1 10:00:00").arg(h + 1));
                hist.exec();
                hist.reset();
                prev = next;
            }
            for (int f = 0; f < 3; ++f) {
                // The three files share one kind and differ in version, 1 to 3, so in the
                // baseline's ORDER BY kind, version it is the version that decides.
                util::bind_all(file, rid(i), QStringLiteral("f%1.pdf").arg(f),
                               QStringLiteral("f%1.pdf").arg(f), f + 1,
                               QStringLiteral("2026-05-0%1 11:00:00").arg(f + 1));
                file.exec();
                file.reset();
            }
        }
    });
    auto s = engine::SessionLocal();
    // One transaction spans the engine rows. With 2,000 requests that is 8,000 inserts (a case, a
    // memo and two decisions per request), and without it SQLite would commit them one by one.
    s->begin();
    for (int i = 0; i < n; ++i) {
        engine::Case c;
        c.case_id = rid(i);
        c.case_name = QStringLiteral("件名%1").arg(i);
        engine::insert_record(s->db(), c);
        engine::CaseDecisionMemo m;
        m.case_id = rid(i);
        // The memo queries accept only 'draft' and 'final', so this status is what makes the
        // seeded memo show up in them.
        m.status = QStringLiteral("final");
        // Requests 0, 5, 10 and so on get a stale memo: 400 of 2,000.
        m.is_stale = i % 5 == 0;
        engine::insert_record(s->db(), m);
        for (int d = 0; d < 2; ++d) {
            engine::ApprovalDecisionLog log;
            log.case_id = rid(i);
            log.decision = d == 0 ? QStringLiteral("conditional") : QStringLiteral("approved");
            engine::insert_record(s->db(), log);
        }
    }
    s->commit();
}

// Steps to the end of the result and reads each column as a string, so SQLite has to deliver the
// values and not just find the rows. The returned byte total gives the caller something to print,
// which keeps the work from being dropped as unused. An empty result gives 0.
long long drain(SQLite::Statement& st) {
    long long n = 0;
    while (st.executeStep())
        for (int c = 0; c < st.getColumnCount(); ++c) n += st.getColumn(c).getString().size();
    st.reset();
    st.clearBindings();
    return n;
}

// The same SELECTs as the list and the counts, each prepared, bound and read per case as any
// caller runs them, on one connection per database.
long long baseline(const intake::AppConfig& cfg) {
    long long n = 0;
    auto idb = intake::get_connection(cfg);
    auto edb = engine::SessionLocal();
    SQLite::Statement list(*idb, "SELECT * FROM requests ORDER BY updated_at DESC");
    // The ids are collected before the per-case queries start, so that loop does not run inside an
    // open list cursor.
    QStringList ids;
    while (list.executeStep()) ids << util::col_text(list, "request_id");
    // Each query here and in engine_sql has exactly one placeholder, the case id. The loops below
    // rely on that when they bind index 1 only.
    const char* intake_sql[] = {
        "SELECT old_status, new_status, changed_by, comment, changed_at FROM status_history "
        "WHERE request_id = ? ORDER BY changed_at",
        "SELECT status, bottleneck_start FROM requests WHERE request_id = ?",
        "SELECT * FROM files WHERE request_id = ? ORDER BY kind, version, uploaded_at"};
    const char* engine_sql[] = {
        "SELECT * FROM contract_review_logs WHERE case_id = ? LIMIT 1",
        "SELECT * FROM case_decision_memos WHERE case_id = ? AND status IN ('draft', 'final') "
        "ORDER BY version_no DESC, id DESC LIMIT 1",
        "SELECT * FROM approval_decision_logs WHERE case_id = ? ORDER BY \"timestamp\"",
        "SELECT 1 FROM audit_pack_diff_records WHERE case_id = ? LIMIT 1",
        // the summary's memo per request
        "SELECT * FROM case_decision_memos WHERE case_id = ? AND status IN ('draft', 'final') "
        "ORDER BY version_no DESC, id DESC LIMIT 1"};
    // Preparing is part of the measured cost: the statement is built anew for each query and id.
    // With 2,000 requests that makes 16,000 statements, three intake and five engine ones per
    // case.
    for (const QString& id : ids) {
        for (const char* q : intake_sql) {
            SQLite::Statement st(*idb, q);
            util::bind_value(st, 1, id);
            n += drain(st);
        }
        for (const char* q : engine_sql) {
            SQLite::Statement st(edb->db(), q);
            util::bind_value(st, 1, id);
            n += drain(st);
        }
    }
    return n;
}

}  // namespace

int main(int argc, char** argv) {
    platform::pin_local_time_zone();  // as the application does at start
    QCoreApplication app(argc, argv);
    // atoi gives 0 for text that is not a number, and max lifts that or a negative count to 1, so
    // there is at least one request to list.
    const int n = argc > 1 ? std::max(1, atoi(argv[1])) : 2000;
    QTemporaryDir dir;
    qputenv("APP_ENV", "bench");
    intake::AppConfig cfg;
    cfg.storage_root_general = dir.filePath("general");
    cfg.storage_root_legal_only = dir.filePath("legal");
    cfg.db_path = dir.filePath("tamblin.db");
    cfg.contract_types = intake::builtin_contract_types();
    QDir().mkpath(cfg.storage_root_general);
    QDir().mkpath(cfg.storage_root_legal_only);
    // The intake tables and their migrations come first, then the engine's tables, and only then
    // the rows that seed() puts into both.
    intake::init_db(cfg);
    intake::run_migration(cfg);
    access::run_auth_migration(cfg);
    engine::init_engine_database(cfg);
    seed(cfg, n);

    // The total grows over the five baseline runs, so the printed sink is five times the bytes of
    // one run.
    long long sink = 0;
    const double base = best_ms(5, [&] { sink += baseline(cfg); });
    size_t rows = 0;
    int total = 0;
    // Both calls are timed as one piece because the baseline holds the SELECTs of both. The two
    // results are overwritten on each run, and the last ones are printed.
    const double ours = best_ms(5, [&] {
        rows = audit::list_audit_cases(cfg).size();
        total = audit::compute_audit_summary_counts(cfg).total;
    });
    // These two timings only show how the time splits and do not enter the ratio. Each is the best
    // of its own five runs, so their sum need not equal the combined figure.
    const double list_only = best_ms(5, [&] { rows = audit::list_audit_cases(cfg).size(); });
    const double counts_only = best_ms(5, [&] { total = audit::compute_audit_summary_counts(cfg).total; });
    std::printf("list %.1f ms  counts %.1f ms\n", list_only, counts_only);
    std::printf("requests %d  listed %zu  counted %d  (sink %lld)\n", n, rows, total, sink);
    std::printf("baseline  same SELECTs on one connection per database  %.1f ms\n", base);
    std::printf("audit list + summary counts  %.1f ms\n", ours);
    // A baseline of 100 ms and a combined time of 150 ms print 1.50. The target is only text in
    // the output: the exit code stays 0 when it is missed.
    std::printf("ratio audit_list_and_counts  %.2f  (target <= 2)\n", ours / base);
    return 0;
}
