#pragma once
// One message handler for the whole process: every record goes to standard output as
// "2026-12-21 09:36:40,123 [INFO] tamblin.config: message".
#include <QLoggingCategory>
#include <QString>

namespace varrow::util {

// Installs the handler and enables INFO and above for every category.
void install_log_handler();

// The line the handler writes, exposed so tests can check the format.
QString format_log_line(QtMsgType type, const char* category, const QString& message);

// Returns the lines logged since capture started, while a capture is active (tests).
class LogCapture {
public:
    LogCapture();
    ~LogCapture();
    QStringList lines() const;
    bool contains(const QString& fragment) const;
    int count(const QString& fragment) const;
    void clear();
};

}  // namespace varrow::util
