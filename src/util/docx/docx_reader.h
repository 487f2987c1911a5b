#pragma once
// The one .docx reader: the body paragraphs' text of a Word file. The archive is checked before
// anything is inflated (member names, entry count, declared sizes) and the main document part is
// inflated within a byte limit, so a crafted package can neither escape nor exhaust memory.
#include <QByteArray>
#include <QString>
#include <QStringList>

#include "util/errors.h"

namespace varrow::util::docx {

class DocxReadError : public Error {
  public:
    using Error::Error;
};

struct DocxReadLimits {
    qint64 max_part_bytes = 64LL * 1024 * 1024;  // inflated main document part
    qint64 max_total_bytes = 512LL * 1024 * 1024;  // declared sizes of all entries together
    qint64 max_entries = 10000;
};

// True when an archive member name is safe to act on: relative, no "." or ".." segment, no
// drive letter or colon, no leading "/" or "\", "\" counted as a separator, no empty segment.
bool is_safe_member_name(const QString& name);

class DocxReader {
  public:
    // The texts of the direct paragraphs of the body, in order: runs, also inside hyperlinks,
    // insertions, smart tags and content controls; a tab as "\t", a line or carriage break as
    // "\n". Deleted text, field instructions, text boxes, drawings, tables, headers and footers
    // are not read. Throws DocxReadError with the reason.
    static QStringList read_paragraphs(const QString& path, const DocxReadLimits& limits = {});

    // The bytes of the main document part that the package relationships name (normally
    // "word/document.xml"), after the archive checks.
    static QByteArray read_main_part(const QString& path, const DocxReadLimits& limits = {});

    // The paragraphs of a main document part's XML.
    static QStringList paragraphs_from_xml(const QByteArray& xml);
};

}  // namespace varrow::util::docx
