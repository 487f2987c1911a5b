#pragma once
// The approval-flow builder without widgets: the template being edited, its usage by running
// cases, the selected step (by id, else by key), the step operations and return-rule toggles,
// the card, value-list, banner, footer and message texts, and the template operations through
// the template services. The frame asks the questions and draws what this answers.
#include <QSet>
#include <QString>
#include <QStringList>
#include <QVariant>
#include <optional>
#include <vector>

#include "intake/config.h"
#include "workflow/workflow_models.h"
#include "workflow/workflow_template_service.h"

namespace varrow::ui {

using workflow::Choice;
using workflow::WorkflowStep;
using workflow::WorkflowTemplate;
using workflow::WorkflowTemplateBundle;

// Colour roles of the builder's texts; the frame maps them to theme tokens.
enum class Tone { Text, Muted, Ok, Warn, Danger };

struct ToneText {
    QString text;
    Tone tone = Tone::Text;
};

enum class StepField {
    Name,
    Key,
    Type,
    AssigneeType,
    AssigneeValue,
    Required,
    Returnable,
    CommentRequired,
    AttachmentRequired,
    Description,
    IsFinal,
};

// What the editor shows for a step type.
struct StepTypeLook {
    QString label;
    QString palette_description;
    QString guidance_title;
    QString guidance_body;
    QString accent;
    QString badge;     // empty: none
    QString badge_bg;  // with a badge
    bool badge_framed = false;
};
StepTypeLook step_type_look(const QString& type);

// The value widget of an assignee kind.
struct AssigneeKindLook {
    QString empty_hint;  // no candidates
    QString note;        // under the list
};
AssigneeKindLook assignee_kind_look(const QString& kind);

inline const QString DYNAMIC_ASSIGNEE_TEXT =
    QStringLiteral("案件ごとに実行時に決定されます。値の指定は不要です。");
inline const QString MISSING_VALUE_NOTE =
    QStringLiteral("現在の担当者値は登録簿に存在しません。候補から選び直してください。");
inline const QString BUILDER_BOX_TITLE = QStringLiteral("ワークフロー");
inline const QString DUPLICATE_NEEDS_SAVED =
    QStringLiteral("保存済みのテンプレートのみ複製できます。先に保存してください。");
inline const QString DEFAULT_NEEDS_SAVED =
    QStringLiteral("保存済みのテンプレートのみ既定にできます。");
inline const QString DELETE_NEEDS_SAVED = QStringLiteral("未保存のテンプレートは削除できません。");

// The entries of an assignee value list: the choices, with "(存在しない: value)" first when
// the value is set but not among them; current is the entry of the value, -1 for none.
struct ValueList {
    std::vector<Choice> entries;
    int current = -1;
    bool marker = false;
};
ValueList value_list(const std::vector<Choice>& choices, const QString& value);

struct FooterView {
    ToneText status;
    ToneText warnings;
    ToneText preview;
};

struct BannerView {
    bool shown = false;
    QString headline;
    QString steps_line;  // empty: no line
};

// What a template operation ends with: a box to show (error unless info is set), if any.
struct OpOutcome {
    bool ok = false;
    QString box_title;
    QString box_text;
    bool info = false;
    bool load_failed = false;  // the template to show afterwards was gone
};

class BuilderModel {
  public:
    explicit BuilderModel(const intake::AppConfig& cfg);

    // ---- state
    const intake::AppConfig& cfg;
    std::optional<WorkflowTemplateBundle> _bundle;
    workflow::TemplateUsageInfo _usage;
    qint64 _selected_step_id = 0;
    QString _selected_step_key;
    bool _dirty = false;
    std::vector<WorkflowTemplate> _templates_cache;
    ToneText save_msg;

    // ---- selection
    void _set_selected_step(const WorkflowStep* step);
    WorkflowStep* _get_selected_step();
    // The index of the selected step in the bundle's list, -1 for none.
    int selected_index();

    // ---- steps; a position counts in step_order from 0, an index counts in the bundle's list
    std::vector<int> ordered_indexes() const;
    WorkflowStep* step(int index);
    WorkflowStep* step_at(int position);
    int position_of(int index) const;

    // False without a bundle (the frame tells the user).
    bool _add_step_from_palette(const QString& type);
    // True when the canvas must be re-drawn; a field that already holds the value changes
    // nothing.
    bool _update_step_field(WorkflowStep& step, StepField field, const QVariant& value);
    // The kind, then always an empty value.
    void choose_assignee_kind(WorkflowStep& step, const QString& kind);
    bool _move_step(int position, int delta);
    bool _duplicate_step(int position);
    bool _delete_step(int position);

    // ---- return rules
    std::optional<QString> _step_key_by_id(qint64 step_id) const;
    QSet<QString> _current_return_targets_keys(const WorkflowStep& step) const;
    int _count_return_rules_for(const WorkflowStep& step) const;
    void _toggle_return_rule(const WorkflowStep& from, const WorkflowStep& to, bool enabled);

    // ---- texts
    QString _format_assignee(const WorkflowStep& step) const;
    // "担当: …" is the frame's; this is the part at the right of the card's middle row.
    QString card_rules_text(const WorkflowStep& step) const;
    std::vector<Choice> choices_for(const QString& kind) const;
    BannerView banner() const;
    FooterView footer() const;
    static FooterView footer_for(const workflow::ValidationResult& v, const QString& preview);
    static QString save_error_text(const workflow::SaveResult& r);
    QStringList picker_entries() const;
    int picker_index() const;  // the loaded template's place in the picker, -1 when unlisted

    // ---- templates
    // Lists the templates and loads the one to choose (else the default, else the first);
    // with none, drops the bundle.
    OpOutcome _reload_template_list(std::optional<qint64> choose = std::nullopt);
    // False when the template no longer exists (nothing changes then).
    bool _load_template(qint64 template_id);
    static QString new_template_key(const intake::AppConfig& cfg, const QString& name);
    void _on_new_template(const QString& name);
    void _on_rename_template(const QString& name);
    // None when a saved template is loaded; else the information box with that text.
    std::optional<OpOutcome> needs_saved(const QString& text) const;
    OpOutcome _on_save();
    OpOutcome _on_duplicate_template();
    OpOutcome _on_set_default();
    OpOutcome _on_delete_template();
    void _mark_dirty();

  private:
    std::optional<QString> from_key(const workflow::WorkflowStepReturnRule& r) const;
    std::optional<QString> to_key(const workflow::WorkflowStepReturnRule& r) const;
    bool key_taken(const QString& key) const;
    void select_index(int index);
};

}  // namespace varrow::ui
