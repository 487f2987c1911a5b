// The engine's code tables: status changes, code round trips and the lookups' fall-backs.
#include <gtest/gtest.h>

#include <set>

#include "engine/core/contract_file_codes.h"
#include "engine/core/gateway_actions.h"
#include "engine/core/gateway_enums.h"
#include "engine/core/statuses.h"

using namespace varrow::engine;

namespace {

// Walks all 100 ordered pairs of the ten codes, so a change that is wrongly allowed shows up as
// surely as one that is missing. A new transition has to be entered both here and in TRANSITIONS,
// and the total below adjusted.
TEST(CaseStatusTest, IsValidTransitionAgreesWithTheTableForEveryPair) {
    // The permitted changes written out independently of TRANSITIONS.
    const std::set<std::pair<QString, QString>> permitted = {
        {"RECEIVED", "IN_REVIEW"},
        {"RECEIVED", "CANCELLED"},
        {"IN_REVIEW", "AI_ADVICE_GENERATED"},
        {"IN_REVIEW", "REVIEWED"},
        {"IN_REVIEW", "PENDING_APPROVAL"},
        {"IN_REVIEW", "COMPLETED"},
        {"IN_REVIEW", "CANCELLED"},
        {"AI_ADVICE_GENERATED", "IN_REVIEW"},
        {"AI_ADVICE_GENERATED", "REVIEWED"},
        {"AI_ADVICE_GENERATED", "PENDING_APPROVAL"},
        {"AI_ADVICE_GENERATED", "COMPLETED"},
        {"AI_ADVICE_GENERATED", "CANCELLED"},
        {"REVIEWED", "AUDITED"},
        {"REVIEWED", "PENDING_APPROVAL"},
        {"REVIEWED", "IN_REVIEW"},
        {"REVIEWED", "CANCELLED"},
        {"AUDITED", "APPROVED"},
        {"AUDITED", "PENDING_APPROVAL"},
        {"AUDITED", "REVIEWED"},
        {"AUDITED", "CANCELLED"},
        {"PENDING_APPROVAL", "COMPLETED"},
        {"PENDING_APPROVAL", "APPROVED"},
        {"PENDING_APPROVAL", "IN_REVIEW"},
        {"PENDING_APPROVAL", "CANCELLED"},
        {"APPROVED", "COMPLETED"},
        {"APPROVED", "HANDOVER_DONE"},
        {"COMPLETED", "HANDOVER_DONE"},
    };
    const QStringList codes = all_codes<CaseStatus>();
    // ASSERT, not EXPECT: with another number of statuses the hand-written set no longer covers
    // the vocabulary, and the pair loop would only add noise.
    ASSERT_EQ(codes.size(), 10);
    int valid = 0;
    for (const QString& from : codes)
        for (const QString& to : codes) {
            const bool expected = permitted.count({from, to}) > 0;
            EXPECT_EQ(is_valid_transition(from, to), expected)
                << from.toStdString() << " -> " << to.toStdString();
            // The bool adds 0 or 1. A misspelt code in the set is never met by the loops, so the
            // total would stay below 27 and reveal it.
            valid += expected;
        }
    EXPECT_EQ(valid, 27);
    // The table itself holds the same pairs.
    std::set<std::pair<QString, QString>> table;
    // Enum members are turned back into texts so that both sets can be compared directly. Being a
    // set, it does not notice a target listed twice for one status.
    for (const auto& [from, targets] : TRANSITIONS)
        for (CaseStatus to : targets) table.insert({code(from), code(to)});
    EXPECT_EQ(table, permitted);
}

// Covers an empty text on either side, a code from outside this vocabulary on either side, and a
// pair that would be permitted in upper case: matching is case-sensitive.
TEST(CaseStatusTest, UnknownTextsAreNeverValid) {
    for (const auto& [from, to] :
         std::vector<std::pair<QString, QString>>{{"", "IN_REVIEW"},
                                                  {"RECEIVED", ""},
                                                  {"RECEIVED", "LEGAL_QUESTION"},
                                                  {"received", "in_review"},
                                                  {"LEGAL_MANAGER_REVIEW", "COMPLETED"}})
        EXPECT_FALSE(is_valid_transition(from, to)) << from.toStdString() << to.toStdString();
}

// Keeps three sources in step: is_terminal, the transition table and the available actions.
// COMPLETED is not terminal, because it still leads to HANDOVER_DONE.
TEST(CaseStatusTest, TerminalStatusesHaveNoExitsAndNoActions) {
    for (const QString& c : all_codes<CaseStatus>()) {
        // Dereferenced without a check because the text comes from all_codes; a code that did not
        // convert back would be undefined behaviour here.
        const CaseStatus s = *from_code<CaseStatus>(c);
        EXPECT_EQ(code(s), c);  // code equals the member name
        EXPECT_FALSE(label(s).isEmpty());
        EXPECT_EQ(is_terminal(s), allowed_targets(s).empty()) << c.toStdString();
        EXPECT_EQ(is_terminal(s), available_actions(s).isEmpty()) << c.toStdString();
    }
    // These four pin the edges of the phases: REVIEWED is already outside review, and
    // PENDING_APPROVAL is not part of audit although APPROVED is.
    EXPECT_TRUE(is_review_phase(CaseStatus::AI_ADVICE_GENERATED));
    EXPECT_FALSE(is_review_phase(CaseStatus::REVIEWED));
    EXPECT_TRUE(is_audit_phase(CaseStatus::APPROVED));
    EXPECT_FALSE(is_audit_phase(CaseStatus::PENDING_APPROVAL));
    EXPECT_EQ(label(CaseStatus::AI_ADVICE_GENERATED), "レビュー中（AI補助済）");
    EXPECT_EQ(color(CaseStatus::CANCELLED).background, "#fee2e2");
    EXPECT_EQ(color(CaseStatus::CANCELLED).text, "#991b1b");
}

TEST(GatewayEnumsTest, RiskLevelsRoundTripAndRank) {
    const auto red = from_code<RiskLevel>("red");
    ASSERT_TRUE(red.has_value());
    EXPECT_EQ(label(*red), "RED（高リスク）");
    EXPECT_EQ(color(*red), "#dc2626");
    // An unlisted text, the wrong case and "unknown" all give an empty optional. RiskLevel has no
    // unknown member, so callers must choose their own fall-back, as from_code_or does with GREEN.
    EXPECT_FALSE(from_code<RiskLevel>("purple").has_value());
    EXPECT_FALSE(from_code<RiskLevel>("RED").has_value());
    EXPECT_FALSE(from_code<RiskLevel>("unknown").has_value());
    EXPECT_EQ(from_code_or<RiskLevel>("purple", RiskLevel::GREEN), RiskLevel::GREEN);
    // The order matters as well as the content: codes run from the lowest risk to the highest, in
    // line with rank.
    EXPECT_EQ(all_codes<RiskLevel>(), QStringList({"green", "yellow", "orange", "red"}));
    EXPECT_LT(rank(RiskLevel::GREEN), rank(RiskLevel::YELLOW));
    EXPECT_LT(rank(RiskLevel::ORANGE), rank(RiskLevel::RED));
    // The lookups by text accept any code and never fail here: an unlisted one gets a neutral grey
    // and an empty description.
    EXPECT_EQ(risk_level_color("purple"), "#666666");
    EXPECT_EQ(risk_level_description("purple"), "");
    EXPECT_TRUE(risk_level_description("yellow").startsWith("注意が必要です。"));
}

// Runs the same checks over every member of one enum. The flag says whether UNKNOWN_VALUE is a
// code of that enum, which separates answers that may be left open from fixed scales.
template <typename E>
void expect_labels_never_empty(bool has_unknown) {
    for (const QString& c : all_codes<E>()) {
        const E v = *from_code<E>(c);
        EXPECT_EQ(code(v), c);
        EXPECT_FALSE(label(v).isEmpty()) << c.toStdString();
    }
    EXPECT_EQ(from_code<E>(UNKNOWN_VALUE).has_value(), has_unknown);
    // A code that is not listed is shown as it stands, so stored values outside the table stay
    // visible.
    EXPECT_EQ(label_of_code<E>("no_such_code"), "no_such_code");
}

TEST(GatewayEnumsTest, EveryMemberHasACodeAndALabel) {
    expect_labels_never_empty<ContractType>(true);
    expect_labels_never_empty<Urgency>(true);
    expect_labels_never_empty<TemplateSource>(true);
    expect_labels_never_empty<PowerBalance>(true);
    expect_labels_never_empty<AmountRange>(true);
    expect_labels_never_empty<TermType>(true);
    expect_labels_never_empty<YesNoUnknown>(true);
    expect_labels_never_empty<PartyRole>(true);
    expect_labels_never_empty<RiskLevel>(false);
    expect_labels_never_empty<Severity>(false);
    expect_labels_never_empty<ApprovalTone>(false);
    // A C++ name cannot begin with a digit, so here code and member name have to differ, unlike
    // CaseStatus, where they are equal.
    EXPECT_EQ(code(Urgency::THREE_DAYS), "3days");
    EXPECT_EQ(label(Severity::CRITICAL), "critical");
    EXPECT_EQ(label_of_code<ContractType>("work_for_hire"), "請負（納品がある）");
}

TEST(ContractFileCodesTest, ListsAndLabels) {
    namespace cf = contract_file_constants;
    EXPECT_EQ(cf::STORAGE_STATUS_ALL, QStringList({"present", "logical_only", "missing"}));
    EXPECT_EQ(cf::KIND_ALL.size(), 11);
    EXPECT_EQ(cf::KIND_ALL.first(), "incoming_draft");
    EXPECT_EQ(cf::KIND_ALL.last(), "resubmit");
    EXPECT_EQ(cf::ROLE_ALL.size(), 6);
    // Guards against adding a kind without a label. value() on a missing key would quietly give an
    // empty text.
    for (const QString& k : cf::KIND_ALL) EXPECT_TRUE(cf::KIND_LABEL.contains(k));
    EXPECT_EQ(cf::STORAGE_STATUS_LABEL.value(cf::STORAGE_MISSING), "(ファイル未検出)");
    EXPECT_EQ(cf::KIND_LABEL.value(cf::KIND_INCOMING_DRAFT), "相手方初回");
}

}  // namespace
