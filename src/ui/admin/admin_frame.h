#pragma once
// The system administrator's screen: a header and a notebook of eight tabs (users,
// departments, route settings, approval-flow builder, workflow diagnostics, authentication
// log, backup, restore). The users and departments tabs live here; the others are widgets of
// their own that the notebook reloads.
#include <QFrame>
#include <QPointer>
#include <optional>
#include <vector>

#include "ui/admin/department_dialog.h"
#include "ui/admin/user_edit_dialog.h"
#include "ui/shell/shell_screen.h"

class QPushButton;
class QTabWidget;
class QTreeWidget;
class QTreeWidgetItem;

namespace varrow::ui {

class App;
class AuthLogTab;
class RouteSettingsTab;

namespace admin_texts {
inline const QString TITLE = QStringLiteral("システム管理");
inline const QString HOME = QStringLiteral("← ホームに戻る");
inline const QString NO_BUSINESS_ROLE = QStringLiteral(
    "業務ロールが付与されていません。\nユーザー管理で業務ロールを追加した場合は、\n"
    "再度「ホームに戻る」を押してください。");
inline const QStringList TABS = {
    QStringLiteral("ユーザー管理"),     QStringLiteral("部署管理"),
    QStringLiteral("承認経路設定"),     QStringLiteral("承認フロー設定"),
    QStringLiteral("ワークフロー診断"), QStringLiteral("認証監査ログ"),
    QStringLiteral("バックアップ"),     QStringLiteral("復元")};
}  // namespace admin_texts

// The business role "← ホームに戻る" opens: the first of the session's roles other than
// system_admin as the window's role (legal becomes legal_staff); none without one.
std::optional<QString> admin_home_role(const access::UserSession* session);

class AdminFrame : public QFrame,
                   public ShellScreen,
                   public DepartmentListOwner,
                   public UserListOwner {
    Q_OBJECT
  public:
    AdminFrame(QWidget* parent, App& app);
    ~AdminFrame() override;

    void _refresh_all();
    void _refresh_users() override;
    void _refresh_depts() override;
    void _refresh_route();
    void _refresh_audit();
    void _go_home();

    // The users tab's toolbar and list.
    void _on_create_user();
    void _on_unlock_selected();
    void open_user_dialog(std::optional<qint64> user_id);
    void open_dept_dialog(std::optional<qint64> dept_id);

    QTabWidget* notebook() const { return notebook_; }
    // The content of a tab, inside the scrolling page that the notebook holds.
    QWidget* page(int index) const;
    QTreeWidget* user_list() const { return user_list_; }
    QTreeWidget* dept_list() const { return dept_list_; }
    QPushButton* unlock_button() const { return unlock_btn_; }
    RouteSettingsTab* route_tab() const { return route_tab_; }
    AuthLogTab* audit_tab() const { return audit_tab_; }
    // The dialog open now (for the idle logout test), or null.
    QDialog* open_dialog() const { return open_dialog_.data(); }

  private:
    void add_page(QWidget* content, const QString& title);
    QWidget* build_users_tab(QWidget* parent);
    QWidget* build_depts_tab(QWidget* parent);
    std::optional<qint64> selected_user_id() const;
    void on_user_selection();

    App& app_;
    QTabWidget* notebook_ = nullptr;
    QTreeWidget* user_list_ = nullptr;
    QTreeWidget* dept_list_ = nullptr;
    QPushButton* unlock_btn_ = nullptr;
    RouteSettingsTab* route_tab_ = nullptr;
    AuthLogTab* audit_tab_ = nullptr;
    QPointer<QDialog> open_dialog_;
};

}  // namespace varrow::ui
