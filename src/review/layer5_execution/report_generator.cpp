/*
 * Writes the gateway result of a case as a short docx report. The constructor prepares the output
 * folder, and generate then collects paragraphs in page order and writes them as one package whose
 * name holds the time, the case id and a cleaned case name.
 */
#include "review/layer5_execution/report_generator.h"

#include "util/docx/docx_package.h"

namespace varrow::review {

namespace docx = util::docx;

ReportGenerator::ReportGenerator(const QString& output_dir) : output_dir_(output_dir) {
    // Done once here; generate relies on the folder and does not create it again.
    make_output_folder(output_dir_);
}

QString ReportGenerator::safe_case_name(const QString& case_name) {
    QString out;
    // Walks code points, not UTF-16 units, so a character stored as a surrogate pair is kept whole
    // or replaced by one underscore. "A/B 1" becomes "A_B_1".
    for (const char32_t cp : case_name.toUcs4()) {
        if (QChar::isLetterOrNumber(cp))
            out += QString::fromUcs4(&cp, 1);
        else
            out += u'_';
    }
    return out;
}

QString ReportGenerator::generate(const QString& case_id, const QString& case_name,
                                  const Json& /*gateway_answers*/,
                                  const Json& gateway_result) const {
    // The clock is read once so that the time printed in the report and the time in the file name
    // agree.
    const QDateTime at = now();
    // A result that is no object is treated as empty and reports score 0 and level UNKNOWN.
    const Json result = object_or_empty(gateway_result);
    auto p = [](const QString& text, int size = 22, bool bold = false,
                docx::Align align = docx::Align::None) {
        return docx::paragraph(text, size, bold, align, docx::Quotes::Keep);
    };
    QStringList body;
    body << p(QStringLiteral("【Varrow】 Gateway 判定レポート"), 28, true, docx::Align::Center)
         << p(QString()) << p(QStringLiteral("■ 基本情報"), 24, true)
         << p(QStringLiteral("案件ID: ") + case_id) << p(QStringLiteral("案件名: ") + case_name)
         << p(QStringLiteral("出力日時: ") + at.toString(QStringLiteral("yyyy-MM-dd HH:mm:ss")))
         << p(QString()) << p(QStringLiteral("■ ロボット判定結果"), 24, true);
    const QString score =
        result.contains("score") ? text_of(member(result, "score")) : QStringLiteral("0");
    const QString level = result.contains("level") ? text_of(member(result, "level")).toUpper()
                                                   : QStringLiteral("UNKNOWN");
    body << p(QStringLiteral("判定スコア: ") + score) << p(QStringLiteral("リスクレベル: ") + level)
         << p(QString());
    const Json& tags = member(result, "active_tags");
    // With no tags the heading is left out as well. list_or_empty still guards the loop, because a
    // truthy value need not be a list.
    if (truthy(tags)) {
        body << p(QStringLiteral("■ 検出されたリスク・論点タグ"), 24, true);
        for (const Json& tag : list_or_empty(tags))
            body << p(QStringLiteral("・ ") + text_of(member(tag, "label")));
        body << p(QString());
    }
    body << p(QStringLiteral("※このレポートはVarrowによって自動生成されました。"), 16);

    const QString path = output_path(
        output_dir_, QStringLiteral("%1_%2_%3_GatewayReport.docx")
                         .arg(at.toString(QStringLiteral("yyyyMMdd_HHmmss")), case_id,
                              safe_case_name(case_name)));
    docx::DocxPackage::single_document(docx::document_xml(body), false).write(path);
    return path;
}

}  // namespace varrow::review
