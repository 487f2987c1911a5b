/*
 * Checks how gateway answers and the payload built from them turn into plain data. GatewayAnswers
 * holds common answers plus optional blocks for each contract type; the tests fill them step by
 * step and watch which items are reported as unknown and how the flat map merges them.
 * GatewayPayload is checked once with its defaults and once filled, for key order, default values
 * and the fields that are left out. The key names and texts are compared literally, so renaming
 * one breaks these tests.
 */
#include "engine/core/domain_models.h"

#include <gtest/gtest.h>

#include <QThread>

#include "support/qt_print.h"

using namespace varrow::engine;
using varrow::util::Json;

namespace {

// Unknown items follow a fixed order: common fields first, then the role, then the blocks present.
// With the contract type still unknown, the role is not reported although it is unknown too.
TEST(GatewayAnswers, UnknownItemsByTheAnswersPresent) {
    GatewayAnswers a;
    const QStringList common = {"contract_type", "urgency",      "template_source",
                                "power_balance", "amount_range", "term_type"};
    EXPECT_EQ(a.get_unknown_items(), common);

    a.common.contract_type = ContractType::OUTSOURCING;
    EXPECT_EQ(a.get_unknown_items(), (common.mid(1) + QStringList{"our_role"}));

    // The block has a role of its own, so our_role now appears twice: once for the common answers
    // and once for the block. The list is not freed of duplicates.
    a.outsourcing = OutsourcingAnswers{};
    EXPECT_EQ(a.get_unknown_items(),
              (common.mid(1) +
               QStringList{"our_role", "our_role", "deliverable", "subcontract", "in_our_env"}));

    GatewayAnswers w;
    w.common.contract_type = ContractType::WORK_FOR_HIRE;
    w.common.our_role = PartyRole::VENDOR;
    // Blocks count by being present, not by matching the contract type: this NDA block adds
    // counterparty_receivers to a work-for-hire case. The our_role in the result comes from the
    // work-for-hire block, since the common role is known.
    w.nda = NDAAnswers{};
    w.nda->personal_data_included = YesNoUnknown::NO;
    w.work_for_hire = WorkForHireAnswers{};
    w.work_for_hire->acceptance = YesNoUnknown::YES;
    EXPECT_EQ(w.get_unknown_items(),
              (common.mid(1) + QStringList{"counterparty_receivers", "our_role",
                                           "completion_condition", "change_likelihood"}));
}

TEST(GatewayAnswers, FlatMapKeepsTheCommonRoleWhenKnown) {
    GatewayAnswers a;
    a.common.contract_type = ContractType::OUTSOURCING;
    a.common.our_role = PartyRole::CLIENT;
    a.common.must_have = {"支払条件"};
    a.outsourcing = OutsourcingAnswers{};
    // Differs from the common role on purpose. The flat map has room for one our_role, and the
    // common CLIENT wins over the block's VENDOR.
    a.outsourcing->our_role = PartyRole::VENDOR;
    a.outsourcing->subcontract = YesNoUnknown::YES;
    // Uncertain is kept apart from unknown: urgency is in both lists, once because it was marked
    // and once because it has no value.
    a.uncertain_items = {"urgency"};
    const Json flat = a.to_flat_dict();
    EXPECT_EQ(flat, Json::parse(R"({"contract_type": "outsourcing", "urgency": "unknown",
        "template_source": "unknown", "power_balance": "unknown", "amount_range": "unknown",
        "term_type": "unknown", "must_have": ["支払条件"], "our_role": "client",
        "deliverable": "unknown", "subcontract": "yes", "in_our_env": "unknown",
        "unknown_items": ["urgency", "template_source", "power_balance", "amount_range",
                          "term_type", "deliverable", "in_our_env"],
        "uncertain_items": ["urgency"]})"));

    // With the common role unknown, the role of the block fills the flat entry instead.
    GatewayAnswers b;
    b.work_for_hire = WorkForHireAnswers{};
    b.work_for_hire->our_role = PartyRole::VENDOR;
    EXPECT_EQ(b.to_flat_dict()["our_role"], "vendor");
}

TEST(GatewayPayload, DefaultDocument) {
    const Json d = GatewayPayload{}.to_dict();
    QStringList keys;
    // Collects keys in iteration order. The expected list is not alphabetical, so the document has
    // to keep the order in which keys were inserted.
    for (auto it = d.begin(); it != d.end(); ++it) keys << QString::fromStdString(it.key());
    EXPECT_EQ(keys, (QStringList{"schema", "source", "generated_at", "is_simulated", "context",
                                 "case_meta", "profile", "tool_configs", "rule_trace"}));
    EXPECT_EQ(d["schema"], "ombrel-suite/payload/v1");
    EXPECT_EQ(d["source"], Json::parse(R"({"app": "Harnox", "version": "2.0.0"})"));
    EXPECT_EQ(d["context"]["score"], 0);
    EXPECT_EQ(d["context"]["level"], "green");
    EXPECT_EQ(d["context"]["active_tags"], Json::array());
    EXPECT_EQ(d["context"]["unknown_items"], Json::array());
    EXPECT_EQ(d["profile"], Json::parse(R"({"power_balance": "unknown", "our_role": "unknown",
                                            "business_importance": "standard"})"));
    EXPECT_EQ(d["tool_configs"]["negotiation"],
              Json::parse(R"({"mode": "off", "original_score": 0, "projected_score": 0,
                  "projected_level": "", "best_possible_score": 0, "best_possible_level": "",
                  "groups": [], "checks": [], "checked_ids": [], "removed_tags": []})"));
    EXPECT_EQ(d["tool_configs"]["alert"]["severity"], "medium");
    EXPECT_EQ(d["tool_configs"]["approval"]["tone"], "normal");
    EXPECT_EQ(d["rule_trace"], Json::array());

    const std::string first = d["generated_at"];
    // The short pause lets the clock move on, so the stamp must be taken anew for each payload and
    // be fine enough to show the difference.
    QThread::usleep(5);
    EXPECT_NE(GatewayPayload{}.to_dict()["generated_at"], first);
}

TEST(GatewayPayload, FilledDocument) {
    GatewayPayload p;
    p.generated_at = QDateTime(QDate(2026, 12, 21), QTime(9, 36, 40));
    p.case_meta.case_id = "VQ-2026-000001";
    p.case_meta.counterparty_name = "株式会社サンプル";
    p.case_meta.requester_name = "山田";
    p.our_role = "client";
    p.result.score = 62;
    p.result.level = RiskLevel::ORANGE;
    // The third value, 70, does not reach the document: active tags are written with key and label
    // only.
    p.result.active_tags = {{"template_theirs", "相手方ひな形", 70}};
    // Two traces are set so that they can be told apart. The document takes the payload's own
    // trace and leaves out the one inside the result.
    p.result.rule_trace = {{"RF-ignored", "x == 1", true, Json::object()}};
    p.rule_trace = {{"RF-template_theirs", "template_source == theirs", true,
                     Json::parse(R"({"add_tag": "template_theirs"})")}};
    NegotiationConfig neg;
    neg.mode = "on";
    neg.checked_ids = {"template_theirs.key_clauses_redlined"};
    p.tool_configs.negotiation = neg;
    const Json d = p.to_dict();
    // A time given by the caller is kept, and whole seconds are written without a fraction.
    EXPECT_EQ(d["generated_at"], "2026-12-21T09:36:40");
    EXPECT_EQ(d["context"]["counterparty"], "株式会社サンプル");
    EXPECT_EQ(d["context"]["active_tags"],
              Json::parse(R"([{"key": "template_theirs", "label": "相手方ひな形"}])"));
    EXPECT_EQ(d["context"]["level"], "orange");
    EXPECT_EQ(d["case_meta"]["requester_name"], "山田");
    EXPECT_EQ(d["profile"]["our_role"], "client");
    EXPECT_EQ(d["tool_configs"]["negotiation"]["mode"], "on");
    EXPECT_EQ(d["tool_configs"]["negotiation"]["checked_ids"],
              Json::array({"template_theirs.key_clauses_redlined"}));
    EXPECT_EQ(d["rule_trace"], Json::parse(R"([{"rule_id": "RF-template_theirs",
        "when": "template_source == theirs", "matched": true,
        "effects": {"add_tag": "template_theirs"}}])"));

    // Milliseconds are padded to six digits: 120 ms becomes .120000.
    EXPECT_EQ(iso_datetime(QDateTime(QDate(2026, 1, 2), QTime(3, 4, 5, 120))),
              QStringLiteral("2026-01-02T03:04:05.120000"));
}

}  // namespace
