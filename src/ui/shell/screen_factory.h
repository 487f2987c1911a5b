#pragma once
// The one place where the window's screens are made. Each function builds its screen inside
// the container with the window as its app; a screen still to come is a PlaceholderFrame, so
// putting the real one in is a one-line change here.
#include <QString>
#include <optional>

#include "intake/config.h"

class QDialog;
class QWidget;

namespace varrow::ui {

class App;

namespace screens {

QWidget* make_role_select(QWidget* container, App& app);
QWidget* make_setup(QWidget* container, App& app);
QWidget* make_login(QWidget* container, App& app);
QWidget* make_password_change(QWidget* container, App& app, bool force);
QWidget* make_home_requester(QWidget* container, App& app);
QWidget* make_home_legal(QWidget* container, App& app);
QWidget* make_home_approver(QWidget* container, App& app);
QWidget* make_home_auditor(QWidget* container, App& app);
QWidget* make_top(QWidget* container, App& app);
QWidget* make_admin(QWidget* container, App& app);
QWidget* make_new_request(QWidget* container, App& app);
// role: the case screen's role (sales, legal, legal_manager, approver) or none;
// initial_panel: none or "post_create_guide".
QWidget* make_detail(QWidget* container, App& app, const QString& request_id,
                     const std::optional<QString>& role,
                     const std::optional<QString>& initial_panel);
QWidget* make_audit_detail(QWidget* container, App& app, const QString& request_id);

// The version dialog over parent; nullptr while it is not available, and the window shows its
// plain version box instead.
QDialog* make_system_info_dialog(QWidget* parent, intake::AppConfig& cfg);

}  // namespace screens
}  // namespace varrow::ui
