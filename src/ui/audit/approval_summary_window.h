#pragma once
// The window in which an approver records a decision on one case: the condensed review
// summary, the decision with its category, template reason and checks, the decision history,
// and the door to the case's audit pack window.
#include <QMetaObject>
#include <QPointer>
#include <QWidget>
#include <functional>
#include <memory>

#include "ui/audit/approval_summary_model.h"

class QButtonGroup;
class QComboBox;
class QGroupBox;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;
class QRadioButton;
class QTreeWidget;

namespace varrow::ui {
class OneShotTimer;
}

namespace varrow::ui::audit_windows {

class AuditPackWindow;

class ApprovalSummaryWindow : public QWidget {
    Q_OBJECT
  public:
    // Builds the window, loads the summary and the history; non-modal, deleted when closed.
    ApprovalSummaryWindow(QWidget* parent, const QString& case_id,
                          std::function<void()> on_decision_saved = {});
    ~ApprovalSummaryWindow() override;

    ApprovalSummaryModel& model() { return model_; }
    // The audit pack window opened from here, while it exists.
    AuditPackWindow* audit_pack_window() const { return pack_window_; }

  private:
    void build_decision_frame(QGroupBox* frame);
    void refresh_guidance();
    void on_decision(const QString& code);
    void on_category(int index);
    void on_quick(const QuickPreset& preset);
    void refill_categories();
    void apply_template();
    void set_conditions(const std::optional<QString>& text);
    void load_summary();
    void load_history();
    void show_notice(const TimedNotice& notice);
    void save();
    void open_audit_pack();

    ApprovalSummaryModel model_;
    std::function<void()> on_saved_;
    QLabel* summary_ = nullptr;
    QWidget* guidance_holder_ = nullptr;
    QLabel* guidance_ = nullptr;
    QButtonGroup* decisions_ = nullptr;
    QComboBox* category_ = nullptr;
    QLineEdit* user_ = nullptr;
    QPlainTextEdit* reason_ = nullptr;
    QPushButton* pack_button_ = nullptr;
    QLabel* notice_ = nullptr;
    QLabel* previous_ = nullptr;
    QGroupBox* conditions_ = nullptr;
    QLabel* conditions_label_ = nullptr;
    QTreeWidget* history_ = nullptr;
    std::unique_ptr<OneShotTimer> notice_timer_;
    QPointer<AuditPackWindow> pack_window_;
    QMetaObject::Connection pack_closed_;
};

}  // namespace varrow::ui::audit_windows
