#pragma once
// Conversions at the edges: the libraries speak UTF-8 std::string, the system speaks QString.
#include <QString>
#include <QStringList>
#include <optional>
#include <string>
#include <vector>

namespace varrow::util {

inline QString qs(const std::string& s) { return QString::fromStdString(s); }
inline QString qs(const char* s) { return QString::fromUtf8(s); }
inline std::string ss(const QString& s) { return s.toStdString(); }

QStringList to_qlist(const std::vector<std::string>& v);
std::vector<std::string> to_svector(const QStringList& l);

}  // namespace varrow::util
