// The case lists over 10,000 requests, half of them workflow cases, offscreen. Each figure is a
// ratio against a bare SELECT of the same rows on one connection, measured in the same run.
// Usage: bench_case_lists [requests]
#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QRadioButton>
#include <QTableView>
#include <QTemporaryDir>
#include <cstdio>

#include "bench_timing.h"
#include "access/auth_migration.h"
#include "intake/config.h"
#include "intake/db.h"
#include "intake/migrate_db.h"
#include "intake/repository.h"
#include "platform/desktop.h"
#include "ui/home/case_table.h"
#include "ui/home/inline_list.h"
#include "ui/home/top_frame.h"
#include "ui/home/top_model.h"
#include "ui/shell/app.h"
#include "util/sql.h"

using namespace varrow;

namespace {

// Seeds one workflow template with three steps, then the requests, and attaches a workflow
// instance to those with an even index. The tables must already be there.
void seed(intake::AppConfig& cfg, int n) {
    intake::with_retry(cfg, [&](intake::Connection& db) {
        util::exec(db, "INSERT INTO workflow_templates (template_key, name) VALUES ('b', 'b')");
        // Read right after the insert, because the step inserts below change the connection's last
        // row id.
        const qint64 tid = db.getLastInsertRowid();
        QList<qint64> steps;
        const char* types[] = {"review", "approval", "final_approval"};
        for (int i = 0; i < 3; ++i) {
            util::exec(db,
                       QStringLiteral("INSERT INTO workflow_steps (template_id, step_order, "
                                      "step_key, step_name, step_type, assignee_type, "
                                      "assignee_value) VALUES (?, ?, ?, ?, ?, 'role', 'approver')"),
                       tid, i + 1, QStringLiteral("k%1").arg(i), QStringLiteral("段階%1").arg(i),
                       QString::fromLatin1(types[i]));
            // Keeps the step ids in step order, so that steps[0] is the review step and steps[2]
            // the final approval.
            steps << static_cast<qint64>(db.getLastInsertRowid());
        }
        const QStringList statuses = intake::Status::ALL;
        SQLite::Statement ins(db,
                              "INSERT INTO requests (request_id, title, counterparty, status, "
                              "eta_mode, eta_date, requester_name, contract_type, updated_at) "
                              "VALUES (?, ?, ?, ?, 'fixed', '2026-01-10', '営業', 'nda', ?)");
        SQLite::Statement wf(db,
                             "INSERT INTO case_workflow_instances (case_id, template_id, "
                             "current_step_id, status) VALUES (?, ?, ?, 'in_progress')");
        for (int i = 0; i < n; ++i) {
            // Ids and updated_at carry zero-padded counters, so their text order is the insert
            // order and a newest-first list begins with the last request. No two requests share an
            // updated_at, which leaves the id tie-break in the queries with nothing to decide.
            util::bind_all(ins, QStringLiteral("VQ-2026-%1").arg(i, 6, 10, QChar('0')),
                           QStringLiteral("業務委託契約 %1").arg(i), QStringLiteral("相手方%1").arg(i % 97),
                           statuses[i % statuses.size()],
                           QStringLiteral("2026-06-01 %1").arg(i, 8, 10, QChar('0')));
            ins.exec();
            ins.reset();
            if (i % 2 == 0) {
                // The last row id is still that of the request just inserted, so it must be taken
                // before wf.exec() adds a row of its own. The workflow row thus points to the
                // numeric row id, not to the VQ number.
                util::bind_all(wf, static_cast<qint64>(db.getLastInsertRowid()), tid,
                               steps[(i / 2) % 3]);
                wf.exec();
                wf.reset();
            }
        }
    });
}

// The rows as the lists read them, with nothing else done.
void bare_select(const intake::AppConfig& cfg, const QString& status) {
    intake::readonly(cfg, [&](intake::Connection& db) {
        // An empty status means no filter. Both forms use the same order, so sorting is part of
        // the floor in either case.
        const std::string sql = status.isEmpty()
                                    ? "SELECT * FROM requests ORDER BY updated_at DESC, id DESC"
                                    : "SELECT * FROM requests WHERE status = ? ORDER BY "
                                      "updated_at DESC, id DESC";
        SQLite::Statement st(db, sql);
        // Bound only when the SQL has a placeholder; binding to a statement without one is an
        // error in SQLite.
        if (!status.isEmpty()) util::bind_all(st, status);
        int rows = 0;
        while (st.executeStep()) {
            // Fetching each column as text makes SQLite decode the full row. Stepping alone would
            // leave most of that work undone and make the floor too low.
            for (int c = 0; c < st.getColumnCount(); ++c) (void)st.getColumn(c).getText();
            ++rows;
        }
        return rows;
    });
}


}  // namespace

