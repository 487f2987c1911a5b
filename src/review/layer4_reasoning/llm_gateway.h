#pragma once
// The one way in which the review pipeline talks to the language model: the user text is masked
// before it leaves the machine and the masked words are put back into the answer. When the model
// cannot be used the answer is a fallback text beginning with "※", which callers treat as no
// answer.
#include <QString>
#include <functional>
#include <memory>

#include "review/layer4_reasoning/chat_transport.h"
#include "review/layer5_execution/masking_service.h"

namespace varrow::review {

inline const QString LLM_DEFAULT_MODEL = QStringLiteral("gpt-4o");
// Every fallback text begins with this mark.
inline const QString LLM_FALLBACK_MARK = QStringLiteral("※");
inline const QString LLM_NO_CLIENT_TEXT =
    QStringLiteral("※ OPENAI_API_KEY が設定されていないため、AI機能はスキップされました。");
// Followed by the reason.
inline const QString LLM_ERROR_TEXT = QStringLiteral("※ LLM呼び出し中にエラーが発生しました: ");

// Makes the masking service; throws when it cannot be made.
using MaskingServiceFactory = std::function<std::unique_ptr<MaskingService>()>;

class LLMGateway;
// Callers that build a gateway per use take one of these, so tests can inject theirs.
using LLMGatewayFactory = std::function<std::unique_ptr<LLMGateway>()>;

class LLMGateway {
  public:
    // The production client and the delivered masking service.
    LLMGateway();
    // Reads OPENAI_API_KEY once and hands it only to `transport_factory`; no client is made
    // when the key is empty or the factory gives none. Without a masking factory the delivered
    // masking service is made on first need.
    explicit LLMGateway(ChatTransportFactory transport_factory,
                        MaskingServiceFactory masking_factory = {});
    ~LLMGateway();
    LLMGateway(const LLMGateway&) = delete;
    LLMGateway& operator=(const LLMGateway&) = delete;

    // The model's answer with the masked words put back, or a fallback text. A masking error
    // reaches the caller before anything is sent.
    QString generate_advice(const QString& system_prompt, const QString& user_text,
                            const QString& model = LLM_DEFAULT_MODEL);

    bool has_client() const { return client_ != nullptr; }
    bool has_masking_service() const { return masking_ != nullptr; }

    // The https client of the chat-completions service.
    static ChatTransportFactory default_transport_factory();
    // MaskingService over the program's data files.
    static MaskingServiceFactory default_masking_factory();
    // A gateway with the production client and masking service.
    static LLMGatewayFactory default_factory();

  private:
    std::unique_ptr<ChatTransport> client_;
    MaskingServiceFactory masking_factory_;
    std::unique_ptr<MaskingService> masking_;
};

// True when an answer is one of the gateway's fallback texts rather than the model's.
inline bool is_llm_fallback(const QString& answer) { return answer.startsWith(LLM_FALLBACK_MARK); }

}  // namespace varrow::review
