/*
 * Ties the members of each gateway enum to the text code used in records and, for most enums, to a
 * Japanese label, through one CodeTable specialisation per enum type. Code such as
 * from_code<RiskLevel> names the enum and so selects its table. Risk levels carry more than a
 * code: a rank taken from the declaration order, and a colour and guidance sentence defined in
 * gateway_enums.cpp.
 */
#pragma once
// Code tables of the risk gateway's answer and configuration records, and the four risk levels.
// Every member is a text code (see text_enum.h): code(v), from_code<E>(text), label(v).
#include <QString>

#include "engine/core/text_enum.h"

namespace varrow::engine {

// The same text as the code of the UNKNOWN members in the tables below, so the two must change
// together. RiskLevel, Severity and ApprovalTone have no such member.
inline const QString UNKNOWN_VALUE = QStringLiteral("unknown");

// The gateway's own contract types; not the intake contract-type keys.
enum class ContractType { NDA, OUTSOURCING, WORK_FOR_HIRE, SALES, LEASE, OTHER, UNKNOWN };
// THREE_DAYS and ONE_WEEK spell the number out because a C++ name cannot begin with a digit; their
// codes are "3days" and "1week".
enum class Urgency { TODAY, THREE_DAYS, ONE_WEEK, NORMAL, UNKNOWN };
enum class TemplateSource { OURS, THEIRS, UNKNOWN };
enum class PowerBalance { WE_STRONGER, EQUAL, THEY_STRONGER, UNKNOWN };
// Bands in yen, to be read narrowest first: 4 million belongs to LT_5M although it is also below
// 30 million. GE_30M is the open upper band.
enum class AmountRange { LT_1M, LT_5M, LT_30M, GE_30M, UNKNOWN };
enum class TermType { ONE_OFF, ONGOING, RENEWAL, UNKNOWN };
enum class YesNoUnknown { YES, NO, UNKNOWN };
enum class PartyRole { CLIENT, VENDOR, UNKNOWN };
// Lowest first; the declaration order is the rank.
enum class RiskLevel { GREEN, YELLOW, ORANGE, RED };
// Declared from mildest to gravest, but only RiskLevel has a rank function here.
enum class Severity { LOW, MEDIUM, HIGH, CRITICAL };
enum class ApprovalTone { LIGHT, NORMAL, FIRM, STRICT };

// A specialisation has to be declared before the first use that would instantiate CodeTable for
// the enum, which is why each table stands in the header beside its enum.
template <>
struct CodeTable<ContractType> {
    // Each entry holds the member, its code and its label. Records hold the code, so changing one
    // leaves older records with a text that no longer matches a member.
    static constexpr CodeEntry<ContractType> entries[] = {
        {ContractType::NDA, "nda", "秘密保持（NDA）"},
        {ContractType::OUTSOURCING, "outsourcing", "業務委託（支援・運用など）"},
        {ContractType::WORK_FOR_HIRE, "work_for_hire", "請負（納品がある）"},
        {ContractType::SALES, "sales", "売買"},
        {ContractType::LEASE, "lease", "賃貸借"},
        {ContractType::OTHER, "other", "その他"},
        {ContractType::UNKNOWN, "unknown", "わからない"},
    };
};

template <>
struct CodeTable<Urgency> {
    static constexpr CodeEntry<Urgency> entries[] = {
        {Urgency::TODAY, "today", "今日"},           {Urgency::THREE_DAYS, "3days", "3日以内"},
        {Urgency::ONE_WEEK, "1week", "1週間以内"},   {Urgency::NORMAL, "normal", "余裕あり"},
        {Urgency::UNKNOWN, "unknown", "わからない"},
    };
};

template <>
struct CodeTable<TemplateSource> {
    // The label of "unknown" differs by table: here, for PowerBalance and for YesNoUnknown it adds
    // the wish to consult legal, while AmountRange says the amount is undecided.
    static constexpr CodeEntry<TemplateSource> entries[] = {
        {TemplateSource::OURS, "ours", "当社ひな形"},
        {TemplateSource::THEIRS, "theirs", "相手方ひな形（相手が強めに指定）"},
        {TemplateSource::UNKNOWN, "unknown", "わからない（法務に相談したい）"},
    };
};

template <>
struct CodeTable<PowerBalance> {
    static constexpr CodeEntry<PowerBalance> entries[] = {
        {PowerBalance::WE_STRONGER, "we_stronger", "当社が優位"},
        {PowerBalance::EQUAL, "equal", "対等"},
        {PowerBalance::THEY_STRONGER, "they_stronger", "相手が優位"},
        {PowerBalance::UNKNOWN, "unknown", "わからない（法務に相談したい）"},
    };
};

template <>
struct CodeTable<AmountRange> {
    // The labels count in units of ten thousand yen: 100 of them are the 1 million of LT_1M, and
    // 3,000 are the 30 million of GE_30M.
    static constexpr CodeEntry<AmountRange> entries[] = {
        {AmountRange::LT_1M, "lt_1m", "〜100万円"},
        {AmountRange::LT_5M, "lt_5m", "〜500万円"},
        {AmountRange::LT_30M, "lt_30m", "〜3,000万円"},
        {AmountRange::GE_30M, "ge_30m", "3,000万円以上"},
        {AmountRange::UNKNOWN, "unknown", "わからない（未定）"},
    };
};

template <>
struct CodeTable<TermType> {
    static constexpr CodeEntry<TermType> entries[] = {
        {TermType::ONE_OFF, "one_off", "単発"},
        {TermType::ONGOING, "ongoing", "継続（定期的）"},
        {TermType::RENEWAL, "renewal", "更新あり（自動更新など）"},
        {TermType::UNKNOWN, "unknown", "わからない"},
    };
};

template <>
struct CodeTable<YesNoUnknown> {
    static constexpr CodeEntry<YesNoUnknown> entries[] = {
        {YesNoUnknown::YES, "yes", "はい"},
        {YesNoUnknown::NO, "no", "いいえ"},
        {YesNoUnknown::UNKNOWN, "unknown", "わからない（法務に相談したい）"},
    };
};

template <>
struct CodeTable<PartyRole> {
    static constexpr CodeEntry<PartyRole> entries[] = {
        {PartyRole::CLIENT, "client", "発注者（支払う側）"},
        {PartyRole::VENDOR, "vendor", "受託者（もらう側）"},
        {PartyRole::UNKNOWN, "unknown", "わからない"},
    };
};

template <>
struct CodeTable<RiskLevel> {
    // There is no "unknown" entry, so that text is not a risk level and risk_level_color answers
    // with grey.
    static constexpr CodeEntry<RiskLevel> entries[] = {
        {RiskLevel::GREEN, "green", "GREEN（低リスク）"},
        {RiskLevel::YELLOW, "yellow", "YELLOW（注意）"},
        {RiskLevel::ORANGE, "orange", "ORANGE（要注意）"},
        {RiskLevel::RED, "red", "RED（高リスク）"},
    };
};

template <>
struct CodeTable<Severity> {
    // The null third field means these members have a code but no display label.
    static constexpr CodeEntry<Severity> entries[] = {
        {Severity::LOW, "low", nullptr},
        {Severity::MEDIUM, "medium", nullptr},
        {Severity::HIGH, "high", nullptr},
        {Severity::CRITICAL, "critical", nullptr},
    };
};

template <>
struct CodeTable<ApprovalTone> {
    static constexpr CodeEntry<ApprovalTone> entries[] = {
        {ApprovalTone::LIGHT, "light", nullptr},
        {ApprovalTone::NORMAL, "normal", nullptr},
        {ApprovalTone::FIRM, "firm", nullptr},
        {ApprovalTone::STRICT, "strict", nullptr},
    };
};

// 0 for GREEN up to 3 for RED.
inline int rank(RiskLevel level) { return static_cast<int>(level); }

// Text colour of a level.
QString color(RiskLevel level);
// Guidance sentence of a level.
QString description(RiskLevel level);
// By code: "#666666" and "" for a code outside the four levels.
QString risk_level_color(const QString& code);
QString risk_level_description(const QString& code);

}  // namespace varrow::engine
