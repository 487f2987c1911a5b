#pragma once
// DesktopServices that record what would have been opened, with scripted success.
#include <QString>
#include <QStringList>
#include <QUrl>

#include "ui/shell/desktop_services.h"
#include "util/errors.h"

namespace varrow::testing {

class FakeDesktopServices : public ui::DesktopServices {
  public:
    FakeDesktopServices() : guard_(*this) {}

    QStringList opened_paths;
    QList<QUrl> opened_urls;
    QString clipboard;
    bool succeed = true;  // what open_path and open_url answer
    QString clipboard_error;  // set: the clipboard refuses with this text

    bool open_path(const QString& path) override {
        opened_paths << path;
        return succeed;
    }
    bool open_url(const QUrl& url) override {
        opened_urls << url;
        return succeed;
    }
    void set_clipboard_text(const QString& text) override {
        if (!clipboard_error.isEmpty()) throw util::Error(clipboard_error);
        clipboard = text;
    }
    QString clipboard_text() const override { return clipboard; }

  private:
    ui::ScopedDesktopServices guard_;
};

}  // namespace varrow::testing
