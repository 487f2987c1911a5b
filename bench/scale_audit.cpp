// How the auditor's home, the audit list and the request number grow with the requests held: each
// measured at 1,000 and at 10,000 requests (seeded by seed_scale, about nine history rows each),
// against a bare query measured by turns with it in the same run, offscreen.
// Usage: bench_scale_audit [small] [large]
#include <QApplication>
#include <QElapsedTimer>
#include <QTemporaryDir>
#include <cstdio>
#include <cstdlib>

#include "access/auth_service.h"
#include "audit/audit_service.h"
#include "bench_timing.h"
#include "engine/core/database.h"
#include "intake/repository.h"
#include "platform/desktop.h"
#include "scale_seed.h"
#include "ui/home/case_table.h"
#include "ui/home/home_auditor.h"
#include "ui/shell/app.h"
#include "util/sql.h"

using namespace varrow;

namespace {

// Sums the byte lengths of all columns, so the result is an amount of data and not a row count. A
// NULL column adds 0. Callers add the total to the sink, which gives the reads a visible result.
long long read_all(SQLite::Statement& st) {
    long long n = 0;
    while (st.executeStep())
        for (int c = 0; c < st.getColumnCount(); ++c) n += st.getColumn(c).getBytes();
    return n;
}

// The rows the auditor's home lists, newest change first, every column read.
long long bare_listed_rows(const intake::AppConfig& cfg) {
    return intake::readonly(cfg, [](intake::Connection& db) {
        SQLite::Statement st(db, "SELECT * FROM requests ORDER BY updated_at DESC, id DESC");
        return read_all(st);
    });
}

// One full scan of every table the audit list reads (the requests in the list's order), on a
// connection per database.
long long bare_scans(const intake::AppConfig& cfg) {
    long long n = intake::readonly(cfg, [](intake::Connection& db) {
        long long k = 0;
        // The text is pasted after "SELECT * FROM ", so the first entry carries its ORDER BY and
        // the cost of sorting the requests counts in the reference time.
        for (const char* t : {"requests ORDER BY updated_at DESC, id DESC", "status_history", "files"}) {
            SQLite::Statement st(db, std::string("SELECT * FROM ") + t);
            k += read_all(st);
        }
        return k;
    });
    // SessionLocal takes no configuration: these scans read the engine store that seed_scale set
    // up last, so they must run before another seed is made.
    auto s = engine::SessionLocal();
    for (const char* t : {"cases", "case_gateway_actions", "contract_review_logs",
                          "case_decision_memos", "approval_decision_logs",
                          "audit_pack_diff_records"}) {
        SQLite::Statement st(s->db(), std::string("SELECT * FROM ") + t);
        n += read_all(st);
    }
    return n;
}

// The sequence's own cost: its row read and written in a write scope of its own.
void bare_sequence_step(const intake::AppConfig& cfg, int year) {
    // Needs the year's row to exist, since the UPDATE creates none. The seed stores n there: with
    // 1,000 requests the first call reads 1000 and writes 1001.
    intake::with_retry(cfg, [&](intake::Connection& db) {
        const auto last = util::scalar(
            db, QStringLiteral("SELECT last_seq FROM request_sequences WHERE year = ?"), year);
        util::exec(db, QStringLiteral("UPDATE request_sequences SET last_seq = ? WHERE year = ?"),
                   last ? last->toLongLong() + 1 : 1LL, year);
    });
}

// Each field is a quotient, measured time over bare time, not milliseconds.
struct Figures {
    double home = 0, list = 0, number = 0;
};

void ratio(const QString& what, double value, double limit) {
    print_ratio(what.toStdString(), value, limit);
}

// The directory is declared first and so is removed last, after the objects that use its
// databases. Each measurement has a block of its own, so the app and the home are destroyed before
// the next one starts.
Figures measure(int n) {
    QTemporaryDir dir;
    QElapsedTimer t;
    t.start();
    bench::ScaleSeed seed = bench::seed_scale(dir.path(), n);
    std::printf("%d requests seeded in %.1f s (%d sensitive, %d with a workflow)\n", n,
                t.nsecsElapsed() / 1e9, seed.sensitive_count, seed.workflow_count);
    long long sink = 0;
    Figures f;

    {
        ui::App app(seed.cfg, true);
        // The session is set before the home is built and cleared at the end of the block, so the
        // home works as the auditor and the later measurements run without that session.
        access::set_current_session(seed.auditor);
        ui::HomeAuditorFrame home(app.container(), app);
        home.resize(1100, 800);
        // One refresh ahead of the timing keeps the first fill of the list out of the rounds.
        home.refresh();
        const auto [bare, ours] = best_by_turns_ms(
            7, [&] { sink += bare_listed_rows(seed.cfg); }, [&] { home.refresh(); });
        std::printf("  auditor's home refresh %.1f ms (%d rows), bare select %.1f ms\n", ours,
                    home.list_model()->rowCount(), bare);
        f.home = ours / bare;
        // An optional breakdown that leaves the figures unchanged. The list step must come first,
        // because it fills the cases that the rows and cross tabs steps read.
        if (qEnvironmentVariableIsSet("BENCH_DETAIL")) {
            std::vector<audit::AuditCaseInfo> cases;
            const double counts =
                best_ms(3, [&] { sink += audit::compute_audit_summary_counts(seed.cfg).total; });
            const double list = best_ms(3, [&] { cases = audit::list_audit_cases(seed.cfg); });
            const double rows = best_ms(3, [&] { sink += home.model().rows(cases, {}).size(); });
            const double tabs = best_ms(3, [&] { sink += audit::compute_cross_tabs(cases).dept.size(); });
            std::printf("  detail: counts %.1f ms, list %.1f ms, rows %.1f ms, cross tabs %.1f ms\n",
                        counts, list, rows, tabs);
        }
        access::clear_current_session();
    }
    {
        // Assigned and not summed, so the printed count is that of the last call, not of seven.
        size_t rows = 0;
        const auto [bare, ours] = best_by_turns_ms(
            7, [&] { sink += bare_scans(seed.cfg); },
            [&] { rows = audit::list_audit_cases(seed.cfg).size(); });
        std::printf("  list_audit_cases %.1f ms (%zu rows), bare scans %.1f ms\n", ours, rows, bare);
        f.list = ours / bare;
    }
    {
        const QString prefix = seed.cfg.request_id_prefix;
        // Both steps run inside with_retry, so the write scope weighs on both sides. Results come
        // in the order of the lambdas: index 0 is the bare step, index 1 next_id.
        const std::vector<double> ms = medians_by_turns_ms(
            31, {[&] { bare_sequence_step(seed.cfg, seed.year); },
                 [&] {
                     intake::with_retry(seed.cfg, [&](intake::Connection& db) {
                         sink += intake::SequenceRepo::next_id(db, seed.year, prefix).size();
                     });
                 }});
        std::printf("  request number %.3f ms, bare read-and-update %.3f ms\n", ms[1], ms[0]);
        f.number = ms[1] / ms[0];
    }
    // Printing the sum keeps the compiler from dropping the measured reads as unused.
    std::printf("  (sink %lld)\n", sink);
    return f;
}

}  // namespace

