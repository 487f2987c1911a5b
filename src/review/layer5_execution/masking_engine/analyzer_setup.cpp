/*
 * Assembles the analyzer that finds text to mask: a registry of pattern and dictionary recognizers
 * joined to a MeCab engine. The larger part decides which MeCab dictionary to use, by really
 * opening each candidate in a fixed order and taking the first that loads. Each attempt is noted
 * in a log, written out when the search ends, so that a failed start can be traced.
 */
#include "review/layer5_execution/masking_engine/analyzer_setup.h"

#include <QCoreApplication>
#include <QDir>
#include <QDirIterator>
#include <QFileInfo>

#include "intake/config.h"
#include "review/layer5_execution/masking_engine/dict_recognizer.h"
#include "review/layer5_execution/masking_engine/mecab_engine.h"
#include "review/layer5_execution/masking_engine/recognizers.h"
#include "util/checked_write.h"
#include "util/errors.h"

#ifndef VARROW_MECAB_DIC_ROOT
// The build can define another root; this one applies only when it does not.
#define VARROW_MECAB_DIC_ROOT "/var/lib/mecab/dic"
#endif

namespace varrow::review {

namespace {

// Collects the log lines of one search in memory. It keeps a reference to the search settings,
// which must outlive it.
class Resolution {
  public:
    explicit Resolution(const ModelSearch& search) : search_(search) {
        lines_ << QStringLiteral("NER model resolution");
        // "(unset)" tells a missing variable from one that is set but empty, which leaves nothing
        // after the equals sign.
        lines_ << QStringLiteral("%1=%2").arg(QString::fromLatin1(kNerDicdirVariable),
                                             search.env_dicdir.value_or(QStringLiteral("(unset)")));
        if (search.packaged) {
            lines_ << QStringLiteral("unpack_dir=%1").arg(search.unpack_dir);
            lines_ << QStringLiteral("exe_dir=%1").arg(search.exe_dir);
        }
    }

    void line(const QString& l) { lines_ << l; }

    // One load attempt: the dictionary opens once and is closed again.
    bool attempt(const QString& what, const QString& model) {
        // The engine returned is dropped at once; only whether it opens matters. An exception
        // becomes a FAIL line, so the caller can go on to the next candidate.
        try {
            open_mecab_engine(model);
            lines_ << QStringLiteral("  OK: %1 -> %2").arg(what, model);
            return true;
        } catch (const std::exception& e) {
            lines_ << QStringLiteral("  FAIL: %1 -> %2 (%3)").arg(what, model, util::error_text(e));
            return false;
        }
    }

    QString path() const {
        return QDir(search_.log_dir.isEmpty() ? search_.exe_dir : search_.log_dir)
            .filePath(kResolutionLogName);
    }

    // A log that cannot be written is no reason to fail the search.
    void write() const {
        util::write_file_replacing(path(), (lines_.join(u'\n') + u'\n').toUtf8());
    }

