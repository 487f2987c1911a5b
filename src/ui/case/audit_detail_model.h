#pragma once
// The rules of the auditor's case screen, without widgets: the audit state, the flag badge
// colours, the checklist marks, the file-kind labels of its file history, the cut texts and the
// rows of its five tables.
#include <QString>
#include <QStringList>
#include <optional>
#include <vector>

#include "audit/audit_service.h"
#include "intake/models.h"
#include "ui/home/inline_list_model.h"

namespace varrow::ui {

// A mark of the checklist (or the audit state): its text, colour and, for the legal review, the
// note shown after the label.
struct AuditMark {
    QString mark;
    QString colour;
    QString note;
};

// One name/value line of the summary.
struct AuditSummaryLine {
    QString name;
    QString value;
    QString colour;
};

struct AuditChecklistLine {
    QString label;
    AuditMark mark;
};

// One table section: its headings, rows (with their text colour), the line shown without rows
// and how many rows show at a time.
struct AuditTableSpec {
    QString id;
    QString title;
    std::vector<ColumnSpec> columns;
    std::vector<CaseRow> rows;
    QString empty_text;
    QString empty_colour;
    int max_rows = 0;
};

struct AuditDetailModel {
    static AuditMark _check_mark(const std::optional<bool>& value);
    static AuditMark _review_level_mark(const std::optional<QString>& level);
    // The badge colour of a flag by its severity; neutral without one.
    static QString flag_background(const QString& flag);
    // "例外あり" with a severe flag, else "warningあり" with warnings, else "正常".
    static AuditMark audit_state(const QStringList& flags, size_t warning_count);
    // The file history's own kind labels; any other kind is its code.
    static QString kind_label(const QString& kind);
    // The text cut to `limit` characters and followed by "…" when longer.
    static QString cut(const QString& text, int limit = 40);
    // "—" for an empty value.
    static QString or_dash(const QString& value);

    static std::vector<AuditSummaryLine> summary_left(const intake::Request& req,
                                                      const QString& type_label);
    static std::vector<AuditSummaryLine> summary_right(const intake::Request& req,
                                                       const audit::AuditResult& result);
    // The legend's marks with their texts (the text in the note field).
    static std::vector<AuditMark> legend();
    static std::vector<AuditChecklistLine> checklist(const audit::AuditChecklist& c);

    static AuditTableSpec warnings_table(const std::vector<audit::AuditWarning>& warnings);
    static AuditTableSpec timeline_table(const std::vector<audit::AuditTimelineEvent>& events);
    static AuditTableSpec status_table(const std::vector<audit::AuditTransitionLog>& logs);
    static AuditTableSpec file_table(const std::vector<audit::AuditFileLog>& files);
    static AuditTableSpec approval_table(const std::vector<audit::AuditApprovalLog>& logs);

    static inline const QString NOT_FOUND = QStringLiteral("案件が見つかりません");
    static inline const QString BACK_LINK = QStringLiteral("← 監査ホームに戻る");
};

}  // namespace varrow::ui
