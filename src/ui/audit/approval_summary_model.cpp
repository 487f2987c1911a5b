/*
 * Holds the state and texts behind the approval screen: the chosen decision, its category list
 * with a selected index, the last template handed out and the figures of the last summary load.
 * Picking a decision or a preset refills the list, and the template rule then reads the selected
 * key, so it has to be called after the pick. Saving runs in two stages: save() writes the
 * decision and parks a follow-up step, and finish_save() runs that step once the caller has
 * refreshed its display. Methods that load or write case data first ask the session tie and give
 * an empty result or a login notice when it no longer holds.
 */
#include "ui/audit/approval_summary_model.h"

#include <QLoggingCategory>

#include "access/auth_service.h"
#include "engine/layer1_intake/apps/styles.h"
#include "engine/layer5_execution/audit_diff_record.h"
#include "engine/layer5_execution/audit_pack_builder.h"
#include "ui/shell/app_model.h"
#include "util/errors.h"

Q_LOGGING_CATEGORY(lcApprovalSummaryWindow, "approval_summary")

namespace varrow::ui::audit_windows {

using engine::COLORS;

// The codes are what save() writes and what the category lookup compares; the labels are display
// text. The window lays out its radio buttons in this order and names them after the codes.
const std::vector<DecisionOption> _DECISION_OPTIONS = {
    {QStringLiteral("approved"), QStringLiteral("承認")},
    {QStringLiteral("conditional"), QStringLiteral("条件付き承認")},
    {QStringLiteral("rejected"), QStringLiteral("差戻し")},
    {QStringLiteral("pending"), QStringLiteral("保留")},
};

// A preset's category has to be a key in the list of its own decision, otherwise fill_labels falls
// back to the first label. The window also builds the button's object name from the category, so
// two presets sharing one would share a name.
const std::vector<QuickPreset> QUICK_PRESETS = {
    {QStringLiteral("承認(標準)"), QStringLiteral("approved"), QStringLiteral("standard_contract")},
    {QStringLiteral("差戻し(リスク)"), QStringLiteral("rejected"), QStringLiteral("risk_too_high")},
    {QStringLiteral("保留(情報待ち)"), QStringLiteral("pending"), QStringLiteral("awaiting_info")},
};

namespace {

const QString CONDITIONAL = QStringLiteral("conditional");

// Returns a reference, so a decision without a list needs an object that outlives the call: the
// static empty vector. Callers can then loop without a special case and end up with no labels.
const std::vector<engine::ReasonCategory>& categories_of(const QString& decision) {
    static const std::vector<engine::ReasonCategory> none;
    for (const auto& [code, list] : engine::APPROVAL_REASON_CATEGORIES)
        if (code == decision) return list;
    return none;
}

QString next_action_label(const QString& decision) {
    const auto na = engine::get_next_action_for_decision(decision);
    return na ? na->label : QString();
}

// The mark comes on top of n: a text of 450 cut at 400 gives 401 characters, while one of exactly
// 400 stays whole.
QString cut(const QString& text, int n) { return text.size() > n ? text.left(n) + "…" : text; }

}  // namespace

// Strips line feeds and carriage returns from the end only, so "abc \n\n" becomes "abc " with its
// space kept. Breaks inside the text stay, and a text of nothing but breaks becomes empty.
QString reason_without_trailing_breaks(const QString& text) {
    qsizetype end = text.size();
    while (end > 0 && (text[end - 1] == '\n' || text[end - 1] == '\r')) --end;
    return text.left(end);
}

QString effective_user_name(const QString& entry_text) {
    const QString name = entry_text.trimmed();
    return name.isEmpty() ? QStringLiteral("system") : name;
}

// Sets the decision but leaves the label list empty and the index at -1. Until change_decision or
// apply_quick has run, category_key() is therefore empty and a save would carry no category.
ApprovalSummaryModel::ApprovalSummaryModel(const QString& case_id)
    : case_id_(case_id), decision_(engine::last_saved_decision()) {}

// Rebuilds the labels and picks the index in one pass. With three categories and the preferred key
// on the second, the index becomes 1; with an unknown or empty key it becomes 0; with no
// categories it stays -1.
void ApprovalSummaryModel::fill_labels(const QString& decision, const QString& preferred_key) {
    labels_.clear();
    category_index_ = -1;
    const auto& list = categories_of(decision);
    for (int i = 0; i < static_cast<int>(list.size()); ++i) {
        labels_ << list[i].label;
        if (!preferred_key.isEmpty() && list[i].key == preferred_key) category_index_ = i;
    }
    // -1 here means that no key matched. The check on labels_ keeps the index from pointing into
    // an empty list, which category_label() would then read.
    if (category_index_ < 0 && !labels_.isEmpty()) category_index_ = 0;
}

// The remembered category may belong to another decision; its key is then not found in the new
// list and the first label is taken.
void ApprovalSummaryModel::change_decision(const QString& decision) {
    decision_ = decision;
    fill_labels(decision, engine::last_saved_reason_category());
}

void ApprovalSummaryModel::apply_quick(const QuickPreset& preset) {
    decision_ = preset.decision;
    fill_labels(preset.decision, preset.category);
}

// Keeps the rule that category_index_ is either -1 or a valid position in labels_. With three
// labels, 0 to 2 are accepted, and 3 or -1 clears the selection.
void ApprovalSummaryModel::select_category(int index) {
    category_index_ = index >= 0 && index < labels_.size() ? index : -1;
}

QString ApprovalSummaryModel::category_label() const {
    return category_index_ >= 0 ? labels_[category_index_] : QString();
}

// Goes back from label to key through the list of decision_. This works because decision_ and
// labels_ are changed together in change_decision and apply_quick. Labels should be unique within
// a decision, since the first match wins.
QString ApprovalSummaryModel::category_key() const {
    const QString label = category_label();
    if (label.isEmpty()) return {};
    for (const auto& c : categories_of(decision_))
        if (c.label == label) return c.key;
    return {};
}

// Writes over the area when it is empty or still holds the last template unchanged. If template A
// was inserted and the user then picks another category, A is replaced by B; once the user has
// edited A, nullopt leaves the edit alone.
std::optional<QString> ApprovalSummaryModel::apply_template(const QString& area_text) {
    const QString current = reason_without_trailing_breaks(area_text);
    // The comparison uses the text without trailing breaks, so an Enter typed after a template
    // does not make it count as edited.
    if (!current.isEmpty() && current != last_template_) return std::nullopt;
    const QString key = category_key();
    const auto it = engine::DEFAULT_REASON_TEXT.find(key);
    // A category without a template gives an empty string, not nullopt: the old template is then
    // cleared from the area, and the empty value becomes the new reference.
    last_template_ = it == engine::DEFAULT_REASON_TEXT.end() ? QString() : it->second;
    return last_template_;
}

// Also feeds guidance_text(), which reads display_, so the guidance should be refreshed after this
// call.
ColouredText ApprovalSummaryModel::load_summary() {
    if (!session_.holds()) {
        // Figures of an ended session are dropped, so display_data() no longer hands them out.
        display_.reset();
        return {texts::NOT_LOGGED_IN, COLORS.text_muted};
    }
    // Both loads go into locals first. If either throws, display_ keeps its earlier figures and is
    // not left half replaced.
    engine::ApprovalDisplayData d;
    std::optional<engine::CaseReviewSummary> row;
    try {
        d = engine::collect_approval_display_data(case_id_);
        row = engine::load_case_review_summary(case_id_);
    } catch (const std::exception& e) {
        qCWarning(lcApprovalSummaryWindow).noquote() << "summary load failed:" << util::error_text(e);
        return {approval_text::SUMMARY_ERROR, COLORS.text};
    }
    display_ = d;
    // display_ is already set here, so a case without a review still passes its figures on to the
    // guidance.
    if (!d.review_log_id) return {approval_text::NO_REVIEW, COLORS.text_muted};
    const QString when = d.reviewed_at && d.reviewed_at->isValid()
                             ? d.reviewed_at->toString(QStringLiteral("yyyy-MM-dd HH:mm"))
                             : approval_text::NO_TIME;
    // Each arg() call fills the lowest-numbered marker left, so the order of the calls has to
    // follow the numbers. Counts of 12, 2, 3 and 7 read "条項12 H2 M3 L7".
    QString first = QStringLiteral("最新: %1  条項%2 H%3 M%4 L%5")
                        .arg(when)
                        .arg(d.clause_count)
                        .arg(d.high_count)
                        .arg(d.medium_count)
                        .arg(d.low_count);
    QString second = QStringLiteral("  未対応%1/修正依頼%2/許容%3/保留%4  HIGH未対応:%5")
                         .arg(d.open)
                         .arg(d.revise)
                         .arg(d.accepted)
                         .arg(d.pending)
                         .arg(d.high_open);
    if (row && row->approval_status && !row->approval_status->isEmpty())
        second += QStringLiteral("  承認判断: ") + engine::approval_status_display(*row->approval_status);
    return {first + "\n" + second, COLORS.text};
}

// Collects up to three hints, one per line. The history hint and the wording hint exclude each
// other, as they depend on whether the current decision is conditional.
QString ApprovalSummaryModel::guidance_text() const {
    if (!session_.holds()) return {};
    QStringList lines;
    try {
        // The history is looked up just for a non-conditional decision. A failed lookup costs this
        // one hint, and the others are still added.
        if (decision_ != CONDITIONAL &&
            engine::load_past_conditional_summary({case_id_}).count(case_id_) > 0)
            lines << QStringLiteral("条件付き承認履歴があります。条件の反映有無を確認してください。");
    } catch (const std::exception& e) {
        qCDebug(lcApprovalSummaryWindow).noquote() << "guidance:" << util::error_text(e);
    }
    if (decision_ == CONDITIONAL)
        lines << QStringLiteral("条件内容が具体的な修正指示になっているか確認してください。");
    // Before the first successful load_summary() there are no figures and this part is skipped.
    // With 3 HIGH clauses of which 2 are open, the first hint appears with 2; with 3 and none
    // open, the second; with no HIGH clause, neither.
    if (display_) {
        if (display_->high_open > 0)
            lines << QStringLiteral("HIGH未対応 %1 件あります。主要リスク条項を確認してください。")
                         .arg(display_->high_open);
        else if (display_->high_count > 0)
            lines << QStringLiteral("HIGH条項があります（対応済）。対応内容を確認してください。");
    }
    return lines.join('\n');
}

std::optional<QString> ApprovalSummaryModel::conditions_text(const QString& decision,
                                                             const QString& reason,
                                                             const QString& next_action_label,
                                                             const QString& category_label) {
    // nullopt hides the block, whereas a conditional decision gets some text in any case: if
    // reason, next step and category are all empty, the placeholder line asks for the details.
    if (decision != CONDITIONAL) return std::nullopt;
    QStringList lines;
    if (!reason.isEmpty()) lines << QStringLiteral("修正内容: ") + cut(reason, 400);
    if (!next_action_label.isEmpty()) lines << QStringLiteral("次のステップ: ") + next_action_label;
    if (!category_label.isEmpty()) lines << QStringLiteral("区分: ") + category_label;
    if (lines.isEmpty()) lines << QStringLiteral("（条件の詳細を理由欄に入力してください）");
    return lines.join('\n');
}

std::optional<QString> ApprovalSummaryModel::conditions_for_current_decision() const {
    if (decision_ != CONDITIONAL) return std::nullopt;
    return QStringLiteral("次のステップ: ") + next_action_label(CONDITIONAL);
}

std::optional<QString> ApprovalSummaryModel::initial_conditions() const {
    if (!session_.holds()) return std::nullopt;
    try {
        const auto logs = engine::load_approval_decision_logs(case_id_);
        // The logs are read as newest first, so front() is the decision in force. A newer decision
        // of another kind hides older conditions here; previous_conditions_text() covers that
        // case.
        if (logs.empty() || logs.front().decision != CONDITIONAL) return std::nullopt;
        const auto& newest = logs.front();
        return conditions_text(CONDITIONAL, newest.reason, next_action_label(CONDITIONAL),
                               engine::approval_reason_category_label_or_empty(newest.reason_category));
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

std::optional<QString> ApprovalSummaryModel::previous_conditions_text() const {
    if (!session_.holds()) return std::nullopt;
    try {
        const auto logs = engine::load_approval_decision_logs(case_id_);
        // Complements initial_conditions(): a newest decision that is conditional is shown there,
        // so nothing is given here.
        if (logs.empty() || logs.front().decision == CONDITIONAL) return std::nullopt;
        // Starts at 1 because entry 0 was just found not to be conditional. For approved,
        // rejected, conditional, conditional, the entry at index 2 is used and the older one is
        // ignored.
        for (std::size_t i = 1; i < logs.size(); ++i) {
            if (logs[i].decision != CONDITIONAL) continue;
            const QString summary =
                logs[i].reason.isEmpty()
                    ? engine::approval_reason_category_label_or_empty(logs[i].reason_category)
                    : cut(logs[i].reason, 60);
            QString text = QStringLiteral("前回判定: 条件付き承認");
            if (!summary.isEmpty()) text += QStringLiteral("\n前回条件要旨: ") + summary;
            return text;
        }
    } catch (const std::exception&) {
    }
    return std::nullopt;
}

// No record at all gives no warning, while a record whose status is missing, not a string or empty
// is treated as pending and does warn. Any status other than pending and confirmed gives nothing.
std::optional<QString> ApprovalSummaryModel::_get_diff_approval_warning() const {
    if (!session_.holds()) return std::nullopt;
    try {
        const auto latest = engine::get_latest_diff_record(case_id_);
        if (!latest) return std::nullopt;
        QString status;
        const auto it = latest->find("approval_status");
        if (it != latest->end() && it->is_string())
            status = QString::fromStdString(it->get<std::string>());
        if (status.isEmpty()) status = QStringLiteral("pending");
        if (status == "pending")
            return QStringLiteral("・最新の差分比較結果が未確認です。このまま承認すると、変更差分の確認を経ていない可能性があります。");
        if (status == "confirmed")
            return QStringLiteral("・最新の差分比較結果は確認済みですが、承認済みではありません。");
    } catch (const std::exception& e) {
        qCWarning(lcApprovalSummaryWindow).noquote() << "comparison check failed:" << util::error_text(e);
    }
    return std::nullopt;
}

// Runs three independent checks and joins their lines into one question. They have separate error
// handling, so a lookup that throws is logged and adds no line, while the others still run.
std::optional<QString> ApprovalSummaryModel::pre_approval_question() const {
    if (!session_.holds()) return std::nullopt;
    QStringList lines;
    try {
        const auto d = engine::collect_approval_display_data(case_id_);
        if (d.high_open > 0)
            lines << QStringLiteral("・HIGH 条項が %1 件未対応のまま残っています。").arg(d.high_open);
    } catch (const std::exception& e) {
        qCWarning(lcApprovalSummaryWindow).noquote() << "HIGH check failed:" << util::error_text(e);
    }
    try {
        if (engine::get_audit_pack_history(case_id_).empty())
            lines << QStringLiteral("・Audit Pack がまだ生成されていません。");
    } catch (const std::exception& e) {
        qCWarning(lcApprovalSummaryWindow).noquote() << "audit pack check failed:" << util::error_text(e);
    }
    if (auto w = _get_diff_approval_warning()) lines << *w;
    if (lines.isEmpty()) return std::nullopt;
    return QStringLiteral("【警告】承認可として保存しようとしていますが、以下の問題があります:\n\n") +
           lines.join('\n') +
           QStringLiteral("\n\n「OK」を押すとそのまま承認可として保存します。\nAudit Pack "
                          "を先に生成する場合は「キャンセル」を押し、\nウィンドウ下部の「Audit Pack "
                          "を生成」ボタンをお使いください。");
}

// Writes first and builds the notice and conditions afterwards. A failed write returns early with
// saved false, leaving the remembered decision and the parked step untouched.
ApprovalSummaryModel::SaveResult ApprovalSummaryModel::save(const QString& area_text,
                                                            const QString& user_name,
                                                            const std::function<void()>& on_saved) {
    const QString decision = decision_;
    const QString reason = reason_without_trailing_breaks(area_text);
    const QString user = effective_user_name(user_name);
    const QString key = category_key();
    const QString label = category_label();
    SaveResult out;
    if (!session_.holds()) {
        out.notice = {texts::NOT_LOGGED_IN, COLORS.danger, 2000};
        return out;
    }
    try {
        // An empty key is passed as nullopt, so that "no category" stays distinct from a category
        // with an empty name.
        engine::save_approval_decision(case_id_, decision, reason, user,
                                       key.isEmpty() ? std::nullopt : std::optional<QString>(key));
    } catch (const std::exception& e) {
        qCCritical(lcApprovalSummaryWindow).noquote() << "decision save failed:" << util::error_text(e);
        out.notice = {approval_text::SAVE_FAILED, COLORS.danger, 2000};
        return out;
    }
    out.saved = true;
    // Comes after the write, so a failed save does not change what the next model starts from.
    engine::remember_saved_decision(decision, key);
    const auto na = engine::get_next_action_for_decision(decision);
    if (na) {
        QString text = approval_text::SAVED + QStringLiteral("\n次のアクション: ") + na->label +
                       QStringLiteral("（") + na->owner + QStringLiteral("）\n") + na->description;
        if (decision == CONDITIONAL && !label.isEmpty()) text += QStringLiteral("\n条件: ") + label;
        out.notice = {text, COLORS.success, 5000};
    } else {
        out.notice = {approval_text::SAVED_PLAIN, COLORS.success, 2000};
    }
    out.conditions = conditions_text(decision, reason, na ? na->label : QString(), label);
    // The step is parked, not run, so the caller can reload its views first. It holds copies of
    // decision, user and callback but a bare pointer to this model, which must therefore still
    // exist when finish_save() runs.
    pending_after_save_ = [this, decision, user, on_saved] {
        try {
            engine::update_case_status_for_decision(case_id_, decision, user);
        } catch (const std::exception& e) {
            qCWarning(lcApprovalSummaryWindow).noquote() << "case status step failed:" << util::error_text(e);
        }
        // A failed status update does not stop the callback, because the decision itself is
        // already written. The callback comes last, and nothing of the model is used after it.
        if (!on_saved) return;
        try {
            on_saved();
        } catch (const std::exception& e) {
            qCWarning(lcApprovalSummaryWindow).noquote() << "after-save callback failed:" << util::error_text(e);
        }
    };
    return out;
}

void ApprovalSummaryModel::finish_save() {
    // Moved to a local and cleared before it runs: a second finish_save() finds nothing to do, and
    // the function object survives even if the callback destroys this model. If the session has
    // ended, the step is dropped.
    auto step = std::move(pending_after_save_);
    pending_after_save_ = nullptr;
    if (step && session_.holds()) step();
}

// Loading errors are not caught here and reach the caller. A missing or invalid time leaves an
// empty cell, and the row is kept.
std::vector<DecisionHistoryRow> ApprovalSummaryModel::history_rows() const {
    std::vector<DecisionHistoryRow> rows;
    if (!session_.holds()) return rows;
    for (const auto& log : engine::load_approval_decision_logs(case_id_)) {
        rows.push_back({log.timestamp && log.timestamp->isValid()
                            ? log.timestamp->toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"))
                            : QString(),
                        log.user, engine::approval_status_display(log.decision),
                        engine::approval_reason_category_label_or_empty(log.reason_category),
                        log.reason});
    }
    return rows;
}

bool ApprovalSummaryModel::has_saved_pack() const {
    if (!session_.holds()) return false;
    return !engine::get_audit_pack_history(case_id_).empty();
}

QString ApprovalSummaryModel::audit_pack_button_text() const {
    if (!session_.holds()) return approval_text::PACK_BUILD;
    // The qualified name is needed: inside the class the member of the same name hides the free
    // function, and it takes no argument.
    return ui::audit_windows::audit_pack_button_text(case_id_);
}

QString audit_pack_button_text(const QString& case_id) {
    return engine::get_audit_pack_history(case_id).empty() ? approval_text::PACK_BUILD
                                                           : approval_text::PACK_OPEN;
}

// Success is nullopt and any text is an error to show, the login notice included. The result of
// build() is not kept; the call matters for whether it throws.
std::optional<QString> ApprovalSummaryModel::test_build_pack() const {
    if (!session_.holds()) return texts::NOT_LOGGED_IN;
    try {
        engine::AuditPackBuilder(case_id_).build();
    } catch (const std::exception& e) {
        return util::error_text(e);
    }
    return std::nullopt;
}

}  // namespace varrow::ui::audit_windows
