#include "review/layer5_execution/handover_generator.h"

#include <QSet>

#include "util/docx/docx_builder.h"
#include "util/errors.h"

namespace varrow::review {

namespace docx = util::docx;
using docx::Align;
using docx::Rgb;
using docx::RunFormat;

namespace {

const Rgb GREY{128, 128, 128};

// Falls back only when the setting is absent or null. An empty string in the template is kept, so
// a template can blank a title on purpose; first_text below skips empty strings as well.
QString setting_text(const Json& map, const char* key, const QString& fallback) {
    const Json& v = member(map, key);
    return v.is_null() ? fallback : text_of(v);
}

// Tries the keys in the order given, so the caller's order is the priority: {"title", "tag"} shows
// the tag only when the title is missing or empty.
QString first_text(const Json& map, std::initializer_list<const char*> keys,
                   const QString& fallback = QString()) {
    for (const char* k : keys) {
        const QString v = text_of(member(map, k));
        if (!v.isEmpty()) return v;
    }
    return fallback;
}

// Thin layer over the builder that appends at the end of the document. It holds only a reference,
// so the builder must outlive it.
class Writer {
  public:
    explicit Writer(docx::DocxBuilder& b) : b_(b) {}
    // Returns the new paragraph so that callers can chain alignment or shading onto it.
    docx::DocxParagraph& line(const QString& text = QString(), const RunFormat& f = {}) {
        docx::DocxParagraph& p = b_.add_paragraph();
        // Plain empty text adds no run and leaves a bare blank paragraph; empty text with
        // formatting still gets a run that carries the format.
        if (!text.isEmpty() || f.bold || f.italic || f.size_pt || f.color) p.add_run(text, f);
        return p;
    }
    void styled(const QString& text, const QString& style) { b_.add_paragraph(text, style); }
    void empty() { b_.add_paragraph(); }
    // A shaded paragraph in normal style, not a Word heading style. The text is white, so the fill
    // has to be dark enough to read it against.
    void section_heading(const QString& text, const QString& fill) {
        line(text, RunFormat{true, false, 12.0, Rgb{255, 255, 255}})
            .set_alignment(Align::Left)
            .set_shading(fill);
    }
    docx::DocxBuilder& builder() { return b_; }

