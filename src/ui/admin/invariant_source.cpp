/*
 * Wraps two workflow functions in lambdas that capture nothing; the configuration is passed in on
 * each call.
 */
#include "ui/admin/invariant_source.h"

namespace varrow::ui {

InvariantSource bridge_invariant_source() {
    return {[](const intake::AppConfig& cfg) { return workflow::list_workflow_case_ids(cfg); },
            [](const intake::AppConfig& cfg, qint64 id) {
                return workflow::check_invariant(cfg, id);
            }};
}

}  // namespace varrow::ui
