/*
 * Holds one request's loaded data, the controls built for it and the operations a user can start
 * from them. The loaded rows sit in members that the accessors expose, and the operations read the
 * form controls through pointers that start null, so a form that was not built has to be tested
 * for first. A decision goes to the workflow dialog when the case has a workflow instance;
 * otherwise it is parked in a pending record and travels through the ordinary status change, which
 * writes both. A finished operation rebuilds the screen instead of patching the loaded members.
 */
#pragma once
// The case detail screen: one request shown to one screen role (sales, legal, legal_manager,
// approver) with its sections, a scrolling left column over a fixed footer, and the right
// context pane. Every completed operation rebuilds the screen through App::show_detail.
#include <QPointer>
#include <QString>
#include <QWidget>
#include <memory>
#include <optional>
#include <vector>

#include "intake/models.h"
#include "ui/case/detail_model.h"
#include "ui/case/sales_view_model.h"
#include "ui/case/workflow_override_dialog.h"
#include "ui/shell/capture_mode.h"
#include "ui/shell/shell_screen.h"
#include "util/json_text.h"
#include "workflow/actions/action_schema.h"
#include "workflow/workflow_models.h"

class QButtonGroup;
class QCheckBox;
class QComboBox;
class QFrame;
class QGridLayout;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;
class QRadioButton;
class QScrollArea;
class QSplitter;
class QVBoxLayout;

namespace varrow::ui {

class App;
class OneShotTimer;
struct DetailContextPane;
struct DetailMemoSection;

// QWidget has to stay first in the base list, because Qt's meta-object compiler expects the
// QObject-derived base there. The other two bases are interfaces for the shell and for capture
// mode.
class DetailFrame : public QWidget, public ShellScreen, public CaptureFormTarget {
    Q_OBJECT
  public:
    // The app is kept as a reference, so it must outlive the frame. The role and panel are
    // optional here but are stored as plain strings.
    DetailFrame(QWidget* parent, App& app, const QString& request_id,
                const std::optional<QString>& role = std::nullopt,
                const std::optional<QString>& initial_panel = std::nullopt);
    // Declared here and defined in a source file because OneShotTimer, DetailContextPane and
    // DetailMemoSection are only forward declared above. A destructor generated in this header
    // could not delete the unique_ptr members of those incomplete types.
    ~DetailFrame() override;

    // What capture mode and the section builders read.
    const QString& _role() const { return role_; }
    // Empty when there is no request to show. The status change, decision, common action and
    // upload each return at once in that case.
    const std::optional<intake::Request>& _req() const { return req_; }
    const QString& _request_id() const { return request_id_; }
    // Tests the screen role, not the user's access roles. The additional upload uses it to choose
    // the legal working area over the request area.
    bool _is_legal_role() const { return DetailModel::is_legal_role(role_); }
    const WorkflowContext& workflow_context() const { return wf_; }
    const std::vector<intake::FileRecord>& _files() const { return files_; }
    const std::vector<intake::FileRecord>& _all_files() const { return all_files_; }
    const std::vector<intake::FileRecord>& _unread_files() const { return unread_files_; }
    const std::vector<intake::StatusEntry>& _history() const { return history_; }
    QString initial_panel() const { return initial_panel_; }

    // Capture mode's form operations: each answers false when its form is not on the screen.
    std::optional<QString> capture_role() const override;
    std::optional<QString> capture_status() const override;
    std::optional<QString> capture_request_id() const override;
    bool set_resubmit_type(const QString& type_value) override;
    bool set_return_memo(const QString& text) override;
    bool set_revision_expectation(const QString& value) override;
    bool set_decision_type(const QString& value) override;

    // The decision form: "approve", "reject" or "conditional"; empty without a form.
    QString _decision_var() const;
    void set_decision_var(const QString& decision);
    // The status drop-down: its labels as offered, the chosen one.
    QStringList status_choices() const;
    // Takes the visible label, whereas the status change reads the status code stored as data on
    // the chosen item.
    void set_new_status_var(const QString& label);

    // Operations of the screen (the buttons call these; tests too).
    void _on_status_change(const std::optional<QString>& forced_status = std::nullopt,
                           const QString& forced_comment = QString());
    // Checks the user's right to decide, offers the decision to the workflow first, and only when
    // that declines turns the form into a target status for _on_status_change.
    void _on_decision_submit();
    void _on_decision_type_change();
    // The fallback status matters only for a workflow case whose action key has no workflow
    // support: the screen then runs a forced status change instead of opening the dialog. Without
    // a fallback the user gets an error.
    void _open_common_action_dialog(const QString& action_key,
                                    const std::optional<QString>& fallback_status = std::nullopt);
    // True means the decision has been dealt with, even if that was only an error message, and the
    // caller must stop. False means the caller should go on with the plain status change.
    bool _try_workflow_decision();
    // Runs from the approval dialog's completion callback, so it keeps exceptions from the rebuild
    // to itself and logs them.
    void _on_workflow_decision_complete();
    bool _try_workflow_return();
    void _on_workflow_return_complete();
    // What the legal return form holds, handed to the return-to-step dialog.
    struct ReturnFormState {
        QString memo;
        QString expectation;
        QString file;
    };
    ReturnFormState _return_form_state() const;
    // The override dialog's answer, none when the workflow reports no override.
    using OverrideAnswer = OverrideState;
    // Three outcomes: no answer lets the status change go on without an override record, a
    // cancelled answer stops it before the status is written, and any other answer supplies the
    // expected status, reason and authority mode that are logged after the commit.
    std::optional<OverrideAnswer> _check_workflow_override(const QString& old_status,
                                                          const QString& new_status);
    bool _open_file(const QString& stored_path);
    void _open_folder();
    void _upload_additional();
    void _mark_all_unread_read();
    void _open_unread_file(const intake::FileRecord& f);

