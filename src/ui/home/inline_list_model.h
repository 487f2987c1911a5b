#pragma once
// The rules of the embedded case list, without widgets: which cases a filter value lists, how
// the search narrows them, and the text, flag and tags of each row.
#include <QDate>
#include <QHash>
#include <QMap>
#include <QString>
#include <QStringList>
#include <optional>
#include <vector>

#include "intake/config.h"
#include "intake/db.h"
#include "intake/models.h"
#include "workflow/role_routing.h"

namespace varrow::ui {

// Candidates split by the kind of approval they wait for, each case (by id) once; a
// READY_FOR_APPROVAL case without workflow counts as final.
struct WaitingSplit {
    std::vector<intake::Request> intermediate;
    std::vector<intake::Request> final;
};

// What the list reads of the main window at each refresh.
struct ListContext {
    const intake::AppConfig* cfg = nullptr;
    bool is_legal = false;
    std::optional<QString> current_role;
    QString current_user;
    // The search's title and counterparty texts (trimmed), given to every read of the cases so
    // the database narrows by them; the search applies them again with its other criteria.
    QString title_contains;
    QString counterparty_contains;
    // The refresh's read connection, when the refresh reads everything on one; without it each
    // read opens its own.
    intake::Connection* db = nullptr;
    // With db: the workflow positions, read at the first need and shared by the refresh's
    // copies of the context, as all its reads see one state of the database.
    std::shared_ptr<std::optional<workflow::CaseRouting>> routing;
    // With db: the cases waiting for the approver as approver_waiting_cases reads them without
    // a search text, read at the first need and shared the same way, so the approver's card
    // and list read them once.
    std::shared_ptr<std::optional<WaitingSplit>> approver_waiting;
};

// The routing of the context's cases: the refresh's, else read anew.
std::shared_ptr<const workflow::CaseRouting> routing_of(const ListContext& ctx);

// Runs read on the context's connection, else on a read connection of its own.
template <typename F>
auto read_with(const ListContext& ctx, F&& read) -> std::invoke_result_t<F, intake::Connection&> {
    if (ctx.db) return read(*ctx.db);
    return intake::readonly(*ctx.cfg, std::forward<F>(read));
}

// The search bar's inputs.
struct ListSearch {
    QString title;
    QString counterparty;
    QString status_label = QStringLiteral("すべて");
    QString created_from;
    QString created_to;
};

// The search bar's criteria, read once: a request passes when every given criterion holds.
class SearchCriteria {
  public:
    explicit SearchCriteria(const ListSearch& search);
    bool empty() const;
    bool matches(const intake::Request& r) const;

  private:
    QString title_;
    QString counterparty_;
    std::optional<QString> status_;
    std::optional<QDate> from_;
    std::optional<QDate> to_;
};

// One table row: the cell texts in column order and the row's tags; colours given here take
// the place of those of the tags.
struct CaseRow {
    QString request_id;
    qint64 id = 0;
    QStringList values;
    QStringList tags;
    std::optional<QString> foreground;
    std::optional<QString> background;
};

struct ColumnSpec {
    QString id;
    QString heading;
    int width = 0;
    int min_width = 0;
    bool centred = false;
    bool stretches = false;
    // An identifier or a short fixed label: the column is at least as wide as its widest text
    // and its heading in the list's font, never cut.
    bool fits_text = false;
};

namespace filters {
inline const QString ALL = QStringLiteral("__ALL__");
inline const QString ACTIVE = QStringLiteral("__ACTIVE__");
inline const QString MINE = QStringLiteral("__MINE__");
inline const QString OVERDUE = QStringLiteral("__OVERDUE__");
inline const QString UNREAD = QStringLiteral("__UNREAD__");
inline const QString REQUESTER_ACTION = QStringLiteral("__REQUESTER_ACTION__");
inline const QString LEGAL_WORK = QStringLiteral("__LEGAL_WORK__");
inline const QString USER_ASSIGNED_STEP = QStringLiteral("__USER_ASSIGNED_STEP__");
inline const QString APPROVER_RETURNED = QStringLiteral("__APPROVER_RETURNED__");
inline const QString APPROVER_WAITING = QStringLiteral("__APPROVER_WAITING__");
inline const QString LEGAL_MANAGER_WAITING = QStringLiteral("__LEGAL_MANAGER_WAITING__");
inline const QString WF_APPROVAL = QStringLiteral("__WF_APPROVAL__");
inline const QString WF_FINAL_APPROVAL = QStringLiteral("__WF_FINAL_APPROVAL__");
}  // namespace filters

// Lamp tag of a lamp colour: green, red, blue, amber or gray.
QString lamp_tag(const QString& lamp_color);
// The text colour and background of a row with these tags (first text colour declared wins).
struct RowStyle {
    QString foreground;
    std::optional<QString> background;
};
RowStyle row_style(const QStringList& tags);
// "approver", "legal_manager", "legal" or "sales".
QString case_screen_role(const std::optional<QString>& current_role, bool is_legal);
// The contract type's label, the key itself when the configuration has none; each key is
// looked up once per list.
class ContractTypeLabels {
  public:
    explicit ContractTypeLabels(const intake::AppConfig& cfg) : cfg_(cfg) {}
    QString operator()(const QString& type_key);

