#include "util/docx/docx_reader.h"

#include <sys/stat.h>
#include <zip.h>

#include <QDir>
#include <QFile>
#include <cstring>
#include <memory>
#include <optional>
#include <pugixml.hpp>
#include <string>

namespace varrow::util::docx {

namespace {

const char* const W_TRANSITIONAL = "http://schemas.openxmlformats.org/wordprocessingml/2006/main";
const char* const W_STRICT = "http://purl.oclc.org/ooxml/wordprocessingml/main";
constexpr qint64 MAX_RELS_BYTES = 1024 * 1024;

struct ZipDiscard {
    void operator()(zip_t* z) const { zip_discard(z); }
};
using Archive = std::unique_ptr<zip_t, ZipDiscard>;

QString shown(const QString& path) { return QDir::toNativeSeparators(path); }

Archive open_archive(const QString& path, const DocxReadLimits& limits) {
    int code = 0;
    zip_t* raw = zip_open(QFile::encodeName(path).constData(), ZIP_RDONLY, &code);
    if (!raw) {
        zip_error_t error;
        zip_error_init_with_code(&error, code);
        const QString reason = QString::fromUtf8(zip_error_strerror(&error));
        zip_error_fini(&error);
        throw DocxReadError(
            QStringLiteral("Word ファイルを開けません（ZIP 形式ではありません）: %1 (%2)")
                .arg(shown(path), reason));
    }
    Archive archive(raw);
    const zip_int64_t count = zip_get_num_entries(raw, 0);
    if (count < 0 || count > limits.max_entries)
        throw DocxReadError(
            QStringLiteral("Word ファイルのエントリ数が上限（%1）を超えています: %2")
                .arg(limits.max_entries)
                .arg(shown(path)));
    qint64 total = 0;
    for (zip_int64_t i = 0; i < count; ++i) {
        zip_stat_t st;
        zip_stat_init(&st);
        if (zip_stat_index(raw, static_cast<zip_uint64_t>(i), ZIP_FL_ENC_GUESS, &st) < 0 ||
            !(st.valid & ZIP_STAT_NAME))
            throw DocxReadError(QStringLiteral("Word ファイルのエントリを読めません: %1").arg(shown(path)));
        const QString name = QString::fromUtf8(st.name);
        QString checked = name;
        if (checked.endsWith(u'/')) checked.chop(1);  // a folder entry
        if (!is_safe_member_name(checked))
            throw DocxReadError(QStringLiteral("Word ファイルに不正なエントリ名があります: %1 (%2)")
                                    .arg(name, shown(path)));
        zip_uint8_t opsys = 0;
        zip_uint32_t attributes = 0;
        if (zip_file_get_external_attributes(raw, static_cast<zip_uint64_t>(i), 0, &opsys,
                                             &attributes) == 0 &&
            opsys == ZIP_OPSYS_UNIX && ((attributes >> 16) & S_IFMT) == S_IFLNK)
            throw DocxReadError(QStringLiteral("Word ファイルにリンクのエントリがあります: %1 (%2)")
                                    .arg(name, shown(path)));
        if (st.valid & ZIP_STAT_SIZE) total += static_cast<qint64>(st.size);
        if (total > limits.max_total_bytes)
            throw DocxReadError(
                QStringLiteral("Word ファイルの展開後サイズが上限を超えています: %1").arg(shown(path)));
    }
    return archive;
}

// Inflates one entry, refusing more than `limit` bytes whatever its header declares.
std::optional<QByteArray> read_entry(zip_t* archive, const QString& name, qint64 limit,
                                     const QString& path) {
    const QByteArray utf8 = name.toUtf8();
    zip_int64_t index = zip_name_locate(archive, utf8.constData(), ZIP_FL_ENC_GUESS);
    // Part names of a package compare without case.
    if (index < 0) index = zip_name_locate(archive, utf8.constData(), ZIP_FL_NOCASE);
    if (index < 0) return std::nullopt;
    zip_file_t* f = zip_fopen_index(archive, static_cast<zip_uint64_t>(index), 0);
    if (!f)
        throw DocxReadError(QStringLiteral("Word ファイルの %1 を開けません: %2 (%3)")
                                .arg(name, shown(path),
                                     QString::fromUtf8(zip_strerror(archive))));
    QByteArray out;
    char chunk[65536];
    for (;;) {
        const zip_int64_t n = zip_fread(f, chunk, sizeof chunk);
        if (n < 0) {
            const QString reason = QString::fromUtf8(zip_file_strerror(f));
            zip_fclose(f);
            throw DocxReadError(QStringLiteral("Word ファイルの %1 を展開できません: %2 (%3)")
                                    .arg(name, shown(path), reason));
        }
        if (n == 0) break;
        if (out.size() + n > limit) {
            zip_fclose(f);
            throw DocxReadError(QStringLiteral("Word ファイルの %1 が上限（%2 MB）を超えています: %3")
                                    .arg(name)
                                    .arg(limit / (1024 * 1024))
                                    .arg(shown(path)));
        }
        out.append(chunk, static_cast<qsizetype>(n));
    }
    zip_fclose(f);
    return out;
}

// The part that the package relationships name as the office document.
QString main_part_name(zip_t* archive, const QString& path) {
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

bool is_safe_member_name(const QString& name) {
    if (name.isEmpty()) return false;
    if (name.startsWith(u'/') || name.startsWith(u'\\')) return false;
    if (name.contains(u':')) return false;  // drive letters and streams
    for (const QChar c : name)
        if (c.unicode() < 0x20) return false;
    QString normal = name;
    normal.replace(u'\\', u'/');
    for (const QString& segment : normal.split(u'/'))
        if (segment.isEmpty() || segment == QLatin1String(".") || segment == QLatin1String(".."))
            return false;
    return true;
}

QByteArray DocxReader::read_main_part(const QString& path, const DocxReadLimits& limits) {
    Archive archive = open_archive(path, limits);
    const QString part = main_part_name(archive.get(), path);
    const auto bytes = read_entry(archive.get(), part, limits.max_part_bytes, path);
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
