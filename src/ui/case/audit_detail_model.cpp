/*
 * Turns the audit result of a case into the marks, colours, summary lines and table rows of the
 * auditor's screen. The functions keep no state between calls: the screen passes in parts of the
 * result and gets back plain values to lay out. The five table functions follow one pattern, a
 * spec with its columns and empty text first, then one row for each log entry. Cells are matched
 * to columns by position, so a change to the columns needs the same change in the row built below
 * them.
 */
#include "ui/case/audit_detail_model.h"

#include <algorithm>
#include <map>

#include "ui/shell/theme.h"

namespace varrow::ui {

namespace th = theme;
using intake::Status;

namespace {

// The checklist marks and the legend both use these names, so a mark and its explanation have the
// same colour.
const QString& CLR_OK = th::CLR_STATUS_OK;
const QString& CLR_WARN = th::CLR_STATUS_WARN;
const QString& CLR_NG = th::CLR_STATUS_DANGER;
const QString& CLR_NA = th::CLR_STATUS_NEUTRAL;

// The id is read as Latin-1 and must stay plain ASCII, while the heading is read as UTF-8 because
// it holds Japanese text. A column marked as stretching is passed on with its width as well.
ColumnSpec col(const char* id, const char* heading, int width, bool stretches = false) {
    return {QString::fromLatin1(id), QString::fromUtf8(heading), width, 40, false, stretches};
}

// `values` must follow the column order of the table. Without a colour the row's foreground stays
// unset.
CaseRow row(QStringList values, const std::optional<QString>& colour = std::nullopt) {
    CaseRow r;
    r.values = std::move(values);
    r.foreground = colour;
    return r;
}

}  // namespace

// No value is not the same as false: it gives the neutral "—", while false gives the red "×".
AuditMark AuditDetailModel::_check_mark(const std::optional<bool>& value) {
    if (!value) return {QStringLiteral("—"), CLR_NA, {}};
    return *value ? AuditMark{QStringLiteral("○"), CLR_OK, {}}
                  : AuditMark{QStringLiteral("×"), CLR_NG, {}};
}

// "none" is a real level, meaning no trace of a review, and gives "×". A missing level and an
// unknown code both fall through to "—".
AuditMark AuditDetailModel::_review_level_mark(const std::optional<QString>& level) {
    const QString v = level.value_or(QString());
    if (v == QLatin1String("formal")) return {QStringLiteral("○"), CLR_OK, QStringLiteral("正式記録あり")};
    if (v == QLatin1String("substantive"))
        return {QStringLiteral("△"), CLR_WARN, QStringLiteral("実質成立（正式記録なし）")};
    if (v == QLatin1String("none")) return {QStringLiteral("×"), CLR_NG, QStringLiteral("法務確認痕跡なし")};
    return {QStringLiteral("—"), CLR_NA, QStringLiteral("判定不能")};
}

// A lower severity number is more serious. 20 gives the danger colour, 40 info, 50 the warning
// colour and 80 neutral.
QString AuditDetailModel::flag_background(const QString& flag) {
    const auto it = audit::FLAG_SEVERITY.find(flag);
    if (it == audit::FLAG_SEVERITY.end()) return th::CLR_STATUS_NEUTRAL;
    const int s = it->second;
    if (s <= 30) return th::CLR_STATUS_DANGER;
    // Must be tested before the next line, since 40 is also within 70 and would get the warning
    // colour. Other values from 31 to 70, such as 35, do get it.
    if (s == 40) return th::CLR_STATUS_INFO;
    if (s <= 70) return th::CLR_STATUS_WARN;
    return th::CLR_STATUS_NEUTRAL;
}

// The audit service decides the state and returns it as text; only the colour is chosen here. The
// two strings must match the service's wording exactly, because any other text gets the OK colour.
AuditMark AuditDetailModel::audit_state(const QStringList& flags, size_t warning_count) {
    const QString state = audit::audit_state(flags, warning_count);
    if (state == QStringLiteral("例外あり")) return {state, th::CLR_STATUS_DANGER, {}};
    if (state == QStringLiteral("warningあり")) return {state, th::CLR_STATUS_WARN, {}};
    return {state, th::CLR_STATUS_OK, {}};
}

// Two pairs of codes need care: "legal_revision" and "legal_redline" share one label, while
// "original" and "incoming_draft" have different ones. The map is built once, on the first call.
QString AuditDetailModel::kind_label(const QString& kind) {
    static const std::map<QString, QString> labels = {
        {QStringLiteral("original"), QStringLiteral("営業提出原本")},
        {QStringLiteral("legal_revision"), QStringLiteral("法務修正版")},
        {QStringLiteral("counterparty"), QStringLiteral("相手方再提示")},
        {QStringLiteral("formatted"), QStringLiteral("整形済み")},
        {QStringLiteral("incoming_draft"), QStringLiteral("初回提出版")},
        {QStringLiteral("legal_redline"), QStringLiteral("法務修正版")},
        {QStringLiteral("resubmit"), QStringLiteral("再提出版")},
    };
    const auto it = labels.find(kind);
    return it != labels.end() ? it->second : kind;
}

// A text of exactly `limit` characters stays whole. With the limit of 40, a text of 41 becomes 40
// characters and the "…", so the result can be one longer than the limit. Length is counted in
// UTF-16 units, as QString does.
QString AuditDetailModel::cut(const QString& text, int limit) {
    return text.size() > limit ? text.left(limit) + QStringLiteral("…") : text;
}

QString AuditDetailModel::or_dash(const QString& value) {
    return value.isEmpty() ? QStringLiteral("—") : value;
}

// The caller looks up `type_label` in the configuration, so that no configuration is needed here.
// An empty field shows "—" and its line stays, which keeps the grid at five lines.
std::vector<AuditSummaryLine> AuditDetailModel::summary_left(const intake::Request& req,
                                                             const QString& type_label) {
    return {{QStringLiteral("案件ID"), or_dash(req.request_id), th::CLR_TEXT},
            {QStringLiteral("案件名"), or_dash(req.title), th::CLR_TEXT},
            {QStringLiteral("契約種別"), or_dash(type_label), th::CLR_TEXT},
            {QStringLiteral("申請部門"), or_dash(req.requester_dept), th::CLR_TEXT},
            {QStringLiteral("担当者"), or_dash(req.requester_name), th::CLR_TEXT}};
}

std::vector<AuditSummaryLine> AuditDetailModel::summary_right(const intake::Request& req,
                                                              const audit::AuditResult& result) {
    // The number of warnings counts here, not only the flags, so a case without flags can still
    // show a state other than normal.
    const AuditMark state = audit_state(result.flags, result.warnings.size());
    return {{QStringLiteral("ステータス"), or_dash(Status::label(req.status)), th::CLR_TEXT},
            {QStringLiteral("決裁結果"), or_dash(result.decision_result), th::CLR_TEXT},
            {QStringLiteral("監査状態"), state.mark, state.colour}};
}

// The symbols and colours repeat those of _check_mark and _review_level_mark, so a change there
// must be made here too. The screen shows the note of each entry beside its mark.
std::vector<AuditMark> AuditDetailModel::legend() {
    return {{QStringLiteral("○"), CLR_OK, QStringLiteral("確認済・正式記録あり")},
            {QStringLiteral("△"), CLR_WARN, QStringLiteral("実質確認済（正式記録なし）")},
            {QStringLiteral("×"), CLR_NG, QStringLiteral("未実施・異常")},
            {QStringLiteral("—"), CLR_NA, QStringLiteral("対象外 / 判定不能")}};
}

// The order here is the order on the page. The labels also go into the object names of the rows,
// so each must differ from the others. The review has levels and its own marks; the other controls
// are yes, no or no value.
std::vector<AuditChecklistLine> AuditDetailModel::checklist(const audit::AuditChecklist& c) {
    return {{QStringLiteral("契約ファイル存在"), _check_mark(c.has_contract_file)},
            {QStringLiteral("法務レビュー"), _review_level_mark(c.review_level)},
            {QStringLiteral("決裁資料作成済"), _check_mark(c.has_decision_memo)},
            {QStringLiteral("決裁資料staleなし"), _check_mark(c.memo_not_stale)},
            {QStringLiteral("差分確認済"), _check_mark(c.has_diff_check)},
            {QStringLiteral("決裁承認済"), _check_mark(c.has_approval)},
            {QStringLiteral("条件付承認の対応完了"), _check_mark(c.conditional_resolved)}};
}

// The values fill AuditTableSpec in the order of its fields; the empty braces are the rows, added
// below. An empty list is good news here, so its text has the OK colour, where the other tables
// use the muted one.
AuditTableSpec AuditDetailModel::warnings_table(const std::vector<audit::AuditWarning>& warnings) {
    AuditTableSpec t{QStringLiteral("audit_warnings"),
                     QStringLiteral("warning / 例外"),
                     {col("category", "種別", 130), col("description", "内容", 280, true),
                      col("detected_at", "判定時点", 150), col("resolved", "解消", 170),
                      col("proceeded", "残置進行", 80), col("actor", "判断者", 110)},
                     {},
                     QStringLiteral("warning / 例外はありません"),
                     th::CLR_STATUS_OK,
                     8};
    for (const auto& w : warnings) {
        QString resolved = w.resolved ? QStringLiteral("解消済") : QStringLiteral("未解消");
        // The time is added whenever there is one: a resolved warning with time T reads "解消済 (T)",
        // and one without a time just "解消済".
        if (!w.resolved_at.isEmpty()) resolved += QStringLiteral(" (") + w.resolved_at + ')';
        // The category decides the colour of the whole row: danger for a severe flag, the warning
        // colour for the rest. No row of this table is left without a colour.
        t.rows.push_back(row({w.category, w.description, or_dash(w.detected_at), resolved,
                              w.proceeded ? QStringLiteral("⚠ あり") : QStringLiteral("—"), w.actor},
                             audit::_is_severe_flag(w.category) ? th::CLR_STATUS_DANGER
                                                                : th::CLR_STATUS_WARN));
    }
    return t;
}

AuditTableSpec AuditDetailModel::timeline_table(
    const std::vector<audit::AuditTimelineEvent>& events) {
    AuditTableSpec t{QStringLiteral("audit_timeline"),
                     QStringLiteral("タイムライン"),
                     {col("timestamp", "日時", 150), col("event_type", "イベント", 220),
                      col("actor", "実行者", 110), col("version", "対象版", 70),
                      col("detail", "備考", 350, true)},
                     {},
                     QStringLiteral("タイムラインイベントなし"),
                     th::CLR_MUTED,
                     10};
    // The event type is searched for the exception flag, not compared with it, so a type with more
    // text around the flag is coloured too. The timestamp is shown as it arrives, without
    // audit::_fmt_ts.
    for (const auto& e : events)
        t.rows.push_back(row({e.timestamp, e.event_type, e.actor, e.version_info, cut(e.detail)},
                             e.event_type.contains(audit::FLAG_EXCEPTION_TRANS)
                                 ? std::optional<QString>(th::CLR_STATUS_DANGER)
                                 : std::nullopt));
    return t;
}

AuditTableSpec AuditDetailModel::status_table(const std::vector<audit::AuditTransitionLog>& logs) {
    AuditTableSpec t{QStringLiteral("audit_status_history"),
                     QStringLiteral("ステータス履歴"),
                     {col("timestamp", "日時", 150), col("actor", "操作者", 100),
                      col("from", "変更前", 150), col("to", "変更後", 150),
                      col("kind", "遷移種別", 80), col("comment", "コメント", 290, true)},
                     {},
                     QStringLiteral("ステータス履歴なし"),
                     th::CLR_MUTED,
                     8};
    // An entry without a previous status shows "—" and skips the label lookup. An exception shows
    // in two ways, as "例外" in the kind column and as the danger colour of the row.
    for (const auto& l : logs)
        t.rows.push_back(
            row({audit::_fmt_ts(l.timestamp), l.actor,
                 l.from_status.isEmpty() ? QStringLiteral("—") : Status::label(l.from_status),
                 Status::label(l.to_status),
                 l.is_exception ? QStringLiteral("例外") : QStringLiteral("通常"), cut(l.comment)},
                l.is_exception ? std::optional<QString>(th::CLR_STATUS_DANGER) : std::nullopt));
    return t;
}

AuditTableSpec AuditDetailModel::file_table(const std::vector<audit::AuditFileLog>& files) {
    AuditTableSpec t{QStringLiteral("audit_file_history"),
                     QStringLiteral("ファイル履歴"),
                     {col("version", "版", 50), col("kind", "種別", 120),
                      col("file_name", "ファイル名", 300, true), col("area", "保管先", 140),
                      col("uploaded_at", "登録日時", 150), col("uploaded_by", "登録者", 110)},
                     {},
                     QStringLiteral("ファイル履歴なし"),
                     th::CLR_MUTED,
                     6};
    // Version 3 reads "v3". The kind goes through kind_label, so a code without a label is shown
    // as it is. File rows have no colour of their own.
    for (const auto& f : files)
        t.rows.push_back(row({QStringLiteral("v") + QString::number(f.version), kind_label(f.kind),
                              f.file_name, f.area, audit::_fmt_ts(f.uploaded_at), f.uploaded_by}));
    return t;
}

AuditTableSpec AuditDetailModel::approval_table(const std::vector<audit::AuditApprovalLog>& logs) {
    AuditTableSpec t{QStringLiteral("audit_approval_history"),
                     QStringLiteral("承認履歴"),
                     {col("timestamp", "日時", 150), col("decision", "判断", 110),
                      col("reason_category", "理由区分", 110),
                      col("reason", "理由/コメント", 290, true), col("user", "判断者", 110),
                      col("target_file", "対象ファイル", 150)},
                     {},
                     QStringLiteral("承認履歴なし"),
                     th::CLR_MUTED,
                     6};
    // Only the reason is cut, at the 40 characters cut uses by default; the file name is passed
    // whole. The timestamp is shown as it arrives.
    for (const auto& a : logs)
        t.rows.push_back(row({a.timestamp, a.decision, a.reason_category, cut(a.reason), a.user,
                              a.target_file_name}));
    return t;
}

}  // namespace varrow::ui
