/*
 * Splits a contract into clauses at its headings, has a language model assess them one by one, and
 * condenses the parsed answers into a summary and a set of gateway answers. review() drives this
 * with the prompts loaded at construction; without a key, or when told to do without the model, it
 * stops after the split and lists the clauses as unevaluated. A clause whose call or answer fails
 * is logged and left out, and the summary tells how many were. A malformed prompt file or template
 * ends the whole review with an exception instead.
 */
#include "review/layer4_reasoning/contract_review_agent.h"

#include <QDir>
#include <QLoggingCategory>
#include <QRegularExpression>
#include <QSet>

#include "engine/layer3_rules/rule_file.h"
#include "engine/layer5_execution/audit_pack_builder.h"
#include "intake/config.h"
#include "intake/folder_manager.h"
#include "util/errors.h"
#include "util/template_fill.h"

namespace varrow::review {

Q_LOGGING_CATEGORY(lcReviewAgent, "review.contract_review_agent")

namespace {

using util::Json;

// Compared exactly, so an answer with "high" in lower case is rejected.
const QStringList VALID_SEVERITIES{QStringLiteral("HIGH"), QStringLiteral("MEDIUM"),
                                   QStringLiteral("LOW"), QStringLiteral("NONE")};
// Only the presence of these keys is required; the other fields of an answer may be absent.
const char* const REQUIRED_KEYS[] = {"severity", "reasoning"};
// Used when the prompt document has no user_template, so the clause still reaches the model.
const QString DEFAULT_USER_TEMPLATE = QStringLiteral("{clause_title}\n{clause_text}");

// The pattern is a lookahead: it matches the empty position in front of a heading, so cutting
// there leaves the heading at the start of its own clause. The Unicode option lets \d take
// full-width digits and \s the ideographic space, so "第１条" is found as well as "第1条".
const QRegularExpression& split_pattern() {
    static const QRegularExpression re(
        QStringLiteral(R"((?=(?:第\s*\d+\s*条|Article\s+\d+|Section\s+\d+)))"),
        QRegularExpression::CaseInsensitiveOption | QRegularExpression::UseUnicodePropertiesOption);
    return re;
}

// A Japanese heading takes a following name in brackets along: "第5条（秘密保持）甲は" gives "第5条（秘密保持）". An
// English one runs to the end of the line only after a hyphen, en dash or colon: "Article 5: Term"
// is kept whole, while "Article 5 Term" gives "Article 5".
const QRegularExpression& title_pattern() {
    static const QRegularExpression re(
        QStringLiteral(R"(^(第\s*\d+\s*条(?:\s*[（(][^）)]*[）)])?)"
                       R"(|Article\s+\d+(?:\s*[-\x{2013}:]\s*[^\n]*)?)"
                       R"(|Section\s+\d+(?:\s*[-\x{2013}:]\s*[^\n]*)?))"),
        QRegularExpression::CaseInsensitiveOption | QRegularExpression::UseUnicodePropertiesOption);
    return re;
}

// The lazy body still takes nested objects whole, because the closing fence must follow the last
// brace: in a fenced {"a": {"b": 1}} the match cannot end at the inner one. The dot has to match
// newlines, as the JSON usually spans several lines.
const QRegularExpression& fence_pattern() {
    static const QRegularExpression re(QStringLiteral(R"(```(?:json)?\s*(\{.*?\})\s*```)"),
                                       QRegularExpression::DotMatchesEverythingOption |
                                           QRegularExpression::UseUnicodePropertiesOption);
    return re;
}

// The first `n` code points, a surrogate pair never cut in two.
QString first_code_points(const QString& s, int n) {
    // The index counts UTF-16 units and the counter counts code points, so a surrogate pair moves
    // the index by 2 and the counter by 1. A lone surrogate counts as one.
    qsizetype i = 0;
    for (int count = 0; i < s.size() && count < n; ++count)
        i += (s.at(i).isHighSurrogate() && i + 1 < s.size() && s.at(i + 1).isLowSurrogate()) ? 2 : 1;
    return s.left(i);
}

// Expects a trimmed piece: the title pattern is anchored at the start, and the first line would
// otherwise be blank. A piece without a heading, such as a preamble, is named by the first 50 code
// points of its first line.
QString title_of(const QString& piece) {
    const QRegularExpressionMatch m = title_pattern().match(piece);
    if (m.hasMatch()) return m.captured(1).trimmed();
    const qsizetype nl = piece.indexOf(u'\n');
    return first_code_points((nl < 0 ? piece : piece.left(nl)).trimmed(), 50);
}

// What a rejected or failed answer is logged as: never its text, which holds demasked words.
QString answer_fingerprint(const QString& answer) {
    // The length and the first 12 hex digits of the hash are enough to tell whether two log lines
    // concern the same answer.
    return QStringLiteral("%1 文字, sha256=%2")
        .arg(answer.size())
        .arg(engine::sha256_hex(answer).left(12));
}

QString text_or_empty(const Json& value) { return engine::json_text_form(value); }

const Json& member(const Json& map, const char* key) { return engine::json_member(map, key); }

// Python-style truth of a prompt document: what the detail mode counts as "given".
bool is_given(const Json& doc) {
    if (doc.is_null()) return false;
    // For a JSON string empty() is false even when the text is empty, so the comparison with "" is
    // what catches that case.
    if (doc.is_object() || doc.is_array() || doc.is_string()) return !doc.empty() && doc != "";
    if (doc.is_boolean()) return doc.get<bool>();
    if (doc.is_number()) return doc != 0;
    return true;
}

}  // namespace

// --- splitting ---------------------------------------------------------------------------

std::vector<Clause> ClauseSplitter::split(const QString& text) const {
    std::vector<Clause> clauses;
    if (text.trimmed().isEmpty()) return clauses;
    // Starting at 0 makes any text ahead of the first heading a clause of its own instead of
    // losing it.
    std::vector<qsizetype> cuts{0};
    auto it = split_pattern().globalMatch(text);
    while (it.hasNext()) {
        const qsizetype at = it.next().capturedStart(0);
        // Keeps the cuts strictly increasing; a heading at the very start of the text falls on the
        // 0 already there and adds nothing.
        if (at > cuts.back()) cuts.push_back(at);
    }
    // The end of the text closes the last piece. Headings at 0 and 120 in a text of 300 give the
    // cuts 0, 120, 300 and so two pieces.
    cuts.push_back(text.size());
    for (size_t i = 0; i + 1 < cuts.size(); ++i) {
        const QString piece = text.mid(cuts[i], cuts[i + 1] - cuts[i]).trimmed();
        if (piece.isEmpty()) continue;
        Clause c;
        // Counts the clauses kept so far, so blank pieces leave no gap. The number is a position
        // and not the contract's own: after a preamble, "第1条" becomes clause_002. Three digits are
        // a minimum, and the thousandth is clause_1000.
        c.clause_id = QStringLiteral("clause_%1").arg(clauses.size() + 1, 3, 10, QChar(u'0'));
        c.title = title_of(piece);
        c.text = piece;
        clauses.push_back(std::move(c));
    }
    return clauses;
}

// --- parsing -----------------------------------------------------------------------------

std::optional<Json> ResponseParser::parse(const QString& raw, QString* reason) const {
    // The one way out for a bad answer: it hands the cause to the caller, if asked for, and logs
    // it with the fingerprint only.
    auto reject = [&](const QString& why) -> std::optional<Json> {
        if (reason) *reason = why;
        qCDebug(lcReviewAgent).noquote()
            << QStringLiteral("応答を解釈できません (%1): %2").arg(answer_fingerprint(raw), why);
        return std::nullopt;
    };
    if (raw.isEmpty()) return reject(QStringLiteral("空の応答"));
    const QRegularExpressionMatch fence = fence_pattern().match(raw);
    // A fenced object is taken out of whatever prose surrounds it. Without a fence the whole
    // trimmed answer must be JSON, so an object with a sentence in front of it is rejected.
    const QString body = fence.hasMatch() ? fence.captured(1) : raw.trimmed();
    // The false turns exceptions off; a syntax error comes back as a discarded value, tested next.
    const Json parsed = Json::parse(body.toStdString(), nullptr, false);
    if (parsed.is_discarded()) return reject(QStringLiteral("JSON ではない"));
    if (!parsed.is_object()) return reject(QStringLiteral("JSON オブジェクトではない"));
    for (const char* key : REQUIRED_KEYS)
        if (!parsed.contains(key)) return reject(QStringLiteral("%1 がない").arg(QLatin1String(key)));
    // Indexing a const object by a key it lacks is undefined behaviour, so this relies on the
    // check of the required keys above.
    const Json& severity = parsed["severity"];
    if (!severity.is_string() ||
        !VALID_SEVERITIES.contains(QString::fromStdString(severity.get<std::string>())))
        return reject(QStringLiteral("severity が不正"));
    // Clears what an earlier failure may have left in the caller's string.
    if (reason) reason->clear();
    return parsed;
}

// --- derived answers and summary --------------------------------------------------------------

QString normalize_flexibility(const Json& value) {
    // A number, a null or an absent field ends here as "unknown". Text is trimmed and lowered
    // first, so " High " counts as "high".
    if (!value.is_string()) return QStringLiteral("unknown");
    const QString v = QString::fromStdString(value.get<std::string>()).trimmed().toLower();
    if (v == u"high" || v == u"高い" || v == u"高") return QStringLiteral("high");
    if (v == u"medium" || v == u"中程度" || v == u"中") return QStringLiteral("medium");
    if (v == u"low" || v == u"低い" || v == u"低") return QStringLiteral("low");
    return QStringLiteral("unknown");
}

// NONE and any unlisted text rank 0, below the three real severities.
int severity_rank(const QString& severity) {
    if (severity == u"HIGH") return 3;
    if (severity == u"MEDIUM") return 2;
    if (severity == u"LOW") return 1;
    return 0;
}

// Gives one answer per risk flag, taken from the clause with the highest severity; on a tie the
// earlier clause stands. If a flag comes as LOW with true, then HIGH with false, then HIGH with
// true, the answer is false. Clauses without a flag or with severity NONE contribute nothing.
Json derive_gateway_answers(const std::vector<ClauseRiskItem>& items) {
    Json derived = Json::object();
    QHash<QString, int> rank_of;
    for (const ClauseRiskItem& item : items) {
        if (!item.risk_flag || item.severity == u"NONE") continue;
        const int rank = severity_rank(item.severity);
        const auto seen = rank_of.constFind(*item.risk_flag);
        if (seen != rank_of.constEnd() && rank <= *seen) continue;
        // The rank and the answer change together; otherwise a later clause would be compared with
        // a severity that no longer belongs to the stored value.
        rank_of.insert(*item.risk_flag, rank);
        derived[item.risk_flag->toStdString()] = item.risk_value;
    }
    return derived;
}

// Counts clauses by severity but names only the first three high ones and the first four distinct
// flags, in contract order. With five high clauses the text says 5, lists three titles and ends
// them with "...".
QString build_summary(const std::vector<ClauseRiskItem>& items) {
    if (items.empty()) return QStringLiteral("条項リスクは検出されませんでした。");
    QStringList high_titles;
    int high = 0, medium = 0, low = 0;
    QStringList flags;
    for (const ClauseRiskItem& item : items) {
        if (item.severity == u"HIGH") {
            ++high;
            high_titles.append(item.clause_title);
        } else if (item.severity == u"MEDIUM") {
            ++medium;
        } else if (item.severity == u"LOW") {
            ++low;
        }
        if (item.risk_flag && item.severity != u"NONE" && !flags.contains(*item.risk_flag))
            flags.append(*item.risk_flag);
    }
    const QString head = QStringLiteral("全 %1 条項を評価しました。").arg(items.size());
    // Not the same as the empty list above: clauses were evaluated here, and none was rated LOW or
    // higher.
    if (high + medium + low == 0) return head + QStringLiteral("リスク条項は検出されませんでした。");
    QStringList parts;
    if (high > 0)
        // Titles are contract text: joined, never run through arg() twice.
        parts.append(QStringLiteral("高リスク条項 %1 件（").arg(high) +
                     high_titles.mid(0, 3).join(QStringLiteral("、")) +
                     (high > 3 ? QStringLiteral("...") : QString()) + QStringLiteral("）"));
    if (medium > 0) parts.append(QStringLiteral("中リスク条項 %1 件").arg(medium));
    if (low > 0) parts.append(QStringLiteral("低リスク条項 %1 件").arg(low));
    return head + parts.join(QStringLiteral(" / ")) + QStringLiteral(" を検出。主なリスク項目: ") +
           flags.mid(0, 4).join(QStringLiteral("、")) +
           QStringLiteral("。法務部の詳細レビューを推奨します。");
}

// --- the agent ---------------------------------------------------------------------------

QString ContractReviewAgent::default_prompts_dir() {
    return QDir(intake::data_dir()).filePath(QStringLiteral("engine/layer4_reasoning/prompts"));
}

// An empty path selects the default file and an empty factory the gateway's own, so a caller can
// replace just one of the three.
ContractReviewAgent::ContractReviewAgent(const QString& prompt_path,
                                         const QString& detail_prompt_path,
                                         LLMGatewayFactory gateway_factory)
    : prompt_path_(prompt_path.isEmpty()
                       ? QDir(default_prompts_dir()).filePath(QStringLiteral("clause_review.yaml"))
                       : prompt_path),
      detail_prompt_path_(detail_prompt_path.isEmpty()
                              ? QDir(default_prompts_dir())
                                    .filePath(QStringLiteral("clause_review_detail.yaml"))
                              : detail_prompt_path),
      gateway_factory_(gateway_factory ? std::move(gateway_factory) : LLMGateway::default_factory()) {
    // Read once; a file that cannot be read counts as empty.
    for (auto [path, prompts] : {std::pair{&prompt_path_, &standard_},
                                 std::pair{&detail_prompt_path_, &detail_}}) {
        // The loop holds pointers to the agent's own members, so the loaded document lands in
        // standard_ or detail_ and not in a copy.
        const auto snapshot = engine::load_rule_file(*path);
        if (snapshot->readable()) {
            prompts->document = snapshot->document();
        } else {
            qCCritical(lcReviewAgent).noquote()
                << QStringLiteral("clause_review.yaml の読み込みに失敗: %1").arg(snapshot->error());
        }
    }
}

// Assesses one clause. It returns nothing when the call, the fallback test or the parsing fails,
// so the review goes on with the next clause; it throws for a prompt document or template that
// would fail the other clauses too.
std::optional<ClauseRiskItem> ContractReviewAgent::review_clause(const Clause& clause,
                                                                 const Prompts& prompts) {
    const Json& doc = prompts.document;
    // A null document passes, and the default template then applies. The message picks the path by
    // comparing addresses, so prompts must be one of the two members themselves, not a copy.
    if (!doc.is_null() && !doc.is_object())
        throw util::Error(QStringLiteral("プロンプトファイルのトップレベルがマッピングではありません: %1")
                              .arg(&prompts == &detail_ ? detail_prompt_path_ : prompt_path_));
    const Json& system_value = member(doc, "system_prompt");
    const Json& template_value = member(doc, "user_template");
    const QString system_prompt = text_or_empty(system_value);
    const QString user_template =
        template_value.is_null() ? DEFAULT_USER_TEMPLATE : text_or_empty(template_value);
    // Fails the whole review: the template is the system's own data.
    const QString user_text = util::fill_template(
        user_template,
        [&clause](const QString& name) -> std::optional<QString> {
            if (name == u"clause_title") return clause.title;
            if (name == u"clause_text") return clause.text;
            return std::nullopt;
        },
        QStringLiteral("{clause_title} or {clause_text}"));

    QString answer;
    try {
        // The factory call is inside the try block as well, so a gateway that cannot be made costs
        // the clause and not the review.
        answer = gateway_factory_()->generate_advice(system_prompt, user_text);
    } catch (const std::exception& e) {
        qCWarning(lcReviewAgent).noquote()
            << QStringLiteral("LLM 呼び出し失敗 (clause_id=%1): %2").arg(clause.clause_id, util::error_text(e));
        return std::nullopt;
    }
    // Tested before parsing, since the fallback is not the model's judgement and would otherwise
    // be logged as an answer that could not be read.
    if (is_llm_fallback(answer)) {
        // The gateway's own text: no case data in it.
        qCWarning(lcReviewAgent).noquote()
            << QStringLiteral("LLM 応答がフォールバックのため条項をスキップ (clause_id=%1): %2")
                   .arg(clause.clause_id, answer);
        return std::nullopt;
    }
    QString reason;
    const std::optional<Json> parsed = ResponseParser().parse(answer, &reason);
    if (!parsed) {
        qCWarning(lcReviewAgent).noquote()
            << QStringLiteral("LLM 応答を解釈できないため条項をスキップ (clause_id=%1): %2, 理由: %3")
                   .arg(clause.clause_id, answer_fingerprint(answer), reason);
        return std::nullopt;
    }

    ClauseRiskItem item;
    item.clause_id = clause.clause_id;
    item.clause_title = clause.title;
    item.clause_text = clause.text;
    // An empty flag stays unset, so derive_gateway_answers does not file an answer under an empty
    // key.
    const QString flag = text_or_empty(member(*parsed, "risk_flag"));
    if (!flag.isEmpty()) item.risk_flag = flag;
    // Kept as JSON and not turned into text, because it becomes a gateway answer and rules compare
    // by type: the boolean true must not become "true".
    item.risk_value = member(*parsed, "risk_value");
    // Cannot fail here, as the parser has accepted only strings from the severity list.
    item.severity = QString::fromStdString((*parsed)["severity"].get<std::string>());
    item.reasoning = text_or_empty(member(*parsed, "reasoning"));
    item.suggested_revision = text_or_empty(member(*parsed, "suggested_revision"));
    item.risk_reason_detail = text_or_empty(member(*parsed, "risk_reason_detail"));
    item.negotiation_flexibility = normalize_flexibility(member(*parsed, "negotiation_flexibility"));
    item.alternative_clause_text = text_or_empty(member(*parsed, "alternative_clause_text"));
    item.approval_consideration = text_or_empty(member(*parsed, "approval_consideration"));
    return item;
}

// Has three outcomes: a blank text gives only a summary, a run without the model gives unevaluated
// clauses, and a full run gives assessed clauses with derived answers. Only the full run sets
// llm_available; the other two leave its default.
ContractReviewResult ContractReviewAgent::review(const QString& contract_text, bool force_no_llm,
                                                 const QString& review_mode) {
    ContractReviewResult result;
    if (contract_text.trimmed().isEmpty()) {
        result.summary = QStringLiteral("契約テキストが空のため条項レビューは未実行");
        return result;
    }
    const std::vector<Clause> clauses = ClauseSplitter().split(contract_text);
    // Read at each call, so a key set later takes effect without a new agent. A key of blanks
    // counts as none.
    const bool has_key = !qEnvironmentVariable("OPENAI_API_KEY").trimmed().isEmpty();
    if (force_no_llm || !has_key) {
        qCInfo(lcReviewAgent).noquote()
            << QStringLiteral("%1 のため LLM 評価をスキップします（条項分割のみ実行）")
                   .arg(force_no_llm ? QStringLiteral("ユーザー指定")
                                     : QStringLiteral("OPENAI_API_KEY 未設定"));
        // NONE alone would read as a clause free of risk, so the reasoning says that no evaluation
        // took place. No gateway answers are derived from these items.
        for (const Clause& c : clauses) {
            ClauseRiskItem item;
            item.clause_id = c.clause_id;
            item.clause_title = c.title;
            item.clause_text = c.text;
            item.severity = QStringLiteral("NONE");
            item.reasoning = QStringLiteral("LLM未使用のため評価未実施");
            result.clause_items.push_back(std::move(item));
        }
        result.summary = QStringLiteral("全 %1 条項を検出しました（LLM未使用のためリスク評価は未実施）")
                             .arg(clauses.size());
        return result;
    }

    // Detail mode without a usable detail document falls back to the standard prompts. It has to
    // stay a reference, since review_clause tells the two apart by address.
    const Prompts& prompts =
        (review_mode == u"detail" && is_given(detail_.document)) ? detail_ : standard_;
    qCInfo(lcReviewAgent).noquote()
        << QStringLiteral("条項レビュー開始: %1 条項 (mode=%2)").arg(clauses.size()).arg(review_mode);
    // The ids were given at the split, so a skipped clause leaves a visible gap: if the second of
    // three fails, clause_001 and clause_003 remain.
    for (const Clause& c : clauses)
        if (auto item = review_clause(c, prompts)) result.clause_items.push_back(std::move(*item));
    result.derived_gateway_answers = derive_gateway_answers(result.clause_items);

    // Unevaluated clauses are never reported as free of risk.
    const int failed = static_cast<int>(clauses.size() - result.clause_items.size());
    // A text that is not blank yields at least one clause, so an empty list here means that all of
    // them failed.
    if (result.clause_items.empty()) {
        result.summary = QStringLiteral("全 %1 条項の LLM 評価に失敗しました（リスク評価は未実施）")
                             .arg(clauses.size());
        result.llm_available = false;
    } else {
        result.summary = build_summary(result.clause_items);
        // With 10 clauses and 8 items, the note says that 2 were not evaluated.
        if (failed > 0)
            result.summary += QStringLiteral("（%1 条項は LLM 評価に失敗し未評価）").arg(failed);
        result.llm_available = true;
    }
    qCInfo(lcReviewAgent).noquote()
        << QStringLiteral("条項レビュー完了: リスク項目 %1 件, 派生回答 %2 件")
               .arg(result.clause_items.size())
               .arg(result.derived_gateway_answers.size());
    return result;
}

Json ContractReviewAgent::to_dict(const ContractReviewResult& result) {
    Json items = Json::array();
    for (const ClauseRiskItem& i : result.clause_items) {
        Json j = Json::object();
        j["clause_id"] = util::jstr(i.clause_id);
        j["clause_title"] = util::jstr(i.clause_title);
        j["clause_text"] = util::jstr(i.clause_text);
        // An unset flag is written as null, so the key is present in either case.
        j["risk_flag"] = i.risk_flag ? util::jstr(*i.risk_flag) : Json();
        j["risk_value"] = i.risk_value;
        j["severity"] = util::jstr(i.severity);
        j["reasoning"] = util::jstr(i.reasoning);
        j["suggested_revision"] = util::jstr(i.suggested_revision);
        j["risk_reason_detail"] = util::jstr(i.risk_reason_detail);
        j["negotiation_flexibility"] = util::jstr(i.negotiation_flexibility);
        j["alternative_clause_text"] = util::jstr(i.alternative_clause_text);
        j["approval_consideration"] = util::jstr(i.approval_consideration);
        items.push_back(std::move(j));
    }
    Json doc = Json::object();
    // Converted to UTC and written to the second without a zone mark, so a reader has to know that
    // it is not local time.
    doc["reviewed_at"] =
        util::jstr(result.reviewed_at.toUTC().toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss")));
    doc["llm_available"] = result.llm_available;
    doc["summary"] = util::jstr(result.summary);
    doc["clause_items"] = std::move(items);
    doc["derived_gateway_answers"] = result.derived_gateway_answers;
    return doc;
}

// Hashes the file on disk at the time of the call. A failure is logged and gives an empty string,
// so a caller must take empty as "no hash" and not as a value to compare.
QString ContractReviewAgent::get_prompt_hash(const QString& review_mode) const {
    const QString& path = review_mode == u"detail" ? detail_prompt_path_ : prompt_path_;
    try {
        return intake::compute_sha256(path);
    } catch (const std::exception& e) {
        qCWarning(lcReviewAgent).noquote()
            << QStringLiteral("get_prompt_hash 失敗（無視）: %1").arg(util::error_text(e));
        return {};
    }
}

}  // namespace varrow::review
