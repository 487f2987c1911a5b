#pragma once
// The intake repositories: request numbers, requests with the list filters that decide who sees
// what, and the records around a request (items, files, read marks, return notes, status
// history, operation log, summary counts).
//
// Every operation comes in two forms: one taking the configuration (a read opens its own read
// connection, a write its own write scope) and one taking an open connection (joins the caller's
// transaction and never commits).
#include <QDate>
#include <QDateTime>
#include <QMap>
#include <QString>
#include <optional>
#include <utility>
#include <variant>
#include <vector>

#include "access/auth_models.h"
#include "intake/config.h"
#include "intake/db.h"
#include "intake/models.h"
#include "util/errors.h"

namespace varrow::intake {

// A value a repository refuses before writing anything.
class InvalidArgument : public util::Error {
  public:
    using util::Error::Error;
};

// A WHERE fragment with its values in binding order.
struct SqlFilter {
    QString sql;  // starts with " AND " per condition; empty when nothing restricts
    std::vector<std::variant<QString, qint64>> args;
};
// Binds the filter's values to the statement's markers from first_index on.
void bind_filter(SQLite::Statement& st, int first_index, const SqlFilter& f);

// The sensitive-case filter and the role filter for the given caller (no session: capture
// mode). A session without any role sees nothing.
SqlFilter request_visibility_filter(bool is_legal, const access::UserSession* session);

class SequenceRepo {
  public:
    static constexpr int MAX_PROBES = 1000000;
    // The look-ups that tell whether a candidate is taken, one per database (each answered by
    // the unique index of its column).
    static constexpr const char* TAKEN_IN_REQUESTS_SQL =
        "SELECT 1 FROM requests WHERE request_id = ?";
    static constexpr const char* TAKEN_IN_CASES_SQL = "SELECT 1 FROM cases WHERE case_id = ?";
    // The next free number of the year; must run inside the caller's write scope, which keeps
    // two computers from taking the same number.
    static QString next_id(Connection& db, int year, const QString& prefix);
};

// The deadline fields a status update writes; absent ones follow the update's rules.
struct EtaUpdate {
    std::optional<QString> eta_mode;
    std::optional<QDate> eta_date;
    std::optional<int> eta_relative_days;
    std::optional<QDateTime> bottleneck_start;
};

enum class RingiBackgroundResult {
    UPDATED,
    REFUSED,    // a logged-in user without the requester role
    COMPLETED,  // the request is completed; nothing changed
    NOT_FOUND,  // no such request
};

// What a request list narrows by besides the visibility rules; every given condition holds.
struct RequestListFilter {
    std::optional<QString> status;     // a status code, or RequestRepo::ACTIVE_FILTER
    std::optional<QString> requester;  // the requester name equals it
    // The title and the counterparty contain these texts, compared after search_fold of both
    // sides as the lists' search compares them; empty: no condition.
    QString title_contains;
    QString counterparty_contains;
    SqlFilter where;  // further conditions on the requests' columns, written by code
};

class RequestRepo {
  public:
    // status_filter value for every request that is not COMPLETED.
    static inline const QString ACTIVE_FILTER = QStringLiteral("__ACTIVE__");

    static void insert(Connection& db, const Request& req);
    static void insert(const AppConfig& cfg, const Request& req);
    // The filer's user id and first department, set at registration.
    static void set_owner(Connection& db, const QString& request_id, std::optional<qint64> user_id,
                          std::optional<qint64> department_id);

    // No visibility filter: callers that show the request decide access themselves.
    static std::optional<Request> get_by_request_id(const AppConfig& cfg,
                                                    const QString& request_id);
    static std::optional<Request> get_by_request_id(Connection& db, const QString& request_id);
    // The integer row key, or none.
    static std::optional<qint64> get_row_id(Connection& db, const QString& request_id);

    // The requests the current session may see, newest change first.
    static std::vector<Request> list_all(
        const AppConfig& cfg, bool is_legal,
        const std::optional<QString>& status_filter = std::nullopt,
        const std::optional<QString>& requester_filter = std::nullopt);
    static std::vector<Request> list_all(
        Connection& db, bool is_legal, const std::optional<QString>& status_filter = std::nullopt,
        const std::optional<QString>& requester_filter = std::nullopt);
    static std::vector<Request> list_all(const AppConfig& cfg, bool is_legal,
                                         const RequestListFilter& filter);
    static std::vector<Request> list_all(Connection& db, bool is_legal,
                                         const RequestListFilter& filter);
    // The same requests with only the named columns read (a select list of `requests`); the
    // others keep their defaults.
    static std::vector<Request> list_columns(Connection& db, bool is_legal,
                                             const RequestListFilter& filter,
                                             const char* columns);
    // The same requests with only id, request_id and status read, for counting.
    static std::vector<Request> list_keys(const AppConfig& cfg, bool is_legal,
                                          const RequestListFilter& filter);
    static std::vector<Request> list_keys(Connection& db, bool is_legal,
                                          const RequestListFilter& filter);

    // Does not check ALLOWED_TRANSITIONS; callers do.
    static void update_status(Connection& db, const QString& request_id, const QString& new_status,
                              const EtaUpdate& eta = {});
    static void update_status(const AppConfig& cfg, const QString& request_id,
                              const QString& new_status, const EtaUpdate& eta = {});
    static void set_unread_upload(Connection& db, const QString& request_id, bool flag);
    static void set_unread_upload(const AppConfig& cfg, const QString& request_id, bool flag);
    static void mark_completed_eta(Connection& db, const QString& request_id);
    static void mark_completed_eta(const AppConfig& cfg, const QString& request_id);

