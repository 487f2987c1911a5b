#pragma once
// Copies that an upload makes into a case folder before the write transaction that adds their
// file rows, so a lock retry reuses them. Each copy is recorded as pending once its name is
// taken and before a byte is written, and the record goes once its row has committed. A process
// killed in between leaves a record naming a copy that never reached its row, which the start
// and the case screen's open remove once that upload is certainly over.
//
// The record is a small file in the storage root's ".pending_copies" folder, not a row: writing
// it needs no database lock, so an upload still copies while another user holds the write lock
// (a row would make the copy wait for it); it survives a kill as any file written whole does;
// and every computer that shares the storage sees it. A clean-up decides and removes under the
// intake write lock, and an upload confirms its record under that lock before its row commits,
// so a copy is never removed under a row that commits (the upload fails instead).
#include <QDateTime>
#include <QString>
#include <optional>

#include "intake/db.h"
#include "intake/folder_manager.h"

namespace varrow::intake {

// The folder of pending-copy records in each storage root.
inline const QString PENDING_COPIES_DIR_NAME = QStringLiteral(".pending_copies");

// How long a pending copy of another computer's upload is left alone.
inline constexpr qint64 PENDING_COPY_LIMIT_SECS = 3600;

class PendingCopy {
  public:
    // Copies src into dest_dir under a free safe name (copy_file_hashed), recorded as pending
    // for the request from before its first byte when dest_dir lies inside a storage root (the
    // clean-up looks nowhere else). Throws what the copy throws, or FileSystemError when the
    // record cannot be written; nothing of the copy stays then.
    PendingCopy(const AppConfig& cfg, const QString& request_id, const QString& src_path,
                const QString& dest_dir, int max_path);

    const CopyResult& copy() const { return copy_; }
    // In the write transaction that writes the copy's file row: throws FileSystemError when the
    // record is gone, which rolls that transaction back (a clean-up took the upload for over and
    // removed the copy).
    void confirm(Connection& db) const;
    // After the row committed: the record goes. Never throws.
    void settle() const;
    // Nothing committed: the copy is removed, then its record. Never throws; a copy that cannot
    // be removed keeps its record for the next clean-up.
    void discard() const;

  private:
    QString record_;
    CopyResult copy_;
};

// Removes each pending copy that no file row names and whose upload is certainly over: it was
// made by a process of this computer that no longer runs, or it was recorded more than
// PENDING_COPY_LIMIT_SECS before `now`; a copy another computer's upload may still commit stays,
// and every file that is no recorded copy stays. Decided and removed under the intake write
// lock, one log line per copy; its record then goes. With a request number, only that
// request's copies. Never throws; returns how many copies went.
int remove_abandoned_copies(const AppConfig& cfg,
                            const std::optional<QString>& request_id = std::nullopt,
                            const QDateTime& now = QDateTime::currentDateTime());

}  // namespace varrow::intake
