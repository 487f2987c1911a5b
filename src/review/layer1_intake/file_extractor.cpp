/*
 * Turns a .txt, .docx or .pdf file into plain text with a result record.
 * FileTextExtractor::extract checks the file, then hands it to the reader for its extension, which
 * works through the replaceable functions in ExtractorComponents; platform() fills these with
 * uchardet, ICU, the docx reader and poppler. Readers may throw: extract catches standard
 * exceptions, logs them and returns a failed result, so callers look at success and error.
 */
#include "review/layer1_intake/file_extractor.h"

#include <poppler-document.h>
#include <poppler-global.h>
#include <poppler-page.h>
#include <uchardet.h>
#include <unicode/ucnv.h>
#include <unicode/ucnv_cb.h>

#include <QFile>
#include <QFileInfo>
#include <QLoggingCategory>
#include <filesystem>
#include <memory>
#include <stdexcept>
#include <system_error>

#include "util/docx/docx_reader.h"
#include "util/errors.h"

Q_LOGGING_CATEGORY(lcExtractor, "engine.layer1_intake.file_extractor")

namespace varrow::review {

namespace {

ExtractionResult failure(const QString& source, const QString& file_type, const QString& error) {
    ExtractionResult r;
    r.source = source;
    r.file_type = file_type;
    r.error = error;
    return r;
}

QString not_installed(const QString& component) {
    return QStringLiteral("%1 がインストールされていません").arg(component);
}

// ICU's own substitute for single-byte sets is U+001A; every undecodable byte must become U+FFFD.
void U_CALLCONV replace_each_byte(const void*, UConverterToUnicodeArgs* args, const char*,
                                  int32_t length, UConverterCallbackReason reason,
                                  UErrorCode* err) {
    if (reason > UCNV_IRREGULAR) return;  // reset, close, clone
    *err = U_ZERO_ERROR;
    // ICU enters with the error already set, and conversion goes on only because it was cleared.
    // One U+FFFD is written per byte, so a bad sequence of two bytes gives two.
    const UChar replacement = 0xFFFD;
    for (int32_t i = 0; i < length && U_SUCCESS(*err); ++i)
        ucnv_cbToUWriteUChars(args, &replacement, 1, 0, err);
}

struct ConverterClose {
    void operator()(UConverter* c) const { ucnv_close(c); }
};

qint64 filesystem_size(const QString& path) {
    std::error_code ec;
    // Passing the path as UTF-16 avoids a detour through a narrow encoding, which could lose
    // characters of the name on Windows.
    const auto size = std::filesystem::file_size(std::filesystem::path(path.toStdU16String()), ec);
    if (ec) throw std::runtime_error(ec.message());
    return static_cast<qint64>(size);
}

ExtractorComponents::Guess uchardet_guess(const QByteArray& bytes) {
    uchardet_t detector = uchardet_new();
    if (!detector) throw std::runtime_error("uchardet_new failed");
    uchardet_handle_data(detector, bytes.constData(), static_cast<size_t>(bytes.size()));
    uchardet_data_end(detector);
    const char* charset = uchardet_get_charset(detector);
    // The charset name belongs to the detector, so it is copied before the detector is deleted. An
    // empty name means no guess, which _extract_txt replaces with UTF-8.
    ExtractorComponents::Guess g{QString::fromLatin1(charset ? charset : ""),
                                 QStringLiteral("n/a")};
    uchardet_delete(detector);
    return g;
}

void route_poppler_messages(const std::string& message, void*) {
    qCDebug(lcExtractor).noquote() << QString::fromStdString(message);
}

ExtractorComponents::PdfText poppler_text(const QString& path) {
    // The library prints its complaints (a wrong password, a damaged table) to standard error.
    static const bool routed = (poppler::set_debug_error_function(route_poppler_messages, nullptr), true);
    (void)routed;
    ExtractorComponents::PdfText out;
    const QByteArray name = QFile::encodeName(path);
    std::unique_ptr<poppler::document> doc(
        poppler::document::load_from_file(std::string(name.constData(), name.size())));
    // Both errors are set and page_count stays unset, so _extract_pdf logs the one and throws the
    // other.
    if (!doc) {
        out.count_error = out.text_error = QStringLiteral("PDF を開けません");
        return out;
    }
    // A locked document opens without its catalogue: neither pages nor text without the
    // password. That is a failure to read it, not a scan without a text layer.
    if (doc->is_locked()) {
        out.count_error = out.text_error = QStringLiteral("PDF がパスワードで保護されています");
        return out;
    }
    out.page_count = doc->pages();
    QStringList pages;
    for (int i = 0; i < *out.page_count; ++i) {
        std::unique_ptr<poppler::page> page(doc->create_page(i));
        // A page that cannot be loaded is skipped without leaving an empty line, yet page_count
        // still includes it.
        if (!page) continue;
        // An empty rectangle asks for the text of the whole page.
        const poppler::byte_array utf8 =
            page->text(poppler::rectf(), poppler::page::non_raw_non_physical_layout).to_utf8();
        // The byte array has no terminating null, so its length must be passed.
        pages << QString::fromUtf8(utf8.data(), static_cast<qsizetype>(utf8.size()));
    }
    out.text = pages.join(u'\n');
    return out;
}

QString extension_type(const QString& path) {
    // Only the last suffix counts, in lower case: "a.tar.GZ" gives "gz", and "README" gives
    // "unknown".
    const QString suffix = QFileInfo(path).suffix().toLower();
    const QString name = QFileInfo(path).fileName();
    // A name that is only ".x" has no extension.
    if (suffix.isEmpty() || name.size() == suffix.size() + 1) return QStringLiteral("unknown");
    return suffix;
}

}  // namespace

// Decodes in two passes, one to measure and one to write. Undecodable bytes do not fail the call:
// in UTF-8, the bytes 41 FF give "A" followed by U+FFFD. An unknown encoding name or another ICU
// error throws.
QString decode_with_replacement(const QByteArray& bytes, const QString& encoding) {
    UErrorCode status = U_ZERO_ERROR;
    std::unique_ptr<UConverter, ConverterClose> conv(
        ucnv_open(encoding.toLatin1().constData(), &status));
    if (U_FAILURE(status) || !conv)
        throw std::runtime_error(("unknown encoding: " + encoding).toStdString());
    ucnv_setToUCallBack(conv.get(), replace_each_byte, nullptr, nullptr, nullptr, &status);
    if (U_FAILURE(status)) throw std::runtime_error(u_errorName(status));
    const int32_t length = static_cast<int32_t>(bytes.size());
    // With no target buffer ICU only counts the UTF-16 units, and reports overflow as the expected
    // outcome.
    int32_t needed = ucnv_toUChars(conv.get(), nullptr, 0, bytes.constData(), length, &status);
    if (status != U_BUFFER_OVERFLOW_ERROR && U_FAILURE(status))
        throw std::runtime_error(u_errorName(status));
    // ICU functions return at once when handed a failed status, so the overflow must be cleared
    // before the second pass.
    status = U_ZERO_ERROR;
    ucnv_resetToUnicode(conv.get());
    QString out(needed, Qt::Uninitialized);
    // The extra unit is the terminating null, for which QString keeps room behind its data.
    needed = ucnv_toUChars(conv.get(), reinterpret_cast<UChar*>(out.data()), needed + 1,
                           bytes.constData(), length, &status);
    if (U_FAILURE(status)) throw std::runtime_error(u_errorName(status));
    out.truncate(needed);
    return out;
}

ExtractorComponents ExtractorComponents::platform() {
    ExtractorComponents c;
    c.file_size = filesystem_size;
    c.detect_encoding = uchardet_guess;
    c.decode = decode_with_replacement;
    c.docx_paragraphs = [](const QString& path) {
        return util::docx::DocxReader::read_paragraphs(path);
    };
    c.pdf_text = poppler_text;
    return c;
}

FileTextExtractor::FileTextExtractor() : components_(ExtractorComponents::platform()) {}

// Only the size function has a fallback. Any other function left empty stays so, and the reader
// that needs it returns a "not installed" failure.
FileTextExtractor::FileTextExtractor(ExtractorComponents components)
    : components_(std::move(components)) {
    if (!components_.file_size) components_.file_size = filesystem_size;
}

// The checks run from existence through size to extension, and the first that fails decides the
// message: an oversized file of an unsupported type is reported as too large. No content is read
// until all have passed.
ExtractionResult FileTextExtractor::extract(const QString& path) const {
    const QString source = path;
    const QFileInfo info(path);
    if (!info.exists())
        return failure(source, extension_type(path),
                       QStringLiteral("ファイルが存在しません: %1").arg(source));
    qint64 size = 0;
    try {
        size = components_.file_size(path);
    } catch (const std::exception& e) {
        return failure(source, extension_type(path),
                       QStringLiteral("ファイル情報を取得できません: %1").arg(util::error_text(e)));
    }
    // A file of exactly the limit is accepted. The message shows mebibytes with one decimal, so
    // 12582912 bytes reads as 12.0MB.
    if (size > _MAX_FILE_SIZE)
        return failure(source, extension_type(path),
                       QStringLiteral("ファイルサイズが上限（10MB）を超えています: %1MB")
                           .arg(QString::number(static_cast<double>(size) / 1048576.0, 'f', 1)));
    if (size == 0) return failure(source, extension_type(path), QStringLiteral("ファイルが空です"));
    // Lower case lets "Report.PDF" match ".pdf". A file named just ".pdf" also yields that suffix,
    // so extension_type is asked as well to turn it away.
    const QString ext = u'.' + info.suffix().toLower();
    if (!SUPPORTED.contains(ext) || extension_type(path) == QLatin1String("unknown"))
        return failure(source, extension_type(path),
                       QStringLiteral("対応形式は .txt / .docx / .pdf です（受け取ったファイル: '%1'）")
                           .arg(info.fileName()));
    try {
        if (ext == QLatin1String(".txt")) return _extract_txt(path);
        if (ext == QLatin1String(".docx")) return _extract_docx(path);
        return _extract_pdf(path);
    } catch (const std::exception& e) {
        const QString reason = util::error_text(e);
        qCCritical(lcExtractor).noquote()
            << QStringLiteral("テキスト抽出に失敗しました: %1: %2").arg(path, reason);
        // Drops the leading dot, so file_type reads "pdf" as in the readers' own results.
        return failure(source, ext.mid(1),
                       QStringLiteral("テキスト抽出中に予期しないエラーが発生しました: %1").arg(reason));
    }
}

ExtractionResult FileTextExtractor::_extract_txt(const QString& path) const {
    // A missing component is returned, not thrown, so it skips the error log in extract.
    if (!components_.detect_encoding)
        return failure(path, QStringLiteral("txt"), not_installed(QStringLiteral("文字コード判定コンポーネント（uchardet）")));
    if (!components_.decode)
        return failure(path, QStringLiteral("txt"), not_installed(QStringLiteral("文字コード変換コンポーネント（ICU）")));
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly)) throw std::runtime_error(f.errorString().toStdString());
    const QByteArray bytes = f.readAll();
    const ExtractorComponents::Guess guess = components_.detect_encoding(bytes);
    // If this fallback is wrong, the text still decodes, with U+FFFD in place of bad bytes.
    const QString encoding = guess.encoding.isEmpty() ? QStringLiteral("utf-8") : guess.encoding;
    qCDebug(lcExtractor).noquote()
        << QStringLiteral("encoding guess: %1 (confidence: %2)").arg(encoding, guess.confidence);
    QString text = components_.decode(bytes, encoding);
    // A byte-order mark is no text; the UTF-16 converters drop theirs, the UTF-8 one keeps it.
    if (text.startsWith(QChar(0xFEFF))) text.remove(0, 1);
    ExtractionResult r;
    // A file of nothing but white space therefore succeeds with empty text, unlike a PDF without
    // text.
    r.text = text.trimmed();
    r.source = path;
    r.file_type = QStringLiteral("txt");
    r.encoding = encoding;
    r.success = true;
    return r;
}

