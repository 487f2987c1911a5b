/*
 * Runs the workflow invariant check over the listed cases and turns the results into table rows, a
 * summary line and plain detail text. Listing and checking go through the InvariantSource passed
 * in, so the code here only loops, counts and formats. The reports kept by the run are what the
 * detail formatter takes, one at a time. The functions share no mutable state, and failures
 * derived from std::exception end up in the summary or the log instead of reaching the caller.
 */
#include "ui/admin/workflow_invariants_model.h"

#include <QLoggingCategory>

#include "util/errors.h"

Q_LOGGING_CATEGORY(lcInvariantsTab, "ui.admin.invariants")

namespace varrow::ui {

using invariant_texts::NONE;

namespace {

// Only an unset optional becomes NONE; a set but empty string stays empty.
QString opt(const std::optional<QString>& v) { return v ? *v : NONE; }
QString opt(const std::optional<qint64>& v) { return v ? QString::number(*v) : NONE; }
QString flag(bool b) { return b ? QStringLiteral("True") : QStringLiteral("False"); }
// The negative width pads the label on the right to 16 characters so the colons line up:
// "request_id" gets six spaces, "is_workflow_case" fills the width exactly.
QString field(const QString& label, const QString& value) {
    return QStringLiteral("%1: %2").arg(label, -16).arg(value);
}

}  // namespace

// If listing fails, the result has only an error summary, with no rows or reports. If a single
// check throws, that case is logged and skipped, and the run goes on.
InvariantCheck run_invariant_check(const intake::AppConfig& cfg, const InvariantSource& source) {
    InvariantCheck out;
    std::vector<qint64> ids;
    try {
        ids = source.list_case_ids(cfg);
    } catch (const std::exception& e) {
        out.summary = QStringLiteral("エラー: 案件一覧取得失敗 (") + util::error_text(e) +
                      QStringLiteral(")");
        return out;
    }
    int ok = 0, ng = 0;
    for (qint64 id : ids) {
        workflow::InvariantReport r;
        try {
            r = source.check(cfg, id);
        } catch (const std::exception& e) {
            qCWarning(lcInvariantsTab).noquote()
                << QStringLiteral("admin invariants tab: check failed for %1: %2")
                       .arg(id)
                       .arg(util::error_text(e));
            continue;
        }
        // Stored before the filter below, so reports can hold more entries than rows and the two
        // must not be matched by index; a row carries its case_id for that.
        out.reports.push_back(r);
        if (!r.is_workflow_case) continue;
        InvariantRow row;
        row.case_id = r.case_db_id;
        row.ok = r.is_consistent;
        QStringList codes;
        if (!r.is_consistent)
            for (const auto& v : r.violations) codes << v.code;
        // Unset statuses give blank cells here, whereas the detail text shows NONE. Two violations
        // with codes A and B give "A / B".
        row.cells = {QString::number(r.case_db_id),
                     r.request_id_text,
                     r.instance_status.value_or(QString()),
                     r.actual_status.value_or(QString()),
                     r.expected_status.value_or(QString()),
                     r.is_consistent ? QStringLiteral("OK") : QStringLiteral("NG"),
                     codes.join(QStringLiteral(" / "))};
        (r.is_consistent ? ok : ng)++;
        out.rows.push_back(row);
    }
    // The first number counts the listed ids, so with 10 ids and one failed check, OK and NG add
    // up to at most 9.
    out.summary = QStringLiteral("全 workflow 案件: %1 件  /  不変量 OK: %2  /  違反あり: %3")
                      .arg(ids.size())
                      .arg(ok)
                      .arg(ng);
    return out;
}

QString runtime_settings_line(const workflow::WorkflowRuntimeSettings& s) {
    // The three-argument arg() substitutes in one pass, so a percent sign inside a value is not
    // taken for a placeholder.
    return QStringLiteral("authority_mode = %1    auto_attach_enabled = %2    "
                          "auto_attach_template_id = %3")
        .arg(s.authority_mode, s.auto_attach_enabled ? QStringLiteral("ON") : QStringLiteral("OFF"),
             opt(s.auto_attach_template_id));
}

QString invariant_detail_text(const workflow::InvariantReport& r) {
    QStringList lines{
        field(QStringLiteral("case_db_id"), QString::number(r.case_db_id)),
        field(QStringLiteral("request_id"), r.request_id_text),
        field(QStringLiteral("is_workflow_case"), flag(r.is_workflow_case)),
        field(QStringLiteral("is_consistent"), flag(r.is_consistent)),
        field(QStringLiteral("instance_id"), opt(r.instance_id)),
        field(QStringLiteral("instance_status"), opt(r.instance_status)),
        field(QStringLiteral("actual_status"), opt(r.actual_status)),
        field(QStringLiteral("expected_status"), opt(r.expected_status)),
        QString(),
    };
    if (!r.violations.empty()) {
        lines << QStringLiteral("── violations ──");
        for (const auto& v : r.violations) {
            lines << QStringLiteral("[%1]").arg(v.code);
            lines << QStringLiteral("  ") + field(QStringLiteral("message"), v.message);
            // One set status is enough for the line; the other side then reads NONE.
            if (v.expected_status || v.actual_status)
                lines << QStringLiteral("  ") +
                             field(QStringLiteral("expected/actual"),
                                   opt(v.expected_status) + QStringLiteral(" vs ") +
                                       opt(v.actual_status));
            // The key alone decides whether the step is shown, so its id may still print as NONE.
            if (!v.current_step_key.isEmpty())
                lines << QStringLiteral("  ") +
                             field(QStringLiteral("current_step"),
                                   QStringLiteral("id=%1 key=%2 type=%3")
                                       .arg(opt(v.current_step_id), v.current_step_key,
                                            v.current_step_type));
        }
        lines << QString();
    } else {
        lines << QStringLiteral("── violations ── (なし)") << QString();
    }
    if (!r.notes.isEmpty()) {
        lines << QStringLiteral("── notes ──");
        for (const QString& n : r.notes) lines << QStringLiteral("  - ") + n;
    }
    return lines.join(QStringLiteral("\n"));
}

}  // namespace varrow::ui