    std::optional<QString> _resolve_current_step_type() const;
    // The cache behind this is a nested optional: the outer level tells whether a lookup was made,
    // the inner one whether it found a step. That lets "no step" be remembered too.
    std::optional<workflow::WorkflowStep> current_step() const;
    QStringList _effective_role_codes() const;
    bool _effective_is_system_admin() const;
    bool _can_show_unread_section() const;
    std::optional<intake::FileRecord> _current_effective_file() const;
    // The visible current file, or none with the placeholder text (empty when no file).
    std::pair<std::optional<intake::FileRecord>, QString> _current_effective_file_for_display()
        const;
    std::optional<intake::FileRecord> _original_source_file() const;
    // A true result lets the user submit a decision or upload material without holding the access
    // role otherwise asked for, and sends the upload to the approval area.
    bool _is_workflow_approver_assigned() const;
    // Has three states. The upload is refused only on a definite false; an empty result leaves the
    // choice to the role checks that follow.
    std::optional<bool> _workflow_assignee_match() const;

    // The return exchange: legal's return form and the requester's resubmission.
    void _pick_return_file();
    void _sync_exp_radio_with_file();
    void _do_legal_return();
    const QString& _selected_return_file() const { return selected_return_file_; }
    QString _revision_expectation_var() const;
    NextAction _sales_next_action_text() const;
    std::optional<intake::FileRecord> _active_file() const { return _current_effective_file(); }
    std::optional<intake::StatusEntry> _latest_return_entry() const;
    void _pick_sales_resubmit_file();
    void _on_sales_resubmit_type_change();
    void _on_sales_resubmit();
    QString _sales_resubmit_type_var() const;
    const QString& _sales_resubmit_file_path() const { return sales_resubmit_file_path_; }

    static QString _file_storage_badge_text(const QString& stored_path);
    static bool _stored_path_exists(const QString& stored_path);

    // ---- The context pane (detail_frame_context.cpp).
    void _show_context_placeholder();
    void _show_post_create_guide();
    void _show_diagnostic_in_context(const util::Json& gateway_result);
    void _show_ringi_in_context();
    void _clear_context();
    void _reload_context();
    void _clear_context_content();
    void _ctx_show_empty(const QString& message);
    void _render_ringi_rich(QWidget* container, const QString& text);
    void _adjust_card_for_context(QWidget* card);
    static int _compute_sash_position(int width);
    void _apply_sash_position();
    void _on_paned_resize();
    int _ctx_wrap() const;
    int _left_wrap() const;
    void _on_ctx_resize();
    void _reapply_ctx_wraplengths();
    void _on_left_resize();
    void _reapply_left_wraplengths();
    QString ctx_title() const;
    QString ctx_kind() const;
    std::optional<util::Json> ctx_data() const;

    // ---- The risk summary and the decision memo (detail_frame_memo.cpp).
    std::optional<util::Json> _fetch_gateway_result() const;
    void _refresh_improvement_label();
    void _on_action_saved_callback(const QString& action_type);
    QString _resolve_decision_memo_mode() const;
    bool _can_edit_decision_memo() const;
    void _ringi_bg_show_placeholder();
    void _ringi_bg_clear_placeholder();
    QString _ringi_bg_get_real() const;
    static QString _extract_ringi_summary(const QString& preview_text);
    void _on_decision_memo_generate();
    void _on_decision_memo_recreate();
    void _on_decision_memo_finalize();
    void _on_decision_memo_export();
    // Dereferences the pointer without a test, so it may be called only once the memo section
    // exists.
    DetailMemoSection& memo_section() { return *memo_; }

  private:
    void load();
    void build_not_found();
    void _build_ui();
    // The builders pass the grid row in two ways. Those taking int& can move the caller's row in
    // place; those returning int get a copy, so the caller has to use the value they return.
    void build_header(QGridLayout* col, int& row);
    void build_legal_layout(QGridLayout* col, int& row);
    void build_meta(QGridLayout* col, int& row, bool sales = false);
    void build_overdue(QGridLayout* col, int& row);
    void build_checklist(QGridLayout* col, int& row);
    void add_separator(QGridLayout* col, int& row);
    QLabel* add_heading(QGridLayout* col, int& row, const QString& text, const QString& colour = {},
                        bool bold = true);

