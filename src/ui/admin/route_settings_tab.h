#pragma once
// The tab "承認経路設定": radio buttons for the operation mode, the flow and the approver
// assignment, the approver drop-down, the legal-manager box, an error line and the last-update
// line, over a RouteSettingsModel.
#include <QMap>
#include <QWidget>

#include "ui/admin/route_settings_model.h"

class QCheckBox;
class QComboBox;
class QLabel;
class QRadioButton;

namespace varrow::ui {

class App;

class RouteSettingsTab : public QWidget {
    Q_OBJECT
  public:
    RouteSettingsTab(QWidget* parent, App& app);

    void _refresh_route();
    void _sync_route_ui();
    void _on_save_route();

    RouteSettingsModel& model() { return model_; }
    QRadioButton* mode_radio(const QString& code) const { return modes_.value(code); }
    QRadioButton* flow_radio(const QString& code) const { return flows_.value(code); }
    QRadioButton* assign_radio(const QString& code) const { return assigns_.value(code); }
    QComboBox* approver_box() const { return approver_; }
    QCheckBox* require_box() const { return require_; }
    QString error_text() const;
    QString last_update_text() const;

  private:
    void render(const RouteSettingsModel::View& view);

    App& app_;
    RouteSettingsModel model_;
    QMap<QString, QRadioButton*> modes_, flows_, assigns_;
    QComboBox* approver_ = nullptr;
    QCheckBox* require_ = nullptr;
    QLabel* error_ = nullptr;
    QLabel* last_update_ = nullptr;
    bool rendering_ = false;
};

}  // namespace varrow::ui
