#pragma once
// The auditor's read-only screen for one case: the audit summary with its state and flags, the
// checklist of controls, warnings, timeline and the status, file and approval histories. Built
// whole once; opening the case again builds a new screen.
#include <QFrame>
#include <QString>

#include "audit/audit_service.h"
#include "intake/models.h"
#include "ui/shell/shell_screen.h"

class QGridLayout;
class QVBoxLayout;
class QWidget;

namespace varrow::ui {

class App;
struct AuditTableSpec;

class AuditDetailFrame : public QFrame, public ShellScreen {
    Q_OBJECT
  public:
    AuditDetailFrame(QWidget* parent, App& app, const QString& request_id);

    const QString& _request_id() const { return request_id_; }

  private:
    void _build_ui();
    QVBoxLayout* section(const QString& title, const QString& name);
    void build_summary(const intake::Request& req, const audit::AuditResult& result);
    void build_checklist(const audit::AuditChecklist& checklist);
    void build_table(const AuditTableSpec& spec);

    App& app_;
    QString request_id_;
    QWidget* page_ = nullptr;
    QVBoxLayout* column_ = nullptr;
};

// One checklist row in `grid` at `row`: the mark, bold and larger, in its colour, then the label.
void _insert_check_row(QGridLayout* grid, int row, const QString& label, const QString& mark,
                       const QString& colour);

}  // namespace varrow::ui
