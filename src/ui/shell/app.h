#pragma once
// The main window: one screen at a time in its container, a cache of screens by key, the
// authentication flow, the menus and the status bar, the role checks before a role's screens,
// and the idle logout. Screens move between one another only through its show_* operations.
// The rules live in AppModel; this class applies them to widgets.
#include <QHash>
#include <QMainWindow>
#include <QPointer>
#include <functional>
#include <memory>
#include <optional>

#include "access/auth_models.h"
#include "intake/config.h"
#include "ui/shell/app_model.h"

class QLabel;
class QVBoxLayout;

namespace varrow::ui {

class OneShotTimer;
class ShellScreen;

class App : public QMainWindow {
    Q_OBJECT
  public:
    App(intake::AppConfig& cfg, bool capture_mode, QWidget* parent = nullptr);
    ~App() override;

    // What the screens read.
    intake::AppConfig& cfg() { return cfg_; }
    intake::AppConfig& config() { return cfg_; }
    const QString& current_user() const { return model_.current_user(); }
    const std::optional<QString>& current_role() const { return model_.current_role(); }
    bool is_legal() const { return model_.is_legal(); }
    // The setup wizard installs the configuration it has just written.
    void replace_config(const intake::AppConfig& cfg) { cfg_ = cfg; }

    bool capture_mode() const { return model_.capture_mode(); }
    // Capture mode's window preparation marks the window again.
    void set_capture_mode(bool on) { model_.set_capture_mode(on); }
    const AppModel& model() const { return model_; }

    // Entry screens
    void show_setup();
    void show_login();
    void show_password_change(bool force = false);
    // Role homes and screens
    void show_home_requester();
    void show_home_legal();
    void show_home_approver();
    void show_home_auditor();
    void show_audit_detail(const QString& request_id);
    void show_new_request();
    void show_detail(const QString& request_id, const std::optional<QString>& role = std::nullopt,
                     const std::optional<QString>& initial_panel = std::nullopt);
    void show_top();
    void show_top_with_filter(const QString& filter_value);
    void show_admin();
    void show_settings();
    void show_role_select();
    void show_legal_role_select();

    void after_login(const access::UserSession& session);
    void logout();
    void set_role_and_navigate(const QString& role);
    void navigate_home();

    // The cache, for capture mode and tests.
    QWidget* frame(const QString& key) const { return frames_.value(key); }
    QStringList frame_keys() const;
    QWidget* current_frame() const { return current_frame_.data(); }
    QWidget* container() const { return container_; }
    QString status_bar_text() const;
    bool idle_timer_active() const;

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

  private:
    void build_menus();
    void start_authentication_flow();

    void _show_role_switcher();
    void _refresh_top();
    void _show_disclaimer();
    void _show_about();
    bool _check_screen_role(const QStringList& required_roles, const QString& screen_name);
    void _switch_frame(QWidget* frame);
    QString _status_text() const;
    void _update_status_bar();
    void _reset_idle_timer();
    void _stop_idle_timer();
    void _on_idle_timeout();
    void close_session_windows();

    // Shows a refusal and writes its audit event; true when the verdict lets the caller go on.
    bool apply(const Verdict& verdict);
    void write_audit(const AuditNote& note);
    // A screen made anew under key (an existing one destroyed first), or the cached one.
    QWidget* rebuild(const QString& key, const std::function<QWidget*()>& make);
    QWidget* created_once(const QString& key, const std::function<QWidget*()>& make);
    void show_home(const QStringList& roles, const QString& key,
                   const std::function<QWidget*()>& make);
    void drop_frame(const QString& key);
    void refresh_top(const std::function<void()>& step);
    void open_home(Home home);

    intake::AppConfig& cfg_;
    AppModel model_;
    QWidget* container_ = nullptr;
    QVBoxLayout* frame_layout_ = nullptr;  // holds the one screen shown
    QLabel* status_label_ = nullptr;
    QHash<QString, QWidget*> frames_;
    QStringList frame_order_;  // keys in the order they were cached
    QPointer<QWidget> current_frame_;
    std::unique_ptr<OneShotTimer> idle_timer_;
};

// The main window a widget lives in: the first App among the widget and its parents, else
// nullptr.
App* find_app(const QWidget* widget);

}  // namespace varrow::ui
