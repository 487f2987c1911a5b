#include "intake/staging.h"

#include <QDir>
#include <QFileInfo>
#include <QLockFile>
#include <QLoggingCategory>
#include <QRandomGenerator>

#include "intake/folder_manager.h"

Q_LOGGING_CATEGORY(lcStaging, "staging")

namespace varrow::intake {

namespace {

const QString LOCK_SUFFIX = QStringLiteral(".lock");
// No copy into a staging folder runs for a day; a lock from another computer older than that
// is left over.
constexpr int STALE_LOCK_MS = 24 * 60 * 60 * 1000;

std::unique_ptr<QLockFile> make_lock(const QString& path) {
    auto lock = std::make_unique<QLockFile>(path);
    lock->setStaleLockTime(STALE_LOCK_MS);
    return lock;
}

QString random_id() {
    return QDateTime::currentDateTime().toString(QStringLiteral("yyyyMMddHHmmss")) + u'-' +
           QString::number(QRandomGenerator::global()->generate64() & 0xffffffffffffULL, 16);
}

bool is_plain_dir(const QFileInfo& fi) { return fi.isDir() && !fi.isSymLink(); }

}  // namespace

std::unique_ptr<QLockFile> make_folder_lock(const QString& folder) {
    return make_lock(folder + LOCK_SUFFIX);
}

LockedFolder::LockedFolder(const QString& parent, const QString& prefix) {
    // The lock comes first, so a clean-up never takes a folder being made. The parent is made
    // again each time: a staging root is removed by another registration when it finds it empty.
    for (int attempt = 0; attempt < 20; ++attempt) {
        if (!QDir().mkpath(parent))
            throw FileSystemError(QStringLiteral("フォルダを作成できません: %1").arg(parent));
        const QString dir = QDir(parent).filePath(prefix + random_id());
        auto lock = make_folder_lock(dir);
        if (!lock->tryLock(0)) continue;
        if (!QDir().mkdir(dir)) {
            if (QFileInfo::exists(dir)) continue;
            throw FileSystemError(QStringLiteral("フォルダを作成できません: %1").arg(dir));
        }
        dir_ = dir;
        lock_ = std::move(lock);
        return;
    }
    throw FileSystemError(QStringLiteral("フォルダを作成できません: %1").arg(parent));
}

LockedFolder::~LockedFolder() {
    if (!QDir(dir_).removeRecursively())
        qCWarning(lcStaging).noquote()
            << QStringLiteral("一時フォルダを削除できませんでした: %1").arg(dir_);
    lock_->unlock();
}

StagingArea::StagingArea(const QString& storage_root)
    : root_(QDir(storage_root).filePath(STAGING_DIR_NAME)),
      folder_(std::make_unique<LockedFolder>(root_, QString())) {}

StagingArea::~StagingArea() {
    folder_.reset();
    QDir().rmdir(root_);  // only when no other registration stages beside it
}

const StagedFile& StagingArea::add(const QString& src_path) {
    const QString path = QDir(dir()).filePath(QString::number(files_.size()));
    const CopyResult c = copy_file_to(src_path, path);
    files_.push_back({src_path, path, c.sha256, c.size});
    return files_.back();
}

int remove_unheld_folders(const QString& parent, const QString& prefix,
                          const std::function<bool(const QString&)>& keep,
                          const QLoggingCategory& log) {
    int removed = 0;
    const QFileInfo root_info(parent);
    if (!is_plain_dir(root_info)) return 0;
    const QString root = root_info.canonicalFilePath();
    const QDir root_dir(root);
    const QStringList entries = root_dir.entryList(
        {prefix + u'*'}, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
    for (const QString& name : entries) {
        const QFileInfo fi(root_dir.filePath(name));
        if (name.endsWith(LOCK_SUFFIX)) {
            // A lock whose folder is gone: drop it once it is stale.
            const QString dir = fi.filePath().chopped(LOCK_SUFFIX.size());
            if (QFileInfo::exists(dir) || fi.isSymLink() || !fi.isFile()) continue;
            auto lock = make_lock(fi.filePath());
            if (lock->tryLock(0)) lock->unlock();
            continue;
        }
        // Only a real folder directly inside the parent.
        if (!is_plain_dir(fi) || QFileInfo(fi.canonicalFilePath()).path() != root) continue;
        if (keep && keep(name)) continue;
        auto lock = make_folder_lock(fi.filePath());
        if (!lock->tryLock(0)) continue;  // its job still runs
        if (QDir(fi.filePath()).removeRecursively()) {
            ++removed;
            qCInfo(log).noquote()
                << QStringLiteral("残っていた一時フォルダを削除しました: %1").arg(fi.filePath());
        } else {
            qCWarning(log).noquote()
                << QStringLiteral("一時フォルダを削除できませんでした: %1").arg(fi.filePath());
        }
        lock->unlock();
    }
    return removed;
}

int remove_stale_staging(const AppConfig& cfg) {
    int removed = 0;
    for (const QString& storage_root : {cfg.storage_root_general, cfg.storage_root_legal_only})
        if (!storage_root.isEmpty())
            removed += remove_unheld_folders(QDir(storage_root).filePath(STAGING_DIR_NAME),
                                             QString(), {}, lcStaging());
    return removed;
}

}  // namespace varrow::intake