  private:
    const ModelSearch& search_;
    QStringList lines_;
};

// Roots run from specific to broad: the model folders first, the whole unpack and program folders
// last. The first dictionary that opens ends the search.
std::optional<QString> search_packaged(const ModelSearch& s, Resolution& log) {
    const QStringList roots{QDir(s.unpack_dir).filePath(kModelsFolder),
                            QDir(s.exe_dir).filePath(kModelsFolder),
                            QDir(s.unpack_dir).filePath(kStandardModelFolder),
                            QDir(s.exe_dir).filePath(kStandardModelFolder),
                            s.unpack_dir,
                            s.exe_dir};
    for (const QString& root : roots) {
        if (root.isEmpty() || !QFileInfo(root).isDir()) continue;
        // Top down: the root itself, then every folder below it.
        QStringList folders{QDir(root).absolutePath()};
        QDirIterator it(root, QDir::Dirs | QDir::NoDotAndDotDot, QDirIterator::Subdirectories);
        while (it.hasNext()) folders << it.next();
        for (const QString& folder : folders) {
            const QDir d(folder);
            // Only folders holding both files are worth opening, which keeps the walk from logging
            // a failure for every ordinary folder.
            if (!QFileInfo(d.filePath(QStringLiteral("dicrc"))).isFile() ||
                !QFileInfo(d.filePath(QStringLiteral("sys.dic"))).isFile())
                continue;
            log.line(QStringLiteral("  Found model dir: %1").arg(folder));
            if (log.attempt(QStringLiteral("walk:%1").arg(folder), folder)) return folder;
        }
        // Second pass over the direct subfolders, without the file check and in name order, so
        // that the log also shows why each of them would not load.
        const QStringList subs =
            QDir(root).entryList(QDir::Dirs | QDir::NoDotAndDotDot, QDir::Name);
        for (const QString& sub : subs) {
            const QString folder = QDir(root).filePath(sub);
            if (log.attempt(QStringLiteral("subdir:%1").arg(folder), folder)) return folder;
        }
    }
    return std::nullopt;
}

}  // namespace

ModelSearch ModelSearch::from_build() {
    ModelSearch s;
#ifdef VARROW_PACKAGED
    s.packaged = true;
#endif
    // Qt knows the program's folder only once an application object exists; without one the
    // working folder is used.
    s.exe_dir = QCoreApplication::instance() ? QCoreApplication::applicationDirPath()
                                             : QDir::currentPath();
    s.unpack_dir = intake::data_dir();
    s.log_dir = s.exe_dir;
    s.dic_root = QStringLiteral(VARROW_MECAB_DIC_ROOT);
    if (qEnvironmentVariableIsSet(kNerDicdirVariable))
        s.env_dicdir = qEnvironmentVariable(kNerDicdirVariable);
    return s;
}

// Candidates in order: the environment variable, the packaged folders (packaged builds only), then
// the preferred and the standard name under the dictionary root.
QString resolve_model(const ModelSearch& search) {
    Resolution log(search);
    // Writes the log before handing back the result; the path that finds nothing writes it
    // separately.
    auto done = [&](const QString& result) {
        log.write();
        return result;
    };
    // A value that is no folder is passed over without an attempt; the log then shows it only in
    // its opening lines. A folder that fails to load does not end the search either.
    if (search.env_dicdir && !search.env_dicdir->isEmpty() && QFileInfo(*search.env_dicdir).isDir()) {
        if (log.attempt(QStringLiteral("env_path"), *search.env_dicdir))
            return done(*search.env_dicdir);
    }
    if (search.packaged) {
        if (const auto found = search_packaged(search, log)) return done(*found);
    }
    const QDir root(search.dic_root);
    for (const QString& name : {kPreferredModel, kStandardModel}) {
        const QString folder = root.filePath(name);
        if (log.attempt(QStringLiteral("name:%1").arg(name), folder)) return done(folder);
        // The installed package's folder: where a name that is a link really points.
        const QFileInfo info(folder);
        // Empty for a missing folder or a dangling link. When the target equals the folder itself,
        // a second attempt would repeat the first, so it is skipped.
        const QString target = info.exists() ? info.canonicalFilePath() : QString();
        if (target.isEmpty() || target == info.absoluteFilePath()) continue;
        if (log.attempt(QStringLiteral("pkg_path:%1").arg(name), target)) return done(target);
    }
    log.write();
    if (search.packaged)
        throw util::Error(
            QStringLiteral("no MeCab dictionary found inside the packaged application; see %1")
                .arg(QDir::toNativeSeparators(log.path())));
    // This folder has already failed to open. It is returned all the same, so outside a packaged
    // build the error comes from the caller's own attempt to open it.
    return root.filePath(kStandardModel);
}

std::unique_ptr<Analyzer> build_analyzer(const QString& dict_dir, const ModelSearch& search) {
    auto registry = std::make_shared<RecognizerRegistry>(QStringList{QStringLiteral("ja")});
    for (auto& r : make_pattern_recognizers()) registry->add_recognizer(std::move(r));
    // Without a dictionary folder, the analyzer works with the pattern recognizers alone.
    if (!dict_dir.isEmpty()) {
        for (auto& r : build_custom_dict_recognizers(dict_dir)) registry->add_recognizer(std::move(r));
        // The maker may return null, in which case no municipality recognizer is registered.
        if (auto r = make_municipality_address_recognizer(
                load_list(dict_dir + QStringLiteral("/municipalities.txt"))))
            registry->add_recognizer(std::move(r));
    }
    const QString model = resolve_model(search);
    // Opens the chosen dictionary again, this time to keep it; the engine from the search is
    // already closed. Failure throws, and no analyzer is returned.
    std::shared_ptr<NlpEngine> nlp = open_mecab_engine(model);
    return std::make_unique<Analyzer>(std::move(registry), std::move(nlp),
                                      QStringList{QStringLiteral("ja")});
}

}  // namespace varrow::review
