/*
 * Creates the window's screens, passing each constructor the container as parent and the App it
 * works with. Most functions are a plain construction, and an exception from such a constructor
 * reaches the caller. The case detail and audit detail screens go through case_screen_or_error
 * instead, which returns a placeholder on failure and then sends the window home. Nothing is
 * cached here: each call makes a new object.
 */
#include "ui/shell/screen_factory.h"

#include <QLoggingCategory>
#include <QTimer>

#include "ui/admin/admin_frame.h"
#include "ui/case/audit_detail_frame.h"
#include "ui/case/detail_frame.h"
#include "ui/case/new_request_frame.h"
#include "ui/home/home_auditor.h"
#include "ui/home/home_frames.h"
#include "ui/home/home_requester.h"
#include "ui/home/top_frame.h"
#include "ui/shell/app.h"
#include "ui/shell/app_model.h"
#include "ui/shell/common_dialogs.h"
#include "ui/shell/login_frame.h"
#include "ui/shell/password_change_frame.h"
#include "ui/shell/placeholder_frame.h"
#include "ui/shell/role_select_frame.h"
#include "ui/shell/setup_wizard_frame.h"
#include "ui/shell/system_info_dialog.h"
#include "util/errors.h"

namespace varrow::ui::screens {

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

QWidget* make_admin(QWidget* container, App& app) { return new AdminFrame(container, app); }

QWidget* make_new_request(QWidget* container, App& app) {
    return new NewRequestFrame(container, app);
}

namespace {

// A case screen that cannot be built shows why and leaves for the home screen (D64).
template <typename Make>
QWidget* case_screen_or_error(QWidget* container, App& app, const QString& key,
                              const QString& title, Make make) {
    // make() is called at once, inside the try, so an exception from the screen's constructor is
    // caught here. Only types derived from std::exception are handled; others pass on to the
    // caller.
    try {
        return make();
    } catch (const std::exception& e) {
        // Taken as a string now, because e is gone by the time the timer's lambda runs.
        const QString text = util::error_text(e);
        qWarning().noquote() << key << "not built:" << text;
        // The caller still gets a widget to install, under the same key as the screen it asked
        // for. The failed screen needs no deletion: when a constructor throws, C++ destroys the
        // parts already built and frees the memory.
        auto* w = new PlaceholderFrame(container, app, key, title);
        // A zero timer fires only when control is back in the event loop, so the caller can first
        // finish with the returned placeholder. Navigating from here directly would change the
        // screen while this one is still being made. With app as the timer's context the call is
        // dropped if the window is destroyed first, which is what allows the lambda to hold it by
        // reference.
        QTimer::singleShot(0, &app, [&app, text] {
            show_error(&app, QStringLiteral("案件を開けませんでした。\n") + text);
            app.navigate_home();
        });
        return w;
    }
}

}  // namespace

QWidget* make_detail(QWidget* container, App& app, const QString& request_id,
                     const std::optional<QString>& role,
                     const std::optional<QString>& initial_panel) {
    // Key and title matter only on failure, for the warning and the placeholder. Capturing by
    // reference works because the lambda is run before case_screen_or_error returns; it must not
    // be stored for later.
    return case_screen_or_error(container, app, ScreenKey::detail(request_id),
                                QStringLiteral("案件詳細"), [&]() -> QWidget* {
                                    return new DetailFrame(container, app, request_id, role,
                                                           initial_panel);
                                });
}

QWidget* make_audit_detail(QWidget* container, App& app, const QString& request_id) {
    // Same handling as make_detail, but the audit view takes neither a role nor an initial panel.
    return case_screen_or_error(container, app, ScreenKey::audit_detail(request_id),
                                QStringLiteral("監査詳細"), [&]() -> QWidget* {
                                    return new AuditDetailFrame(container, app, request_id);
                                });
}

// Gives a new dialog on each call and never nullptr, and leaves opening it to the caller.
QDialog* make_system_info_dialog(QWidget* parent, intake::AppConfig& cfg) {
    return new SystemInfoDialog(parent, cfg);
}

}  // namespace varrow::ui::screens
