#pragma once
// The comparison report as PDF through the optional renderer, with the HTML report saved in
// its place when no PDF can be made.
#include <QByteArray>
#include <QString>
#include <optional>
#include <utility>

#include "util/json_text.h"

namespace varrow::engine {

bool is_pdf_renderer_available();
// (bytes, null) or (null, message). Never raises.
std::pair<std::optional<QByteArray>, std::optional<QString>> export_diff_pdf_bytes(
    const util::Json& diff_result, const std::optional<util::Json>& diff_meta = std::nullopt,
    const QString& template_type = QStringLiteral("full"));
// True only when the PDF was written to output_path (whole, replacing what was there). Without
// PDF bytes the HTML report goes to _to_html_path(output_path), never over an existing file,
// and the result is false. Never raises.
bool save_diff_pdf(const util::Json& diff_result, const QString& output_path,
                   const std::optional<util::Json>& diff_meta = std::nullopt,
                   const QString& template_type = QStringLiteral("full"));
QString _to_html_path(const QString& path);

}  // namespace varrow::engine
