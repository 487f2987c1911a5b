#pragma once
// The desktop's HTML-to-PDF renderer: the toolkit's rich-text document printed by its PDF
// writer, A4, with no resource loaded from outside the page.
#include "audit/pdf_renderer.h"

namespace varrow::ui {

class QtPdfRenderer : public audit::HtmlPdfRenderer {
  public:
    bool available() const override;
    QByteArray render(const QString& html) const override;
};

// Registers QtPdfRenderer as the process's renderer (start-up).
void register_qt_pdf_renderer();

}  // namespace varrow::ui
