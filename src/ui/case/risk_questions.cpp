/*
 * Turns an intake contract type into position options and questions, and the given answers into
 * two JSON texts. The intake type is first reduced to a coarser gateway type, which picks the type
 * questions and is also what the engine receives, so the questions and the evaluation rest on the
 * same mapping. The position options depend on the intake type itself. Nothing is kept between
 * calls except constant tables, and the answers are passed on without being checked against the
 * option lists.
 */
#include "ui/case/risk_questions.h"

#include <QLoggingCategory>

#include "engine/layer3_rules/gateway_runtime.h"
#include "util/errors.h"
#include "util/json_text.h"

Q_LOGGING_CATEGORY(lcRiskQuestions, "ui.new_request_frame")

namespace varrow::ui::risk_questions {

namespace {

const std::vector<Option> YES_NO_UNKNOWN = {{QStringLiteral("はい"), QStringLiteral("yes")},
                                            {QStringLiteral("いいえ"), QStringLiteral("no")},
                                            {QStringLiteral("不明"), QStringLiteral("unknown")}};

// The key goes through fromLatin1, so it must stay plain ASCII; the Japanese text comes in as a
// QString for that reason. The preset "unknown" claims neither yes nor no.
Question yn(const char* key, const QString& text) {
    return {QString::fromLatin1(key), text, YES_NO_UNKNOWN, QStringLiteral("unknown")};
}

}  // namespace

// Several intake types can share a gateway type: outsource_quasi_delegation and dev_maintenance
// both give "service" and so get the same three questions. A contract type without an entry here
// still works, but gets no type questions.
QString gateway_type(const QString& type_key) {
    static const QMap<QString, QString> table = {
        {"nda", "nda"},           {"outsource_contract", "work"},
        {"outsource_quasi_delegation", "service"}, {"sales_basic_agreement", "sale"},
        {"license_agreement", "other"}, {"saas_review", "other"},
        {"dev_maintenance", "service"}, {"dpa", "other"}};
    return table.value(type_key, QStringLiteral("other"));
}

std::vector<Option> role_options(const QString& type_key) {
    static const QMap<QString, std::vector<Option>> table = {
        {"nda", {{"開示側", "discloser"}, {"受領側", "recipient"}, {"双方", "mutual"}}},
        {"outsource_contract", {{"発注者", "orderer"}, {"受注者", "contractor"}}},
        {"outsource_quasi_delegation", {{"委託者", "client"}, {"受託者", "vendor"}}},
        {"sales_basic_agreement", {{"買主", "buyer"}, {"売主", "seller"}}},
        {"license_agreement", {{"ライセンサー", "vendor"}, {"ライセンシー", "client"}}},
        {"saas_review", {{"利用者", "client"}, {"提供者", "vendor"}}},
        {"dev_maintenance", {{"委託者", "client"}, {"受託者", "vendor"}}},
        {"dpa", {{"委託者", "client"}, {"受託者", "vendor"}}},
    };
    // An unlisted type starts with the single 不明 option, so the check below finds it and adds no
    // second one. The listed types lack it and get it appended: nda goes from three options to
    // four. `out` is a copy, so the shared table stays as it is.
    std::vector<Option> out =
        table.value(type_key, {{QStringLiteral("不明"), QStringLiteral("unknown")}});
    bool has_unknown = false;
    for (const auto& o : out) has_unknown |= o.second == QLatin1String("unknown");
    if (!has_unknown) out.push_back({QStringLiteral("不明"), QStringLiteral("unknown")});
    return out;
}

// Built on the first call and returned by reference to the static list. The last question differs
// from the others: it offers only yes and no, and its default is "no".
const std::vector<Question>& common_questions() {
    static const std::vector<Question> qs = {
        {"template_owner", "契約書のひな形はどちら作成？",
         {{"当社", "ours"}, {"相手方", "theirs"}, {"双方協議", "both"}, {"不明", "unknown"}},
         "unknown"},
        {"counterparty_power", "交渉力バランスは？",
         {{"当社が優位", "ours_stronger"}, {"対等", "balanced"}, {"相手方が優位", "they_stronger"},
          {"不明", "unknown"}},
         "unknown"},
        {"signing_urgency", "締結の緊急度は？",
         {{"当日", "today"}, {"3営業日以内", "within_3_business_days"},
          {"1週間以内", "within_1_week"}, {"急ぎではない", "no_rush"}, {"不明", "unknown"}},
         "unknown"},
        {"deal_value_band", "取引金額の規模は？",
         {{"100万円未満", "lt_1m"}, {"100万〜1000万", "1m_to_10m"},
          {"1000万〜3000万", "10m_to_30m"}, {"3000万以上", "ge_30m"}, {"不明", "unknown"}},
         "unknown"},
        {"unknown_exists", "不明・未確認事項はある？", {{"ある", "yes"}, {"ない", "no"}}, "no"},
    };
    return qs;
}

// Each key carries its gateway type as a prefix, so answers to different types' questions cannot
// collide in one map.
std::vector<Question> type_questions(const QString& type_key) {
    const QString g = gateway_type(type_key);
    if (g == QLatin1String("nda"))
        return {yn("nda_personal_data", "個人情報を含む？"),
                yn("nda_third_party_share", "第三者への開示がある？"),
                yn("nda_highly_sensitive", "高度な機密（技術情報等）を含む？")};
    if (g == QLatin1String("service"))
        return {yn("service_subcontracting", "再委託の予定がある？"),
                yn("service_system_access", "当社システムへのアクセスがある？"),
                yn("service_data_handling", "成果物に個人情報・機密情報を含む？")};
    if (g == QLatin1String("work"))
        return {yn("work_acceptance_required", "検収・受入テストが必要？"),
                yn("work_custom_spec", "仕様がカスタム（個別設計）？"),
                yn("work_on_site_or_system", "当社施設・システムでの作業がある？")};
    return {};
}

std::pair<QString, QString> _build_gateway_json(const QString& type_key, const QString& position,
                                                const Answers& common, const Answers& type) {
    // Building, evaluating and writing share one try block, and the pair is returned only once
    // both texts exist. A failure while writing the result therefore also discards the finished
    // answers, and the caller never gets one without the other.
    try {
        util::Json c = util::Json::object();
        // Starting from object() makes an empty answer map come out as {} and not as null.
        for (auto it = common.begin(); it != common.end(); ++it) c[it.key().toStdString()] = it->toStdString();
        util::Json t = util::Json::object();
        for (auto it = type.begin(); it != type.end(); ++it) t[it.key().toStdString()] = it->toStdString();
        const util::Json answers = engine::build_gateway_answers(
            gateway_type(type_key), position.isEmpty() ? QStringLiteral("unknown") : position, c, t);
        const util::Json result = engine::evaluate_gateway_answers(answers);
        return {util::json_line(answers), util::json_line(result)};
    } catch (const std::exception& e) {
        qCWarning(lcRiskQuestions).noquote()
            << QStringLiteral("Harnox リスク判定に失敗しました\n") + util::error_text(e);
        return {QStringLiteral("{}"), QStringLiteral("{}")};
    }
}

}  // namespace varrow::ui::risk_questions
