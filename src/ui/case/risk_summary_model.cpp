/*
 * Prepares the colours and texts of the risk band, the tag line and the action status, and
 * projects the score from the checks already dealt with. The display methods are plain lookups
 * without state. Only the projection calls the engine: it reduces the tags to their keys, then
 * runs the checks declared by sales and those adopted by legal as two separate calculations from
 * the same starting score. Tags arrive as loosely shaped JSON, so their type is tested before a
 * field is read.
 */
#include "ui/case/risk_summary_model.h"

#include <QLoggingCategory>

#include "audit/audit_service.h"
#include "engine/layer3_rules/gateway_runtime.h"
#include "ui/shell/theme.h"
#include "util/errors.h"

Q_LOGGING_CATEGORY(lcRiskSummary, "ui.detail_frame.risk")

namespace varrow::ui {

namespace {
// A JSON string is taken by its content, because dump() would put quotation marks around it; a
// number such as 42 becomes the text 42.
QString json_text(const util::Json& v) {
    if (v.is_string()) return QString::fromStdString(v.get<std::string>());
    return QString::fromStdString(v.dump());
}
}  // namespace

// Yellow and orange share the warning colours, so only the label tells them apart.
RiskSummaryModel::LevelStyle RiskSummaryModel::level_style(const QString& level) {
    if (level == QLatin1String("yellow"))
        return {theme::CLR_STATUS_WARN_BG, theme::CLR_STATUS_WARN, QStringLiteral("YELLOW")};
    if (level == QLatin1String("orange"))
        return {theme::CLR_STATUS_WARN_BG, theme::CLR_STATUS_WARN, QStringLiteral("ORANGE")};
    if (level == QLatin1String("red"))
        return {theme::CLR_STATUS_DANGER_BG, theme::CLR_STATUS_DANGER, QStringLiteral("RED")};
    return {theme::CLR_STATUS_OK_BG, theme::CLR_STATUS_OK,
            level == QLatin1String("green") ? QStringLiteral("GREEN") : level.toUpper()};
}

QString RiskSummaryModel::band_text(const QString& short_label, int score) {
    return QStringLiteral(" %1  %2点 ").arg(short_label).arg(score);
}

QString RiskSummaryModel::tags_line(const util::Json& tags) {
    if (!tags.is_array() || tags.empty()) return {};
    QStringList shown;
    // Every tag visited adds exactly one entry, so the remainder below is the total minus
    // TAGS_SHOWN. Five tags show three and " 他2件"; with three or fewer the remainder is zero or
    // negative and no suffix is added.
    for (std::size_t i = 0; i < tags.size() && shown.size() < TAGS_SHOWN; ++i) {
        const util::Json& t = tags[i];
        // An object whose label is absent or null is shown as its whole JSON text, so it still
        // takes a place in the line.
        if (t.is_object() && t.contains("label") && !t["label"].is_null())
            shown << json_text(t["label"]);
        else
            shown << json_text(t);
    }
    QString line = shown.join(QStringLiteral(" / "));
    const auto rest = static_cast<int>(tags.size()) - TAGS_SHOWN;
    if (rest > 0) line += QStringLiteral(" 他%1件").arg(rest);
    return line;
}

// Tags without a usable key are skipped, so they appear in the tag line but do not reach the score
// calculations.
QStringList RiskSummaryModel::tag_keys(const util::Json& tags) {
    QStringList keys;
    if (!tags.is_array()) return keys;
    for (const auto& t : tags)
        if (t.is_object() && t.contains("key") && !t["key"].is_null()) keys << json_text(t["key"]);
    return keys;
}

RiskSummaryModel::ActionStatusStyle RiskSummaryModel::action_status_style(const QString& status) {
    if (status == audit::ACTION_LEGAL_CONFIRMED)
        return {QStringLiteral("✔ 法務確認済"), theme::CLR_STATUS_OK, theme::CLR_STATUS_OK_BG};
    if (status == audit::ACTION_SALES_DECLARED)
        return {QStringLiteral("● 営業対応済（法務未確認）"), theme::CLR_STATUS_WARN,
                theme::CLR_STATUS_WARN_BG};
    return {QStringLiteral("— 営業未対応"), theme::CLR_STATUS_NEUTRAL, theme::CLR_STATUS_NEUTRAL_BG};
}

QString RiskSummaryModel::action_status_text(const QString& status) {
    return QStringLiteral("  対応状況: ") + action_status_style(status).text + QStringLiteral("  ");
}

QString RiskSummaryModel::improvement_text(int score, const util::Json& tags,
                                           const std::vector<engine::GatewayCheckRecord>& actions,
                                           const QStringList& adopted_check_ids) {
    try {
        const QStringList keys = tag_keys(tags);
        QStringList declared;
        for (const auto& a : actions)
            if (a.sales_status == engine::SalesStatus::DONE_DECLARED) declared << a.check_id;
        // Both lists must be empty to stop here. With adopted checks alone the sales projection
        // still runs, on an empty declared list, so the 営業 part is present whenever a line is
        // shown.
        if (declared.isEmpty() && adopted_check_ids.isEmpty()) return {};
        QStringList parts;
        const util::Json projected = engine::simulate_score(score, keys, declared);
        // at() throws when the field is absent, and the catch below turns that into an empty line.
        // The unit is added once, after the join: 60 and 75 give "→ 営業60 / 法務75点".
        parts << QStringLiteral("営業") + json_text(projected.at("projected_score"));
        if (!adopted_check_ids.isEmpty()) {
            const util::Json confirmed =
                engine::calculate_confirmed_score(score, keys, adopted_check_ids);
            parts << QStringLiteral("法務") + json_text(confirmed.at("confirmed_score"));
        }
        return QStringLiteral("→ ") + parts.join(QStringLiteral(" / ")) + QStringLiteral("点");
    } catch (const std::exception& e) {
        // A failed projection only leaves out this optional line, so it is logged at debug level
        // and the rest of the summary is unaffected.
        qCDebug(lcRiskSummary).noquote() << "improvement projection failed: " << util::error_text(e);
        return {};
    }
}

}  // namespace varrow::ui
