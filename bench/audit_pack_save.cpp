// Building and saving an audit pack for a review of 2,000 clauses (3 reasons each, half of them
// selected for audit). The baseline, measured in the same run: the three map SELECTs of the
// review (text snapshots, reasons, actions) plus writing the same pack JSON text: serialised and
// stored as one row in a committed transaction of the same database, as the save must. The two
// are timed by turns.
// Usage: bench_audit_pack_save [clauses]
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTemporaryDir>
#include <cstdio>

#include "bench_timing.h"
#include "access/auth_migration.h"
#include "engine/core/database.h"
#include "engine/core/tables.h"
#include "engine/layer5_execution/audit_pack_builder.h"
#include "intake/config.h"
#include "intake/db.h"
#include "platform/desktop.h"
#include "util/sql.h"

using namespace varrow;

namespace {

// Writes one case with one review and returns the review log's id, which the baseline needs for
// its queries. The tables must exist beforehand.
qint64 seed(int n) {
    auto s = engine::SessionLocal();
    // A single transaction holds the whole seed. For 2,000 clauses that is 11,002 rows: the case,
    // the review log, 2,000 snapshots, 6,000 reasons, 2,000 actions and 1,000 selections.
    s->begin();
    engine::Case c;
    c.case_id = QStringLiteral("VQ-2026-000001");
    c.case_name = QStringLiteral("大型契約");
    engine::insert_record(s->db(), c);
    // The clauses are stored twice: here as one JSON list inside the review log, and below as
    // separate rows that share the ids c0, c1 and so on.
    util::Json items = util::Json::array();
    const char* sev[] = {"HIGH", "MEDIUM", "LOW"};
    for (int i = 0; i < n; ++i)
        items.push_back({{"clause_id", "c" + std::to_string(i)},
                         {"clause_title", "第" + std::to_string(i) + "条"},
                         {"severity", sev[i % 3]},
                         {"reasoning", "判定の根拠となる説明文"},
                         {"clause_text", std::string(200, 'x')}});
    engine::ContractReviewLog log;
    log.case_id = c.case_id;
    log.review_summary = util::json_line(util::Json{{"clause_items", items}});
    // The log goes in before the per-clause rows because they carry its id in review_log_id.
    const qint64 id = engine::insert_record(s->db(), log);
    for (int i = 0; i < n; ++i) {
        const QString cid = QStringLiteral("c%1").arg(i);
        engine::ClauseTextSnapshot t;
        t.review_log_id = id;
        t.clause_id = cid;
        // 200 copies of one character that takes three bytes in UTF-8, so a snapshot is 600 bytes
        // against the 200 ASCII bytes of clause_text in the summary.
        t.clause_text = QString(200, QChar(0x672C));
        engine::insert_record(s->db(), t);
        // Each clause gets rules R0, R1 and R2 with severities HIGH, MEDIUM and LOW, whatever
        // severity the clause itself has in the summary.
        for (int r = 0; r < 3; ++r) {
            engine::ClauseReason reason;
            reason.review_log_id = id;
            reason.clause_id = cid;
            reason.rule_id = QStringLiteral("R%1").arg(r);
            reason.severity = QString::fromLatin1(sev[r]);
            reason.source = QStringLiteral("llm");
            reason.reason = QStringLiteral("理由の説明");
            engine::insert_record(s->db(), reason);
        }
        // Both the case id and the log id are set because the baseline's action query filters on
        // the two together.
        engine::ClauseActionLog a;
        a.case_id = c.case_id;
        a.review_log_id = id;
        a.clause_id = cid;
        a.action_status = QStringLiteral("reviewing");
        engine::insert_record(s->db(), a);
        // Even indexes are selected, so an odd count rounds up: of 5 clauses, c0, c2 and c4 are
        // picked.
        if (i % 2 == 0) {
            engine::AuditSelection sel;
            sel.case_id = c.case_id;
            sel.review_log_id = id;
            sel.clause_id = cid;
            engine::insert_record(s->db(), sel);
        }
    }
    s->commit();
    return id;
}

}  // namespace

int main(int argc, char** argv) {
    platform::pin_local_time_zone();
    QCoreApplication app(argc, argv);
    const int n = argc > 1 ? std::max(1, atoi(argv[1])) : 2000;
    QTemporaryDir dir;
    qputenv("APP_ENV", "bench");
    intake::AppConfig cfg;
    cfg.storage_root_general = dir.filePath("general");
    cfg.db_path = dir.filePath("tamblin.db");
    engine::init_engine_database(cfg);
    const qint64 log_id = seed(n);
    // Built once, ahead of the timing. The baseline serialises this ready pack, so the work of
    // assembling one falls only on save_audit_pack.
    const util::Json pack = engine::AuditPackBuilder(QStringLiteral("VQ-2026-000001")).build();

    {
        // The table gives the baseline a place of its own to write, apart from the tables the
        // application uses. The block ends this session before the timed runs open theirs.
        auto s = engine::SessionLocal();
        s->db().exec("CREATE TABLE IF NOT EXISTS bench_written_text (t TEXT)");
    }
    long long sink = 0;
    const auto baseline = [&] {
        // A new session per run, so opening it counts towards the baseline as well.
        auto s = engine::SessionLocal();
        const char* sql[] = {
            "SELECT clause_id, clause_text FROM clause_text_snapshots WHERE review_log_id = ?",
            "SELECT * FROM clause_reasons WHERE review_log_id = ?",
            "SELECT clause_id, action_status FROM clause_action_logs WHERE case_id = "
            "'VQ-2026-000001' AND review_log_id = ?"};
        for (const char* q : sql) {
            SQLite::Statement st(s->db(), q);
            // One bound value fits the three queries because the third has its case id written
            // into the SQL and leaves only review_log_id open.
            util::bind_all(st, static_cast<long long>(log_id));
            while (st.executeStep())
                for (int c = 0; c < st.getColumnCount(); ++c) sink += st.getColumn(c).getString().size();
        }
        const QString text = engine::pack_json_text(pack);
        sink += text.size();
        // The transaction covers just the insert, and its commit lies within the measured time,
        // since a save has to pay for that too.
        s->begin();
        SQLite::Statement ins(s->db(), "INSERT INTO bench_written_text (t) VALUES (?)");
        util::bind_all(ins, text);
        ins.exec();
        s->commit();
    };
    // Stays empty until a save returns an id. Later runs overwrite it, so it ends up with the
    // outcome of the seventh save.
    std::optional<qint64> saved;
    const auto [base, ours] = best_by_turns_ms(
        7, baseline, [&] { saved = engine::save_audit_pack(QStringLiteral("VQ-2026-000001")); });
    // The clause count comes from the pack built before the timing, not from the saved row. A
    // missing id is printed as -1.
    std::printf("clauses %d  pack clauses %zu  saved id %lld  (sink %lld)\n", n,
                pack["clause_details"].size(), saved ? static_cast<long long>(*saved) : -1LL, sink);
    std::printf("baseline  three map SELECTs + pack JSON text written  %.1f ms\n", base);
    std::printf("save_audit_pack  %.1f ms\n", ours);
    std::printf("ratio audit_pack_build_and_save  %.2f  (target <= 3)\n", ours / base);
    // The exit code reports whether the last save gave an id, not whether the ratio met its
    // target.
    return saved ? 0 : 1;
}
