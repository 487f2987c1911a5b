#pragma once
// Copies made before a write transaction: a registration copies and hashes its attachments into
// a staging folder under the storage root its case goes to, so that inside the transaction it
// only moves them (a rename on the same volume) and other users' writes never wait for a copy.
#include <QDateTime>
#include <QString>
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

// One staging folder "<root>/.staging/<id>", held by a lock file "<id>.lock" beside it for as
// long as the object lives; the destructor removes the folder with whatever is still in it, and
// the staging root too once it is empty.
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
    const QString& dir() const { return dir_; }

  private:
    QString root_;
    QString dir_;
    std::unique_ptr<QLockFile> lock_;
    std::vector<StagedFile> files_;
};

// Removes, under both storage roots, the staging folders whose registration no longer runs
// (their process has ended, or their lock is older than a day), each only when it is a
// directory directly inside the staging root; links are not followed. Never throws; returns
// how many folders went.
int remove_stale_staging(const AppConfig& cfg);

}  // namespace varrow::intake
