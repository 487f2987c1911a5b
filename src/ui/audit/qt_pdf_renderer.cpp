/*
 * Turns HTML into A4 PDF bytes held in memory. render lays the HTML out in a document that loads
 * no outside resources, prints it to a buffer, checks the PDF signature, and then has the text
 * layer corrected from that same document.
 */
#include "ui/audit/qt_pdf_renderer.h"

#include <QBuffer>
#include <QGuiApplication>
#include <QPageLayout>
#include <QPageSize>
#include <QPdfWriter>
#include <QTextDocument>

#include "ui/audit/pdf_text_layer.h"
#include "util/errors.h"

namespace varrow::ui {

namespace {
// Images, style sheets and anything else a page names stay unloaded.
class ClosedTextDocument : public QTextDocument {
  protected:
    QVariant loadResource(int, const QUrl&) override { return {}; }
};
}  // namespace

bool QtPdfRenderer::available() const {
    // False both without an application object and with a console-only one.
    return qobject_cast<QGuiApplication*>(QCoreApplication::instance()) != nullptr;
}

QByteArray QtPdfRenderer::render(const QString& html) const {
    if (!available()) throw util::Error(QStringLiteral("PDF レンダラを利用できません"));
    QByteArray bytes;
    QBuffer buffer(&bytes);
    if (!buffer.open(QIODevice::WriteOnly))
        throw util::Error(QStringLiteral("PDF バッファを開けません"));
    ClosedTextDocument doc;
    doc.setHtml(html);
    {
        // The inner scope ends the writer before the buffer it writes to is closed and its bytes
        // are read.
        QPdfWriter writer(&buffer);
        writer.setPageSize(QPageSize(QPageSize::A4));
        writer.setPageMargins(QMarginsF(15, 15, 15, 15), QPageLayout::Millimeter);
        writer.setResolution(96);
        doc.print(&writer);
    }
    buffer.close();
    if (!bytes.startsWith("%PDF")) throw util::Error(QStringLiteral("PDF を生成できませんでした"));
    // The writer's text layer names shared glyphs by the wrong characters.
    return apply_text_fixes(bytes, text_fixes(doc));
}

void register_qt_pdf_renderer() { audit::register_pdf_renderer(std::make_shared<QtPdfRenderer>()); }

}  // namespace varrow::ui