  private:
    const intake::AppConfig& cfg_;
    QHash<QString, QString> labels_;
};
// The deadline cell: format_eta, with "⚠ " before an overdue one.
QString eta_text(const intake::Request& req, const QDate& today);
QString created_text(const intake::Request& req);

// The cases of the filter values both lists understand ("__ALL__", "__ACTIVE__", "__MINE__",
// "__OVERDUE__", "__UNREAD__" and the status codes); none for any other value.
std::optional<std::vector<intake::Request>> basic_cases(const ListContext& ctx,
                                                        const QString& filter);
// The row both lists start from: lamp tag, unread tag and the cells from the request number on
// ("●" and the unread mark are put in front by the caller's column layout).
struct BaseRow {
    CaseRow row;
    QString unread;
    QStringList tail;  // request number, title, type, counterparty, status, deadline, requester,
                       // creation date
};
BaseRow base_row(ContractTypeLabels& labels, const intake::Request& req, const QDate& today);

WaitingSplit classify_waiting(const ListContext& ctx, std::vector<intake::Request> candidates);
// The cases waiting for an approval by the logged-in user (without a session: at any approval
// step): the READY_FOR_APPROVAL and LEGAL_MANAGER_REVIEW cases, then the open cases whose
// running instance stands at an approval or final-approval step, split by classify_waiting.
// A refresh reads them once for its card and its list (ListContext::approver_waiting).
// Throws when the two statuses' cases cannot be read; the step cases are left out when their
// reads fail.
WaitingSplit approver_waiting_cases(const ListContext& ctx);

class InlineListModel {
  public:
    static const std::vector<ColumnSpec>& columns();

    // The cases of a filter narrowed by the search. Throws when the cases cannot be read.
    static std::vector<intake::Request> read_cases(const ListContext& ctx, const QString& filter,
                                                   const ListSearch& search);
    // The filter's cases alone.
    static std::vector<intake::Request> cases_for_filter(const ListContext& ctx,
                                                         const QString& filter);
    static std::vector<intake::Request> apply_search(std::vector<intake::Request> cases,
                                                     const ListSearch& search);
    // The personal workflow steps of the logged-in user; never throws.
    static std::vector<intake::Request> _filter_user_assigned_workflow_steps(
        const ListContext& ctx);

    // Rows for the cases, with the two flag tables and the workflow cells read once.
    static std::vector<CaseRow> build_rows(const ListContext& ctx,
                                           const std::vector<intake::Request>& cases,
                                           const QDate& today = QDate::currentDate());
    // Whether the request's status lets its row show the flag of the list's kind.
    static bool may_carry_flag(bool is_legal, const intake::Request& req);
    static QString flag_text(bool is_legal, const intake::Request& req,
                             const QMap<QString, QString>& resubmissions,
                             const QMap<QString, QString>& expectations);

    // An ISO date from the first ten characters, or none.
    static std::optional<QDate> parse_bound(const QString& text);
};

}  // namespace varrow::ui
