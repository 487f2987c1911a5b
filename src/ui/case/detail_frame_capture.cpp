// What capture mode's form operations reach of the case detail screen.
#include "ui/case/detail_frame.h"

namespace varrow::ui {

std::optional<QString> DetailFrame::capture_role() const {
    if (role_.isEmpty()) return std::nullopt;
    return role_;
}

std::optional<QString> DetailFrame::capture_status() const {
    if (!req_) return std::nullopt;
    return req_->status.isEmpty() ? QStringLiteral("?") : req_->status;
}

std::optional<QString> DetailFrame::capture_request_id() const {
    if (request_id_.isEmpty()) return std::nullopt;
    return request_id_;
}

bool DetailFrame::set_decision_type(const QString& value) {
    if (!decision_group_) return false;  // no decision form on this screen
    set_decision_var(value);
    _on_decision_type_change();
    return true;
}

}  // namespace varrow::ui
