#pragma once
// The first-run wizard: storage places, company name, initial departments and the first
// system administrator, in four steps on one card; it ends on the login screen.
#include <QFrame>
#include <memory>
#include <vector>

#include "ui/shell/guarded_entry.h"
#include "ui/shell/shell_screen.h"

class QCheckBox;
class QLabel;
class QPushButton;
class QScrollArea;
class QVBoxLayout;

namespace varrow::ui {

class App;
class SetupWizardModel;

class SetupFrame : public QFrame, public ShellScreen {
    Q_OBJECT
  public:
    SetupFrame(QWidget* container, App& app);
    ~SetupFrame() override;

    void _show_step(int index);
    void _on_next();
    void _on_back();
    void _on_cancel();
    void _on_add_dept();
    void _set_error(const QString& message);
    // Appends a department entry and its check box.
    void _add_dept_checkbox(const QString& code, const QString& name, bool ticked);

    const SetupWizardModel& model() const { return *model_; }
    int step() const;
    QString error_text() const;
    bool error_shown() const;
    QString indicator_text() const;

    GuardedEntry* general_entry() const { return general_; }
    GuardedEntry* legal_entry() const { return legal_; }
    GuardedEntry* db_entry() const { return db_; }
    GuardedEntry* company_entry() const { return company_; }
    GuardedEntry* display_name_entry() const { return display_name_; }
    GuardedEntry* login_id_entry() const { return login_id_; }
    GuardedEntry* password_entry() const { return password_; }
    GuardedEntry* confirm_entry() const { return confirm_; }
    const std::vector<QCheckBox*>& dept_boxes() const { return dept_boxes_; }
    QPushButton* next_button() const { return next_; }
    QPushButton* back_button() const { return back_; }
    QPushButton* cancel_button() const { return cancel_; }

  protected:
    // The first field of the step takes the focus whenever the wizard is shown.
    void showEvent(QShowEvent* event) override;
    // Return moves on as "次へ →" does; on a focused button it presses that button.
    void keyPressEvent(QKeyEvent* event) override;

  private:
    // Shows a refusal; `recheck` marks one of the step's own tests, which the band drops as
    // soon as the typed values no longer fail it.
    void _refuse(const QString& message, bool recheck);
    void _on_input_changed();
    // The refusal the current step's tests give for what is typed now, without writing.
    QString _current_refusal() const;
    void _focus_first_field();
    // Scrolls so that the band and the footer below it are in view.
    void _reveal_band();
    QWidget* _build_panel(const QString& title, const QString& description, QVBoxLayout** body);
    GuardedEntry* _folder_field(QWidget* parent, QVBoxLayout* column, const QString& label,
                                const QString& name, bool database, int space_below);
    void _browse(GuardedEntry* entry, bool database);
    bool _validate_storage_step();
    bool _apply_storage_step();
    bool _validate_company_step();
    bool _validate_dept_step();
    bool _validate_admin_step();
    void _finalize_setup();

    App& app_;
    std::unique_ptr<SetupWizardModel> model_;
    QScrollArea* canvas_ = nullptr;
    QLabel* indicator_ = nullptr;
    std::vector<QWidget*> panels_;
    ErrorBand band_;
    GuardedEntry* general_ = nullptr;
    GuardedEntry* legal_ = nullptr;
    GuardedEntry* db_ = nullptr;
    GuardedEntry* company_ = nullptr;
    GuardedEntry* display_name_ = nullptr;
    GuardedEntry* login_id_ = nullptr;
    GuardedEntry* password_ = nullptr;
    GuardedEntry* confirm_ = nullptr;
    QVBoxLayout* dept_list_ = nullptr;
    std::vector<QCheckBox*> dept_boxes_;
    QPushButton* next_ = nullptr;
    QPushButton* back_ = nullptr;
    QPushButton* cancel_ = nullptr;
    bool recheck_band_ = false;
};

}  // namespace varrow::ui
