#pragma once
// Contract files to plain text for the clause review: text files through encoding detection,
// Word files through their body paragraphs, PDF files through their text layer. Never throws:
// every outcome is an ExtractionResult.
#include <QByteArray>
#include <QString>
#include <QStringList>
#include <functional>
#include <optional>

namespace varrow::review {

struct ExtractionResult {
    QString text;
    QString source;
    QString file_type;
    QString encoding;
    int page_count = 0;
    bool success = false;
    QString error;
};

inline constexpr qint64 _MAX_FILE_SIZE = 10LL * 1024 * 1024;
inline const QStringList SUPPORTED = {QStringLiteral(".txt"), QStringLiteral(".docx"),
                                      QStringLiteral(".pdf")};

// The platform components the extractor reads through. Each may be left empty: that format then
// fails with a message saying the component is not installed, and the others keep working.
struct ExtractorComponents {
    struct Guess {
        QString encoding;  // empty when the detector names none
        QString confidence;
    };
    struct PdfText {
        std::optional<int> page_count;  // empty when the pages could not be counted
        QString count_error;
        QString text;
        QString text_error;  // set when the text layer could not be read at all
    };
    // The size of an existing file; throws std::exception with the system's reason.
    std::function<qint64(const QString& path)> file_size;
    std::function<Guess(const QByteArray& bytes)> detect_encoding;
    // Every undecodable byte becomes U+FFFD; an unknown encoding name throws.
    std::function<QString(const QByteArray& bytes, const QString& encoding)> decode;
    // The body paragraphs' texts in order; throws on an unreadable file.
    std::function<QStringList(const QString& path)> docx_paragraphs;
    std::function<PdfText(const QString& path)> pdf_text;

    // uchardet, ICU, the .docx reader and poppler.
    static ExtractorComponents platform();
};

// Decodes bytes with an ICU converter, one U+FFFD for every byte it cannot decode. Throws
// std::runtime_error for an encoding name ICU does not know.
QString decode_with_replacement(const QByteArray& bytes, const QString& encoding);

class FileTextExtractor {
  public:
    FileTextExtractor();
    explicit FileTextExtractor(ExtractorComponents components);

    ExtractionResult extract(const QString& path) const;

    ExtractionResult _extract_txt(const QString& path) const;
    ExtractionResult _extract_docx(const QString& path) const;
    ExtractionResult _extract_pdf(const QString& path) const;

  private:
    ExtractorComponents components_;
};

}  // namespace varrow::review
