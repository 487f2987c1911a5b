/*
 * Composes a decision memo from one input record. The entry point copies identity, score and
 * approval fields, then calls private helpers that each derive one section from that same input;
 * no helper reads another's output, so their order is free. Two scores are in play: the 30-second
 * summary and the three options quote the original score, while the recommended plan and the
 * negotiation policy use the legally confirmed score when there is one. Free text that could be
 * long passes through the truncation helper. An entry of the wrong shape among the next actions or
 * checks throws and ends the whole build, whereas odd tags are skipped.
 */
#include "engine/decision_memo/builder.h"

#include <QSet>
#include <QStringList>
#include <stdexcept>

namespace varrow::engine {

namespace {

using J = MemoJson;

// Separates the parts of the department comment, where an ordinary blank would be hard to see
// between Japanese phrases.
const QString IDEO_SPACE = QStringLiteral("\u3000");
const QString EM_DASH = QStringLiteral("\u2014");

// A member as text; the object must be a mapping.
QString field(const J& o, const char* key) {
    // Next actions and checks are read through here, so one bad entry raises std::invalid_argument
    // out of build_document. Active tags are filtered with is_object() instead and don't raise.
    if (!o.is_object())
        throw std::invalid_argument("decision memo input: an entry is not a mapping");
    return jtext(o, key);
}

// `label`, else `key` (only for mappings).
QString tag_label(const J& t) {
    const QString label = jtext(t, "label");
    return label.isEmpty() ? jtext(t, "key") : label;
}

QStringList tag_labels(const J& tags) {
    QStringList out;
    for (const J& t : tags)
        if (t.is_object()) out << tag_label(t);
    return out;
}

// mid() stops at the end of the list, so a list shorter than `n` is joined whole and an empty one
// gives an empty string.
QString first_n(const QStringList& items, int n, const QString& sep) {
    return items.mid(0, n).join(sep);
}

// A missing status matches no code, so callers testing approved, conditional and rejected in turn
// fall through to their rule based on level or score.
bool has_status(const std::optional<QString>& status, const char* code) {
    return status && *status == QLatin1String(code);
}

// The optional is tested, not its value: a legal score of 0 still replaces an original score of
// 80. With neither score the result is 0, which lands in the lowest band of every caller.
qint64 effective_score(const DecisionMemoInput& in) {
    if (in.legal_score) return *in.legal_score;
    return in.original_score.value_or(0);
}

// Joins case, counterparty, level, score, score change, tags and conclusion into one text of at
// most 200 characters. The conclusion stands last, so an overlong text is cut from that end.
QString summary_30s(const DecisionMemoInput& in) {
    const QString counterparty =
        in.counterparty.isEmpty() ? QStringLiteral("相手方未設定") : in.counterparty;
    const qint64 score = in.original_score.value_or(0);
    const QString level = memo_level_label(in.original_level, true);
    QString conclusion;
    // A recorded decision outranks the risk level: an approved case reads as ready to sign even at
    // level red. The level decides only when the status is missing or is none of these three
    // codes.
    if (has_status(in.approval_status, "approved")) {
        conclusion = QStringLiteral("→ 締結可。");
    } else if (has_status(in.approval_status, "conditional")) {
        // Bounded separately so that long conditions don't use up the 200 characters of the whole
        // summary.
        const QString cond = _truncate(in.approval_conditions, 60);
        conclusion = cond.isEmpty() ? QStringLiteral("→ 条件付き承認。")
                                    : QStringLiteral("→ 条件充足後に締結可（%1）。").arg(cond);
    } else if (has_status(in.approval_status, "rejected")) {
        conclusion = QStringLiteral("→ 差戻し。再交渉または見送りを要判断。");
    } else if (in.original_level == QLatin1String("red") ||
               in.original_level == QLatin1String("orange")) {
        conclusion = QStringLiteral("→ 交渉・修正が必要。");
    } else if (in.original_level == QLatin1String("yellow")) {
        conclusion = QStringLiteral("→ 注意事項確認の上、締結可。");
    } else {
        conclusion = QStringLiteral("→ 締結可。");
    }
    QString improvement;
    // A change is quoted only against a positive original score. The legal score hides the sales
    // estimate, which is marked as not yet confirmed by legal.
    if (score > 0) {
        if (in.legal_score)
            improvement = QStringLiteral(" 法務確認後 %1点。").arg(*in.legal_score);
        else if (in.sales_score)
            improvement = QStringLiteral(" 営業見込み %1点（法務未確認）。").arg(*in.sales_score);
    }
    QStringList labels;
    for (const J& t : in.active_tags) {
        if (!t.is_object()) continue;
        labels << tag_label(t);
        // Counts collected labels, not entries visited, so skipped entries don't use up one of the
        // two places.
        if (labels.size() == 2) break;
    }
    const QString tag_note =
        labels.isEmpty() ? QString()
                         : QStringLiteral(" 注意: %1。").arg(labels.join(QStringLiteral(", ")));
    const QString text = in.case_name + QStringLiteral("（") + counterparty +
                         QStringLiteral("）の契約締結稟議。 リスク ") + level +
                         QStringLiteral("（") + QString::number(score) + QStringLiteral("点）。") +
                         improvement + tag_note + QLatin1Char(' ') + conclusion;
    return _truncate(text.trimmed(), 200);
}

QString department_comment(const DecisionMemoInput& in) {
    QStringList parts;
    if (!in.requester_name.isEmpty()) parts << QStringLiteral("申請者: ") + in.requester_name;
    if (!in.department_name.isEmpty()) parts << QStringLiteral("部署: ") + in.department_name;
    // Counts of zero are left out rather than printed, so a case with no names and no counts gets
    // the fixed note below.
    if (in.declared_count > 0) parts << QStringLiteral("営業改善申告: %1件").arg(in.declared_count);
    if (in.accepted_count > 0) parts << QStringLiteral("法務承認済み: %1件").arg(in.accepted_count);
    return parts.isEmpty() ? QStringLiteral("（部署コメントなし）") : parts.join(IDEO_SPACE);
}

// One accepted record is enough, even if other records of the same tag are still open.
bool tag_accepted(const DecisionMemoInput& in, const QString& tag) {
    for (const GatewayCheckRecord& r : in.gateway_actions)
        if (r.tag_key == tag && r.legal_status == LegalStatus::ACCEPTED) return true;
    return false;
}

// Collects issues in order of priority: next actions, then active tags not yet covered, then
// checks if both gave nothing. `seen` holds the tags already used, so the first entry for a tag
// wins. Actions on tags a, a, b with active tags a, c give the issues a, b, c.
J key_issues(const DecisionMemoInput& in) {
    J issues = J::array();
    QSet<QString> seen;
    for (const J& a : in.next_actions) {
        const QString tag = field(a, "tag");
        if (seen.contains(tag)) continue;
        seen.insert(tag);
        QString title = jtext(a, "title");
        if (title.isEmpty()) title = tag;
        // Acceptance is looked up by tag, so it settles the issue as a whole: the status becomes
        // done and the remaining risk a dash.
        const bool done = tag_accepted(in, tag);
        QString comment = jtext(a, "ask");
        if (comment.isEmpty()) comment = jtext(a, "fallback");
        issues.push_back(
            key_issue(title, done ? QStringLiteral("対応済み") : QStringLiteral("要対応"),
                      done ? EM_DASH : QStringLiteral("あり"), _truncate(comment, 80)));
    }
    for (const J& t : in.active_tags) {
        if (!t.is_object()) continue;
        const QString key = jtext(t, "key");
        // A tag without a key can't be compared with `seen`, so it is left out instead of risking
        // a duplicate.
        if (key.isEmpty() || seen.contains(key)) continue;
        seen.insert(key);
        issues.push_back(
            key_issue(tag_label(t), QStringLiteral("確認要"), QStringLiteral("要確認"), QString()));
    }
    if (issues.empty()) {
        int n = 0;
        for (const J& c : in.checks) {
            // `n` counts the checks visited, not the issues made. Of five checks whose second has
            // a blank label, the first and third are listed and the loop ends at the fourth.
            if (n++ >= 3) break;
            const QString label = field(c, "label");
            if (label.isEmpty()) continue;
            issues.push_back(key_issue(label, QStringLiteral("確認要"), EM_DASH,
                                       _truncate(jtext(c, "advice"), 80)));
        }
    }
    // The cap comes after collecting, so active tags show up only when the next actions yield
    // fewer than three issues.
    J out = J::array();
    for (std::size_t i = 0; i < issues.size() && i < 3; ++i) out.push_back(issues[i]);
    return out;
}

// The decision comes first, then the effective score: up to 40 is plan A, 41 to 70 plan B, above
// that plan C. An original score of 80 with a legal score of 35 and no decision therefore
// recommends plan A. The letters must agree with the titles set in options().
QString recommended_plan(const DecisionMemoInput& in) {
    if (has_status(in.approval_status, "approved"))
        return QStringLiteral("案A：原案ベースで進める");
    if (has_status(in.approval_status, "conditional"))
        return QStringLiteral("案B：修正交渉の上で進める（条件付き承認）");
    if (has_status(in.approval_status, "rejected")) return QStringLiteral("案C：見送り / 再設計");
    const qint64 s = effective_score(in);
    if (s <= 40) return QStringLiteral("案A：原案ベースで進める");
    if (s <= 70) return QStringLiteral("案B：修正交渉の上で進める");
    return QStringLiteral("案C：見送り / 再設計");
}

QStringList check_labels(const J& checks) {
    QStringList out;
    for (const J& c : checks) {
        const QString label = field(c, "label");
        if (!label.isEmpty()) out << label;
    }
    return out;
}

// Writes the three options straight into `doc`. Option C is fixed text, option A varies only in
// its risk, and option B adapts its summary and action to what is known about the case.
void options(const DecisionMemoInput& in, DecisionMemoDocument& doc) {
    const qint64 score = in.original_score.value_or(0);
    const QStringList tags = tag_labels(in.active_tags);
    const QString risk_summary =
        tags.isEmpty() ? QStringLiteral("重大リスクなし") : first_n(tags, 3, QStringLiteral("、"));
    const QStringList checks = check_labels(in.checks);
    const QString improvement =
        checks.isEmpty() ? QStringLiteral("なし") : first_n(checks, 3, QStringLiteral("、"));

    doc.option_a.title = QStringLiteral("案A：原案受容");
    doc.option_a.summary = QStringLiteral("現契約条件で締結。運用面でリスク管理。");
    doc.option_a.action = QStringLiteral("契約管理台帳登録・モニタリング体制確認");
    // Based on the original score, since option A means signing the contract unchanged. Tags are
    // named only from 60 up: 72 lists up to three of them, 45 gives just the score as a minor
    // risk.
    if (score >= 60)
        doc.option_a.risk = risk_summary + QStringLiteral("（%1点）が残存。運用負荷高").arg(score);
    else if (score >= 30)
        doc.option_a.risk = QStringLiteral("軽微なリスク（%1点）。運用対応で管理可能").arg(score);
    else
        doc.option_a.risk = QStringLiteral("リスク軽微（%1点）").arg(score);
    doc.option_a.decision_point = QStringLiteral("残存リスクを許容できるか");

    doc.option_b.title = QStringLiteral("案B：修正交渉");
    // The most specific source wins: approval conditions, then checks, then tags, then a generic
    // text. A conditional approval with no conditions written down falls through to the checks.
    if (has_status(in.approval_status, "conditional") && !in.approval_conditions.isEmpty()) {
        doc.option_b.summary =
            QStringLiteral("承認条件を充足する修正交渉: ") + _truncate(in.approval_conditions, 80);
        doc.option_b.action = QStringLiteral("承認条件の充足確認後に締結");
    } else if (!checks.isEmpty()) {
        doc.option_b.summary = QStringLiteral("以下を交渉し修正: ") + improvement;
        doc.option_b.action = QStringLiteral("相手方と %1 について協議").arg(improvement);
    } else if (!tags.isEmpty()) {
        doc.option_b.summary = QStringLiteral("リスク項目を交渉: ") + risk_summary;
        doc.option_b.action = risk_summary + QStringLiteral(" の条項修正を要求");
    } else {
        doc.option_b.summary = QStringLiteral("条件面の微調整を行い締結");
        doc.option_b.action = QStringLiteral("主要条項の文言修正を提案");
    }
    doc.option_b.risk = QStringLiteral("交渉不調・スケジュール遅延の可能性");
    doc.option_b.decision_point = QStringLiteral("交渉範囲と許容期間");

    doc.option_c.title = QStringLiteral("案C：見送り");
    doc.option_c.summary = QStringLiteral("リスク許容不可の場合、取引条件を再設計または見送り。");
    doc.option_c.action = QStringLiteral("代替先検討・スキーム変更・条件全面見直し");
    doc.option_c.risk = QStringLiteral("ビジネス機会喪失");
    doc.option_c.decision_point = QStringLiteral("取引の必要性と代替手段");
}

// Builds up to four lines: points to negotiate, checks to raise, approval conditions and a policy.
// The first three appear only when they have content; the policy line is added in every case, so
// the result is not empty.
QString negotiation_strategy(const DecisionMemoInput& in) {
    QStringList lines;
    QStringList labels;
    for (const J& t : in.active_tags) {
        if (!t.is_object()) continue;
        // Only a tag's own label is used here; unlike tag_label(), there is no fallback to the
        // key.
        const QString label = jtext(t, "label");
        if (!label.isEmpty()) labels << label;
    }
    if (!labels.isEmpty())
        lines << QStringLiteral("■ 交渉ポイント: ") + first_n(labels, 3, QStringLiteral(", "));
    QStringList pending;
    for (const J& c : in.checks) {
        const QString label = field(c, "label");
        if (label.isEmpty()) continue;
        const QString id = jtext(c, "id");
        bool accepted = false;
        // Matches on the check's id, not on its tag as key_issues() does, so accepting one check
        // leaves others under the same tag pending.
        for (const GatewayCheckRecord& r : in.gateway_actions)
            if (r.check_id == id && r.legal_status == LegalStatus::ACCEPTED) accepted = true;
        if (!accepted) pending << label;
    }
    if (!pending.isEmpty())
        lines << QStringLiteral("■ 相手方に確認: ") + first_n(pending, 3, QStringLiteral(", "));
    if (!in.approval_conditions.isEmpty())
        lines << QStringLiteral("■ 承認条件（必須）: ") + _truncate(in.approval_conditions, 100);
    // These bands are separate from those in recommended_plan(). A score of 72 recommends plan C
    // there but gets the middle policy here, as the strictest one starts at 75.
    const qint64 s = effective_score(in);
    if (s >= 75)
        lines << QStringLiteral(
            "■ 方針: "
            "修正必須。条項変更を前提に交渉し、相手が応じない場合は代替案を提示してください。");
    else if (s >= 50)
        lines << QStringLiteral(
            "■ 方針: 優先度の高い項目から交渉。相手方の反応を見て譲歩ラインを判断してください。");
    else if (s >= 30)
        lines << QStringLiteral("■ 方針: 確認事項を相手方に伝え、回答を得た上で進めてください。");
    else
        lines << QStringLiteral("■ 方針: 大きなリスクなし。通常手順で締結を進めてください。");
    return lines.join(QLatin1Char('\n'));
}

}  // namespace

QString _truncate(const QString& text, int max_len, const QString& suffix) {
    if (text.isEmpty()) return QString();
    QString t = text;
    // The pair has to go first; replacing the single characters first would turn one Windows line
    // break into two blanks.
    t.replace(QStringLiteral("\r\n"), QStringLiteral(" "));
    t.replace(QLatin1Char('\n'), QLatin1Char(' '));
    t.replace(QLatin1Char('\r'), QLatin1Char(' '));
    t = t.trimmed();
    // Characters, not UTF-16 units: an emoji counts once and is never cut in half.
    const QList<uint> chars = t.toUcs4();
    if (chars.size() <= max_len) return t;
    // The suffix counts towards the limit: 12 characters with a limit of 10 become 9 plus "…". If
    // the suffix alone exceeds the limit, nothing of the text is kept and the suffix is returned
    // whole.
    const int keep = std::max(0, max_len - static_cast<int>(suffix.toUcs4().size()));
    return QString::fromUcs4(reinterpret_cast<const char32_t*>(chars.constData()), keep) + suffix;
}

// The match is case-sensitive and expects lower-case codes. "critical" comes back as "CRITICAL"
// when `upper_unknown` is set and unchanged otherwise.
QString memo_level_label(const QString& level, bool upper_unknown) {
    if (level == QLatin1String("green")) return QStringLiteral("GREEN（低リスク）");
    if (level == QLatin1String("yellow")) return QStringLiteral("YELLOW（注意）");
    if (level == QLatin1String("orange")) return QStringLiteral("ORANGE（要注意）");
    if (level == QLatin1String("red")) return QStringLiteral("RED（高リスク）");
    return upper_unknown ? level.toUpper() : level;
}

DecisionMemoDocument build_document(const DecisionMemoInput& in, qint64 version_no) {
    DecisionMemoDocument doc;
    doc.case_id = in.case_id;
    doc.case_name = in.case_name;
    doc.counterparty = in.counterparty;
    doc.department_name = in.department_name;
    doc.requester_name = in.requester_name;
    doc.contract_type = in.contract_type;
    // A missing original score becomes 0 here, so the document can't tell the two apart. The
    // sales, legal and best possible scores are handed over as the input holds them.
    doc.original_score = in.original_score.value_or(0);
    doc.original_level = in.original_level;
    doc.sales_score = in.sales_score;
    doc.legal_score = in.legal_score;
    doc.best_possible_score = in.best_possible_score;
    doc.base_file_name = in.active_file_name;
    doc.base_file_version = in.active_file_version;
    doc.approval_status = in.approval_status.value_or(QString());
    doc.approval_reason = in.approval_reason;
    doc.approval_reason_category = in.approval_reason_category;
    doc.background_override = in.background_override;
    doc.approval_conditions = in.approval_conditions;
    // The one value not derived from the arguments: two builds of the same input differ in this
    // time.
    doc.generated_at = QDateTime::currentDateTimeUtc();
    doc.version_no = version_no;

    doc.summary_30s = summary_30s(in);
    doc.department_comment = department_comment(in);
    doc.legal_comment = in.legal_comment_for_sales.trimmed();
    doc.key_issues = key_issues(in);
    doc.recommended_plan = recommended_plan(in);
    options(in, doc);
    doc.negotiation_strategy = negotiation_strategy(in);
    return doc;
}

}  // namespace varrow::engine
