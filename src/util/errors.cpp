/*
 * Gives an exception's text and its short type name, both taken from the object's dynamic type
 * even through a std::exception reference.
 */
#include "util/errors.h"

#include <typeinfo>
#if defined(__GNUG__)
#include <cxxabi.h>

#include <cstdlib>
#endif

namespace varrow::util {

QString error_text(const std::exception& e) {
    if (auto* err = dynamic_cast<const Error*>(&e)) return err->message();
    return QString::fromUtf8(e.what());
}

QString error_type_name(const std::exception& e) {
    const char* raw = typeid(e).name();
    QString name = QString::fromLatin1(raw);
#if defined(__GNUG__)
    int status = 0;
    // __cxa_demangle allocates with malloc, hence the free; on failure the raw name stays.
    if (char* plain = abi::__cxa_demangle(raw, nullptr, nullptr, &status)) {
        if (status == 0) name = QString::fromLatin1(plain);
        std::free(plain);
    }
#endif
    // MSVC puts these words before the name.
    name.remove(QStringLiteral("class ")).remove(QStringLiteral("struct "));
    const qsizetype colons = name.lastIndexOf(QStringLiteral("::"));
    return colons < 0 ? name : name.mid(colons + 2);
}

}  // namespace varrow::util
