/*
 * Renders a decision memo and its case history as a two-part Word document and writes it to disk.
 * The first part is the approval form, built from the memo alone, with blank boxes and stamp cells
 * to fill in by hand. The second is reference material in seven numbered sections that also draws
 * on the history. Each part is a list of XML blocks in reading order, joined with a section break
 * between them, wrapped as a document and packed into the file. Small helpers turn stored codes
 * and times into display text, and most tables share one total width.
 */
#include "engine/decision_memo/renderer_docx.h"

#include <QDir>
#include <QFileInfo>
#include <QMap>

#include "engine/decision_memo/builder.h"
#include "util/docx/docx_package.h"
#include "util/errors.h"
#include "util/safe_name.h"

namespace varrow::engine {

namespace {

namespace dx = util::docx;

const QString EM_DASH = QStringLiteral("\u2014");
const QString NONE_ENTERED = QStringLiteral("（未入力）");

// A code missing from the table is shown as it is, so a new status or file kind appears raw in the
// document instead of vanishing.
QString label(const QMap<QString, QString>& table, const QString& value) {
    return table.value(value, value);
}

const QMap<QString, QString>& status_labels() {
    static const QMap<QString, QString> t = {
        {QStringLiteral("RECEIVED"), QStringLiteral("受付完了")},
        {QStringLiteral("REQUESTER_WAITING"), QStringLiteral("営業対応待ち")},
        {QStringLiteral("IN_REVIEW"), QStringLiteral("法務審査中")},
        {QStringLiteral("LEGAL_MANAGER_REVIEW"), QStringLiteral("法務責任者確認中")},
        {QStringLiteral("READY_FOR_APPROVAL"), QStringLiteral("決裁依頼準備完了")},
    };
    return t;
}

// Matches by prefix, so whatever follows "status_change" in the stored action gets the same label.
// Other actions need an exact match or are shown raw.
QString action_label(const QString& action) {
    if (action.startsWith(QStringLiteral("status_change"))) return QStringLiteral("ステータス変更");
    static const QMap<QString, QString> t = {
        {QStringLiteral("tamblin_create"), QStringLiteral("案件登録")},
        {QStringLiteral("legal_return"), QStringLiteral("法務返却")},
        {QStringLiteral("sales_resubmit"), QStringLiteral("再提出")},
    };
    return label(t, action);
}

const QMap<QString, QString>& file_kind_labels() {
    static const QMap<QString, QString> t = {
        {QStringLiteral("incoming_draft"), QStringLiteral("初回提出版")},
        {QStringLiteral("legal_redline"), QStringLiteral("法務修正版")},
        {QStringLiteral("resubmit"), QStringLiteral("再提出版")},
    };
    return t;
}

const QMap<QString, QString>& contract_type_labels() {
    static const QMap<QString, QString> t = {
        {QStringLiteral("outsource_contract"), QStringLiteral("業務委託契約")},
    };
    return t;
}

const QMap<QString, QString>& decision_labels() {
    static const QMap<QString, QString> t = {
        {QStringLiteral("approved"), QStringLiteral("承認可")},
        {QStringLiteral("conditional"), QStringLiteral("条件付き承認")},
        {QStringLiteral("rejected"), QStringLiteral("差戻し")},
        {QStringLiteral("pending"), QStringLiteral("保留")},
    };
    return t;
}

// Times are printed in UTC without a zone mark, and seconds are cut off, not rounded.
QString minutes(const QDateTime& t) {
    return t.toUTC().toString(QStringLiteral("yyyy-MM-dd HH:mm"));
}

// When no parsed time is held, the text kept beside it is printed unchanged.
QString history_time(const HistoryTime& t) { return t.time ? minutes(*t.time) : t.text; }

QString upload_time(const HistoryTime& t) {
    if (t.time) return minutes(*t.time);
    // Sixteen characters is the length of "yyyy-MM-dd HH:mm", so an unparsed text in that form
    // loses its seconds and lines up with the parsed times.
    if (!t.text.isEmpty()) return t.text.left(16);
    return EM_DASH;
}

QString or_text(const QString& s, const QString& fallback) { return s.isEmpty() ? fallback : s; }

QString p(const QString& text, int size = 22, bool bold = false,
          dx::Align align = dx::Align::None) {
    return dx::paragraph(text, size, bold, align);
}
QString empty_p() { return p(QString()); }

// A single box as wide as the other grid tables: 11600 is also the sum of the column widths in
// each of them. Keep that sum when changing columns, or the right edges no longer line up.
QString one_cell(const QString& text, int min_height) {
    dx::GridTableOptions o;
    o.fixed_width = true;
    o.min_row_height = min_height;
    return dx::grid_table({{text}}, {11600}, o);
}

// The first row is the header, and `widths` holds one entry per column, in the order of the cells.
QString header_table(const QList<QStringList>& rows, const QList<int>& widths) {
    dx::GridTableOptions o;
    o.header = true;
    return dx::grid_table(rows, widths, o);
}

// Builds the form part. Empty case fields get a visible "not entered" text so that gaps stand out
// on paper, and a risk score of 0 is shown as not yet assessed.
QStringList page1(const DecisionMemoDocument& d) {
    QStringList b;
    b << p(QStringLiteral("契約締結稟議書"), 36, true, dx::Align::Center) << empty_p();

    b << p(QStringLiteral("【案件情報】"), 22, true);
    b << dx::kv_table({
        {QStringLiteral("案件ID"), d.case_id},
        {QStringLiteral("件名"), or_text(d.case_name, NONE_ENTERED)},
        {QStringLiteral("相手方"), or_text(d.counterparty, NONE_ENTERED)},
        {QStringLiteral("契約種別"), d.contract_type.isEmpty()
                                         ? QStringLiteral("（未分類）")
                                         : label(contract_type_labels(), d.contract_type)},
        {QStringLiteral("起案部署"), or_text(d.department_name, NONE_ENTERED)},
        {QStringLiteral("申請者"), or_text(d.requester_name, NONE_ENTERED)},
        {QStringLiteral("リスクスコア"), d.original_score != 0
                                             ? QStringLiteral("%1点").arg(d.original_score)
                                             : QStringLiteral("（未評価）")},
    });
    b << empty_p();

    b << p(QStringLiteral("【契約締結の目的・背景】"), 22, true);
    const QString background = d.background_override.trimmed();
    // Without a background text the box is filled with five line breaks and a larger minimum
    // height, leaving room for handwriting. A given text needs only the smaller minimum.
    b << (background.isEmpty() ? one_cell(QString(5, QLatin1Char('\n')), 1400)
                               : one_cell(background, 800));
    b << empty_p();

    b << p(QStringLiteral("【決裁・コメント】"), 22, true);
    b << dx::kv_table({
        {QStringLiteral("☐ 承認"), QStringLiteral("本契約の締結を承認する")},
        {QStringLiteral("☐ 条件付承認"),
         QStringLiteral("以下の条件を付して承認する（条件・コメントを下欄に記入）")},
        {QStringLiteral("☐ 否認"), QStringLiteral("本契約の締結を承認しない（理由を下欄に記入）")},
    });
    b << one_cell(QString(3, QLatin1Char('\n')), 1000);
    b << empty_p();

    b << p(QStringLiteral("【承認欄】"), 22, true);
    // The ideographic spaces keep gaps between the year, month and day marks where the signer
    // writes the numbers.
    const QString date_cell = QStringLiteral("    年\u3000  月\u3000  日");
    QList<QStringList> stamps = {{QStringLiteral("役割"), QStringLiteral("氏名"),
                                  QStringLiteral("日付"), QStringLiteral("署名 / 捺印")}};
    // One stamp row per role. The literals are plain char strings, hence the UTF-8 conversion; the
    // name and signature cells hold only a line break.
    for (const char* role : {"営業上長", "法務", "決裁者"})
        stamps << QStringList{QString::fromUtf8(role), QStringLiteral("\n"), date_cell,
                              QStringLiteral("\n")};
    dx::GridTableOptions o;
    o.header = true;
    o.fixed_width = true;
    o.min_row_height = 1000;
    b << dx::grid_table(stamps, {1400, 3200, 2400, 4600}, o);
    b << empty_p();

    // Forty box-drawing dashes form the rule above the footer line.
    b << p(QString(40, QChar(0x2500)), 16);
    b << p(QStringLiteral("詳細は次頁および Varrow（%1）を参照").arg(d.case_id), 18);
    return b;
}

// An issue counts as open when its negotiation room says something other than "none". The text is
// trimmed and then compared exactly, so " - " is not residual, while "n/a" in lower case is.
bool is_residual(const MemoJson& issue) {
    const QString room = jtext(issue, "negotiation_room").trimmed();
    static const QStringList none = {QStringLiteral("なし"), QStringLiteral("\u2014"),
                                     QStringLiteral("\u2015"), QStringLiteral("-"),
                                     QStringLiteral("N/A")};
    return !room.isEmpty() && !none.contains(room);
}

QStringList page2(const DecisionMemoDocument& d, const RingiHistoryData& h) {
    QStringList b;
    b << p(QStringLiteral("参考資料（Varrow履歴・リスク評価）"), 32, true, dx::Align::Center);
    // Both values go into one arg call, which fills the places in a single pass. With chained
    // calls, a "%2" inside the case ID would be taken for a placeholder.
    b << p(QStringLiteral("案件ID: %1\u3000件名: %2")
               .arg(d.case_id, or_text(d.case_name, NONE_ENTERED)),
           18, false, dx::Align::Center);
    b << empty_p();

    // Both helpers append to `b` by reference, so the order of calls below is the order in the
    // document.
    const auto heading = [&](const QString& text) { b << p(text, 22, true); };
    const auto none = [&](const QString& text) { b << p(text, 20); };

    heading(QStringLiteral("① リスク評価"));
    // This row is always present and prints a score of 0 as 0 points, unlike the form part. The
    // rows below are added only when their score exists.
    dx::KeyValueRows risk = {
        {QStringLiteral("原始スコア"), QStringLiteral("%1点（%2）")
                                           .arg(d.original_score)
                                           .arg(memo_level_label(d.original_level, false))}};
    if (d.sales_score)
        risk << qMakePair(QStringLiteral("営業見込みスコア"),
                          QStringLiteral("%1点").arg(*d.sales_score));
    if (d.legal_score)
        risk << qMakePair(QStringLiteral("法務承認後スコア"),
                          QStringLiteral("%1点").arg(*d.legal_score));
    // Shown only when improvement is possible: with an original score of 60, a best score of 45
    // gets a row and a best score of 60 does not.
    if (d.best_possible_score && *d.best_possible_score < d.original_score)
        risk << qMakePair(QStringLiteral("努力限界スコア"),
                          QStringLiteral("%1点").arg(*d.best_possible_score));
    b << dx::kv_table(risk) << empty_p();

    heading(QStringLiteral("② ステータス履歴"));
    // An empty history gets a sentence instead of a table holding nothing but its header. The file
    // and issue sections do the same.
    if (h.transition_logs.isEmpty()) {
        none(QStringLiteral("（ステータス遷移履歴なし）"));
    } else {
        QList<QStringList> rows = {{QStringLiteral("日時"), QStringLiteral("操作"),
                                    QStringLiteral("遷移"), QStringLiteral("操作者"),
                                    QStringLiteral("理由")}};
        // Both ends of the transition are labelled separately, so an empty starting status leaves
        // nothing before the arrow.
        for (const RingiTransition& t : h.transition_logs)
            rows << QStringList{history_time(t.occurred_at), action_label(t.action),
                                label(status_labels(), t.from_status) + QStringLiteral(" → ") +
                                    label(status_labels(), t.to_status),
                                t.actor_name, t.reason};
        b << header_table(rows, {2200, 1800, 2600, 1800, 3200});
    }
    b << empty_p();

    heading(QStringLiteral("③ ファイル履歴"));
    if (h.contract_files.isEmpty()) {
        none(QStringLiteral("（ファイル履歴なし）"));
    } else {
        QList<QStringList> rows = {{QStringLiteral("版"), QStringLiteral("ファイル名"),
                                    QStringLiteral("種別"), QStringLiteral("役割"),
                                    QStringLiteral("登録日時")}};
        for (const RingiContractFile& f : h.contract_files)
            rows << QStringList{QString::number(f.version_no), f.file_name,
                                label(file_kind_labels(), f.kind), f.role,
                                upload_time(f.uploaded_at)};
        b << header_table(rows, {800, 4200, 2000, 1400, 3200});
    }
    b << empty_p();

    heading(QStringLiteral("④ 法務指摘事項と対応状況"));
    if (d.key_issues.empty()) {
        none(QStringLiteral("（法務指摘なし）"));
    } else {
        QList<QStringList> rows = {{QStringLiteral("指摘事項"), QStringLiteral("推奨対応"),
                                    QStringLiteral("交渉余地"), QStringLiteral("コメント")}};
        int n = 0;
        for (const MemoJson& issue : d.key_issues) {
            // Lists at most 15 issues: `n` is 15 when the sixteenth is reached, and the loop ends.
            // The residual section below has no such limit, so a later issue can appear there
            // alone.
            if (n++ >= 15) break;
            rows << QStringList{jtext(issue, "issue"), jtext(issue, "recommendation"),
                                jtext(issue, "negotiation_room"), jtext(issue, "comment")};
        }
        b << header_table(rows, {2800, 2800, 1600, 4400});
    }
    b << empty_p();

    heading(QStringLiteral("⑤ 営業対応履歴"));
    // The comment table and the decision table are independent, and either may appear without the
    // other. The "no history" text further down therefore tests both sources.
    if (!d.department_comment.isEmpty())
        b << dx::kv_table({{QStringLiteral("営業/部署コメント"), d.department_comment}})
          << empty_p();
    if (!h.approval_logs.isEmpty()) {
        QList<QStringList> rows = {{QStringLiteral("日時"), QStringLiteral("判断"),
                                    QStringLiteral("判断者"), QStringLiteral("理由")}};
        for (const RingiApproval& a : h.approval_logs)
            rows << QStringList{history_time(a.timestamp), label(decision_labels(), a.decision),
                                a.user, a.reason};
        b << header_table(rows, {2400, 2000, 2000, 5200});
    }
    if (d.department_comment.isEmpty() && h.approval_logs.isEmpty())
        none(QStringLiteral("（対応履歴なし）"));
    b << empty_p();

    heading(QStringLiteral("⑥ 残存リスク"));
    QList<QStringList> residual = {
        {QStringLiteral("リスク項目"), QStringLiteral("交渉余地"), QStringLiteral("根拠")}};
    // Goes through the issues again in stored order, keeping those with room left to negotiate.
    for (const MemoJson& issue : d.key_issues) {
        if (!is_residual(issue)) continue;
        // The comment stands in only when the entry has no "basis" key at all. A basis that is
        // present but empty is printed as an empty cell.
        const bool has_basis = issue.is_object() && issue.contains("basis");
        residual << QStringList{jtext(issue, "issue"), jtext(issue, "negotiation_room"),
                                has_basis ? jtext(issue, "basis") : jtext(issue, "comment")};
    }
    // The list starts with its header row, so a size above 1 means at least one residual issue was
    // found.
    if (residual.size() > 1)
        b << header_table(residual, {3400, 2400, 5800});
    else
        none(QStringLiteral("（残存リスクなし、または全指摘が解消済み）"));
    b << empty_p();

    heading(QStringLiteral("⑦ メタ情報"));
    // A file version of 0, the default in the memo, is printed as unknown. The stale reason
    // appears only when the history is flagged stale.
    b << dx::kv_table({
        {QStringLiteral("生成日時"), minutes(d.generated_at)},
        {QStringLiteral("版番号"), QString::number(d.version_no)},
        {QStringLiteral("対象ファイル"), or_text(d.base_file_name, QStringLiteral("（不明）"))},
        {QStringLiteral("ファイル版"), d.base_file_version == 0
                                           ? QStringLiteral("（不明）")
                                           : QString::number(d.base_file_version)},
        {QStringLiteral("stale 状態"),
         h.is_stale ? QStringLiteral("⚠ 最新ではありません（%1）").arg(h.stale_reason)
                    : QStringLiteral("✓ 最新")},
    });
    b << empty_p();

    b << p(QString(40, QChar(0x2500)), 16);
    b << p(QStringLiteral("Generated by Varrow Tessaline"), 16);
    return b;
}

}  // namespace

// Builds the XML without touching the disk. The break has to sit between the two lists, since in a
// Word document a section's properties close the content that comes before them.
QString ringi_document_xml(const DecisionMemoDocument& doc, const RingiHistoryData& history) {
    QStringList blocks = page1(doc);
    blocks << dx::section_break_paragraph();
    blocks << page2(doc, history);
    return dx::document_xml(blocks);
}

QString render_combined_docx(const DecisionMemoDocument& doc, const QString& output_path,
                             const RingiHistoryData& history) {
    const QFileInfo target(output_path);
    // A relative path is resolved against the current working directory, and the caller gets the
    // absolute path back.
    const QString folder = target.absolutePath();
    // mkpath creates missing parent folders and also succeeds when the folder already exists, so
    // an error here means it could not be made. It is raised before any XML is built.
    if (!QDir().mkpath(folder))
        throw util::Error(QStringLiteral("出力先フォルダを作成できません: %1")
                              .arg(QDir::toNativeSeparators(folder)));
    dx::DocxPackage::single_document(ringi_document_xml(doc, history), true)
        .write(target.absoluteFilePath());
    return target.absoluteFilePath();
}

QString default_ringi_file_name(const QString& case_id, const QDate& local_date) {
    QString name = QStringLiteral("稟議書_%1_%2.docx")
                       .arg(case_id, local_date.toString(QStringLiteral("yyyyMMdd")));
    // Replaces the nine characters Windows forbids in file names, mainly for case IDs that contain
    // them: "A/12" becomes "A_12". Left in, a slash would be read as a folder separator once the
    // name is joined to a path.
    for (const QChar c : QStringLiteral("\\/:*?\"<>|")) name.replace(c, QLatin1Char('_'));
    return util::safe_file_name(name);
}

}  // namespace varrow::engine
