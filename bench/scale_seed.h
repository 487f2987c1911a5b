#pragma once
// A department's years of requests, seeded quickly for the benchmarks that measure how the lists,
// homes and numbering grow: n requests with the rows the services write for them (request,
// checklist items, files, read marks, status history, operation log, return notes, workflow
// instances; engine cases, contract files, formal reviews, decision memos, approval decisions,
// comparison records, improvement actions), and users of every role. Each database is filled in
// one transaction through statements prepared once.
//
// Header only: every bench/*.cpp is an executable of its own.
#include <QDate>
#include <QDateTime>
#include <QDir>
#include <QString>
#include <algorithm>
#include <optional>
#include <vector>

#include "access/auth_migration.h"
#include "access/auth_models.h"
#include "access/auth_repository.h"
#include "engine/core/database.h"
#include "engine/core/tables.h"
#include "intake/config.h"
#include "intake/db.h"
#include "intake/folder_manager.h"
#include "intake/migrate_db.h"
#include "intake/models.h"
#include "util/errors.h"
#include "util/sql.h"

namespace varrow::bench {

struct ScaleSeed {
    // Points into the directory given: intake database tamblin.db, engine database varrow.db
    // beside it (the engine store is pointed there too), storage roots general/ and legal_only/.
    // legal_users holds the legal user's login id.
    intake::AppConfig cfg;
    // Every request number, in registration order: prefix-year-000001 up to prefix-year-n.
    std::vector<QString> request_ids;
    // The year all numbers belong to (the current one); its request_sequences row holds n.
    int year = 0;

    // Sessions as the login screen builds them, for opening each home as its user
    // (access::set_current_session). Their login ids: sales1, sales2, legal1, manager1,
    // approver1, auditor1. Nobody can log in with them (no valid password hash).
    access::UserSession requester;        // files two thirds of the requests, department one
    access::UserSession other_requester;  // files the other third, department two
    access::UserSession legal;            // the legal staff member who reviews them
    access::UserSession legal_manager;
    access::UserSession approver;
    access::UserSession auditor;
    qint64 department_id = 0;        // the requester's department
    qint64 other_department_id = 0;  // the other requester's

    // The flow every tenth request is attached to (beside the default flow the migration seeds):
    // a review by the role legal, an approval by legal_manager and a final approval by approver
    // (template id, step ids in order).
    qint64 workflow_template_id = 0;
    std::vector<qint64> workflow_step_ids;

