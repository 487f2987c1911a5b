/*
 * Plays a list of replies in order, one per accepted connection, on a worker thread that owns the
 * listening socket. The constructor returns only once the port is known, so a client can connect
 * straight away. Each connection is counted first, then read and recorded, then answered; one that
 * breaks off early still uses up its reply. Reading the results stops the server and joins its
 * thread, so that must come after the client's last request.
 */
#pragma once
// A small HTTP(S) server on 127.0.0.1 (port 0) on its own thread, for the transport tests: it
// answers at most a given number of connections with scripted replies, records what arrived,
// and gives up after a bounded wait. With a certificate it speaks TLS.
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

#include <QMutex>
#include <QSemaphore>
#include <QSslCertificate>
#include <QSslKey>
#include <QSslSocket>
#include <QTcpServer>
#include <QTcpSocket>
#include <QThread>
#include <atomic>
#include <map>
#include <optional>
#include <vector>

namespace varrow::review::testing {

struct ServerReply {
    int status = 200;
    QByteArray body;
    int delay_ms = 0;            // before the reply is written
    bool send_length = true;     // without it the body ends with the connection
    QByteArray extra_headers;    // whole lines with "\r\n"
};

struct ReceivedRequest {
    QByteArray request_line;
    std::map<QByteArray, QByteArray> headers;  // names in lower case
    QByteArray body;
};

struct TlsIdentity {
    QSslCertificate certificate;
    QSslKey key;
};

// A certificate for 127.0.0.1 signed by itself, made fresh for each test run.
inline TlsIdentity make_self_signed_identity() {
    EVP_PKEY* pkey = EVP_EC_gen("P-256");
    X509* x = X509_new();
    // X.509 versions count from zero, so 2 means version 3, which extensions require.
    X509_set_version(x, 2);
    ASN1_INTEGER_set(X509_get_serialNumber(x), 1);
    // Valid from an hour ago until a day from now, in seconds.
    X509_gmtime_adj(X509_getm_notBefore(x), -3600);
    X509_gmtime_adj(X509_getm_notAfter(x), 86400);
    X509_set_pubkey(x, pkey);
    X509_NAME* name = X509_get_subject_name(x);
    X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC,
                               reinterpret_cast<const unsigned char*>("127.0.0.1"), -1, -1, 0);
    // Issuer equal to subject, together with signing by its own key, makes the certificate
    // self-signed. The name pointer belongs to the certificate and is not freed here.
    X509_set_issuer_name(x, name);
    X509V3_CTX ctx;
    X509V3_set_ctx_nodb(&ctx);
    X509V3_set_ctx(&ctx, x, x, nullptr, nullptr, 0);
    // The name matches, so trust is the only thing the client can refuse.
    if (X509_EXTENSION* ext =
            X509V3_EXT_conf_nid(nullptr, &ctx, NID_subject_alt_name, "IP:127.0.0.1")) {
        X509_add_ext(x, ext, -1);
        X509_EXTENSION_free(ext);
    }
    // Signing comes last because the signature covers the fields set above; a later change would
    // invalidate it.
    X509_sign(x, pkey, EVP_sha256());
    // Runs a PEM writer into a memory buffer. The data pointer belongs to the BIO, so the bytes
    // are copied before it is freed.
    auto pem = [](auto write) {
        BIO* bio = BIO_new(BIO_s_mem());
        write(bio);
        char* data = nullptr;
        const long n = BIO_get_mem_data(bio, &data);
        QByteArray out(data, static_cast<qsizetype>(n));
        BIO_free(bio);
        return out;
    };
    TlsIdentity id;
    id.certificate = QSslCertificate(pem([x](BIO* b) { PEM_write_bio_X509(b, x); }));
    // The null cipher and passphrase leave the key unencrypted, so Qt can load it without a
    // password.
    id.key = QSslKey(pem([pkey](BIO* b) {
                         PEM_write_bio_PrivateKey(b, pkey, nullptr, nullptr, 0, nullptr, nullptr);
                     }),
                     QSsl::Ec);
    X509_free(x);
    EVP_PKEY_free(pkey);
    return id;
}

class FakeChatServer : public QThread {
  public:
    explicit FakeChatServer(std::vector<ServerReply> replies,
                            std::optional<TlsIdentity> tls = std::nullopt)
        : replies_(std::move(replies)), tls_(std::move(tls)) {
        start();
        // Blocks until run() has stored the port; without this, url() could still contain port 0.
        ready_.acquire();
    }
    ~FakeChatServer() override {
        stop_ = true;
        // The thread uses the members, so it must end before they are destroyed. The stop flag
        // does not interrupt a reply in progress, so a long delay_ms is waited out.
        wait();
    }

    quint16 port() const { return port_; }
    QString url(const char* scheme = "http") const {
        return QStringLiteral("%1://127.0.0.1:%2/v1/chat/completions")
            .arg(QString::fromLatin1(scheme))
            .arg(port_);
    }
    // Called once the client is done: whatever it connected has been accepted, so the server
    // stops waiting for more and reports.
    std::vector<ReceivedRequest> received() {
        stop_ = true;
        wait();
        QMutexLocker lock(&mutex_);
        return received_;
    }
    int connections() {
        stop_ = true;
        wait();
        // No lock is needed, as the thread that writes the counter has finished. Calling this
        // after received() is fine: the second wait returns at once.
        return connections_;
    }

