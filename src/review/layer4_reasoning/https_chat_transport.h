#pragma once
// The production client of the chat-completions service over Qt Network: the request is POSTed
// over verified https (plain http only to this machine), with a connect and a total time-out,
// no retry and a cap on the reply. The exchange runs on a thread of its own with its own network
// manager while the caller waits, so the caller runs no nested event loop.
#include <QUrl>

#include "review/layer4_reasoning/chat_transport.h"

namespace varrow::review {

struct HttpsTransportOptions {
    QUrl endpoint{QStringLiteral("https://api.openai.com/v1/chat/completions")};
    int connect_timeout_ms = 10'000;   // until the request has been sent
    int total_timeout_ms = 120'000;    // the whole exchange
    qint64 max_reply_bytes = 8 * 1024 * 1024;
};

class HttpsChatTransport : public ChatTransport {
  public:
    explicit HttpsChatTransport(QString api_key, HttpsTransportOptions options = {});
    ~HttpsChatTransport() override;

    // Failures are short causes: "タイムアウト", "ネットワーク", "TLS", "HTTP <status>" with the
    // service's error code or type when it is a plain identifier, "応答サイズ超過",
    // "応答形式不正"; a key or endpoint that must not be used is refused before any connection.
    QString complete(const ChatRequest& request) override;

  private:
    QString api_key_;
    HttpsTransportOptions options_;
};

// The short cause of a failed reply's body: its error code, else its error type, when that is
// a plain identifier ([a-z_]{1,40}); empty otherwise.
QString chat_error_code(const QByteArray& body);

// The content of the first choice's message of a successful reply, empty when it has none;
// throws ChatTransportError when the body is no JSON object.
QString chat_reply_content(const QByteArray& body);

}  // namespace varrow::review
