#pragma once
// The rules of the backup and restore tabs without widgets: the proposed and typed file
// name, the disk-space question, the size estimate and size text, the log and box texts of a
// backup's result and of a staged or failed restore, and the details of their audit events.
#include <QDateTime>
#include <QString>
#include <QStringList>
#include <optional>

#include "intake/backup.h"
#include "intake/config.h"
#include "intake/restore.h"
#include "util/json_text.h"

namespace varrow::ui {

// "512 B", "1.5 KB", ... up to TB.
QString _fmt_bytes(qint64 n);

struct MessageBoxText {
    bool error = false;
    QString title;
    QString text;
};

class BackupTabModel {
  public:
    // "Varrow_backup_{ts}_{mode}.zip".
    static QString proposed_name(const QDateTime& local_now, const QString& mode);
    // The name with ".zip" appended unless it already ends so (any case).
    static QString with_zip_suffix(const QString& name);
    // The input checks before anything starts: folder and name trimmed, the name's suffix, no
    // separator in the name. Either an error text for the box "エラー" or the normalised name.
    struct Input {
        std::optional<QString> error;
        QString name;    // shown back in the entry
        QString target;  // folder joined with name
    };
    static Input check_input(const QString& folder, const QString& name);

    // The disk-space question is asked when the estimate is known and the free space falls
    // below one and a half times it (rounded down).
    static bool needs_space_question(qint64 estimate, qint64 free_bytes);
    static QString space_question(qint64 estimate, qint64 free_bytes);

    // Databases and the loaded configuration file; in full mode also both storage trees.
    static qint64 _estimate_backup_size(const intake::AppConfig& cfg, const QString& mode);

    static QString start_line(const QString& mode, const QString& target);
    static QStringList done_lines(const intake::BackupResult& r);
    static MessageBoxText done_box(const intake::BackupResult& r);
    static util::Json done_event(const intake::BackupResult& r);
    static QString failed_message(const QString& error);  // "想定外の例外: {error}"
    static util::Json failed_event(const QString& mode, const QString& message);
};

class RestoreTabModel {
  public:
    static QString preview_text(const intake::ValidationResult& v);
    static bool storage_box_enabled(const std::optional<intake::ValidationResult>& v);
    static QStringList start_lines(const QString& source, bool include_storage);
    static QStringList prepared_lines(const intake::PendingRestore& p);
    static util::Json prepared_event(const intake::PendingRestore& p);
    static util::Json failed_event(const QString& message);
};

}  // namespace varrow::ui
