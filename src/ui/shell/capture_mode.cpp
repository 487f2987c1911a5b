/*
 * Prepares the application for taking manual screenshots and takes them. seed_manual_db builds a
 * fresh demo database, configure_capture_mode fixes the window and turns capture mode on,
 * navigate_route opens a named screen, the form helpers preset its inputs, and capture_window and
 * crop_image produce the picture. The demo case list ties these together, since the seeding and
 * the route table both take their request ids from it. Some routes finish on a timer after
 * navigate_route has returned, so the event loop has to run before the picture is taken. Routes,
 * captures and crops report failure as false with a log line, while seeding throws.
 */
#include "ui/shell/capture_mode.h"

#include <QApplication>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QLoggingCategory>
#include <QPixmap>
#include <QScreen>
#include <QTabWidget>
#include <QTimer>
#include <SQLiteCpp/SQLiteCpp.h>
#include <algorithm>

#include "intake/config.h"
#include "intake/models.h"
#include "ui/shell/app.h"
#include "ui/shell/app_model.h"
#include "util/errors.h"
#include "util/sql.h"

Q_LOGGING_CATEGORY(lcCapture, "capture_mode")

namespace varrow::ui {

using intake::Status;

// The order of the entries matters: _get_demo_case_id finds a case by its position, and
// seed_manual_db derives the creation date from it. The list is built on the first call and shared
// afterwards.
const std::vector<DemoCase>& _DEMO_CASES() {
    static const std::vector<DemoCase> cases = {
        {"VQ-2026-900001", "ABC商事 秘密保持契約", "nda", "ABC商事株式会社", "demo_sales_a",
         "営業第一部", Status::RECEIVED, "新規取引先とのNDA締結"},
        {"VQ-2026-900002", "DEFシステム 開発委託契約", "outsource_contract", "DEFシステム株式会社",
         "demo_sales_b", "IT推進部", Status::IN_REVIEW, "基幹システム更改に伴う開発委託"},
        {"VQ-2026-900003", "GHIクラウド SaaS利用契約", "saas_review", "GHI Cloud Inc.",
         "demo_sales_a", "営業第一部", Status::REQUESTER_WAITING,
         "CRMツール導入に伴う利用規約レビュー"},
        {"VQ-2026-900004", "JKL出版 ライセンス契約", "license_agreement", "JKL出版株式会社",
         "demo_sales_c", "マーケティング部", Status::LEGAL_QUESTION,
         "コンテンツライセンス契約の条件確認"},
        {"VQ-2026-900005", "MNO物流 取引基本契約", "sales_basic_agreement", "MNO物流株式会社",
         "demo_sales_b", "IT推進部", Status::LEGAL_MANAGER_REVIEW, "物流サービス取引基本契約の締結"},
        {"VQ-2026-900006", "PQRテック 業務委託（準委任）", "outsource_quasi_delegation",
         "PQRテクノロジー株式会社", "demo_sales_a", "営業第一部", Status::READY_FOR_APPROVAL,
         "コンサルティング業務委託"},
        {"VQ-2026-900007", "STUソフト 開発保守契約", "dev_maintenance", "STUソフトウェア株式会社",
         "demo_sales_c", "マーケティング部", Status::COMPLETED, "システム保守契約の更新"},
        {"VQ-2026-900008", "VWXデータ DPA契約", "dpa", "VWXデータサービス株式会社", "demo_sales_b",
         "IT推進部", Status::IN_REVIEW, "データ処理委託契約（期限超過テスト用）"},
    };
    return cases;
}

namespace {

// The account that makes every step after RECEIVED in the seeded histories; it also signs the
// seeded return note.
const QString LEGAL = QStringLiteral("demo_legal");

// The seeded history of a case, by its final status: (new status, actor).
std::vector<std::pair<QString, QString>> transitions_of(const QString& status) {
    const QString a = QStringLiteral("demo_sales_a");
    const QString c = QStringLiteral("demo_sales_c");
    // Each list ends with the status it was asked for, so the last history row agrees with the
    // status column of the request.
    if (status == Status::RECEIVED) return {{Status::RECEIVED, a}};
    if (status == Status::IN_REVIEW) return {{Status::RECEIVED, a}, {Status::IN_REVIEW, LEGAL}};
    if (status == Status::REQUESTER_WAITING)
        return {{Status::RECEIVED, a}, {Status::IN_REVIEW, LEGAL}, {Status::REQUESTER_WAITING, LEGAL}};
    if (status == Status::LEGAL_QUESTION)
        return {{Status::RECEIVED, c}, {Status::IN_REVIEW, LEGAL}, {Status::LEGAL_QUESTION, LEGAL}};
    if (status == Status::LEGAL_MANAGER_REVIEW)
        return {{Status::RECEIVED, QStringLiteral("demo_sales_b")},
                {Status::IN_REVIEW, LEGAL},
                {Status::LEGAL_MANAGER_REVIEW, LEGAL}};
    if (status == Status::READY_FOR_APPROVAL)
        return {{Status::RECEIVED, a},
                {Status::IN_REVIEW, LEGAL},
                {Status::LEGAL_MANAGER_REVIEW, LEGAL},
                {Status::READY_FOR_APPROVAL, LEGAL}};
    // Every status not matched above gets the full path to COMPLETED; among the demo cases only
    // VQ-2026-900007 comes here.
    return {{Status::RECEIVED, c},
            {Status::IN_REVIEW, LEGAL},
            {Status::LEGAL_MANAGER_REVIEW, LEGAL},
            {Status::READY_FOR_APPROVAL, LEGAL},
            {Status::COMPLETED, LEGAL}};
}

// One line of a case's document checklist. The texts are UTF-8 literals and are decoded when they
// are bound.
struct Item {
    const char* key;
    const char* label;
    bool required;
};

// Only `nda` has a list of its own, with an optional third item; every other contract type shares
// the two required ones.
std::vector<Item> items_of(const QString& type) {
    if (type == QStringLiteral("nda"))
        return {{"draft_or_counterparty_draft", "契約書ドラフト（自社 or 相手方版）", true},
                {"purpose_description", "開示目的の説明メモ", true},
                {"counterparty_info", "相手方の会社概要・登記情報", false}};
    return {{"draft_contract", "契約書ドラフト", true}, {"scope_of_work", "業務内容・仕様書", true}};
}

// Local time without a zone, in the same shape as SQLite's datetime('now','localtime'), which
// return_notes uses as its default; text in this form also sorts by time.
QString local_text(const QDateTime& t) { return t.toString(QStringLiteral("yyyy-MM-dd HH:mm:ss")); }

// For statements that may fail without harm. A failed ALTER undoes only itself, so the surrounding
// transaction goes on.
void try_exec(SQLite::Database& db, const char* sql) {
    try {
        db.exec(sql);
    } catch (const SQLite::Exception&) {
        // The column is there already.
    }
}

// The second path is returned without a check; if it is missing too, seed_manual_db fails to open
// it and names it in the exception.
QString schema_path() {
    const QString direct = QDir(intake::data_dir()).filePath(QStringLiteral("schema.sql"));
    if (QFileInfo::exists(direct)) return direct;
    return QDir(intake::data_dir()).filePath(QStringLiteral("Tamblin/schema.sql"));
}

}  // namespace

// Replaces the database at db_path with the schema and eight demo cases, each with its history,
// checklist, one file row and one audit row. An existing database there is deleted first, so the
// path must never be one whose data matters, and no connection to it should be open. Throws if the
// schema can't be read or a statement outside try_exec fails.
void seed_manual_db(const QString& db_path) {
    // The file and its companions go together, so no stale -wal is replayed into the new file.
    for (const char* suffix : {"", "-wal", "-shm", "-journal"}) QFile::remove(db_path + suffix);
    // SQLite creates the database file but not its directory.
    QDir().mkpath(QFileInfo(db_path).absolutePath());
    QFile schema(schema_path());
    if (!schema.open(QIODevice::ReadOnly))
        throw std::runtime_error(("schema.sql not found: " + schema.fileName()).toStdString());
    const QByteArray script = schema.readAll();

    SQLite::Database db(db_path.toStdString(), SQLite::OPEN_READWRITE | SQLite::OPEN_CREATE);
    db.exec("PRAGMA journal_mode = WAL");
    db.exec("PRAGMA foreign_keys = ON");
    // Schema and rows are committed together at the end; an exception on the way rolls them back,
    // leaving a database file without them.
    SQLite::Transaction tx(db);
    db.exec(script.constData());
    // Adds columns that the schema script may or may not define already. The NOT NULL columns
    // carry defaults, which SQLite demands when adding them, and which fill them in the rows
    // below, since the inserts don't name them.
    try_exec(db, "ALTER TABLE files ADD COLUMN kind TEXT NOT NULL DEFAULT 'original'");
    try_exec(db, "ALTER TABLE files ADD COLUMN version INTEGER NOT NULL DEFAULT 1");
    try_exec(db, "ALTER TABLE files ADD COLUMN storage_status TEXT NOT NULL DEFAULT 'active'");
    try_exec(db, "ALTER TABLE files ADD COLUMN created_by_role TEXT NOT NULL DEFAULT ''");
    try_exec(db, "ALTER TABLE requests ADD COLUMN created_by_role TEXT NOT NULL DEFAULT ''");
    db.exec(
        "CREATE TABLE IF NOT EXISTS return_notes (id INTEGER PRIMARY KEY AUTOINCREMENT, "
        "request_id TEXT NOT NULL, body TEXT NOT NULL, author TEXT NOT NULL, target_file_id "
        "INTEGER, created_at TEXT NOT NULL DEFAULT (datetime('now','localtime')))");
    try_exec(db, "ALTER TABLE requests ADD COLUMN ringi_background TEXT NOT NULL DEFAULT ''");
    // The sequence stands at the number of the last demo case, VQ-2026-900008; adding a case means
    // raising it too.
    db.exec("INSERT INTO request_sequences (year, last_seq) VALUES (2026, 900008)");

    // Read once, so all dates of a run are counted from the same moment.
    const QDateTime now = QDateTime::currentDateTime();
    int i = 0;
    for (const DemoCase& c : _DEMO_CASES()) {
        // The first case is created 14 days ago, and each later one a day nearer: i = 7 gives 7
        // days ago.
        const QDateTime created = now.addDays(-(14 - i));
        // The case meant to be overdue gets a date three days back whatever its creation date; the
        // others are due seven days after creation.
        const QDate eta = c.request_id == QStringLiteral("VQ-2026-900008")
                              ? now.date().addDays(-3)
                              : created.date().addDays(7);
        const QString folder = QStringLiteral("C:/Tamblin_Manual_Demo/cases/") + c.request_id;
        // The request row goes in first because the rows below refer to its id while foreign keys
        // are enforced. Values are bound in the order of the question marks; 'fixed' and the two
        // zeros are part of the SQL, so they take no argument. Only a RECEIVED case is marked as
        // having an unread upload.
        util::exec(db,
                   QStringLiteral(
                       "INSERT INTO requests (request_id, title, contract_type, counterparty, "
                       "requester_name, requester_dept, status, eta_mode, eta_date, folder_path, "
                       "note, is_sensitive, has_dpa, has_unread_upload, created_at, updated_at) "
                       "VALUES (?, ?, ?, ?, ?, ?, ?, 'fixed', ?, ?, ?, 0, 0, ?, ?, ?)"),
                   c.request_id, c.title, c.contract_type, c.counterparty, c.requester, c.department,
                   c.status, eta.toString(Qt::ISODate), folder, c.note,
                   c.status == Status::RECEIVED ? 1 : 0, local_text(created), local_text(now));
        // Unset for the first history row, which has no old status; afterwards it carries each
        // status over to the next row as the old one.
        std::optional<QString> previous;
        int j = 0;
        for (const auto& [status, actor] : transitions_of(c.status)) {
            // The steps lie four hours apart, starting at creation: the five of the completed case
            // fall at 0, 4, 8, 12 and 16 hours.
            util::exec(db,
                       QStringLiteral("INSERT INTO status_history (request_id, old_status, "
                                      "new_status, changed_by, comment, changed_at) "
                                      "VALUES (?, ?, ?, ?, '', ?)"),
                       c.request_id, previous, status, actor,
                       local_text(created.addSecs(4 * 3600 * j)));
            previous = status;
            ++j;
        }
        int order = 0;
        for (const Item& it : items_of(c.contract_type)) {
            // A RECEIVED case shows its whole checklist as open; in any later status all items
            // count as submitted. The order starts at 0 for each case.
            util::exec(db,
                       QStringLiteral("INSERT INTO request_items (request_id, item_key, item_label, "
                                      "is_required, is_submitted, sort_order) "
                                      "VALUES (?, ?, ?, ?, ?, ?)"),
                       c.request_id, QString::fromUtf8(it.key), QString::fromUtf8(it.label),
                       it.required ? 1 : 0, c.status == Status::RECEIVED ? 0 : 1, order++);
        }
        const QString stored = c.request_id + QStringLiteral("_draft.docx");
        // Only the database row is made here: no document is written under the stored path, and
        // size and hash are fixed demo values.
        util::exec(db,
                   QStringLiteral("INSERT INTO files (request_id, original_name, stored_name, "
                                  "stored_path, area, sha256, file_size, uploaded_by, uploaded_at) "
                                  "VALUES (?, ?, ?, ?, '00_Request', 'demo_hash_placeholder', "
                                  "1024, ?, ?)"),
                   c.request_id, c.counterparty + QStringLiteral("_契約書.docx"), stored,
                   folder + QStringLiteral("/00_Request/") + stored, c.requester,
                   local_text(created));
        util::exec(db,
                   QStringLiteral("INSERT INTO audit_log (request_id, action, actor, detail, "
                                  "created_at) VALUES (?, 'CREATE', ?, ?, ?)"),
                   c.request_id, c.requester, QStringLiteral("案件作成（撮影用デモ）"),
                   local_text(created));
        ++i;
    }
    // Gives the case waiting for its requester a note to show, dated two days ago.
    util::exec(db,
               QStringLiteral("INSERT INTO return_notes (request_id, body, author, created_at) "
                              "VALUES ('VQ-2026-900003', ?, ?, ?)"),
               QStringLiteral("第3条の責任制限条項について、上限額を明記してください。"), LEGAL,
               local_text(now.addDays(-2)));
    // Until this line nothing of the schema or the rows is kept.
    tx.commit();
    qCInfo(lcCapture).noquote() << QStringLiteral("撮影用 demo DB 生成完了: %1 (%2 cases)")
                                       .arg(db_path)
                                       .arg(_DEMO_CASES().size());
}

// Gives every screenshot the same window size and position. Missing settings fall back to 1280x800
// at (50, 50).
void configure_capture_mode(App& app, const QVariantMap& window_cfg) {
    const int w = window_cfg.value(QStringLiteral("width"), 1280).toInt();
    const int h = window_cfg.value(QStringLiteral("height"), 800).toInt();
    const int x = window_cfg.value(QStringLiteral("x"), 50).toInt();
    const int y = window_cfg.value(QStringLiteral("y"), 50).toInt();
    // Equal minimum and maximum sizes keep the user and the layouts from resizing the window
    // between two shots.
    app.setMinimumSize(w, h);
    app.setMaximumSize(w, h);
    app.resize(w, h);
    app.move(x, y);
    app.set_capture_mode(true);
    qCInfo(lcCapture).noquote()
        << QStringLiteral("[CAPTURE] Window fixed: %1x%2+%3+%4").arg(w).arg(h).arg(x).arg(y);
}

// Finds the request id for a route's case key. A non-empty demo_cases replaces the built-in list
// entirely: a key missing from it gives VQ-2026-900001, even if the built-in list knows that key.
QString _get_demo_case_id(const QString& key, const DemoCases& demo_cases) {
    // Runs parallel to _DEMO_CASES: legal_question is at index 3 and so means the fourth case,
    // VQ-2026-900004. Reordering one list without the other makes routes open the wrong case.
    static const QStringList keys = {"received",       "in_review",      "requester_waiting",
                                     "legal_question", "manager_review", "ready_approval",
                                     "completed",      "overdue"};
    if (!demo_cases.isEmpty()) return demo_cases.value(key, QStringLiteral("VQ-2026-900001"));
    const qsizetype i = keys.indexOf(key);
    return i < 0 ? QStringLiteral("VQ-2026-900001") : _DEMO_CASES()[static_cast<size_t>(i)].request_id;
}

// Maps each route name to the role to take on first and the action that opens the screen. Building
// the table runs none of the actions.
std::map<QString, CaptureRoute> _build_route_table(const DemoCases& demo) {
    // The actions are returned in the table and may outlive the argument, so the map is captured
    // by value. The two pointers are captured as they are, which requires string literals.
    auto detail = [demo](const char* key, const char* role) {
        return [demo, key, role](App& app) {
            app.show_detail(_get_demo_case_id(QString::fromLatin1(key), demo),
                            QString::fromLatin1(role));
        };
    };
    // Opens a home and, 200 ms later, its second tab (index 1). The delay lets the home be built
    // and shown first; the key is the one the window caches that home under.
    auto home_tab = [](void (App::*show)(), const char* frame_key) {
        return [show, frame_key](App& app) {
            (app.*show)();
            const QString key = QString::fromLatin1(frame_key);
            _after_delay(app, 200, [&app, key] { _select_tab(app, key, 1); });
        };
    };
    // Routes without a role leave the current one as it is.
    const std::optional<QString> none;
    const QString requester = QStringLiteral("requester");
    const QString legal = QStringLiteral("legal_staff");
    const QString approver = QStringLiteral("approver");
    const QString auditor = QStringLiteral("auditor");
    std::map<QString, CaptureRoute> t;
    t["role_select"] = {none, [](App& a) { a.show_role_select(); }};
    t["legal_role_select"] = {none, [](App& a) { a.show_legal_role_select(); }};
    t["sales_home"] = {requester, [](App& a) { a.show_home_requester(); }};
    t["sales_home_filtered"] = {requester, [](App& a) { a.show_home_requester(); }};
    t["sales_home_ringi_tab"] = {requester, home_tab(&App::show_home_requester, "home_requester")};
    t["legal_home"] = {legal, [](App& a) { a.show_home_legal(); }};
    t["approver_home"] = {approver, [](App& a) { a.show_home_approver(); }};
    t["approver_home_filtered"] = {approver, [](App& a) { a.show_home_approver(); }};
    t["auditor_home"] = {auditor, [](App& a) { a.show_home_auditor(); }};
    t["auditor_home_crosstab"] = {auditor, home_tab(&App::show_home_auditor, "home_auditor")};
    // The role beside the action is an interface role for the window; the second argument of
    // detail is the separate role word for show_detail, so `requester` goes with `sales` and
    // `legal_staff` with `legal`.
    t["case_detail_sales_waiting"] = {requester, detail("requester_waiting", "sales")};
    t["case_detail_sales_returned"] = {requester, detail("requester_waiting", "sales")};
    t["case_detail_sales_completed"] = {requester, detail("completed", "sales")};
    t["case_detail_sales_resubmit_nochange"] = {requester, detail("requester_waiting", "sales")};
    t["case_detail_in_review"] = {legal, detail("in_review", "legal")};
    t["case_detail_legal_received"] = {legal, detail("received", "legal")};
    // This route and the next two run the same action. They open the same case, and what sets the
    // pictures apart has to be done after navigation.
    t["case_detail_legal_in_review"] = {legal, detail("in_review", "legal")};
    t["case_detail_legal_return_form"] = {legal, detail("in_review", "legal")};
    t["case_detail_legal_revision_type"] = {legal, detail("in_review", "legal")};
    // The one route taken as legal_manager; the detail screen still gets `legal`.
    t["case_detail_manager_review"] = {QStringLiteral("legal_manager"),
                                       detail("manager_review", "legal")};
    t["case_detail_approver_pending"] = {approver, detail("ready_approval", "approver")};
    t["case_detail_approver_conditional"] = {approver, detail("ready_approval", "approver")};
    t["case_detail_approver_reject"] = {approver, detail("ready_approval", "approver")};
    t["audit_detail"] = {auditor, [demo](App& a) {
                             a.show_audit_detail(_get_demo_case_id(QStringLiteral("completed"), demo));
                         }};
    t["new_request"] = {requester, [](App& a) { a.show_new_request(); }};
    t["settings"] = {none, [](App& a) { a.show_settings(); }};
    return t;
}

// Needs no App, since it reads only the names; navigate_route logs them when a name is unknown.
QStringList list_routes(const DemoCases& demo_cases) {
    QStringList names;
    for (const auto& [name, route] : _build_route_table(demo_cases)) names << name;
    std::sort(names.begin(), names.end());
    return names;
}

// Takes on the route's role, if it has one, and then runs its action. The role comes first because
// it opens that role's home, which would otherwise replace the screen of the action. True means
// that both calls returned without an exception; a tab still to be selected by timer is not
// covered.
bool navigate_route(App& app, const QString& route_name, const DemoCases& demo_cases) {
    const std::map<QString, CaptureRoute> table = _build_route_table(demo_cases);
    const auto it = table.find(route_name);
    if (it == table.end()) {
        qCCritical(lcCapture).noquote() << QStringLiteral("[CAPTURE] Unknown route: %1").arg(route_name);
        qCInfo(lcCapture).noquote() << QStringLiteral("[CAPTURE] Available routes: %1")
                                           .arg(list_routes(demo_cases).join(QStringLiteral(", ")));
        return false;
    }
    const CaptureRoute& route = it->second;
    try {
        // A failure while the role's home opens counts as a failed route, like the action's.
        if (route.role) app.set_role_and_navigate(*route.role);
        route.action(app);
    } catch (const std::exception& e) {
        qCCritical(lcCapture).noquote()
            << QStringLiteral("[CAPTURE] Navigation failed for route: %1\n%2")
                   .arg(route_name, util::error_text(e));
        return false;
    }
    qCInfo(lcCapture).noquote() << QStringLiteral("[CAPTURE] Navigated to route: %1 (role=%2)")
                                       .arg(route_name, route.role.value_or(QStringLiteral("None")));
    return true;
}

// Saves the window's area as an image file, whose format follows from the suffix of the path.
// Returns false, with a log line, if there is no screen, the grab is empty or the file can't be
// written.
bool capture_window(App& app, const QString& output_path) {
    try {
        // A window not yet tied to a screen falls back to the primary one.
        QScreen* screen = app.screen() ? app.screen() : QGuiApplication::primaryScreen();
        if (!screen) {
            qCCritical(lcCapture).noquote() << QStringLiteral("[CAPTURE] 画面キャプチャ機能が必要です");
            return false;
        }
        // Lets pending layout and paint events run, so that the latest changes are on the screen
        // before the grab.
        QApplication::processEvents();
        // The top left corner of the client area; together with width() and height() this leaves
        // out the title bar and frame.
        const QPoint origin = app.mapToGlobal(QPoint(0, 0));
        // Window id 0 grabs from the screen itself, not from the widget, so anything lying over
        // the window appears in the picture.
        const QPixmap shot = screen->grabWindow(0, origin.x(), origin.y(), app.width(), app.height());
        QDir().mkpath(QFileInfo(output_path).absolutePath());
        if (shot.isNull() || !shot.save(output_path))
            throw std::runtime_error("the image could not be written");
        qCInfo(lcCapture).noquote() << QStringLiteral("[CAPTURE] Saved: %1 (%2x%3)")
                                           .arg(output_path)
                                           .arg(shot.width())
                                           .arg(shot.height());
        return true;
    } catch (const std::exception& e) {
        qCCritical(lcCapture).noquote()
            << QStringLiteral("[CAPTURE] Capture failed\n") + util::error_text(e);
        return false;
    }
}

// Cuts a box given as fractions of the image, so one template serves pictures of different sizes.
// A missing ratio means that edge of the image, and an empty template copies the whole picture.
bool crop_image(const QString& input_path, const QString& output_path,
                const QVariantMap& crop_template) {
    try {
        QImage img(input_path);
        if (img.isNull()) throw std::runtime_error("the image could not be read");
        const double l = crop_template.value(QStringLiteral("left_ratio"), 0.0).toDouble();
        const double t = crop_template.value(QStringLiteral("top_ratio"), 0.0).toDouble();
        const double r = crop_template.value(QStringLiteral("right_ratio"), 1.0).toDouble();
        const double b = crop_template.value(QStringLiteral("bottom_ratio"), 1.0).toDouble();
        // Fractions of a pixel are cut off. In a 1280x800 image, left 0.25 and right 0.75 give 320
        // and 960, a box 640 pixels wide; right and bottom are the first pixels outside it.
        const int left = static_cast<int>(img.width() * l);
        const int top = static_cast<int>(img.height() * t);
        const int right = static_cast<int>(img.width() * r);
        const int bottom = static_cast<int>(img.height() * b);
        // Ratios outside 0-1 or the wrong way round give no box; that is a failed crop.
        if (left < 0 || top < 0 || right > img.width() || bottom > img.height() || right <= left ||
            bottom <= top)
            throw std::runtime_error("the crop box lies outside the image");
        const QImage cut = img.copy(left, top, right - left, bottom - top);
        QDir().mkpath(QFileInfo(output_path).absolutePath());
        if (!cut.save(output_path)) throw std::runtime_error("the image could not be written");
        qCInfo(lcCapture).noquote() << QStringLiteral("[CAPTURE] Cropped: %1 → %2 (%3x%4)")
                                           .arg(input_path, output_path)
                                           .arg(cut.width())
                                           .arg(cut.height());
        return true;
    } catch (const std::exception& e) {
        qCCritical(lcCapture).noquote()
            << QStringLiteral("[CAPTURE] Crop failed: %1\n%2").arg(input_path, util::error_text(e));
        return false;
    }
}

// Runs the callback once from the event loop. The window is the timer's context, so the call is
// dropped if the window is destroyed first, and callbacks may hold a reference to it.
void _after_delay(App& app, int ms, std::function<void()> callback) {
    QTimer::singleShot(ms, &app, [callback = std::move(callback)] {
        // The caller has long returned and an exception must not run through Qt's event loop, so a
        // failed callback ends silently.
        try {
            callback();
        } catch (const std::exception&) {
        }
    });
}

namespace {

// Searches depth first below w, not w itself, for tabs that have a page at tab_index. For index 1
// a notebook with a single page is passed over, but the widgets inside it are still searched.
QTabWidget* first_notebook(QWidget* w, int tab_index) {
    for (QObject* child : w->children()) {
        auto* cw = qobject_cast<QWidget*>(child);
        if (!cw) continue;
        if (auto* tabs = qobject_cast<QTabWidget*>(cw); tabs && tabs->count() > tab_index)
            return tabs;
        if (QTabWidget* found = first_notebook(cw, tab_index)) return found;
    }
    return nullptr;
}

// Unset values show as "?" or "no_req", so the line can be logged for a detail screen that has no
// request loaded.
QString found_line(CaptureFormTarget& f) {
    return QStringLiteral("[CAPTURE] DetailFrame found: role=%1 status=%2 req_id=%3")
        .arg(f.capture_role().value_or(QStringLiteral("?")),
             f.capture_status().value_or(QStringLiteral("no_req")),
             f.capture_request_id().value_or(QStringLiteral("?")));
}

}  // namespace

// Does nothing if the window has no frame under that key or the frame has no notebook with enough
// tabs; neither case is logged.
void _select_tab(App& app, const QString& frame_key, int tab_index) {
    QWidget* frame = app.frame(frame_key);
    if (!frame) return;
    if (QTabWidget* tabs = first_notebook(frame, tab_index)) tabs->setCurrentIndex(tab_index);
}

void _click_first_card(App&, const QString&) {
    // No home keeps a list of card callbacks, so there is nothing to click.
}

// Finds the form that the helpers below fill in: the current frame if it is one, otherwise the
// first visible widget that is. The pointer is only borrowed. Detail screens are rebuilt on each
// show, so look it up again after navigating instead of keeping it.
CaptureFormTarget* _find_detail_frame(App& app) {
    if (auto* f = dynamic_cast<CaptureFormTarget*>(app.current_frame())) return f;
    const QList<QWidget*> all = app.findChildren<QWidget*>();
    for (QWidget* w : all)
        if (auto* f = dynamic_cast<CaptureFormTarget*>(w); f && w->isVisible()) return f;
    return nullptr;
}

// Like the other form helpers, it returns nothing: whether the value was set can be seen only in
// the log.
void _select_resubmit_type(App& app, const QString& type_value) {
    CaptureFormTarget* f = _find_detail_frame(app);
    if (!f) {
        qCWarning(lcCapture).noquote()
            << QStringLiteral("[CAPTURE] DetailFrame not found for resubmit type selection");
        return;
    }
    qCInfo(lcCapture).noquote() << found_line(*f);
    // False means that the form on show has no such input, which depends on its role and status;
    // the warning names both.
    if (f->set_resubmit_type(type_value))
        qCInfo(lcCapture).noquote() << QStringLiteral("[CAPTURE] Resubmit type set to: %1").arg(type_value);
    else
        qCWarning(lcCapture).noquote()
            << QStringLiteral("[CAPTURE] _sales_resubmit_type_var not found (role=%1, status=%2)")
                   .arg(f->capture_role().value_or("?"), f->capture_status().value_or("no_req"));
}

// Fills the return memo with a fixed sample text, so the picture shows a form in use. It sets the
// field only and submits nothing.
void _open_return_form(App& app) {
    CaptureFormTarget* f = _find_detail_frame(app);
    if (!f) {
        qCWarning(lcCapture).noquote()
            << QStringLiteral("[CAPTURE] DetailFrame not found for return form");
        return;
    }
    if (f->set_return_memo(QStringLiteral("損害賠償条項の上限額について修正をお願いします。")))
        qCInfo(lcCapture).noquote() << QStringLiteral("[CAPTURE] Return form memo populated");
    else
        qCWarning(lcCapture).noquote() << QStringLiteral("[CAPTURE] _return_memo_var not found");
}

// Fills the memo first, then sets the revision expectation on the same form.
void _open_return_form_and_select(App& app) {
    _open_return_form(app);
    CaptureFormTarget* f = _find_detail_frame(app);
    // No second warning: _open_return_form has already logged that the form is missing.
    if (!f) return;
    if (f->set_revision_expectation(QStringLiteral("must_revise")))
        qCInfo(lcCapture).noquote()
            << QStringLiteral("[CAPTURE] Revision expectation set to: must_revise");
    else
        qCWarning(lcCapture).noquote()
            << QStringLiteral("[CAPTURE] _revision_expectation_var not found");
}

// Presets the approver's decision by its stored value. The form has to be open already, since the
// helper does not navigate.
void _select_decision_type(App& app, const QString& decision_value) {
    CaptureFormTarget* f = _find_detail_frame(app);
    if (!f) {
        qCWarning(lcCapture).noquote()
            << QStringLiteral("[CAPTURE] DetailFrame not found for decision type selection");
        return;
    }
    qCInfo(lcCapture).noquote() << found_line(*f);
    if (f->set_decision_type(decision_value))
        qCInfo(lcCapture).noquote()
            << QStringLiteral("[CAPTURE] Decision type set to: %1").arg(decision_value);
    else
        qCWarning(lcCapture).noquote()
            << QStringLiteral("[CAPTURE] _decision_var not found (role=%1, status=%2)")
                   .arg(f->capture_role().value_or("?"), f->capture_status().value_or("no_req"));
}

}  // namespace varrow::ui
