#pragma once
// Opening files, folders and web pages with the desktop, and the clipboard, behind one seam so
// screens that use them run in tests without starting anything.
#include <QString>
#include <QUrl>

namespace varrow::ui {

class DesktopServices {
  public:
    virtual ~DesktopServices() = default;
    // Opens a file or folder with its associated application; false when nothing started.
    virtual bool open_path(const QString& path) = 0;
    // Opens a web page in the default browser; false when that failed.
    virtual bool open_url(const QUrl& url) = 0;
    virtual void set_clipboard_text(const QString& text) = 0;
    virtual QString clipboard_text() const = 0;
};

// The system's services: platform::open_with_associated_app, QDesktopServices, QClipboard.
class SystemDesktopServices : public DesktopServices {
  public:
    bool open_path(const QString& path) override;
    bool open_url(const QUrl& url) override;
    void set_clipboard_text(const QString& text) override;
    QString clipboard_text() const override;
};

// The process's services: the system's unless a test installed others.
DesktopServices& desktop_services();

class ScopedDesktopServices {
  public:
    explicit ScopedDesktopServices(DesktopServices& s);
    ~ScopedDesktopServices();
    ScopedDesktopServices(const ScopedDesktopServices&) = delete;
    ScopedDesktopServices& operator=(const ScopedDesktopServices&) = delete;

  private:
    DesktopServices* previous_;
};

}  // namespace varrow::ui
