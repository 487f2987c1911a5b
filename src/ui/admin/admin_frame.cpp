/*
 * Builds the administrator screen: a header, a home button and a notebook of eight scrollable
 * tabs. The user and department tabs are built and handled here, while the other six are separate
 * widgets that are only placed in the notebook. The constructor creates the widgets first and then
 * fills them through _refresh_all; later clicks and selections pass through run_guarded to the
 * handlers. Each row carries its record id in Qt::UserRole, which leads from a selection back to
 * the stored record. Modal dialogs run their own event loop, during which the screen can be
 * destroyed, so the dialog openers and the unlock confirmation watch the frame with a QPointer.
 */
#include "ui/admin/admin_frame.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLoggingCategory>
#include <QPushButton>
#include <QScrollArea>
#include <QTabWidget>
#include <QTreeWidget>
#include <QVBoxLayout>

#include "access/auth_repository.h"
#include "access/auth_service.h"
#include "ui/admin/admin_guard.h"
#include "ui/admin/admin_list.h"
#include "ui/admin/admin_tab_seams.h"
#include "ui/admin/admin_workflow_invariants_tab.h"
#include "ui/admin/auth_log_tab.h"
#include "ui/admin/route_settings_tab.h"
#include "ui/shell/app.h"
#include "ui/shell/app_model.h"
#include "ui/shell/clock.h"
#include "ui/shell/common_dialogs.h"
#include "ui/shell/prompter.h"
#include "ui/shell/theme.h"
#include "ui/shell/widgets.h"
#include "util/errors.h"

Q_LOGGING_CATEGORY(lcAdminFrame, "ui.admin.frame")

