#pragma once
// Reading written .docx packages back in tests: the entry list with its compression, one entry's
// bytes, and the outside clients (unzip, xmllint) run with an argument list.
#include <zip.h>

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QString>
#include <QStringList>
#include <QUrl>
#include <cstring>
#include <pugixml.hpp>
#include <vector>

namespace varrow::test {

struct ZipEntry {
    QString name;
    int compression = -1;  // ZIP_CM_DEFLATE, ZIP_CM_STORE, ...
    QByteArray data;
};

// Every entry in archive order; empty when the file is no ZIP.
inline std::vector<ZipEntry> read_zip(const QString& path) {
    std::vector<ZipEntry> out;
    int err = 0;
    zip_t* z = zip_open(path.toUtf8().constData(), ZIP_RDONLY, &err);
    if (!z) return out;
    const zip_int64_t n = zip_get_num_entries(z, 0);
    for (zip_int64_t i = 0; i < n; ++i) {
        zip_stat_t st;
        zip_stat_init(&st);
        if (zip_stat_index(z, static_cast<zip_uint64_t>(i), 0, &st) < 0) continue;
        ZipEntry e;
        e.name = QString::fromUtf8(st.name);
        e.compression = st.comp_method;
        zip_file_t* f = zip_fopen_index(z, static_cast<zip_uint64_t>(i), 0);
        if (f) {
            e.data.resize(static_cast<qsizetype>(st.size));
            const zip_int64_t got = zip_fread(f, e.data.data(), st.size);
            e.data.resize(got < 0 ? 0 : static_cast<qsizetype>(got));
            zip_fclose(f);
        }
        out.push_back(e);
    }
    zip_close(z);
    return out;
}

inline QStringList entry_names(const std::vector<ZipEntry>& entries) {
    QStringList names;
    for (const ZipEntry& e : entries) names << e.name;
    return names;
}

inline QByteArray entry_data(const std::vector<ZipEntry>& entries, const QString& name) {
    for (const ZipEntry& e : entries)
        if (e.name == name) return e.data;
    return {};
}

struct ToolRun {
    bool started = false;
    int exit_code = -1;
    QString output;  // standard output and error together
};

inline ToolRun run_tool(const QString& program, const QStringList& args, int timeout_ms = 60000,
                        const QString& workdir = QString()) {
    QProcess p;
    p.setProcessChannelMode(QProcess::MergedChannels);
    if (!workdir.isEmpty()) p.setWorkingDirectory(workdir);
    p.start(program, args);
    ToolRun r;
    r.started = p.waitForStarted(10000);
    if (!r.started) return r;
    if (!p.waitForFinished(timeout_ms)) {
        p.kill();
        p.waitForFinished(5000);
        r.output = QStringLiteral("timed out");
        return r;
    }
    r.exit_code = p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
    r.output = QString::fromUtf8(p.readAll());
    return r;
}

// One block of a document body as the tests compare it.
struct Run {
    QString text;  // w:t pieces, w:br as "\n"
    bool bold = false;
    bool italic = false;
    int size = -1;  // half-points; -1 when not set
    QString color;
};
struct Block {
    bool is_table = false;
    QString text;  // paragraph: all runs; table: cells joined by " | ", rows by " / "
    QString style, align, shading, indent;
    QList<Run> runs;
    pugi::xml_node node;  // valid while the Body lives
};
struct Body {
    pugi::xml_document doc;
    std::vector<Block> blocks;
    QStringList texts() const {
        QStringList t;
        for (const Block& b : blocks) t << b.text;
        return t;
    }
    // The first block whose text starts with the prefix; null when none.
    const Block* find(const QString& prefix) const {
        for (const Block& b : blocks)
            if (b.text.startsWith(prefix)) return &b;
        return nullptr;
    }
};

inline QString attr(const pugi::xml_node& n, const char* child, const char* name = "w:val") {
    return QString::fromUtf8(n.child(child).attribute(name).value());
}

inline QString run_text(const pugi::xml_node& r) {
    QString t;
    for (pugi::xml_node c : r.children()) {
        if (!std::strcmp(c.name(), "w:t")) t += QString::fromUtf8(c.text().get());
        if (!std::strcmp(c.name(), "w:br")) t += u'\n';
    }
    return t;
}

inline QString paragraph_text(const pugi::xml_node& p) {
    QString t;
    for (pugi::xml_node r : p.children("w:r")) t += run_text(r);
    return t;
}

// The blocks of word/document.xml in a written package.
inline void read_body(const QString& docx_path, Body& body) {
    const QByteArray xml = entry_data(read_zip(docx_path), QStringLiteral("word/document.xml"));
    body.doc.load_buffer(xml.constData(), static_cast<size_t>(xml.size()),
                         pugi::parse_default | pugi::parse_ws_pcdata_single);
    for (pugi::xml_node n : body.doc.child("w:document").child("w:body").children()) {
        Block b;
        b.node = n;
        if (!std::strcmp(n.name(), "w:tbl")) {
            b.is_table = true;
            QStringList rows;
            for (pugi::xml_node tr : n.children("w:tr")) {
                QStringList cells;
                for (pugi::xml_node tc : tr.children("w:tc")) {
                    QStringList lines;
                    for (pugi::xml_node p : tc.children("w:p")) lines << paragraph_text(p);
                    cells << lines.join(u'\n');
                }
                rows << cells.join(QStringLiteral(" | "));
            }
            b.text = rows.join(QStringLiteral(" / "));
        } else if (!std::strcmp(n.name(), "w:p")) {
            const pugi::xml_node ppr = n.child("w:pPr");
            b.style = attr(ppr, "w:pStyle");
            b.align = attr(ppr, "w:jc");
            b.shading = attr(ppr, "w:shd", "w:fill");
            b.indent = attr(ppr, "w:ind", "w:left");
            for (pugi::xml_node r : n.children("w:r")) {
                Run run;
                run.text = run_text(r);
                const pugi::xml_node rpr = r.child("w:rPr");
                run.bold = rpr.child("w:b") && QString::fromUtf8(rpr.child("w:b").attribute("w:val").value()) != u"0";
                run.italic = static_cast<bool>(rpr.child("w:i"));
                if (rpr.child("w:sz")) run.size = attr(rpr, "w:sz").toInt();
                run.color = attr(rpr, "w:color");
                b.runs.append(run);
                b.text += run.text;
            }
        } else {
            continue;
        }
        body.blocks.push_back(b);
    }
}

// `unzip -t` over the archive and `xmllint --noout` over every XML part (written into
// scratch_dir); returns what failed, empty when both clients accept the package.
inline QStringList client_check(const QString& docx_path, const QString& scratch_dir) {
    QStringList failures;
    const ToolRun unzip = run_tool(QStringLiteral("unzip"), {QStringLiteral("-t"), docx_path});
    if (!unzip.started || unzip.exit_code != 0) failures << QStringLiteral("unzip -t: ") + unzip.output;
    int i = 0;
    for (const ZipEntry& e : read_zip(docx_path)) {
        if (!e.name.endsWith(QLatin1String(".xml")) && !e.name.endsWith(QLatin1String(".rels")))
            continue;
        const QString part = QDir(scratch_dir).filePath(QStringLiteral("part%1.xml").arg(i++));
        QFile f(part);
        if (!f.open(QIODevice::WriteOnly) || f.write(e.data) != e.data.size()) {
            failures << QStringLiteral("cannot write ") + part;
            continue;
        }
        f.close();
        const ToolRun lint = run_tool(QStringLiteral("xmllint"), {QStringLiteral("--noout"), part});
        if (!lint.started || lint.exit_code != 0)
            failures << QStringLiteral("xmllint %1: %2").arg(e.name, lint.output);
    }
    if (i == 0) failures << QStringLiteral("no XML part");
    return failures;
}

// The office suite's headless conversion of the files into out_dir as `format` (e.g. "pdf"),
// with a profile folder of its own so that it never meets a user's running instance.
// `before` goes ahead of the conversion, e.g. an import filter.
inline ToolRun office_convert(const QStringList& files, const QString& format,
                              const QString& out_dir, const QString& profile_dir,
                              const QStringList& before = {}) {
    QStringList args = {
        QStringLiteral("-env:UserInstallation=") + QUrl::fromLocalFile(profile_dir).toString(),
        QStringLiteral("--headless"), QStringLiteral("--norestore")};
    args << before << QStringLiteral("--convert-to") << format << QStringLiteral("--outdir")
         << out_dir << files;
    return run_tool(QStringLiteral("soffice"), args, 240000);
}

// Every table, nested ones too, whose grid is wider than the text width of its section (page
// width less the left and right margins), as "table N: grid G > text width T"; empty when all
// fit. A section ends at a paragraph carrying section properties, the last at the body's own.
inline QStringList tables_past_text_width(const QString& docx_path) {
    const QByteArray xml = entry_data(read_zip(docx_path), QStringLiteral("word/document.xml"));
    pugi::xml_document doc;
    if (!doc.load_buffer(xml.constData(), static_cast<size_t>(xml.size())))
        return {QStringLiteral("word/document.xml does not parse")};
    auto twips = [](const pugi::xml_node& n, const char* child, const char* name) {
        return n.child(child).attribute(name).as_int();
    };
    QStringList failures;
    QList<QPair<int, int>> pending;  // table number, grid width
    int number = 0;
    auto close_section = [&](const pugi::xml_node& sect) {
        const int text = twips(sect, "w:pgSz", "w:w") - twips(sect, "w:pgMar", "w:left") -
                         twips(sect, "w:pgMar", "w:right");
        for (const auto& [n, grid] : pending)
            if (grid > text)
                failures << QStringLiteral("table %1: grid %2 > text width %3")
                                .arg(n)
                                .arg(grid)
                                .arg(text);
        pending.clear();
    };
    for (pugi::xml_node n : doc.child("w:document").child("w:body").children()) {
        if (!std::strcmp(n.name(), "w:tbl")) {
            for (const pugi::xpath_node& t : n.select_nodes("descendant-or-self::w:tbl")) {
                int grid = 0;
                for (pugi::xml_node col : t.node().child("w:tblGrid").children("w:gridCol"))
                    grid += col.attribute("w:w").as_int();
                pending.append({++number, grid});
            }
        } else if (!std::strcmp(n.name(), "w:p") && n.child("w:pPr").child("w:sectPr")) {
            close_section(n.child("w:pPr").child("w:sectPr"));
        } else if (!std::strcmp(n.name(), "w:sectPr")) {
            close_section(n);
        }
    }
    if (!pending.isEmpty()) failures << QStringLiteral("tables after the last section properties");
    return failures;
}

}  // namespace varrow::test
