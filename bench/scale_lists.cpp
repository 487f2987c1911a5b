// The role homes and the title search of the case list at 1,000 and 10,000 requests seeded as the
// services write them, offscreen, on the interface thread. Each figure is a ratio against a bare
// SELECT of the rows the screen lists, timed by turns in the same run; a growth line compares
// each ratio at 10,000 with its value at 1,000.
// Usage: bench_scale_lists [small] [large]
#include <QApplication>
#include <QLineEdit>
#include <QTableView>
#include <QTemporaryDir>
#include <cstdio>
#include <map>
#include <string>

#include "access/auth_service.h"
#include "bench_timing.h"
#include "platform/desktop.h"
#include "scale_seed.h"
#include "ui/home/card_home_frame.h"
#include "ui/home/case_table.h"
#include "ui/home/inline_list.h"
#include "ui/shell/app.h"

using namespace varrow;

namespace {

// Reads every column of every row, as a screen would, and counts the rows.
int bare(const intake::AppConfig& cfg, const QString& sql) {
    return intake::readonly(cfg, [&](intake::Connection& db) {
        SQLite::Statement st(db, sql.toStdString());
        int rows = 0;
        while (st.executeStep()) {
            // Asking for text makes SQLite fetch each column and convert numbers; the value itself
            // is dropped.
            for (int c = 0; c < st.getColumnCount(); ++c) (void)st.getColumn(c).getText();
            ++rows;
        }
        return rows;
    });
}

// Starts with a space because it is appended straight to a statement. The id settles the order of
// rows whose updated_at, stored to the second, is equal.
const QString ORDER = QStringLiteral(" ORDER BY updated_at DESC, id DESC");

// The label carries no size; main adds the size or the growth wording when it prints.
struct Measure {
    std::string what;
    double ratio = 0;
};


// Returns the four homes and then the title search. main pairs the results of two runs by index,
// so the order must not depend on n.
std::vector<Measure> measure(int n) {
    QTemporaryDir dir;
    bench::ScaleSeed seed = bench::seed_scale(dir.path(), n);
    intake::AppConfig& cfg = seed.cfg;
    std::printf("requests: %d (%d workflow cases, %d sensitive)\n", n, seed.workflow_count,
                seed.sensitive_count);
    std::vector<Measure> out;
    const auto home_of = [&](ui::App& app, const access::UserSession& s) {
        access::set_current_session(s);
        app.after_login(s);
        auto* home = dynamic_cast<ui::CardHomeFrame*>(app.current_frame());
        // The cast gives null when login leads to another kind of frame; throwing names the user
        // instead of failing later on a null pointer.
        if (!home) throw util::Error(QStringLiteral("no home for ") + s.login_id);
        home->resize(1200, 800);
        return home;
    };
    const auto time_home = [&](const char* what, const access::UserSession& s,
                               const QString& bare_sql) {
        // Each home gets a new app and is logged out at the end, so no window state passes from
        // one role to the next.
        ui::App app(cfg, false);
        ui::CardHomeFrame* home = home_of(app, s);
        // grab() renders the table's viewport into a pixmap, so the time covers painting the
        // visible rows as well as loading them.
        const auto [bare_ms, home_ms] = best_by_turns_ms(
            7, [&] { (void)bare(cfg, bare_sql); },
            [&] {
                home->refresh();
                home->list()->table()->viewport()->grab();
            });
        // The extra bare call only counts rows, outside the timing. Printing both counts shows
        // whether the SQL still selects as many rows as the home lists.
        std::printf("%s refresh: %.1f ms (%d rows), bare select: %.1f ms (%d rows)\n", what,
                    home_ms, home->list()->get_count(), bare_ms, bare(cfg, bare_sql));
        out.push_back(
            {std::string(what) + " refresh / bare select of its rows", home_ms / bare_ms});
        app.logout();
    };

    const QString uid = QString::number(seed.requester.user_id);
    // The first arg fills both places of %1, the second fills %2. A colleague's request in the
    // same department is selected unless it is sensitive; the requester's own is selected either
    // way.
    time_home(
        "requester's home", seed.requester,
        QStringLiteral("SELECT * FROM requests WHERE (is_sensitive = 0 OR requester_user_id = "
                       "%1) AND (requester_user_id IS NULL OR requester_user_id = %1 OR "
                       "owner_department_id = %2)")
                .arg(uid)
                .arg(seed.department_id) +
            ORDER);
    // No WHERE for the two legal roles: their reference covers all requests, sensitive ones
    // included.
    time_home("legal staff's home", seed.legal, QStringLiteral("SELECT * FROM requests") + ORDER);
    time_home("legal manager's home", seed.legal_manager,
              QStringLiteral("SELECT * FROM requests") + ORDER);
    // The approver's rows: the visible cases waiting at approval or at the manager's review.
    time_home("approver's home", seed.approver,
              QStringLiteral("SELECT * FROM requests WHERE is_sensitive = 0 AND status IN "
                             "('READY_FOR_APPROVAL', 'LEGAL_MANAGER_REVIEW')") +
                  ORDER);

    {
        ui::App app(cfg, false);
        ui::CardHomeFrame* home = home_of(app, seed.legal);
        ui::InlineRequestList* list = home->list();
        // The field is found by its object name, so renaming it there means changing it here. The
        // text is set once, before the rounds.
        list->findChild<QLineEdit*>(QStringLiteral("search_title"))
            ->setText(QStringLiteral("saas"));
        // The seed gives every fifth request a title beginning with half-width "saas", so this
        // finds 200 of 1,000. The full-width spelling consists of other characters and does not
        // match LIKE, so the two printed counts can differ.
        const QString like =
            QStringLiteral("SELECT * FROM requests WHERE title LIKE '%saas%' ESCAPE '\\'") + ORDER;
        const auto [bare_ms, search_ms] = best_by_turns_ms(
            7, [&] { (void)bare(cfg, like); },
            [&] {
                list->refresh(QStringLiteral("__ALL__"));
                list->table()->viewport()->grab();
            });
        std::printf("title search: %.1f ms (%d rows), bare LIKE: %.1f ms (%d rows)\n", search_ms,
                    list->get_count(), bare_ms, bare(cfg, like));
        out.push_back({"title search / bare LIKE", search_ms / bare_ms});
        app.logout();
    }
    // home_of set a session for each user; clearing it here leaves none for the next run's
    // seeding.
    access::clear_current_session();
    return out;
}

}  // namespace

