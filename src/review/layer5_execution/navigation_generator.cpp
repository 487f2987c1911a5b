/*
 * Turns the beginner guides that match a case's risk tags into a docx checklist and marks each tip
 * with how the contract text meets it. generate_navigation collects the tag keys, reads the
 * contract's paragraphs, fetches the guides from BeginnerNavigator and scores the paragraphs
 * against each tip's keyword rule. The decision of the best paragraph passes through
 * decision_style to get its label and colour. Content gathers in a DocxBuilder and reaches the
 * disk only in the final save, so an earlier exception writes no document.
 */
#include "review/layer5_execution/navigation_generator.h"

#include <QDir>

#include "util/docx/docx_reader.h"
#include "util/errors.h"

namespace varrow::review {

namespace docx = util::docx;
using docx::Align;
using docx::Rgb;
using docx::RunFormat;

// The comparison is exact and case-sensitive. Any other value, "No" included, gets the red style,
// so an unexpected decision shows as missing and not as covered.
DecisionStyle decision_style(const QString& decision) {
    if (decision == QLatin1String("Yes")) return {QStringLiteral("規定あり"), Rgb{0, 128, 0}};
    if (decision == QLatin1String("Review"))
        return {QStringLiteral("要確認（修正余地あり）"), Rgb{255, 140, 0}};
    return {QStringLiteral("規定なし（修正必須）"), Rgb{255, 0, 0}};
}

NavigationGenerator::NavigationGenerator(const QString& guide_path) : guide_path_(guide_path) {}

QString NavigationGenerator::generate_navigation(const engine::Case& c, const QString& output_dir,
                                                 const QString& docx_path) const {
    const WorkingInputs in = working_inputs(c, true);
    QStringList tag_keys;
    for (const Json& tag : active_tags_of(in.result)) {
        // Entries that are no objects or have no key cannot select a guide and are passed over.
        if (!tag.is_object()) continue;
        const QString key = text_of(member(tag, "key"));
        if (!key.isEmpty()) tag_keys << key;
    }

    docx::DocxBuilder builder;
    // One font for the three styles used here, so headings and body text match.
    const QString font = QStringLiteral("MS Gothic");
    builder.set_style(QStringLiteral("Normal"), {std::nullopt, std::nullopt, font, {}, std::nullopt});
    builder.set_style(QStringLiteral("Title"), {16.0, true, font, {}, std::nullopt});
    builder.set_style(QStringLiteral("Heading 2"), {12.0, true, font, {}, Rgb{32, 56, 100}});

    // An unreadable contract would mark every point as missing: refuse instead.
    QStringList paragraphs;
    try {
        // Blank paragraphs are dropped once here, since the list is walked again for each tip.
        for (const QString& p : docx::DocxReader::read_paragraphs(docx_path))
            if (!p.trimmed().isEmpty()) paragraphs << p;
    } catch (const std::exception& e) {
        // Reader failures of different types leave as one util::Error that carries both the path
        // and the reason.
        throw util::Error(QStringLiteral("契約書ファイルを読み込めないため、ナビゲーションを作成できません: %1 (%2)")
                              .arg(QDir::toNativeSeparators(docx_path), util::error_text(e)));
    }

    builder.add_paragraph(QStringLiteral("🔰 リーガルチェック・ナビゲーション"), QStringLiteral("Title"))
        .set_alignment(Align::Center);
    builder.add_paragraph()
        .add_run(QStringLiteral("対象案件: ") + c.case_name + QStringLiteral("\n出力日: ") +
                     now().toString(QStringLiteral("yyyy/MM/dd HH:mm")),
                 RunFormat{false, false, 10.0, Rgb{89, 89, 89}})
        .set_alignment(Align::Right);
    builder.add_paragraph();
    builder.add_paragraph().add_run(
        QStringLiteral("本ドキュメントは、対象案件の条件やリスクから抽出された「初心者向けのレビュー観点」を"
                       "まとめたものです。実際の契約書ビューに合わせて重点的に確認してください。"),
        RunFormat{false, false, 10.0, std::nullopt});
    builder.add_paragraph();

    // The navigator is created for each call; the generator itself keeps only the path. An empty
    // list prints the note below, and the loop then adds nothing.
    const QList<GuideEntry> guides = BeginnerNavigator(guide_path_).get_guides_for_tags(tag_keys);
    if (guides.isEmpty())
        builder.add_paragraph().add_run(QStringLiteral("※ 特記すべき初心者向けチェックガイドはありません。"),
                                        RunFormat{false, false, 10.0, std::nullopt});
    for (const GuideEntry& guide : guides) {
        builder.add_paragraph(QStringLiteral("📌 ") + guide.title, QStringLiteral("Heading 2"));
        for (const Json& tip : guide.tips) {
            builder.add_paragraph()
                .set_left_indent_inches(0.2)
                .add_run(QStringLiteral("🔍 ") + text_of(member(tip, "action")), RunFormat{true});
            // A tip without a rule is scored against an empty object, so score_text does not
            // receive null.
            const Json& rule_value = member(tip, "keyword_rule");
            const Json rule = rule_value.is_null() ? Json::object() : rule_value;
            // Starting at 0 with a strict comparison means a paragraph must score above zero to
            // replace "No", and the earliest one wins a tie. Scores 0, 3, 3, 5 take the decision
            // of the second paragraph, then that of the fourth.
            int best = 0;
            QString decision = QStringLiteral("No");
            for (const QString& p : paragraphs) {
                const TextScore s = BeginnerNavigator::score_text(p, rule);
                if (s.score > best) {
                    best = s.score;
                    decision = s.decision;
                }
            }
            // The raw decision and its label are printed together: "Yes" becomes "Yes (規定あり)" in
            // green.
            const DecisionStyle style = decision_style(decision);
            builder.add_paragraph()
                .set_left_indent_inches(0.4)
                .add_run(QStringLiteral("📝 検出された論点: "))
                .add_run(QStringLiteral("%1 (%2)").arg(decision, style.label),
                         RunFormat{true, false, std::nullopt, style.color});
            builder.add_paragraph()
                .set_left_indent_inches(0.4)
                .add_run(QStringLiteral("💡 Next Action: "), RunFormat{true})
                .add_run(text_of(member(tip, "advice")), RunFormat{false, false, 10.0, Rgb{64, 64, 64}});
            const QString clause = text_of(member(tip, "reference_clause"));
            if (!clause.isEmpty())
                builder.add_paragraph()
                    .set_left_indent_inches(0.4)
                    .add_run(QStringLiteral("📖 参考条文例: "), RunFormat{true})
                    .add_run(clause, RunFormat{false, false, 9.0, Rgb{48, 84, 150}});
        }
        builder.add_paragraph();
    }

    // The name depends on the case id alone, with no time in it, so a second run for the same case
    // asks for the same name.
    const QString path =
        output_path(output_dir, QStringLiteral("check_navigation_%1.docx").arg(c.case_id));
    builder.save(path);
    return path;
}

}  // namespace varrow::review
