#pragma once
// The intake domain: request statuses and their permitted changes, file kinds, contract-type
// keys, and the plain records the repositories read and write.
#include <QDate>
#include <QDateTime>
#include <QString>
#include <QStringList>
#include <optional>
#include <utility>
#include <vector>

#include "util/stored_time.h"

namespace varrow::intake {

// Inline statics so tables built at static-initialisation time in other files can use them.
struct Status {
    static inline const QString RECEIVED = QStringLiteral("RECEIVED");
    static inline const QString IN_REVIEW = QStringLiteral("IN_REVIEW");
    static inline const QString LEGAL_QUESTION = QStringLiteral("LEGAL_QUESTION");
    static inline const QString REQUESTER_WAITING = QStringLiteral("REQUESTER_WAITING");
    static inline const QString LEGAL_MANAGER_REVIEW = QStringLiteral("LEGAL_MANAGER_REVIEW");
    static inline const QString READY_FOR_APPROVAL = QStringLiteral("READY_FOR_APPROVAL");
    static inline const QString COMPLETED = QStringLiteral("COMPLETED");

    // The order in which statuses are listed and counted.
    static inline const QStringList ALL = {
        RECEIVED,           IN_REVIEW, LEGAL_QUESTION, REQUESTER_WAITING, LEGAL_MANAGER_REVIEW,
        READY_FOR_APPROVAL, COMPLETED};

    // Waiting on someone outside legal review: the deadline runs relative while here.
    static inline const QStringList BOTTLENECK = {LEGAL_QUESTION, REQUESTER_WAITING};

    static inline const QString COLOR_OVERDUE = QStringLiteral("red");

    // Unknown codes show as themselves.
    static QString label(const QString& code);
    // Unknown codes get "gray".
    static QString color(const QString& code);
};

// From each status, the statuses it may change to, in the order they are offered.
inline const std::vector<std::pair<QString, QStringList>> ALLOWED_TRANSITIONS = {
    {Status::RECEIVED,
     {Status::IN_REVIEW, Status::LEGAL_MANAGER_REVIEW, Status::LEGAL_QUESTION,
      Status::REQUESTER_WAITING, Status::COMPLETED}},
    {Status::IN_REVIEW,
     {Status::LEGAL_QUESTION, Status::LEGAL_MANAGER_REVIEW, Status::REQUESTER_WAITING}},
    {Status::LEGAL_QUESTION, {Status::IN_REVIEW, Status::REQUESTER_WAITING}},
    {Status::REQUESTER_WAITING, {Status::IN_REVIEW, Status::LEGAL_QUESTION}},
    {Status::LEGAL_MANAGER_REVIEW,
     {Status::READY_FOR_APPROVAL, Status::IN_REVIEW, Status::REQUESTER_WAITING}},
    {Status::READY_FOR_APPROVAL, {Status::COMPLETED, Status::REQUESTER_WAITING}},
    {Status::COMPLETED, {}},
};

// The statuses `from` may change to; empty for a final or unknown status.
QStringList allowed_targets(const QString& from);
bool is_transition_allowed(const QString& old_status, const QString& new_status);

struct FileKind {
    static inline const QString ORIGINAL = QStringLiteral("original");
    static inline const QString LEGAL_REVISION = QStringLiteral("legal_revision");
    static inline const QString COUNTERPARTY = QStringLiteral("counterparty");
    static inline const QString FORMATTED = QStringLiteral("formatted");
    static inline const QString SUPPLEMENT = QStringLiteral("supplement");

    // Kinds that count as the requester's submission; older rows may carry "incoming_draft".
    static inline const QStringList ORIGINAL_KINDS = {ORIGINAL, QStringLiteral("incoming_draft")};

    // Unknown kinds show as themselves.
    static QString label(const QString& kind);
};

struct ContractType {
    static inline const QString NDA = QStringLiteral("nda");
    static inline const QString OUTSOURCE_CONTRACT = QStringLiteral("outsource_contract");
    static inline const QString OUTSOURCE_QUASI_DELEGATION =
        QStringLiteral("outsource_quasi_delegation");
    static inline const QString SALES_BASIC_AGREEMENT = QStringLiteral("sales_basic_agreement");
    static inline const QString LICENSE_AGREEMENT = QStringLiteral("license_agreement");
    static inline const QString SAAS_REVIEW = QStringLiteral("saas_review");
    static inline const QString DEV_MAINTENANCE = QStringLiteral("dev_maintenance");
    static inline const QString DPA = QStringLiteral("dpa");

