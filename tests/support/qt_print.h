#pragma once
// Readable QString values in GoogleTest failure messages.
#include <QString>
#include <QStringList>
#include <ostream>

inline void PrintTo(const QString& s, std::ostream* os) { *os << '"' << s.toStdString() << '"'; }
inline void PrintTo(const QStringList& l, std::ostream* os) {
    *os << '[' << l.join(QStringLiteral(", ")).toStdString() << ']';
}

// Lets a QString be streamed into an assertion's message: EXPECT_TRUE(x) << text;
inline std::ostream& operator<<(std::ostream& os, const QString& s) { return os << s.toStdString(); }