int main(int argc, char** argv) {
    // Must precede QApplication, which picks its platform plugin when constructed.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    qputenv("APP_ENV", "bench");
    platform::pin_local_time_zone();  // as the application does at start
    QApplication qapp(argc, argv);
    // atoi turns text that is no number into 0, which is raised to 1 so that there is at least one
    // request.
    const int small = argc > 1 ? std::max(1, std::atoi(argv[1])) : 1000;
    const int large = argc > 2 ? std::max(1, std::atoi(argv[2])) : 10000;

    // The small run must finish before the large one starts, because seeding again resets the
    // engine store.
    const Figures a = measure(small);
    const Figures b = measure(large);
    for (const auto& [n, f] : {std::pair{small, a}, std::pair{large, b}}) {
        ratio(QStringLiteral("auditor's home refresh / bare select of its rows at %1").arg(n), f.home, 5);
        ratio(QStringLiteral("list_audit_cases / bare scans of its tables at %1").arg(n), f.list, 3);
        ratio(QStringLiteral("request number / bare sequence read-and-update at %1").arg(n), f.number, 3);
    }
    const QString growth = QStringLiteral(" growth %1 -> %2").arg(small).arg(large);
    // A quotient of two quotients: 3.0 at the small size and 3.3 at the large one give 1.1, within
    // 1.2. Growth shared with the bare query cancels out.
    ratio(QStringLiteral("auditor's home refresh") + growth, b.home / a.home, 1.2);
    ratio(QStringLiteral("list_audit_cases") + growth, b.list / a.list, 1.2);
    ratio(QStringLiteral("request number") + growth, b.number / a.number, 1.2);
    return 0;
}
