#include "ui/shell/screen_factory.h"

#include "ui/home/home_auditor.h"
#include "ui/home/home_frames.h"
#include "ui/home/home_requester.h"
#include "ui/home/top_frame.h"
#include "ui/shell/app_model.h"
#include "ui/shell/login_frame.h"
#include "ui/shell/password_change_frame.h"
#include "ui/shell/placeholder_frame.h"
#include "ui/shell/role_select_frame.h"
#include "ui/shell/setup_wizard_frame.h"
#include "ui/shell/system_info_dialog.h"

namespace varrow::ui::screens {

namespace {

QString shown(const std::optional<QString>& v) { return v ? *v : QStringLiteral("（なし）"); }

}  // namespace

QWidget* make_role_select(QWidget* container, App& app) {
    return new RoleSelectFrame(container, app);
}

QWidget* make_setup(QWidget* container, App& app) { return new SetupFrame(container, app); }

QWidget* make_login(QWidget* container, App& app) { return new LoginFrame(container, app); }

QWidget* make_password_change(QWidget* container, App& app, bool force) {
    return new PasswordChangeFrame(container, app, force);
}

QWidget* make_home_requester(QWidget* container, App& app) {
    return new HomeRequesterFrame(container, app);
}

QWidget* make_home_legal(QWidget* container, App& app) {
    return new HomeLegalFrame(container, app);
}

QWidget* make_home_approver(QWidget* container, App& app) {
    return new HomeApproverFrame(container, app);
}

QWidget* make_home_auditor(QWidget* container, App& app) {
    return new HomeAuditorFrame(container, app);
}

QWidget* make_top(QWidget* container, App& app) { return new TopFrame(container, app); }

QWidget* make_admin(QWidget* container, App& app) {
    return new PlaceholderFrame(container, app, ScreenKey::ADMIN, QStringLiteral("管理画面"));
}

QWidget* make_new_request(QWidget* container, App& app) {
    return new PlaceholderFrame(container, app, ScreenKey::NEW_REQUEST,
                                QStringLiteral("新規法務依頼"));
}

QWidget* make_detail(QWidget* container, App& app, const QString& request_id,
                     const std::optional<QString>& role,
                     const std::optional<QString>& initial_panel) {
    return new PlaceholderFrame(
        container, app, ScreenKey::detail(request_id), QStringLiteral("案件詳細"),
        {QStringLiteral("request_id: ") + request_id, QStringLiteral("role: ") + shown(role),
         QStringLiteral("initial_panel: ") + shown(initial_panel)});
}

QWidget* make_audit_detail(QWidget* container, App& app, const QString& request_id) {
    return new PlaceholderFrame(container, app, ScreenKey::audit_detail(request_id),
                                QStringLiteral("監査詳細"),
                                {QStringLiteral("request_id: ") + request_id});
}

QDialog* make_system_info_dialog(QWidget* parent, intake::AppConfig& cfg) {
    return new SystemInfoDialog(parent, cfg);
}

}  // namespace varrow::ui::screens
