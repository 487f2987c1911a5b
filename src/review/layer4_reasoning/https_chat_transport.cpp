/*
 * Sends one chat request as an HTTP POST and returns the text of the first choice, or throws
 * ChatTransportError with a short cause. HttpsChatTransport::complete checks the key and the
 * endpoint, serialises the request and runs exchange on a worker thread that it waits for. The
 * exchange hands its failures back in an Outcome, and complete turns a filled cause into the
 * exception on the caller's own thread. The two body readers at the end hold no state: one names
 * the error in a failed reply, the other takes the content out of a successful one.
 */
#include "review/layer4_reasoning/https_chat_transport.h"

#include <QEventLoop>
#include <QHostAddress>
#include <QNetworkAccessManager>
#include <QNetworkProxy>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QRegularExpression>
#include <QThread>
#include <QTimer>

namespace varrow::review {

namespace {

const QString CAUSE_TIMEOUT = QStringLiteral("タイムアウト");
const QString CAUSE_NETWORK = QStringLiteral("ネットワーク");
const QString CAUSE_TLS = QStringLiteral("TLS");
const QString CAUSE_TOO_LARGE = QStringLiteral("応答サイズ超過");
const QString CAUSE_BAD_REPLY = QStringLiteral("応答形式不正");

// Decided from the URL's text alone, without a name lookup: localhost in any letter case, or a
// literal loopback address. Any other host name leaves the address null and counts as remote, even
// if it would resolve to this machine.
bool is_loopback(const QUrl& url) {
    const QString host = url.host();
    if (host.compare(QStringLiteral("localhost"), Qt::CaseInsensitive) == 0) return true;
    const QHostAddress address(host);
    return !address.isNull() && address.isLoopback();
}

// A header value may hold only visible ASCII and blanks; anything else (a line feed above all)
// could split the request.
bool usable_key(const QString& key) {
    // A tab or DEL fails as well, and so does anything beyond ASCII, which keeps the toLatin1
    // conversion in exchange lossless. An empty key passes.
    for (const QChar c : key)
        if (c.unicode() < 0x20 || c.unicode() > 0x7e) return false;
    return true;
}

// Carries the result from the worker thread to the caller. An empty content with an empty cause is
// a success whose reply held no text.
struct Outcome {
    QString content;
    QString cause;  // empty on success
};

// The status comes before the network error, because Qt also sets an error for 4xx and 5xx replies
// and most of those would end up as the general network cause. A 401 whose body carries the code
// invalid_api_key becomes "HTTP 401 (invalid_api_key)"; an unfollowed redirect becomes "HTTP 302".
QString cause_of(QNetworkReply* reply, const QByteArray& body) {
    const QVariant status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
    if (status.isValid() && status.toInt() > 0 && (status.toInt() < 200 || status.toInt() > 299)) {
        const QString code = chat_error_code(body);
        QString cause = QStringLiteral("HTTP %1").arg(status.toInt());
        if (!code.isEmpty()) cause += QStringLiteral(" (%1)").arg(code);
        return cause;
    }
    // Reached without a status, as when the connection failed, or with a 2xx whose transfer may
    // still have broken off.
    switch (reply->error()) {
        case QNetworkReply::NoError: return {};
        case QNetworkReply::SslHandshakeFailedError: return CAUSE_TLS;
        case QNetworkReply::TimeoutError: return CAUSE_TIMEOUT;
        default: return CAUSE_NETWORK;
    }
}

Outcome exchange(const QUrl& endpoint, const QString& api_key, const QByteArray& body,
                 const HttpsTransportOptions& options) {
    Outcome outcome;
    QEventLoop loop;
    QNetworkAccessManager manager;
    // A proxy would take a loopback address to mean itself, so such requests go direct.
    if (is_loopback(endpoint)) manager.setProxy(QNetworkProxy::NoProxy);

    QNetworkRequest request(endpoint);
    request.setHeader(QNetworkRequest::ContentTypeHeader, QByteArrayLiteral("application/json"));
    request.setRawHeader(QByteArrayLiteral("Accept"), QByteArrayLiteral("application/json"));
    // Built per request and never logged.
    request.setRawHeader(QByteArrayLiteral("Authorization"),
                         QByteArrayLiteral("Bearer ") + api_key.toLatin1());
    // A redirect would carry the key elsewhere: it is an HTTP failure like any other.
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute,
                         QNetworkRequest::ManualRedirectPolicy);
    // HTTP/1.1 only: the connect time-out below ends on signals that path is known to send.
    request.setAttribute(QNetworkRequest::Http2AllowedAttribute, false);

    QNetworkReply* reply = manager.post(request, body);
    // Filled only by the aborts below. It takes precedence over the reply's own error, which after
    // an abort says no more than that the operation was cancelled.
    QString abort_cause;
    auto abort_with = [&](const QString& cause) {
        // The first cause stays, since aborting can set off further signals before the loop ends.
        if (abort_cause.isEmpty()) abort_cause = cause;
        reply->abort();
    };

    // Whichever of the three signals below comes first stops this timer. The total timer is not
    // stopped by them and goes on limiting the wait for the answer.
    QTimer connect_timer;
    connect_timer.setSingleShot(true);
    QObject::connect(&connect_timer, &QTimer::timeout, reply, [&] { abort_with(CAUSE_TIMEOUT); });
    // Connected once the request is on its way (or, at the latest, when the answer begins).
    QObject::connect(reply, &QNetworkReply::requestSent, &connect_timer, &QTimer::stop);
    QObject::connect(reply, &QNetworkReply::uploadProgress, &connect_timer, &QTimer::stop);
    QObject::connect(reply, &QNetworkReply::metaDataChanged, &connect_timer, &QTimer::stop);
    connect_timer.start(options.connect_timeout_ms);