ExtractionResult FileTextExtractor::_extract_docx(const QString& path) const {
    if (!components_.docx_paragraphs)
        return failure(path, QStringLiteral("docx"), not_installed(QStringLiteral("Word 読み取りコンポーネント")));
    QStringList kept;
    // Blank paragraphs are dropped but kept ones are not trimmed: "A", " ", " B" become "A" and "
    // B" on two lines.
    for (const QString& p : components_.docx_paragraphs(path))
        if (!p.trimmed().isEmpty()) kept << p;
    ExtractionResult r;
    r.text = kept.join(u'\n');
    r.source = path;
    r.file_type = QStringLiteral("docx");
    r.success = true;
    return r;
}

ExtractionResult FileTextExtractor::_extract_pdf(const QString& path) const {
    if (!components_.pdf_text)
        return failure(path, QStringLiteral("pdf"), not_installed(QStringLiteral("PDF 読み取りコンポーネント（poppler）")));
    const ExtractorComponents::PdfText pdf = components_.pdf_text(path);
    // A missing page count is only logged and becomes 0 below; a text error ends the extraction
    // through the handler in extract.
    if (!pdf.page_count)
        qCDebug(lcExtractor).noquote()
            << QStringLiteral("PDF ページ数の取得に失敗しました: %1").arg(pdf.count_error);
    if (!pdf.text_error.isEmpty()) throw std::runtime_error(pdf.text_error.toStdString());
    ExtractionResult r;
    r.source = path;
    r.file_type = QStringLiteral("pdf");
    r.page_count = pdf.page_count.value_or(0);
    r.text = pdf.text.trimmed();
    // The document opened but held no text, so the result carries the page count and an error, and
    // success is not set.
    if (r.text.isEmpty()) {
        r.error = QStringLiteral(
            "テキストを抽出できませんでした（スキャン PDF の可能性があります。OCR は未対応）");
        return r;
    }
    r.success = true;
    return r;
}

}  // namespace varrow::review
