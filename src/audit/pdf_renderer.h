#pragma once
// The optional HTML-to-PDF renderer behind both PDF exports. The core knows only this
// interface; the desktop registers its implementation at start. It loads no outside resource:
// the page comes as text without a base address.
#include <QByteArray>
#include <QString>
#include <memory>

namespace varrow::audit {

class HtmlPdfRenderer {
  public:
    virtual ~HtmlPdfRenderer() = default;
    // False when it cannot run here (for instance without a GUI application object).
    virtual bool available() const = 0;
    // The PDF file's bytes; raises on a rendering failure.
    virtual QByteArray render(const QString& html) const = 0;
};

void register_pdf_renderer(std::shared_ptr<HtmlPdfRenderer> renderer);
// The registered renderer when one is registered, switched on and available; else null.
std::shared_ptr<HtmlPdfRenderer> pdf_renderer();

// Tests: switch the renderer off (or on again) while the guard lives.
class ScopedPdfRendererSwitch {
  public:
    explicit ScopedPdfRendererSwitch(bool enabled);
    ~ScopedPdfRendererSwitch();
    ScopedPdfRendererSwitch(const ScopedPdfRendererSwitch&) = delete;
    ScopedPdfRendererSwitch& operator=(const ScopedPdfRendererSwitch&) = delete;

  private:
    bool previous_;
};

}  // namespace varrow::audit