  protected:
    void run() override {
        // Created inside run() so that the socket belongs to this thread, which has no event loop
        // and relies on the waitFor calls.
        Server server;
        server.listen(QHostAddress(QHostAddress::LocalHost), 0);
        port_ = server.serverPort();
        ready_.release();
        for (const ServerReply& reply : replies_) {
            // Bounded: the client connects at once or not at all.
            bool timed_out = false;
            while (!stop_ && !server.waitForNewConnection(100, &timed_out) && timed_out) {
                // The idle count is never reset, so the limit covers the whole run: the 51st
                // timeout of 100 ms, about 5 seconds in total, ends it.
                if (++idle_ > 50) return;
            }
            if (stop_ || server.descriptors.empty()) return;
            const qintptr descriptor = server.descriptors.front();
            server.descriptors.erase(server.descriptors.begin());
            // Counted before the handshake, so a client that refuses the certificate appears in
            // connections() but not in received().
            ++connections_;
            serve(descriptor, reply);
        }
    }

  private:
    struct Server : QTcpServer {
        std::vector<qintptr> descriptors;
        // Keeps the raw descriptor instead of letting Qt build a plain socket, so serve() can
        // choose between TCP and TLS.
        void incomingConnection(qintptr d) override { descriptors.push_back(d); }
    };

    void serve(qintptr descriptor, const ServerReply& reply) {
        std::unique_ptr<QTcpSocket> socket;
        if (tls_) {
            auto ssl = std::make_unique<QSslSocket>();
            ssl->setSocketDescriptor(descriptor);
            ssl->setLocalCertificate(tls_->certificate);
            ssl->setPrivateKey(tls_->key);
            // The certificate and key must be set before the handshake starts.
            ssl->startServerEncryption();
            if (!ssl->waitForEncrypted(3000)) return;
            socket = std::move(ssl);
        } else {
            socket = std::make_unique<QTcpSocket>();
            socket->setSocketDescriptor(descriptor);
        }
        QByteArray data;
        qsizetype header_end = -1;
        while ((header_end = data.indexOf("\r\n\r\n")) < 0) {
            // A client that closes or stays silent for 3 seconds before its headers end gets no
            // reply and is not recorded.
            if (!socket->waitForReadyRead(3000)) return;
            data += socket->readAll();
        }
        ReceivedRequest req;
        const QList<QByteArray> lines = data.left(header_end).split('\n');
        req.request_line = lines.value(0).trimmed();
        for (qsizetype i = 1; i < lines.size(); ++i) {
            const qsizetype colon = lines[i].indexOf(':');
            if (colon > 0)
                req.headers[lines[i].left(colon).trimmed().toLower()] =
                    lines[i].mid(colon + 1).trimmed();
        }
        // Without the header this reads as 0 and no more body is awaited. The lookup also adds an
        // empty "content-length" entry to the recorded headers.
        const qsizetype length = req.headers[QByteArrayLiteral("content-length")].toLongLong();
        req.body = data.mid(header_end + 4);
        while (req.body.size() < length) {
            // A body cut short is still recorded and answered, unlike incomplete headers.
            if (!socket->waitForReadyRead(3000)) break;
            req.body += socket->readAll();
        }
        {
            QMutexLocker lock(&mutex_);
            // Recorded before the delay, so a request whose client gives up waiting is still seen.
            received_.push_back(req);
        }
        if (reply.delay_ms > 0) QThread::msleep(static_cast<unsigned long>(reply.delay_ms));
        QByteArray out = QByteArrayLiteral("HTTP/1.1 ") + QByteArray::number(reply.status) +
                         QByteArrayLiteral(" Test\r\nContent-Type: application/json\r\n");
        if (reply.send_length)
            out += QByteArrayLiteral("Content-Length: ") + QByteArray::number(reply.body.size()) +
                   QByteArrayLiteral("\r\n");
        out += reply.extra_headers + QByteArrayLiteral("Connection: close\r\n\r\n") + reply.body;
        socket->write(out);
        // write() only fills a buffer; this loop pushes it out before the socket is closed.
        while (socket->bytesToWrite() > 0 && socket->waitForBytesWritten(2000)) {
        }
        socket->disconnectFromHost();
        // Waiting on a socket that is already unconnected is an error in Qt, hence the state
        // check.
        if (socket->state() != QAbstractSocket::UnconnectedState) socket->waitForDisconnected(1000);
    }

    std::vector<ServerReply> replies_;
    std::optional<TlsIdentity> tls_;
    QSemaphore ready_;
    std::atomic<quint16> port_{0};
    std::atomic<bool> stop_{false};
    int idle_ = 0;
    QMutex mutex_;
    std::vector<ReceivedRequest> received_;
    int connections_ = 0;
};

}  // namespace varrow::review::testing
