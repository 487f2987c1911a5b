/*
 * Supplies the requester home's cards, their counts and the rows of its document tab. The counts
 * group several case statuses under one card. For the tab, ringi_rows() reads the cases close to a
 * decision, fetches the latest memo for each, classifies it and drops those whose document is in
 * order. The case and memo reads are separate, so the cases can still be listed when the memos
 * cannot be read.
 */
#include "ui/home/home_requester_model.h"

#include <QLoggingCategory>

#include "engine/core/database.h"
#include "intake/repository.h"
#include "ui/shell/theme.h"
#include "util/errors.h"

Q_LOGGING_CATEGORY(lcRequesterHome, "ui.home_requester")

namespace varrow::ui {

using intake::Request;
using intake::Status;
namespace th = theme;

HomeRequesterModel::HomeRequesterModel()
    : selection_(card_specs(), std::nullopt, filters::ALL, QStringLiteral("全案件")) {}

// The keys must agree with the card row laid out in HomeRequesterFrame and with the entries
// read_counts() fills in.
std::vector<CardSpec> HomeRequesterModel::card_specs() {
    return {
        {"action", "要対応", th::CLR_STATUS_WARN_BG, th::CLR_STATUS_WARN, filters::REQUESTER_ACTION,
         "要対応案件"},
        {"my_step", "私の承認待ち", th::CLR_STATUS_DANGER_BG, th::CLR_STATUS_DANGER,
         filters::USER_ASSIGNED_STEP, "私の承認待ち案件"},
        {"legal_work", "法務確認中", th::CLR_STATUS_INFO_BG, th::CLR_STATUS_INFO,
         filters::LEGAL_WORK, "法務確認中案件"},
        {"decision", "決裁確認中", th::CLR_STATUS_OK_BG, th::CLR_STATUS_OK,
         Status::READY_FOR_APPROVAL, "決裁確認中案件"},
        {"completed", "完了", th::CLR_STATUS_NEUTRAL_BG, th::CLR_STATUS_NEUTRAL, Status::COMPLETED,
         "完了済み案件"},
    };
}

// The caller passes in the number of steps assigned to the user, because it cannot be derived from
// the status totals read here.
QMap<QString, int> HomeRequesterModel::read_counts(const ListContext& ctx,
                                                   std::optional<int> my_step_count) {
    QMap<QString, int> by_status;
    for (const auto& [code, n] : read_with(ctx, [](intake::Connection& db) {
             return intake::SummaryRepo::count_by_status(db, false);
         }))
        by_status[code] = n;
    QMap<QString, int> out;
    // Two statuses share this card: three cases in REQUESTER_WAITING and two in LEGAL_QUESTION
    // show as 5. A status with no cases adds 0.
    out["action"] = by_status.value(Status::REQUESTER_WAITING) +
                    by_status.value(Status::LEGAL_QUESTION);
    out["my_step"] = my_step_count.value_or(0);
    out["legal_work"] = by_status.value(Status::IN_REVIEW) +
                        by_status.value(Status::LEGAL_MANAGER_REVIEW);
    out["decision"] = by_status.value(Status::READY_FOR_APPROVAL);
    out["completed"] = by_status.value(Status::COMPLETED);
    return out;
}

QString HomeRequesterModel::reason_short(const QString& reason) {
    // Exactly 30 characters pass unchanged; 31 are cut to 30 plus an ellipsis, so the result is
    // never longer than 31.
    if (reason.size() <= 30) return reason;
    return reason.left(30) + QChar(0x2026);
}

// Maps a memo to a level, two texts and a colour. The order of the tests matters: staleness is
// checked before the status, so a final memo that has become stale is listed for redoing instead
// of passing as finished.
RingiState HomeRequesterModel::_classify_ringi_state(const std::optional<engine::LatestMemo>& memo) {
    if (!memo)
        return {"none", "稟議未作成", "稟議書（決裁資料）を作成してください", th::CLR_STATUS_DANGER};
    if (memo->is_stale) {
        const QString reason = reason_short(memo->stale_reason);
        return {"stale", "要再作成（stale）",
                reason.isEmpty() ? QStringLiteral("稟議書を再作成してください")
                                 : QStringLiteral("稟議書を再作成してください（%1）").arg(reason),
                th::CLR_STATUS_WARN};
    }
    if (memo->status == QStringLiteral("draft"))
        return {"draft", "下書きのみ（未確定）", "稟議書を確定版にしてください", th::CLR_STATUS_WARN};
    // "ok" is the level that ringi_rows() leaves out, so this entry needs neither an action text
    // nor a colour.
    if (memo->status == QStringLiteral("final")) return {"ok", "確定済", "", std::nullopt};
    // An unknown status is shown by name and treated as urgent, which keeps the case visible
    // instead of dropping it.
    return {"none", QStringLiteral("不明（%1）").arg(memo->status), "稟議書を確認してください",
            th::CLR_STATUS_DANGER};
}

QString HomeRequesterModel::ringi_tab_text(int listed) {
    if (listed > 0) return QStringLiteral("  稟議対応が必要 (%1)  ").arg(listed);
    return QStringLiteral("  稟議対応が必要  ");
}

// The nine columns are matched by position to the values set in ringi_rows().
const std::vector<ColumnSpec>& HomeRequesterModel::ringi_columns() {
    static const std::vector<ColumnSpec> cols = {
        {"lamp", "●", 30, 30, true, false},
        {"request_id", "案件ID", 130, 30, false, false, true},
        {"title", "案件名", 180, 30, false, true},
        {"type", "契約種別", 100, 30, false, true},
        {"dept", "部門", 80, 30, false, false},
        {"status", "ステータス", 120, 30, false, false},
        {"ringi_state", "稟議状態", 130, 30, false, false},
        {"next_action", "必要アクション", 180, 30, false, true},
        {"updated", "最終更新", 90, 30, false, false},
    };
    return cols;
}

std::vector<CaseRow> HomeRequesterModel::ringi_rows(const ListContext& ctx) {
    intake::RequestListFilter close_to_decision;
    // Each placeholder takes one entry of args, in order; adding a status means extending both
    // lines.
    close_to_decision.where.sql = QStringLiteral(" AND status IN (?, ?)");
    close_to_decision.where.args = {Status::LEGAL_MANAGER_REVIEW, Status::READY_FOR_APPROVAL};
    const std::vector<Request> kept = read_with(ctx, [&](intake::Connection& db) {
        return intake::RequestRepo::list_all(db, false, close_to_decision);
    });
    // Sized to the cases up front, so that after a failed memo read each memos[i] below still
    // exists. The entries are then empty, and each case is listed as having no document.
    std::vector<std::optional<engine::LatestMemo>> memos(kept.size());
    // With no cases there is nothing to look up, so no engine session is opened.
    if (!kept.empty()) {
        try {
            std::unique_ptr<engine::Session> session = engine::SessionLocal();
            QStringList ids;
            ids.reserve(static_cast<qsizetype>(kept.size()));
            // The ids keep the order of kept, because the results are paired with the cases by
            // index further down.
            for (const Request& r : kept) ids << r.request_id;
            memos = engine::get_latest_decision_memos(ids, session.get());
        } catch (const std::exception& e) {
            qCWarning(lcRequesterHome).noquote()
                << QStringLiteral("稟議タブ: decision_memo DB 読み取りスキップ\n") +
                       util::error_text(e);
        }
    }
    std::vector<CaseRow> rows;
    // Shared by all rows of this call rather than created for each one.
    ContractTypeLabels labels(*ctx.cfg);
    for (size_t i = 0; i < kept.size(); ++i) {
        const Request& r = kept[i];
        const RingiState state = _classify_ringi_state(memos[i]);
        // Skips only a final memo that is not stale; a draft, stale, missing or unknown one gets a
        // row.
        if (state.level == QStringLiteral("ok")) continue;
        CaseRow row;
        row.request_id = r.request_id;
        row.id = r.id;
        // The order is that of ringi_columns(), with the two texts from the classification just
        // before the date.
        row.values = {QStringLiteral("●"),
                      r.request_id,
                      r.title,
                      labels(r.contract_type),
                      r.requester_dept,
                      r.display_status(),
                      state.state_label,
                      state.action_label,
                      util::day_text(r.updated_at)};
        // The row's text takes the colour of its level.
        row.tags << (state.colour == th::CLR_STATUS_DANGER ? QStringLiteral("red")
                                                           : QStringLiteral("amber"));
        rows.push_back(std::move(row));
    }
    return rows;
}

}  // namespace varrow::ui
