/*
 * Fills the test database for the home tests and builds the context that the list models read
 * with. add_flow() returns step ids and add_case() a row id, and add_instance() joins the two, so
 * it is called last. Status history and return notes are tied to a case by its request number
 * instead of its row id. as() switches the current session and returns a context for the same
 * user, so its latest call decides who is logged in. numbers() reduces the cases read to request
 * numbers, which keeps comparisons short.
 */
#pragma once
// Cases in every status, sensitive and overdue ones, and workflow cases standing at steps of a
// test flow with different assignees, for the lists, badges and homes.
#include <QDate>

#include "access/auth_service.h"
#include "intake/repository.h"
#include "support/shell_fixture.h"
#include "ui/home/inline_list_model.h"
#include "util/sql.h"
#include "workflow/workflow_models.h"

namespace varrow::testing {

// The request numbers of the cases, in their order.
inline QStringList numbers(const std::vector<intake::Request>& cases) {
    QStringList out;
    for (const auto& r : cases) out << r.request_id;
    return out;
}

class HomeDbTest : public ShellDbTest {
  protected:
    // The context a list of the given role reads in, with the session set as current (none:
    // no session).
    ui::ListContext as(const access::UserSession* s, const QString& role, bool is_legal) {
        // A null user has to clear the session, or the one set by an earlier call would stay
        // current.
        if (s)
            access::set_current_session(*s);
        else
            access::clear_current_session();
        ui::ListContext ctx;
        // Points at the fixture's own cfg, so the context must not outlive the test. The
        // connection and the shared holders keep their defaults here; a test that shares one read
        // sets them itself.
        ctx.cfg = &cfg;
        ctx.is_legal = is_legal;
        // An empty role becomes no role at all, not a role with an empty name.
        ctx.current_role = role.isEmpty() ? std::nullopt : std::optional<QString>(role);
        ctx.current_user = s ? s->display_name : QString();
        return ctx;
    }

    // Tests fill this by position, some with just a number and a status, one with all twelve
    // fields. Put a new field at the end, since one inserted earlier would shift the values after
    // it.
    struct Case {
        QString number;
        QString status = intake::Status::RECEIVED;
        QString title;
        QString counterparty;
        bool sensitive = false;
        std::optional<QDate> eta;
        QString created = QStringLiteral("2026-04-01 10:00:00");
        QString requester_name;
        std::optional<qint64> requester_user_id;
        bool unread = false;
        QString contract_type = QStringLiteral("nda");
        int updated_order = 0;  // larger: more recently updated
    };

    // Returns the row id that instances refer to. An empty title becomes the number followed by
    // the word title. updated_order is written as seconds, so 7 is stored as 2026-06-01 00:00:07;
    // keep it between 0 and 59, so that the text stays a valid time and sorts in the same order.
    qint64 add_case(const Case& c) {
        return intake::with_retry(cfg, [&](intake::Connection& db) {
            util::exec(db,
                       QStringLiteral(
                           "INSERT INTO requests (request_id, title, counterparty, status, "
                           "is_sensitive, eta_mode, eta_date, created_at, updated_at, "
                           "requester_name, requester_user_id, has_unread_upload, contract_type) "
                           "VALUES (?, ?, ?, ?, ?, 'fixed', ?, ?, ?, ?, ?, ?, ?)"),
                       c.number, c.title.isEmpty() ? c.number + QStringLiteral(" title") : c.title,
                       c.counterparty, c.status, c.sensitive ? 1 : 0,
                       c.eta ? std::optional<QString>(c.eta->toString(Qt::ISODate))
                             : std::optional<QString>(),
                       c.created,
                       QStringLiteral("2026-06-01 00:00:%1").arg(c.updated_order, 2, 10, QChar('0')),
                       c.requester_name, c.requester_user_id, c.unread ? 1 : 0, c.contract_type);
            return static_cast<qint64>(db.getLastInsertRowid());
        });
    }

    // A flow of the given steps (type, assignee type, assignee value, name), numbered from 1;
    // returns the step ids in order.
    QList<qint64> add_flow(const QString& key,
                           const std::vector<std::tuple<QString, QString, QString, QString>>& steps) {
        return intake::with_retry(cfg, [&](intake::Connection& db) {
            util::exec(db,
                       QStringLiteral("INSERT INTO workflow_templates (template_key, name) "
                                      "VALUES (?, ?)"),
                       key, key);
            // Read before the steps go in, because each further insert replaces the connection's
            // last row id.
            const qint64 tid = db.getLastInsertRowid();
            QList<qint64> ids;
            // Step orders start at 1 but the returned list at 0, so ids[0] is the step with order
            // 1 and key s1.
            int order = 1;
            for (const auto& [type, atype, avalue, name] : steps) {
                util::exec(db,
                           QStringLiteral("INSERT INTO workflow_steps (template_id, step_order, "
                                          "step_key, step_name, step_type, assignee_type, "
                                          "assignee_value) VALUES (?, ?, ?, ?, ?, ?, ?)"),
                           tid, order, QStringLiteral("s%1").arg(order), name, type, atype, avalue);
                ids << static_cast<qint64>(db.getLastInsertRowid());
                ++order;
            }
            return ids;
        });
    }

    void add_instance(qint64 case_id, qint64 step_id,
                      const QString& status = QStringLiteral("in_progress")) {
        intake::with_retry(cfg, [&](intake::Connection& db) {
            // The template follows from the step, so the two agree for instances made here. The
            // step must exist, as the result of the lookup is dereferenced.
            const qint64 tid =
                util::scalar(db, QStringLiteral("SELECT template_id FROM workflow_steps WHERE id = ?"),
                             step_id)
                    ->toLongLong();
            // A completed instance is stored without a current step, and the step passed in then
            // serves just to find the template.
            util::exec(db,
                       QStringLiteral("INSERT INTO case_workflow_instances (case_id, template_id, "
                                      "current_step_id, status) VALUES (?, ?, ?, ?)"),
                       case_id, tid,
                       status == QStringLiteral("completed") ? std::optional<qint64>()
                                                             : std::optional<qint64>(step_id),
                       status);
        });
    }

    void add_history(const QString& number, const QString& from, const QString& to,
                     const std::optional<QString>& resubmission = std::nullopt) {
        intake::StatusEntry e;
        e.request_id = number;
        e.old_status = from;
        e.new_status = to;
        e.resubmission_type = resubmission;
        // An absent type does not equal the text, so the comment is set for explanation-only
        // entries and left alone otherwise.
        if (resubmission == QStringLiteral("explanation_only"))
            e.resubmission_comment = QStringLiteral("説明");
        intake::StatusRepo::insert(cfg, e);
    }

    // Body and author are fixed; the expectation type is what a caller can vary for a case.
    void add_return_note(const QString& number, const QString& expectation) {
        intake::ReturnNote n;
        n.request_id = number;
        n.body = QStringLiteral("差戻し");
        n.author = QStringLiteral("legal1");
        n.revision_expectation_type = expectation;
        intake::ReturnNoteRepo::insert(cfg, n);
    }
};

}  // namespace varrow::testing
