#include "review/layer4_reasoning/llm_gateway.h"

#include <QLoggingCategory>

#include "review/layer4_reasoning/https_chat_transport.h"
#include "util/errors.h"

namespace varrow::review {

Q_LOGGING_CATEGORY(lcLlmGateway, "review.llm_gateway")

LLMGateway::LLMGateway() : LLMGateway(default_transport_factory()) {}

LLMGateway::LLMGateway(ChatTransportFactory transport_factory,
                       MaskingServiceFactory masking_factory)
    : masking_factory_(masking_factory ? std::move(masking_factory) : default_masking_factory()) {
    // Read once and handed only to the client: the gateway keeps no copy.
    const QString key = qEnvironmentVariable("OPENAI_API_KEY");
    if (!key.isEmpty() && transport_factory) client_ = transport_factory(key);
}

LLMGateway::~LLMGateway() = default;

ChatTransportFactory LLMGateway::default_transport_factory() {
    return [](const QString& api_key) -> std::unique_ptr<ChatTransport> {
        return std::make_unique<HttpsChatTransport>(api_key);
    };
}

MaskingServiceFactory LLMGateway::default_masking_factory() {
    return [] { return std::make_unique<MaskingService>(); };
}

LLMGatewayFactory LLMGateway::default_factory() {
    return [] { return std::make_unique<LLMGateway>(); };
}

QString LLMGateway::generate_advice(const QString& system_prompt, const QString& user_text,
                                    const QString& model) {
    if (!client_) {
        qCWarning(lcLlmGateway) << "OpenAI API key not set. Returning a mock response.";
        return LLM_NO_CLIENT_TEXT;
    }
    if (!masking_) {
        try {
            masking_ = masking_factory_();
        } catch (const std::exception& e) {
            // Nothing is sent; the next call tries again.
            const QString reason = util::error_text(e);
            qCWarning(lcLlmGateway).noquote()
                << QStringLiteral("Masking service not available: %1").arg(reason);
            return LLM_ERROR_TEXT + reason;
        }
        if (!masking_) {
            qCWarning(lcLlmGateway) << "Masking service not available";
            return LLM_ERROR_TEXT + QStringLiteral("masking service not available");
        }
    }

    qCInfo(lcLlmGateway) << "Masking text before sending to LLM...";
    // A masking error reaches the caller: nothing may be sent unmasked.
    MaskingResult masked = masking_->mask_text(user_text);
    qCDebug(lcLlmGateway) << "Masked text length:" << masked.masked_text.size();

    ChatRequest request;
    request.model = model;
    request.messages = {{QStringLiteral("system"), system_prompt},
                        {QStringLiteral("user"), masked.masked_text}};
    QString answer;
    try {
        qCInfo(lcLlmGateway) << "Calling OpenAI API...";
        answer = client_->complete(request);
    } catch (const std::exception& e) {
        // A transport's own error is a short cause made to be shown; of anything else only the
        // kind is kept, as its text might quote what the exchange carried.
        const QString cause = dynamic_cast<const ChatTransportError*>(&e)
                                  ? util::error_text(e)
                                  : util::error_type_name(e);
        qCCritical(lcLlmGateway).noquote() << QStringLiteral("Error calling LLM: %1").arg(cause);
        return LLM_ERROR_TEXT + cause;
    }

    if (!masked.report.hits.empty()) {
        qCInfo(lcLlmGateway) << "Demasking LLM response...";
        answer = MaskingService::demask_text(answer, masked.report.hits);
    }
    return answer;
}

}  // namespace varrow::review
