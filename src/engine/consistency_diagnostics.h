#pragma once
// Read-only comparison of the engine's contract-file ledger with the files on disk and with the
// intake database, and an inventory of engine rows whose case is no intake request. Results are
// counts and small distributions only (no case id, file name or path), so they can be shown or
// logged anywhere. Nothing is ever written.
#include <SQLiteCpp/SQLiteCpp.h>

#include <QList>
#include <QPair>
#include <QString>
#include <QStringList>
#include <optional>

#include "util/json_text.h"

namespace varrow::engine {

inline const QString CLASS_OK = QStringLiteral("ok");
inline const QString CLASS_TRUE_MISSING = QStringLiteral("true_missing");
inline const QString CLASS_PATH_DRIFT = QStringLiteral("path_drift");
inline const QString CLASS_HISTORICAL_MISSING = QStringLiteral("historical_missing");
inline const QString CLASS_LATEST_MISSING = QStringLiteral("latest_missing");
inline const QString CLASS_REVIEW_LINKED_MISSING = QStringLiteral("review_linked_missing");
inline const QString CLASS_ORPHAN = QStringLiteral("orphan");
inline const QStringList ALL_CLASSIFICATIONS = {CLASS_OK,
                                                CLASS_TRUE_MISSING,
                                                CLASS_PATH_DRIFT,
                                                CLASS_HISTORICAL_MISSING,
                                                CLASS_LATEST_MISSING,
                                                CLASS_REVIEW_LINKED_MISSING,
                                                CLASS_ORPHAN};

inline const QString SEVERITY_OK = QStringLiteral("ok");
inline const QString SEVERITY_BLOCKER = QStringLiteral("blocker");
inline const QString SEVERITY_MAJOR = QStringLiteral("major");
inline const QString SEVERITY_DATA_CLEANUP = QStringLiteral("data_cleanup");
inline const QStringList ALL_SEVERITIES = {SEVERITY_OK, SEVERITY_BLOCKER, SEVERITY_MAJOR,
                                           SEVERITY_DATA_CLEANUP};

// Counts by code, in the order the codes were first seen.
class CodeCounts {
  public:
    CodeCounts() = default;
    explicit CodeCounts(const QStringList& codes);
    void add(const QString& code);
    int value(const QString& code) const;
    int total() const;
    const QList<QPair<QString, int>>& entries() const { return entries_; }
    util::Json to_json() const;
    bool operator==(const CodeCounts&) const = default;

  private:
    QList<QPair<QString, int>> entries_;
};

struct ContractFileDiagnostics {
    int inspected_rows = 0;
    int current_rows = 0;
    int orphan_rows = 0;
    int missing_physical_rows = 0;
    int latest_missing_rows = 0;
    int review_linked_missing_rows = 0;
    CodeCounts classification_counts{ALL_CLASSIFICATIONS};
    CodeCounts severity_counts{ALL_SEVERITIES};

    void add_classification(const QString& code) { classification_counts.add(code); }
    void add_severity(const QString& code) { severity_counts.add(code); }
    util::Json to_dict() const;
};

struct OrphanCaseDiagnostics {
    int orphan_cases = 0;
    int orphan_contract_file_rows = 0;
    int orphan_transition_log_rows = 0;
    int orphan_approval_decision_log_rows = 0;
    int contract_file_only_cases = 0;
    int transition_only_cases = 0;
    int approval_decision_only_cases = 0;
    int contract_file_and_transition_cases = 0;
    int contract_file_and_approval_decision_cases = 0;
    int transition_and_approval_decision_cases = 0;
    int contract_file_transition_and_approval_decision_cases = 0;
    int creation_log_only_cases = 0;
    int status_change_cases = 0;
    int approval_decision_cases = 0;
    int orphan_contract_file_missing_physical_rows = 0;
    CodeCounts storage_status_counts;
    CodeCounts kind_counts;
    CodeCounts role_counts;

    util::Json to_dict() const;
};

// The key under which an empty or absent value is counted.
inline const QString UNSET_LABEL = QStringLiteral("未設定");

// Opens both files read-only (a missing or unreadable file is an error, never a new database),
// the intake database first. Raises util::Error naming the file on failure.
ContractFileDiagnostics diagnose_contract_file_integrity(
    const QString& tamblin_db_path, const QString& varrow_db_path,
    const std::optional<QString>& case_id = std::nullopt);

// The same on connections the caller opened and closes; only reads.
ContractFileDiagnostics diagnose_contract_file_integrity_from_connections(
    SQLite::Database& tamblin_conn, SQLite::Database& varrow_conn,
    const std::optional<QString>& case_id = std::nullopt);

OrphanCaseDiagnostics diagnose_orphan_case_references(const QString& tamblin_db_path,
                                                      const QString& varrow_db_path);
OrphanCaseDiagnostics diagnose_orphan_case_references_from_connections(
    SQLite::Database& tamblin_conn, SQLite::Database& varrow_conn);

// A read-only connection (sqlite3_open_v2 with SQLITE_OPEN_READONLY on the absolute path).
std::unique_ptr<SQLite::Database> _connect_readonly(const QString& path);

}  // namespace varrow::engine
