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

StagingArea::StagingArea(const QString& storage_root)
    : root_(QDir(storage_root).filePath(STAGING_DIR_NAME)) {
    const QString& root = root_;
    // The lock comes first, so a start-up clean-up never takes a folder being made. The root
    // is made again each time: another registration removes it when it finds it empty.
    for (int attempt = 0; attempt < 20; ++attempt) {
        if (!QDir().mkpath(root))
            throw FileSystemError(QStringLiteral("フォルダを作成できません: %1").arg(root));
        const QString dir = QDir(root).filePath(random_id());
        auto lock = make_lock(dir + LOCK_SUFFIX);
        if (!lock->tryLock(0)) continue;
        if (!QDir().mkdir(dir)) {
            if (QFileInfo::exists(dir)) continue;
            throw FileSystemError(QStringLiteral("フォルダを作成できません: %1").arg(dir));
        }
        dir_ = dir;
        lock_ = std::move(lock);
        return;
    }
    throw FileSystemError(QStringLiteral("フォルダを作成できません: %1").arg(root));
}

StagingArea::~StagingArea() {
    if (!QDir(dir_).removeRecursively())
        qCWarning(lcStaging).noquote()
            << QStringLiteral("一時フォルダを削除できませんでした: %1").arg(dir_);
    lock_->unlock();
    QDir().rmdir(root_);  // only when no other registration stages beside it
}

const StagedFile& StagingArea::add(const QString& src_path) {
    const QString path = QDir(dir_).filePath(QString::number(files_.size()));
    const CopyResult c = copy_file_to(src_path, path);
    files_.push_back({src_path, path, c.sha256, c.size});
    return files_.back();
}

int remove_stale_staging(const AppConfig& cfg) {
    int removed = 0;
    for (const QString& storage_root : {cfg.storage_root_general, cfg.storage_root_legal_only}) {
        if (storage_root.isEmpty()) continue;
        const QFileInfo root_info(QDir(storage_root).filePath(STAGING_DIR_NAME));
        if (!is_plain_dir(root_info)) continue;
        const QString root = root_info.canonicalFilePath();
        const QDir root_dir(root);
        const QStringList entries = root_dir.entryList(QDir::AllEntries | QDir::Hidden |
                                                       QDir::System | QDir::NoDotAndDotDot);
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
            // Only a real folder directly inside the staging root.
            if (!is_plain_dir(fi) || QFileInfo(fi.canonicalFilePath()).path() != root) continue;
            auto lock = make_lock(fi.filePath() + LOCK_SUFFIX);
            if (!lock->tryLock(0)) continue;  // a registration still copies into it
            if (QDir(fi.filePath()).removeRecursively()) {
                ++removed;
                qCInfo(lcStaging).noquote()
                    << QStringLiteral("残っていた一時フォルダを削除しました: %1")
                           .arg(fi.filePath());
            } else {
                qCWarning(lcStaging).noquote()
                    << QStringLiteral("一時フォルダを削除できませんでした: %1").arg(fi.filePath());
            }
            lock->unlock();
        }
    }
    return removed;
}

}  // namespace varrow::intake
