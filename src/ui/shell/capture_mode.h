#pragma once
// Capture mode: the application started for the user manual's screenshots. A demonstration
// database seeded anew at every capture start, the window fixed for capture, the named routes
// and the small operations an outside screenshot tool drives.
#include <QMap>
#include <QString>
#include <QStringList>
#include <QVariantMap>
#include <functional>
#include <map>
#include <optional>

namespace varrow::ui {

class App;

struct DemoCase {
    QString request_id;
    QString title;
    QString contract_type;
    QString counterparty;
    QString requester;
    QString department;
    QString status;
    QString note;
};
const std::vector<DemoCase>& _DEMO_CASES();

// Deletes the file (with its -wal, -shm and -journal) and seeds the eight demonstration cases.
// Failures propagate.
void seed_manual_db(const QString& db_path);

// Fixes the window's size and place (width, height, x, y; 1280, 800, 50, 50 by default).
void configure_capture_mode(App& app, const QVariantMap& window_cfg = {});

using DemoCases = QMap<QString, QString>;
QString _get_demo_case_id(const QString& key, const DemoCases& demo_cases = {});

struct CaptureRoute {
    std::optional<QString> role;
    std::function<void(App&)> action;
};
std::map<QString, CaptureRoute> _build_route_table(const DemoCases& demo_cases = {});
// True when the route's screen was shown; an unknown route or a failure logs and gives false.
bool navigate_route(App& app, const QString& route_name, const DemoCases& demo_cases = {});
// The route names, sorted ascending.
QStringList list_routes(const DemoCases& demo_cases = {});

// For an outside screenshot tool.
bool capture_window(App& app, const QString& output_path);
bool crop_image(const QString& input_path, const QString& output_path,
                const QVariantMap& crop_template);
void _after_delay(App& app, int ms, std::function<void()> callback);
void _select_tab(App& app, const QString& frame_key, int tab_index);
void _click_first_card(App& app, const QString& frame_key);
void _select_resubmit_type(App& app, const QString& type_value);
void _open_return_form(App& app);
void _open_return_form_and_select(App& app);
void _select_decision_type(App& app, const QString& decision_value);

// What the form operations need of the case detail screen; it implements this. Each setter
// answers whether the screen has built that form.
class CaptureFormTarget {
  public:
    virtual ~CaptureFormTarget() = default;
    virtual std::optional<QString> capture_role() const = 0;
    // None when no request is loaded; "?" when it has no status.
    virtual std::optional<QString> capture_status() const = 0;
    virtual std::optional<QString> capture_request_id() const = 0;
    virtual bool set_resubmit_type(const QString& type_value) = 0;
    virtual bool set_return_memo(const QString& text) = 0;
    virtual bool set_revision_expectation(const QString& value) = 0;
    virtual bool set_decision_type(const QString& value) = 0;
};
CaptureFormTarget* _find_detail_frame(App& app);

}  // namespace varrow::ui
