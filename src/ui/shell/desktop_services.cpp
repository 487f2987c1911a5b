/*
 * Opens paths and web pages and reaches the clipboard through a replaceable object.
 * desktop_services() returns the object that installed() points to, or the system one while that
 * pointer is null; ScopedDesktopServices changes the pointer for its own lifetime.
 */
#include "ui/shell/desktop_services.h"

#include <QClipboard>
#include <QDesktopServices>
#include <QGuiApplication>

#include "platform/desktop.h"

namespace varrow::ui {

namespace {

DesktopServices*& installed() {
    static DesktopServices* s = nullptr;
    return s;
}

}  // namespace

bool SystemDesktopServices::open_path(const QString& path) {
    return platform::open_with_associated_app(path);
}

bool SystemDesktopServices::open_url(const QUrl& url) { return QDesktopServices::openUrl(url); }

void SystemDesktopServices::set_clipboard_text(const QString& text) {
    QGuiApplication::clipboard()->setText(text);
}

QString SystemDesktopServices::clipboard_text() const {
    return QGuiApplication::clipboard()->text();
}

DesktopServices& desktop_services() {
    static SystemDesktopServices system;
    return installed() ? *installed() : system;
}

// Only the address is kept, so s must outlive this scope.
ScopedDesktopServices::ScopedDesktopServices(DesktopServices& s) : previous_(installed()) {
    installed() = &s;
}
ScopedDesktopServices::~ScopedDesktopServices() { installed() = previous_; }

}  // namespace varrow::ui
