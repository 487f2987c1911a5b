#pragma once
// A chat transport that records what it is asked and answers from a script, and the factories
// that hand it (and a regex-only masking service) to a gateway.
#include <QString>
#include <functional>
#include <memory>
#include <vector>

#include "masking_fixture.h"
#include "review/layer4_reasoning/llm_gateway.h"

namespace varrow::review::testing {

struct ChatLog {
    std::vector<ChatRequest> requests;
    QStringList keys;  // the key each made transport was given
    int masking_services = 0;
};

// Answers each request with `answer(request)`; the function may throw.
class FakeChatTransport : public ChatTransport {
  public:
    using Answer = std::function<QString(const ChatRequest&)>;
    FakeChatTransport(Answer answer, ChatLog* log) : answer_(std::move(answer)), log_(log) {}
    QString complete(const ChatRequest& request) override {
        if (log_) log_->requests.push_back(request);
        return answer_(request);
    }

  private:
    Answer answer_;
    ChatLog* log_;
};

inline ChatTransportFactory fake_transport(FakeChatTransport::Answer answer, ChatLog* log) {
    return [answer, log](const QString& key) -> std::unique_ptr<ChatTransport> {
        if (log) log->keys.append(key);
        return std::make_unique<FakeChatTransport>(answer, log);
    };
}

inline FakeChatTransport::Answer answer_with(const QString& text) {
    return [text](const ChatRequest&) { return text; };
}

// Regex-only masking over an engine folder of the test's own.
inline MaskingServiceFactory regex_masking(const EngineDir& dir, ChatLog* log) {
    const QString base = dir.base();
    return [base, log] {
        if (log) ++log->masking_services;
        return std::make_unique<MaskingService>(base, no_analyzer());
    };
}

}  // namespace varrow::review::testing
