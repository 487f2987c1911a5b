#pragma once
// Case folders on the storage roots: safe names within the path budget, the area subfolders,
// copies that never overwrite, SHA-256 fingerprints and opening a folder in the file manager.
#include <QDateTime>
#include <QString>
#include <QStringList>
#include <functional>
#include <optional>
#include <utility>

#include "intake/config.h"
#include "util/errors.h"

namespace varrow::intake {

// A folder or file could not be made, read or written.
class FileSystemError : public util::Error {
  public:
    using util::Error::Error;
};

// The case folder cannot be kept within path_max_length.
class PathTooLongError : public util::Error {
  public:
    explicit PathTooLongError(int length);
};

inline const QString AREA_REQUEST = QStringLiteral("00_Request");
inline const QString AREA_LEGAL_WORKING = QStringLiteral("10_Legal_Working");
inline const QString AREA_LEGAL_RETURN = QStringLiteral("20_Legal_Return");
inline const QString AREA_APPROVAL = QStringLiteral("30_Approval");
inline const QString AREA_LOG = QStringLiteral("90_Log");

// Created with every case folder, in this order.
inline const QStringList SUBFOLDERS = {AREA_REQUEST, AREA_LEGAL_WORKING, AREA_LEGAL_RETURN,
                                       AREA_LOG};

// The safe form of a stored file or folder name: the characters util::is_unsafe_name_char names
// (forbidden, control and bidirectional formatting characters) become "_", blanks collapse, trailing dots go, the length is capped, and a reserved device
// name (CON, PRN, AUX, NUL, COM1-9, LPT1-9, any case, any extension) gets "_" after its base.
QString sanitize_filename(const QString& name, int max_len = 60);

// The last extension of a file name with its dot, in lower case; empty when there is none
// (a leading dot does not start an extension).
QString lower_extension(const QString& file_name);

// The folder name from the request number, type label and counterparty, for a root path of
// root_length characters and the budget max_path.
QString build_folder_name(const QString& request_id, const QString& contract_type_label,
                          const QString& counterparty, int max_path, int root_length);

struct CreatedFolder {
    QString path;
    // Folders this call made, parents first; a folder that existed is not listed.
    QStringList created_dirs;
    // Where a folder found at the path was moved aside to (fresh folders only), else empty.
    QString orphaned_to;
};

// Makes the case folder and its four areas under the root the sensitivity chooses.
// Throws PathTooLongError before anything is made, FileSystemError when a folder cannot be made.
CreatedFolder create_request_folder_tracked(const AppConfig& cfg, const QString& request_id,
                                            const QString& contract_type_label,
                                            const QString& counterparty, bool is_sensitive = false);
QString create_request_folder(const AppConfig& cfg, const QString& request_id,
                              const QString& contract_type_label, const QString& counterparty,
                              bool is_sensitive = false);
// The same for a new request, which never adopts what it finds: a folder already at the path
// (left by a crash, or by a database that was replaced) is renamed aside in place to
// "<name>.orphan-<yyyyMMddHHmmss>" with a warning naming it, and the new folder starts empty.
CreatedFolder create_fresh_request_folder(const AppConfig& cfg, const QString& request_id,
                                          const QString& contract_type_label,
                                          const QString& counterparty, bool is_sensitive,
                                          const QDateTime& now = QDateTime::currentDateTime());

// The folder path joined with the area; nothing is checked or made.
QString get_area_path(const QString& folder_path, const QString& area = AREA_REQUEST);

// True when a folder directly inside the storage root holds one of the case areas, that is when
// the root holds at least one case folder; links are not followed. Reads only.
bool holds_case_folder(const QString& storage_root);

struct CopyResult {
    QString stored_name;
    QString stored_path;
    // Lower-case hex SHA-256 of the bytes written, taken while copying.
    QString sha256;
    qint64 size = 0;
    // Whether this call made dest_dir.
    bool created_dest_dir = false;
};

// Copies src into dest_dir under a free safe name, hashing the bytes on the way, so the source
// is read once. Never overwrites: a name taken meanwhile moves on to the next suffix.
// Throws FileSystemError "ファイル名の衝突回避に失敗しました。" when no name up to _999 is free,
// and FileSystemError for a failed read or write (the partial copy is removed). `on_placed` is
// called with the path once this call has made the file there, still empty, before a byte is
// written; when it throws, the empty file is removed and the error goes on.
CopyResult copy_file_hashed(const QString& src_path, const QString& dest_dir, int max_path = 240,
                            const std::function<void(const QString& path)>& on_placed = {});
// The same, giving (stored name, stored full path).
std::pair<QString, QString> copy_file_safe(const QString& src_path, const QString& dest_dir,
                                           int max_path = 240);

// Copies src to exactly dest_path, which must not exist, hashing on the way; times kept, no
// log line. Throws FileSystemError (the partial copy is removed).
CopyResult copy_file_to(const QString& src_path, const QString& dest_path);
// Moves a file (a staged copy on the same volume) into dest_dir under the free safe name that
// copy_file_safe gives a file named original_name; never replaces a file. Only the name fields
// and created_dest_dir of the result are filled in. Throws FileSystemError.
CopyResult move_file_safe(const QString& staged_path, const QString& original_name,
                          const QString& dest_dir, int max_path = 240);

// 64 lower-case hex digits, read in blocks of 65,536 bytes. Throws FileSystemError.
QString compute_sha256(const QString& filepath);

// Whether path is an existing directory inside one of the configured storage roots (links
// resolved). The roots themselves do not count.
bool is_inside_storage_root(const AppConfig& cfg, const QString& path);
// The configured storage root (as configured) that such a directory lies in; none otherwise.
std::optional<QString> storage_root_of(const AppConfig& cfg, const QString& path);

// Opens a case folder or one of its areas in the desktop's file manager. Refuses a path that is
// not a folder inside a storage root; raises when the system could not open it.
void open_folder_in_explorer(const AppConfig& cfg, const QString& folder_path);

}  // namespace varrow::intake
