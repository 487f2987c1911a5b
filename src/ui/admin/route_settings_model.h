#pragma once
// The approval route settings tab without widgets: the choices it holds, the rules that keep
// them consistent, the validation, the load with its approver list and last-update line, and
// the save with its audit event.
#include <QString>
#include <QStringList>
#include <optional>
#include <vector>

#include "access/auth_models.h"
#include "intake/config.h"

namespace varrow::ui {

namespace route_texts {
inline const QString ALL_REQUIRED = QStringLiteral("すべての設定を選択してください。");
inline const QString SAVED = QStringLiteral("承認経路設定を保存しました。");
inline const QString RULE_STANDARD = QStringLiteral(
    "分業運用モードでは「法務責任者→決裁者」「決裁者なし」フローは選択できません。");
inline const QString RULE_SINGLE =
    QStringLiteral("一人法務モードでは「法務担当→」起点のフローは選択できません。");
inline const QString RULE_NO_APPROVAL_FIXED =
    QStringLiteral("決裁者なしフローでは固定決裁者を指定できません。");
inline const QString RULE_FIXED_NEEDS_APPROVER = QStringLiteral("固定決裁者を選択してください。");
}  // namespace route_texts

struct ApproverChoice {
    qint64 user_id = 0;
    QString text;  // "{display_name} ({login_id})"
};

// Active users holding approver in any grant, in login-ID order.
std::vector<ApproverChoice> list_approver_users(const intake::AppConfig& cfg);

// The flows an operation mode allows; all four without a mode.
QStringList allowed_flows(const std::optional<QString>& mode);

// The messages of every rule that applies, joined by line breaks; empty when valid.
QString validate_route_settings(const std::optional<QString>& mode,
                                const std::optional<QString>& flow,
                                const std::optional<QString>& assign, bool require_legal_manager,
                                std::optional<qint64> default_approver_id);

struct RouteSaveResult {
    bool saved = false;
    QString error;
};

class RouteSettingsModel {
  public:
    // What the widgets show after a change.
    struct View {
        QStringList enabled_flows;
        bool assign_enabled = true;
        bool require_enabled = true;
    };

    // Reads the stored row, the approvers and the last-update line, then syncs.
    void load(const intake::AppConfig& cfg);

    void set_mode(const QString& mode);
    void set_flow(const QString& flow);
    void set_assign(const QString& assign);
    void set_require(bool on) { require_ = on; }
    void set_approver_index(int index) { approver_index_ = index; }

    // Keeps the choices consistent (a flow the mode does not allow moves to the first allowed;
    // no approver forces manual; skip_manager unticks the requirement).
    View sync();

    // Checks, then the row and approval_route_changed in one write transaction.
    RouteSaveResult save(const intake::AppConfig& cfg) const;

    const std::optional<QString>& mode() const { return mode_; }
    const std::optional<QString>& flow() const { return flow_; }
    const std::optional<QString>& assign() const { return assign_; }
    bool require_legal_manager() const { return require_; }
    int approver_index() const { return approver_index_; }
    const std::vector<ApproverChoice>& approvers() const { return approvers_; }
    const QString& last_update_line() const { return last_update_; }
    // The approver that a save stores: the selection under fixed, else none.
    std::optional<qint64> default_approver_id() const;

  private:
    std::optional<QString> mode_, flow_, assign_;
    bool require_ = true;
    int approver_index_ = -1;
    std::vector<ApproverChoice> approvers_;
    QString last_update_;
};

}  // namespace varrow::ui
