#include "util/errors.h"

namespace varrow::util {

QString error_text(const std::exception& e) {
    if (auto* err = dynamic_cast<const Error*>(&e)) return err->message();
    return QString::fromUtf8(e.what());
}

}  // namespace varrow::util
