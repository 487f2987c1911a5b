#pragma once
// Backup archives: consistent copies of both databases (SQLite's online backup), the
// configuration file and, in the full mode, the two storage trees, with a manifest.
#include <QString>
#include <QStringList>
#include <functional>
#include <optional>
#include <vector>

#include "intake/config.h"
#include "util/json_text.h"

namespace varrow::intake {

inline const QString MODE_LIGHT = QStringLiteral("light");
inline const QString MODE_FULL = QStringLiteral("full");
inline constexpr int _MANIFEST_SCHEMA_VERSION = 1;

namespace backup {

struct StepResult {
    QString name;
    bool success = false;
    qint64 size_bytes = 0;
    qint64 file_count = 0;
    QString error;
    double duration_sec = 0.0;
    bool skipped = false;
};

}  // namespace backup

struct BackupResult {
    bool success = false;
    QString mode;
    QString target_path;
    qint64 size_bytes = 0;
    double duration_sec = 0.0;
    QString error;
    std::vector<backup::StepResult> steps;
    // Storage files that could not be read and are missing from the archive (also listed in
    // the manifest's skipped_files).
    QStringList skipped_files;

    QStringList completed_step_names() const;
    QStringList failed_step_names() const;
    QString summary_text() const;
};

using ProgressCallback = std::function<void(const QString&)>;
// Calls the callback when set; an error it raises is ignored.
void report_progress(const ProgressCallback& cb, const QString& message);

// Throws util::InvalidValue "unknown mode: <mode>" for a mode other than light or full; every
// other failure is reported in the result.
BackupResult create_backup(const AppConfig& cfg, const QString& mode, const QString& target_path,
                           const QString& created_by_login_id = {},
                           std::optional<qint64> created_by_user_id = std::nullopt,
                           const ProgressCallback& progress_callback = {});

// The target itself when free; otherwise "<stem> (<n>)<suffix>" for the smallest free n.
QString ensure_unique_path(const QString& target);

// Work folders in the system's temporary folder: a backup's copies of the databases and the
// archive, and the copies a restore check opens.
inline const QString BACKUP_WORK_PREFIX = QStringLiteral("varrow_backup_");
inline const QString CHECK_WORK_PREFIX = QStringLiteral("varrow_check_");

// Removes the work folders that killed backups and checks left in the temporary folder (each
// only when no running job holds it), one log line each; returns how many went.
int remove_backup_leftovers();

// The target of a backup whose file name the administrator typed: the name may not contain a
// path separator (or a drive colon) and may not be empty. Throws util::InvalidValue.
QString backup_target_in(const QString& folder, const QString& file_name);

// Local time in ISO 8601 without zone, microseconds unless zero.
QString local_iso_now();

// A consistent copy of a live SQLite database through the online backup API.
// Throws on failure.
void online_copy(const QString& source, const QString& destination);

}  // namespace varrow::intake
