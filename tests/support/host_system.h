#pragma once
// Which system the tests run on, asked at run time so that a test states every system's
// expectation side by side instead of compiling one of them.
#include <QString>
#include <QSysInfo>

namespace varrow::testing {

inline bool on_windows() { return QSysInfo::productType() == QLatin1String("windows"); }
inline bool on_macos() { return QSysInfo::productType() == QLatin1String("macos"); }

}  // namespace varrow::testing
