/*
 * Builds the plain-text memo by collecting lines in one list, section after section, and joining
 * them at the end. The sections up to the risks come out for every role; the role then decides
 * whether the system judgment and the decider's comment follow. The judgment comes from the helper
 * above, which puts a recorded decision before any score. Empty fields turn into a dash, a
 * placeholder or a missing line, so the fixed headings stay in place even for a nearly empty memo.
 */
#include "engine/decision_memo/renderer_preview.h"

#include <QStringList>

#include "engine/layer1_intake/apps/approval_summary.h"
#include "engine/decision_memo/builder.h"

namespace varrow::engine {

namespace {

const QString EM_DASH = QStringLiteral("\u2014");

// Only an empty string becomes the dash; a string of blanks passes through as it is.
QString or_dash(const QString& s) { return s.isEmpty() ? EM_DASH : s; }

// A status without a label here is returned unchanged, so it still shows in the text.
QString decision_label(const QString& status) {
    if (status == QLatin1String("approved")) return QStringLiteral("承認");
    if (status == QLatin1String("conditional")) return QStringLiteral("条件付き承認");
    if (status == QLatin1String("rejected")) return QStringLiteral("差戻し");
    return status;
}

// Expects a line without leading blanks, because the match starts at the first character.
bool is_approval_line(const QString& trimmed) {
    return trimmed.startsWith(QStringLiteral("承認理由:")) ||
           trimmed.startsWith(QStringLiteral("承認条件:"));
}

// Returns the verdict and its basis. A recorded decision wins outright, and the scores count only
// when none of the three statuses is set.
std::pair<QString, QString> judgment(const DecisionMemoDocument& d) {
    if (d.approval_status == QLatin1String("approved"))
        return {QStringLiteral("締結可"), QStringLiteral("法務レビュー承認済み")};
    if (d.approval_status == QLatin1String("conditional"))
        return {QStringLiteral("条件付可"), QStringLiteral("法務レビュー: 条件付き承認")};
    if (d.approval_status == QLatin1String("rejected"))
        return {QStringLiteral("見送り"), QStringLiteral("法務レビュー: 差戻し")};
    // Legal's score replaces the original one when there is one; the sales estimate plays no part.
    const qint64 score = d.legal_score.value_or(d.original_score);
    const QString& level = d.original_level;
    // Level or score alone is enough, and the tests run from worst to mildest. Level yellow with
    // score 80 ends here, while level orange with score 20 reaches the next test and gives 条件付可.
    // Reordering the tests would change such mixed cases.
    if (level == QLatin1String("red") || score >= 75)
        return {QStringLiteral("見送り"),
                QStringLiteral("リスクスコア %1点（高リスク）").arg(score)};
    if (level == QLatin1String("orange") || score >= 50)
        return {QStringLiteral("条件付可"),
                QStringLiteral("リスクスコア %1点（要注意） — 交渉・条件確認が必要").arg(score)};
    if (level == QLatin1String("yellow") || score >= 30)
        return {QStringLiteral("条件付可"),
                QStringLiteral("リスクスコア %1点（注意） — 確認事項あり").arg(score)};
    return {QStringLiteral("締結可"), QStringLiteral("リスクスコア %1点（低リスク）").arg(score)};
}

}  // namespace

QString preview_rule() { return QString(50, QChar(0x2500)); }

QString render_ringi_preview(const DecisionMemoDocument& d, const QString& role) {
    const QString rule = preview_rule();
    QStringList L;

    L << rule << QStringLiteral("【件名】")
      << QStringLiteral("  ") + (d.case_name.isEmpty() ? QStringLiteral("(未設定)") : d.case_name)
      << QString();

    L << rule << QStringLiteral("【背景・目的】");
    const QString background = d.background_override.trimmed();
    // Tested after trimming, so a background of blanks and line breaks also counts as not entered.
    if (background.isEmpty()) {
        L << QStringLiteral("  （未入力）");
    } else {
        for (const QString& line : background.split(QLatin1Char('\n')))
            L << QStringLiteral("  ") + line;
    }
    L << QString();

    L << rule << QStringLiteral("【契約概要】")
      << QStringLiteral("  相手方:   ") + or_dash(d.counterparty)
      << QStringLiteral("  契約種別: ") + or_dash(d.contract_type)
      << QStringLiteral("  申請部署: ") + or_dash(d.department_name)
      << QStringLiteral("  申請者:   ") + or_dash(d.requester_name);
    if (!d.base_file_name.isEmpty())
        L << QStringLiteral("  対象文書: %1（版: %2）")
                 .arg(d.base_file_name)
                 .arg(d.base_file_version);
    L << QString();

    L << rule << QStringLiteral("【主なリスクと対応】");
    const QString level = memo_level_label(d.original_level, false);
    if (d.original_score > 0) {
        QString line =
            QStringLiteral("  リスクスコア: %1点（%2）").arg(d.original_score).arg(level);
        // At most one follow-up score is shown, and legal's goes before the sales estimate. With
        // original 60, sales 45 and legal 30 the line ends in "法務確認後 30点".
        if (d.legal_score)
            line += QStringLiteral(" → 法務確認後 %1点").arg(*d.legal_score);
        else if (d.sales_score)
            line += QStringLiteral(" → 営業見込み %1点").arg(*d.sales_score);
        L << line;
    } else {
        L << QStringLiteral("  リスクスコア: 0点（%1）").arg(level);
    }
    L << QString();
    if (d.key_issues.empty()) {
        L << QStringLiteral("  重大なリスク項目なし");
    } else {
        int n = 0;
        for (const MemoJson& issue : d.key_issues) {
            // The number is filled in first, so a "%1" inside the issue text is not taken for a
            // placeholder.
            L << QStringLiteral("  %1. %2").arg(++n).arg(jtext(issue, "issue"));
            const QString rec = jtext(issue, "recommendation");
            if (!rec.isEmpty()) L << QStringLiteral("     対応: ") + rec;
            const QString comment = jtext(issue, "comment");
            if (!comment.isEmpty()) L << QStringLiteral("     備考: ") + comment;
        }
    }
    const QString legal = d.legal_comment.trimmed();
    // The placeholder text counts as no comment, otherwise it would appear as legal's opinion.
    if (!legal.isEmpty() && legal != QStringLiteral("（法務コメントなし）")) {
        QStringList kept;
        for (const QString& line : legal.split(QLatin1Char('\n'))) {
            const QString t = line.trimmed();
            if (t.isEmpty() || is_approval_line(t)) continue;
            kept << QStringLiteral("    ") + t;
        }
        // The heading depends on the kept lines: a comment made up only of approval lines and
        // blanks adds nothing.
        if (!kept.isEmpty()) L << QString() << QStringLiteral("  【法務所見】") << kept;
    }

    if (role.isEmpty()) {
        const auto [verdict, basis] = judgment(d);
        L << QString() << rule << QStringLiteral("【参考：システム分析】")
          << QStringLiteral("  ") + verdict << QStringLiteral("  （根拠: %1）").arg(basis);
    }

    const QString reason = d.approval_reason.trimmed();
    // A reason or a status opens the section; a category alone does not.
    if (role != QLatin1String("approver") && (!reason.isEmpty() || !d.approval_status.isEmpty())) {
        L << QString() << rule << QStringLiteral("【決裁者コメント】");
        if (!d.approval_status.isEmpty())
            L << QStringLiteral("  決裁結果: ") + decision_label(d.approval_status);
        const QString category = d.approval_reason_category.trimmed();
        if (!category.isEmpty())
            L << QStringLiteral("  区分: ") + approval_reason_category_label(category);
        if (!reason.isEmpty()) {
            L << QStringLiteral("  理由:");
            for (const QString& line : reason.split(QLatin1Char('\n'))) {
                const QString t = line.trimmed();
                if (!t.isEmpty()) L << QStringLiteral("    ") + t;
            }
        }
        // Conditions show only beside a conditional decision, even if the field holds text under
        // another status.
        if (!d.approval_conditions.isEmpty() && d.approval_status == QLatin1String("conditional"))
            L << QStringLiteral("  承認条件: ") + d.approval_conditions;
    }

    L << QString() << rule;
    return L.join(QLatin1Char('\n'));
}

}  // namespace varrow::engine
