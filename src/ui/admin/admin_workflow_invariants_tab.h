#pragma once
// The tab "ワークフロー診断": a read-only report on whether each workflow case's instance and
// request status agree, with the runtime settings line and the selected case's detail.
#include <QWidget>
#include <vector>

#include "ui/admin/invariant_source.h"

class QLabel;
class QPlainTextEdit;
class QTreeWidget;

namespace varrow::ui {

class App;

class AdminWorkflowInvariantsTab : public QWidget {
    Q_OBJECT
  public:
    AdminWorkflowInvariantsTab(QWidget* parent, App& app,
                               InvariantSource source = bridge_invariant_source());

    void _refresh();
    void _on_row_select();
    void _on_row_double_click() { _on_row_select(); }
    void _render_detail(const workflow::InvariantReport& report);
    void _clear_detail();

    QTreeWidget* list() const { return list_; }
    QString summary_text() const;
    QString settings_text() const;
    QString detail_text() const;
    const std::vector<workflow::InvariantReport>& reports() const { return _reports; }

  private:
    void _build_ui();

    App& app;
    InvariantSource source_;
    std::vector<workflow::InvariantReport> _reports;
    QLabel* summary_ = nullptr;
    QLabel* settings_ = nullptr;
    QTreeWidget* list_ = nullptr;
    QPlainTextEdit* detail_ = nullptr;
};

}  // namespace varrow::ui