    // Sections built here.
    int _build_status_history_section(QGridLayout* col, int row);
    int _build_legal_workspace_section(QGridLayout* col, int row);
    int _build_file_history_section(QGridLayout* col, int row, bool show_upload_button = true);
    int _build_file_row(QGridLayout* col, int row, const FileRowView& v);
    int _build_unread_section(QGridLayout* col, int row);
    void build_status_section(QGridLayout* col, int& row);
    void build_stale_memo_warning(QGridLayout* col, int& row);
    void build_decision_area(QGridLayout* col, int& row);
    void _install_action_tooltip(QWidget* widget, const QString& text);
    QWidget* footer_row();
    // The action context of this case without workflow fields: number, id, user, session,
    // screen role, loaded status, folder.
    workflow::actions::ActionContext case_action_context() const;

    // Sections another part of the screen fills; here they are named and small.
    int _build_sales_body(QGridLayout* col, int row);
    int _build_resubmission_summary_band(QGridLayout* col, int row);
    int _build_risk_card_section(QGridLayout* col, int row);
    int _build_decision_memo_section(QGridLayout* col, int row);
    int _build_legal_return_section(QGridLayout* col, int row);
    int _build_return_notes_display(QGridLayout* col, int row);
    int _build_sales_return_display(QGridLayout* col, int row);
    int _build_sales_resubmit_form(QGridLayout* col, int row);
    int build_sales_active_file(QGridLayout* col, int row);
    void _init_context_panel(QWidget* pane);
    void _set_context(const QString& title, const QString& kind,
                      const std::optional<util::Json>& data = std::nullopt);
    void _set_memo_message(const QString& text, const QString& colour);
    void _apply_memo_button_states();

    void _run_integrity_check();
    void _clear_unread_if_legal();
    // The operations call this as their last step and use no member after it when it succeeds,
    // because the screen they belong to is being replaced. Keep new work ahead of it.
    void rebuild();
    void go_home();
    bool eventFilter(QObject* watched, QEvent* event) override;
    QObject* ctx_canvas_viewport() const;

    App& app_;
    QString request_id_;
    QString role_;
    QString initial_panel_;
    // The status in here is the one the screen was loaded with. The status change compares it with
    // the database inside its transaction to notice a case that has moved on.
    std::optional<intake::Request> req_;
    std::vector<intake::RequestItem> items_;
    std::vector<intake::FileRecord> all_files_;
    std::vector<intake::FileRecord> files_;
    std::vector<intake::StatusEntry> history_;
    std::vector<intake::ReturnNote> return_notes_;
    std::vector<intake::FileRecord> unread_files_;
    QString current_login_id_;
    WorkflowContext wf_;
    // The current workflow step, read once per screen (the screen never patches itself).
    mutable std::optional<std::optional<workflow::WorkflowStep>> step_cache_;
    QString flow_type_;

    QSplitter* _paned = nullptr;
    QScrollArea* _left_canvas = nullptr;
    QWidget* _left_inner = nullptr;
    QFrame* _footer = nullptr;
    QVBoxLayout* footer_layout_ = nullptr;
    QWidget* _return_submit_frame = nullptr;
    std::unique_ptr<OneShotTimer> sash_timer_;
    std::unique_ptr<OneShotTimer> wrap_timer_;
    std::unique_ptr<DetailContextPane> ctx_;
    std::unique_ptr<DetailMemoSection> memo_;

    // Status-change controls.
    QComboBox* _status_combo = nullptr;
    // May be null; the status change then uses an empty comment.
    QLineEdit* _comment_entry = nullptr;
    // Decision form.
    QButtonGroup* decision_group_ = nullptr;
    // Without this field a decision that the workflow did not take ends silently, since the plain
    // path requires a reason.
    QLineEdit* _decision_reason_entry = nullptr;
    QLineEdit* _decision_condition_entry = nullptr;
    QWidget* _decision_condition_frame = nullptr;
    // Legal return form.
    QString selected_return_file_;
    QLabel* _return_file_label = nullptr;
    QLineEdit* _return_memo_var = nullptr;
    QButtonGroup* revision_exp_group_ = nullptr;
    QRadioButton* _exp_radio_explanation_ok = nullptr;
    // Resubmission form.
    QButtonGroup* resubmit_type_group_ = nullptr;
    QButtonGroup* resubmit_kind_group_ = nullptr;
    QString sales_resubmit_file_path_;
    QLabel* _sales_resubmit_file_label = nullptr;
    QPushButton* _sales_resubmit_file_pick_btn = nullptr;
    QLabel* _sales_resubmit_file_hint_label = nullptr;
    QLabel* _sales_resubmit_comment_label = nullptr;
    QPlainTextEdit* _sales_resubmit_comment_text = nullptr;
    QCheckBox* _sales_resubmit_urgent_var = nullptr;
    // The decision whose two records follow the status change's commit.
    struct PendingDecision {
        // Goes into both the approval log and the sign-in audit event, while the comment goes only
        // into the approval log.
        QString logged_decision;
        QString comment;
    };
    // Set directly before _on_status_change, which takes it and clears it at its start. A refused
    // or cancelled change therefore cannot pass its decision on to a later, unrelated one.
    std::optional<PendingDecision> pending_decision_;
};

}  // namespace varrow::ui
