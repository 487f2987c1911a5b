#pragma once
// Which controls the footer of the case screen offers: the common-action buttons, the status
// drop-down's targets, the "完了にする" button and the decision area. Plain rules, no widgets.
#include <QString>
#include <QStringList>
#include <optional>
#include <vector>

namespace varrow::ui {

// What the footer needs to know of one common action of the registry.
struct FooterAction {
    QString key;
    QString label;
    QString description;
    std::optional<QString> next_status;
    QStringList visible_statuses;  // empty: any status
    QStringList step_types;        // empty: any step
    QStringList roles;             // empty: any
    // As the registry's get_available_actions answers for the case.
    bool visible = false;
};

class ActionFooterModel {
  public:
    // The actions offered as buttons, and those whose status changes the list leaves out.
    static const QStringList& primary_keys();
    static const QStringList& wired_keys();
    // The primary keys the approval flow type hides.
    static QStringList excluded_keys(const QString& flow_type);

    // The buttons, in the registry's order: visible primary actions the flow type keeps.
    static std::vector<FooterAction> buttons(const std::vector<FooterAction>& registry,
                                             const QString& flow_type);
    // The targets of the status drop-down (codes), in ALLOWED_TRANSITIONS order. Without a
    // registry (nullptr) the owned changes stay in the list.
    static QStringList status_targets(const QString& role, const QString& status,
                                      const QString& flow_type,
                                      const std::vector<FooterAction>* registry);

    // The status-change section shows (legal and legal_manager only).
    static bool shows_status_section(const QString& role, const QString& status, bool suppressed,
                                     bool blocked);
    // "完了にする": the manager's turn under no_approval.
    static bool shows_complete_button(bool managers_turn, const QString& flow_type);

    enum class DecisionArea { NONE, WORKFLOW_DIALOG, NOT_MY_STEP, LEGACY_FORM };
    static DecisionArea decision_area(const QString& role, const QString& status, bool suppressed,
                                      bool workflow_case, bool assigned_to_me);
    struct DialogTexts {
        QString heading;
        QString description;
        QString button;
    };
    // The suppressed decision step's texts by step type (final_approval, else approval).
    static DialogTexts dialog_texts(const QString& step_type);
    static QString not_my_step_text(const QString& step_type);
    // The stale-memo band's text.
    static QString stale_memo_text(const QString& reason);
};

}  // namespace varrow::ui
