/*
 * Formats Qt log records, writes them to standard output and, while a LogCapture is active, also
 * appends them to a shared list. Qt calls the handler from whichever thread logs, so one mutex
 * guards both the list and the output. The capture object holds no data itself; its methods work
 * on the shared list.
 */
#include "util/logging.h"

#include <QDateTime>
#include <QMutex>
#include <QStringList>
#include <cstdio>

namespace varrow::util {

namespace {
// Not recursive: code that holds it must neither log nor call lines(), since both lock it again.
QMutex g_mutex;
QStringList* g_capture = nullptr;
bool g_echo = true;

const char* level_name(QtMsgType type) {
    switch (type) {
        case QtDebugMsg: return "DEBUG";
        case QtInfoMsg: return "INFO";
        case QtWarningMsg: return "WARNING";
        case QtCriticalMsg: return "ERROR";
        case QtFatalMsg: return "CRITICAL";
    }
    return "INFO";
}

void handler(QtMsgType type, const QMessageLogContext& ctx, const QString& msg) {
    const QString line = format_log_line(type, ctx.category, msg);
    QMutexLocker lock(&g_mutex);
    if (g_capture) g_capture->append(line);
    if (g_echo) {
        const QByteArray bytes = line.toUtf8();
        std::fwrite(bytes.constData(), 1, static_cast<size_t>(bytes.size()), stdout);
        std::fputc('\n', stdout);
        std::fflush(stdout);
    }
}
}  // namespace

QString format_log_line(QtMsgType type, const char* category, const QString& message) {
    const QString name =
        (category && *category && qstrcmp(category, "default") != 0) ? QString::fromUtf8(category)
                                                                      : QStringLiteral("root");
    // One arg call with all four values fills them in a single pass, so a %1 inside the message
    // stays as it is.
    return QStringLiteral("%1 [%2] %3: %4")
        .arg(QDateTime::currentDateTime().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss,zzz")),
             QString::fromLatin1(level_name(type)), name, message);
}

// Later rules win in Qt, so the qt.* rule has to come last to silence what *.info enabled.
void install_log_handler() {
    // DEBUG stays off: the log shows INFO and above; the toolkit's own INFO chatter stays out.
    QLoggingCategory::setFilterRules(
        QStringLiteral("*.debug=false\n*.info=true\n*.warning=true\nqt.*.info=false"));
    qInstallMessageHandler(handler);
}

LogCapture::LogCapture() {
    install_log_handler();
    QMutexLocker lock(&g_mutex);
    // A new capture starts empty and replaces any list still there.
    delete g_capture;
    g_capture = new QStringList;
}

LogCapture::~LogCapture() {
    QMutexLocker lock(&g_mutex);
    delete g_capture;
    g_capture = nullptr;
}

QStringList LogCapture::lines() const {
    QMutexLocker lock(&g_mutex);
    return g_capture ? *g_capture : QStringList{};
}

bool LogCapture::contains(const QString& fragment) const { return count(fragment) > 0; }

int LogCapture::count(const QString& fragment) const {
    int n = 0;
    for (const auto& l : lines())
        if (l.contains(fragment)) ++n;
    return n;
}

void LogCapture::clear() {
    QMutexLocker lock(&g_mutex);
    if (g_capture) g_capture->clear();
}

}  // namespace varrow::util
