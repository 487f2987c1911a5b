/*
 * Extracts the text of the body paragraphs from a Word file, one string per paragraph. A path goes
 * through the archive check, then the package relationships give the name of the main part, which
 * is inflated under a byte limit and parsed with pugixml. paragraphs_of then finds the prefix
 * bound to the main namespace, and collect walks each paragraph, with kind_of deciding per element
 * whether to emit, skip or go deeper. No state is kept between calls, and failures found here
 * surface as DocxReadError with a Japanese message.
 */
#include "util/docx/docx_reader.h"

#include <QDir>
#include <QFile>
#include <cstring>
#include <memory>
#include <optional>
#include <pugixml.hpp>
#include <unicode/ustring.h>
#include <string>

#include "util/zip.h"

namespace varrow::util::docx {

namespace {

// Both namespace URIs are accepted, so transitional and strict documents take the same path
// through paragraphs_of.
const char* const W_TRANSITIONAL = "http://schemas.openxmlformats.org/wordprocessingml/2006/main";
const char* const W_STRICT = "http://purl.oclc.org/ooxml/wordprocessingml/main";
constexpr qint64 MAX_RELS_BYTES = 1024 * 1024;
// Whitespace-only text is kept where it is the only content of an element (a w:t of blanks);
// attribute values are not normalised (none is read as text); element text is kept in the
// element itself, which halves the nodes of a run.
constexpr unsigned PARSE_OPTIONS = pugi::parse_cdata | pugi::parse_escapes | pugi::parse_eol |
                                   pugi::parse_embed_pcdata |
                                   pugi::parse_ws_pcdata_single;

QString shown(const QString& path) { return QDir::toNativeSeparators(path); }

// The archive, after its member names, links, entry count and declared sizes are checked.
std::unique_ptr<ZipReader> open_archive(const QString& path, const DocxReadLimits& limits) {
    std::unique_ptr<ZipReader> archive;
    try {
        archive = std::make_unique<ZipReader>(path);
    } catch (const ZipError& e) {
        if (e.kind() == ZipError::Kind::NotAnArchive)
            throw DocxReadError(
                QStringLiteral("Word ファイルを開けません（ZIP 形式ではありません）: %1 (%2)")
                    .arg(shown(path), e.message()));
        throw DocxReadError(QStringLiteral("Word ファイルを開けません: %1").arg(e.message()));
    }
    ZipLimits zip_limits;
    zip_limits.max_entries = limits.max_entries;
    zip_limits.max_total_bytes = limits.max_total_bytes;
    const QString problem = archive->check_members(zip_limits);
    if (!problem.isEmpty())
        throw DocxReadError(QStringLiteral("Word ファイルを読めません: %1: %2").arg(problem, shown(path)));
    return archive;
}

// The stored name of a part; part names of a package compare without case.
const ZipEntry* find_entry(const ZipReader& archive, const QString& name) {
    // A first pass for the exact name lets it win when two entries differ only in case, whatever
    // their order; only then does a request for word/document.xml match Word/Document.xml.
    for (const ZipEntry& e : archive.entries())
        if (e.name == name) return &e;
    for (const ZipEntry& e : archive.entries())
        if (e.name.compare(name, Qt::CaseInsensitive) == 0) return &e;
    return nullptr;
}

// Inflates one part, refusing more than `limit` bytes whatever its header declares.
std::optional<QByteArray> read_entry(const ZipReader& archive, const QString& name, qint64 limit,
                                     const QString& path) {
    const ZipEntry* entry = find_entry(archive, name);
    if (!entry) return std::nullopt;
    const QString too_large = QStringLiteral("Word ファイルの %1 が上限（%2 MB）を超えています: %3")
                                  .arg(name)
                                  .arg(limit / (1024 * 1024))
                                  .arg(shown(path));
    // Refuses on the declared size alone, so an entry that admits to being too large is not
    // inflated at all.
    if (entry->size > limit) throw DocxReadError(too_large);
    try {
        // Takes the stored name, which may differ in case from the requested one, and passes the
        // limit again because the declared size may be too low.
        return archive.read(entry->name, limit);
    } catch (const ZipError& e) {
        throw DocxReadError(QStringLiteral("Word ファイルの %1 を展開できません: %2 (%3)")
                                .arg(name, shown(path), e.message()));
    }
}

// The part that the package relationships name as the office document.
QString main_part_name(const ZipReader& archive, const QString& path) {
    const auto rels = read_entry(archive, QStringLiteral("_rels/.rels"), MAX_RELS_BYTES, path);
    // Only a package without the relationships part gets the conventional name; one whose
    // relationships lack a document entry ends in the error below.
    if (!rels) return QStringLiteral("word/document.xml");
    pugi::xml_document doc;
    if (!doc.load_buffer(rels->constData(), static_cast<size_t>(rels->size())))
        throw DocxReadError(
            QStringLiteral("Word ファイルの _rels/.rels が不正な XML です: %1").arg(shown(path)));
    for (pugi::xml_node r : doc.document_element().children()) {
        const char* type = r.attribute("Type").value();
        const size_t len = std::strlen(type);
        static const char suffix[] = "/officeDocument";
        // Compares only the end of the type, since the URI before it differs between transitional
        // and strict packages. The suffix has 15 characters, and the length test comes first so
        // that type + len - 15 can't point before the string.
        if (len < sizeof suffix - 1 || std::strcmp(type + len - (sizeof suffix - 1), suffix) != 0)
            continue;
        // A target may be written from the package root, while entries carry no leading slash:
        // /word/document.xml and ./word/document.xml both become word/document.xml before the name
        // check.
        QString target = QString::fromUtf8(r.attribute("Target").value());
        while (target.startsWith(u'/')) target.remove(0, 1);
        while (target.startsWith(QLatin1String("./"))) target.remove(0, 2);
        if (!is_safe_member_name(target))
            throw DocxReadError(QStringLiteral("Word ファイルの文書部分の名前が不正です: %1 (%2)")
                                    .arg(target, shown(path)));
        return target;
    }
    throw DocxReadError(QStringLiteral("Word ファイルに文書部分の関係がありません: %1").arg(shown(path)));
}

// Skip drops an element with its whole subtree; Descend adds nothing itself but lets collect look
// at the children.
enum class Kind { Text, Tab, Break, Skip, Descend };

// What an element of the main namespace, by its local name, contributes to paragraph text.
Kind kind_of(const char* local) {
    // Switches on the first letter so that an element is compared with a few names at most;
    // unlisted names descend, which is how text in wrappers such as hyperlink or ins is reached.
    switch (local[0]) {
        case 't':
            if (local[1] == '\0') return Kind::Text;
            if (!std::strcmp(local, "tab")) return Kind::Tab;
            if (!std::strcmp(local, "txbxContent")) return Kind::Skip;
            return Kind::Descend;
        case 'b':
            return local[1] == 'r' && local[2] == '\0' ? Kind::Break : Kind::Descend;
        case 'c':
            return local[1] == 'r' && local[2] == '\0' ? Kind::Break : Kind::Descend;
        case 'r':  // run properties
            return local[1] == 'P' && local[2] == 'r' && local[3] == '\0' ? Kind::Skip
                                                                             : Kind::Descend;
        case 'p':  // paragraph properties, VML pictures
            // pPr must go as a whole: its tab stop definitions are also elements named tab and
            // would each add a tab character to the text.
            return !std::strcmp(local, "pPr") || !std::strcmp(local, "pict") ? Kind::Skip
                                                                            : Kind::Descend;
        case 'd':  // deletions, drawings (text boxes)
            return !std::strcmp(local, "del") || !std::strcmp(local, "delText") ||
                           !std::strcmp(local, "drawing")
                       ? Kind::Skip
                       : Kind::Descend;
        case 'i':  // field instructions
            return !std::strcmp(local, "instrText") ? Kind::Skip : Kind::Descend;
        case 'o':
            return !std::strcmp(local, "object") ? Kind::Skip : Kind::Descend;
        case 'm':  // text moved away
            // The counterpart moveTo descends by default, so moved text appears once, at its new
            // place.
            return !std::strcmp(local, "moveFrom") ? Kind::Skip : Kind::Descend;
        case 'f':
            return !std::strcmp(local, "fldData") ? Kind::Skip : Kind::Descend;
        default:
            return Kind::Descend;
    }
}

// UTF-8 to UTF-16 through ICU, a little faster than QString::fromUtf8 on CJK text; a bad
// sequence becomes U+FFFD.
QString to_qstring(const std::string& utf8) {
    // A UTF-8 string never needs more UTF-16 units than it has bytes.
    QString out(static_cast<qsizetype>(utf8.size()), Qt::Uninitialized);
    int32_t length = 0;
    UErrorCode status = U_ZERO_ERROR;
    u_strFromUTF8WithSub(reinterpret_cast<UChar*>(out.data()), static_cast<int32_t>(out.size()),
                         &length, utf8.data(), static_cast<int32_t>(utf8.size()), 0xFFFD, nullptr,
                         &status);
    // A result that fills the buffer exactly, as pure ASCII does, has no room for a terminator;
    // ICU reports that as a warning, which U_FAILURE doesn't count.
    if (U_FAILURE(status))
        return QString::fromUtf8(utf8.data(), static_cast<qsizetype>(utf8.size()));
    out.truncate(length);
    return out;
}

// Appends the text below node to out in document order, recursing through Descend elements; prefix
// includes its colon, or is empty when the main namespace is the default one.
void collect(const pugi::xml_node& node, const std::string& prefix, std::string& out) {
    const size_t n = prefix.size();
    for (pugi::xml_node child = node.first_child(); child; child = child.next_sibling()) {
        if (child.type() != pugi::node_element) continue;
        const char* name = child.name();
        // Elements of other vocabularies (markup compatibility, drawing) are not text.
        if (std::strncmp(name, prefix.c_str(), n) != 0) continue;
        const char* local = name + n;
        // With an empty prefix the comparison above passes every name, so a colon is what marks an
        // element of another vocabulary, as in mc:AlternateContent.
        if (std::strchr(local, ':')) continue;
        switch (kind_of(local)) {
            case Kind::Text: out += child.text().get(); break;
            case Kind::Tab: out += '\t'; break;
            case Kind::Break: out += '\n'; break;
            case Kind::Skip: break;
            case Kind::Descend: collect(child, prefix, out); break;
        }
    }
}

}  // namespace

bool is_safe_member_name(const QString& name) { return unsafe_member_reason(name).isEmpty(); }

QByteArray DocxReader::read_main_part(const QString& path, const DocxReadLimits& limits) {
    const std::unique_ptr<ZipReader> archive = open_archive(path, limits);
    const QString part = main_part_name(*archive, path);
    const auto bytes = read_entry(*archive, part, limits.max_part_bytes, path);
    if (!bytes)
        throw DocxReadError(
            QStringLiteral("Word ファイルに文書部分（%1）がありません: %2").arg(part, shown(path)));
    return *bytes;
}

namespace {

QStringList paragraphs_of(pugi::xml_document& doc, const pugi::xml_parse_result& parsed) {
    if (!parsed)
        throw DocxReadError(QStringLiteral("Word ファイルの文書部分が不正な XML です: %1 (位置 %2)")
                                .arg(QString::fromUtf8(parsed.description()))
                                .arg(parsed.offset));
    const pugi::xml_node root = doc.document_element();
    std::string prefix;
    bool found = false;
    for (pugi::xml_attribute a : root.attributes()) {
        const char* v = a.value();
        // Looks for the URI, not for the usual w, because a document may bind any prefix to it.
        if (std::strcmp(v, W_TRANSITIONAL) != 0 && std::strcmp(v, W_STRICT) != 0) continue;
        const char* n = a.name();
        if (std::strcmp(n, "xmlns") == 0) {
            prefix.clear();
            found = true;
            break;
        }
        if (std::strncmp(n, "xmlns:", 6) == 0) {
            prefix = std::string(n + 6) + ':';
            found = true;
            break;
        }
    }
    if (!found)
        throw DocxReadError(QStringLiteral("Word ファイルの文書部分が WordprocessingML ではありません"));
    const std::string body_name = prefix + "body";
    const std::string p_name = prefix + "p";
    QStringList out;
    std::string text;
    // Follows only p elements that are direct children of the first body, which leaves out
    // paragraphs in table cells; a document without a body gives an empty list, as null nodes have
    // no children.
    for (pugi::xml_node p = root.child(body_name.c_str()).child(p_name.c_str()); p;
         p = p.next_sibling(p_name.c_str())) {
        text.clear();
        collect(p, prefix, text);
        // A paragraph without text still adds an empty string, so list positions match the order
        // of the paragraphs visited.
        out << to_qstring(text);
    }
    return out;
}

}  // namespace

QStringList DocxReader::paragraphs_from_xml(const QByteArray& xml) {
    pugi::xml_document doc;
    const pugi::xml_parse_result parsed =
        doc.load_buffer(xml.constData(), static_cast<size_t>(xml.size()), PARSE_OPTIONS);
    return paragraphs_of(doc, parsed);
}

QStringList DocxReader::read_paragraphs(const QString& path, const DocxReadLimits& limits) {
    // The part's bytes are ours: parse them in place instead of copying them once more.
    QByteArray xml = read_main_part(path, limits);
    // doc points into xml after in-place parsing, so xml must be declared first to be destroyed
    // last, and must not change until the texts are taken.
    pugi::xml_document doc;
    const pugi::xml_parse_result parsed =
        doc.load_buffer_inplace(xml.data(), static_cast<size_t>(xml.size()), PARSE_OPTIONS);
    return paragraphs_of(doc, parsed);
}

}  // namespace varrow::util::docx
