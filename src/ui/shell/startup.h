#pragma once
// The start-up sequence of the desktop application, as one function whose interactive parts
// (message boxes, the window and its event loop) can be replaced, so every path runs in tests.
#include <QString>
#include <QStringList>
#include <functional>

namespace varrow::intake {
struct AppConfig;
}

namespace varrow::ui {

struct StartupHooks {
    // Stand-alone boxes shown before any main window exists.
    std::function<void(const QString& title, const QString& text)> show_error;
    std::function<void(const QString& title, const QString& text)> show_info;
    std::function<bool(const QString& title, const QString& text)> ask_yes_no;
    // Builds the main window and runs its event loop; returns when the window is closed.
    std::function<int(intake::AppConfig& cfg, bool capture_mode, const QString& manual_shot)> run_window;
    // Called once the command line is handled and a message box or window may follow: the
    // real start turns its console application into a GUI application here.
    std::function<void()> prepare_gui;
    // The EULA consent window; true once the consent is saved. Left unset (tests of the later
    // steps), the consent gate is skipped and no consent record is read.
    std::function<bool()> prompt_consent;
    // Where the usage text, errors and the route list go.
    std::function<void(const QString& text)> print_out;
    std::function<void(const QString& text)> print_err;
};

class App;

// Capture mode's steps once the window stands: the window fixed, then with a route name one
// pass over the pending events and the move to that route, logged either way.
void run_capture_steps(App& app, const QString& manual_shot);

// The hooks of the real application: message boxes, App and its event loop, stdout/stderr.
StartupHooks default_startup_hooks();

// Runs the whole start; returns the process exit code (0, 1 or 2).
// args are the command-line arguments including the program name.
int run_startup(const QStringList& args, const StartupHooks& hooks);

}  // namespace varrow::ui
