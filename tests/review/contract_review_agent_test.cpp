// The clause review agent: splitting and titles, the answer parser, items, derived answers,
// summaries, the modes and prompt files, and what its log may hold.
#include <gtest/gtest.h>

#include <QCryptographicHash>
#include <QRegularExpression>

#include "chat_fake.h"
#include "review/layer4_reasoning/contract_review_agent.h"
#include "support/scoped_env.h"
#include "util/logging.h"

namespace varrow::review {
namespace {

using testing::ChatLog;
using testing::EngineDir;
using testing::FakeChatTransport;
using testing::fake_transport;
using testing::regex_masking;
using testing::write_file;
using util::Json;
using varrow::testing::ScopedEnv;

QString u8(const char* s) { return QString::fromUtf8(s); }

// ---- splitting ----------------------------------------------------------------------------

TEST(ClauseSplitterTest, CutsAtHeadingsAndTitlesEachPiece) {
    // The titles list has one entry per expected piece, so it also fixes where the text is cut. A
    // bracketed caption belongs to the title, but words after a blank do not: "第2条 乙は誠実に…" is
    // titled "第2条". Without a heading the first line serves as the title, at most 50 characters of
    // it.
    const struct {
        const char* name;
        const char* text;
        std::vector<const char*> titles;
    } cases[] = {
        {"preamble_caption_and_running_text",
         "業務委託契約書\n甲と乙は以下のとおり合意する。\n第1条（目的）\n本契約は業務の委託を定める。\n"
         "第2条 乙は誠実に業務を行う。",
         {"業務委託契約書", "第1条（目的）", "第2条"}},
        {"citation_starts_a_new_clause",
         "第1条 乙は第5条に定める義務を負う。", {"第1条", "第5条"}},
        {"article_with_en_dash_takes_the_line",
         "Article 3 \xE2\x80\x93 Term\nThis Agreement lasts one year.", {"Article 3 \xE2\x80\x93 Term"}},
        {"article_then_blank_and_word", "Article 3 Term\nOne year.", {"Article 3"}},
        {"section_colon_any_case", "SECTION 2: Fees apply\nsection 4 - Tax", {"SECTION 2: Fees apply", "section 4 - Tax"}},
        {"full_width_digits_and_ideographic_space",
         "第\xEF\xBC\x91\xE3\x80\x80条（定義）本文\n第２条 本文", {"第\xEF\xBC\x91\xE3\x80\x80条（定義）", "第２条"}},
        {"kanji_numeral_is_no_heading", "第一条 目的\n本文", {"第一条 目的"}},
        {"half_width_caption", "第3条(秘密保持) 本文", {"第3条(秘密保持)"}},
        {"no_heading_first_line_cut_to_50",
         "あいうえおかきくけこさしすせそたちつてとなにぬねのはひふへほまみむめもやゆよらりるれろわをんアイウエオカキ\n二行目",
         {"あいうえおかきくけこさしすせそたちつてとなにぬねのはひふへほまみむめもやゆよらりるれろわをんアイウエ"}},
        {"heading_at_start_gives_no_empty_piece", "  \n第1条 本文", {"第1条"}},
    };
    for (const auto& c : cases) {
        const auto clauses = ClauseSplitter().split(u8(c.text));
        // Stops the test on a wrong count, since the loop below indexes titles by clause.
        ASSERT_EQ(clauses.size(), c.titles.size()) << c.name;
        for (size_t i = 0; i < clauses.size(); ++i) {
            EXPECT_EQ(clauses[i].title, u8(c.titles[i])) << c.name << " #" << i;
            // Ids count from one and are padded with zeros to three digits: i = 0 gives
            // clause_001.
            EXPECT_EQ(clauses[i].clause_id, QStringLiteral("clause_%1").arg(i + 1, 3, 10, QChar(u'0')))
                << c.name;
            EXPECT_EQ(clauses[i].text, clauses[i].text.trimmed()) << c.name;
        }
    }
}

TEST(ClauseSplitterTest, TextsAreTrimmedPiecesAndNumberingGrowsPastThreeDigits) {
    // The blank line before 第2条 belongs to neither piece, as each text is trimmed at both ends.
    // The heading itself stays in the clause text as well as in the title.
    const auto three = ClauseSplitter().split(u8("前文\n第1条（目的）\n本文A\n\n第2条 本文B\n"));
    ASSERT_EQ(three.size(), 3u);
    EXPECT_EQ(three[0].text, u8("前文"));
    EXPECT_EQ(three[1].text, u8("第1条（目的）\n本文A"));
    EXPECT_EQ(three[2].text, u8("第2条 本文B"));

    // The ideographic space U+3000 counts as white space too, so nothing is left to make a clause
    // of.
    EXPECT_TRUE(ClauseSplitter().split(u8(" \n\u3000\t")).empty());

    // Three digits are a minimum width and not a limit: index 998 is clause_999 and index 999 is
    // clause_1000. From there on, sorting ids as text no longer gives the order of the contract.
    QString many;
    for (int i = 1; i <= 1000; ++i) many += QStringLiteral("第%1条 本文\n").arg(i);
    const auto clauses = ClauseSplitter().split(many);
    ASSERT_EQ(clauses.size(), 1000u);
    EXPECT_EQ(clauses[998].clause_id, QStringLiteral("clause_999"));
    EXPECT_EQ(clauses[999].clause_id, QStringLiteral("clause_1000"));
    EXPECT_EQ(clauses[999].title, QStringLiteral("第1000条"));
}

// ---- parsing ------------------------------------------------------------------------------

TEST(ResponseParserTest, AcceptsOnlyTheFixedShape) {
    // An answer is usable when the object, bare or in a fence, has a text reasoning and a severity
    // in upper case. Empty reasoning passes, a missing one does not, and text around the fence is
    // ignored.
    const struct {
        const char* name;
        const char* raw;
        bool usable;
    } cases[] = {
        {"bare_object", R"({"severity": "HIGH", "reasoning": "r"})", true},
        {"fenced_json", "説明\n```json\n{\"severity\": \"LOW\", \"reasoning\": \"r\"}\n```\n以上", true},
        {"fenced_without_tag", "```{\"severity\": \"NONE\", \"reasoning\": \"\"}```", true},
        {"first_of_two_fences",
         "```json\n{\"severity\": \"LOW\", \"reasoning\": \"a\"}\n```\n```json\n{\"x\": 1}\n```", true},
        {"upper_case_tag_is_no_fence", "```JSON\n{\"severity\": \"HIGH\", \"reasoning\": \"r\"}\n```", false},
        {"severity_not_upper_case", R"({"severity": "High", "reasoning": "r"})", false},
        {"severity_not_text", R"({"severity": 3, "reasoning": "r"})", false},
        {"no_reasoning", R"({"severity": "HIGH"})", false},
        {"no_severity", R"({"reasoning": "r"})", false},
        {"not_an_object", R"(["HIGH", "r"])", false},
        {"not_json", "高リスクです", false},
        {"empty", "", false},
    };
    for (const auto& c : cases) {
        QString reason;
        const auto parsed = ResponseParser().parse(u8(c.raw), &reason);
        EXPECT_EQ(parsed.has_value(), c.usable) << c.name;
        // A reason is filled in exactly when the answer is refused; the agent's log line for a
        // rejected answer ends with such a reason.
        EXPECT_EQ(reason.isEmpty(), c.usable) << c.name;
    }
    // Being usable does not show which fence was read. The reasoning "a" exists only in the first
    // block, so this pins the choice.
    const auto first = ResponseParser().parse(
        u8("```json\n{\"severity\": \"LOW\", \"reasoning\": \"a\"}\n```\n```json\n{\"x\": 1}\n```"));
    EXPECT_EQ((*first)["reasoning"], "a");
}

// ---- derived answers, summaries, flexibility -----------------------------------------------

ClauseRiskItem item(const char* title, const char* severity, const char* flag = nullptr,
                    Json value = Json()) {
    // A null flag leaves risk_flag without a value, which is not the same as an empty flag. Fields
    // not set here keep the defaults of ClauseRiskItem.
    ClauseRiskItem i;
    i.clause_title = u8(title);
    i.severity = u8(severity);
    if (flag) i.risk_flag = u8(flag);
    i.risk_value = std::move(value);
    return i;
}

TEST(ClauseSummaryTest, DerivedAnswersTakeTheMostSevereFirstItem) {
    // Each flag yields one answer, taken from its most severe item, and an equal severity later on
    // does not replace it. MEDIUM "no" followed by HIGH "yes" gives "yes". Items of severity NONE
    // give no answer even when flagged, and values keep their JSON type, so false stays a boolean.
    const struct {
        const char* name;
        std::vector<ClauseRiskItem> items;
        const char* expected;
    } cases[] = {
        {"high_beats_earlier_medium",
         {item("a", "MEDIUM", "subcontract", "no"), item("b", "HIGH", "subcontract", "yes")},
         R"({"subcontract": "yes"})"},
        {"first_of_equals_stays",
         {item("a", "HIGH", "subcontract", "first"), item("b", "HIGH", "subcontract", "second")},
         R"({"subcontract": "first"})"},
        {"none_and_unflagged_skipped",
         {item("a", "NONE", "acceptance", "no"), item("b", "LOW"), item("c", "LOW", "acceptance", false)},
         R"({"acceptance": false})"},
        {"unknown_severity_ranks_zero_and_is_overtaken",
         {item("a", "ODD", "k", 1), item("b", "LOW", "k", 2)},
         R"({"k": 2})"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(derive_gateway_answers(c.items), Json::parse(c.expected)) << c.name;
}

TEST(ClauseSummaryTest, WordedFromTheCounts) {
    // The total counts every item, NONE included: the mixed case has 1 HIGH, 1 MEDIUM, 2 LOW and 1
    // NONE, hence 5. Only high-risk titles are listed, three at most before "...". Flags appear
    // once each, in order of first appearance, four at most, and the flag of a NONE item is left
    // out.
    const struct {
        const char* name;
        std::vector<ClauseRiskItem> items;
        const char* expected;
    } cases[] = {
        {"no_items", {}, "条項リスクは検出されませんでした。"},
        {"only_none", {item("a", "NONE"), item("b", "NONE")},
         "全 2 条項を評価しました。リスク条項は検出されませんでした。"},
        {"mixed",
         {item("第1条", "HIGH", "subcontract", "yes"), item("第2条", "MEDIUM"),
          item("第3条", "LOW", "acceptance", "no"), item("第4条", "LOW", "subcontract", "yes"),
          item("第5条", "NONE", "ignored", "x")},
         "全 5 条項を評価しました。高リスク条項 1 件（第1条） / 中リスク条項 1 件 / 低リスク条項 2 件 を検出。"
         "主なリスク項目: subcontract、acceptance。法務部の詳細レビューを推奨します。"},
        {"five_high_titles_cut_after_three_flags_after_four",
         {item("A", "HIGH", "f1", 1), item("B", "HIGH", "f2", 1), item("C", "HIGH", "f3", 1),
          item("D", "HIGH", "f4", 1), item("E", "HIGH", "f5", 1)},
         "全 5 条項を評価しました。高リスク条項 5 件（A、B、C...） を検出。主なリスク項目: f1、f2、f3、f4。"
         "法務部の詳細レビューを推奨します。"},
        {"medium_without_flags_and_title_with_percent",
         {item("第%2条", "HIGH"), item("x", "MEDIUM")},
         "全 2 条項を評価しました。高リスク条項 1 件（第%2条） / 中リスク条項 1 件 を検出。主なリスク項目: 。"
         "法務部の詳細レビューを推奨します。"},
    };
    // The title "第%2条" must come out unchanged. Filling the sentence with chained QString::arg
    // calls would let a later argument replace the %2 inside the title.
    for (const auto& c : cases) EXPECT_EQ(build_summary(c.items), u8(c.expected)) << c.name;
}

TEST(ClauseSummaryTest, FlexibilityIsNormalised) {
    // The value is matched whole after trimming and ignoring case, so "  Medium " is medium, while
    // "やや高い" is unknown although it contains "高い". It is passed as raw JSON because a model may
    // send a number or null here.
    const struct {
        const char* name;
        Json value;
        const char* expected;
    } cases[] = {
        {"japanese_high", "高い", "high"},      {"single_kanji_high", "高", "high"},
        {"medium_with_blanks", "  Medium ", "medium"}, {"japanese_medium", "中程度", "medium"},
        {"low", "LOW", "low"},                  {"japanese_low", "低い", "low"},
        {"number", 3, "unknown"},               {"null", nullptr, "unknown"},
        {"other_text", "やや高い", "unknown"},
    };
    for (const auto& c : cases) EXPECT_EQ(normalize_flexibility(c.value), u8(c.expected)) << c.name;
}

// ---- the agent ----------------------------------------------------------------------------

const QString KEY = QStringLiteral("sk-test-agent");
// The system text differs from the one in DETAIL_PROMPTS, so a test can tell from the first
// message sent which file was used. The user text starts with the clause title, which the scripted
// answers rely on to recognise a clause.
const QByteArray STANDARD_PROMPTS =
    "system_prompt: 標準の指示\nuser_template: \"{clause_title}|{clause_text}\"\n";
const QByteArray DETAIL_PROMPTS =
    "system_prompt: 詳細の指示\nuser_template: \"詳細 {clause_title}|{clause_text}\"\n";

// The extra text is spliced in right after the reasoning, so it must begin with a comma. Both
// arguments go into one arg call, which keeps a percent sign in the extra text from being read as
// a placeholder.
QString answer_json(const char* severity, const char* extra = "") {
    return QStringLiteral("{\"severity\": \"%1\", \"reasoning\": \"理由\"%2}")
        .arg(QLatin1String(severity), u8(extra));
}

// Prompt files in a folder of the test's own, and a fake model behind a fresh gateway per clause.
struct AgentSetup {
    QTemporaryDir tmp;
    EngineDir masking;
    ChatLog log;
    // Counts how often the agent asked for a gateway; zero shows that the model was never
    // approached.
    int gateways = 0;
    FakeChatTransport::Answer answer = [](const ChatRequest&) { return answer_json("NONE"); };

    // Without a detail value no detail file is written at all, while an empty byte array writes an
    // empty file. The two lead to different prompt hashes.
    explicit AgentSetup(const QByteArray& standard = STANDARD_PROMPTS,
                        std::optional<QByteArray> detail = DETAIL_PROMPTS) {
        write_file(standard_path(), standard);
        if (detail) write_file(detail_path(), *detail);
    }
    QString standard_path() const { return tmp.filePath(QStringLiteral("clause_review.yaml")); }
    QString detail_path() const { return tmp.filePath(QStringLiteral("clause_review_detail.yaml")); }
    ContractReviewAgent agent() {
        // The factory holds a pointer to this setup, so the setup must outlive the agent and stay
        // where it is. The scripted answer is looked up at each request, so a test may still
        // replace it after the agent is made.
        return ContractReviewAgent(standard_path(), detail_path(), [this] {
            ++gateways;
            return std::make_unique<LLMGateway>(
                fake_transport([this](const ChatRequest& r) { return answer(r); }, &log),
                regex_masking(masking, &log));
        });
    }
    // The user texts sent, one per clause.
    QStringList user_texts() const {
        QStringList out;
        // Message 0 is the system prompt and message 1 the user text.
        for (const ChatRequest& r : log.requests) out.append(r.messages.at(1).content);
        return out;
    }
};

// Splits into four clauses: the preamble is clause_001 and the three articles are clause_002 to
// clause_004. Article numbers are therefore one behind the ids.
const QString CONTRACT = QStringLiteral(
    "前文\n第1条（再委託）乙は自由に再委託できる。\n第2条（検収）検収は行わない。\n第3条（協議）誠実に協議する。");

TEST(ContractReviewAgentTest, ReviewsEachClauseWithAFreshGatewayAndBuildsItems) {
    ScopedEnv key("OPENAI_API_KEY", KEY);
    AgentSetup s;
    // The first article's answer is fenced and the others are bare, so both forms pass through the
    // whole agent. It also carries a number, a null and an unknown key, to show that loose
    // optional fields do not cost the clause.
    s.answer = [](const ChatRequest& r) -> QString {
        const QString user = r.messages.at(1).content;
        if (user.startsWith(u8("第1条")))
            return u8("```json\n") +
                   answer_json("MEDIUM", ", \"risk_flag\": \"subcontract\", \"risk_value\": \"yes\", "
                                         "\"suggested_revision\": \"事前承諾を要する\", "
                                         "\"negotiation_flexibility\": \"高い\", \"risk_reason_detail\": 5, "
                                         "\"approval_consideration\": null, \"unknown_key\": 1") +
                   u8("\n```");
        if (user.startsWith(u8("第2条")))
            return answer_json("HIGH", ", \"risk_flag\": \"subcontract\", \"risk_value\": \"strict\"");
        return answer_json("NONE", ", \"risk_flag\": \"\"");
    };
    ContractReviewAgent agent = s.agent();
    const ContractReviewResult r = agent.review(CONTRACT);

    EXPECT_EQ(s.gateways, 4);
    ASSERT_EQ(s.log.requests.size(), 4u);
    EXPECT_EQ(s.log.requests[1].messages.at(0).content, u8("標準の指示"));
    // The heading appears twice because the template puts the title before a clause text that
    // still begins with it.
    EXPECT_EQ(s.user_texts()[1], u8("第1条（再委託）|第1条（再委託）乙は自由に再委託できる。"));

    EXPECT_TRUE(r.llm_available);
    ASSERT_EQ(r.clause_items.size(), 4u);
    const ClauseRiskItem& first = r.clause_items[1];
    EXPECT_EQ(first.clause_id, QStringLiteral("clause_002"));
    EXPECT_EQ(first.clause_title, u8("第1条（再委託）"));
    EXPECT_EQ(first.clause_text, u8("第1条（再委託）乙は自由に再委託できる。"));
    EXPECT_EQ(first.risk_flag, std::optional<QString>(QStringLiteral("subcontract")));
    EXPECT_EQ(first.risk_value, "yes");
    EXPECT_EQ(first.severity, QStringLiteral("MEDIUM"));
    EXPECT_EQ(first.reasoning, u8("理由"));
    EXPECT_EQ(first.suggested_revision, u8("事前承諾を要する"));
    EXPECT_EQ(first.negotiation_flexibility, QStringLiteral("high"));
    // Optional text fields are made into text: the number 5 becomes "5", while null and a key that
    // was not sent both become empty.
    EXPECT_EQ(first.risk_reason_detail, QStringLiteral("5"));
    EXPECT_EQ(first.approval_consideration, QString());
    EXPECT_EQ(first.alternative_clause_text, QString());
    // The fourth clause was answered with an empty flag, which is stored as no flag.
    EXPECT_FALSE(r.clause_items[3].risk_flag.has_value());
    // Two clauses carry the subcontract flag. The HIGH one comes later but outranks the MEDIUM
    // one, so "strict" replaces "yes".
    EXPECT_EQ(r.derived_gateway_answers, Json::parse(R"({"subcontract": "strict"})"));
    EXPECT_EQ(r.summary, u8("全 4 条項を評価しました。高リスク条項 1 件（第2条（検収）） / 中リスク条項 1 件 を検出。"
                            "主なリスク項目: subcontract。法務部の詳細レビューを推奨します。"));
}

TEST(ContractReviewAgentTest, WithoutTheModelItOnlySplits) {
    util::LogCapture capture;
    // The first case has a key and is still skipped, so the force argument wins over the
    // environment. A key of blanks counts as no key.
    const struct {
        const char* name;
        const char* key;
        bool force;
        const char* reason;
    } cases[] = {
        {"forced_by_user", "sk-x", true, "ユーザー指定"},
        {"no_key", "", false, "OPENAI_API_KEY 未設定"},
        {"key_of_blanks", "   ", false, "OPENAI_API_KEY 未設定"},
    };
    for (const auto& c : cases) {
        ScopedEnv key("OPENAI_API_KEY", u8(c.key));
        AgentSetup s;
        // The last two cases expect the same log line, so without clearing, the line from one case
        // would satisfy the check of the next.
        capture.clear();
        const ContractReviewResult r = s.agent().review(CONTRACT, c.force);
        EXPECT_EQ(s.gateways, 0) << c.name;
        EXPECT_FALSE(r.llm_available) << c.name;
        ASSERT_EQ(r.clause_items.size(), 4u) << c.name;
        const ClauseRiskItem& i = r.clause_items[2];
        // NONE here means not evaluated. Only the reasoning text, the summary and llm_available
        // set this result apart from a clause that the model found free of risk.
        EXPECT_EQ(i.severity, QStringLiteral("NONE")) << c.name;
        EXPECT_EQ(i.reasoning, u8("LLM未使用のため評価未実施")) << c.name;
        EXPECT_EQ(i.clause_text, u8("第2条（検収）検収は行わない。")) << c.name;
        EXPECT_FALSE(i.risk_flag.has_value()) << c.name;
        EXPECT_TRUE(i.risk_value.is_null()) << c.name;
        EXPECT_EQ(i.negotiation_flexibility, QStringLiteral("unknown")) << c.name;
        EXPECT_TRUE(r.derived_gateway_answers.empty()) << c.name;
        EXPECT_EQ(r.summary, u8("全 4 条項を検出しました（LLM未使用のためリスク評価は未実施）")) << c.name;
        EXPECT_TRUE(capture.contains(
            u8(c.reason) + u8(" のため LLM 評価をスキップします（条項分割のみ実行）")))
            << c.name;
    }
}

TEST(ContractReviewAgentTest, ABlankTextIsNotReviewed) {
    ScopedEnv key("OPENAI_API_KEY", KEY);
    AgentSetup s;
    // A key is set and nothing is forced, so it is the blank text alone that keeps the model from
    // being used.
    const ContractReviewResult r = s.agent().review(u8(" \n\u3000"));
    EXPECT_TRUE(r.clause_items.empty());
    EXPECT_EQ(r.summary, u8("契約テキストが空のため条項レビューは未実行"));
    EXPECT_FALSE(r.llm_available);
    EXPECT_EQ(s.gateways, 0);
}

TEST(ContractReviewAgentTest, FailedClausesAreNeverReportedAsFreeOfRisk) {
    ScopedEnv key("OPENAI_API_KEY", KEY);
    {
        // Every call fails: no clause was evaluated.
        AgentSetup s;
        s.answer = [](const ChatRequest&) -> QString {
            throw ChatTransportError(QStringLiteral("タイムアウト"));
        };
        // The key is present, yet llm_available ends up false because no clause was evaluated. The
        // empty item list must not produce the summary that says no risks were found.
        const ContractReviewResult r = s.agent().review(CONTRACT);
        EXPECT_TRUE(r.clause_items.empty());
        EXPECT_FALSE(r.llm_available);
        EXPECT_EQ(r.summary, u8("全 4 条項の LLM 評価に失敗しました（リスク評価は未実施）"));
    }
    {
        // One clause gets an unusable answer, one a fallback, one an error; one is evaluated.
        AgentSetup s;
        // Covers three ways to fail: text that does not parse, a reply that begins with
        // LLM_ERROR_TEXT, and a thrown transport error. Each loses its own clause only, so 4
        // clauses less 3 failures leave one item.
        s.answer = [](const ChatRequest& r) -> QString {
            const QString user = r.messages.at(1).content;
            if (user.startsWith(u8("前文"))) return u8("よく分かりません");
            if (user.startsWith(u8("第1条"))) return LLM_ERROR_TEXT + u8("HTTP 500");
            if (user.startsWith(u8("第2条"))) throw ChatTransportError(QStringLiteral("ネットワーク"));
            return answer_json("NONE");
        };
        const ContractReviewResult r = s.agent().review(CONTRACT);
        ASSERT_EQ(r.clause_items.size(), 1u);
        // The id still gives the clause's place in the contract; the items that remain are not
        // numbered again.
        EXPECT_EQ(r.clause_items[0].clause_id, QStringLiteral("clause_004"));
        EXPECT_TRUE(r.llm_available);
        // The count of evaluated clauses excludes the failed ones, which the added remark reports.
        // Without it, the sentence would read as if the whole contract had been cleared.
        EXPECT_EQ(r.summary, u8("全 1 条項を評価しました。リスク条項は検出されませんでした。"
                                "（3 条項は LLM 評価に失敗し未評価）"));
    }
}

TEST(ContractReviewAgentTest, AMaskingErrorDropsOnlyThatClause) {
    ScopedEnv key("OPENAI_API_KEY", KEY);
    util::LogCapture capture;
    AgentSetup s;
    const QString base = s.masking.base();
    int n = 0;
    // Counting factory calls picks out the second clause only because the agent asks for one
    // gateway per clause, in contract order. The lambda refers to n and the setup, so the agent
    // must not outlive them.
    ContractReviewAgent agent(s.standard_path(), s.detail_path(), [&] {
        // The second clause's masking fails.
        auto analyzer = ++n == 2 ? testing::fake_analyzer([](const QString&) -> std::vector<RecognizerResult> {
            throw std::runtime_error("analyzer broke");
        })
                                 : testing::no_analyzer();
        return std::make_unique<LLMGateway>(
            fake_transport([](const ChatRequest&) { return answer_json("LOW"); }, &s.log),
            [base, analyzer] { return std::make_unique<MaskingService>(base, analyzer); });
    });
    const ContractReviewResult r = agent.review(CONTRACT);
    EXPECT_EQ(r.clause_items.size(), 3u);
    // The failing clause never reached the transport, as masking comes before the request. The
    // error is a plain std::runtime_error, so the agent must go on after more than transport
    // errors.
    EXPECT_EQ(s.log.requests.size(), 3u);
    EXPECT_TRUE(capture.contains(u8("LLM 呼び出し失敗 (clause_id=clause_002): analyzer broke")));
}

TEST(ContractReviewAgentTest, ARejectedAnswerIsLoggedWithoutItsText) {
    ScopedEnv key("OPENAI_API_KEY", KEY);
    util::LogCapture capture;
    AgentSetup s;
    // The model repeats the label; the gateway puts the name back before the agent sees it.
    s.answer = [](const ChatRequest&) { return u8("担当の[PERSON_01]について: 判断できません"); };
    // The logged length and hash belong to the restored text: this is 18 characters, whereas the
    // same sentence with its label would be 27.
    const QString answer_seen = u8("担当の木村について: 判断できません");
    const ContractReviewResult r = s.agent().review(u8("第1条 担当：木村、対応する。"));
    EXPECT_TRUE(r.clause_items.empty());
    // The name was masked before sending, so the model saw only a label.
    EXPECT_EQ(s.log.requests.at(0).messages.at(1).content.contains(u8("木村")), false);
    // The log line identifies the answer by its length and the first 12 hex digits of its SHA-256,
    // which allows two answers to be compared without writing down contract content.
    const QString expected =
        u8("LLM 応答を解釈できないため条項をスキップ (clause_id=clause_001): %1 文字, sha256=%2, 理由: JSON ではない")
            .arg(answer_seen.size())
            .arg(QString::fromLatin1(
                QCryptographicHash::hash(answer_seen.toUtf8(), QCryptographicHash::Sha256).toHex().left(12)));
    EXPECT_TRUE(capture.contains(expected)) << capture.lines().join('\n').toStdString();
    // Looks through every captured line, because the name could also leak through a message other
    // than the expected one.
    for (const QString& line : capture.lines())
        EXPECT_FALSE(line.contains(u8("木村"))) << line.toStdString();
}

TEST(ContractReviewAgentTest, TheDetailModeFallsBackToTheStandardPrompts) {
    ScopedEnv key("OPENAI_API_KEY", KEY);
    const struct {
        const char* name;
        std::optional<QByteArray> detail;
        const char* system_sent;
    } cases[] = {
        {"detail_file_used", DETAIL_PROMPTS, "詳細の指示"},
        {"missing_detail_file", std::nullopt, "標準の指示"},
        {"empty_detail_file", QByteArray(""), "標準の指示"},
        {"empty_mapping", QByteArray("{}\n"), "標準の指示"},
    };
    for (const auto& c : cases) {
        util::LogCapture capture;
        AgentSetup s(STANDARD_PROMPTS, c.detail);
        ContractReviewAgent agent = s.agent();
        agent.review(u8("第1条 本文"), false, QStringLiteral("detail"));
        ASSERT_EQ(s.log.requests.size(), 1u) << c.name;
        EXPECT_EQ(s.log.requests[0].messages.at(0).content, u8(c.system_sent)) << c.name;
        // The hash is still the detail file's own.
        const QString expected_hash =
            c.detail ? QString::fromLatin1(QCryptographicHash::hash(*c.detail, QCryptographicHash::Sha256).toHex())
                     : QString();
        // An empty detail file has the hash of zero bytes and a missing one has an empty hash,
        // though both reviews ran on the standard prompts. The hash alone therefore does not tell
        // which prompts were sent.
        EXPECT_EQ(agent.get_prompt_hash(QStringLiteral("detail")), expected_hash) << c.name;
        if (!c.detail) {
            EXPECT_TRUE(capture.contains(u8("clause_review.yaml の読み込みに失敗: "))) << c.name;
            EXPECT_TRUE(capture.contains(u8("get_prompt_hash 失敗（無視）: "))) << c.name;
        }
    }
    AgentSetup s;
    EXPECT_EQ(s.agent().get_prompt_hash(),
              QString::fromLatin1(QCryptographicHash::hash(STANDARD_PROMPTS, QCryptographicHash::Sha256).toHex()));
    // An unknown mode name is treated as the standard mode.
    EXPECT_EQ(s.agent().get_prompt_hash(QStringLiteral("other")), s.agent().get_prompt_hash());
}

TEST(ContractReviewAgentTest, TemplatesAreFilledOnceAndBadOnesFailTheReview) {
    ScopedEnv key("OPENAI_API_KEY", KEY);
    {
        // Doubled braces stand for single ones, so "{{{clause_title}}}" is an open brace, the
        // placeholder and a close brace, giving "{第1条}".
        AgentSetup s("user_template: \"{{{clause_title}}} {clause_text}\"\n");
        // The clause text itself contains a placeholder and an unknown name in braces. Both must
        // survive, so the template is filled in a single pass and inserted text is not scanned
        // again.
        s.agent().review(u8("第1条 {clause_title} と {x} はそのまま"));
        EXPECT_EQ(s.user_texts(), QStringList{u8("{第1条} 第1条 {clause_title} と {x} はそのまま")});
        // Without a system_prompt key the system message is still sent, only empty, so the user
        // text stays at index 1.
        EXPECT_EQ(s.log.requests.at(0).messages.at(0).content, QString());
    }
    {
        // A missing standard file: no system prompt, the default template.
        AgentSetup s("", std::nullopt);
        // The setup always writes the standard file, so it has to be removed afterwards to test a
        // missing one.
        QFile::remove(s.standard_path());
        s.agent().review(u8("第1条 本文"));
        EXPECT_EQ(s.user_texts(), QStringList{u8("第1条\n第1条 本文")});
    }
    const struct {
        const char* name;
        QByteArray prompts;
        const char* error;
    } bad[] = {
        {"unknown_placeholder", "user_template: \"{x}\"\n", "unsupported placeholder {x}"},
        {"lone_open_brace", "user_template: \"{clause_title\"\n", "unbalanced \"{\""},
        {"lone_close_brace", "user_template: \"a } b\"\n", "unbalanced \"}\""},
        {"not_a_mapping", "- a\n- b\n", "マッピングではありません"},
    };
    for (const auto& c : bad) {
        AgentSetup s(c.prompts);
        ContractReviewAgent agent = s.agent();
        // A broken prompt file would spoil every clause alike, so it ends the review with an error
        // and is not counted as a failed clause. The line after the call is reached only if
        // nothing was thrown.
        try {
            agent.review(u8("第1条 本文"));
            ADD_FAILURE() << c.name << ": no error";
        } catch (const util::Error& e) {
            EXPECT_TRUE(e.message().contains(u8(c.error))) << c.name << ": " << e.message().toStdString();
        }
        EXPECT_TRUE(s.log.requests.empty()) << c.name;
        // Without the model the prompts are not needed.
        EXPECT_EQ(agent.review(u8("第1条 本文"), true).clause_items.size(), 1u) << c.name;
    }
}

TEST(ContractReviewAgentTest, TheResultDocumentHasItsKeysInOrder) {
    ContractReviewResult r;
    // The 123 milliseconds and the UTC zone are given so that the expected "2026-12-26T09:05:07"
    // shows both being dropped.
    r.reviewed_at = QDateTime(QDate(2026, 12, 26), QTime(9, 5, 7, 123), Qt::UTC);
    r.llm_available = true;
    r.summary = u8("要約");
    ClauseRiskItem i = item("第1条", "HIGH", "subcontract", "yes");
    i.clause_id = QStringLiteral("clause_001");
    // The second item has no id, flag or value, to show that absent data keeps its key, as null or
    // as an empty string.
    r.clause_items = {i, item("第2条", "NONE")};
    r.derived_gateway_answers = Json::parse(R"({"subcontract": "yes"})");
    const Json doc = ContractReviewAgent::to_dict(r);
    // Compared as serialised text, so the order of the keys counts as well as their values.
    EXPECT_EQ(util::json_line(doc),
              u8(R"({"reviewed_at": "2026-12-26T09:05:07", "llm_available": true, "summary": "要約", )"
                 R"("clause_items": [{"clause_id": "clause_001", "clause_title": "第1条", "clause_text": "", )"
                 R"("risk_flag": "subcontract", "risk_value": "yes", "severity": "HIGH", "reasoning": "", )"
                 R"("suggested_revision": "", "risk_reason_detail": "", "negotiation_flexibility": "unknown", )"
                 R"("alternative_clause_text": "", "approval_consideration": ""}, {"clause_id": "", )"
                 R"("clause_title": "第2条", "clause_text": "", "risk_flag": null, "risk_value": null, )"
                 R"("severity": "NONE", "reasoning": "", "suggested_revision": "", "risk_reason_detail": "", )"
                 R"("negotiation_flexibility": "unknown", "alternative_clause_text": "", )"
                 R"("approval_consideration": ""}], "derived_gateway_answers": {"subcontract": "yes"}})"));
}

TEST(ContractReviewAgentTest, TheShippedPromptsAskForTheAnswerObject) {
    ScopedEnv key("OPENAI_API_KEY", KEY);
    EngineDir masking;
    ChatLog log;
    // Empty paths: the shipped files among the program's data.
    ContractReviewAgent agent({}, {}, [&] {
        return std::make_unique<LLMGateway>(
            fake_transport([](const ChatRequest&) { return answer_json("LOW"); }, &log),
            regex_masking(masking, &log));
    });
    // One agent serves both modes in this order, so request 0 is the standard one and request 1
    // the detail one; the checks at the end depend on it.
    for (const char* mode : {"standard", "detail"}) {
        const ContractReviewResult r = agent.review(u8("第1条（目的）本文"), false, QLatin1String(mode));
        EXPECT_EQ(r.clause_items.size(), 1u) << mode;
        // A SHA-256 in hex has 64 digits. A file that could not be read would give an empty hash,
        // so this also shows that both shipped files were found.
        EXPECT_EQ(agent.get_prompt_hash(QLatin1String(mode)).size(), 64) << mode;
    }
    ASSERT_EQ(log.requests.size(), 2u);
    for (const ChatRequest& sent : log.requests) {
        // The parser refuses an answer without severity or reasoning, and the derived answers need
        // the flag and its value, so both shipped prompts must name these keys.
        for (const char* k : {"\"severity\"", "\"reasoning\"", "\"risk_flag\"", "\"risk_value\""})
            EXPECT_TRUE(sent.messages.at(0).content.contains(QLatin1String(k))) << k;
        EXPECT_TRUE(sent.messages.at(1).content.contains(u8("第1条（目的）本文")));
    }
    // Only the detail prompts ask for the detail fields.
    EXPECT_FALSE(log.requests[0].messages.at(0).content.contains(QStringLiteral("risk_reason_detail")));
    EXPECT_TRUE(log.requests[1].messages.at(0).content.contains(QStringLiteral("risk_reason_detail")));
    // Different hashes rule out that the detail mode quietly used the standard file.
    EXPECT_NE(agent.get_prompt_hash(QStringLiteral("standard")), agent.get_prompt_hash(QStringLiteral("detail")));
}

}  // namespace
}  // namespace varrow::review
