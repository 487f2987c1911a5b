#pragma once
// One case's audit pack on screen, section by section in a scrolling window, with its exports,
// the save as a final version and the door to the comparison of saved packs.
#include <QWidget>
#include <memory>

#include "ui/audit/audit_pack_model.h"

class QPushButton;
class QScrollArea;
class QVBoxLayout;

namespace varrow::ui {
class AppWheelBinding;
}

namespace varrow::ui::audit_windows {

class AuditPackWindow : public QWidget {
    Q_OBJECT
  public:
    // Built whole; a non-modal window kept above `parent` that deletes itself when closed and
    // takes the application's mouse wheel while it exists.
    AuditPackWindow(QWidget* parent, const QString& case_id);
    ~AuditPackWindow() override;

    AuditPackModel& model() { return model_; }
    QScrollArea* scroll_area() const { return scroll_; }

  private:
    void build_sections(QVBoxLayout* into, QWidget* canvas);
    void run_export(const PackExportSpec& spec);
    void save_final();
    void open_diff();

    AuditPackModel model_;
    QScrollArea* scroll_ = nullptr;
    AppWheelBinding* wheel_ = nullptr;
};

}  // namespace varrow::ui::audit_windows
