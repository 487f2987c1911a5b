#pragma once
// The files of a case's 90_Log area: the request's data, the integrity baseline, the state at
// completion (written once) and a readable checklist. Each is replaced whole and atomically.
#include <QString>
#include <vector>

#include "intake/integrity.h"
#include "intake/models.h"
#include "util/errors.h"

namespace varrow::intake {

inline const QString META_SNAPSHOT_FILENAME = QStringLiteral("meta_snapshot.json");
inline const QString FINAL_SNAPSHOT_FILENAME = QStringLiteral("final_snapshot.json");
inline const QString CHECKLIST_FILENAME = QStringLiteral("提出物チェックリスト.txt");

class FinalSnapshotExistsError : public util::Error {
  public:
    explicit FinalSnapshotExistsError(const QString& path);
};

// Each writer makes 90_Log when missing and returns the path written; FileSystemError when a
// folder or file cannot be written.
QString write_meta_snapshot(const QString& folder_path, const Request& req);
// Scans 00_Request afresh; `known` lets it reuse hashes taken while this process wrote files.
QString write_files_snapshot(const QString& folder_path, const std::vector<KnownHash>& known = {});
// Raises FinalSnapshotExistsError before scanning when the file is there.
QString write_final_snapshot(const QString& folder_path, const Request& req,
                             const std::vector<RequestItem>& items);
QString write_checklist_txt(const QString& folder_path, const Request& req,
                            const std::vector<RequestItem>& items);

}  // namespace varrow::intake