int main(int argc, char** argv) {
    // Qt reads this when QApplication is constructed, so it has to come first.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    platform::pin_local_time_zone();  // as the application does at start
    QApplication qapp(argc, argv);
    const int n = argc > 1 ? std::atoi(argv[1]) : 10000;
    QTemporaryDir dir;
    intake::AppConfig cfg;
    cfg.storage_root_general = QDir(dir.path()).filePath("general");
    cfg.storage_root_legal_only = QDir(dir.path()).filePath("legal_only");
    cfg.legal_users = {"legal1"};
    cfg.contract_types = intake::builtin_contract_types();
    // The config gets no db_path here; the path is handed over through the environment before
    // init_db makes the first use of the database.
    qputenv("TAMBLIN_CAPTURE_DB", QDir(dir.path()).filePath("tamblin.db").toUtf8());
    intake::init_db(cfg);
    intake::run_migration(cfg);
    access::run_auth_migration(cfg);
    seed(cfg, n);
    std::printf("requests: %d (half of them workflow cases)\n", n);

    ui::App app(cfg, true);  // capture mode: no login, nothing restricts the lists
    // Each figure is timed by turns with its bare select, so a slow spell of the machine falls on
    // both sides of its ratio.
    const auto bare_all = [&] { bare_select(cfg, QString()); };
    // The same status as the radio button clicked below, so that both sides of that ratio cover
    // the same requests.
    const auto bare_status = [&] { bare_select(cfg, intake::Status::IN_REVIEW); };

    // Lives outside the lambdas so that the untimed clean-up can delete the frame the timed run
    // has just opened.
    ui::TopFrame* opened = nullptr;
    const auto [bare_all_ms, top_ms] = best_by_turns_ms(
        5, bare_all,
        [&] {
            opened = new ui::TopFrame(app.container(), app);
            opened->resize(1100, 600);
            opened->refresh();
            opened->grab();  // the first paint
        },
        [&] { delete opened; });  // closing the screen is not timed
    // A second frame that stays open for the button timing. Building and filling it happens
    // outside the clock, so that figure covers only the switch of the filter.
    auto* top = new ui::TopFrame(app.container(), app);
    top->resize(1100, 600);
    top->refresh();
    // Found by object name: findChild returns null when nothing matches, so a new name for the
    // button in TopFrame has to be carried over here.
    auto* button = top->findChild<QRadioButton*>(QStringLiteral("filter_IN_REVIEW"));
    const auto [bare_status_ms, button_ms] = best_by_turns_ms(5, bare_status, [&] {
        // From the second run on the button is already checked. Qt then still emits clicked() but
        // not toggled(), so repeated runs measure a reload only as long as the filter hangs on
        // clicked().
        button->click();
        top->table()->viewport()->grab();
    });

    // Declared after app, so it is destroyed before it; it holds on to neither the container nor
    // the application once they go.
    ui::InlineRequestList list(app.container(), app);
    list.resize(1100, 500);
    // The full select is timed again beside this list and not taken from the first figure, which
    // keeps both sides of the ratio in the same stretch of time.
    const auto [bare_all_again_ms, inline_ms] = best_by_turns_ms(5, bare_all, [&] {
        list.refresh(QStringLiteral("__ALL__"));
        list.table()->viewport()->grab();
    });

    // Only the presence of the variable counts, so an empty value switches the detail on too.
    if (qEnvironmentVariableIsSet("BENCH_DETAIL")) {
        std::vector<intake::Request> cases;
        // Must run before the next timing, which builds its rows from the cases left here by the
        // last run.
        const double list_ms = best_ms(3, [&] { cases = intake::RequestRepo::list_all(cfg, true); });
        const double rows_ms = best_ms(3, [&] { (void)ui::TopModel::build_rows(cfg, cases); });
        std::printf("detail: list_all %.1f ms, rows %.1f ms\n", list_ms, rows_ms);
    }
    std::printf("bare select all: %.1f ms (%.1f ms beside the embedded list), of one status: %.1f ms\n",
                bare_all_ms, bare_all_again_ms, bare_status_ms);
    std::printf("all-cases list to first paint: %.1f ms\n", top_ms);
    std::printf("status button: %.1f ms (%d rows)\n", button_ms, top->model()->rowCount());
    std::printf("embedded list refresh __ALL__: %.1f ms (%d rows)\n", inline_ms, list.get_count());
    // Each ratio divides by the select timed in turn with it. A bare select of 20 ms and a first
    // paint of 60 ms print 3.00 against the limit of 4.
    print_ratio("all-cases list to first paint / bare select", top_ms / bare_all_ms, 4);
    print_ratio("status button / bare select of that status", button_ms / bare_status_ms, 4);
    print_ratio("embedded list refresh __ALL__ / bare select", inline_ms / bare_all_again_ms, 6);
    // Returns 0 whatever the ratios are, so a missed target shows only in the printed lines.
    return 0;
}
