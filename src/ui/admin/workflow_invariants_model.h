#pragma once
// The diagnostics tab without widgets: one check of every workflow case with its rows and
// summary, the runtime settings line, and the detail text of one report.
#include <QString>
#include <QStringList>
#include <optional>
#include <vector>

#include "ui/admin/invariant_source.h"
#include "workflow/workflow_runtime_models.h"

namespace varrow::ui {

namespace invariant_texts {
inline const QString TITLE = QStringLiteral("ワークフロー診断");
inline const QString RECHECK = QStringLiteral("再検査 (readonly)");
inline const QString DETAIL_BOX = QStringLiteral("詳細 (選択行)");
inline const QString NOTE =
    QStringLiteral("※ 本タブは readonly です。修復は admin の手動判断で 実施してください。");
inline const QString NO_SELECTION = QStringLiteral("（行を選択すると詳細が表示されます）");
inline const QString SETTINGS_FAILED = QStringLiteral("(設定情報の取得に失敗しました)");
// Written for a value that is absent.
inline const QString NONE = QStringLiteral("(none)");
inline const QString COLOR_OK = QStringLiteral("#047857");
inline const QString COLOR_NG = QStringLiteral("#B91C1C");
inline const QString COLOR_MUTED = QStringLiteral("#6B7280");
}  // namespace invariant_texts

struct InvariantRow {
    qint64 case_id = 0;
    QStringList cells;  // the seven columns
    bool ok = true;     // tag ok, else ng
};

struct InvariantCheck {
    std::vector<workflow::InvariantReport> reports;  // in case-id order
    std::vector<InvariantRow> rows;
    QString summary;
};

// Lists the workflow cases and checks each; a listing failure leaves only its summary, a
// failing case is logged and left out (still counted in the total).
InvariantCheck run_invariant_check(const intake::AppConfig& cfg, const InvariantSource& source);

QString runtime_settings_line(const workflow::WorkflowRuntimeSettings& settings);

QString invariant_detail_text(const workflow::InvariantReport& report);

}  // namespace varrow::ui
