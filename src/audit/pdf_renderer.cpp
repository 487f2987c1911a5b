/*
 * Keeps one shared renderer pointer and one on/off switch in function-local statics; registering
 * replaces the pointer, and the lookup checks pointer, switch and availability in that order.
 */
#include "audit/pdf_renderer.h"

namespace varrow::audit {

namespace {
std::shared_ptr<HtmlPdfRenderer>& registered() {
    static std::shared_ptr<HtmlPdfRenderer> r;
    return r;
}
bool& enabled() {
    static bool on = true;
    return on;
}
}  // namespace

void register_pdf_renderer(std::shared_ptr<HtmlPdfRenderer> renderer) {
    registered() = std::move(renderer);
}

std::shared_ptr<HtmlPdfRenderer> pdf_renderer() {
    const auto& r = registered();
    if (!r || !enabled() || !r->available()) return nullptr;
    return r;
}

// The old value is saved before the switch changes, so nested guards unwind correctly.
ScopedPdfRendererSwitch::ScopedPdfRendererSwitch(bool on) : previous_(enabled()) {
    enabled() = on;
}
ScopedPdfRendererSwitch::~ScopedPdfRendererSwitch() { enabled() = previous_; }

}  // namespace varrow::audit
