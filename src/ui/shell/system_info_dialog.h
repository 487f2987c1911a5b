#pragma once
// The version dialog: the build, its files and its database as selectable values, copied to
// the clipboard as one text.
#include <QDialog>
#include <vector>

#include "intake/config.h"
#include "ui/shell/system_info_model.h"

namespace varrow::ui {

class SystemInfoDialog : public QDialog {
    Q_OBJECT
  public:
    SystemInfoDialog(QWidget* parent, const intake::AppConfig& cfg);

    // Builds the dialog over parent and returns once it is closed.
    static void show(QWidget* parent, const intake::AppConfig& cfg);

    const std::vector<InfoRow>& rows() const { return rows_; }
    void copy_to_clipboard();
    // Centred over the parent, a third of the way down, never left of or above it.
    static QPoint placement(const QRect& parent, const QSize& dialog);

  protected:
    void showEvent(QShowEvent* event) override;

  private:
    std::vector<InfoRow> rows_;
};

}  // namespace varrow::ui
