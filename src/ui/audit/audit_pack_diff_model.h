#pragma once
// The rules of the comparison window and its history window, without widgets: the display
// tables, the selector entries, the rendered lines of a comparison with their colours, the
// status label, the export dialogs and their texts, the history rows and the review actions.
#include <QString>
#include <QStringList>
#include <array>
#include <optional>
#include <vector>

#include "engine/layer5_execution/audit_pack_builder.h"
#include "util/json_text.h"

namespace varrow::ui::audit_windows {

using util::Json;

// Colours of the comparison's lines.
namespace diff_colour {
inline const QString ADDED = QStringLiteral("#10b981");
inline const QString REMOVED = QStringLiteral("#ef4444");
inline const QString CHANGED = QStringLiteral("#f59e0b");
inline const QString IMPROVED = QStringLiteral("#3b82f6");
inline const QString UNCHANGED = QStringLiteral("#6b7280");
inline const QString WARNING = QStringLiteral("#dc2626");
inline const QString WARNING_BG = QStringLiteral("#fef3c7");
inline const QString HEADING = QStringLiteral("#1e293b");
inline const QString CLAUSE_TITLE = QStringLiteral("#374151");
inline const QString OLD_REASON = QStringLiteral("#6b7280");
inline const QString NEW_REASON = QStringLiteral("#374151");
}  // namespace diff_colour

namespace diff_text {
inline const QString WINDOW_TITLE = QStringLiteral("Audit Pack 差分比較 — %1");
inline const QString HEADER = QStringLiteral("Audit Pack 差分比較  /  %1");
inline const QString CLOSE = QStringLiteral("閉じる");
inline const QString TOO_FEW = QStringLiteral("確定版が2件以上保存されている場合に差分比較できます");
inline const QString BASE_LABEL = QStringLiteral("基準版 (旧):");
inline const QString TARGET_LABEL = QStringLiteral("比較版 (新):");
inline const QString LATEST_TWO = QStringLiteral("最新2件を比較");
inline const QString RUN = QStringLiteral("差分を表示");
inline const QString MARKDOWN = QStringLiteral("Markdown出力");
inline const QString HTML = QStringLiteral("HTML出力");
inline const QString PDF = QStringLiteral("PDF出力");
inline const QString SAVE = QStringLiteral("差分を確定保存");
inline const QString HISTORY = QStringLiteral("保存済み差分履歴");
inline const QString TEMPLATE = QStringLiteral("テンプレート:");
inline const QString NO_DIFF = QStringLiteral("変更なし（完全一致）");

inline const QString SELECT_ERROR_TITLE = QStringLiteral("選択エラー");
inline const QString SELECT_ERROR = QStringLiteral("比較対象を2件選択してください。");
inline const QString SAME_TITLE = QStringLiteral("同一レコード");
inline const QString SAME = QStringLiteral("異なるレコードを2件選択してください。");
inline const QString LOAD_ERROR_TITLE = QStringLiteral("読み込みエラー");
inline const QString LOAD_ERROR = QStringLiteral("Audit Pack の読み込みに失敗しました。");

inline const QString SAVE_TITLE = QStringLiteral("確定保存");
inline const QString SAVE_PROMPT = QStringLiteral("確定者名を入力してください（省略可）:");
inline const QString SAVED_TITLE = QStringLiteral("保存完了");
inline const QString SAVED = QStringLiteral("差分を確定版として保存しました。\nRecord ID: %1");
inline const QString SAVE_ERROR_TITLE = QStringLiteral("保存エラー");
inline const QString SAVE_ERROR = QStringLiteral("差分の保存に失敗しました。");

inline const QString EXPORTED_TITLE = QStringLiteral("出力完了");
inline const QString EXPORT_ERROR_TITLE = QStringLiteral("出力エラー");
inline const QString WRITE_FAILED = QStringLiteral("保存に失敗しました:\n%1");
inline const QString PDF_SAVED = QStringLiteral("PDF を保存しました:\n%1");
inline const QString PDF_FAILED = QStringLiteral("PDF 保存に失敗しました。\n%1");
inline const QString HTML_INSTEAD_TITLE = QStringLiteral("HTML として保存");
inline const QString HTML_INSTEAD =
    QStringLiteral("PDF 出力に対応していないため HTML を保存しました:\n%1");

inline const QString HISTORY_TITLE = QStringLiteral("差分履歴 — %1");
inline const QString HISTORY_HEADER = QStringLiteral("保存済み差分履歴  /  %1");
inline const QString NO_HISTORY = QStringLiteral("保存済みの差分履歴はありません");
inline const QString RERENDER = QStringLiteral("選択した差分を再表示");
inline const QString EXPORT_SELECTED = QStringLiteral("選択した差分を PDF 出力");
inline const QString NOT_SELECTED_TITLE = QStringLiteral("未選択");
inline const QString NOT_SELECTED = QStringLiteral("履歴を1件選択してください。");
inline const QString RECORD_ERROR = QStringLiteral("差分レコードの読み込みに失敗しました。");
inline const QString RERENDERED_TITLE = QStringLiteral("再表示完了");
inline const QString RERENDERED = QStringLiteral("差分 #%1 を再表示しました。");
inline const QString LOADED_TITLE = QStringLiteral("再表示");
inline const QString LOADED = QStringLiteral(
    "差分 #%1 を読み込みました。\n（AuditPackDiffWindow が見つからないため差分比較ウィンドウを参照してください）");
inline const QString DONE_TITLE = QStringLiteral("完了");
inline const QString FAILED_TITLE = QStringLiteral("失敗");
}  // namespace diff_text

// _ACTION_DISP: open 未対応 … pending 保留; another value unchanged, an empty one "—".
QString action_display(const QString& status);

// A saved pack in the two lists: "#id  yyyy-MM-dd HH:mm  (saver)".
QString pack_choice_text(const engine::AuditPackHistoryEntry& entry);
// The stored UTC time to the minute: its first 16 characters with "T" as a blank.
QString minute_text(const QString& iso);

// One piece of the result area, in order. Cells go into the summary's four-column grid.
struct DiffLine {
    enum class Kind { Warning, NoDiff, Heading, Cell, Text };
    Kind kind = Kind::Text;
    QString text;
    QString colour;
    bool bold = false;
    int point = 9;
    bool wrap = false;  // wrapped at 780 pixels
    bool operator==(const DiffLine&) const = default;
};
inline constexpr int DIFF_WRAP_WIDTH = 780;

// The lines of a comparison as the window shows them.
std::vector<DiffLine> render_diff_lines(const Json& diff);

// The status label and its bar. `bar` is false after a failed read: the label changes alone.
struct StatusLook {
    QString text;
    QString background;
    QString colour;
    bool bar = true;
    bool operator==(const StatusLook&) const = default;
};
StatusLook unsaved_status();
// The state of saved record `record_id` from its meta; a null meta is a failed read.
StatusLook saved_status(qint64 record_id, const std::optional<Json>& meta);

// A save dialog and what follows it.
struct ExportDialog {
    QString title;
    QString default_suffix;  // ".md", ".html", ".pdf"
    QString filter;          // "Label (*.ext);;..."
    QString proposed_name;   // through the safe-name function
    QString done_text;       // "%1" is the path
};
ExportDialog markdown_export(const QString& case_id);
ExportDialog html_export(const QString& case_id);
// "PDF出力" of the comparison window; an empty template counts as "full".
ExportDialog pdf_export(const QString& case_id, const QString& template_type,
                        bool renderer_available);
// "選択した差分を PDF 出力" of the history window.
ExportDialog record_pdf_export(const QString& case_id, qint64 record_id, bool renderer_available);

// ---- history window ----

// pending 未確認, confirmed 確認済, approved 承認済, rejected 差戻し; empty counts as pending;
// another value unchanged.
QString review_status_display(const QString& status);
struct RowColours {
    QString background;
    QString text;
    bool operator==(const RowColours&) const = default;
};
// Any value other than the four is coloured as pending.
RowColours review_status_colours(const QString& status);

struct HistoryColumn {
    const char* key;
    QString heading;
    int width;
};
const std::array<HistoryColumn, 12>& history_columns();

struct HistoryRow {
    QStringList cells;
    std::optional<RowColours> colours;  // none for the row shown when there are no records
};
HistoryRow history_row(const Json& record);
HistoryRow no_history_row();
// The record id in a row's first cell; none when it is not a number.
std::optional<qint64> record_id_of(const QString& first_cell);

struct ReviewAction {
    QString object_name;
    QString button;
    QString background;
    QString pressed;
    QString name_title;
    QString name_prompt;
    QString note_title;
    QString note_prompt;
    QString approval_status;  // empty: the confirmation
    QString done;             // "%1" is the record id
    QString failed;
};
const std::array<ReviewAction, 3>& review_actions();

}  // namespace varrow::ui::audit_windows
