#pragma once
// Geometry tests lay screens out in a named font instead of whatever the machine's default
// sans-serif is: the CJK face of a Japanese desktop and the wider DejaVu Sans of many Linux
// desktops, at the toolkit's default size.
#include <QApplication>
#include <QFont>
#include <QString>
#include <QStringList>

namespace varrow::testing {

inline QStringList screen_font_families() {
    return {QStringLiteral("Noto Sans CJK JP"), QStringLiteral("DejaVu Sans")};
}

// A readable test-case name for a family ("Noto_Sans_CJK_JP").
inline std::string font_case_name(const QString& family) {
    return QString(family).replace(QLatin1Char(' '), QLatin1Char('_')).toStdString();
}

// The application font for the guard's lifetime.
class ScopedAppFont {
  public:
    explicit ScopedAppFont(const QString& family) : saved_(QApplication::font()) {
        QFont f = saved_;
        f.setFamilies({family});
        QApplication::setFont(f);
    }
    ~ScopedAppFont() { QApplication::setFont(saved_); }
    ScopedAppFont(const ScopedAppFont&) = delete;
    ScopedAppFont& operator=(const ScopedAppFont&) = delete;

  private:
    QFont saved_;
};

}  // namespace varrow::testing
