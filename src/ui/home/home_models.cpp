/*
 * Defines the cards of the legal and approver homes and computes the numbers on them. Both
 * read_counts() functions return a map keyed by card key, combining database summaries with
 * routing or waiting-case checks where a status alone does not tell whose turn it is. Failures in
 * those extra checks are logged and replaced by a simpler value, while failures of the main
 * summary read reach the caller.
 */
#include "ui/home/home_models.h"

#include <QLoggingCategory>
#include <QSet>
#include <algorithm>

#include "access/auth_service.h"
#include "intake/repository.h"
#include "workflow/role_routing.h"
#include "workflow/workflow_bridge_service.h"
#include "ui/shell/theme.h"

Q_LOGGING_CATEGORY(lcHomes, "ui.home")

namespace varrow::ui {

using intake::Request;
using intake::Status;
namespace th = theme;

HomeLegalModel::HomeLegalModel(bool legal_manager)
    : legal_manager_(legal_manager),
      selection_(card_specs(legal_manager), std::nullopt, filters::ALL,
                 QStringLiteral("全案件")) {}

std::vector<CardSpec> HomeLegalModel::card_specs(bool legal_manager) {
    // The lmr card alone depends on the role: the legal manager filters by LEGAL_MANAGER_WAITING,
    // everyone else by the plain status. read_counts() makes the same distinction for the card's
    // number.
    return {
        {"received", "新着未着手", th::CLR_STATUS_DANGER_BG, th::CLR_STATUS_DANGER,
         Status::RECEIVED, "新着未着手案件"},
        {"in_review", "レビュー中", th::CLR_STATUS_INFO_BG, th::CLR_STATUS_INFO, Status::IN_REVIEW,
         "レビュー中案件"},
        {"rqst_wait", "営業対応待ち", th::CLR_STATUS_OK_BG, th::CLR_STATUS_OK,
         Status::REQUESTER_WAITING, "営業対応待ち案件"},
        {"lmr", "責任者承認待ち", th::CLR_STATUS_WARN_BG, th::CLR_STATUS_WARN,
         legal_manager ? filters::LEGAL_MANAGER_WAITING : Status::LEGAL_MANAGER_REVIEW,
         "責任者承認待ち案件"},
        {"lq", "法務質問中", th::CLR_STATUS_WARN_BG, th::CLR_STATUS_WARN, Status::LEGAL_QUESTION,
         "法務質問中案件"},
        {"overdue", "期限超過", th::CLR_STATUS_DANGER_BG, th::CLR_STATUS_DANGER, filters::OVERDUE,
         "期限超過案件"},
        {"unread", "新着ファイル", th::CLR_STATUS_INFO_BG, th::CLR_STATUS_INFO, filters::UNREAD,
         "新着ファイルあり"},
    };
}

const QStringList& HomeLegalModel::first_row() {
    static const QStringList keys = {"received", "in_review", "rqst_wait", "lmr"};
    return keys;
}

QString HomeLegalModel::title() const {
    return legal_manager_ ? QStringLiteral("法務責任者ホーム") : QStringLiteral("法務担当者ホーム");
}

// Takes the cases in LEGAL_MANAGER_REVIEW and counts those that the routing assigns to the current
// session. With five such cases, two of them accepted by the routing, the result is 2.
int HomeLegalModel::legal_manager_lmr_count(const ListContext& ctx) {
    const std::optional<access::UserSession> session = access::get_current_session();
    intake::RequestListFilter in_review;
    in_review.status = Status::LEGAL_MANAGER_REVIEW;
    return read_with(ctx, [&](intake::Connection& db) {
        const std::vector<Request> cases = intake::RequestRepo::list_keys(db, true, in_review);
        const std::shared_ptr<const workflow::CaseRouting> routing = routing_of(ctx);
        int n = 0;
        for (const Request& r : cases)
            if (routing->should_show_lmr_for_legal_manager(r.id, session)) ++n;
        return n;
    });
}

QMap<QString, int> HomeLegalModel::read_counts(const ListContext& ctx) {
    QMap<QString, int> by_status;
    QMap<QString, int> out;
    read_with(ctx, [&](intake::Connection& db) {
        // Collected into a map first because the query reports by status while the cards have keys
        // of their own.
        for (const auto& [code, n] : intake::SummaryRepo::count_by_status(db, true))
            by_status[code] = n;
        out["overdue"] = intake::SummaryRepo::count_overdue(db, true);
        out["unread"] = intake::SummaryRepo::count_unread_uploads(db);
    });
    // value() yields 0 for a status the query did not report, so each card gets a number even when
    // it has no cases.
    out["received"] = by_status.value(Status::RECEIVED);
    out["in_review"] = by_status.value(Status::IN_REVIEW);
    out["rqst_wait"] = by_status.value(Status::REQUESTER_WAITING);
    out["lmr"] = by_status.value(Status::LEGAL_MANAGER_REVIEW);
    out["lq"] = by_status.value(Status::LEGAL_QUESTION);
    // The role comes from the context because this function is static and cannot see
    // legal_manager_.
    if (ctx.current_role == QStringLiteral("legal_manager")) {
        // The plain status count is already in place, so a failure here keeps that number and the
        // other cards stay usable.
        try {
            out["lmr"] = legal_manager_lmr_count(ctx);
        } catch (const std::exception&) {
            qCDebug(lcHomes) << "LMR count adjustment for legal_manager failed; falling back to "
                                "naive status count";
        }
    }
    return out;
}

// This home opens with the waiting card selected, so the filter and title given here have to agree
// with that card's entry in card_specs().
HomeApproverModel::HomeApproverModel()
    : selection_(card_specs(), QStringLiteral("rfa_waiting"), filters::APPROVER_WAITING,
                 QStringLiteral("決裁待ち案件")) {}

std::vector<CardSpec> HomeApproverModel::card_specs() {
    return {
        {"rfa_waiting", "決裁待ち", th::CLR_STATUS_WARN_BG, th::CLR_STATUS_WARN,
         filters::APPROVER_WAITING, "決裁待ち案件"},
        {"returned", "差戻し後進行中", th::CLR_STATUS_INFO_BG, th::CLR_STATUS_INFO,
         filters::APPROVER_RETURNED, "差戻し後進行中案件"},
        {"overdue", "期限超過", th::CLR_STATUS_DANGER_BG, th::CLR_STATUS_DANGER, filters::OVERDUE,
         "期限超過案件"},
        {"completed", "完了済み", th::CLR_STATUS_NEUTRAL_BG, th::CLR_STATUS_NEUTRAL,
         Status::COMPLETED, "完了済み案件"},
    };
}

// Counts the waiting cases in two groups, intermediate and final steps. A failed read is logged
// and gives 0 for both, so the caller cannot tell it from having nothing to approve.
HomeApproverModel::WaitingCounts HomeApproverModel::waiting_counts(const ListContext& ctx) {
    WaitingCounts counts;
    WaitingSplit split;
    try {
        split = approver_waiting_cases(ctx);
    } catch (const std::exception& e) {
        qCDebug(lcHomes) << "waiting candidates read failed:" << e.what();
        return counts;
    }
    // Without a session nobody is the assignee of a step: only the cases of the two waiting
    // statuses count.
    const bool any_status = access::current_session_ptr() != nullptr;
    // With a session every case in the split counts. Without one, a group holding one
    // READY_FOR_APPROVAL, one LEGAL_MANAGER_REVIEW and one IN_REVIEW case counts as 2.
    const auto count = [&](const std::vector<Request>& cases) {
        return static_cast<int>(std::count_if(cases.begin(), cases.end(), [&](const Request& r) {
            return any_status || r.status == Status::READY_FOR_APPROVAL ||
                   r.status == Status::LEGAL_MANAGER_REVIEW;
        }));
    };
    counts.intermediate = count(split.intermediate);
    counts.final = count(split.final);
    return counts;
}

QMap<QString, int> HomeApproverModel::read_counts(const ListContext& ctx) {
    bool active = false;
    intake::SummaryRepo::ApproverCounts cards;
    read_with(ctx, [&](intake::Connection& db) {
        active = workflow::is_approval_step_active(workflow::get_settings_safe(*ctx.cfg, db));
        // A sent-back case is counted as its list shows it, so a hidden sensitive one never is.
        cards = intake::SummaryRepo::count_approver_cards(db, ctx.is_legal);
    });
    QMap<QString, int> out;
    // Completed cases are reported whether or not the approval step is active.
    out["completed"] = cards.completed;
    // With the approval step switched off, the other three cards are set to 0 and the waiting
    // cases are not read at all. When it is on, two intermediate and three final cases make a
    // waiting count of 5.
    if (active) {
        const WaitingCounts w = waiting_counts(ctx);
        out["rfa_waiting"] = w.intermediate + w.final;
        out["returned"] = cards.returned;
        out["overdue"] = cards.overdue;
    } else {
        out["rfa_waiting"] = 0;
        out["returned"] = 0;
        out["overdue"] = 0;
    }
    return out;
}

}  // namespace varrow::ui
