#include "ui/admin/invariant_source.h"

#include "util/errors.h"

namespace varrow::ui {

InvariantSource bridge_invariant_source() {
#ifdef VARROW_BRIDGE_INVARIANTS
    return {[](const intake::AppConfig& cfg) { return workflow::list_workflow_case_ids(cfg); },
            [](const intake::AppConfig& cfg, qint64 id) {
                return workflow::check_invariant(cfg, id);
            }};
#else
    return {[](const intake::AppConfig&) -> std::vector<qint64> {
                throw util::Error(QStringLiteral("ワークフロー不変量チェックは利用できません"));
            },
            [](const intake::AppConfig&, qint64) -> workflow::InvariantReport {
                throw util::Error(QStringLiteral("ワークフロー不変量チェックは利用できません"));
            }};
#endif
}

}  // namespace varrow::ui
