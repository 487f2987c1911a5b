/*
 * Produces a backup archive in stages: databases and configuration are copied into a locked work
 * folder, zipped there together with the storage trees in full mode, described by a manifest, and
 * finally placed at the target. Each stage leaves a StepResult, and a failed copy does not stop
 * the later ones, so an archive can be delivered while the result still reports failure. A shared
 * set named `raised` records which steps threw, which lets the manifest tell an exception from a
 * source that was simply absent. The order matters: the manifest reads the finished steps, and the
 * archive must be closed before it is measured and copied.
 */
#include "intake/backup.h"

#include <SQLiteCpp/Backup.h>
#include <SQLiteCpp/Database.h>

#include <QDateTime>
#include <QDir>
#include <QDirIterator>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QLoggingCategory>
#include <QSet>
#include <QSysInfo>
#include <chrono>

#include "intake/repository.h"
#include "intake/staging.h"
#include "intake/strings.h"
#include "platform/files.h"
#include "util/zip.h"

Q_LOGGING_CATEGORY(lcBackup, "backup_service")

namespace varrow::intake {

using backup::StepResult;
using util::Json;
using util::jstr;

namespace {

// The first three names serve as the step's label, the file name in the work folder and the member
// name in the archive, so changing one changes the archive layout. Steps are also looked up by
// these names, which must therefore stay distinct.
const QString STEP_TAMBLIN_DB = QStringLiteral("tamblin.db");
const QString STEP_VARROW_DB = QStringLiteral("varrow.db");
const QString STEP_CONFIG = QStringLiteral("tamblin_config.yaml");
const QString STEP_STORAGE_GENERAL = QStringLiteral("案件フォルダ（一般）");
const QString STEP_STORAGE_LEGAL = QStringLiteral("案件フォルダ（機密）");
const QString STEP_ZIP = QStringLiteral("ZIP 圧縮");

void log_failure(const QString& message, const QString& error) {
    qCCritical(lcBackup).noquote() << message + QStringLiteral("\n") + error;
}

StepResult named_step(const QString& name) {
    StepResult s;
    s.name = name;
    return s;
}

double seconds_since(const QElapsedTimer& t) { return static_cast<double>(t.nsecsElapsed()) / 1e9; }

// The comparable form of a path: canonical when it exists, else absolute and clean.
QString path_key(const QString& path) {
    const QFileInfo info(path);
    // canonicalFilePath resolves symbolic links but is empty for a path that does not exist, hence
    // the fallback. Both sides of a comparison must go through this function.
    const QString canonical = info.canonicalFilePath();
    return canonical.isEmpty() ? QDir::cleanPath(info.absoluteFilePath()) : canonical;
}

// The live database files, which the online copies carry; a storage tree leaves them out.
QSet<QString> live_database_files(const AppConfig& cfg) {
    QSet<QString> out;
    // SQLite keeps its write-ahead log, shared memory and rollback journal beside the database
    // under these suffixes. With two databases this makes up to eight keys, fewer if both paths
    // are the same.
    for (const QString& db : {cfg.resolved_db_path(), cfg.resolved_varrow_db_path()})
        for (const QString& suffix : {QString(), QStringLiteral("-wal"), QStringLiteral("-shm"),
                                      QStringLiteral("-journal")})
            out.insert(path_key(db + suffix));
    return out;
}

// A missing optional source is both successful and skipped, and a missing required one is a
// failure without an exception. Only an exception puts the name into `raised`. The step is
// returned in every one of these cases, so the caller can go on.
StepResult copy_database(const QString& name, const QString& source, const QString& dest,
                         bool optional, QSet<QString>& raised) {
    QElapsedTimer t;
    t.start();
    StepResult step = named_step(name);
    try {
        if (!QFileInfo(source).isFile()) {
            if (optional) {
                step.success = true;
                step.skipped = true;
                step.error = QStringLiteral("ファイル不在のためスキップ");
            } else {
                step.error = QStringLiteral("ファイルが存在しません");
            }
        } else {
            online_copy(source, dest);
            // The size is that of the copy, which can differ from the live file, since committed
            // pages may still sit in the source's write-ahead log.
            step.size_bytes = QFileInfo(dest).size();
            step.success = true;
        }
    } catch (const std::exception& e) {
        step.error = util::error_text(e);
        raised.insert(name);
        log_failure(name + QStringLiteral(" バックアップ失敗"), step.error);
    }
    step.duration_sec = seconds_since(t);
    return step;
}

// Unlike the optional database, a missing configuration is a failed step and not a skipped one, so
// it makes the whole backup report failure.
StepResult copy_config(const QString& dest, QSet<QString>& raised) {
    QElapsedTimer t;
    t.start();
    StepResult step = named_step(STEP_CONFIG);
    const QString source = _loaded_config_path();
    try {
        if (source.isEmpty() || !QFileInfo(source).isFile()) {
            step.error = QStringLiteral("config yaml が見つかりません");
        } else {
            if (!QFile::copy(source, dest))
                throw util::Error(QStringLiteral("cannot copy %1").arg(source));
            const QFileInfo info(source);
            // setFileTime needs an open file. ReadWrite keeps the copied content, and ExistingOnly
            // prevents an empty file from being created if the copy has vanished. The copy thus
            // carries the source's modification time.
            QFile out(dest);
            if (!out.open(QIODevice::ReadWrite | QIODevice::ExistingOnly) ||
                !out.setFileTime(info.lastModified(), QFileDevice::FileModificationTime))
                throw util::Error(out.errorString());
            step.size_bytes = QFileInfo(dest).size();
            step.success = true;
        }
    } catch (const std::exception& e) {
        step.error = util::error_text(e);
        raised.insert(step.name);
        log_failure(QStringLiteral("yaml バックアップ失敗"), step.error);
    }
    step.duration_sec = seconds_since(t);
    return step;
}

// Adds every file below root as prefix + "/" + relative path. Unreadable files are skipped,
// logged and listed; the live databases are left out.
StepResult add_tree(util::ZipWriter& zip, const QString& name, const QString& root,
                    const QString& unset_error, const QString& prefix,
                    const QSet<QString>& excluded, QStringList& skipped_files,
                    QSet<QString>& raised) {
    QElapsedTimer t;
    t.start();
    StepResult step = named_step(name);
    try {
        // An unset root is a failure, whereas a root that is set but is not an existing folder
        // falls through to success with zero files.
        if (root.isEmpty()) {
            step.error = unset_error;
        } else {
            if (QFileInfo(root).isDir()) {
                // Only files are listed, so empty folders leave no trace in the archive. Hidden
                // files are included, and linked folders are not descended into because
                // FollowSymlinks is not given. The System flag also brings in pipes, sockets and
                // broken links, which the regular-file test below turns away.
                QDirIterator it(root, QDir::Files | QDir::Hidden | QDir::System,
                                QDirIterator::Subdirectories);
                QStringList files;
                while (it.hasNext()) files << it.next();
                // Directory iteration has no defined order; sorting makes the member order
                // repeatable for the same tree.
                files.sort();
                const QDir base(root);
                for (const QString& file : files) {
                    // Live databases are passed over silently: they are neither counted nor listed
                    // among the skipped files.
                    if (excluded.contains(path_key(file))) continue;
                    // With prefix storage/general and root /data/g, the file /data/g/A/b.pdf
                    // becomes storage/general/A/b.pdf.
                    const QString member = prefix + u'/' + base.relativeFilePath(file);
                    const qint64 size = QFileInfo(file).size();
                    QString error;
                    // A pipe or socket is never opened (a read would wait for a writer).
                    const bool regular = QFileInfo(file).isFile();
                    if (!regular) error = QStringLiteral("not a regular file");
                    if (!regular || !zip.add_file(member, file, &error)) {
                        qCWarning(lcBackup).noquote()
                            << QStringLiteral("ZIP write failed for ") + file + ": " + error;
                        // A file that cannot be added does not fail the step. The list in the
                        // manifest and the log are the record of it, so a successful step can
                        // still have gaps.
                        skipped_files << member;
                        continue;
                    }
                    ++step.file_count;
                    step.size_bytes += size;
                }
            }
            step.success = true;
        }
    } catch (const std::exception& e) {
        step.error = util::error_text(e);
        raised.insert(name);
        // The totals are cleared so that a failed step does not report the files counted before
        // the exception.
        step.file_count = 0;
        step.size_bytes = 0;
        log_failure(prefix == QLatin1String("storage/general")
                        ? QStringLiteral("storage_general バックアップ失敗")
                        : QStringLiteral("storage_legal_only バックアップ失敗"),
                    step.error);
    }
    step.duration_sec = seconds_since(t);
    return step;
}

// A null step is allowed: in light mode the storage steps do not exist, and their entries read
// included false with zero counts. A skipped step is successful yet not included, because no file
// of it went into the archive.
Json file_entry(const StepResult* step, bool storage, const QSet<QString>& raised) {
    Json e = Json::object();
    const bool included = step && step->success && !step->skipped;
    e["included"] = included;
    if (storage) e["file_count"] = included ? step->file_count : 0;
    e["size_bytes"] = included ? step->size_bytes : 0;
    if (step && step->skipped) e["skipped"] = true;
    // Only a step that raised has an error entry; "not there" is a failure without one.
    if (step && raised.contains(step->name)) e["error"] = jstr(step->error);
    return e;
}

// The pointer refers into the given vector and becomes invalid once that vector grows, so it must
// be used at once. Null means that no such step has run.
const StepResult* find_step(const std::vector<StepResult>& steps, const QString& name) {
    for (const StepResult& s : steps)
        if (s.name == name) return &s;
    return nullptr;
}

// Describes the steps finished so far. The ZIP step is not among them, since the manifest is
// itself a member of the archive being written.
Json build_manifest(const AppConfig& cfg, const QString& mode, const QString& login_id,
                    std::optional<qint64> user_id, const std::vector<StepResult>& steps,
                    const QStringList& skipped_files, const QSet<QString>& raised) {
    Json m = Json::object();
    m["schema_version"] = _MANIFEST_SCHEMA_VERSION;
    m["app_version"] = jstr(S::APP_VERSION.isEmpty() ? QStringLiteral("unknown") : S::APP_VERSION);
    m["mode"] = jstr(mode);
    m["created_at"] = jstr(local_iso_now());
    m["created_by_login_id"] = jstr(login_id);
    m["created_by_user_id"] = user_id ? Json(*user_id) : Json(nullptr);
    Json files = Json::object();
    files["tamblin_db"] = file_entry(find_step(steps, STEP_TAMBLIN_DB), false, raised);
    files["varrow_db"] = file_entry(find_step(steps, STEP_VARROW_DB), false, raised);
    files["config_yaml"] = file_entry(find_step(steps, STEP_CONFIG), false, raised);
    files["storage_general"] = file_entry(find_step(steps, STEP_STORAGE_GENERAL), true, raised);
    files["storage_legal_only"] = file_entry(find_step(steps, STEP_STORAGE_LEGAL), true, raised);
    m["files"] = files;
    Json source = Json::object();
    source["db_path"] = jstr(cfg.resolved_db_path());
    source["varrow_db_path"] = jstr(cfg.resolved_varrow_db_path());
    source["config_yaml_path"] = jstr(_loaded_config_path());
    source["storage_root_general"] = jstr(cfg.storage_root_general);
    source["storage_root_legal_only"] = jstr(cfg.storage_root_legal_only);
    m["source"] = source;
    Json env = Json::object();
    env["os"] = jstr(QSysInfo::prettyProductName() + QStringLiteral(" (") +
                     QSysInfo::kernelType() + u' ' + QSysInfo::kernelVersion() + u')');
    env["qt_version"] = jstr(QString::fromLatin1(qVersion()));
    env["app_build_stamp"] = jstr(S::APP_BUILD_STAMP);
    m["environment"] = env;
    // Only a full backup has this key, even when the list is empty; in a light backup it is
    // absent.
    if (mode == MODE_FULL) {
        Json skipped = Json::array();
        for (const QString& f : skipped_files) skipped.push_back(jstr(f));
        m["skipped_files"] = skipped;
    }
    return m;
}

// Copies the finished archive next to the target and renames it into place, so the target
// holds a whole archive or nothing.
void place_archive(const QString& archive, const QString& target) {
    // The partial file sits in the target's own folder because the work folder may be on another
    // volume, where a plain rename would not work.
    const QString partial = target + QStringLiteral(".partial");
    // QFile::copy refuses to overwrite, so a partial file left by an earlier run would otherwise
    // block this one.
    QFile::remove(partial);
    if (!QFile::copy(archive, partial))
        throw util::Error(QStringLiteral("cannot copy to %1").arg(partial));
    // Access is narrowed and the data forced to disk before the rename, so the final name does not
    // appear with wider access or with content not yet written out. QFile::rename does not replace
    // an existing file: a target created in the meantime leads to the error below.
    platform::restrict_to_owner(partial);
    if (!platform::force_to_disk(partial) || !QFile::rename(partial, target)) {
        QFile::remove(partial);
        throw util::Error(QStringLiteral("cannot rename to %1").arg(target));
    }
}

}  // namespace

void report_progress(const ProgressCallback& cb, const QString& message) {
    // An empty callback is permitted, so callers need no test of their own.
    if (!cb) return;
    try {
        cb(message);
    } catch (...) {
        // The caller's display must never stop the work.
    }
}

// A skipped optional step counts as completed, because its success flag is set too.
QStringList BackupResult::completed_step_names() const {
    QStringList out;
    for (const auto& s : steps)
        if (s.success) out << s.name;
    return out;
}

// Skipped steps are left out, so an absent varrow.db does not turn a backup into a failure.
// create_backup derives its overall success from this list.
QStringList BackupResult::failed_step_names() const {
    QStringList out;
    for (const auto& s : steps)
        if (!s.success && !s.skipped) out << s.name;
    return out;
}

QString BackupResult::summary_text() const {
    QStringList lines;
    for (const auto& s : steps) {
        // Skipped must be told apart from plain success here, as a skipped step carries both
        // flags. An absent varrow.db therefore shows as [skip] with its reason, not as [OK].
        if (s.success && !s.skipped)
            lines << QStringLiteral("  [OK] ") + s.name;
        else if (s.skipped)
            lines << QStringLiteral("  [skip] ") + s.name + QStringLiteral("（") +
                         (s.error.isEmpty() ? QStringLiteral("対象なし") : s.error) +
                         QStringLiteral("）");
        else
            lines << QStringLiteral("  [NG] ") + s.name + QStringLiteral(": ") +
                         (s.error.isEmpty() ? QStringLiteral("失敗") : s.error);
    }
    return lines.join(u'\n');
}

// The text has no zone offset, and the fraction is left out when it is zero. For example, 5000042
// microseconds split into 5 seconds and 42 microseconds, and the fraction is padded to ".000042".
QString local_iso_now() {
    using namespace std::chrono;
    const qint64 us = duration_cast<microseconds>(system_clock::now().time_since_epoch()).count();
    const qint64 micros = us % 1000000;
    const QDateTime t = QDateTime::fromSecsSinceEpoch((us - micros) / 1000000, Qt::LocalTime);
    QString out = t.toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss"));
    if (micros != 0) out += QStringLiteral(".%1").arg(micros, 6, 10, QLatin1Char('0'));
    return out;
}

// Numbers are tried from 1 until a name is free: backup.zip becomes "backup (1).zip", then "backup
// (2).zip". Only the last suffix is split off, so a.tar.gz becomes "a.tar (1).gz". The name is
// found, not reserved.
QString ensure_unique_path(const QString& target) {
    if (!QFileInfo::exists(target)) return target;
    const QFileInfo info(target);
    const QString suffix = info.suffix().isEmpty() ? QString() : u'.' + info.suffix();
    const QString stem = info.fileName().left(info.fileName().size() - suffix.size());
    for (int n = 1;; ++n) {
        const QString candidate =
            info.dir().filePath(QStringLiteral("%1 (%2)%3").arg(stem).arg(n).arg(suffix));
        if (!QFileInfo::exists(candidate)) return candidate;
    }
}

QString backup_target_in(const QString& folder, const QString& file_name) {
    const QString name = file_name.trimmed();
    if (name.isEmpty()) throw InvalidArgument(QStringLiteral("ファイル名を入力してください。"));
    // QDir::filePath returns an absolute name unchanged, ignoring the folder, so separators and
    // drive colons are refused on every platform. The result is then a direct child of `folder`.
    if (name.contains(u'/') || name.contains(u'\\') || name.contains(u':') || name == "." ||
        name == "..")
        throw InvalidArgument(
            QStringLiteral("ファイル名にフォルダの区切り文字（/ \\ :）は使えません。"));
    return QDir(folder).filePath(name);
}

// Uses SQLite's backup interface, which reads through a database connection and so includes
// committed changes still in the write-ahead log; a plain file copy would miss them. The source is
// opened read-only and waits up to 10000 ms for a lock.
void online_copy(const QString& source, const QString& destination) {
    QFile::remove(destination);
    SQLite::Database src(source.toStdString(), SQLite::OPEN_READONLY, 10000);
    {
        // The inner scope ends the backup first and then closes the destination, both while the
        // source is still open. The caller can read the finished file's size after the return.
        SQLite::Database dst(destination.toStdString(), SQLite::OPEN_READWRITE | SQLite::OPEN_CREATE);
        SQLite::Backup copy(dst, src);
        copy.executeStep(-1);  // every page in one pass
    }
}

BackupResult create_backup(const AppConfig& cfg, const QString& mode, const QString& target_path,
                           const QString& created_by_login_id,
                           std::optional<qint64> created_by_user_id,
                           const ProgressCallback& progress_callback) {
    // An unknown mode raises before anything is created. Failures to make the output or work
    // folder are instead returned in result.error, with no steps recorded.
    if (mode != MODE_LIGHT && mode != MODE_FULL)
        throw InvalidArgument(QStringLiteral("unknown mode: ") + mode);
    QElapsedTimer clock;
    clock.start();
    BackupResult result;
    result.mode = mode;

    const QString folder = QFileInfo(target_path).absolutePath();
    if (!QDir().mkpath(folder)) {
        result.error = QStringLiteral("出力先フォルダを作成できません: ") + folder;
        result.duration_sec = seconds_since(clock);
        return result;
    }
    // The free name is chosen up front and may differ from the requested one, so callers must read
    // target_path from the result.
    result.target_path = ensure_unique_path(QFileInfo(target_path).absoluteFilePath());

    // Held by its lock while the backup runs; what a killed backup leaves goes at the next start.
    std::unique_ptr<LockedFolder> work;
    try {
        work = std::make_unique<LockedFolder>(QDir::tempPath(), BACKUP_WORK_PREFIX);
    } catch (const std::exception& e) {
        result.error = QStringLiteral("作業フォルダを作成できません: ") + util::error_text(e);
        result.duration_sec = seconds_since(clock);
        return result;
    }
    const QDir wd(work->path());
    // Filled by the copy and tree helpers and read when the manifest is built; it must outlive all
    // of them.
    QSet<QString> raised;

    report_progress(progress_callback, QStringLiteral("tamblin.db を取得中…"));
    result.steps.push_back(copy_database(STEP_TAMBLIN_DB, cfg.resolved_db_path(),
                                         wd.filePath(STEP_TAMBLIN_DB), false, raised));
    // Only the message depends on the file being there. The step is recorded either way, so the
    // summary and the manifest can show it as skipped.
    if (QFileInfo(cfg.resolved_varrow_db_path()).isFile())
        report_progress(progress_callback, QStringLiteral("varrow.db を取得中…"));
    result.steps.push_back(copy_database(STEP_VARROW_DB, cfg.resolved_varrow_db_path(),
                                         wd.filePath(STEP_VARROW_DB), true, raised));
    report_progress(progress_callback, QStringLiteral("設定ファイルを取得中…"));
    result.steps.push_back(copy_config(wd.filePath(STEP_CONFIG), raised));

    QElapsedTimer zip_clock;
    zip_clock.start();
    StepResult zip_step = named_step(STEP_ZIP);
    const QString archive = wd.filePath(QStringLiteral("output.zip"));
    try {
        util::ZipWriter zip(archive);
        // A source that was absent has no file in the work folder and is passed over. Unlike a
        // file from a storage tree, one of these that cannot be added raises and ends the ZIP
        // step.
        for (const QString& name : {STEP_TAMBLIN_DB, STEP_VARROW_DB, STEP_CONFIG})
            if (QFileInfo(wd.filePath(name)).isFile()) {
                QString error;
                if (!zip.add_file(name, wd.filePath(name), &error)) throw util::Error(error);
            }
        if (mode == MODE_FULL) {
            const QSet<QString> excluded = live_database_files(cfg);
            report_progress(progress_callback, QStringLiteral("一般案件フォルダを取得中…"));
            result.steps.push_back(add_tree(zip, STEP_STORAGE_GENERAL, cfg.storage_root_general,
                                            QStringLiteral("storage_root_general が未設定"),
                                            QStringLiteral("storage/general"), excluded,
                                            result.skipped_files, raised));
            report_progress(progress_callback, QStringLiteral("機密案件フォルダを取得中…"));
            result.steps.push_back(add_tree(zip, STEP_STORAGE_LEGAL, cfg.storage_root_legal_only,
                                            QStringLiteral("storage_root_legal_only が未設定"),
                                            QStringLiteral("storage/confidential"), excluded,
                                            result.skipped_files, raised));
        }
        // The manifest goes in last, once the step totals and the list of skipped files are final.
        report_progress(progress_callback, QStringLiteral("manifest を生成中…"));
        const Json manifest = build_manifest(cfg, mode, created_by_login_id, created_by_user_id,
                                             result.steps, result.skipped_files, raised);
        zip.add_bytes(QStringLiteral("manifest.json"), util::json_pretty(manifest).toUtf8());
        // A ZIP ends with its central directory, so the archive must be closed before its size is
        // taken or it is copied.
        zip.close();
        platform::restrict_to_owner(archive);
        zip_step.size_bytes = QFileInfo(archive).size();
        zip_step.success = true;
    } catch (const std::exception& e) {
        zip_step.error = util::error_text(e);
        log_failure(QStringLiteral("ZIP 作成失敗"), zip_step.error);
    }
    // This clock started before the storage trees were added, so the ZIP time contains theirs.
    // Adding up all step durations would count the trees twice.
    zip_step.duration_sec = seconds_since(zip_clock);
    result.steps.push_back(zip_step);

    if (zip_step.success) {
        report_progress(progress_callback, QStringLiteral("出力ファイルを書き込み中…"));
        try {
            // The archive is placed even when an earlier step failed. With a missing
            // configuration, for example, the file exists and size_bytes is set, but success is
            // false and the error names tamblin_config.yaml.
            place_archive(archive, result.target_path);
            result.size_bytes = QFileInfo(result.target_path).size();
            const QStringList failed = result.failed_step_names();
            result.success = failed.isEmpty();
            if (!result.success)
                result.error = QStringLiteral("一部ステップで失敗: ") + failed.join(QStringLiteral(", "));
        } catch (const std::exception& e) {
            result.error = QStringLiteral("ZIP の最終書き込みに失敗: ") + util::error_text(e);
            log_failure(QStringLiteral("ZIP 移動失敗"), util::error_text(e));
        }
    } else {
        result.error = zip_step.error.isEmpty() ? QStringLiteral("ZIP 圧縮に失敗しました") : zip_step.error;
    }
    // The work folder is given up before the clock is read, so the total duration includes that.
    // It has to stay until place_archive has copied the archive out of it.
    work.reset();
    result.duration_sec = seconds_since(clock);
    return result;
}

// Looks in the same temporary folder and under the same prefix that create_backup uses, plus the
// prefix for checks; these must stay in step or leftovers would not be found. Returns the sum for
// both prefixes.
int remove_backup_leftovers() {
    int removed = 0;
    for (const QString& prefix : {BACKUP_WORK_PREFIX, CHECK_WORK_PREFIX})
        removed += remove_unheld_folders(QDir::tempPath(), prefix, {}, lcBackup());
    return removed;
}

}  // namespace varrow::intake
