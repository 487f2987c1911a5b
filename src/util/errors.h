#pragma once
// The exception base of the system: a user-visible message kept as QString so Japanese text
// survives unchanged up to the message box.
#include <QString>
#include <stdexcept>

namespace varrow::util {

class Error : public std::runtime_error {
  public:
    explicit Error(const QString& message)
        : std::runtime_error(message.toStdString()), message_(message) {}
    const QString& message() const { return message_; }

  private:
    QString message_;
};

// The text of any exception, for logs and message boxes.
QString error_text(const std::exception& e);

// The exception's own type name without namespaces (e.g. "Exception", "PermissionDenied"), for
// reports that say what kind of error occurred.
QString error_type_name(const std::exception& e);

}  // namespace varrow::util
