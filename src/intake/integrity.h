#pragma once
// The integrity baseline of a case: the SHA-256 of every file directly in 00_Request, kept in
// 90_Log, and the comparison that finds files added, removed or changed outside the program.
#include <QDateTime>
#include <QString>
#include <QStringList>
#include <map>
#include <optional>
#include <vector>

namespace varrow::intake {

inline const QString SNAPSHOT_FILENAME = QStringLiteral("request_files_snapshot.json");

// Orders names by Unicode code point (UTF-16 order differs above the surrogates).
struct CodePointLess {
    bool operator()(const QString& a, const QString& b) const;
};

// File name -> lower-case hex SHA-256.
using FileHashes = std::map<QString, QString, CodePointLess>;

// A hash this process has just computed while writing a file, reusable by a scan as long as the
// file still has the size and modification time it had then.
struct KnownHash {
    QString name;
    qint64 size = 0;
    QDateTime modified;
    QString sha256;
};

struct IntegrityDiff {
    QStringList added;
    QStringList removed;
    QStringList modified;

    bool has_changes() const {
        return !added.isEmpty() || !removed.isEmpty() || !modified.isEmpty();
    }
    // "追加: name", then "削除: name", then "変更: name", one per line, no final break.
    QString summary() const;
};

// Hashes of the regular files directly in the folder; subfolders are not entered. Unreadable
// files are logged and left out; a missing folder gives an empty map.
FileHashes scan_area(const QString& area_path, const std::vector<KnownHash>& known = {});

// The `files` member of the baseline in the given 90_Log folder; none when the file is missing,
// unreadable or not a JSON object (the last two logged as warnings).
std::optional<FileHashes> load_snapshot(const QString& log_dir);

IntegrityDiff diff_snapshots(const FileHashes& old_map, const FileHashes& new_map);

// Compares 00_Request with the baseline; none when the case has no baseline. Writes nothing.
std::optional<IntegrityDiff> check_integrity(const QString& folder_path);

}  // namespace varrow::intake