int main(int argc, char** argv) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    // Comes before seeding, which takes the current local time and derives the year and all row
    // times from it.
    platform::pin_local_time_zone();  // as the application does at start
    QApplication qapp(argc, argv);
    const int small = argc > 1 ? std::atoi(argv[1]) : 1000;
    const int large = argc > 2 ? std::atoi(argv[2]) : 10000;
    // The runs follow one another because each seeding resets the engine store to its own
    // database.
    const std::vector<Measure> at_small = measure(small);
    const std::vector<Measure> at_large = measure(large);
    for (size_t i = 0; i < at_small.size(); ++i)
        print_ratio(at_small[i].what + " at " + std::to_string(small), at_small[i].ratio, 5);
    for (size_t i = 0; i < at_large.size(); ++i)
        print_ratio(at_large[i].what + " at " + std::to_string(large), at_large[i].ratio, 5);
    // Index i means the same screen in both vectors. A ratio of 2.0 at the small size and 2.2 at
    // the large one prints 1.1 against the limit of 1.2.
    for (size_t i = 0; i < at_large.size(); ++i)
        print_ratio("growth of " + at_large[i].what + ", " + std::to_string(large) + " / " +
                       std::to_string(small),
                   at_large[i].ratio / at_small[i].ratio, 1.2);
    return 0;
}
