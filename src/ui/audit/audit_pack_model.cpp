/*
 * Turns the audit pack data of one case into the texts, table rows and message boxes the window
 * shows, and carries out its exports and final save. The constructor takes one snapshot of the
 * data, the selections and the saved-pack count, and the section methods format only that
 * snapshot, so they don't follow later changes. Exports and saves go back to the engine instead,
 * after session_refusal has checked the session tie. Standard exceptions thrown during that work
 * are logged and returned as a PackMessage, so the caller only has to choose the kind of box.
 */
#include "ui/audit/audit_pack_model.h"

#include <QFileInfo>
#include <QLoggingCategory>

#include "access/auth_service.h"
#include "audit/audit_common.h"
#include "audit/pdf_renderer.h"
#include "engine/layer1_intake/apps/styles.h"
#include "ui/shell/app_model.h"
#include "util/errors.h"
#include "util/safe_name.h"

Q_LOGGING_CATEGORY(lcAuditPackWindow, "audit_pack")

namespace varrow::ui::audit_windows {

using engine::COLORS;

namespace {

// Must stay defined above PACK_EXPORTS, which appends it to two success messages. Both are built
// at program start in the order they are written here, so below the table this string would be
// read before it exists.
const QString REDACTED_NOTE =
    QStringLiteral("\n\n※ 内部情報（部署名・実装詳細・承認理由等）は非開示になっています。");

// Builds a two-entry Qt dialog filter, with ";;" between the entries. The label "HTML ファイル", the
// pattern "*.html" and the all-label "すべて" give "HTML ファイル (*.html);;すべて (*.*)".
QString filter_of(const QString& label, const QString& pattern, const QString& all_label) {
    return QStringLiteral("%1 (%2);;%3 (*.*)").arg(label, pattern, all_label);
}

QString mode_tag(const QString& mode) {
    return mode == QLatin1String("detail") ? QStringLiteral("[詳細]") : QStringLiteral("[標準]");
}

// An empty version is shown as 1.0, giving "[v1.0]".
QString version_tag(const QString& version) {
    return QStringLiteral("[v%1]").arg(version.isEmpty() ? QStringLiteral("1.0") : version);
}

// Unlike pack_time_text, which gives an empty string for a missing or invalid time, this gives a
// dashed placeholder. It has the same 16 characters as a real "yyyy-MM-dd HH:mm" time, so the text
// keeps its shape.
QString review_time(const std::optional<QDateTime>& t) {
    return t && t->isValid() ? pack_time_text(t) : QStringLiteral("----/--/-- --:--");
}

}  // namespace

const QString pack_text::PDF_FALLBACK = QStringLiteral(
    "PDF 出力には HTML を PDF に変換する機能が必要ですが、この環境では利用できません。\n"
    "\n"
    "【代替手順（ブラウザ印刷）】\n"
    "1. 「HTML出力」で HTML ファイルを保存\n"
    "2. 保存した HTML をブラウザで開く\n"
    "3. Ctrl+P（印刷）→ 送信先を「PDF に保存」に変更\n"
    "4. 「保存」をクリック");

// The initialisers are positional and follow the field order of PackExportSpec; the trailing true
// on the last two rows is the redacted flag, which defaults to false. Those rows also use an
// "_external" name suffix while keeping the plain extension, so for one case the redacted HTML is
// proposed under a different file name than the full HTML.
const std::vector<PackExportSpec> PACK_EXPORTS = {
    {PackExportKind::Json, QStringLiteral("JSON出力"), QStringLiteral("exportJson"),
     QStringLiteral("Audit Pack JSON 出力"), QStringLiteral(".json"),
     filter_of(QStringLiteral("JSON ファイル"), QStringLiteral("*.json"), QStringLiteral("すべてのファイル")),
     QStringLiteral(".json"), QStringLiteral("JSON を出力しました:\n{path}"),
     QStringLiteral("JSON 出力に失敗しました:\n{e}")},
    {PackExportKind::Markdown, QStringLiteral("Markdown出力"), QStringLiteral("exportMarkdown"),
     QStringLiteral("Audit Pack Markdown 出力"), QStringLiteral(".md"),
     filter_of(QStringLiteral("Markdown ファイル"), QStringLiteral("*.md"), QStringLiteral("すべてのファイル")),
     QStringLiteral(".md"), QStringLiteral("Markdown を出力しました:\n{path}"),
     QStringLiteral("Markdown 出力に失敗しました:\n{e}")},
    {PackExportKind::Html, QStringLiteral("HTML出力"), QStringLiteral("exportHtml"),
     QStringLiteral("HTML 出力"), QStringLiteral(".html"),
     filter_of(QStringLiteral("HTML ファイル"), QStringLiteral("*.html"), QStringLiteral("すべて")),
     QStringLiteral(".html"), QStringLiteral("HTML を出力しました:\n{path}"),
     QStringLiteral("HTML 出力に失敗しました:\n{e}")},
    {PackExportKind::Pdf, QStringLiteral("PDF出力"), QStringLiteral("exportPdf"),
     QStringLiteral("PDF 出力"), QStringLiteral(".pdf"),
     filter_of(QStringLiteral("PDF ファイル"), QStringLiteral("*.pdf"), QStringLiteral("すべて")),
     QStringLiteral(".pdf"), QStringLiteral("PDF を出力しました:\n{path}"),
     QStringLiteral("PDF 出力に失敗しました:\n{e}")},
    {PackExportKind::RedactedHtml, QStringLiteral("外部提出用HTML"), QStringLiteral("exportRedactedHtml"),
     QStringLiteral("外部提出用 HTML 出力"), QStringLiteral(".html"),
     filter_of(QStringLiteral("HTML ファイル"), QStringLiteral("*.html"), QStringLiteral("すべて")),
     QStringLiteral("_external.html"),
     QStringLiteral("外部提出用 HTML を出力しました:\n{path}") + REDACTED_NOTE,
     QStringLiteral("外部提出用 HTML の出力に失敗しました:\n{e}"), true},
    {PackExportKind::RedactedMarkdown, QStringLiteral("外部提出用MD"),
     QStringLiteral("exportRedactedMarkdown"), QStringLiteral("外部提出用 Markdown 出力"),
     QStringLiteral(".md"),
     filter_of(QStringLiteral("Markdown ファイル"), QStringLiteral("*.md"), QStringLiteral("すべて")),
     QStringLiteral("_external.md"),
     QStringLiteral("外部提出用 Markdown を出力しました:\n{path}") + REDACTED_NOTE,
     QStringLiteral("外部提出用 Markdown の出力に失敗しました:\n{e}"), true},
};

// The returned reference points into the constant table, so it stays valid while the program runs.
const PackExportSpec& pack_export(PackExportKind kind) {
    for (const auto& s : PACK_EXPORTS)
        if (s.kind == kind) return s;
    // A kind without a row gets the first one, JSON, so a new PackExportKind needs its own row in
    // PACK_EXPORTS.
    return PACK_EXPORTS.front();
}

QString pack_time_text(const std::optional<QDateTime>& t) {
    return t && t->isValid() ? t->toString(QStringLiteral("yyyy-MM-dd HH:mm")) : QString();
}

// The history and selection reads stand outside the try block, so an exception from either leaves
// the constructor; only a failure to collect the pack data is absorbed.
AuditPackModel::AuditPackModel(const QString& case_id) : case_id_(case_id) {
    saved_count_at_open_ = engine::get_audit_pack_history(case_id).size();
    try {
        data_ = engine::collect_audit_pack_data(case_id);
    } catch (const std::exception& e) {
        qCCritical(lcAuditPackWindow).noquote() << "audit pack data:" << util::error_text(e);
        // With the empty data the window can still open, and its sections fall back to their
        // "none" texts.
        data_ = engine::_empty_audit_data(case_id);
    }
    selections_ = engine::get_audit_selections(case_id);
}

QString AuditPackModel::window_title() const {
    return QStringLiteral("Audit Pack \u2014 ") + case_id_;
}

QString AuditPackModel::header_text() const { return QStringLiteral("Audit Pack: ") + case_id_; }

// The cell order must match the columns that build_sections declares for the selection table:
// clause, review log id, selector, time. A missing selector name is shown as "user".
std::vector<QStringList> AuditPackModel::selection_rows() const {
    std::vector<QStringList> rows;
    for (const auto& s : selections_)
        rows.push_back({s.clause_id, QString::number(s.review_log_id),
                        s.selected_by.isEmpty() ? QStringLiteral("user") : s.selected_by,
                        s.selected_at.value_or(QString())});
    return rows;
}

QString AuditPackModel::selection_total_text() const {
    return QStringLiteral("合計 %1 件が Audit 対象として選択されています。").arg(selections_.size());
}

QStringList AuditPackModel::highlight_lines() const {
    // Works on a copy, so the placeholder for an empty list never gets into data_. The result
    // therefore has at least one line.
    QStringList remarks = data_.audit_highlights;
    if (remarks.isEmpty()) remarks << pack_text::NO_DATA;
    QStringList out;
    for (const QString& r : remarks) out << QStringLiteral("\u2022 ") + r;
    return out;
}

std::optional<QStringList> AuditPackModel::latest_review_lines() const {
    if (!data_.latest_review) return std::nullopt;
    const auto& r = *data_.latest_review;
    // All strings go into one arg call here, which fills the markers in a single pass; text inside
    // a version can't be taken for a later marker. The counts below are plain numbers, so chaining
    // them is harmless.
    return QStringList{
        QStringLiteral("実行日時: ") + review_time(r.reviewed_at),
        QStringLiteral("実行条件: %1%2  %3")
            .arg(mode_tag(r.review_mode), version_tag(r.ruleset_version),
                 r.llm_available ? QStringLiteral("LLMあり") : QStringLiteral("LLMなし")),
        QStringLiteral("条項数: %1  HIGH: %2  MEDIUM: %3  LOW: %4")
            .arg(r.clause_count)
            .arg(r.high_count)
            .arg(r.medium_count)
            .arg(r.low_count)};
}

// The condition cell joins the tags without spaces, and the LLM tag appears only when the LLM was
// not available: a standard review without a version or LLM reads "[標準][v1.0][LLMなし]". The cells
// follow the six columns of the review history table.
std::vector<QStringList> AuditPackModel::review_history_rows() const {
    std::vector<QStringList> rows;
    for (const auto& r : data_.review_history)
        rows.push_back({review_time(r.reviewed_at),
                        mode_tag(r.review_mode) + version_tag(r.ruleset_version) +
                            (r.llm_available ? QString() : QStringLiteral("[LLMなし]")),
                        QString::number(r.clause_count), QString::number(r.high_count),
                        QString::number(r.medium_count), QString::number(r.low_count)});
    return rows;
}

std::optional<AuditPackModel::ActionLines> AuditPackModel::action_lines() const {
    // The test here is has_review of the workflow summary, whereas latest_review_lines tests
    // latest_review. The two sections decide separately whether there is a review to show.
    if (!data_.workflow_summary.has_review) return std::nullopt;
    const auto& a = data_.action_summary;
    // The second line takes the danger colour as soon as one HIGH clause is open. HIGH clauses
    // with a revision request alone leave it in the normal text colour.
    return ActionLines{
        QStringLiteral("未対応: %1  検討中: %2  修正依頼: %3  許容: %4  保留: %5")
            .arg(a.open)
            .arg(a.reviewing)
            .arg(a.revise)
            .arg(a.accepted)
            .arg(a.pending),
        QStringLiteral("HIGHかつ未対応: %1  HIGHかつ修正依頼: %2").arg(a.high_open).arg(a.high_revise),
        a.high_open > 0 ? COLORS.danger : COLORS.text};
}

std::vector<std::pair<QString, QString>> AuditPackModel::approval_status_rows() const {
    const auto& s = data_.approval_summary;
    // Only the three free-text fields use this placeholder; the status goes through
    // pack_approval_display, whatever its value.
    const auto or_none = [](const QString& v) { return v.isEmpty() ? QStringLiteral("（なし）") : v; };
    return {{QStringLiteral("承認判断"), engine::pack_approval_display(s.approval_status)},
            {QStringLiteral("承認条件"), or_none(s.approval_conditions)},
            {QStringLiteral("残存リスク"), or_none(s.residual_risk_note)},
            {QStringLiteral("判断メモ"), or_none(s.decision_note)}};
}

std::vector<QStringList> AuditPackModel::approval_history_rows() const {
    std::vector<QStringList> rows;
    for (const auto& e : data_.approval_history) {
        // Only these three decisions are translated for display. Another stored value is shown as
        // it is, so the history row still tells what was recorded.
        const bool known = e.decision == QLatin1String("approved") ||
                           e.decision == QLatin1String("conditional") ||
                           e.decision == QLatin1String("rejected");
        rows.push_back({pack_time_text(e.timestamp), e.user,
                        known ? engine::pack_approval_display(e.decision) : e.decision, e.reason});
    }
    return rows;
}

QString AuditPackModel::proposed_name(const PackExportSpec& spec) const {
    // The name is joined first and cleaned as a whole, so the case id passes through
    // safe_file_name too. Case "A1" with the redacted HTML row hands over
    // "audit_pack_A1_external.html".
    return util::safe_file_name(QStringLiteral("audit_pack_") + case_id_ + spec.name_suffix);
}

// Only the last dot of the file name counts, not dots in folder names. With ".json", "out/report"
// becomes "out/report.json", while "report.txt" and "report.v2" stay unchanged because they
// already have a suffix. An empty path stays empty, so it can't turn into a file called ".json".
QString AuditPackModel::with_default_extension(const QString& path, const QString& extension) {
    if (path.isEmpty() || !QFileInfo(path).suffix().isEmpty()) return path;
    return path + extension;
}

bool AuditPackModel::pdf_renderer_available() { return varrow::audit::pdf_renderer() != nullptr; }

std::optional<PackMessage> AuditPackModel::session_refusal() const {
    if (session_.holds()) return std::nullopt;
    return PackMessage{texts::NOT_LOGGED_IN_TITLE, texts::NOT_LOGGED_IN, true};
}

PackMessage AuditPackModel::export_to(const PackExportSpec& spec, const QString& path) const {
    // Checked here as well as in the window, because the session can end while the file dialog is
    // open.
    if (const auto refused = session_refusal()) return *refused;
    try {
        util::Json pack = engine::AuditPackBuilder(case_id_).build();
        // Redaction comes before the switch, so the writers of the external formats receive only
        // the redacted pack. They are the same writers as for the full formats and are not told
        // which of the two they get.
        if (spec.redacted) pack = engine::build_redacted_pack(pack);
        switch (spec.kind) {
            case PackExportKind::Json: engine::export_as_json(pack, path); break;
            case PackExportKind::Markdown:
            case PackExportKind::RedactedMarkdown: engine::export_as_markdown(pack, path); break;
            case PackExportKind::Html:
            case PackExportKind::RedactedHtml: engine::export_as_html(pack, path); break;
            case PackExportKind::Pdf: engine::export_as_pdf(pack, path); break;
        }
    } catch (const engine::PdfRendererUnavailableError&) {
        // This handler must stay above the general one, since handlers are tried in order. It
        // returns the browser-printing steps with error set to false, so they appear as
        // information and not as a failure.
        return {pack_text::PDF_FALLBACK_TITLE, pack_text::PDF_FALLBACK, false};
    } catch (const std::exception& e) {
        qCCritical(lcAuditPackWindow).noquote() << spec.button << "failed:" << util::error_text(e);
        // The template is copied before the replacement because spec refers to a row of the
        // constant table.
        return {pack_text::EXPORT_ERROR, QString(spec.failure).replace(QStringLiteral("{e}"), util::error_text(e)),
                true};
    }
    return {pack_text::EXPORT_DONE, QString(spec.success).replace(QStringLiteral("{path}"), path), false};
}

// Reads the history again instead of using the count from opening, so a version saved since then
// is mentioned. The first entry is taken as the newest. Its time is cut to 16 characters, so
// "2024-05-01T09:30:12" would show as "2024-05-01T09:30".
QString AuditPackModel::save_question() const {
    const auto history = engine::get_audit_pack_history(case_id_);
    if (history.empty())
        return QStringLiteral("現在の Audit Pack を確定版として保存します。\nこの操作は取り消せません。\n\n続行しますか？");
    const auto& newest = history.front();
    return QStringLiteral("この案件にはすでに確定版があります。\n最新確定: ") +
           newest.generated_at.value_or(QString()).left(16) + QStringLiteral(" / 確定者: ") +
           (newest.saved_by.isEmpty() ? QStringLiteral("（名前未記録）") : newest.saved_by) +
           QStringLiteral("\n\n再保存しますか？（新しいレコードとして追記されます）");
}

bool AuditPackModel::asks_for_name() { return access::current_session_ptr() == nullptr; }

// The save succeeds only if an id comes back; without one the user gets SAVE_NULL, which points to
// the log. The history is read after the save so that the total includes the new record and its
// hash can be looked up by id.
PackMessage AuditPackModel::save_final(const QString& name) const {
    if (const auto refused = session_refusal()) return *refused;
    try {
        // The name shown in the message is the result of evidence_name, the same value that is
        // passed to the save, and not the raw input.
        const QString saver = varrow::audit::evidence_name(name.trimmed());
        const auto id = engine::save_audit_pack(case_id_, std::nullopt, saver);
        if (!id) return {pack_text::SAVE_ERROR, pack_text::SAVE_NULL, true};
        const auto history = engine::get_audit_pack_history(case_id_);
        // Stays empty if the new id is not in the history; the message then shows just "..." after
        // "hash: ".
        QString hash;
        for (const auto& e : history)
            if (e.id == *id) hash = e.hash_value.left(12);
        return {pack_text::SAVE_DONE,
                QStringLiteral("確定版として保存しました（record id: %1）\n確定者: %2\nhash: %3...\n保存済み件数: %4 件")
                    .arg(QString::number(*id),
                         saver.isEmpty() ? QStringLiteral("（名前未入力）") : saver, hash,
                         QString::number(history.size())),
                false};
    } catch (const std::exception& e) {
        qCCritical(lcAuditPackWindow).noquote() << "final save failed:" << util::error_text(e);
        return {pack_text::SAVE_ERROR, QStringLiteral("保存に失敗しました:\n") + util::error_text(e), true};
    }
}

}  // namespace varrow::ui::audit_windows
