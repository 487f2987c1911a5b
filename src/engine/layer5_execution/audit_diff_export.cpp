/*
 * Makes the comparison report as PDF in two steps: the diff becomes HTML through
 * export_diff_as_html, and the renderer turns that HTML into bytes. save_diff_pdf runs this chain,
 * then writes the bytes to disk, or writes the HTML beside the wished path when no bytes came
 * back. Failures end as log lines and as a message or false.
 */
#include "engine/layer5_execution/audit_diff_export.h"

#include <QFileInfo>
#include <QLoggingCategory>

#include "audit/pdf_renderer.h"
#include "engine/layer5_execution/audit_pack_diff.h"
#include "platform/line_ends.h"
#include "util/checked_write.h"
#include "util/errors.h"

Q_LOGGING_CATEGORY(lcDiffExport, "audit_diff_export")

namespace varrow::engine {

bool is_pdf_renderer_available() {
    try {
        return audit::pdf_renderer() != nullptr;
    } catch (...) {
        return false;
    }
}

std::pair<std::optional<QByteArray>, std::optional<QString>> export_diff_pdf_bytes(
    const util::Json& diff_result, const std::optional<util::Json>& diff_meta,
    const QString& template_type) {
    QString html;
    try {
        html = export_diff_as_html(diff_result, diff_meta, template_type);
    } catch (const std::exception& e) {
        const QString msg = QStringLiteral("HTML 生成失敗: ") + util::error_text(e);
        qCCritical(lcDiffExport).noquote() << msg;
        return {std::nullopt, msg};
    }
    const auto renderer = audit::pdf_renderer();
    if (!renderer) return {std::nullopt, QStringLiteral("HTML→PDF レンダラを利用できません")};
    try {
        return {renderer->render(html), std::nullopt};
    } catch (const std::exception& e) {
        const QString msg = QStringLiteral("PDF 生成失敗: ") + util::error_text(e);
        qCCritical(lcDiffExport).noquote() << msg;
        return {std::nullopt, msg};
    }
}

bool save_diff_pdf(const util::Json& diff_result, const QString& output_path,
                   const std::optional<util::Json>& diff_meta, const QString& template_type) {
    try {
        const auto [bytes, message] = export_diff_pdf_bytes(diff_result, diff_meta, template_type);
        if (bytes) {
            // A failed write ends the call without the HTML fallback, which covers missing bytes
            // and not a target that cannot be written.
            const util::WriteOutcome out = util::write_file_replacing(output_path, *bytes);
            if (!out.ok) {
                qCCritical(lcDiffExport).noquote()
                    << QStringLiteral("PDF 書き込み失敗: %1 (%2)").arg(output_path, out.error);
                return false;
            }
            qCInfo(lcDiffExport).noquote() << QStringLiteral("Diff PDF 出力完了: %1").arg(output_path);
            return true;
        }
        // The first attempt hands back no HTML, so the report is built again; if that throws, the
        // catch below logs it and nothing is written.
        const QString html_path = _to_html_path(output_path);
        const QString html = export_diff_as_html(diff_result, diff_meta, template_type);
        // The user chose the PDF's name, not this one: an existing file here stays as it is.
        const util::WriteOutcome out =
            util::write_file_new_only(html_path, platform::to_native_text_file(html));
        if (!out.ok)
            qCCritical(lcDiffExport).noquote()
                << QStringLiteral("HTML 書き込み失敗: %1 (%2)")
                       .arg(html_path, out.target_exists ? QStringLiteral("file exists") : out.error);
        else
            qCInfo(lcDiffExport).noquote() << QStringLiteral("PDF の代わりに HTML を出力しました: %1 (%2)")
                                                  .arg(html_path, message.value_or(QString()));
        return false;
    } catch (const std::exception& e) {
        qCCritical(lcDiffExport).noquote() << QStringLiteral("save_diff_pdf 失敗: %1").arg(util::error_text(e));
        return false;
    }
}

QString _to_html_path(const QString& path) {
    // Without a separator both searches give -1, so the folder is empty and the whole path is the
    // name. Looking for the dot in the name alone keeps "a.b/report" from being cut inside its
    // folder.
    const int slash = std::max(path.lastIndexOf(QLatin1Char('/')), path.lastIndexOf(QLatin1Char('\\')));
    const QString dir = path.left(slash + 1);
    const QString name = path.mid(slash + 1);
    const int dot = name.lastIndexOf(QLatin1Char('.'));
    // No dot (-1) or a leading one (0) means no suffix to replace: "out/.pdf" becomes
    // "out/.pdf.html", while "out/diff.v2.pdf" becomes "out/diff.v2.html".
    if (dot <= 0) return path + QStringLiteral(".html");
    return dir + name.left(dot) + QStringLiteral(".html");
}

}  // namespace varrow::engine
