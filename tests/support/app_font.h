#pragma once
// Geometry tests lay screens out in a named font instead of whatever the machine's default
// sans-serif is: the CJK face of a Japanese desktop and the wider DejaVu Sans of many Linux
// desktops, at the toolkit's default size.
#include <QApplication>
#include <QFont>
#include <QString>
#include <QStringList>
#include <string>
#include <tuple>

namespace varrow::testing {

inline QStringList screen_font_families() {
    return {QStringLiteral("Noto Sans CJK JP"), QStringLiteral("DejaVu Sans")};
}

// A readable test-case name for a family ("Noto_Sans_CJK_JP").
inline std::string font_case_name(const QString& family) {
    return QString(family).replace(QLatin1Char(' '), QLatin1Char('_')).toStdString();
}

// The test name of a case parameterised by a case and a font family: "<case>_<font>", the case
// named by its `name` or, for a text, the text itself.
struct CaseAndFontName {
    template <typename Info>
    std::string operator()(const Info& info) const {
        const auto& c = std::get<0>(info.param);
        std::string name;
        if constexpr (requires { c.toStdString(); })
            name = c.toStdString();
        else
            name = c.name;
        return name + "_" + font_case_name(std::get<1>(info.param));
    }
};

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
