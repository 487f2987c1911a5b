/*
 * Builds the approval-request memo as a list of WordprocessingML fragments and writes them out as
 * one docx file. The constructor loads the template and the tag dictionary into data_, and
 * generate_memo reads both and appends to body in reading order, so moving a statement moves its
 * text on the page. The case, summary, issues, advice and comment blocks appear only when the
 * template's sections mapping has their key; the title, the action list and the disclaimers do not
 * depend on it. The action list is a chain of fallbacks: negotiation goals, groups and remaining
 * points come first, and dictionary recommendations serve only when there are none of those.
 */
#include "review/layer5_execution/memo_generator.h"

#include <QSet>

#include "util/docx/docx_package.h"
#include "util/errors.h"

namespace varrow::review {

namespace docx = util::docx;

// The keys are upper case because generate_memo upper-cases the level before the lookup. A level
// without an entry is printed as it is.
const QHash<QString, QString> LEVEL_MAP = {
    {"RED", "高リスク (RED)"},
    {"ORANGE", "中リスク (ORANGE)"},
    {"YELLOW", "低リスク (YELLOW)"},
    {"GREEN", "安全 (GREEN)"},
};

// Looked up first by a tag's key and then by its name. A hit replaces the label that came with the
// result, but only in the issues table.
const QHash<QString, QString> TAG_NAME_MAP = {
    {"template_theirs", "相手方ひな形"},
    {"power_they_stronger", "相手優位"},
    {"unknown_exists", "未確定事項あり"},
    {"urgency_rush", "特急（3日以内）"},
};

namespace {

// Shared by the key-value tables and the risk-tag grid, so that the columns line up down the page.
// The grid rows must therefore keep two cells.
const QList<int> MEMO_WIDTHS = {3000, 8600};

QString p(const QString& text, int size = 22, bool bold = false,
          docx::Align align = docx::Align::None) {
    return docx::paragraph(text, size, bold, align);
}
QString empty() { return p(QString()); }

QString kv(const docx::KeyValueRows& rows) { return docx::kv_table(rows, MEMO_WIDTHS); }

// Only a null value takes the fallback. An empty string in the template counts as set, so a
// template can blank a text on purpose.
QString setting_text(const Json& settings, const char* key, const QString& fallback) {
    const Json& v = member(settings, key);
    return v.is_null() ? fallback : text_of(v);
}

}  // namespace

MemoGenerator::MemoGenerator(const QString& template_path, const QString& rules_path)
    : data_(TemplateData::load(template_path, QStringLiteral("memo_templates.yaml"), rules_path)) {}

// Works in three stages: check the template, gather the fragments, write the package. An exception
// in the first two leaves no folder and no file behind.
QString MemoGenerator::generate_memo(const engine::Case& c, const QString& output_dir) const {
    if (!data_.document.is_object() || !member(data_.document, "ringi_settings").is_object())
        throw util::Error(QStringLiteral("稟議テンプレートの ringi_settings がマッピングではありません: %1")
                              .arg(data_.path));
    // settings and placeholders are references into data_.document, which stays unchanged during
    // this const method; sections is a local object.
    const Json& settings = member(data_.document, "ringi_settings");
    // Without a usable sections mapping the contains() tests below find no key, and the memo
    // shrinks to title, actions and disclaimers instead of failing.
    const Json sections = object_or_empty(member(settings, "sections"));
    const Json& placeholders = member(settings, "placeholders");
    const QString not_entered = setting_text(placeholders, "not_entered", QStringLiteral("（未入力）"));
    const QString no_issues = setting_text(placeholders, "no_issues", QStringLiteral("特になし"));
    auto heading = [&](const char* key) { return p(text_of(member(sections, key)), 22, true); };

    const WorkingInputs in = working_inputs(c, true);
    const Json& answers = in.answers;
    const Json& result = in.result;
    const Json tags = active_tags_of(result);

    QStringList body;
    body << p(setting_text(settings, "title", QStringLiteral("稟議書")), 32, true, docx::Align::Center)
         << empty();

    if (sections.contains("case_info")) {
        const Json common = answers_section(answers, "common", "contract_type");
        const Json facts = answers_section(answers, "case_meta", "case_name");
        // first_answer takes pointers, so these values need named objects that live until the call
        // is over. The case's own fields are listed ahead of the answers, which makes the answers
        // the substitute.
        const Json name = util::jstr(c.case_name), party = util::jstr(c.counterparty),
                   dept = util::jstr(c.department_name), requester = util::jstr(c.requester_name);
        body << heading("case_info")
             << kv({{QStringLiteral("案件名"),
                     first_answer({&name, &member(facts, "case_name"), &member(facts, "title")}, false)},
                    {QStringLiteral("相手方"),
                     first_answer({&party, &member(facts, "counterparty_name"),
                                   &member(facts, "party_name")},
                                  false)},
                    {QStringLiteral("契約類型"),
                     first_answer({&member(common, "contract_type"), &member(common, "type")}, true)},
                    {QStringLiteral("緊急度"), first_answer({&member(common, "urgency")}, true)},
                    {QStringLiteral("起案部署"),
                     first_answer({&dept, &member(facts, "department_name")}, false)},
                    {QStringLiteral("申請者"),
                     first_answer({&requester, &member(facts, "requester_name")}, false)}})
             << empty();
    }

    if (sections.contains("summary")) {
        // A result without the key counts as score 0; a key that is present goes through text_of
        // whatever its value.
        const QString score =
            result.contains("score") ? text_of(member(result, "score")) : QStringLiteral("0");
        QString level = result.contains("level") ? text_of(member(result, "level")).toUpper()
                                                 : QStringLiteral("不明");
        // The level is its own default: "red" has become "RED" and prints 高リスク (RED), while "BLUE"
        // or 不明 has no entry and passes through unchanged.
        level = LEVEL_MAP.value(level, level);
        // The two-argument arg() fills both markers in one pass, so a marker-like text inside the
        // score is not replaced by the level.
        body << heading("summary")
             << kv({{QStringLiteral("決裁事項"), QStringLiteral("本件契約の締結を承認願います。")},
                    {QStringLiteral("法務リスク評価"),
                     QStringLiteral("スコア: %1点 / レベル: %2").arg(score, level)}})
             << empty();
    }

    if (sections.contains("issues")) {
        body << heading("issues");
        if (!tags.empty()) {
            QList<QStringList> rows{{QStringLiteral("リスクタグ"), QStringLiteral("説明")}};
            for (const Json& tag : tags) {
                // The name falls back from label to name to a fixed text, so the first cell of a
                // row is not left blank.
                QString name = text_of(member(tag, "label"));
                if (name.isEmpty()) name = text_of(member(tag, "name"));
                if (name.isEmpty()) name = QStringLiteral("不明なタグ");
                // A tag without a key uses its name as the key, which lets the lookups below still
                // run for it.
                QString key = text_of(member(tag, "key"));
                if (key.isEmpty()) key = name;
                // The key wins over the name. Key "urgency_rush" shows 特急（3日以内）; a key outside the
                // map tries the name, and if that is not there either, the name itself is shown.
                const QString shown = TAG_NAME_MAP.value(key, TAG_NAME_MAP.value(name, name));
                QString description = text_of(member(tag, "description"));
                // The tag's own description comes first, then the dictionary's, then the bare key.
                // An unknown key gives a default entry with an empty description, so the last step
                // catches it.
                if (description.isEmpty()) description = data_.dictionary.value(key).description;
                if (description.isEmpty()) description = key;
                rows.append({shown, description});
            }
            docx::GridTableOptions options;
            options.header = true;
            body << docx::grid_table(rows, MEMO_WIDTHS, options);
        } else {
            body << p(no_issues, 20);
        }
        body << empty();
    }

    // Next actions: always.
    body << p(QStringLiteral("次のアクション（ToDo）"), 22, true);
    const Negotiation negotiation(answers);
    const Json& groups = negotiation.groups;
    // Tags already covered by the groups. remaining() gets this set so that it can tell which
    // points are left over.
    QSet<QString> processed;
    // Becomes true once the negotiation data supplies goals, groups or remaining points, and then
    // keeps the dictionary recommendations out.
    bool applied = false;
    if (!negotiation.checked_ids.empty()) {
        applied = true;
        body << p(QStringLiteral("【本案件の交渉目標（指示）】"), 20, true);
        for (const QString& label : negotiation.checked_labels())
            body << p(QStringLiteral("  ✅ ") + label, 20);
        body << empty();
    }
    if (!groups.empty()) {
        applied = true;
        for (const Json& group : groups) {
            const QString tag = text_of(member(group, "tag"));
            // Recorded before the test for empty actions, so a group that prints nothing still
            // counts as processed.
            if (!tag.isEmpty()) processed.insert(tag);
            const Json actions = list_or_empty(member(group, "actions"));
            if (actions.empty()) continue;
            QString title = text_of(member(group, "title"));
            if (title.isEmpty()) title = tag;
            if (title.isEmpty()) title = QStringLiteral("論点");
            body << p(QStringLiteral("・") + title.trimmed(), 20, true);
            // Prints at most two actions of a group: with five actions, only those at index 0 and
            // 1 appear, each with its alternative below it when there is one.
            for (size_t i = 0; i < actions.size() && i < 2; ++i) {
                const Json& action = actions[i];
                body << p(QStringLiteral("  %1 %2").arg(action_mark(static_cast<qsizetype>(i)),
                                                        text_of(member(action, "ask")).trimmed()),
                          20);
                const QString fallback = text_of(member(action, "fallback"));
                if (!fallback.isEmpty()) body << p(QStringLiteral("     └ 代替案: ") + fallback, 18);
            }
        }
        body << empty();
    }
    // The list holds pointers, not copies, so the data behind them must outlive the loop. answers
    // and negotiation both last until the method returns.
    const QList<const Json*> remaining = negotiation.remaining(processed);
    if (!remaining.isEmpty()) {
        applied = true;
        // The mark follows the position in the list, not the number of lines printed so far.
        for (qsizetype i = 0; i < remaining.size(); ++i) {
            const QString tag = text_of(member(*remaining[i], "tag"));
            if (!tag.isEmpty()) processed.insert(tag);
            const QString label = text_of(member(*remaining[i], "label")).trimmed();
            if (!label.isEmpty())
                body << p(QStringLiteral("  %1 %2").arg(action_mark(i), label), 20);
        }
        body << empty();
    }
    // Starts from applied so that the closing note is left out when the negotiation data was used,
    // and otherwise turns true with the first recommendation printed.
    bool wrote = applied;
    if (!applied) {
        for (const Json& tag : tags) {
            // A real key is required here; unlike in the issues table, the name does not stand in
            // for it.
            const QString key = text_of(member(tag, "key"));
            if (key.isEmpty()) continue;
            const QString recommendation = data_.dictionary.value(key).recommendation;
            if (recommendation.isEmpty()) continue;
            QString label = text_of(member(tag, "label"));
            if (label.isEmpty()) label = text_of(member(tag, "name"));
            if (label.isEmpty()) label = key;
            body << p(QStringLiteral("・") + label + QStringLiteral(" への対応"), 20, true)
                 << p(QStringLiteral("  ① ") + recommendation, 20);
            wrote = true;
        }
        if (wrote) body << empty();
    }
    if (!wrote) body << p(QStringLiteral("※ 特記すべき運用対応項目はありません。"), 20) << empty();

    if (sections.contains("ai_advice")) {
        body << heading("ai_advice");
        if (!c.llm_advice.isEmpty())
            body << kv({{QStringLiteral("AIアドバイス"), c.llm_advice}});
        else
            body << p(no_issues, 20);
        body << empty();
    }
    if (sections.contains("department_comments"))
        body << heading("department_comments")
             << kv({{QStringLiteral("事業部"), not_entered},
                    {QStringLiteral("法務部"), QStringLiteral("（AIアドバイスおよび評価スコアを参照）")}})
             << empty();

    // A row of forty box-drawing characters serves as the dividing line above the disclaimers.
    body << p(QString(40, QChar(0x2500)), 16);
    for (const Json& d : list_or_empty(member(settings, "disclaimers"))) body << p(text_of(d), 16);

    // The folder is made only now, when the body is complete.
    make_output_folder(output_dir);
    // The case name is free text and goes through replace_path_characters before it becomes part
    // of a file name. The time has a resolution of one second, so two memos of one case within the
    // same second ask for the same name.
    const QString path = output_path(
        output_dir, QStringLiteral("%1_%2_法務稟議.docx")
                        .arg(now().toString(QStringLiteral("yyyyMMdd_HHmmss")),
                             replace_path_characters(c.case_name)));
    docx::DocxPackage::single_document(docx::document_xml(body), true).write(path);
    return path;
}

}  // namespace varrow::review