  private:
    docx::DocxBuilder& b_;
};

}  // namespace

HandoverGenerator::HandoverGenerator(const QString& template_path, const QString& rules_path)
    : data_(TemplateData::load(template_path, QStringLiteral("handover_templates.yaml"), rules_path)) {}

QString HandoverGenerator::generate_handover(const engine::Case& c,
                                             const QString& output_dir) const {
    // Loading accepts any tree that parses, such as a list, so the shape is checked here, before
    // any output exists.
    if (!data_.document.is_object())
        throw util::Error(
            QStringLiteral("引継ぎテンプレートがマッピングではありません: %1").arg(data_.path));
    const Json settings = object_or_empty(member(data_.document, "handover_settings"));
    const Json sections = object_or_empty(member(settings, "sections"));
    // With false, a payload that is an empty mapping still replaces the case's answers and result.
    // The two references below point into this object, which therefore has to stay alive for the
    // whole method.
    const WorkingInputs in = working_inputs(c, false);
    const Json& answers = in.answers;
    const Json& result = in.result;
    // The clock is read once, so the date printed in the memo and the timestamp in the file name
    // cannot disagree, even around midnight.
    const QDateTime at = now();

    docx::DocxBuilder builder;
    const QString font = QStringLiteral("Yu Gothic");
    builder.set_style(QStringLiteral("Heading 1"), {16.0, true, font, font, std::nullopt});
    builder.set_style(QStringLiteral("Heading 2"), {12.0, true, font, font, std::nullopt});
    builder.set_style(QStringLiteral("Normal"), {10.0, std::nullopt, font, font, std::nullopt});
    Writer w(builder);

    // Title block.
    w.line(setting_text(settings, "title", QStringLiteral("運用引継ぎメモ")), {true, false, 20.0, {}})
        .set_alignment(Align::Center);
    w.line(QStringLiteral("対象案件: ") +
               (c.case_name.isEmpty() ? QStringLiteral("名称未設定") : c.case_name),
           {false, false, 12.0, {}})
        .set_alignment(Align::Center);
    w.line(QStringLiteral("作成日: ") + at.toString(QStringLiteral("yyyy年MM月dd日")),
           {false, false, 9.0, {}})
        .set_alignment(Align::Right);
    w.empty();

    const QString header_bg = setting_text(settings, "header_bg_color", QStringLiteral("4472C4"));

    // Fact sheet.
    w.section_heading(setting_text(sections, "case_info", QStringLiteral("契約概要")), header_bg);
    // Accepts nested answers (a "common" mapping) as well as flat ones with contract_type at the
    // top level. When neither is there, the rows built from it show the "not entered" text.
    const Json common = answers_section(answers, "common", "contract_type");
    const Json facts = answers_section(answers, "case_meta", "case_name");
    // first_answer takes pointers, so the case's own fields need named values that live until the
    // rows are built.
    const Json name = util::jstr(c.case_name), party = util::jstr(c.counterparty),
               dept = util::jstr(c.department_name), requester = util::jstr(c.requester_name);
    // The second key is used when the first is empty or "unknown": our_role "unknown" with
    // power_balance filled in shows the label of power_balance.
    auto mapped = [&](const char* key, const char* second = nullptr) {
        return second ? first_answer({&member(common, key), &member(common, second)}, true)
                      : first_answer({&member(common, key)}, true);
    };
    // For the first four rows the case's own field wins over the answers in case_meta. These are
    // shown unmapped because they are free text, while the rows after them go through the value
    // labels.
    const QList<QPair<QString, QString>> rows = {
        {QStringLiteral("案件名"),
         first_answer({&name, &member(facts, "case_name"), &member(facts, "title")}, false)},
        {QStringLiteral("相手方名称"),
         first_answer({&party, &member(facts, "counterparty_name"), &member(facts, "party_name")},
                      false)},
        {QStringLiteral("依頼部署"), first_answer({&dept, &member(facts, "department_name")}, false)},
        {QStringLiteral("依頼者"), first_answer({&requester, &member(facts, "requester_name")}, false)},
        {QStringLiteral("契約類型"), mapped("contract_type", "type")},
        {QStringLiteral("当社立場"), mapped("our_role", "power_balance")},
        {QStringLiteral("金額規模"), mapped("amount_range")},
        {QStringLiteral("契約期間"), mapped("term_type")},
        {QStringLiteral("緊急度"), mapped("urgency")},
        {QStringLiteral("雛形"), mapped("template_source")},
    };
    // The table takes its height from the list, so a new fact needs only a new entry above.
    docx::DocxTable& sheet =
        builder.add_table(static_cast<int>(rows.size()), 2, QStringLiteral("Table Grid"));
    for (int r = 0; r < rows.size(); ++r) {
        sheet.set_text(r, 0, rows[r].first);
        sheet.set_text(r, 1, rows[r].second);
    }
    w.empty();

    // Operating rules.
    w.section_heading(setting_text(sections, "action_guide", QStringLiteral("現場運用ルール")),
                      header_bg);
    w.styled(QStringLiteral("■ 次のアクション（ToDo）"), QStringLiteral("Heading 2"));
    const Negotiation negotiation(answers);
    const Json& groups = negotiation.groups;
    // Tags already covered by a group; the remaining checks are filtered against it so that one
    // issue is not listed twice.
    QSet<QString> handled;
    bool wrote = false;
    if (!negotiation.checked_ids.empty()) {
        w.line(QStringLiteral("本案件の交渉目標（指示）"), {true});
        for (const QString& label : negotiation.checked_labels()) w.line(QStringLiteral("  ✅ ") + label);
        w.empty();
        wrote = true;
    }
    if (!groups.empty()) {
        for (const Json& group : groups) {
            const QString tag = text_of(member(group, "tag"));
            // Empty tags stay out of the set, since they would otherwise make unrelated checks
            // without a tag count as handled.
            if (!tag.isEmpty()) handled.insert(tag);
            w.line(QStringLiteral("・") + first_text(group, {"title", "tag"}, QStringLiteral("論点")).trimmed());
            const Json actions = list_or_empty(member(group, "actions"));
            // At most three actions per group, matching the three distinct marks ①, ② and ③ of
            // action_mark.
            for (size_t i = 0; i < actions.size() && i < 3; ++i) {
                w.line(QStringLiteral("  %1 %2").arg(action_mark(static_cast<qsizetype>(i)),
                                                     text_of(member(actions[i], "ask")).trimmed()));
                const QString fallback = text_of(member(actions[i], "fallback"));
                if (!fallback.isEmpty()) w.line(QStringLiteral("     └ 代替案: ") + fallback);
            }
        }
        w.empty();
        wrote = true;
    }
    // Has to run after the group loop has filled handled. The pointers lead into negotiation,
    // which must not be changed or destroyed while they are in use.
    const QList<const Json*> remaining = negotiation.remaining(handled);
    if (!remaining.isEmpty()) {
        for (qsizetype i = 0; i < remaining.size(); ++i) {
            const QString tag = text_of(member(*remaining[i], "tag"));
            if (!tag.isEmpty()) handled.insert(tag);
            const QString label = text_of(member(*remaining[i], "label")).trimmed();
            if (!label.isEmpty())
                w.line(QStringLiteral("  %1 %2").arg(action_mark(i), label));
        }
        w.empty();
        wrote = true;
    }
    // Fetched outside the fallback because the risk list below needs the tags too, and keeps
    // pointers into this copy.
    const Json tags = active_tags_of(result);
    // Last resort: one item per active tag that has a recommendation in the dictionary. Tags
    // without one are passed over, and if that leaves nothing, wrote stays false and the notice
    // below is written.
    if (!wrote) {
        bool any = false;
        for (const Json& tag : tags) {
            const QString key = text_of(member(tag, "key"));
            if (handled.contains(key)) continue;
            const QString recommendation = data_.dictionary.value(key).recommendation;
            if (recommendation.isEmpty()) continue;
            w.line(QStringLiteral("・") + first_text(tag, {"label", "name"}, key) +
                   QStringLiteral(" への対応"));
            w.line(QStringLiteral("  ① ") + recommendation);
            any = true;
        }
        if (any) w.empty();
        wrote = any;
    }
    if (!wrote) {
        w.line(QStringLiteral("※ 特記すべき運用対応項目はありません。"));
        w.empty();
    }
    // Advice text takes the place of the notice, which needs both no advice and no issue groups.
    if (!c.llm_advice.isEmpty()) {
        w.styled(QStringLiteral("■ AIリーガルアドバイス"), QStringLiteral("Heading 2"));
        w.line(c.llm_advice);
        w.empty();
    } else if (groups.empty()) {
        w.line(QStringLiteral("※ 特記すべき運用ルールはありません。"));
        w.empty();
    }

    // Risk list.
    w.section_heading(setting_text(sections, "risk_alert", QStringLiteral("地雷リスト")),
                      QStringLiteral("C00000"));
    if (tags.empty()) {
        w.line(QStringLiteral("※ 特に重大なリスク条項は検出されませんでした（特になし）。"));
        w.empty();
    } else {
        // Levels are matched as lower-case substrings, so "HIGH" and "high risk" both count as
        // high. The lists hold pointers into tags and keep its order.
        QList<const Json*> high_mid, low;
        for (const Json& tag : tags) {
            const QString level = text_of(member(tag, "level")).toLower();
            if (level.contains(QLatin1String("high")) || level.contains(QLatin1String("mid")))
                high_mid.append(&tag);
            else if (level.contains(QLatin1String("low")))
                low.append(&tag);
        }
        // If no tag has a recognised level, all of them go into the main list, so that the risks
        // still appear in the memo.
        if (high_mid.isEmpty() && low.isEmpty())
            for (const Json& tag : tags) high_mid.append(&tag);
        for (const Json* tag : high_mid) {
            QString level = text_of(member(*tag, "level")).toLower();
            // An empty level can only arrive through the fallback above; it is shown as high, the
            // more cautious choice.
            if (level.isEmpty()) level = QStringLiteral("high");
            // High is tested first, so "mid-high" turns red. A level that is neither, again only
            // from the fallback, gets the yellow mark and the default text colour.
            const bool high = level.contains(QLatin1String("high"));
            RunFormat f{true};
            if (high) f.color = Rgb{156, 0, 6};
            else if (level.contains(QLatin1String("mid"))) f.color = Rgb{204, 102, 0};
            const QString tag_name = first_text(*tag, {"name", "label"}, QStringLiteral("不明なタグ"));
            w.line((high ? QStringLiteral("🔴") : QStringLiteral("🟡")) + u' ' + tag_name, f);
            // The dictionary is looked up by key, or by the tag's name when it has no key. An
            // unknown key gives an empty entry and so no extra lines.
            const QString key = first_text(*tag, {"key", "name"});
            const TagDictionaryEntry entry = data_.dictionary.value(key);
            // The tag's own text wins as soon as the member exists, even when null or empty:
            // "description": "" suppresses the dictionary's description. The same rule holds for
            // counter_offer below.
            const QString description = tag->contains("description")
                                            ? text_of(member(*tag, "description"))
                                            : entry.description;
            if (!description.isEmpty())
                w.line(QStringLiteral("  ") + description, {false, false, 9.0, Rgb{89, 89, 89}});
            const QString recommendation = tag->contains("counter_offer")
                                               ? text_of(member(*tag, "counter_offer"))
                                               : entry.recommendation;
            if (!recommendation.isEmpty())
                w.line(QStringLiteral("  └ 推奨対応: ") + recommendation,
                       {false, false, 9.0, Rgb{68, 114, 196}});
            w.empty();
        }
        // Low risks are only named, in one comma-separated line without descriptions or
        // recommendations.
        if (!low.isEmpty()) {
            w.line(QString(30, QChar(0x2501)), {false, false, 8.0, {}});
            w.line(QStringLiteral("※ 以下は低リスク項目:"), {false, true, 9.0, {}});
            QStringList names;
            for (const Json* tag : low) names << first_text(*tag, {"name", "label"});
            QString joined = names.join(QStringLiteral(", "));
            if (joined.isEmpty()) joined = QStringLiteral("（特になし）");
            w.line(joined, {false, false, 9.0, GREY});
            w.empty();
        }
    }

    // Comment box.
    w.section_heading(setting_text(sections, "legal_comments", QStringLiteral("法務担当者コメント欄")),
                      header_bg);
    w.line(QStringLiteral("※ 以下は法務担当者が現場への追加指示を記入するための欄です。"),
           {false, true, 9.0, {}});
    docx::DocxTable& box = builder.add_table(1, 1, QStringLiteral("Table Grid"));
    box.set_text(0, 0, QStringLiteral("\n\n\n\n"));
    box.set_dotted_borders(0, 0);

    // Footer.
    w.empty();
    w.line(QString(50, QChar(0x2500)), {false, false, 8.0, {}}).set_alignment(Align::Center);
    for (const Json& d : list_or_empty(member(settings, "disclaimers")))
        w.line(text_of(d), {false, false, 8.0, GREY}).set_alignment(Align::Center);

    // The folder must exist before save opens the file in it.
    make_output_folder(output_dir);
    // Both placeholders are filled by one arg() call, so a case name that contains "%1" is not
    // itself expanded. A case "A/B" ends up as "A_B" in the name.
    const QString path = output_path(
        output_dir, QStringLiteral("%1_%2_引継ぎ資料.docx")
                        .arg(at.toString(QStringLiteral("yyyyMMdd_HHmmss")),
                             replace_path_characters(c.case_name)));
    builder.save(path);
    return path;
}

}  // namespace varrow::review