    QTimer total_timer;
    total_timer.setSingleShot(true);
    QObject::connect(&total_timer, &QTimer::timeout, reply, [&] { abort_with(CAUSE_TIMEOUT); });
    total_timer.start(options.total_timeout_ms);

    QObject::connect(reply, &QNetworkReply::downloadProgress, reply,
                     [&](qint64 received, qint64 total) {
                         // The total is the announced length, or -1 when unknown. An oversized
                         // announcement therefore aborts early, and an unannounced body does so
                         // once the received count passes the cap.
                         if (received > options.max_reply_bytes || total > options.max_reply_bytes)
                             abort_with(CAUSE_TOO_LARGE);
                     });
    QObject::connect(reply, &QNetworkReply::finished, &loop, &QEventLoop::quit);
    // A reply that has already finished would not emit the signal again, and the loop could wait
    // without end.
    if (!reply->isFinished()) loop.exec();

    connect_timer.stop();
    total_timer.stop();
    // One byte beyond the cap is enough to tell an oversized body from one of exactly the
    // permitted size.
    const QByteArray reply_body =
        abort_cause.isEmpty() ? reply->read(options.max_reply_bytes + 1) : QByteArray();
    if (!abort_cause.isEmpty()) {
        outcome.cause = abort_cause;
    } else if (reply_body.size() > options.max_reply_bytes) {
        outcome.cause = CAUSE_TOO_LARGE;
    } else {
        outcome.cause = cause_of(reply, reply_body);
        if (outcome.cause.isEmpty()) {
            // Caught here because an exception must not leave the thread function; only its
            // message travels on as the cause.
            try {
                outcome.content = chat_reply_content(reply_body);
            } catch (const ChatTransportError& e) {
                outcome.cause = e.message();
            }
        }
    }
    // Deleted while the timers and the variables captured by its handlers still exist. Left to the
    // manager, its parent, it would outlive them.
    delete reply;
    return outcome;
}

}  // namespace

HttpsChatTransport::HttpsChatTransport(QString api_key, HttpsTransportOptions options)
    : api_key_(std::move(api_key)), options_(std::move(options)) {}

HttpsChatTransport::~HttpsChatTransport() = default;

QString HttpsChatTransport::complete(const ChatRequest& chat) {
    if (!usable_key(api_key_))
        throw ChatTransportError(QStringLiteral("APIキーに使用できない文字が含まれています"));
    const QUrl& endpoint = options_.endpoint;
    const QString scheme = endpoint.scheme().toLower();
    // Plain http to localhost passes, plain http to any other host is refused here, before the key
    // is put into a request.
    if (!endpoint.isValid() || !(scheme == u"https" || (scheme == u"http" && is_loopback(endpoint))))
        throw ChatTransportError(QStringLiteral("接続先が https ではありません"));

    const QByteArray body = QByteArray::fromStdString(chat.to_json().dump());
    Outcome outcome;
    // The network manager lives and dies on the exchange's own thread; the caller only waits.
    std::unique_ptr<QThread> worker(QThread::create(
        [&] { outcome = exchange(endpoint, api_key_, body, options_); }));
    worker->start();
    // The lambda refers to locals of this function, so the wait must not be cut short. Once it
    // returns, the outcome can be read without a lock.
    worker->wait();
    if (!outcome.cause.isEmpty()) throw ChatTransportError(outcome.cause);
    return outcome.content;
}

// The code is tried before the type. A code that is null, or holds digits or capitals, is passed
// over: a null code with the type server_error gives "server_error".
QString chat_error_code(const QByteArray& body) {
    static const QRegularExpression plain(QStringLiteral("^[a-z_]{1,40}$"));
    // With exceptions turned off, a malformed body yields a discarded value, which fails the
    // object test like any other non-object.
    const util::Json j = util::Json::parse(body.toStdString(), nullptr, false);
    if (!j.is_object() || !j.contains("error") || !j["error"].is_object()) return {};
    const util::Json& error = j["error"];
    for (const char* key : {"code", "type"}) {
        if (!error.contains(key) || !error[key].is_string()) continue;
        const QString value = QString::fromStdString(error[key].get<std::string>());
        if (plain.match(value).hasMatch()) return value;
    }
    return {};
}

// A JSON object without usable content, such as one with an empty choices list or a null content,
// gives an empty string, so complete returns normally with no text.
QString chat_reply_content(const QByteArray& body) {
    const util::Json j = util::Json::parse(body.toStdString(), nullptr, false);
    if (!j.is_object()) throw ChatTransportError(CAUSE_BAD_REPLY);
    const auto choices = j.find("choices");
    if (choices == j.end() || !choices->is_array() || choices->empty()) return {};
    const util::Json& first = (*choices)[0];
    if (!first.is_object() || !first.contains("message") || !first["message"].is_object())
        return {};
    const util::Json& message = first["message"];
    if (!message.contains("content") || !message["content"].is_string()) return {};
    return QString::fromStdString(message["content"].get<std::string>());
}

}  // namespace varrow::review
