// The production chat transport against a fake server on 127.0.0.1: what it sends, how it reads
// replies, and how each failure becomes a short cause.
#include <gtest/gtest.h>

#include <QElapsedTimer>
#include <algorithm>

#include "chat_fake.h"
#include "fake_chat_server.h"
#include "planted_contracts.h"
#include "review/layer4_reasoning/https_chat_transport.h"
#include "review/layer5_execution/masking_engine/mecab_engine.h"
#include "support/scoped_env.h"
#include "util/logging.h"

namespace varrow::review {
namespace {

using testing::EngineDir;
using testing::FakeChatServer;
using testing::ServerReply;
using varrow::testing::ScopedEnv;

// The 401 bodies below quote this same text, as a service does that repeats a bad key. The checks
// that a string does not contain KEY prove something only while the two spellings agree, so change
// them together.
const QString KEY = QStringLiteral("sk-test-0123456789abcdef");

// The temperature is left alone, so the 0.3 expected in the sent body is the default of
// ChatRequest. The user message must stay second, because the body test reads messages[1].
ChatRequest sample_request() {
    ChatRequest r;
    r.model = QStringLiteral("gpt-4o");
    r.messages = {{QStringLiteral("system"), QStringLiteral("指示")},
                  {QStringLiteral("user"), QStringLiteral("条項 [PERSON_01]")}};
    return r;
}

// Both limits are short so that a hang ends a test within seconds. Tests that depend on one limit
// overwrite it afterwards; whatever is not set here, such as max_reply_bytes, keeps its default.
HttpsTransportOptions options_for(const QString& url) {
    HttpsTransportOptions o;
    o.endpoint = QUrl(url);
    o.connect_timeout_ms = 2000;
    o.total_timeout_ms = 3000;
    return o;
}

// The content is pasted between the quotes without escaping. A quote, backslash or line feed in it
// would make the reply invalid JSON, and the test would then see the malformed-reply cause instead
// of the content.
QByteArray content_reply(const char* content) {
    return QByteArrayLiteral("{\"id\":\"x\",\"choices\":[{\"index\":0,\"message\":{\"role\":\"assistant\","
                             "\"content\":\"") +
           content + QByteArrayLiteral("\"}}]}");
}

// The outcome of one exchange: the content, or "!" and the cause.
QString outcome(HttpsChatTransport& transport) {
    try {
        // Only ChatTransportError becomes text. An exception of another type leaves this helper
        // and fails the test, so the transport is also held to its one error type.
        return transport.complete(sample_request());
    } catch (const ChatTransportError& e) {
        // The mark keeps a failure apart from an answer with the same words, and from the empty
        // string that a reply without content gives.
        return QStringLiteral("!") + e.message();
    }
}

// The exchange has to finish before the server's record is read, so the outcome is checked first
// and the request is examined after it.
TEST(HttpsChatTransportTest, PostsTheJsonBodyWithABearerHeader) {
    FakeChatServer server({{200, content_reply("答えです")}});
    HttpsChatTransport transport(KEY, options_for(server.url()));
    EXPECT_EQ(outcome(transport), QStringLiteral("答えです"));

    const auto received = server.received();
    // This must stop the test on a mismatch, since the next line takes element 0.
    ASSERT_EQ(received.size(), 1u);
    const auto& r = received[0];
    EXPECT_EQ(r.request_line, QByteArrayLiteral("POST /v1/chat/completions HTTP/1.1"));
    // Header names are looked up in lower case, and at() throws if the header did not arrive,
    // which fails the test as well.
    EXPECT_EQ(r.headers.at("authorization"), QByteArrayLiteral("Bearer ") + KEY.toLatin1());
    EXPECT_EQ(r.headers.at("content-type"), QByteArrayLiteral("application/json"));
    const util::Json body = util::Json::parse(r.body.toStdString());
    // The comparison is between parsed values, so spacing and escapes in the sent bytes do not
    // matter. The lines after it pin single members, which would catch a mistake in to_json() that
    // is the same on both sides here.
    EXPECT_EQ(body, sample_request().to_json());
    EXPECT_EQ(body["model"], "gpt-4o");
    EXPECT_EQ(body["temperature"], 0.3);
    EXPECT_EQ(body["messages"][1]["content"], "条項 [PERSON_01]");
}

TEST(HttpsChatTransportTest, RepliesBecomeContentOrShortCauses) {
    // 5000 bytes against the cap of 1000 set in the loop. The two cases that use it differ only in
    // whether the reply states its length, so the cap has to hold for a stated length and for
    // bytes counted as they arrive.
    const QByteArray big(5000, 'x');
    const struct {
        const char* name;
        // Filled by position: status, body, delay in milliseconds, whether the length is stated,
        // extra header lines.
        ServerReply reply;
        // An empty QString means success with no content: a valid JSON object without usable
        // choices is no error, while a body that is not a JSON object is one.
        QString expected;
    } cases[] = {
        {"content", {200, content_reply("はい")}, QStringLiteral("はい")},
        {"no_choices", {200, "{\"object\":\"chat.completion\"}"}, QString()},
        {"empty_choices", {200, "{\"choices\":[]}"}, QString()},
        {"content_null", {200, "{\"choices\":[{\"message\":{\"content\":null}}]}"}, QString()},
        {"not_json", {200, "<html>gateway</html>"}, QStringLiteral("!応答形式不正")},
        {"json_but_not_object", {200, "[1,2]"}, QStringLiteral("!応答形式不正")},
        {"unauthorized_with_code",
         {401, "{\"error\":{\"message\":\"Incorrect API key provided: sk-test-0123456789abcdef\","
               "\"type\":\"invalid_request_error\",\"code\":\"invalid_api_key\"}}"},
         QStringLiteral("!HTTP 401 (invalid_api_key)")},
        {"quota_type_when_code_is_not_plain",
         {429, "{\"error\":{\"message\":\"quota\",\"type\":\"insufficient_quota\",\"code\":\"Bad Code!\"}}"},
         QStringLiteral("!HTTP 429 (insufficient_quota)")},
        {"server_error_not_json", {500, "Internal Server Error"}, QStringLiteral("!HTTP 500")},
        {"redirect_not_followed",
         {302, "", 0, true, "Location: http://127.0.0.1:1/elsewhere\r\n"},
         QStringLiteral("!HTTP 302")},
        {"over_cap_by_length", {200, big}, QStringLiteral("!応答サイズ超過")},
        {"over_cap_without_length", {200, big, 0, false}, QStringLiteral("!応答サイズ超過")},
    };
    for (const auto& c : cases) {
        // A fresh server for each case keeps the request count at the end of the loop to that case
        // alone.
        FakeChatServer server({c.reply});
        HttpsTransportOptions options = options_for(server.url());
        options.max_reply_bytes = 1000;
        HttpsChatTransport transport(KEY, options);
        const QString got = outcome(transport);
        EXPECT_EQ(got, c.expected) << c.name;
        // The unauthorized case quotes the key in its message, so this fails if the service's
        // message is ever copied into the cause. Only a plain code, or else the type, may follow
        // the status.
        EXPECT_FALSE(got.contains(KEY)) << c.name;
        // Exactly one request also for 429 and 500: the transport does not try again by itself.
        EXPECT_EQ(server.received().size(), 1u) << c.name;
    }
}

// The reply is held back for 1500 ms while the whole exchange may take 300 ms, so the total limit
// has to end it.
TEST(HttpsChatTransportTest, ASlowReplyTimesOutInBoundedTime) {
    FakeChatServer server({{200, content_reply("遅い"), 1500}});
    HttpsTransportOptions options = options_for(server.url());
    options.total_timeout_ms = 300;
    HttpsChatTransport transport(KEY, options);
    QElapsedTimer clock;
    clock.start();
    EXPECT_EQ(outcome(transport), QStringLiteral("!タイムアウト"));
    // The bound lies below the 1500 ms delay. A transport that waited for the reply and only then
    // reported a timeout would fail here.
    EXPECT_LT(clock.elapsed(), 1400);
}

// The delay of 1200 ms lies between the connect limit of 500 and the total limit of 3000. The
// answer arrives only if the connect limit stops counting once the request is out.
TEST(HttpsChatTransportTest, TheConnectTimeOutEndsOnceTheRequestIsSent) {
    FakeChatServer server({{200, content_reply("考えた末の答え"), 1200}});
    HttpsTransportOptions options = options_for(server.url());
    options.connect_timeout_ms = 500;
    HttpsChatTransport transport(KEY, options);
    EXPECT_EQ(outcome(transport), QStringLiteral("考えた末の答え"));
}

TEST(HttpsChatTransportTest, ARefusedConnectionIsANetworkFailure) {
    quint16 closed_port = 0;
    {
        // The probe takes a free port chosen by the system and gives it back at the end of this
        // block, which leaves a port number with no listener. The number must be read while the
        // probe still listens.
        QTcpServer probe;
        ASSERT_TRUE(probe.listen(QHostAddress(QHostAddress::LocalHost), 0));
        closed_port = probe.serverPort();
    }
    HttpsChatTransport transport(
        KEY, options_for(QStringLiteral("http://127.0.0.1:%1/v1/chat/completions").arg(closed_port)));
    EXPECT_EQ(outcome(transport), QStringLiteral("!ネットワーク"));
}

TEST(HttpsChatTransportTest, ASelfSignedServerIsRefusedBeforeAnyRequest) {
    // If the certificate were accepted, this content would come back as the outcome.
    FakeChatServer server({{200, content_reply("届いてはならない")}},
                          testing::make_self_signed_identity());
    HttpsChatTransport transport(KEY, options_for(server.url("https")));
    EXPECT_EQ(outcome(transport), QStringLiteral("!TLS"));
    EXPECT_EQ(server.connections(), 1);  // the client did connect ...
    EXPECT_TRUE(server.received().empty());  // ... and sent nothing over the untrusted channel
}

TEST(HttpsChatTransportTest, UnusableKeysAndEndpointsAreRefusedBeforeConnecting) {
    // The server is up and would answer, so the two bad keys are refused because of the key and
    // not for want of a peer.
    FakeChatServer server({{200, content_reply("x")}});
    const struct {
        const char* name;
        QString key;
        QString url;
        QString expected;
    } cases[] = {
        {"key_with_line_feed", QStringLiteral("sk-a\nX-Injected: 1"), server.url(),
         QStringLiteral("!APIキーに使用できない文字が含まれています")},
        {"key_with_non_ascii", QStringLiteral("sk-ａ"), server.url(),
         QStringLiteral("!APIキーに使用できない文字が含まれています")},
        {"plain_http_elsewhere", KEY, QStringLiteral("http://example.invalid/v1/chat/completions"),
         QStringLiteral("!接続先が https ではありません")},
    };
    for (const auto& c : cases) {
        // A line feed in the key would end the Authorization header and begin another one. Plain
        // http is refused for a foreign host only: the tests above use it with 127.0.0.1.
        HttpsChatTransport transport(c.key, options_for(c.url));
        EXPECT_EQ(outcome(transport), c.expected) << c.name;
    }
    EXPECT_EQ(server.connections(), 0);
}

TEST(HttpsChatTransportTest, TheGatewayShowsNeitherTheServiceMessageNorTheKey) {
    FakeChatServer server(
        {{401, "{\"error\":{\"message\":\"Incorrect API key provided: sk-test-0123456789abcdef\","
               "\"type\":\"invalid_request_error\",\"code\":\"invalid_api_key\"}}"}});
    // Set before the gateway is made, and declared before it so that it is still in place when the
    // gateway is destroyed.
    ScopedEnv key("OPENAI_API_KEY", KEY);
    EngineDir dir;
    // Capturing starts before the gateway exists, so lines logged while it is being made are
    // checked too.
    util::LogCapture capture;
    // The factory below copies these options, so a transport made later does not depend on this
    // local.
    const HttpsTransportOptions options = options_for(server.url());
    LLMGateway gateway(
        [options](const QString& k) { return std::make_unique<HttpsChatTransport>(k, options); },
        testing::regex_masking(dir, nullptr));
    const QString answer = gateway.generate_advice(QStringLiteral("指示"), QStringLiteral("担当：木村"));
    EXPECT_EQ(answer, LLM_ERROR_TEXT + QStringLiteral("HTTP 401 (invalid_api_key)"));
    EXPECT_FALSE(answer.contains(QStringLiteral("Incorrect")));
    for (const QString& line : capture.lines()) {
        EXPECT_FALSE(line.contains(KEY)) << line.toStdString();
        EXPECT_FALSE(line.contains(QStringLiteral("Incorrect"))) << line.toStdString();
        EXPECT_FALSE(line.contains(QStringLiteral("Bearer"))) << line.toStdString();
    }
    // What reached the server was masked.
    EXPECT_FALSE(server.received().at(0).body.contains("木村"));
}

// A whole contract through the gateway to a server on 127.0.0.1: what arrives is the contract as
// the masking service masks it, with none of the planted items (the analyzer's items only when
// this build has the analyzer); an answer that quotes every placeholder gives back exactly the
// planted names and companies, no word more.
class GatewayContractTest : public ::testing::TestWithParam<const char*> {};

TEST_P(GatewayContractTest, SendsTheContractWithoutItsPlantedData) {
    const testing::PlantedContract contract =
        testing::load_planted_contract(QString::fromLatin1(GetParam()));
    // The service factory refers to this directory and to the analyzer flag by reference. Both are
    // declared before the gateway that holds the factory, and so outlive it.
    QTemporaryDir logs;
    const bool analyzer = mecab_available();
    // One factory builds two services: one here for the expected text and one inside the gateway.
    // Equal set-up is what lets the sent text be compared with the result computed here.
    auto service = [&] {
        return std::make_unique<MaskingService>(
            testing::delivered_engine_dir(),
            analyzer ? testing::real_analyzer(logs.path()) : testing::no_analyzer());
    };
    const MaskingResult masked = service()->mask_text(contract.text);
    // The model's answer quotes each placeholder of a company or a person once, one a line.
    QStringList quoted;
    QStringList expected;
    for (const MaskingHit& h : masked.report.hits) {
        // A name that occurs twice has one placeholder, so it is quoted once. Dates, addresses and
        // kept hits are left out, because their replacement is no numbered label that could be put
        // back.
        if (h.reason != u"mask:stable_id" || quoted.contains(h.replacement) ||
            (h.entity_type != u"COMPANY" && h.entity_type != u"PERSON"))
            continue;
        quoted << h.replacement;
        expected << h.original;
    }
    // Without a quoted placeholder the answer would be empty and the checks on it would prove
    // nothing.
    ASSERT_FALSE(quoted.isEmpty());
    const util::Json reply = {
        {"id", "x"},
        {"choices",
         util::Json::array({{{"index", 0},
                             {"message",
                              {{"role", "assistant"},
                               {"content", quoted.join(u'\n').toStdString()}}}}})}};
    FakeChatServer server({{200, QByteArray::fromStdString(reply.dump())}});
    ScopedEnv key("OPENAI_API_KEY", KEY);
    const HttpsTransportOptions options = options_for(server.url());
    LLMGateway gateway(
        [options](const QString& k) { return std::make_unique<HttpsChatTransport>(k, options); },
        service);
    const QString answer =
        gateway.generate_advice(QStringLiteral("条項を確認してください。"), contract.text);
    EXPECT_FALSE(is_llm_fallback(answer)) << answer;

    const auto received = server.received();
    ASSERT_EQ(received.size(), 1u);
    const QString body = QString::fromUtf8(received[0].body);
    const util::Json sent = util::Json::parse(received[0].body.toStdString());
    const QString user = QString::fromStdString(sent["messages"][1]["content"].get<std::string>());
    // Placeholder numbers must agree as well as the masked places, because the canned answer was
    // built from the numbers of the first service.
    EXPECT_EQ(user, masked.masked_text);
    int checked = 0;
    for (const auto& item : contract.items) {
        // Without the analyzer these items may stay in clear, so they are neither checked nor
        // counted.
        if (item.analyzer_only && !analyzer) continue;
        ++checked;
        // An item with a context is searched for by that context instead of its bare text.
        const QString needle = item.context.isEmpty() ? item.text : item.context;
        EXPECT_FALSE(user.contains(needle)) << item.describe();
        // The raw body is searched too, so an item in the system message or in another member
        // would also be found.
        EXPECT_FALSE(body.contains(needle)) << item.describe();
    }
    // A lower bound on the items really checked: a contract that loaded with few or no items would
    // otherwise pass the loop unnoticed.
    EXPECT_GE(checked, 30);

    // Each placeholder comes back as a planted item of its kind, whole and alone.
    EXPECT_EQ(answer, expected.join(u'\n'));
    for (const QString& name : expected) {
        // Equality with a whole item is required. A span that took in a neighbouring word, or lost
        // part of the name, matches none.
        const bool planted = std::any_of(contract.items.begin(), contract.items.end(),
                                         [&](const auto& item) { return item.text == name; });
        EXPECT_TRUE(planted) << "「" << name << "」 is no planted item";
    }
}

// The file name serves as the test name too, so it may hold only letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(Contracts, GatewayContractTest,
                         ::testing::Values("service_agreement", "nda", "staffing_agreement",
                                           "employment_contract", "lease_agreement",
                                           "whistleblowing_service"),
                         [](const auto& info) { return std::string(info.param); });

}  // namespace
}  // namespace varrow::review
