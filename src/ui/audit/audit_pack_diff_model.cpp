/*
 * Turns the JSON difference between two audit packs into a flat list of coloured text lines, and
 * supplies the wording, colours and table cells for pack status, saved differences, their review
 * and their export. render_diff_lines is the main path: it puts warnings first, may stop at a
 * single "no difference" line, and otherwise lets one function per section append to the same
 * vector in display order. The sections read the JSON through small tolerant readers, so absent or
 * wrongly typed values become empty text, zero, false or an empty list instead of raising an
 * error. The remaining functions map stored codes and ids to display values and keep no changing
 * state.
 */
#include "ui/audit/audit_pack_diff_model.h"

#include "engine/layer5_execution/audit_pack_diff.h"
#include "util/safe_name.h"

namespace varrow::ui::audit_windows {

namespace {

using engine::first_code_points;

// Returns a reference into obj, or to a shared null value when obj is not an object or lacks the
// key. Callers hold on to these references, so obj must outlive them; do not pass a temporary.
const Json& at(const Json& obj, const char* key) {
    static const Json none;
    if (!obj.is_object()) return none;
    const auto it = obj.find(key);
    return it == obj.end() ? none : *it;
}
// Integers are accepted next to strings so that ids can be shown whichever way they are stored.
// Null, booleans, fractions and containers give an empty string.
QString text(const Json& v) {
    if (v.is_string()) return QString::fromStdString(v.get<std::string>());
    if (v.is_number_integer()) return QString::number(v.get<qint64>());
    return {};
}
QString text(const Json& obj, const char* key) { return text(at(obj, key)); }
// Reads integers alone: a missing key, a fraction or a number stored as a string such as "3" gives
// 0.
qint64 count(const Json& obj, const char* key) {
    const Json& v = at(obj, key);
    return v.is_number_integer() ? v.get<qint64>() : 0;
}
// True needs a real JSON true; a missing key, 1 or "true" reads as false.
bool flag(const Json& obj, const char* key) {
    const Json& v = at(obj, key);
    return v.is_boolean() && v.get<bool>();
}
// Falls back to a shared empty array, so callers can loop over the result or test it with empty()
// without checking the type first. The lifetime rule of at() applies here too.
const Json& list(const Json& obj, const char* key) {
    static const Json empty = Json::array();
    const Json& v = at(obj, key);
    return v.is_array() ? v : empty;
}
QString dash(const QString& s) { return s.isEmpty() ? QStringLiteral("—") : s; }

// Begins with two spaces because it is appended directly to the end of a line.
const QString CHANGED_MARK = QStringLiteral("  [変更]");

DiffLine line(const QString& t, const QString& colour, bool bold = false, int point = 9,
              bool wrap = false) {
    return {DiffLine::Kind::Text, t, colour, bold, point, wrap};
}
void heading(std::vector<DiffLine>& out, const QString& title) {
    out.push_back({DiffLine::Kind::Heading, QStringLiteral("◆ ") + title, diff_colour::HEADING,
                   true, 10, false});
}

// Prints a cell for each of the seven counters even when it is zero or absent, so the block keeps
// its shape. Deteriorations share the colour of plain changes.
void summary_section(std::vector<DiffLine>& out, const Json& s) {
    heading(out, QStringLiteral("サマリー"));
    const struct {
        const char* label;
        const char* key;
        const QString& colour;
    } cells[] = {{"条項追加:  ", "clause_added", diff_colour::ADDED},
                 {"条項削除:  ", "clause_removed", diff_colour::REMOVED},
                 {"条項変更:  ", "clause_changed", diff_colour::CHANGED},
                 {"重要度改善: ", "severity_improved", diff_colour::IMPROVED},
                 {"重要度悪化: ", "severity_worsened", diff_colour::CHANGED},
                 {"対応完了:  ", "action_resolved", diff_colour::IMPROVED},
                 {"対応悪化:  ", "action_worsened", diff_colour::CHANGED}};
    // The labels are narrow UTF-8 literals and need decoding; the spaces at their ends are part of
    // the padding between label and number.
    for (const auto& c : cells)
        out.push_back({DiffLine::Kind::Cell,
                       QString::fromUtf8(c.label) + QString::number(count(s, c.key)) +
                           QStringLiteral(" 件"),
                       c.colour, false, 9, false});
}

// Lists unchanged fields as well, in the unchanged colour. Whether a field changed is taken from
// its flag in the diff, not from comparing the two texts, and an empty side is shown as a dash.
void execution_section(std::vector<DiffLine>& out, const Json& d) {
    heading(out, QStringLiteral("レビュー実行条件"));
    for (const Json& f : list(d, "fields")) {
        const bool changed = flag(f, "changed");
        out.push_back(line(text(f, "field") + QStringLiteral(": ") + dash(text(f, "before")) +
                               QStringLiteral(" → ") + dash(text(f, "after")) +
                               (changed ? CHANGED_MARK : QString()),
                           changed ? diff_colour::CHANGED : diff_colour::UNCHANGED));
    }
}

void action_section(std::vector<DiffLine>& out, const Json& d) {
    heading(out, QStringLiteral("アクション集計"));
    for (const Json& f : list(d, "fields")) {
        const QString field = text(f, "field");
        // The delta is read from the diff rather than worked out from before and after, so it
        // alone decides the colour and the closing delta text.
        const qint64 delta = count(f, "delta");
        // For these four counters a smaller number is better, for accepted a larger one. If open
        // goes from 5 to 3 with delta -2, the line gets the improved colour; accepted with delta
        // -1 gets the changed colour.
        const bool fall_is_good = field == QLatin1String("open") ||
                                  field == QLatin1String("revise") ||
                                  field == QLatin1String("high_open") ||
                                  field == QLatin1String("high_revise");
        const bool rise_is_good = field == QLatin1String("accepted");
        QString colour = diff_colour::UNCHANGED;
        // A field in neither group gets the changed colour for a move in either direction, and a
        // delta of zero leaves the unchanged colour in place.
        if (delta < 0) colour = fall_is_good ? diff_colour::IMPROVED : diff_colour::CHANGED;
        if (delta > 0) colour = rise_is_good ? diff_colour::IMPROVED : diff_colour::CHANGED;
        out.push_back(line(engine::diff_field_label(field) + QStringLiteral(": ") +
                               QString::number(count(f, "before")) + QStringLiteral(" → ") +
                               QString::number(count(f, "after")) + QStringLiteral("  ") +
                               engine::diff_delta_text(delta),
                           colour));
    }
}

QString short_text(const QString& s) {
    if (s.isEmpty()) return QStringLiteral("—");
    // The cut counts code points, so a surrogate pair is not split. Both sizes compared below are
    // in UTF-16 units, so the ellipsis appears only when something was really cut off.
    const QString head = first_code_points(s, 40);
    return head.size() < s.size() ? head + QStringLiteral("…") : s;
}

void approval_section(std::vector<DiffLine>& out, const Json& d) {
    heading(out, QStringLiteral("承認状態"));
    for (const Json& f : list(d, "fields")) {
        const QString field = text(f, "field");
        const QString before = text(f, "before");
        const QString after = text(f, "after");
        const bool changed = flag(f, "changed");
        const QString mark = changed ? CHANGED_MARK : QString();
        // The status is a code and goes through the decision labels; the other fields may be free
        // text, so they are shortened and allowed to wrap.
        if (field == QLatin1String("approval_status")) {
            // Compares the raw code, before it is turned into a label. Only a flagged change that
            // ends in approved counts as an improvement; an approval that stayed the same keeps
            // the unchanged colour.
            const QString colour = !changed ? diff_colour::UNCHANGED
                                   : after == QLatin1String("approved") ? diff_colour::IMPROVED
                                                                        : diff_colour::CHANGED;
            out.push_back(line(engine::diff_field_label(field) + QStringLiteral(": ") +
                                   dash(engine::diff_decision_label(before)) +
                                   QStringLiteral(" → ") +
                                   dash(engine::diff_decision_label(after)) + mark,
                               colour));
        } else {
            out.push_back(line(engine::diff_field_label(field) + QStringLiteral(": ") +
                                   short_text(before) + QStringLiteral(" → ") +
                                   short_text(after) + mark,
                               changed ? diff_colour::CHANGED : diff_colour::UNCHANGED, false, 9,
                               true));
        }
    }
}

// An empty mode is treated as auto, so a diff without mode data reads as automatic on both sides.
// An unknown mode is shown as stored.
QString mode_display(const QString& mode) {
    if (mode.isEmpty() || mode == QLatin1String("auto")) return QStringLiteral("自動（HIGH/MEDIUM）");
    if (mode == QLatin1String("selected")) return QStringLiteral("選択モード");
    return mode;
}
QString joined(const Json& ids) {
    QStringList parts;
    for (const Json& id : ids) parts << text(id);
    return parts.join(QStringLiteral(", "));
}

void selection_section(std::vector<DiffLine>& out, const Json& d) {
    heading(out, QStringLiteral("抽出モード"));
    const bool changed = flag(d, "changed");
    const Json& before = at(d, "before");
    const Json& after = at(d, "after");
    out.push_back(line(QStringLiteral("抽出モード: ") + mode_display(text(before)) +
                           QStringLiteral(" → ") + mode_display(text(after)) +
                           (changed ? CHANGED_MARK : QString()),
                       changed ? diff_colour::CHANGED : diff_colour::UNCHANGED));
    // The id lists are printed whenever they hold something, whatever the changed flag above says.
    if (const Json& added = list(d, "added_clause_ids"); !added.empty())
        out.push_back(line(QStringLiteral("  [+選択追加] ") + joined(added), diff_colour::ADDED));
    if (const Json& removed = list(d, "removed_clause_ids"); !removed.empty())
        out.push_back(
            line(QStringLiteral("  [−選択削除] ") + joined(removed), diff_colour::REMOVED));
}

// Gives the one-line form shared by added and removed clauses: mark, id, title, then severity and
// action status in brackets. A missing status becomes a dash, while a missing id, title or
// severity leaves a gap.
QString stub_line(const QString& mark, const Json& c) {
    return mark + text(c, "clause_id") + QStringLiteral("  ") + text(c, "clause_title") +
           QStringLiteral("  (") + text(c, "severity") + QStringLiteral(" / ") +
           action_display(text(c, "action_status")) + QStringLiteral(")");
}

// Writes the block for one changed clause. The bold title line and the severity line are printed
// in every case; the title change, action status and reason lines depend on their own flags.
void changed_clause(std::vector<DiffLine>& out, const Json& c) {
    const QString id = text(c, "clause_id");
    // Prefers the new title, then the old one, then the id, so the heading is not left blank while
    // one of them exists.
    QString title = text(c, "clause_title_after");
    if (title.isEmpty()) title = text(c, "clause_title_before");
    if (title.isEmpty()) title = id;
    out.push_back(line(QStringLiteral("[変更] ") + id + QStringLiteral("  ") + title,
                       diff_colour::CLAUSE_TITLE, true));
    if (flag(c, "clause_title_changed"))
        out.push_back(line(QStringLiteral("  タイトル: ") + text(c, "clause_title_before") +
                               QStringLiteral(" → ") + text(c, "clause_title_after"),
                           diff_colour::CHANGED));
    const QString sev_before = text(c, "severity_before");
    const QString sev_after = text(c, "severity_after");
    if (flag(c, "severity_changed")) {
        // Equal weights are marked as a deterioration too.
        const bool improved =
            engine::severity_to_weight(sev_after) < engine::severity_to_weight(sev_before);
        out.push_back(line(QStringLiteral("  重要度: ") + sev_before + QStringLiteral(" → ") +
                               sev_after + QStringLiteral("  ") +
                               (improved ? QStringLiteral("↓改善") : QStringLiteral("↑悪化")),
                           improved ? diff_colour::IMPROVED : diff_colour::CHANGED));
    } else {
        out.push_back(line(QStringLiteral("  重要度: ") + sev_after + QStringLiteral("（変更なし）"),
                           diff_colour::UNCHANGED));
    }
    if (flag(c, "action_status_changed")) {
        const QString after = text(c, "action_status_after");
        // Accepted is the one status treated as resolved; a move to another status gets the
        // changed colour and no tick.
        const bool resolved = after == QLatin1String("accepted");
        out.push_back(line(QStringLiteral("  対応状況: ") +
                               action_display(text(c, "action_status_before")) +
                               QStringLiteral(" → ") + action_display(after) +
                               (resolved ? QStringLiteral("  ✓対応完了") : QString()),
                           resolved ? diff_colour::IMPROVED : diff_colour::CHANGED));
    }
    if (flag(c, "reason_changed")) {
        // Both reasons are cut to 60 code points without an ellipsis, unlike short_text. A dash on
        // the old side shows that no reason was recorded before.
        out.push_back(line(QStringLiteral("  判断理由 (旧): ") +
                               dash(first_code_points(text(c, "reason_before"), 60)),
                           diff_colour::OLD_REASON, false, 8));
        out.push_back(line(QStringLiteral("  判断理由 (新): ") +
                               dash(first_code_points(text(c, "reason_after"), 60)),
                           diff_colour::NEW_REASON, false, 8));
    }
}

// Lists added, removed and changed clauses in that order, then a count in place of the unchanged
// ones.
void clause_section(std::vector<DiffLine>& out, const Json& d) {
    heading(out, QStringLiteral("条項差分"));
    const Json& added = list(d, "added");
    const Json& removed = list(d, "removed");
    const Json& changed = list(d, "changed");
    for (const Json& c : added) {
        out.push_back(line(stub_line(QStringLiteral("[+追加] "), c), diff_colour::ADDED, true));
        // The reason line is left out when empty, so an added clause takes one or two lines;
        // removed clauses get just the stub.
        if (const QString reason = text(c, "reason"); !reason.isEmpty())
            out.push_back(line(QStringLiteral("          判断理由: ") +
                                   first_code_points(reason, 60),
                               diff_colour::ADDED));
    }
    for (const Json& c : removed)
        out.push_back(line(stub_line(QStringLiteral("[−削除] "), c), diff_colour::REMOVED, true));
    for (const Json& c : changed) changed_clause(out, c);
    if (const qint64 same = count(d, "unchanged_count"); same > 0)
        out.push_back(line(QStringLiteral("変更なし条項: ") + QString::number(same) +
                               QStringLiteral(" 件（省略）"),
                           diff_colour::UNCHANGED));
    // Can follow the count line above: with 12 unchanged clauses and nothing else, both the count
    // of 12 and this message appear.
    if (added.empty() && removed.empty() && changed.empty())
        out.push_back(line(QStringLiteral("条項差分なし"), diff_colour::UNCHANGED));
}

// Qt's file dialogs expect ";;" between the filters of a list.
QString filter_of(std::initializer_list<const char*> types) {
    QStringList parts;
    for (const char* t : types) parts << QString::fromUtf8(t);
    return parts.join(QStringLiteral(";;"));
}

}  // namespace

// Tests for empty first, so that a missing status gets a dash and the engine's label function sees
// real codes only.
QString action_display(const QString& status) {
    return status.isEmpty() ? QStringLiteral("—") : engine::diff_action_label(status);
}

// Sixteen characters reach exactly to the minutes of YYYY-MM-DDTHH:MM:SS. Nothing is parsed or
// converted, so the time appears in whatever zone it was stored in, and empty or short text passes
// through.
QString minute_text(const QString& iso) { return iso.left(16).replace(QLatin1Char('T'), ' '); }

// One arg call fills all three markers in a single pass, so a saved_by that happens to contain
// "%2" is not expanded. A missing generation time leaves its place blank.
QString pack_choice_text(const engine::AuditPackHistoryEntry& e) {
    return QStringLiteral("#%1  %2  (%3)")
        .arg(QString::number(e.id), minute_text(e.generated_at.value_or(QString())),
             dash(e.saved_by));
}

// Builds the complete list for one diff. Even a null diff gives a result: the section headings,
// zero counts, automatic mode on both sides and the line for no clause differences.
std::vector<DiffLine> render_diff_lines(const Json& diff) {
    std::vector<DiffLine> out;
    const Json& warnings = list(diff, "warnings");
    for (const Json& w : warnings)
        out.push_back({DiffLine::Kind::Warning, text(w), diff_colour::WARNING, false, 9, true});
    const Json& summary = at(diff, "summary");
    const Json& any = at(summary, "has_any_diff");
    const bool has_diff = !any.is_boolean() || any.get<bool>();  // missing counts as a difference
    // The short answer needs both conditions. With a warning present, all sections are printed
    // even if nothing differs, so the warning is not followed by a bare "no difference".
    if (!has_diff && warnings.empty()) {
        out.push_back(
            {DiffLine::Kind::NoDiff, diff_text::NO_DIFF, diff_colour::UNCHANGED, true, 12, false});
        return out;
    }
    summary_section(out, summary);
    execution_section(out, at(diff, "review_execution_diff"));
    action_section(out, at(diff, "action_summary_diff"));
    approval_section(out, at(diff, "approval_summary_diff"));
    selection_section(out, at(diff, "selection_mode_diff"));
    clause_section(out, at(diff, "clause_details_diff"));
    return out;
}

// Uses the same grey pair as the last case of saved_status, so an unsaved pack and a saved,
// unconfirmed one differ by their words alone.
StatusLook unsaved_status() {
    return {QStringLiteral("未保存"), QStringLiteral("#f1f5f9"), QStringLiteral("#475569"), true};
}

// An empty meta means the record could not be read, so the id is shown with a failure note. That
// differs from metadata without a status, which falls through to the unconfirmed wording at the
// end.
StatusLook saved_status(qint64 id, const std::optional<Json>& meta) {
    const QString n = QString::number(id);
    if (!meta)
        return {QStringLiteral("保存済み #%1（読み込み失敗）").arg(n), QStringLiteral("#f1f5f9"),
                QStringLiteral("#94a3b8"), false};
    const QString status = text(*meta, "approval_status");
    if (status == QLatin1String("confirmed"))
        return {QStringLiteral("確認済み #%1  by %2").arg(n, dash(text(*meta, "confirmed_by"))),
                QStringLiteral("#dbeafe"), QStringLiteral("#1d4ed8"), true};
    if (status == QLatin1String("approved"))
        return {QStringLiteral("承認済み #%1  by %2").arg(n, dash(text(*meta, "approved_by"))),
                QStringLiteral("#dcfce7"), QStringLiteral("#15803d"), true};
    // For a rejected pack the person is also read from approved_by; there is no separate field for
    // whoever sent it back.
    if (status == QLatin1String("rejected"))
        return {QStringLiteral("差戻し #%1  by %2").arg(n, dash(text(*meta, "approved_by"))),
                QStringLiteral("#fee2e2"), QStringLiteral("#b91c1c"), true};
    // Empty and pending mean the same here; an unknown status is shown as its raw code.
    const QString shown = status.isEmpty() || status == QLatin1String("pending")
                              ? QStringLiteral("未確認")
                              : status;
    return {QStringLiteral("保存済み #%1（%2）").arg(n, shown), QStringLiteral("#f1f5f9"),
            QStringLiteral("#475569"), true};
}

// The case id becomes part of the suggested file name, so the whole name passes through
// safe_file_name. The %1 in the message is left unfilled here, unlike the markers in the status
// texts above.
ExportDialog markdown_export(const QString& case_id) {
    return {QStringLiteral("差分 Markdown を保存"), QStringLiteral(".md"),
            filter_of({"Markdown (*.md)", "テキスト (*.txt)", "すべて (*.*)"}),
            util::safe_file_name(QStringLiteral("diff_") + case_id + QStringLiteral(".md")),
            QStringLiteral("Markdown を保存しました:\n%1")};
}

ExportDialog html_export(const QString& case_id) {
    return {QStringLiteral("差分 HTML を保存"), QStringLiteral(".html"),
            filter_of({"HTML (*.html)", "すべて (*.*)"}),
            util::safe_file_name(QStringLiteral("diff_") + case_id + QStringLiteral(".html")),
            QStringLiteral("HTML を保存しました:\n%1")};
}

// Without a PDF renderer the export becomes HTML, and title, extension, filter, file name and
// message must switch together. For case A-1 with no template the name is built from diff_A-1_full
// plus the extension.
ExportDialog pdf_export(const QString& case_id, const QString& template_type, bool renderer) {
    const QString tpl = template_type.isEmpty() ? QStringLiteral("full") : template_type;
    const QString stem = QStringLiteral("diff_") + case_id + QStringLiteral("_") + tpl;
    if (renderer)
        return {QStringLiteral("差分 PDF を保存"), QStringLiteral(".pdf"),
                filter_of({"PDF (*.pdf)", "すべて (*.*)"}),
                util::safe_file_name(stem + QStringLiteral(".pdf")), diff_text::PDF_SAVED};
    return {QStringLiteral("差分 HTML を保存（PDF 非対応のため HTML 出力）"), QStringLiteral(".html"),
            filter_of({"HTML (*.html)", "すべて (*.*)"}),
            util::safe_file_name(stem + QStringLiteral(".html")), diff_text::HTML_INSTEAD};
}

// Same choice between PDF and HTML as pdf_export, but named by record id: record 7 of case A-1
// starts from diff_A-1_7, so two saved differences of one case get different stems.
ExportDialog record_pdf_export(const QString& case_id, qint64 record_id, bool renderer) {
    const QString n = QString::number(record_id);
    const QString stem = QStringLiteral("diff_") + case_id + QStringLiteral("_") + n;
    if (renderer)
        return {QStringLiteral("差分 #%1 PDF を保存").arg(n), QStringLiteral(".pdf"),
                filter_of({"PDF (*.pdf)", "すべて (*.*)"}),
                util::safe_file_name(stem + QStringLiteral(".pdf")), diff_text::PDF_SAVED};
    return {QStringLiteral("差分 #%1 HTML を保存（PDF 非対応）").arg(n), QStringLiteral(".html"),
            filter_of({"HTML (*.html)", "すべて (*.*)"}),
            util::safe_file_name(stem + QStringLiteral(".html")), diff_text::HTML_INSTEAD};
}

// ---- history window ----

QString review_status_display(const QString& status) {
    // Accepts the raw status code; empty counts as pending, and an unknown code is returned as it
    // is so that it stays visible in the table.
    if (status.isEmpty() || status == QLatin1String("pending")) return QStringLiteral("未確認");
    if (status == QLatin1String("confirmed")) return QStringLiteral("確認済");
    if (status == QLatin1String("approved")) return QStringLiteral("承認済");
    if (status == QLatin1String("rejected")) return QStringLiteral("差戻し");
    return status;
}

// These pairs repeat the colours in saved_status, so a change to one should be made in the other.
// Pending, empty and unknown codes share the grey pair.
RowColours review_status_colours(const QString& status) {
    if (status == QLatin1String("confirmed")) return {QStringLiteral("#dbeafe"), QStringLiteral("#1d4ed8")};
    if (status == QLatin1String("approved")) return {QStringLiteral("#dcfce7"), QStringLiteral("#15803d")};
    if (status == QLatin1String("rejected")) return {QStringLiteral("#fee2e2"), QStringLiteral("#b91c1c")};
    return {QStringLiteral("#f1f5f9"), QStringLiteral("#475569")};
}

// The order here is a contract with history_row, which fills its cells by position. Adding or
// moving a column means changing both, and the id has to stay first for record_id_of.
const std::array<HistoryColumn, 12>& history_columns() {
    static const std::array<HistoryColumn, 12> columns{{
        {"id", QStringLiteral("ID"), 40},
        {"saved_at", QStringLiteral("保存日時"), 130},
        {"saved_by", QStringLiteral("確定者"), 75},
        {"base_id", QStringLiteral("基準版"), 55},
        {"target_id", QStringLiteral("比較版"), 55},
        {"has_diff", QStringLiteral("差分"), 48},
        {"added", QStringLiteral("+追加"), 45},
        {"removed", QStringLiteral("−削除"), 45},
        {"changed", QStringLiteral("△変更"), 45},
        {"approval_status", QStringLiteral("状態"), 75},
        {"confirmed_by", QStringLiteral("確認者"), 80},
        {"approved_by", QStringLiteral("承認者"), 80},
    }};
    return columns;
}

// Turns one saved record into twelve cells in the order of history_columns. A missing has_any_diff
// reads as "no" here, whereas render_diff_lines takes it as a difference. The row colours come
// from the raw status, not from the displayed word.
HistoryRow history_row(const Json& r) {
    const Json& s = at(r, "summary");
    const QString status = text(r, "approval_status");
    return {{text(r, "id"), minute_text(text(r, "saved_at")), dash(text(r, "saved_by")),
             text(r, "base_audit_pack_record_id"), text(r, "target_audit_pack_record_id"),
             flag(s, "has_any_diff") ? QStringLiteral("あり") : QStringLiteral("なし"),
             QString::number(count(s, "clause_added")), QString::number(count(s, "clause_removed")),
             QString::number(count(s, "clause_changed")), review_status_display(status),
             dash(text(r, "confirmed_by")), dash(text(r, "approved_by"))},
            review_status_colours(status)};
}

// Placeholder for an empty history, padded to the full column count. The dash in its id cell does
// not parse as a number, so record_id_of finds no record in this row, and it carries no colours.
HistoryRow no_history_row() {
    QStringList cells{QStringLiteral("—"), diff_text::NO_HISTORY};
    while (cells.size() < int(history_columns().size())) cells << QString();
    return {cells, std::nullopt};
}

// Recovers the record id from the text of a row's first cell: "12" gives 12, while a dash or an
// empty cell gives no value.
std::optional<qint64> record_id_of(const QString& first_cell) {
    bool ok = false;
    const qint64 id = first_cell.toLongLong(&ok);
    return ok ? std::optional<qint64>(id) : std::nullopt;
}

// Describes the three review steps as data: widget name, button text and colours, the prompts for
// name and memo, the status code and the result messages. Entries are filled by position, so they
// must follow the field order of ReviewAction. The codes approved and rejected must match those
// tested in review_status_display and review_status_colours.
const std::array<ReviewAction, 3>& review_actions() {
    static const std::array<ReviewAction, 3> actions{{
        {QStringLiteral("diffHistoryConfirm"), QStringLiteral("確認済みにする"),
         QStringLiteral("#3b82f6"), QStringLiteral("#2563eb"), QStringLiteral("確認者名"),
         QStringLiteral("確認者名を入力してください:"), QStringLiteral("確認メモ"),
         QStringLiteral("確認メモ（省略可）:"), QString(),
         QStringLiteral("差分 #%1 を確認済みにしました。"),
         QStringLiteral("確認済み更新に失敗しました。")},
        {QStringLiteral("diffHistoryApprove"), QStringLiteral("承認済みにする"),
         QStringLiteral("#16a34a"), QStringLiteral("#15803d"), QStringLiteral("承認者名"),
         QStringLiteral("承認者名を入力してください:"), QStringLiteral("承認メモ"),
         QStringLiteral("承認メモ（省略可）:"), QStringLiteral("approved"),
         QStringLiteral("差分 #%1 を承認済みにしました。"),
         QStringLiteral("承認済み更新に失敗しました。")},
        {QStringLiteral("diffHistoryReject"), QStringLiteral("差戻しにする"),
         QStringLiteral("#dc2626"), QStringLiteral("#b91c1c"), QStringLiteral("差戻し者名"),
         QStringLiteral("差戻し者名を入力してください:"), QStringLiteral("差戻しメモ"),
         QStringLiteral("差戻し理由（省略可）:"), QStringLiteral("rejected"),
         QStringLiteral("差分 #%1 を差戻しにしました。"),
         QStringLiteral("差戻し更新に失敗しました。")},
    }};
    return actions;
}

}  // namespace varrow::ui::audit_windows
