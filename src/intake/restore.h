#pragma once
// Two-stage restore: an archive is checked and staged while the application runs (flag file,
// staging folder, automatic backup of the current state); the next start applies it before
// any database or the configuration is opened.
#include <QString>
#include <QStringList>
#include <functional>
#include <optional>
#include <vector>

#include "intake/backup.h"
#include "intake/config.h"
#include "util/json_text.h"
#include "util/zip.h"

namespace varrow::intake {

inline constexpr int _RESTORE_SCHEMA_VERSION = 1;

struct ValidationResult {
    bool valid = false;
    QStringList errors;
    QStringList warnings;
    util::Json manifest = util::Json::object();
};

struct RestoreTargets {
    QString tamblin_db;
    QString varrow_db;
    QString config_yaml;
    QString storage_general;
    QString storage_legal_only;
};

struct PendingRestore {
    int schema_version = _RESTORE_SCHEMA_VERSION;
    QString scheduled_at;
    QString scheduled_by_login_id;
    std::optional<qint64> scheduled_by_user_id;
    QString source_zip;
    QString staging_dir;
    QString mode;
    bool include_storage = false;
    QString auto_backup_path;
    util::Json manifest = util::Json::object();
    RestoreTargets target_paths;

    util::Json to_json() const;
    // Unknown members are ignored, missing ones take their defaults; throws on a wrong type.
    static PendingRestore from_json(const util::Json& j);
};

namespace restore {

struct StepResult {
    QString name;
    bool success = false;
    QString error;  // also the reason of a skip
};

}  // namespace restore

struct RestoreResult {
    bool success = false;
    std::vector<restore::StepResult> steps;
    QString error;
    bool rolled_back = false;
    QString rollback_error;
    double duration_sec = 0.0;
    PendingRestore pending;
    // Storage trees that the restore replaced, renamed aside beside their roots and kept.
    QStringList kept_folders;
    // Names this application in its audit event, so the event is written once.
    QString restore_id;

    QStringList completed_step_names() const;
    QStringList failed_step_names() const;
};

// Never raises; the default limits bound what an archive may unpack to.
ValidationResult validate_backup_zip(const QString& zip_path);
ValidationResult validate_backup_zip(const QString& zip_path, const util::ZipLimits& limits);

// Stage A. Throws InvalidArgument when the archive is refused and util::Error when the
// automatic backup or the unpacking fails; nothing is staged then.
PendingRestore create_restore_pending(const AppConfig& cfg, const QString& source_zip,
                                      bool include_storage,
                                      const QString& scheduled_by_login_id = {},
                                      std::optional<qint64> scheduled_by_user_id = std::nullopt,
                                      const ProgressCallback& progress_callback = {});

// Stage B, at start-up.
std::optional<PendingRestore> check_pending_restore();
bool cancel_pending_restore();
RestoreResult apply_pending_restore(const PendingRestore& pending);

// An application that was cut short (the process ended during it) is finished before anything
// else at the next start: rolled back to the state before it, or, once every target was in
// place, completed. An application that ended but whose audit event was not yet written gives
// its outcome again. Returns that outcome, or nothing when no application awaits its event.
std::optional<RestoreResult> recover_interrupted_restore();

// Writes the one restore_executed event of an applied restore (none when the event of that
// application is stored already), then drops the application's journal. When the administrator
// who staged it is not in the restored database, the event carries no user id and names the
// administrator in its detail. Throws when the event cannot be written; the journal then stays
// and the next start writes the event.
void record_restore_applied(const AppConfig& cfg, const RestoreResult& result);

// Removes the staging folders that a killed preparation left without their completion mark
// (each only when it lies directly in the staging root and no preparation holds it), one log
// line each; returns how many went.
int remove_unfinished_staging();

QString get_flag_path();
// The folder that holds the flag, the staging folders and the automatic backups: the
// application folder.
QString restore_home();

// Tests only: another folder in place of the application folder (empty: the real one), and a
// function called at each step of an application (to end the process at a chosen point).
void set_restore_home_for_tests(const QString& dir);
void set_apply_checkpoint_for_tests(std::function<void()> checkpoint);
// Tests only: the free bytes of a folder's volume, in place of the volume's own figure.
void set_free_space_probe_for_tests(std::function<qint64(const QString&)> probe);

}  // namespace varrow::intake
