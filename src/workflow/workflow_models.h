#pragma once
// Approval-flow templates: step types, assignee kinds, and the records of the template, step
// and return-rule tables, with the bundle in which a template is loaded, validated and saved.
#include <QDateTime>
#include <QString>
#include <QStringList>
#include <optional>
#include <utility>
#include <vector>

namespace varrow::workflow {

// The text of a code in a (code, text) table; the code itself when the table does not hold it.
QString code_text(const std::vector<std::pair<QString, QString>>& table, const QString& code);

struct StepType {
    static inline const QString DRAFT = QStringLiteral("draft");
    static inline const QString REVIEW = QStringLiteral("review");
    static inline const QString APPROVAL = QStringLiteral("approval");
    static inline const QString FINAL_APPROVAL = QStringLiteral("final_approval");
    static inline const QString AUDIT = QStringLiteral("audit");
    static inline const QString CUSTOM = QStringLiteral("custom");

    // Palette order of the builder.
    static inline const QStringList ALL = {DRAFT, REVIEW, APPROVAL, FINAL_APPROVAL, AUDIT, CUSTOM};

    static inline const std::vector<std::pair<QString, QString>> LABELS = {
        {DRAFT, QStringLiteral("起案")},    {REVIEW, QStringLiteral("レビュー")},
        {APPROVAL, QStringLiteral("承認")}, {FINAL_APPROVAL, QStringLiteral("最終決裁")},
        {AUDIT, QStringLiteral("監査")},    {CUSTOM, QStringLiteral("任意ステップ")},
    };
    static inline const std::vector<std::pair<QString, QString>> DESCRIPTIONS = {
        {DRAFT, QStringLiteral("案件を立ち上げるステップ")},
        {REVIEW, QStringLiteral("内容を確認するステップ")},
        {APPROVAL, QStringLiteral("承認可否を判断するステップ")},
        {FINAL_APPROVAL, QStringLiteral("最終的な決裁を行うステップ")},
        {AUDIT, QStringLiteral("監査記録を残すステップ")},
        {CUSTOM, QStringLiteral("用途を自由に決められるステップ")},
    };

    static bool is_valid(const QString& code) { return ALL.contains(code); }
    // The code itself when the table does not hold it.
    static QString label(const QString& code);
    static QString description(const QString& code);
    // The role a step of this type waits for (draft: requester, review: legal, approval and
    // final_approval: approver); empty for audit, custom and unknown types.
    static QString waiting_role(const QString& code);
};

struct AssigneeType {
    static inline const QString ROLE = QStringLiteral("role");
    static inline const QString USER = QStringLiteral("user");
    static inline const QString DEPARTMENT = QStringLiteral("department");
    static inline const QString DYNAMIC = QStringLiteral("dynamic");

    static inline const QStringList ALL = {ROLE, USER, DEPARTMENT, DYNAMIC};

    static inline const std::vector<std::pair<QString, QString>> LABELS = {
        {ROLE, QStringLiteral("役割で指定（例: 法務責任者）")},
        {USER, QStringLiteral("個人で指定（例: 山田太郎）")},
        {DEPARTMENT, QStringLiteral("部署で指定（例: 法務部）")},
        {DYNAMIC, QStringLiteral("案件ごとに実行時に決定")},
    };

    static bool is_valid(const QString& code) { return ALL.contains(code); }
    // The code itself when the table does not hold it.
    static QString label(const QString& code);
};

struct WorkflowTemplate {
    qint64 id = 0;  // 0 until saved
    QString template_key;
    QString name;
    QString description;
    bool is_default = false;
    bool is_active = true;
    int version = 1;
    std::optional<QDateTime> created_at;
    std::optional<QDateTime> updated_at;
};

struct WorkflowStep {
    qint64 id = 0;  // 0 until saved
    qint64 template_id = 0;
    int step_order = 0;
    QString step_key;
    QString step_name;
    QString step_type = StepType::REVIEW;
    QString assignee_type = AssigneeType::ROLE;
    QString assignee_value;
    bool required_flag = true;
    bool returnable_flag = true;
    bool comment_required_flag = false;
    bool attachment_required_flag = false;
    bool is_final_step = false;
    bool is_system_step = false;
    QString description;
    std::optional<QDateTime> created_at;
    std::optional<QDateTime> updated_at;
};

// An allowed return from one step to an earlier step of the same template.
struct WorkflowStepReturnRule {
    qint64 id = 0;
    qint64 template_id = 0;
    qint64 from_step_id = 0;
    qint64 to_step_id = 0;
    bool allowed_flag = true;
    std::optional<QDateTime> created_at;
    std::optional<QDateTime> updated_at;
    // Not stored: the step keys of the two ends, for rules made before their steps have ids.
    // When both are present they win over the ids.
    std::optional<QString> _from_step_key;
    std::optional<QString> _to_step_key;
};

struct WorkflowTemplateBundle {
    WorkflowTemplate template_;
    std::vector<WorkflowStep> steps;
    std::vector<WorkflowStepReturnRule> return_rules;
};

// The steps sorted by step_order; equal orders keep their order in the input.
std::vector<WorkflowStep> steps_in_order(const std::vector<WorkflowStep>& steps);

// The step with that id among the steps; none for no id or an id they do not hold.
std::optional<WorkflowStep> find_step(const std::vector<WorkflowStep>& steps,
                                      std::optional<qint64> id);

}  // namespace varrow::workflow