    int sensitive_count = 0;  // requests with is_sensitive = 1
    int workflow_count = 0;   // requests with a workflow instance
};

namespace scale_seed_detail {

inline const QString HISTORY_PATH[] = {
    // The road of a request that went through questions and a send-back before completion.
    intake::Status::RECEIVED,          intake::Status::IN_REVIEW,
    intake::Status::LEGAL_QUESTION,    intake::Status::IN_REVIEW,
    intake::Status::REQUESTER_WAITING, intake::Status::IN_REVIEW,
    intake::Status::LEGAL_QUESTION,    intake::Status::IN_REVIEW,
    intake::Status::LEGAL_MANAGER_REVIEW, intake::Status::READY_FOR_APPROVAL,
    intake::Status::COMPLETED};

// Six in ten requests completed, the rest spread over the other statuses; spread by a step
// prime to 100 so neighbours differ.
inline QString status_of(int i) {
    using intake::Status;
    const int k = (i * 37) % 100;
    if (k < 60) return Status::COMPLETED;
    if (k < 70) return Status::IN_REVIEW;
    if (k < 75) return Status::RECEIVED;
    if (k < 80) return Status::LEGAL_QUESTION;
    if (k < 85) return Status::REQUESTER_WAITING;
    if (k < 90) return Status::LEGAL_MANAGER_REVIEW;
    return Status::READY_FOR_APPROVAL;
}

// The history rows' statuses up to the last time the road reaches `status` (about nine rows on
// average). Every seventh request that reached approval was sent back once by the approver;
// every thirteenth completed one skipped the approval request (an exception transition).
inline std::vector<QString> history_of(int i, const QString& status) {
    using intake::Status;
    int end = 0;
    for (int k = 0; k < static_cast<int>(std::size(HISTORY_PATH)); ++k)
        if (HISTORY_PATH[k] == status) end = k;
    std::vector<QString> out(HISTORY_PATH, HISTORY_PATH + end + 1);
    const auto ready = std::find(out.begin(), out.end(), Status::READY_FOR_APPROVAL);
    if (ready != out.end() && i % 7 == 0)
        out.insert(ready + 1, {Status::REQUESTER_WAITING, Status::IN_REVIEW,
                               Status::LEGAL_MANAGER_REVIEW, Status::READY_FOR_APPROVAL});
    if (status == Status::COMPLETED && i % 13 == 0)
        out.erase(std::find(out.begin(), out.end(), Status::READY_FOR_APPROVAL));
    return out;
}

inline QString local_text(const QDateTime& t) {
    return t.toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"));
}

inline QString py_bool(bool b) { return b ? QStringLiteral("True") : QStringLiteral("False"); }

inline void run(SQLite::Statement& st) {
    st.exec();
    st.reset();
    st.clearBindings();
}

inline access::User make_user(intake::Connection& db, const QString& login, const QString& name,
                              const QString& role, std::optional<qint64> dept) {
    access::User u;
    u.login_id = login;
    u.display_name = name;
    u.password_hash = QStringLiteral("!");
    u.password_salt = QStringLiteral("!");
    u.force_password_change = false;
    u.id = access::UserRepo::insert(db, u);
    const auto r = access::RoleRepo::get_by_code(db, role);
    if (!r) throw util::Error(QStringLiteral("role missing: ") + role);
    access::UserRoleRepo::grant(db, u.id, r->id, dept, true);
    return u;
}

// One request's facts that both databases' rows are made from.
struct Planned {
    QString id;
    qint64 row_id = 0;
    QString status;
    QString title;
    QString contract_type;
    QString counterparty;
    bool sensitive = false;
    bool other_requester = false;
    QDateTime created;
    std::vector<QString> history;
    std::vector<QDateTime> history_at;
    int file_count = 0;  // original, then legal revision, then counterparty version
};

}  // namespace scale_seed_detail

inline ScaleSeed seed_scale(const QString& dir, int n) {
    namespace d = scale_seed_detail;
    using intake::Status;
    using util::bind_all;

    ScaleSeed seed;
    intake::AppConfig& cfg = seed.cfg;
    cfg.storage_root_general = QDir(dir).filePath(QStringLiteral("general"));
    cfg.storage_root_legal_only = QDir(dir).filePath(QStringLiteral("legal_only"));
    cfg.db_path = QDir(dir).filePath(QStringLiteral("tamblin.db"));
    cfg.legal_users = {QStringLiteral("legal1")};
    cfg.contract_types = intake::builtin_contract_types();
    QDir().mkpath(cfg.storage_root_general);
    QDir().mkpath(cfg.storage_root_legal_only);
    intake::init_db(cfg);
    intake::run_migration(cfg);
    access::run_auth_migration(cfg);
    engine::reset_engine_store_for_tests();  // a second seed in the same run gets its own file
    engine::init_engine_database(cfg);

    const QDateTime now = QDateTime::currentDateTime();
    seed.year = now.date().year();
    const QStringList types = cfg.contract_type_keys();
    // Registrations spread evenly over the last 200 days.
    const qint64 step_secs = std::max<qint64>(60, 200LL * 86400 / std::max(1, n));

    std::vector<d::Planned> plan(static_cast<size_t>(n));
    for (int i = 0; i < n; ++i) {
        d::Planned& p = plan[static_cast<size_t>(i)];
        p.id = QStringLiteral("%1-%2-%3")
                   .arg(cfg.request_id_prefix)
                   .arg(seed.year)
                   .arg(i + 1, 6, 10, QLatin1Char('0'));
        p.status = d::status_of(i);
        p.contract_type = types.isEmpty() ? QStringLiteral("nda") : types[i % types.size()];
        // Titles in full-width and half-width letters, upper and lower case, for the searches.
        static const QString words[] = {QStringLiteral("業務委託契約"), QStringLiteral("NDA 秘密保持"),
                                        QStringLiteral("ＳａａＳ利用契約"),
                                        QStringLiteral("saas 利用規約"), QStringLiteral("売買基本契約")};
        p.title = QStringLiteral("%1 %2").arg(words[i % 5]).arg(i + 1);
        p.counterparty = QStringLiteral("相手方%1株式会社").arg(i % 97);
        p.sensitive = i % 20 == 3;
        p.other_requester = i % 3 == 2;
        p.created = now.addSecs(-(n - i) * step_secs - 86400);
        p.history = d::history_of(i, p.status);
        // Each step a few hours after the last; a request still waiting has waited since its
        // last step, so some of the waiting ones have waited for days.
        const qint64 gap = std::max<qint64>(600, std::min<qint64>(step_secs * 4, 86400 * 2));
        for (size_t h = 0; h < p.history.size(); ++h)
            p.history_at.push_back(p.created.addSecs(static_cast<qint64>(h) * gap / 3));
        p.file_count = p.status == Status::RECEIVED ? 1 : (i % 3 == 0 ? 3 : 2);
        if (p.sensitive) ++seed.sensitive_count;
    }

    intake::with_retry(cfg, [&](intake::Connection& db) {
        // Users of every role, in two departments.
        access::Department dept;
        dept.department_code = QStringLiteral("D001");
        dept.department_name = QStringLiteral("営業第一部");
        seed.department_id = access::DepartmentRepo::insert(db, dept);
        access::Department other;
        other.department_code = QStringLiteral("D002");
        other.department_name = QStringLiteral("事業開発部");
        seed.other_department_id = access::DepartmentRepo::insert(db, other);
        using access::RoleCode;
        const access::User sales = d::make_user(db, QStringLiteral("sales1"), QStringLiteral("営業 太郎"),
                                                RoleCode::REQUESTER, seed.department_id);
        const access::User sales2 = d::make_user(db, QStringLiteral("sales2"), QStringLiteral("開発 花子"),
                                                 RoleCode::REQUESTER, seed.other_department_id);
        const access::User legal =
            d::make_user(db, QStringLiteral("legal1"), QStringLiteral("法務 一郎"), RoleCode::LEGAL, {});
        d::make_user(db, QStringLiteral("manager1"), QStringLiteral("法務 部長"), RoleCode::LEGAL_MANAGER, {});
        d::make_user(db, QStringLiteral("approver1"), QStringLiteral("決裁 次郎"), RoleCode::APPROVER, {});
        d::make_user(db, QStringLiteral("auditor1"), QStringLiteral("監査 三郎"), RoleCode::AUDITOR, {});

        // The flow of the workflow cases.
        util::exec(db,
                   QStringLiteral("INSERT INTO workflow_templates (template_key, name, description, "
                                  "is_default, is_active) VALUES ('scale_review', '三段階決裁フロー', "
                                  "'', 0, 1)"));
        seed.workflow_template_id = db.getLastInsertRowid();
        const char* step_rows[][4] = {{"legal_review", "法務レビュー", "review", "legal"},
                                      {"manager_approval", "法務責任者承認", "approval", "legal_manager"},
                                      {"final_approval", "最終決裁", "final_approval", "approver"}};
        for (int s = 0; s < 3; ++s) {
            util::exec(db,
                       QStringLiteral("INSERT INTO workflow_steps (template_id, step_order, step_key, "
                                      "step_name, step_type, assignee_type, assignee_value, "
                                      "is_final_step) VALUES (?, ?, ?, ?, ?, 'role', ?, ?)"),
                       seed.workflow_template_id, s + 1, QString::fromUtf8(step_rows[s][0]),
                       QString::fromUtf8(step_rows[s][1]), QString::fromUtf8(step_rows[s][2]),
                       QString::fromUtf8(step_rows[s][3]), s == 2 ? 1 : 0);
            seed.workflow_step_ids.push_back(db.getLastInsertRowid());
        }

        SQLite::Statement req(
            db,
            "INSERT INTO requests (request_id, title, contract_type, counterparty, requester_name, "
            "requester_dept, status, eta_mode, eta_date, eta_relative_days, bottleneck_start, "
            "external_deadline, is_sensitive, has_dpa, has_unread_upload, unread_cleared_at, "
            "folder_path, note, requester_user_id, owner_department_id, created_at, updated_at) "
            "VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, '', ?, ?, ?, ?)");
        SQLite::Statement item(db,
                               "INSERT INTO request_items (request_id, item_key, item_label, "
                               "is_required, is_submitted, help_text, sort_order) VALUES (?, ?, ?, "
                               "?, ?, ?, ?)");
        SQLite::Statement file(
            db,
            "INSERT INTO files (request_id, original_name, stored_name, stored_path, area, kind, "
            "version, sha256, file_size, uploaded_by, uploaded_by_user_id, uploaded_at) VALUES (?, "
            "?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)");
        SQLite::Statement mark(db, "INSERT INTO user_file_read_states (user_id, file_id) VALUES (?, ?)");
        SQLite::Statement hist(db,
                               "INSERT INTO status_history (request_id, old_status, new_status, "
                               "changed_by, comment, resubmission_type, resubmission_comment, "
                               "changed_at) VALUES (?, ?, ?, ?, ?, ?, ?, ?)");
        SQLite::Statement log(db,
                              "INSERT INTO audit_log (request_id, action, actor, detail, created_at) "
                              "VALUES (?, ?, ?, ?, ?)");
        SQLite::Statement note(db,
                               "INSERT INTO return_notes (request_id, body, author, target_file_id, "
                               "revision_expectation_type, created_at) VALUES (?, ?, ?, ?, ?, ?)");
        SQLite::Statement wf(db,
                             "INSERT INTO case_workflow_instances (case_id, template_id, "
                             "current_step_id, status, started_at, completed_at) VALUES (?, ?, ?, ?, "
                             "?, ?)");
        for (int i = 0; i < n; ++i) {
            d::Planned& p = plan[static_cast<size_t>(i)];
            const access::User& filer = p.other_requester ? sales2 : sales;
            const QString& dept_name = p.other_requester ? other.department_name : dept.department_name;
            const qint64 dept_id = p.other_requester ? seed.other_department_id : seed.department_id;
            const QString root = p.sensitive ? cfg.storage_root_legal_only : cfg.storage_root_general;
            const QString folder = QDir(root).filePath(p.id);
            const QDateTime last = p.history_at.back();
            const bool waiting = Status::BOTTLENECK.contains(p.status);
            const bool unread = p.status != Status::COMPLETED && i % 5 == 1 && p.file_count >= 2;
            std::optional<QString> eta_date, bottleneck;
            std::optional<int> relative;
            QString eta_mode = QStringLiteral("fixed");
            if (waiting) {
                eta_mode = QStringLiteral("relative");
                relative = 3 + i % 5;
                bottleneck = last.toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss"));
            } else if (p.status != Status::COMPLETED) {
                eta_date = p.created.date().addDays(7 + i % 30).toString(Qt::ISODate);
            }
            std::optional<QString> external;
            if (i % 4 == 1) external = p.created.date().addDays(30).toString(Qt::ISODate);
            bind_all(req, p.id, p.title, p.contract_type, p.counterparty, filer.display_name, dept_name,
                     p.status, eta_mode, eta_date, relative, bottleneck, external, p.sensitive,
                     i % 4 == 0, unread,
                     unread || i % 5 != 1 ? std::optional<QString>() : d::local_text(last), folder,
                     filer.id, dept_id, d::local_text(p.created), d::local_text(last));
            d::run(req);
            p.row_id = db.getLastInsertRowid();

            int order = 0;
            for (const intake::ChecklistItemDef& def : cfg.contract_type_items(p.contract_type)) {
                bind_all(item, p.id, def.key, def.label, def.required, i % 2 == 0, def.help, order++);
                d::run(item);
            }

            // Files: the requester's original, legal's revision, the counterparty's version.
            qint64 first_file = 0;
            for (int f = 0; f < p.file_count; ++f) {
                const bool by_legal = f == 1;
                const QString kind = f == 0   ? intake::FileKind::ORIGINAL
                                     : f == 1 ? intake::FileKind::LEGAL_REVISION
                                              : intake::FileKind::COUNTERPARTY;
                const QString area = by_legal ? intake::AREA_LEGAL_RETURN : intake::AREA_REQUEST;
                const QString name = QStringLiteral("%1_v%2.docx").arg(kind).arg(f + 1);
                const QDateTime at = p.history_at[std::min<size_t>(f * 2, p.history_at.size() - 1)];
                bind_all(file, p.id, name, name, QDir(folder).filePath(area + u'/' + name), area, kind,
                         1, QString(64, QLatin1Char('a' + f)), 20000LL + i % 1000 * 10,
                         by_legal ? legal.display_name : filer.display_name,
                         by_legal ? legal.id : filer.id, d::local_text(at));
                d::run(file);
                const qint64 file_id = db.getLastInsertRowid();
                if (f == 0) first_file = file_id;
                // Legal has read what the requester sent, except the unread uploads.
                if (!by_legal && !(unread && f == p.file_count - 1)) {
                    bind_all(mark, cfg.legal_users.first(), file_id);
                    d::run(mark);
                }
            }

            for (size_t h = 0; h < p.history.size(); ++h) {
                const bool first = h == 0;
                const QString& to = p.history[h];
                // The requester files the request and answers a send-back; legal does the rest.
                const bool by_filer = first || p.history[h - 1] == Status::REQUESTER_WAITING;
                const QString actor = by_filer ? filer.display_name : legal.display_name;
                std::optional<QString> resub;
                QString resub_comment;
                if (!first && p.history[h - 1] == Status::REQUESTER_WAITING) {
                    resub = i % 2 == 0 ? QStringLiteral("revised_file") : QStringLiteral("explanation_only");
                    if (*resub == QLatin1String("explanation_only"))
                        resub_comment = QStringLiteral("修正不要の理由を説明しました");
                }
                bind_all(hist, p.id, first ? std::optional<QString>() : p.history[h - 1], to, actor,
                         first ? QStringLiteral("新規依頼作成") : QString(), resub, resub_comment,
                         d::local_text(p.history_at[h]));
                d::run(hist);
                if (to == Status::REQUESTER_WAITING) {
                    bind_all(note, p.id, QStringLiteral("条項 %1 の修正をお願いします").arg(h), legal.display_name,
                             first_file, i % 3 == 0 ? QStringLiteral("must_revise") : QStringLiteral("either_ok"),
                             d::local_text(p.history_at[h]));
                    d::run(note);
                }
            }
            bind_all(log, p.id, QStringLiteral("CREATE"), filer.display_name,
                     QStringLiteral("type=%1, sensitive=%2, dpa=%3")
                         .arg(p.contract_type, d::py_bool(p.sensitive), d::py_bool(i % 4 == 0)),
                     d::local_text(p.created));
            d::run(log);

            if (i % 10 == 0) {
                const bool done = p.status == Status::COMPLETED;
                std::optional<qint64> step;
                if (!done)
                    step = seed.workflow_step_ids[p.status == Status::LEGAL_MANAGER_REVIEW      ? 1
                                                  : p.status == Status::READY_FOR_APPROVAL ? 2
                                                                                           : 0];
                bind_all(wf, p.row_id, seed.workflow_template_id, step,
                         done ? QStringLiteral("completed") : QStringLiteral("in_progress"),
                         d::local_text(p.created).replace(u' ', u'T'),
                         done ? std::optional<QString>(d::local_text(last).replace(u' ', u'T'))
                              : std::optional<QString>());
                d::run(wf);
                ++seed.workflow_count;
            }
            seed.request_ids.push_back(p.id);
        }
        util::exec(db, QStringLiteral("INSERT INTO request_sequences (year, last_seq) VALUES (?, ?)"),
                   seed.year, n);
    });

    // The engine's side: a case per request, its contract files, and the review, memo, decision
    // and comparison records of the cases that went that far.
    auto s = engine::SessionLocal();
    s->begin();
    for (int i = 0; i < n; ++i) {
        const d::Planned& p = plan[static_cast<size_t>(i)];
        const QDateTime created = p.created.toUTC();
        const QDateTime last = p.history_at.back().toUTC();
        engine::Case c;
        c.case_id = p.id;
        c.case_name = p.title;
        c.counterparty = p.counterparty;
        c.department_name = p.other_requester ? QStringLiteral("事業開発部") : QStringLiteral("営業第一部");
        c.requester_name = p.other_requester ? QStringLiteral("開発 花子") : QStringLiteral("営業 太郎");
        c.contract_type = p.contract_type;
        c.is_sensitive = p.sensitive;
        c.folder_path = QDir(p.sensitive ? cfg.storage_root_legal_only : cfg.storage_root_general)
                            .filePath(p.id);
        c.created_at = created;
        c.updated_at = last;
        engine::insert_record(s->db(), c);

        engine::CaseContractFile cf;
        cf.case_id = p.id;
        cf.version_no = 1;
        cf.file_name = QStringLiteral("original_v1.docx");
        cf.file_path = QDir(c.folder_path).filePath(intake::AREA_REQUEST + QStringLiteral("/original_v1.docx"));
        cf.kind = QStringLiteral("incoming_draft");
        cf.uploaded_by = c.requester_name;
        cf.created_by_role = QStringLiteral("sales");
        cf.uploaded_at = created;
        engine::insert_record(s->db(), cf);

        const bool reviewed = p.status != Status::RECEIVED;
        if (reviewed && i % 2 == 0) {
            engine::ContractReviewLog r;
            r.case_id = p.id;
            r.reviewed_at = created.addSecs(3600);
            r.clause_count = 12;
            r.high_count = i % 3;
            r.medium_count = 2;
            r.low_count = 4;
            r.actor_name = QStringLiteral("法務 一郎");
            r.review_target_version_no = 1;
            r.file_name_snapshot = cf.file_name;
            engine::insert_record(s->db(), r);
        }
        const bool late = p.status == Status::LEGAL_MANAGER_REVIEW ||
                          p.status == Status::READY_FOR_APPROVAL || p.status == Status::COMPLETED;
        if (late && i % 11 != 0) {  // every eleventh went on without a decision memo
            engine::CaseDecisionMemo m;
            m.case_id = p.id;
            m.status = p.status == Status::LEGAL_MANAGER_REVIEW ? QStringLiteral("draft")
                                                                : QStringLiteral("final");
            m.based_on_case_status = p.status;
            m.preview_text = QStringLiteral("決裁資料 ") + p.title;
            m.generated_by = QStringLiteral("法務 一郎");
            m.updated_by = m.generated_by;
            m.is_stale = i % 9 == 0;
            if (m.is_stale) m.stale_reason = QStringLiteral("契約書が更新されました");
            m.created_at = created.addSecs(7200);
            m.updated_at = m.created_at;
            engine::insert_record(s->db(), m);
        }
        if (p.status == Status::COMPLETED) {
            engine::ApprovalDecisionLog a;
            a.case_id = p.id;
            a.decision = i % 6 == 0 ? QStringLiteral("conditional") : QStringLiteral("approved");
            if (i % 6 == 0) a.reason = QStringLiteral("第5条の修正を条件とする");
            a.user = QStringLiteral("決裁 次郎");
            a.timestamp = last;
            a.target_file_name = QStringLiteral("legal_revision_v2.docx");
            engine::insert_record(s->db(), a);
        }
        if (p.file_count >= 2 && i % 4 == 0) {
            engine::AuditPackDiffRecord r;
            r.case_id = p.id;
            r.base_audit_pack_record_id = 1;
            r.target_audit_pack_record_id = 2;
            r.diff_json_blob = QStringLiteral("{}");
            r.saved_at = last;
            r.saved_by = QStringLiteral("法務 一郎");
            engine::insert_record(s->db(), r);
        }
        if (i % 8 == 0) {
            engine::CaseGatewayAction g;
            g.case_id = p.id;
            g.check_id = QStringLiteral("check_liability");
            g.tag_key = QStringLiteral("liability_cap");
            g.label = QStringLiteral("責任上限の確認");
            g.sales_status = QStringLiteral("done_declared");
            g.legal_status = i % 16 == 0 ? QStringLiteral("accepted") : QStringLiteral("pending");
            engine::insert_record(s->db(), g);
        }
    }
    s->commit();

    const auto session_of = [&](const QString& login) {
        const auto u = access::UserRepo::get_by_login_id(cfg, login);
        if (!u) throw util::Error(QStringLiteral("user missing: ") + login);
        return access::build_session(cfg, *u);
    };
    seed.requester = session_of(QStringLiteral("sales1"));
    seed.other_requester = session_of(QStringLiteral("sales2"));
    seed.legal = session_of(QStringLiteral("legal1"));
    seed.legal_manager = session_of(QStringLiteral("manager1"));
    seed.approver = session_of(QStringLiteral("approver1"));
    seed.auditor = session_of(QStringLiteral("auditor1"));
    return seed;
}

}  // namespace varrow::bench
