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

}  // namespace varrow::test
