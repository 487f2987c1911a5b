#pragma once
// Copies made before a write transaction: a registration copies and hashes its attachments into
// a staging folder under the storage root its case goes to, so that inside the transaction it
// only moves them (a rename on the same volume) and other users' writes never wait for a copy.
#include <QDateTime>
#include <QLoggingCategory>
#include <QString>
#include <functional>
#include <memory>
#include <vector>

#include "intake/config.h"

class QLockFile;

namespace varrow::intake {

// The folder of staging folders in each storage root.
inline const QString STAGING_DIR_NAME = QStringLiteral(".staging");

struct StagedFile {
    QString source;       // the path the user chose
    QString staged_path;  // the copy in the staging folder, until it is moved
    QString sha256;
    qint64 size = 0;
};

// A work folder "<parent>/<prefix><id>", held by a lock file "<prefix><id>.lock" beside it for as
// long as the object lives, so a clean-up in another process never takes it; the destructor
// removes the folder with whatever is still in it, then the lock.
class LockedFolder {
  public:
    // Throws FileSystemError when the folder cannot be made.
    LockedFolder(const QString& parent, const QString& prefix);
    ~LockedFolder();
    LockedFolder(const LockedFolder&) = delete;
    LockedFolder& operator=(const LockedFolder&) = delete;
    const QString& path() const { return dir_; }

  private:
    QString dir_;
    std::unique_ptr<QLockFile> lock_;
};

// The lock a work folder is held by while its job runs: "<folder>.lock", stale once its process
// has ended or after a day.
std::unique_ptr<QLockFile> make_folder_lock(const QString& folder);

// Removes the folders directly inside `parent` whose names begin with `prefix` and that no live
// job holds (their lock is free), unless `keep` says otherwise; links are not followed and
// nothing outside `parent` is touched. One log line per folder in `log`. Never throws;
// returns how many folders went.
int remove_unheld_folders(const QString& parent, const QString& prefix,
                          const std::function<bool(const QString& name)>& keep,
                          const QLoggingCategory& log);

// One staging folder "<root>/.staging/<id>", a LockedFolder; the staging root goes too once it is
// empty.
class StagingArea {
  public:
    // Throws FileSystemError when the folder cannot be made.
    explicit StagingArea(const QString& storage_root);
    ~StagingArea();
    StagingArea(const StagingArea&) = delete;
    StagingArea& operator=(const StagingArea&) = delete;

    // Copies and hashes one file in; throws FileSystemError (nothing of it stays).
    const StagedFile& add(const QString& src_path);
    const std::vector<StagedFile>& files() const { return files_; }
    const QString& dir() const { return folder_->path(); }

  private:
    QString root_;
    std::unique_ptr<LockedFolder> folder_;
    std::vector<StagedFile> files_;
};

// Removes, under both storage roots, the staging folders whose registration no longer runs
// (their process has ended, or their lock is older than a day), each only when it is a
// directory directly inside the staging root; links are not followed. Never throws; returns
// how many folders went.
int remove_stale_staging(const AppConfig& cfg);

}  // namespace varrow::intake
