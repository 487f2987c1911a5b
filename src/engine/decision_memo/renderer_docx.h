#pragma once
// The 稟議書 as a Word document of two pages: page 1 the approval form people complete by hand
// (case information and background filled in, decision and stamps blank), page 2 the reference
// material (risk assessment, status and file history, legal's points, the requesting side's
// history, residual risks, meta information). Built on the shared .docx package writer.
#include <QDateTime>
#include <QList>
#include <QString>
#include <optional>

#include "engine/decision_memo/models.h"

namespace varrow::engine {

// A stored time: a date-time, or text when the store held something else.
struct HistoryTime {
    std::optional<QDateTime> time;
    QString text;
};

struct RingiTransition {
    HistoryTime occurred_at;
    QString action;
    QString from_status;
    QString to_status;
    QString actor_name;
    QString reason;
};

struct RingiContractFile {
    qint64 version_no = 0;
    QString file_name;
    QString kind;
    QString role;
    HistoryTime uploaded_at;
};

struct RingiApproval {
    HistoryTime timestamp;
    QString decision;
    QString user;
    QString reason;
};

struct RingiHistoryData {
    QList<RingiTransition> transition_logs;   // oldest first
    QList<RingiContractFile> contract_files;  // lowest version first
    QList<RingiApproval> approval_logs;       // oldest first
    bool is_stale = false;
    QString stale_reason;
};

// The document.xml of the memo.
QString ringi_document_xml(const DecisionMemoDocument& doc, const RingiHistoryData& history);

// Creates the folder with its parents and writes the package atomically (replacing a file of
// that name). Returns the absolute path; throws util::Error on a file-system failure.
QString render_combined_docx(const DecisionMemoDocument& doc, const QString& output_path,
                             const RingiHistoryData& history = {});

// "稟議書_<case id>_<yyyyMMdd>.docx", made safe as a file name.
QString default_ringi_file_name(const QString& case_id, const QDate& local_date);

}  // namespace varrow::engine
