#pragma once
// What the gateway asks of the chat-completions service, and the seam through which it asks:
// the production client speaks https, tests hand the gateway a fake.
#include <QString>
#include <functional>
#include <memory>
#include <vector>

#include "util/errors.h"
#include "util/json_text.h"

namespace varrow::review {

struct ChatMessage {
    QString role;
    QString content;
};

struct ChatRequest {
    QString model;
    std::vector<ChatMessage> messages;
    double temperature = 0.3;

    // {"model": ..., "messages": [{"role": ..., "content": ...}, ...], "temperature": 0.3}
    util::Json to_json() const;
};

// A failed exchange. The message is a short cause ("タイムアウト", "HTTP 401 (invalid_api_key)")
// that never holds a header, a body or the key, so it may be logged and shown.
class ChatTransportError : public util::Error {
  public:
    using util::Error::Error;
};

class ChatTransport {
  public:
    virtual ~ChatTransport() = default;
    // The content of the first choice's message, empty when it has none. Blocks until the
    // exchange ends; throws ChatTransportError when it fails.
    virtual QString complete(const ChatRequest& request) = 0;
};

// Makes the client for a key; null when no client of the service can be made.
using ChatTransportFactory =
    std::function<std::unique_ptr<ChatTransport>(const QString& api_key)>;

}  // namespace varrow::review
