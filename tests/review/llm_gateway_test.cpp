// The language-model gateway over a fake transport: what is sent, what comes back, fallbacks.
#include <gtest/gtest.h>

#include "chat_fake.h"
#include "support/scoped_env.h"
#include "util/logging.h"

namespace varrow::review {
namespace {

using testing::answer_with;
using testing::ChatLog;
using testing::EngineDir;
using testing::fake_transport;
using testing::regex_masking;
using varrow::testing::ScopedEnv;

// The braces are there to show that the system prompt is sent as it stands and is not treated as a
// template.
const QString SYSTEM = QStringLiteral("あなたは法務アシスタントです。{そのまま}");
// The foreign error further down spells this key out in its text. Keep the two the same, or the
// check for a leaked key loses its meaning.
const QString KEY = QStringLiteral("sk-test-0123456789");

TEST(LLMGatewayTest, SendsTheMaskedTextAndPutsTheWordsBackEverywhere) {
    ScopedEnv key("OPENAI_API_KEY", KEY);
    EngineDir dir;
    ChatLog log;
    LLMGateway gateway(fake_transport(
                           [](const ChatRequest& r) {
                               // Echo the labels the model saw, twice.
                               const QString user = r.messages.at(1).content;
                               // Both %1 marks are filled, so each label comes back twice and a
                               // gateway that restored only the first occurrence would be caught.
                               return QStringLiteral("回答: %1 / %1").arg(user);
                           },
                           &log),
                       regex_masking(dir, &log));
    const QString text = QStringLiteral("担当：木村、電話 03-1234-5678");
    const QString answer = gateway.generate_advice(SYSTEM, text);

    // Fatal, because the next line refers to the first element.
    ASSERT_EQ(log.requests.size(), 1u);
    const ChatRequest& sent = log.requests[0];
    EXPECT_EQ(sent.model, QStringLiteral("gpt-4o"));
    EXPECT_EQ(sent.temperature, 0.3);
    ASSERT_EQ(sent.messages.size(), 2u);
    EXPECT_EQ(sent.messages[0].role, QStringLiteral("system"));
    EXPECT_EQ(sent.messages[0].content, SYSTEM);
    EXPECT_EQ(sent.messages[1].role, QStringLiteral("user"));
    // The name and the number have turned into labels while the words around them are unchanged.
    // The fake model therefore answers with labels alone, and the final check proves that the
    // gateway put the words back.
    EXPECT_EQ(sent.messages[1].content, QStringLiteral("担当：[PERSON_01]、電話 [PHONE_01]"));
    // One entry means that the transport factory ran once and was given the key from the
    // environment.
    EXPECT_EQ(log.keys, QStringList{KEY});

    EXPECT_EQ(answer, QStringLiteral("回答: %1 / %1").arg(text));
}

TEST(LLMGatewayTest, AnAnswerIsUntouchedWhenNothingWasMasked) {
    ScopedEnv key("OPENAI_API_KEY", KEY);
    EngineDir dir;
    ChatLog log;
    // The model makes up a label that looks like one of ours. Nothing was masked in this question,
    // so there is no word to put in its place and the label must stay.
    LLMGateway gateway(fake_transport(answer_with(QStringLiteral("[PERSON_01] は架空")), &log),
                       regex_masking(dir, &log));
    EXPECT_EQ(gateway.generate_advice(SYSTEM, QStringLiteral("秘密保持の期間について")),
              QStringLiteral("[PERSON_01] は架空"));
    EXPECT_EQ(log.requests.at(0).messages.at(1).content, QStringLiteral("秘密保持の期間について"));
}

TEST(LLMGatewayTest, WithoutAKeyOrAClientNothingIsMadeOrSent) {
    // One capture spans both blocks, since the count at the end adds up their warnings.
    util::LogCapture capture;
    EngineDir dir;
    {
        ScopedEnv key("OPENAI_API_KEY", QString());
        ChatLog log;
        LLMGateway gateway(fake_transport(answer_with(QStringLiteral("x")), &log),
                           regex_masking(dir, &log));
        EXPECT_FALSE(gateway.has_client());
        // Asked twice to show that the missing client gives the same text, and a warning, on each
        // call.
        for (int i = 0; i < 2; ++i)
            EXPECT_EQ(gateway.generate_advice(SYSTEM, QStringLiteral("木村")), LLM_NO_CLIENT_TEXT);
        // The transport factory was not even called, and the masking service was not built: the
        // check for a client comes before both.
        EXPECT_TRUE(log.keys.isEmpty());
        EXPECT_TRUE(log.requests.empty());
        EXPECT_EQ(log.masking_services, 0);
        EXPECT_FALSE(gateway.has_masking_service());
    }
    {
        // A key, but no client of the service can be made.
        ScopedEnv key("OPENAI_API_KEY", KEY);
        ChatLog log;
        // Here there is a key, but the factory returns null. The gateway has to treat that like a
        // missing key and not use the pointer.
        LLMGateway gateway([](const QString&) { return std::unique_ptr<ChatTransport>(); },
                           regex_masking(dir, &log));
        EXPECT_EQ(gateway.generate_advice(SYSTEM, QStringLiteral("木村")), LLM_NO_CLIENT_TEXT);
        EXPECT_EQ(log.masking_services, 0);
    }
    // Two calls in the first block and one in the second make three; making a gateway logs no such
    // line of its own.
    EXPECT_EQ(capture.count(QStringLiteral("[WARNING] review.llm_gateway: OpenAI API key not set. "
                                           "Returning a mock response.")),
              3);
}

// The key is not trimmed: three blanks reach the transport factory unchanged, and judging them is
// left to the transport.
TEST(LLMGatewayTest, AKeyOfBlanksCountsAsAKey) {
    ScopedEnv key("OPENAI_API_KEY", QStringLiteral("   "));
    EngineDir dir;
    ChatLog log;
    LLMGateway gateway(fake_transport(answer_with(QStringLiteral("ok")), &log),
                       regex_masking(dir, &log));
    EXPECT_TRUE(gateway.has_client());
    EXPECT_EQ(log.keys, QStringList{QStringLiteral("   ")});
}

TEST(LLMGatewayTest, AMaskingServiceThatCannotBeMadeSendsNothingAndIsTriedAgain) {
    ScopedEnv key("OPENAI_API_KEY", KEY);
    ChatLog log;
    int attempts = 0;
    LLMGateway gateway(fake_transport(answer_with(QStringLiteral("x")), &log),
                       [&attempts]() -> std::unique_ptr<MaskingService> {
                           // Counts how often the gateway asks for a service. Two calls must give
                           // two attempts, so a failure is not remembered and a policy that
                           // becomes readable later can be picked up without a new gateway.
                           ++attempts;
                           throw util::Error(QStringLiteral("policy unreadable"));
                       });
    for (int i = 0; i < 2; ++i)
        EXPECT_EQ(gateway.generate_advice(SYSTEM, QStringLiteral("木村")),
                  LLM_ERROR_TEXT + QStringLiteral("policy unreadable"));
    EXPECT_EQ(attempts, 2);
    // With no way to mask, the text must not leave, although a working transport is at hand.
    EXPECT_TRUE(log.requests.empty());
}

// Unlike a service that cannot be made, which gives an error text, a failure while masking passes
// through the gateway as an exception. Callers have to be ready for both.
TEST(LLMGatewayTest, AMaskingErrorReachesTheCallerAndNothingIsSent) {
    ScopedEnv key("OPENAI_API_KEY", KEY);
    EngineDir dir;
    // The path is copied into the factory; the directory itself is kept by dir, which outlives the
    // gateway.
    const QString base = dir.base();
    ChatLog log;
    LLMGateway gateway(fake_transport(answer_with(QStringLiteral("x")), &log), [base] {
        return std::make_unique<MaskingService>(
            base, testing::fake_analyzer([](const QString&) -> std::vector<RecognizerResult> {
                throw std::runtime_error("analyzer broke");
            }));
    });
    EXPECT_THROW(gateway.generate_advice(SYSTEM, QStringLiteral("担当：木村")), std::runtime_error);
    // Masking runs before sending, so its failure leaves the request log empty.
    EXPECT_TRUE(log.requests.empty());
}

TEST(LLMGatewayTest, AFailedCallGivesTheErrorTextWithAShortCause) {
    ScopedEnv key("OPENAI_API_KEY", KEY);
    EngineDir dir;
    const struct {
        const char* name;
        // The fake model throws in place of answering, so the failure arises where a real exchange
        // would fail.
        std::function<QString(const ChatRequest&)> answer;
        QString cause;
    } cases[] = {
        {"transport_cause",
         [](const ChatRequest&) -> QString {
             throw ChatTransportError(QStringLiteral("HTTP 401 (invalid_api_key)"));
         },
         QStringLiteral("HTTP 401 (invalid_api_key)")},
        // Another error's text might quote the exchange: only its kind is kept.
        {"foreign_error_quoting_the_key",
         [](const ChatRequest&) -> QString {
             // This text holds the key on purpose. The gateway may show the type name alone, so
             // the expected cause is runtime_error and none of the message.
             throw std::runtime_error("bad key sk-test-0123456789");
         },
         QStringLiteral("runtime_error")},
    };
    for (const auto& c : cases) {
        // A new capture for each case, so that a line from the case before cannot satisfy the
        // search below.
        util::LogCapture capture;
        ChatLog log;
        LLMGateway gateway(fake_transport(c.answer, &log), regex_masking(dir, &log));
        const QString answer = gateway.generate_advice(SYSTEM, QStringLiteral("担当：木村"));
        EXPECT_EQ(answer, LLM_ERROR_TEXT + c.cause) << c.name;
        EXPECT_FALSE(answer.contains(KEY)) << c.name;
        // The log carries the same short cause as the answer, so the two can be matched.
        EXPECT_TRUE(capture.contains(QStringLiteral("[ERROR] review.llm_gateway: Error calling LLM: ") + c.cause))
            << c.name;
        // Neither the key nor the client's name may be logged, even when the exception quotes the
        // exchange.
        for (const QString& line : capture.lines()) {
            EXPECT_FALSE(line.contains(KEY)) << c.name << line.toStdString();
            EXPECT_FALSE(line.contains(QStringLiteral("木村"))) << c.name << line.toStdString();
        }
    }
}

}  // namespace
}  // namespace varrow::review
