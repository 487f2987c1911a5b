/*
 * Decides from role, case status, approval flow type and the action registry which controls the
 * footer shows, and builds the Japanese texts of the decision area. The functions are static and
 * keep no state beyond constant lists, so they can be called in any order. The two key lists tie
 * the answers together: a status change that belongs to a listed action is taken out of the
 * drop-down, so the user makes that move through the action instead.
 */
#include "ui/case/action_footer_model.h"

#include "intake/models.h"
#include "workflow/workflow_models.h"

namespace varrow::ui {

using intake::Status;
using workflow::StepType;

namespace {
const QString FULL = QStringLiteral("full");
const QString SKIP_MANAGER = QStringLiteral("skip_manager");
const QString MANAGER_ONLY = QStringLiteral("manager_only");
const QString NO_APPROVAL = QStringLiteral("no_approval");
const QString ROLE_LEGAL = QStringLiteral("legal");
const QString ROLE_LM = QStringLiteral("legal_manager");
const QString ROLE_APPROVER = QStringLiteral("approver");
}  // namespace

const QStringList& ActionFooterModel::primary_keys() {
    static const QStringList keys = {
        QStringLiteral("legal_forward_to_manager"),
        QStringLiteral("legal_forward_to_approval"),
        QStringLiteral("legal_manager_start_review"),
        QStringLiteral("legal_manager_return_to_legal"),
        QStringLiteral("legal_manager_forward_to_approval"),
        QStringLiteral("legal_manager_withdraw_approval_to_legal"),
    };
    return keys;
}

// legal_return_to_sales is not a primary key, so buttons() never yields it, yet status_targets
// still drops its status change. Building on primary_keys() makes a newly added primary key wired
// as well.
const QStringList& ActionFooterModel::wired_keys() {
    static const QStringList keys = primary_keys() + QStringList{"legal_return_to_sales"};
    return keys;
}

// Any flow type other than skip_manager and no_approval, an unknown or empty one included, hides
// just legal_forward_to_approval. Under skip_manager that key is the one that stays, and the
// manager's hand-over keys go.
QStringList ActionFooterModel::excluded_keys(const QString& flow_type) {
    if (flow_type == SKIP_MANAGER)
        return {"legal_forward_to_manager", "legal_manager_return_to_legal",
                "legal_manager_forward_to_approval"};
    if (flow_type == NO_APPROVAL)
        return {"legal_forward_to_approval", "legal_manager_forward_to_approval"};
    return {"legal_forward_to_approval"};
}

std::vector<FooterAction> ActionFooterModel::buttons(const std::vector<FooterAction>& registry,
                                                     const QString& flow_type) {
    const QStringList excluded = excluded_keys(flow_type);
    std::vector<FooterAction> out;
    for (const auto& a : registry)
        if (a.visible && primary_keys().contains(a.key) && !excluded.contains(a.key))
            out.push_back(a);
    return out;
}

QStringList ActionFooterModel::status_targets(const QString& role, const QString& status,
                                              const QString& flow_type,
                                              const std::vector<FooterAction>* registry) {
    QStringList list = intake::allowed_targets(status);
    // For a manager under no_approval, allowed targets of LEGAL_MANAGER_REVIEW and one other
    // status become that other status followed by COMPLETED, which goes at the end and is not
    // added twice.
    if (role == ROLE_LM) {
        list.removeAll(Status::LEGAL_MANAGER_REVIEW);
        if (flow_type == NO_APPROVAL && !list.contains(Status::COMPLETED))
            list << Status::COMPLETED;
    } else if (role == ROLE_LEGAL && flow_type != SKIP_MANAGER) {
        list.removeAll(Status::READY_FOR_APPROVAL);
    }
    list.removeAll(Status::REQUESTER_WAITING);
    // Runs after the role rules, so it can also take out the COMPLETED appended above. The
    // action's visible flag plays no part: its visible_statuses decide whether it owns the change
    // at this status.
    if (registry) {
        for (const auto& a : *registry) {
            if (!wired_keys().contains(a.key) || !a.next_status) continue;
            if (a.visible_statuses.contains(status)) list.removeAll(*a.next_status);
        }
    }
    return list;
}

// At READY_FOR_APPROVAL the manager keeps the section while legal loses it; at COMPLETED both lose
// it.
bool ActionFooterModel::shows_status_section(const QString& role, const QString& status,
                                             bool suppressed, bool blocked) {
    if (role != ROLE_LEGAL && role != ROLE_LM) return false;
    if (status == Status::COMPLETED || suppressed || blocked) return false;
    return role == ROLE_LM || status != Status::READY_FOR_APPROVAL;
}

bool ActionFooterModel::shows_complete_button(bool managers_turn, const QString& flow_type) {
    return managers_turn && flow_type == NO_APPROVAL;
}

ActionFooterModel::DecisionArea ActionFooterModel::decision_area(const QString& role,
                                                                 const QString& status,
                                                                 bool suppressed,
                                                                 bool workflow_case,
                                                                 bool assigned_to_me) {
    // Tested first, so a suppressed step points to the dialog whatever the role or status.
    if (suppressed) return DecisionArea::WORKFLOW_DIALOG;
    if (role != ROLE_APPROVER || status != Status::READY_FOR_APPROVAL) return DecisionArea::NONE;
    // In a workflow case even the assigned approver gets NONE here; the legacy form is left to
    // cases outside a workflow.
    if (workflow_case) return assigned_to_me ? DecisionArea::NONE : DecisionArea::NOT_MY_STEP;
    return DecisionArea::LEGACY_FORM;
}

ActionFooterModel::DialogTexts ActionFooterModel::dialog_texts(const QString& step_type) {
    if (step_type == StepType::FINAL_APPROVAL)
        return {QStringLiteral("最終決裁 — ダイアログで行います"),
                QStringLiteral("承認 / 非承認 / 条件付承認 の判断を行います。承認すると案件が完了します。"),
                QStringLiteral("決裁ダイアログを開く")};
    return {QStringLiteral("中間承認 — ダイアログで行います"),
            QStringLiteral("同意 / 不同意 / 条件付同意 を回答します。同意しても案件は完了せず、"
                           "次ステップ（最終決裁）へ進みます。"),
            QStringLiteral("承認回答ダイアログを開く")};
}

QString ActionFooterModel::not_my_step_text(const QString& step_type) {
    static const std::vector<std::pair<QString, QString>> labels = {
        {StepType::DRAFT, QStringLiteral("起案")},
        {StepType::REVIEW, QStringLiteral("レビュー")},
        {StepType::APPROVAL, QStringLiteral("中間承認")},
        {StepType::FINAL_APPROVAL, QStringLiteral("最終決裁")},
        {StepType::AUDIT, QStringLiteral("監査")},
        {StepType::CUSTOM, QStringLiteral("任意ステップ")},
    };
    // Stays in place for a step type that the table lacks, so the sentence is still complete.
    QString label = QStringLiteral("不明");
    for (const auto& [code, text] : labels)
        if (code == step_type) label = text;
    return QStringLiteral("現在のステップ種別: ") + label +
           QStringLiteral("。本案件は他のロール / ユーザーが対応中です。"
                          "対応が進むと担当者の画面に操作ボタンが表示されます。");
}

QString ActionFooterModel::stale_memo_text(const QString& reason) {
    return QStringLiteral("⚠ 決裁資料が最新ではありません: ") + reason +
           QStringLiteral("\n営業担当者に決裁資料の再作成・再確定を依頼してください。");
}

}  // namespace varrow::ui