    static inline const QStringList ALL = {NDA,
                                           OUTSOURCE_CONTRACT,
                                           OUTSOURCE_QUASI_DELEGATION,
                                           SALES_BASIC_AGREEMENT,
                                           LICENSE_AGREEMENT,
                                           SAAS_REVIEW,
                                           DEV_MAINTENANCE,
                                           DPA};

    // Types for which the request form offers the DPA box.
    static inline const QStringList DPA_TRIGGER_TYPES = {
        OUTSOURCE_CONTRACT, OUTSOURCE_QUASI_DELEGATION, SAAS_REVIEW, DEV_MAINTENANCE};
};

// What legal expects of the requester after a return.
struct RevisionExpectation {
    static inline const QString MUST_REVISE = QStringLiteral("must_revise");
    static inline const QString EXPLANATION_OK = QStringLiteral("explanation_ok");
    static inline const QString EITHER_OK = QStringLiteral("either_ok");

    static inline const QStringList ALL = {MUST_REVISE, EXPLANATION_OK, EITHER_OK};
};

// How the requester answered a return (StatusEntry::resubmission_type).
struct ResubmissionType {
    static inline const QString REVISED_FILE = QStringLiteral("revised_file");
    static inline const QString EXPLANATION_ONLY = QStringLiteral("explanation_only");
};

// One row of `requests`, without the user and department ids. Its times read as
// std::optional<QDateTime>; those read from the database build their QDateTime when asked.
struct Request {
    qint64 id = 0;
    QString request_id;
    QString title;
    QString contract_type;
    QString counterparty;
    QString requester_name;
    QString requester_dept;
    QString status = Status::RECEIVED;
    QString eta_mode = QStringLiteral("fixed");  // or "relative"
    std::optional<QDate> eta_date;
    std::optional<int> eta_relative_days;
    util::StoredTime bottleneck_start;
    std::optional<QDate> external_deadline;
    bool is_sensitive = false;
    bool has_dpa = false;
    bool has_unread_upload = false;
    util::StoredTime unread_cleared_at;
    QString folder_path;
    QString note;
    QString ringi_background;
    util::StoredTime created_at;
    util::StoredTime updated_at;

    // A fixed deadline before `today`; a relative deadline is never overdue.
    bool is_overdue(QDate today = QDate::currentDate()) const;
    bool is_bottleneck() const;
    QString display_status() const;
    // Overdue shows red except once completed.
    QString lamp_color(QDate today = QDate::currentDate()) const;
};

// One checklist item of a request.
struct RequestItem {
    qint64 id = 0;
    QString request_id;
    QString item_key;
    QString item_label;
    bool is_required = true;
    bool is_submitted = false;
    QString help_text;
    int sort_order = 0;
};

struct FileRecord {
    qint64 id = 0;
    QString request_id;
    QString original_name;
    QString stored_name;
    QString stored_path;
    QString area = QStringLiteral("00_Request");
    QString kind = FileKind::ORIGINAL;
    // 0 asks the file repository to assign the next version.
    int version = 0;
    QString sha256;
    qint64 file_size = 0;
    QString uploaded_by;
    // The uploader's user id; absent for older rows and uploads without a session.
    std::optional<qint64> uploaded_by_user_id;
    std::optional<QDateTime> uploaded_at;
};

// One status change; old_status is absent for the entry that records the creation.
struct StatusEntry {
    qint64 id = 0;
    QString request_id;
    std::optional<QString> old_status;
    QString new_status;
    QString changed_by;
    QString comment;
    std::optional<QString> resubmission_type;
    QString resubmission_comment;
    std::optional<QDateTime> changed_at;
};

// One operation-log row; request_id is absent when it concerns no request.
struct AuditEntry {
    qint64 id = 0;
    std::optional<QString> request_id;
    QString action;
    QString actor;
    QString detail;
    std::optional<QDateTime> created_at;
};

// A note from legal staff to the requester.
struct ReturnNote {
    qint64 id = 0;
    QString request_id;
    QString body;
    QString author;
    // The `files` row of the revised file the note accompanies.
    std::optional<qint64> target_file_id;
    // Empty when nothing in particular is expected; otherwise a RevisionExpectation code.
    QString revision_expectation_type;
    std::optional<QDateTime> created_at;
};

}  // namespace varrow::intake
