/*
 * Turns a filter value and a search into the rows of the case table. read_cases puts the search
 * texts into a copy of the context, cases_for_filter picks the query or the predicate for the
 * filter, apply_search checks the remaining criteria, and build_rows adds the flag and workflow
 * cells. Filters that depend on who must act next combine the request's status with the current
 * step of its workflow instance and the logged-in session. The context can carry holders for the
 * workflow positions and the approver's split; the first reader fills them and later readers with
 * the same context reuse them.
 */
#include "ui/home/inline_list_model.h"

#include <QHash>
#include <QLoggingCategory>
#include <QRegularExpression>
#include <QSet>
#include <algorithm>

#include "access/auth_service.h"
#include "intake/eta_calculator.h"
#include "intake/repository.h"
#include "intake/strings.h"
#include "workflow/role_routing.h"
#include "workflow/workflow_bridge_service.h"
#include "ui/shell/theme.h"
#include "ui/shell/workflow_badge.h"
#include "util/sql.h"
#include "workflow/workflow_models.h"

Q_LOGGING_CATEGORY(lcInlineList, "ui.inline_list")

namespace varrow::ui {

using intake::Request;
using intake::S;
using intake::Status;

namespace {

// The status choice that narrows nothing; SearchCriteria compares the trimmed label with it.
const QString ALL_STATUSES = QStringLiteral("すべて");

// Current step of every running instance: case id, step type, assignee type and value.
struct RunningStep {
    qint64 case_id = 0;
    QString step_type;
    QString assignee_type;
    QString assignee_value;
};

// The inner join leaves out an instance without a current step. A returned instance counts as
// running as well as one in progress. The assignee value is trimmed because callers compare it
// exactly with role codes and with user ids written as text.
std::vector<RunningStep> running_steps(intake::Connection& db) {
    std::vector<RunningStep> out;
    SQLite::Statement st(db,
                         "SELECT i.case_id, s.step_type, s.assignee_type, s.assignee_value "
                         "FROM case_workflow_instances i JOIN workflow_steps s "
                         "ON i.current_step_id = s.id WHERE i.status IN ('in_progress', 'returned')");
    while (st.executeStep()) {
        RunningStep r;
        r.case_id = util::col_int(st, "case_id");
        r.step_type = util::col_text(st, "step_type");
        r.assignee_type = util::col_text(st, "assignee_type");
        r.assignee_value = util::col_text(st, "assignee_value").trimmed();
        out.push_back(r);
    }
    return out;
}

std::vector<RunningStep> running_steps(const ListContext& ctx) {
    return read_with(ctx, [](intake::Connection& db) { return running_steps(db); });
}



bool is_approval_type(const QString& t) {
    return t == workflow::StepType::APPROVAL || t == workflow::StepType::FINAL_APPROVAL;
}

// Moves the kept cases into a new vector in their old order, so a filter never disturbs the order
// of the query. The cases come in by value: callers that still hold a vector hand it over with
// std::move.
template <typename Pred>
std::vector<Request> keep(std::vector<Request> cases, Pred pred) {
    std::vector<Request> out;
    for (Request& r : cases)
        if (pred(r)) out.push_back(std::move(r));
    return out;
}

// What the lists, their filters, searches and counts read of a request: all but the folder, the
// note, the ringi background and the time the unread mark was cleared, which only the case
// screen shows and which would cost ten thousand strings to read and keep.
const char* const LISTED_COLUMNS =
    "id, request_id, title, contract_type, counterparty, requester_name, requester_dept, status, "
    "eta_mode, eta_date, eta_relative_days, bottleneck_start, external_deadline, is_sensitive, "
    "has_dpa, has_unread_upload, created_at, updated_at";

// Each read through here carries the context's two search texts, so a filter built on it is
// narrowed by them without doing anything itself. A status or requester of none leaves that
// condition out.
std::vector<Request> list(const ListContext& ctx,
                          const std::optional<QString>& status = std::nullopt,
                          const std::optional<QString>& requester = std::nullopt,
                          const intake::SqlFilter& where = {}) {
    intake::RequestListFilter f;
    f.status = status;
    f.requester = requester;
    f.title_contains = ctx.title_contains;
    f.counterparty_contains = ctx.counterparty_contains;
    f.where = where;
    return read_with(ctx, [&](intake::Connection& db) {
        return intake::RequestRepo::list_columns(db, ctx.is_legal, f, LISTED_COLUMNS);
    });
}

// Legal staff's RECEIVED and IN_REVIEW: without workflow cases waiting at somebody else's
// approval step.
std::vector<Request> legal_staff_status_list(const ListContext& ctx, const QString& status) {
    std::vector<Request> cases = list(ctx, status);
    std::vector<RunningStep> steps;
    try {
        steps = running_steps(ctx);
    } catch (const std::exception& e) {
        qCDebug(lcInlineList) << "workflow query failed:" << e.what();
        // Without the workflow tables nobody can be shown to hold a case, so the plain status list
        // stands in for the narrowed one.
        return cases;
    }
    QSet<qint64> dropped;
    for (const RunningStep& s : steps) {
        // A case at another type of step stays, whoever holds it. At an approval step it stays
        // only when the assignee is a role and that role is a legal one: an approval step given to
        // a single user drops the case, whoever that user is.
        if (!is_approval_type(s.step_type)) continue;
        if (s.assignee_type == workflow::AssigneeType::ROLE &&
            access::RoleCode::LEGAL_ROLES.contains(s.assignee_value))
            continue;
        dropped.insert(s.case_id);
    }
    return keep(std::move(cases), [&](const Request& r) { return !dropped.contains(r.id); });
}

// The status alone does not decide: the routing is asked, case by case, whether this session
// should see the case. Errors from the request read or the routing go to the caller, unlike in the
// legal staff's list, which falls back when its workflow read fails.
std::vector<Request> legal_manager_waiting(const ListContext& ctx) {
    const std::optional<access::UserSession> session = access::get_current_session();
    std::vector<Request> cases = list(ctx, Status::LEGAL_MANAGER_REVIEW);
    const std::shared_ptr<const workflow::CaseRouting> routing_ptr = routing_of(ctx);
    const workflow::CaseRouting& routing = *routing_ptr;
    return keep(std::move(cases), [&](const Request& r) {
        return routing.should_show_lmr_for_legal_manager(r.id, session);
    });
}

}  // namespace

// Splits the candidates into those waiting for an intermediate approval and those waiting for the
// final one, each part in candidate order. The routing decides by case and session; a candidate it
// gives no kind enters the final part only if it is READY_FOR_APPROVAL and has no workflow at all.
// Every other candidate is left out.
WaitingSplit classify_waiting(const ListContext& ctx, std::vector<Request> candidates) {
    const std::optional<access::UserSession> session = access::get_current_session();
    WaitingSplit out;
    // Returns before the routing is fetched, which may cost a read of its own.
    if (candidates.empty()) return out;
    const std::shared_ptr<const workflow::CaseRouting> routing_ptr = routing_of(ctx);
    const workflow::CaseRouting& routing = *routing_ptr;
    QSet<qint64> seen;
    for (Request& r : candidates) {
        // A case listed twice counts once, at its first place.
        if (seen.contains(r.id)) continue;
        seen.insert(r.id);
        const std::optional<QString> kind = routing.approver_waiting_kind(r.id, session);
        if (kind == workflow::ApproverWaitingKind::INTERMEDIATE) {
            out.intermediate.push_back(r);
        } else if (kind == workflow::ApproverWaitingKind::FINAL) {
            // The plain approval route: with no workflow there is no step to ask about, so the
            // status itself puts the case before the approver. A workflow case for which the
            // routing names no kind must not slip in here, hence the is_workflow_case check.
            out.final.push_back(r);
        } else if (!kind && r.status == Status::READY_FOR_APPROVAL &&
                   !routing.is_workflow_case(r.id)) {
            out.final.push_back(r);
        }
    }
    return out;
}

namespace {

// The cases classify_waiting may keep for the approver, in the order it keeps them: the
// READY_FOR_APPROVAL cases, then the LEGAL_MANAGER_REVIEW ones, then the other open cases whose
// running instance stands at an approval or final-approval step, each group newest change
// first. Of the last two groups only the cases whose current step is of such a type are read:
// classify_waiting keeps no other case of theirs.
std::vector<Request> approver_candidates(const ListContext& ctx) {
    // The %1 takes an extra condition on the instance. It is filled separately for each use below,
    // before the text goes into the outer condition.
    const QString at_approval_step = QStringLiteral(
        "id IN (SELECT i.case_id FROM case_workflow_instances i JOIN workflow_steps s ON "
        "i.current_step_id = s.id WHERE s.step_type IN (?, ?)%1)");
    intake::SqlFilter narrowed;
    narrowed.sql =
        QStringLiteral(" AND (status = ? OR (status = ? AND %1) OR (status <> ? AND %2))")
            .arg(at_approval_step.arg(QString()),
                 at_approval_step.arg(QStringLiteral(" AND i.status IN (?, ?)")));
    // One value for each question mark, in the order of the text: the ready status; the manager's
    // status and two step types; the completed status, two step types and two instance statuses,
    // nine in all. A change to the SQL must move the values with it.
    narrowed.args = {Status::READY_FOR_APPROVAL,
                     Status::LEGAL_MANAGER_REVIEW,
                     workflow::StepType::APPROVAL,
                     workflow::StepType::FINAL_APPROVAL,
                     Status::COMPLETED,
                     workflow::StepType::APPROVAL,
                     workflow::StepType::FINAL_APPROVAL,
                     workflow::InstanceStatus::IN_PROGRESS,
                     workflow::InstanceStatus::RETURNED};
    std::vector<Request> cases;
    try {
        cases = list(ctx, std::nullopt, std::nullopt, narrowed);
    } catch (const std::exception& e) {
        // Without the workflow tables no case stands at a step: the two statuses' cases.
        qCDebug(lcInlineList) << "workflow candidates read failed:" << e.what();
        // Broader than the query above, since it takes LEGAL_MANAGER_REVIEW cases without looking
        // at their step; classify_waiting still sorts them. If this read fails too, the exception
        // goes to the caller.
        intake::SqlFilter waiting;
        waiting.sql = QStringLiteral(" AND status IN (?, ?)");
        waiting.args = {Status::READY_FOR_APPROVAL, Status::LEGAL_MANAGER_REVIEW};
        cases = list(ctx, std::nullopt, std::nullopt, waiting);
    }
    // Two stable partitions group the cases and keep the query's order within each group. Cases
    // read as in-review A, manager B, ready C, manager D become C, A, B, D after the first and C,
    // B, D, A after the second. The second starts at ready_end so that the ready cases stay in
    // front.
    const auto ready_end = std::stable_partition(cases.begin(), cases.end(), [](const Request& r) {
        return r.status == Status::READY_FOR_APPROVAL;
    });
    std::stable_partition(ready_end, cases.end(), [](const Request& r) {
        return r.status == Status::LEGAL_MANAGER_REVIEW;
    });
    return cases;
}

// Looks for a past move from READY_FOR_APPROVAL to REQUESTER_WAITING in the status history, not at
// the present status, so a case that has since moved on still counts while ACTIVE_FILTER admits
// it. The IN test yields a case once, however often it was returned.
std::vector<Request> approver_returned(const ListContext& ctx) {
    intake::SqlFilter returned;
    returned.sql = QStringLiteral(
        " AND request_id IN (SELECT h.request_id FROM status_history h WHERE h.old_status = ? "
        "AND h.new_status = ?)");
    returned.args = {Status::READY_FOR_APPROVAL, Status::REQUESTER_WAITING};
    return list(ctx, intake::RequestRepo::ACTIVE_FILTER, std::nullopt, returned);
}

// A code missing from the table is shown as it is, so a new code appears raw instead of vanishing.
QString short_or_code(const QString& code, const QHash<QString, QString>& table) {
    return table.value(code, code);
}

}  // namespace

// Works out the approver's split, or takes it from the context's holder. The holder is used only
// with an open connection and no search text. If the reads throw, it stays empty and the next call
// tries again.
WaitingSplit approver_waiting_cases(const ListContext& ctx) {
    // A search text narrows the list's reads, never the card's: only the unnarrowed set is
    // shared.
    const bool shared = ctx.db && ctx.approver_waiting && ctx.title_contains.isEmpty() &&
                        ctx.counterparty_contains.isEmpty();
    // Hands out a copy, so a caller may move cases out of its split without emptying the shared
    // one.
    if (shared && *ctx.approver_waiting) return **ctx.approver_waiting;
    WaitingSplit split = classify_waiting(ctx, approver_candidates(ctx));
    if (shared) ctx.approver_waiting->emplace(split);
    return split;
}

// Gives the workflow positions in one of three ways. Without a connection they are built from the
// configuration, and with a connection but no holder from that connection, both anew on each call.
// With both, the first call fills the holder and later calls see the same positions, even if the
// tables have changed meanwhile.
std::shared_ptr<const workflow::CaseRouting> routing_of(const ListContext& ctx) {
    if (!ctx.db) return std::make_shared<const workflow::CaseRouting>(*ctx.cfg);
    if (!ctx.routing) return std::make_shared<const workflow::CaseRouting>(*ctx.db);
    if (!*ctx.routing) ctx.routing->emplace(*ctx.db);
    // Shares the context's holder, so the positions live as long as either.
    return std::shared_ptr<const workflow::CaseRouting>(ctx.routing, &**ctx.routing);
}

// Translates the lamp's colour into the tag that row_style looks up. The match is exact, letter
// case included, and any colour not named here becomes gray, so every row gets exactly one lamp
// tag.
QString lamp_tag(const QString& lamp_color) {
    if (lamp_color == QStringLiteral("green")) return QStringLiteral("green");
    if (lamp_color == Status::COLOR_OVERDUE) return QStringLiteral("red");
    if (lamp_color == QStringLiteral("#1565C0")) return QStringLiteral("blue");
    if (lamp_color == QStringLiteral("#FFC107")) return QStringLiteral("amber");
    return QStringLiteral("gray");
}

// The first entry of the table found among the tags sets the text colour: a row tagged green and
// new_badge is drawn in the green tag's colour. The background is settled apart from that, by
// row_odd alone. Without a known tag the default text colour stays.
RowStyle row_style(const QStringList& tags) {
    // Declaration order decides which text colour a row with two of them shows.
    static const std::vector<std::pair<QString, QString>> text_tags = {
        {QStringLiteral("green"), theme::CLR_STATUS_OK},
        {QStringLiteral("amber"), theme::CLR_STATUS_WARN},
        {QStringLiteral("blue"), theme::CLR_STATUS_PENDING},
        {QStringLiteral("red"), theme::CLR_STATUS_DANGER},
        {QStringLiteral("gray"), theme::CLR_STATUS_NEUTRAL},
        {QStringLiteral("new_badge"), theme::CLR_STATUS_DANGER},
    };
    RowStyle style;
    style.foreground = theme::CLR_TEXT;
    for (const auto& [tag, colour] : text_tags) {
        if (tags.contains(tag)) {
            style.foreground = colour;
            break;
        }
    }
    if (tags.contains(QStringLiteral("row_odd"))) style.background = theme::CLR_TBL_ROW_ODD;
    return style;
}

// The two named roles are tested before is_legal, so a legal manager gets the manager's screen and
// not the general legal one. Any other role, or none, is decided by is_legal.
QString case_screen_role(const std::optional<QString>& current_role, bool is_legal) {
    if (current_role == QStringLiteral("approver")) return QStringLiteral("approver");
    if (current_role == QStringLiteral("legal_manager")) return QStringLiteral("legal_manager");
    return is_legal ? QStringLiteral("legal") : QStringLiteral("sales");
}

// Asks the configuration once for each key and keeps the answer, so a long list with few contract
// types costs few lookups.
QString ContractTypeLabels::operator()(const QString& type_key) {
    auto it = labels_.constFind(type_key);
    if (it == labels_.constEnd()) it = labels_.insert(type_key, cfg_.contract_type_label(type_key));
    return *it;
}

QString eta_text(const Request& req, const QDate& today) {
    const QString text =
        intake::format_eta(req.eta_mode, req.eta_date, req.eta_relative_days, req.status);
    // A completed case gets no warning sign even when its date has passed; the OVERDUE filter
    // applies the same rule, so the sign and the filter agree.
    if (req.is_overdue(today) && req.status != Status::COMPLETED) return QStringLiteral("⚠ ") + text;
    return text;
}

QString created_text(const Request& req) { return util::day_text(req.created_at); }

// The order is a contract with build_rows, which fills the cells by position: the first five are
// written there and the remaining eight come from base_row's tail. Adding or moving a column means
// changing the matching side as well.
const std::vector<ColumnSpec>& InlineListModel::columns() {
    static const std::vector<ColumnSpec> cols = {
        {QStringLiteral("lamp"), QStringLiteral("●"), 30, 30, true, false},
        {QStringLiteral("wf"), QStringLiteral("WF"), 30, 30, true, false, true},
        {QStringLiteral("workflow_step"), QStringLiteral("ワークフロー"), 230, 180, false, true},
        {QStringLiteral("new"), QString(), 40, 40, true, false, true},
        {QStringLiteral("flag"), QString(), 150, 110, false, true, true},
        {QStringLiteral("request_id"), S::TOP_COL_ID, 120, 100, false, false, true},
        {QStringLiteral("title"), S::TOP_COL_TITLE, 240, 160, false, true},
        {QStringLiteral("type"), S::TOP_COL_TYPE, 140, 110, false, true},
        {QStringLiteral("counterparty"), S::TOP_COL_COUNTERPARTY, 140, 100, false, true},
        {QStringLiteral("status"), S::TOP_COL_STATUS, 110, 100, false, false},
        {QStringLiteral("eta"), S::TOP_COL_ETA, 120, 100, false, false},
        {QStringLiteral("requester"), S::TOP_COL_REQUESTER, 80, 60, false, false},
        {QStringLiteral("created"), S::TOP_COL_CREATED, 90, 80, false, false},
    };
    return cols;
}

// Answers the filters that need no workflow data. None means the filter is not one of these, which
// differs from an empty list: that is a known filter without cases. With an empty current_user,
// MINE sets no requester condition.
std::optional<std::vector<Request>> basic_cases(const ListContext& ctx, const QString& filter) {
    const QDate today = QDate::currentDate();
    if (filter == filters::ALL) return list(ctx);
    if (filter == filters::ACTIVE) return list(ctx, intake::RequestRepo::ACTIVE_FILTER);
    if (filter == filters::MINE)
        return list(ctx, std::nullopt,
                    ctx.current_user.isEmpty() ? std::nullopt
                                               : std::optional<QString>(ctx.current_user));
    if (filter == filters::OVERDUE)
        return keep(list(ctx), [&](const Request& r) {
            return r.is_overdue(today) && r.status != Status::COMPLETED;
        });
    if (filter == filters::UNREAD)
        return keep(list(ctx), [](const Request& r) { return r.has_unread_upload; });
    if (Status::ALL.contains(filter)) return list(ctx, filter);
    return std::nullopt;
}

// Builds what a row can show from the request alone. The tail holds the cells from the request id
// onward, in column order; the unread badge is kept apart because the caller has to place it
// before the flag cell.
BaseRow base_row(ContractTypeLabels& labels, const Request& r, const QDate& today) {
    BaseRow b;
    b.row.request_id = r.request_id;
    b.row.id = r.id;
    b.unread = r.has_unread_upload ? S::TOP_LABEL_NEW_BADGE : QString();
    b.tail = {r.request_id,         r.title,           labels(r.contract_type),
              r.counterparty,       r.display_status(), eta_text(r, today),
              r.requester_name,     created_text(r)};
    b.row.tags << lamp_tag(r.lamp_color(today));
    if (!b.unread.isEmpty()) b.row.tags << QStringLiteral("new_badge");
    return b;
}

// Tries the filters with rules of their own first, then the basic ones. A value that no branch
// knows gives the whole list, not an empty one.
std::vector<Request> InlineListModel::cases_for_filter(const ListContext& ctx,
                                                       const QString& filter) {
    if (filter == filters::REQUESTER_ACTION)
        return keep(list(ctx), [](const Request& r) {
            return r.status == Status::REQUESTER_WAITING || r.status == Status::LEGAL_QUESTION;
        });
    if (filter == filters::LEGAL_WORK)
        return keep(list(ctx), [](const Request& r) {
            return r.status == Status::IN_REVIEW || r.status == Status::LEGAL_MANAGER_REVIEW;
        });
    if (filter == filters::USER_ASSIGNED_STEP) return _filter_user_assigned_workflow_steps(ctx);
    if (filter == filters::APPROVER_RETURNED) return approver_returned(ctx);
    if (filter == filters::LEGAL_MANAGER_WAITING) return legal_manager_waiting(ctx);
    if (filter == filters::WF_APPROVAL) return approver_waiting_cases(ctx).intermediate;
    if (filter == filters::WF_FINAL_APPROVAL) return approver_waiting_cases(ctx).final;
    if (filter == filters::APPROVER_WAITING) {
        WaitingSplit split = approver_waiting_cases(ctx);
        std::vector<Request> out;
        QSet<QString> seen;
        // Intermediate cases come first, then the final ones. A request id already taken is
        // skipped, so the combined list shows each case once.
        for (auto* part : {&split.intermediate, &split.final})
            for (Request& r : *part)
                if (!seen.contains(r.request_id)) {
                    seen.insert(r.request_id);
                    out.push_back(std::move(r));
                }
        return out;
    }
    // Must come before basic_cases, which knows these two statuses as well and would return them
    // without dropping the cases that wait at an approval step.
    if ((filter == Status::RECEIVED || filter == Status::IN_REVIEW) && ctx.is_legal &&
        ctx.current_role == QStringLiteral("legal_staff"))
        return legal_staff_status_list(ctx, filter);
    if (auto basic = basic_cases(ctx, filter)) return std::move(*basic);
    return list(ctx);
}

// Finds the open cases whose running step is assigned to the logged-in user in person; a step
// given to the user's role does not count. Without a session, or with user id 0, there is nobody
// to match and the list is empty. A failed read also gives an empty list and leaves a debug entry,
// so the caller cannot tell the two apart.
std::vector<Request> InlineListModel::_filter_user_assigned_workflow_steps(
    const ListContext& ctx) {
    const access::UserSession* session = access::current_session_ptr();
    if (!session || session->user_id == 0) return {};
    try {
        // The step stores its assignee as text, so the id is compared as text: user 42 matches
        // "42".
        const QString me = QString::number(session->user_id);
        QSet<qint64> ids;
        for (const RunningStep& s : running_steps(ctx))
            if (s.assignee_type == workflow::AssigneeType::USER && s.assignee_value == me)
                ids.insert(s.case_id);
        // Spares the request read when no step is the user's.
        if (ids.isEmpty()) return {};
        return keep(list(ctx), [&](const Request& r) {
            return ids.contains(r.id) && r.status != Status::COMPLETED;
        });
    } catch (const std::exception& e) {
        qCDebug(lcInlineList) << "user-assigned step read failed:" << e.what();
        return {};
    }
}

// Reads the first ten characters as a date, so "2024-05-01 10:00" gives 1 May 2024. "2024/05/01"
// and "2024-5-1" fail the form, and "2024-02-30" passes it but is no real day. All of these
// failures give none, which the search treats as no bound.
std::optional<QDate> InlineListModel::parse_bound(const QString& text) {
    const QString t = text.trimmed();
    if (t.isEmpty()) return std::nullopt;
    // The toolkit's ISO reader also takes other separators; the hint's form is the only one.
    static const QRegularExpression form(QStringLiteral("^\\d{4}-\\d{2}-\\d{2}$"));
    const QString head = t.left(10);
    if (!form.match(head).hasMatch()) return std::nullopt;
    const QDate d = QDate::fromString(head, QStringLiteral("yyyy-MM-dd"));
    if (!d.isValid()) return std::nullopt;
    return d;
}

// Prepares the search once, so that matches() folds only the case's side for each request. The
// texts are folded the same way on both sides, or equal words could fail to meet.
SearchCriteria::SearchCriteria(const ListSearch& search)
    : title_(intake::search_fold(search.title.trimmed())),
      counterparty_(intake::search_fold(search.counterparty.trimmed())),
      from_(InlineListModel::parse_bound(search.created_from)),
      to_(InlineListModel::parse_bound(search.created_to)) {
    const QString label = search.status_label.trimmed();
    if (!label.isEmpty() && label != ALL_STATUSES) {
        // The search bar gives the label, the request holds the code. A label that belongs to no
        // status leaves status_ unset and narrows nothing.
        for (const QString& code : Status::ALL)
            if (Status::label(code) == label) status_ = code;
    }
}

bool SearchCriteria::empty() const {
    return title_.isEmpty() && counterparty_.isEmpty() && !status_ && !from_ && !to_;
}

// Every criterion that is set must hold; the texts match anywhere in the field.
bool SearchCriteria::matches(const Request& r) const {
    if (!title_.isEmpty() && !intake::search_fold(r.title).contains(title_)) return false;
    if (!counterparty_.isEmpty() && !intake::search_fold(r.counterparty).contains(counterparty_))
        return false;
    if (status_ && r.status != *status_) return false;
    // Both bounds are inclusive: from 2024-04-01 to 2024-04-30 keeps cases created on either day.
    // As soon as one bound is set, a case without a readable creation date drops out, since it
    // cannot be placed.
    if (from_ || to_) {
        const std::optional<QDate> day = r.created_at.written_date();
        if (!day) return false;
        const QDate d = *day;
        if (from_ && d < *from_) return false;
        if (to_ && d > *to_) return false;
    }
    return true;
}

std::vector<Request> InlineListModel::apply_search(std::vector<Request> cases,
                                                   const ListSearch& search) {
    const SearchCriteria criteria(search);
    if (criteria.empty()) return cases;
    return keep(std::move(cases), [&](const Request& r) { return criteria.matches(r); });
}

std::vector<Request> InlineListModel::read_cases(const ListContext& ctx, const QString& filter,
                                                 const ListSearch& search) {
    // Every filter keeps or drops each case on its own, so narrowing its reads by the texts
    // first leaves the same cases as narrowing its result.
    ListContext narrowed = ctx;
    // Set on a copy, so the caller's context keeps its own texts and later counts are not
    // narrowed. The copy still points to the same holders, so positions read here serve build_rows
    // too.
    narrowed.title_contains = search.title.trimmed();
    narrowed.counterparty_contains = search.counterparty.trimmed();
    // The status and date criteria have not been applied yet, so the search must still run over
    // the result.
    return apply_search(cases_for_filter(narrowed, filter), search);
}

// Legal staff can see a resubmission flag while a case is open and not at an approval or manager
// review; a requester sees a return flag only while the case waits for them. build_rows and
// flag_text both ask here, so the ids that are read and the flags that are shown follow one rule.
bool InlineListModel::may_carry_flag(bool is_legal, const Request& req) {
    if (is_legal)
        return req.status != Status::COMPLETED && req.status != Status::READY_FOR_APPROVAL &&
               req.status != Status::LEGAL_MANAGER_REVIEW;
    return req.status == Status::REQUESTER_WAITING;
}

// Joins a badge with the short form of its reason in full-width brackets: for legal,
// "revised_file" gives the resubmitted badge followed by the revised-file text. A missing or empty
// entry gives no flag, and an unknown reason is shown by its code. The caller needs to fill only
// the map for its own side.
QString InlineListModel::flag_text(bool is_legal, const Request& req,
                                   const QMap<QString, QString>& resubmissions,
                                   const QMap<QString, QString>& expectations) {
    if (!may_carry_flag(is_legal, req)) return {};
    if (is_legal) {
        const auto it = resubmissions.constFind(req.request_id);
        if (it == resubmissions.constEnd() || it->isEmpty()) return {};
        static const QHash<QString, QString> shorts = {
            {QStringLiteral("revised_file"), S::TOP_BADGE_RESUB_REVISED},
            {QStringLiteral("explanation_only"), S::TOP_BADGE_RESUB_EXPLANATION},
        };
        return S::TOP_BADGE_LEGAL_RESUBMITTED + u'（' + short_or_code(*it, shorts) + u'）';
    }
    const auto it = expectations.constFind(req.request_id);
    if (it == expectations.constEnd() || it->isEmpty()) return {};
    static const QHash<QString, QString> shorts = {
        {QStringLiteral("must_revise"), S::TOP_BADGE_EXP_MUST_REVISE},
        {QStringLiteral("explanation_ok"), S::TOP_BADGE_EXP_EXPLANATION},
        {QStringLiteral("either_ok"), S::TOP_BADGE_EXP_EITHER},
    };
    return S::TOP_BADGE_SALES_RETURNED + u'（' + short_or_code(*it, shorts) + u'）';
}

// Makes one row for each case, in the order given. The flag and workflow tables are read in bulk
// beforehand, not once per row. If those reads fail, the rows are still built and the cells that
// depend on them stay blank.
std::vector<CaseRow> InlineListModel::build_rows(const ListContext& ctx,
                                                 const std::vector<Request>& cases,
                                                 const QDate& today) {
    QMap<QString, QString> expectations;
    QMap<QString, QString> resubmissions;
    QHash<qint64, WorkflowCells> cells;
    try {
        read_with(ctx, [&](intake::Connection& db) {
            // Only the table the flag reads, only for the rows whose status can show a flag.
            QStringList flagged;
            for (const Request& r : cases)
                if (may_carry_flag(ctx.is_legal, r)) flagged << r.request_id;
            if (ctx.is_legal)
                resubmissions = intake::StatusRepo::latest_resubmission_map(db, flagged);
            else
                expectations = intake::ReturnNoteRepo::latest_expectation_map(db, flagged);
            QList<WorkflowCellQuery> queries;
            queries.reserve(static_cast<qsizetype>(cases.size()));
            for (const Request& r : cases) queries.push_back({r.id, r.status});
            // With a holder, the cells come from the same positions the filters used, so a case's
            // cells agree with the reason it is listed. The return leaves only the lambda; the
            // rows are still built below.
            if (ctx.routing) {
                cells = workflow_cells_at(routing_of(ctx)->positions(), queries, ctx.current_role);
                return;
            }
            // Caught apart from the flag read, so missing workflow tables blank the workflow cells
            // and nothing else.
            try {
                cells = read_workflow_cells(db, queries, ctx.current_role);
            } catch (const std::exception& e) {
                qCDebug(lcInlineList) << "workflow cells read failed:" << e.what();
            }
        });
    } catch (const std::exception& e) {
        qCDebug(lcInlineList) << "row tables read failed:" << e.what();
    }
    std::vector<CaseRow> rows;
    rows.reserve(cases.size());
    int position = 0;
    ContractTypeLabels labels(*ctx.cfg);
    for (const Request& r : cases) {
        BaseRow b = base_row(labels, r, today);
        CaseRow row = std::move(b.row);
        // A case without an entry gets default cells.
        const WorkflowCells wf = cells.value(r.id);
        row.values.reserve(5 + b.tail.size());
        row.values << QStringLiteral("●") << wf.wf << wf.step << b.unread
                   << flag_text(ctx.is_legal, r, resubmissions, expectations);
        row.values += b.tail;
        // Positions count from 0, so the second, fourth and sixth rows carry the tag.
        if (position % 2 == 1) row.tags << QStringLiteral("row_odd");
        rows.push_back(std::move(row));
        ++position;
    }
    return rows;
}

}  // namespace varrow::ui