    // Saves the approval document's background text; only a requester (or nobody logged in)
    // may, and never on a completed request.
    static RingiBackgroundResult update_ringi_background(const AppConfig& cfg,
                                                         const QString& request_id,
                                                         const QString& text);
    static RingiBackgroundResult update_ringi_background(Connection& db, const QString& request_id,
                                                         const QString& text);
};

class RequestItemRepo {
  public:
    static void bulk_insert(Connection& db, const std::vector<RequestItem>& items);
    static void bulk_insert(const AppConfig& cfg, const std::vector<RequestItem>& items);
    // In sort_order.
    static std::vector<RequestItem> list_by_request(const AppConfig& cfg,
                                                    const QString& request_id);
    static std::vector<RequestItem> list_by_request(Connection& db, const QString& request_id);
};

class FileRepo {
  public:
    // Returns the new row id. Version 0 takes the next version of the request and kind. The
    // uploader's user id is the record's, else the current session's.
    static qint64 insert(Connection& db, const FileRecord& rec);
    static qint64 insert(const AppConfig& cfg, const FileRecord& rec);
    // By kind code, version, upload time.
    static std::vector<FileRecord> list_by_request(const AppConfig& cfg, const QString& request_id);
    static std::vector<FileRecord> list_by_request(Connection& db, const QString& request_id);
};

// Read marks are kept per login id; file rows name their uploader by operator name.
class FileReadStateRepo {
  public:
    // Files without a mark of login_id, leaving out those uploaded by uploader_name when one is
    // given; newest first. Empty for an empty login id or when the marks table is missing.
    static std::vector<FileRecord> list_unread_for_request(
        const AppConfig& cfg, const QString& request_id, const QString& login_id,
        const std::optional<QString>& uploader_name = std::nullopt);
    static std::vector<FileRecord> list_unread_for_request(
        Connection& db, const QString& request_id, const QString& login_id,
        const std::optional<QString>& uploader_name = std::nullopt);
    // A second mark of the same pair changes nothing; empty or 0 values do nothing.
    static void mark_read(Connection& db, qint64 file_id, const QString& login_id);
    static void mark_read(const AppConfig& cfg, qint64 file_id, const QString& login_id);
};

class ReturnNoteRepo {
  public:
    // Throws InvalidArgument for an expectation outside "", either_ok, must_revise,
    // explanation_ok.
    static qint64 insert(Connection& db, const ReturnNote& note);
    static qint64 insert(const AppConfig& cfg, const ReturnNote& note);
    // Newest first; empty on any database error.
    static std::vector<ReturnNote> list_by_request(const AppConfig& cfg, const QString& request_id);
    static std::vector<ReturnNote> list_by_request(Connection& db, const QString& request_id);
    // Request number -> expectation of its latest note that has one; empty on any error.
    static QMap<QString, QString> latest_expectation_map(const AppConfig& cfg);
    // With request numbers given, only theirs are read.
    static QMap<QString, QString> latest_expectation_map(
        Connection& db, const std::optional<QStringList>& request_ids = std::nullopt);
};

class StatusRepo {
  public:
    // Throws InvalidArgument for a bad resubmission type, or explanation_only without comment.
    static void insert(Connection& db, const StatusEntry& entry);
    static void insert(const AppConfig& cfg, const StatusEntry& entry);
    // Oldest first.
    static std::vector<StatusEntry> list_by_request(const AppConfig& cfg,
                                                    const QString& request_id);
    static std::vector<StatusEntry> list_by_request(Connection& db, const QString& request_id);
    // Request number -> resubmission type of its latest row that has one; empty on any error.
    static QMap<QString, QString> latest_resubmission_map(const AppConfig& cfg);
    // With request numbers given, only theirs are read.
    static QMap<QString, QString> latest_resubmission_map(
        Connection& db, const std::optional<QStringList>& request_ids = std::nullopt);
};

class AuditRepo {
  public:
    static void log(Connection& db, const std::optional<QString>& request_id, const QString& action,
                    const QString& actor, const QString& detail = QString());
    static void log(const AppConfig& cfg, const std::optional<QString>& request_id,
                    const QString& action, const QString& actor, const QString& detail = QString());
};

// The counts behind the home screens' cards; the first two apply the same filters as list_all.
class SummaryRepo {
  public:
    // Every code of Status::ALL in that order (0 when none), then other codes found, by code.
    static std::vector<std::pair<QString, int>> count_by_status(const AppConfig& cfg,
                                                                bool is_legal);
    static std::vector<std::pair<QString, int>> count_by_status(Connection& db, bool is_legal);
    static int count_overdue(const AppConfig& cfg, bool is_legal);
    static int count_overdue(Connection& db, bool is_legal,
                             const QDate& today = QDate::currentDate());
    static int count_unread_uploads(const AppConfig& cfg);
    static int count_unread_uploads(Connection& db);
    // The approver's cards from one pass over the requests: the COMPLETED ones (as
    // count_by_status), the overdue ones (as count_overdue) and the sent-back ones (not
    // completed and once sent back from READY_FOR_APPROVAL to REQUESTER_WAITING), all under the
    // same visibility rules as list_all.
    struct ApproverCounts {
        int completed = 0;
        int overdue = 0;
        int returned = 0;
    };
    static ApproverCounts count_approver_cards(Connection& db, bool is_legal,
                                               const QDate& today = QDate::currentDate());
};

}  // namespace varrow::intake