namespace varrow::ui {

// Picks the role whose home screen an administrator returns to: the first code that is not
// SYSTEM_ADMIN, so the order of role_codes decides. LEGAL is translated to "legal_staff" and other
// codes are returned as they are. For the codes SYSTEM_ADMIN, LEGAL the result is "legal_staff";
// without a session, or with SYSTEM_ADMIN alone, there is none.
std::optional<QString> admin_home_role(const access::UserSession* session) {
    if (!session) return std::nullopt;
    for (const QString& code : session->role_codes) {
        if (code == access::RoleCode::SYSTEM_ADMIN) continue;
        return code == access::RoleCode::LEGAL ? QStringLiteral("legal_staff") : code;
    }
    return std::nullopt;
}

AdminFrame::AdminFrame(QWidget* parent, App& app) : QFrame(parent), app_(app) {
    setObjectName(ScreenKey::ADMIN);
    auto* col = new QVBoxLayout(this);
    col->setContentsMargins(0, 0, 0, 0);
    col->setSpacing(0);
    build_app_header(this);

    auto* body = new QWidget(this);
    body->setObjectName(QStringLiteral("admin_body"));
    paint_background(body, theme::CLR_BG);
    auto* body_col = new QVBoxLayout(body);
    body_col->setContentsMargins(12, 8, 12, 8);
    // The stretch factor gives the spare height to the body, so the header does not grow with the
    // window.
    col->addWidget(body, 1);

    auto* head = new QHBoxLayout();
    auto* title = new QLabel(admin_texts::TITLE, body);
    title->setObjectName(QStringLiteral("admin_title"));
    QFont f = title->font();
    f.setBold(true);
    f.setPointSize(14);
    title->setFont(f);
    head->addWidget(title);
    head->addStretch(1);
    auto* home = new QPushButton(admin_texts::HOME, body);
    home->setObjectName(QStringLiteral("admin_home"));
    head->addWidget(home);
    body_col->addLayout(head);
    // Passing this as the context object ends the connection with the frame, so the lambda cannot
    // run on a destroyed screen.
    connect(home, &QPushButton::clicked, this, [this] {
        run_guarded(this, QStringLiteral("ホームに戻れませんでした"), [this] { _go_home(); });
    });

    notebook_ = new QTabWidget(body);
    notebook_->setObjectName(QStringLiteral("admin_notebook"));
    body_col->addWidget(notebook_, 1);
    // The order of these calls fixes the tab indexes, which must stay in step with
    // admin_texts::TABS and with the index that page() takes.
    add_page(build_users_tab(notebook_), admin_texts::TABS[0]);
    add_page(build_depts_tab(notebook_), admin_texts::TABS[1]);
    // Kept in a member because _refresh_route calls into this tab later; audit_tab_ is kept for
    // the same reason.
    route_tab_ = new RouteSettingsTab(notebook_, app_);
    add_page(route_tab_, admin_texts::TABS[2]);
    add_page(make_workflow_builder_tab(notebook_, app_), admin_texts::TABS[3]);
    QWidget* invariants = nullptr;
    // If the diagnosis tab cannot be created, a label with the error takes its place. The rest of
    // the screen still opens, and the tabs after it keep their indexes.
    try {
        invariants = new AdminWorkflowInvariantsTab(notebook_, app_);
    } catch (const std::exception& e) {
        qCWarning(lcAdminFrame).noquote()
            << QStringLiteral("ワークフロー診断タブを作成できません: ") + util::error_text(e);
        invariants = new QLabel(QStringLiteral("エラー: ") + util::error_text(e), notebook_);
    }
    add_page(invariants, admin_texts::TABS[4]);
    audit_tab_ = new AuthLogTab(notebook_, app_);
    add_page(audit_tab_, admin_texts::TABS[5]);
    add_page(make_backup_tab(notebook_, app_), admin_texts::TABS[6]);
    add_page(make_restore_tab(notebook_, app_), admin_texts::TABS[7]);

    // Must come last: the refresh methods use user_list_, unlock_btn_, dept_list_, route_tab_ and
    // audit_tab_, which are set above.
    _refresh_all();
}

AdminFrame::~AdminFrame() = default;

// Every tab scrolls when its content is taller (or wider) than the window, whatever the font.
void AdminFrame::add_page(QWidget* content, const QString& title) {
    auto* area = new QScrollArea(notebook_);
    // count() is read before addTab, so the number in the name equals the tab's index: the first
    // page is admin_page_0.
    area->setObjectName(QStringLiteral("admin_page_%1").arg(notebook_->count()));
    // Lets the content fill the viewport when there is room; without it the content would stay at
    // its own size in a large window.
    area->setWidgetResizable(true);
    area->setFrameShape(QFrame::NoFrame);
    // The scroll area takes ownership of the content, and with it the place as the notebook's
    // direct page.
    area->setWidget(content);
    notebook_->addTab(area, title);
}

// Returns the content given to add_page, not the scroll area around it. An index outside the
// notebook gives null, because widget() returns null and the cast passes that on.
QWidget* AdminFrame::page(int index) const {
    auto* area = qobject_cast<QScrollArea*>(notebook_->widget(index));
    return area ? area->widget() : nullptr;
}

// Sets user_list_ and unlock_btn_ besides returning the tab, so it has to run before the first
// refresh.
QWidget* AdminFrame::build_users_tab(QWidget* parent) {
    auto* tab = new QWidget(parent);
    tab->setObjectName(QStringLiteral("users_tab"));
    auto* col = new QVBoxLayout(tab);
    col->setContentsMargins(12, 10, 12, 10);
    auto* bar = new QHBoxLayout();
    auto* create = new QPushButton(QStringLiteral("+ ユーザー作成"), tab);
    create->setObjectName(QStringLiteral("users_create"));
    auto* reload = new QPushButton(QStringLiteral("更新"), tab);
    reload->setObjectName(QStringLiteral("users_reload"));
    unlock_btn_ = new QPushButton(QStringLiteral("ロック解除"), tab);
    unlock_btn_->setObjectName(QStringLiteral("users_unlock"));
    // Stays off until on_user_selection finds that the selected user is locked.
    unlock_btn_->setEnabled(false);
    bar->addWidget(create);
    bar->addWidget(reload);
    bar->addWidget(unlock_btn_);
    bar->addStretch(1);
    col->addLayout(bar);
    // The eight columns must keep the order of the values that _refresh_users passes for each row.
    user_list_ = make_admin_list(tab, QStringLiteral("users_list"),
                                 {{QStringLiteral("ログインID"), 100},
                                  {QStringLiteral("表示名"), 120},
                                  {QStringLiteral("役職"), 80},
                                  {QStringLiteral("ロール"), 200},
                                  {QStringLiteral("部署"), 140},
                                  {QStringLiteral("状態"), 60},
                                  {QStringLiteral("ロック"), 80},
                                  {QStringLiteral("最終ログイン"), 140}},
                                 14, 50);
    col->addWidget(user_list_, 1);

    connect(create, &QPushButton::clicked, this, [this] {
        run_guarded(this, QStringLiteral("ユーザー作成画面を開けません"),
                    [this] { _on_create_user(); });
    });
    connect(reload, &QPushButton::clicked, this, [this] {
        run_guarded(this, QStringLiteral("ユーザー一覧の取得に失敗しました"),
                    [this] { _refresh_users(); });
    });
    connect(unlock_btn_, &QPushButton::clicked, this, [this] {
        run_guarded(this, QStringLiteral("ロック解除に失敗しました"),
                    [this] { _on_unlock_selected(); });
    });
    // Selecting a row only decides whether unlocking is offered; editing needs a double click.
    connect(user_list_, &QTreeWidget::itemSelectionChanged, this, [this] {
        run_guarded(this, QStringLiteral("ユーザーの読み込みに失敗しました"),
                    [this] { on_user_selection(); });
    });
    // The user is taken from the current selection, not from the clicked item, so a double click
    // with nothing selected does nothing.
    connect(user_list_, &QTreeWidget::itemDoubleClicked, this, [this] {
        run_guarded(this, QStringLiteral("ユーザー編集画面を開けません"), [this] {
            if (const auto id = selected_user_id()) open_user_dialog(id);
        });
    });
    return tab;
}

QWidget* AdminFrame::build_depts_tab(QWidget* parent) {
    auto* tab = new QWidget(parent);
    tab->setObjectName(QStringLiteral("depts_tab"));
    auto* col = new QVBoxLayout(tab);
    col->setContentsMargins(12, 10, 12, 10);
    auto* bar = new QHBoxLayout();
    auto* add = new QPushButton(QStringLiteral("+ 部署追加"), tab);
    add->setObjectName(QStringLiteral("depts_add"));
    auto* reload = new QPushButton(QStringLiteral("更新"), tab);
    reload->setObjectName(QStringLiteral("depts_reload"));
    bar->addWidget(add);
    bar->addWidget(reload);
    bar->addStretch(1);
    col->addLayout(bar);
    // These three columns must match the order of the values in _refresh_depts.
    dept_list_ = make_admin_list(tab, QStringLiteral("depts_list"),
                                 {{QStringLiteral("部署コード"), 120},
                                  {QStringLiteral("部署名"), 200},
                                  {QStringLiteral("状態"), 60}},
                                 10, 50);
    col->addWidget(dept_list_, 1);
    connect(add, &QPushButton::clicked, this, [this] {
        run_guarded(this, QStringLiteral("部署追加画面を開けません"),
                    [this] { open_dept_dialog(std::nullopt); });
    });
    connect(reload, &QPushButton::clicked, this, [this] {
        run_guarded(this, QStringLiteral("部署一覧の取得に失敗しました"),
                    [this] { _refresh_depts(); });
    });
    // Here the id comes from the clicked item itself, since the department list has no selection
    // handling of its own.
    connect(dept_list_, &QTreeWidget::itemDoubleClicked, this, [this](QTreeWidgetItem* item) {
        run_guarded(this, QStringLiteral("部署編集画面を開けません"), [this, item] {
            if (item) open_dept_dialog(item->data(0, Qt::UserRole).toLongLong());
        });
    });
    return tab;
}

// Uses four separate guards instead of one, so that a failure is tied to the message of the list
// it belongs to.
void AdminFrame::_refresh_all() {
    run_guarded(this, QStringLiteral("ユーザー一覧の取得に失敗しました"),
                [this] { _refresh_users(); });
    run_guarded(this, QStringLiteral("部署一覧の取得に失敗しました"), [this] { _refresh_depts(); });
    run_guarded(this, QStringLiteral("承認経路設定の読み込みに失敗しました"),
                [this] { _refresh_route(); });
    run_guarded(this, QStringLiteral("監査ログの取得に失敗しました"), [this] { _refresh_audit(); });
}

void AdminFrame::_refresh_users() {
    // The list is emptied before the rows are loaded, so if loading throws, it stays empty instead
    // of showing old data.
    user_list_->clear();
    // Clearing the list drops the selection, so there is no longer a user the button could act on.
    unlock_btn_->setEnabled(false);
    // The time is read once for the whole load, so the lock column of the rows is judged against
    // the same moment.
    for (const UserListRow& r : load_user_rows(app_.cfg(), clock().now_local()))
        add_admin_row(user_list_,
                      {r.login_id, r.display_name, r.job_title, r.roles, r.departments, r.state,
                       r.lock, r.last_login},
                      r.id);
}

void AdminFrame::_refresh_depts() {
    dept_list_->clear();
    // Inactive departments are listed too and marked 無効, so they can still be opened for editing.
    for (const access::Department& d : access::DepartmentRepo::list_all(app_.cfg()))
        add_admin_row(dept_list_,
                      {d.department_code, d.department_name,
                       d.is_active ? QStringLiteral("有効") : QStringLiteral("無効")},
                      d.id);
}

void AdminFrame::_refresh_route() { route_tab_->_refresh_route(); }

void AdminFrame::_refresh_audit() { audit_tab_->_refresh_audit(); }

void AdminFrame::_go_home() {
    // The role is worked out from the current session at each click. Without a business role there
    // is no home screen to go to, so the user is told and stays here.
    const auto role = admin_home_role(access::current_session_ptr());
    if (!role) {
        show_info(this, QStringLiteral("情報"), admin_texts::NO_BUSINESS_ROLE);
        return;
    }
    app_.set_role_and_navigate(*role);
}

// Reads the id that add_admin_row was given for the row, and uses the first item if several are
// selected. Callers must handle the empty result, for example after a refresh has cleared the
// list.
std::optional<qint64> AdminFrame::selected_user_id() const {
    const auto items = user_list_->selectedItems();
    if (items.isEmpty()) return std::nullopt;
    return items.first()->data(0, Qt::UserRole).toLongLong();
}

void AdminFrame::on_user_selection() {
    // Switched off first, so that an early return or a failed lookup leaves unlocking disabled.
    unlock_btn_->setEnabled(false);
    const auto id = selected_user_id();
    if (!id) return;
    // The user is read again instead of trusting the row's text, because a lock may have changed
    // since the list was filled.
    const auto user = access::UserRepo::get_by_id(app_.cfg(), *id);
    unlock_btn_->setEnabled(user && is_locked(*user, clock().now_local()));
}

// An empty id opens the dialog for a new user; a double click on a row passes the existing id.
void AdminFrame::_on_create_user() { open_user_dialog(std::nullopt); }

// exec() returns only after a nested event loop in which the frame and the dialog can both be
// destroyed. self tells whether members may still be touched, and the QPointer around the dialog
// turns null if the dialog has already gone, in which case the delete does nothing. A raw pointer
// here could be deleted twice.
void AdminFrame::open_user_dialog(std::optional<qint64> user_id) {
    QPointer<AdminFrame> self(this);
    QPointer<UserEditDialog> dlg = new UserEditDialog(this, app_, user_id, this);
    // Set before exec(), which blocks until the dialog closes, so that the open dialog can be
    // reached while it runs.
    open_dialog_ = dlg.data();
    dlg->exec();
    // An idle logout may have closed the dialog and dropped this screen meanwhile.
    if (!self) return;
    delete dlg.data();
}

// Follows the same lifetime rules as open_user_dialog; an empty id stands for a new department.
void AdminFrame::open_dept_dialog(std::optional<qint64> dept_id) {
    QPointer<AdminFrame> self(this);
    QPointer<DeptEditDialog> dlg = new DeptEditDialog(this, app_, dept_id);
    open_dialog_ = dlg.data();
    dlg->exec();
    if (!self) return;
    delete dlg.data();
}

// Checks in a fixed order before anything is changed: a user is selected, still exists, is still
// locked and is not the one signed in. Only then is the question asked and the unlock written.
void AdminFrame::_on_unlock_selected() {
    const auto id = selected_user_id();
    if (!id) return;
    // The record is fetched again because the button reflects the state at selection time; the
    // user may have been deleted or unlocked since.
    const auto user = access::UserRepo::get_by_id(app_.cfg(), *id);
    if (!user) return;
    // The lock is compared with the present time, so one that ran out after the selection ends
    // here with a notice and a fresh list.
    if (!is_locked(*user, clock().now_local())) {
        show_info(this, QStringLiteral("情報"), user_texts::NOT_LOCKED);
        _refresh_users();
        return;
    }
    // Administrators cannot unlock their own account from this list; they get a warning and
    // nothing is written.
    if (is_session_user(user->id)) {
        prompter().show_warning(this, user_texts::SELF_UNLOCK_TITLE, user_texts::SELF_UNLOCK);
        return;
    }
    QPointer<AdminFrame> self(this);
    const bool yes =
        prompter().ask_yes_no(this, user_texts::UNLOCK_TITLE, unlock_question(*user, true));
    // self is tested as well as the answer, because the frame may have been destroyed while the
    // question was open, and the code below uses its members.
    if (!self || !yes) return;
    try {
        // A failure is both logged and shown, and the method returns without a refresh, so the
        // list and the selection stay as they were for another try.
        unlock_user_audited(app_.cfg(), *user, true);
    } catch (const std::exception& e) {
        qCWarning(lcAdminFrame).noquote() << user_texts::UNLOCK_FAILED + util::error_text(e);
        show_error(this, user_texts::UNLOCK_FAILED + util::error_text(e));
        return;
    }
    show_info(this, QStringLiteral("完了"), user_texts::UNLOCKED);
    // The completion message is a dialog too, so the frame has to be checked a second time before
    // the list is reloaded.
    if (!self) return;
    _refresh_users();
    unlock_btn_->setEnabled(false);
}

}  // namespace varrow::ui
