#include "util/docx/docx_reader.h"

#include <QDir>
#include <QFile>
#include <cstring>
#include <memory>
#include <optional>
#include <pugixml.hpp>
#include <string>

#include "util/zip.h"

namespace varrow::util::docx {

namespace {

const char* const W_TRANSITIONAL = "http://schemas.openxmlformats.org/wordprocessingml/2006/main";
const char* const W_STRICT = "http://purl.oclc.org/ooxml/wordprocessingml/main";
constexpr qint64 MAX_RELS_BYTES = 1024 * 1024;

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
    if (entry->size > limit) throw DocxReadError(too_large);
    try {
        return archive.read(entry->name, limit);
    } catch (const ZipError& e) {
        throw DocxReadError(QStringLiteral("Word ファイルの %1 を展開できません: %2 (%3)")
                                .arg(name, shown(path), e.message()));
    }
}

// The part that the package relationships name as the office document.
QString main_part_name(const ZipReader& archive, const QString& path) {
    const auto rels = read_entry(archive, QStringLiteral("_rels/.rels"), MAX_RELS_BYTES, path);
    if (!rels) return QStringLiteral("word/document.xml");
    pugi::xml_document doc;
    if (!doc.load_buffer(rels->constData(), static_cast<size_t>(rels->size())))
        throw DocxReadError(
            QStringLiteral("Word ファイルの _rels/.rels が不正な XML です: %1").arg(shown(path)));
    for (pugi::xml_node r : doc.document_element().children()) {
        const char* type = r.attribute("Type").value();
        const size_t len = std::strlen(type);
        static const char suffix[] = "/officeDocument";
        if (len < sizeof suffix - 1 || std::strcmp(type + len - (sizeof suffix - 1), suffix) != 0)
            continue;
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

// The element names of the main namespace under the prefix the document binds it to.
struct Names {
    std::string body, p, t, tab, br, cr;
    std::string skip[11];
    explicit Names(const std::string& prefix) {
        auto n = [&](const char* local) { return prefix + local; };
        body = n("body");
        p = n("p");
        t = n("t");
        tab = n("tab");
        br = n("br");
        cr = n("cr");
        const char* skipped[] = {"del",  "delText", "instrText", "pPr",    "rPr",     "txbxContent",
                                 "drawing", "pict", "object",    "moveFrom", "fldData"};
        for (int i = 0; i < 11; ++i) skip[i] = n(skipped[i]);
    }
    bool in_main(const char* name, size_t prefix_len, const std::string& prefix) const {
        return std::strncmp(name, prefix.c_str(), prefix_len) == 0 &&
               std::strchr(name + prefix_len, ':') == nullptr;
    }
};

void collect(const pugi::xml_node& node, const Names& names, const std::string& prefix,
             std::string& out) {
    for (pugi::xml_node child = node.first_child(); child; child = child.next_sibling()) {
        if (child.type() != pugi::node_element) continue;
        const char* name = child.name();
        if (!names.in_main(name, prefix.size(), prefix)) continue;  // other vocabularies
        if (names.t == name) {
            out += child.text().get();
        } else if (names.tab == name) {
            out += '\t';
        } else if (names.br == name || names.cr == name) {
            out += '\n';
        } else {
            bool skipped = false;
            for (const std::string& s : names.skip)
                if (s == name) {
                    skipped = true;
                    break;
                }
            if (!skipped) collect(child, names, prefix, out);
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

QStringList DocxReader::paragraphs_from_xml(const QByteArray& xml) {
    pugi::xml_document doc;
    const pugi::xml_parse_result parsed =
        doc.load_buffer(xml.constData(), static_cast<size_t>(xml.size()),
                        pugi::parse_default | pugi::parse_ws_pcdata_single);
    if (!parsed)
        throw DocxReadError(QStringLiteral("Word ファイルの文書部分が不正な XML です: %1 (位置 %2)")
                                .arg(QString::fromUtf8(parsed.description()))
                                .arg(parsed.offset));
    const pugi::xml_node root = doc.document_element();
    std::string prefix;
    bool found = false;
    for (pugi::xml_attribute a : root.attributes()) {
        const char* v = a.value();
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
    const Names names(prefix);
    QStringList out;
    const pugi::xml_node body = root.child(names.body.c_str());
    std::string text;
    for (pugi::xml_node p = body.child(names.p.c_str()); p; p = p.next_sibling(names.p.c_str())) {
        text.clear();
        collect(p, names, prefix, text);
        out << QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
    }
    return out;
}

QStringList DocxReader::read_paragraphs(const QString& path, const DocxReadLimits& limits) {
    return paragraphs_from_xml(read_main_part(path, limits));
}

}  // namespace varrow::util::docx
