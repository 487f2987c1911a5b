#pragma once
// The notebook tab "承認フロー設定": the template header, the in-use banner, the step palette,
// the flow canvas with one card per step, the step detail form and the footer with the
// validation status and the plain-language preview. The rules live in BuilderModel.
#include <QFrame>
#include <QWidget>
#include <functional>

#include "ui/admin/workflow_builder_model.h"

class QComboBox;
class QLabel;
class QPushButton;
class QScrollArea;
class QVBoxLayout;

namespace varrow::ui {

class App;

class WorkflowBuilderFrame : public QWidget {
    Q_OBJECT
  public:
    WorkflowBuilderFrame(QWidget* parent, App& app);

    BuilderModel& model() { return model_; }

    // ---- template level
    void _reload_template_list(std::optional<qint64> choose = std::nullopt);
    void _on_template_changed(int index);
    void _on_new_template();
    void _on_duplicate_template();
    void _on_rename_template();
    void _on_set_default();
    void _on_delete_template();
    void _on_save();

    // ---- steps
    void _select_step(int index);
    void _add_step_from_palette(const QString& type);
    void _move_step(int position, int delta);
    void _duplicate_step(int position);
    void _delete_step(int position);

    // ---- drawing
    void _render_canvas();
    void _render_detail();
    void _refresh_in_use_banner();
    void _update_footer();

    QComboBox* picker() const { return picker_; }
    QScrollArea* canvas() const { return canvas_; }
    QScrollArea* detail_area() const { return detail_area_; }
    QWidget* banner_holder() const { return banner_holder_; }
    QLabel* err_label() const { return err_label_; }
    QLabel* warn_label() const { return warn_label_; }
    QLabel* save_msg_label() const { return save_msg_; }
    QLabel* preview_label() const { return preview_label_; }

  private:
    void _build_ui();
    void _build_header(QVBoxLayout* col);
    QWidget* _build_palette();
    QWidget* _build_canvas();
    QWidget* _build_detail();
    void _build_footer(QVBoxLayout* col);
    QWidget* _build_palette_card(QWidget* parent, const QString& type);
    QWidget* _render_step_card(QWidget* parent, int position, int index);
    QWidget* _render_arrow(QWidget* parent);
    void _render_step_type_guidance(QVBoxLayout* col, QWidget* parent, const WorkflowStep& s);
    void _build_assignee_value_widget(int index);
    void _build_assignee_combobox(QVBoxLayout* col, QWidget* parent, int index,
                                  const std::vector<Choice>& choices, const AssigneeKindLook& look);
    void show_save_msg();
    // Runs a step-level change, then re-draws what it needs.
    void after_step_change(bool canvas, bool form);
    bool confirm(const QString& title, const QString& text);
    void show_outcome(const OpOutcome& out);
    void after_template_change();
    // An operation on a saved template: the question (none when empty), the operation, then
    // the panes and the outcome's box.
    void saved_template_op(const QString& needs_saved_text, const QString& title,
                           const QString& question, OpOutcome (BuilderModel::*op)());
    void guarded(const QString& what, const std::function<void()>& fn);

    App& app_;
    BuilderModel model_;
    QComboBox* picker_ = nullptr;
    int picker_shown_ = -1;  // the entry the picker was last set to
    QWidget* banner_holder_ = nullptr;
    QScrollArea* canvas_ = nullptr;
    QScrollArea* detail_area_ = nullptr;
    QWidget* value_holder_ = nullptr;  // the assignee value widget inside the form
    QLabel* err_label_ = nullptr;
    QLabel* warn_label_ = nullptr;
    QLabel* save_msg_ = nullptr;
    QLabel* preview_label_ = nullptr;
};

// A frame that reports a left press on itself or on a child that lets it pass (labels).
class ClickFrame : public QFrame {
    Q_OBJECT
  public:
    ClickFrame(QWidget* parent, std::function<void()> on_click);

  protected:
    void mousePressEvent(class QMouseEvent* event) override;

  private:
    std::function<void()> on_click_;
};

// The wheel scrolls the area while the pointer is over it: one unit per 120 of delta,
// upwards for a positive delta.
void scroll_by_wheel_units(QScrollArea* area, int unit_pixels);

}  // namespace varrow::ui
