#pragma once
// The rules of the audit pack window without its widgets: the section texts and table rows of
// the audit pack data read once at opening, the export rows with their dialogs, names and
// messages, the PDF fallback instructions and the save as a final version.
#include <QString>
#include <QStringList>
#include <functional>
#include <optional>
#include <vector>

#include "engine/layer1_intake/apps/audit_pack.h"
#include "engine/layer5_execution/audit_pack_builder.h"
#include "ui/shell/session_tie.h"

namespace varrow::ui::audit_windows {

enum class PackExportKind { Json, Markdown, Html, Pdf, RedactedHtml, RedactedMarkdown };

struct PackExportSpec {
    PackExportKind kind;
    QString button;
    QString object_name;
    QString title;          // the save dialog's
    QString extension;      // the default extension, with its dot
    QString filter;         // "Label (*.ext);;..."
    QString name_suffix;    // after "audit_pack_" and the case id
    QString success;        // {path}
    QString failure;        // {e}
    bool redacted = false;
};
extern const std::vector<PackExportSpec> PACK_EXPORTS;
const PackExportSpec& pack_export(PackExportKind kind);

// A box to show: its title and text, and whether it is an error box.
struct PackMessage {
    QString title;
    QString text;
    bool error = false;
};

namespace pack_text {
inline const QString PDF_FALLBACK_TITLE = QStringLiteral("PDF 出力 \u2014 代替手順");
extern const QString PDF_FALLBACK;
inline const QString EXPORT_DONE = QStringLiteral("出力完了");
inline const QString EXPORT_ERROR = QStringLiteral("出力エラー");
inline const QString SAVE_TITLE = QStringLiteral("確定版として保存");
inline const QString NAME_TITLE = QStringLiteral("確定者名");
inline const QString NAME_PROMPT = QStringLiteral(
    "確定版として保存する担当者名を入力してください:\n（スキップする場合は空欄のまま OK）");
inline const QString SAVE_ERROR = QStringLiteral("保存エラー");
inline const QString SAVE_NULL = QStringLiteral("確定版の保存に失敗しました。ログを確認してください。");
inline const QString SAVE_DONE = QStringLiteral("保存完了");
inline const QString NO_DATA = QStringLiteral("（データなし）");
inline const QString NO_REVIEW = QStringLiteral("（レビュー未実行）");
inline const QString NO_HISTORY = QStringLiteral("（履歴なし）");
inline const QString NO_APPROVALS = QStringLiteral("（承認履歴なし）");
}  // namespace pack_text

// "%Y-%m-%d %H:%M" of a stored time; empty when missing.
QString pack_time_text(const std::optional<QDateTime>& t);

class AuditPackModel {
  public:
    // Reads the audit pack data, the selections and the saved-pack count once.
    explicit AuditPackModel(const QString& case_id);

    const QString& case_id() const { return case_id_; }
    // The session of the opening; the export and the save refuse once it has ended.
    const SessionTie& session() const { return session_; }
    QString window_title() const;
    QString header_text() const;
    bool diff_enabled() const { return saved_count_at_open_ >= 2; }
    const engine::AuditPackData& data() const { return data_; }

    // Sections.
    bool has_selections() const { return !selections_.empty(); }
    std::vector<QStringList> selection_rows() const;
    QString selection_total_text() const;
    QStringList highlight_lines() const;
    // Nothing without a review; else the three lines.
    std::optional<QStringList> latest_review_lines() const;
    std::vector<QStringList> review_history_rows() const;
    // Nothing without a review; else the counts line, the HIGH line and its colour.
    struct ActionLines {
        QString counts;
        QString high;
        QString high_colour;
    };
    std::optional<ActionLines> action_lines() const;
    // (row name, value) of the four approval-status rows.
    std::vector<std::pair<QString, QString>> approval_status_rows() const;
    std::vector<QStringList> approval_history_rows() const;

    // Exports.
    QString proposed_name(const PackExportSpec& spec) const;
    // The chosen path with the default extension added when it has none.
    static QString with_default_extension(const QString& path, const QString& extension);
    static bool pdf_renderer_available();
    // Builds the pack afresh and writes it; the box to show afterwards.
    PackMessage export_to(const PackExportSpec& spec, const QString& path) const;

    // Saving as a final version: the question, then (without a session) the name prompt.
    QString save_question() const;
    static bool asks_for_name();
    // Saves with the given name (ignored under a session); the box to show.
    PackMessage save_final(const QString& name) const;

  private:
    // The refusal box once the session has ended.
    std::optional<PackMessage> session_refusal() const;

    QString case_id_;
    SessionTie session_;
    engine::AuditPackData data_;
    std::vector<engine::AuditSelectionEntry> selections_;
    std::size_t saved_count_at_open_ = 0;
};

}  // namespace varrow::ui::audit_windows
