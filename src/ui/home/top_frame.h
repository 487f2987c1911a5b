#pragma once
// The plain list of every case the user may see, with status filters, outside the homes.
#include <QFrame>

#include "ui/shell/shell_screen.h"

class QButtonGroup;
class QTableView;

namespace varrow::ui {

class App;
class CaseTableModel;

class TopFrame : public QFrame, public ShellScreen {
    Q_OBJECT
  public:
    TopFrame(QWidget* parent, App& app);

    // Throws when the cases cannot be read; the table is then empty.
    void refresh() override;
    void set_filter(const QString& filter_value) override;

    const QString& selected_filter() const { return filter_; }
    CaseTableModel* model() const { return model_; }
    QTableView* table() const { return table_; }
    void open_selected();

  private:
    // A refresh started from the screen's own buttons shows its failure.
    void refresh_from_button();

    App& app_;
    QString filter_;
    QButtonGroup* group_ = nullptr;
    CaseTableModel* model_ = nullptr;
    QTableView* table_ = nullptr;
};

}  // namespace varrow::ui
