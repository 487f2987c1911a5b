/*
 * Checks the rules of the intake models on values in memory, with no database or files. Tables of
 * cases drive the larger checks: one sets a status and a deadline on a Request and reads back the
 * overdue flag and the lamp colour, another asks which status changes are allowed. Other tests
 * walk the shared lists of statuses and contract types, so an entry added there is checked too.
 * Codes outside the lists are tried as well and must give a plain fallback or a refusal.
 */
#include "intake/models.h"

#include <gtest/gtest.h>

#include "support/param_names.h"
#include "support/qt_print.h"

using namespace varrow::intake;

namespace {

// A fixed day keeps the deadline cases independent of the date on which the tests run.
const QDate kToday(2026, 5, 4);

struct LampCase {
    const char* what;
    QString status;
    QString eta_mode;
    std::optional<int> eta_offset_days;  // relative to kToday; absent = no deadline
    bool overdue;
    QString lamp;
};

// Printed as its name, so the case reads as one in the test output and in CTest.
void PrintTo(const LampCase& c, std::ostream* os) { *os << c.what; }

// Runs once for each LampCase in the list below.
class LampColor : public ::testing::TestWithParam<LampCase> {};

TEST_P(LampColor, FollowsStatusAndDeadline) {
    const LampCase& c = GetParam();
    Request r;
    r.status = c.status;
    r.eta_mode = c.eta_mode;
    // Without an offset the date stays as Request leaves it, which is the case of no deadline. An
    // offset of -10 gives 24 April 2026.
    if (c.eta_offset_days) r.eta_date = kToday.addDays(*c.eta_offset_days);
    // Flag and colour are checked separately because they can disagree: a completed request past
    // its deadline is overdue, yet its lamp is gray.
    EXPECT_EQ(r.is_overdue(kToday), c.overdue) << c.what;
    EXPECT_EQ(r.lamp_color(kToday), c.lamp) << c.what;
}

// Together the cases fix an order of precedence: completed is gray even when late, then a missed
// deadline is red, and only then does the colour of the status show. A deadline counts as missed
// from the day after, so offset 0 is on time and -1 is late. In relative mode the date is ignored.
// The texts become test names, so they must stay distinct.
INSTANTIATE_TEST_SUITE_P(
    Cases, LampColor,
    ::testing::Values(
        LampCase{"completed past deadline stays gray", Status::COMPLETED, "fixed", -10, true,
                 "gray"},
        LampCase{"in review, due yesterday", Status::IN_REVIEW, "fixed", -1, true, "red"},
        LampCase{"relative deadline is never overdue", Status::IN_REVIEW, "relative", -1, false,
                 "green"},
        LampCase{"due today is not overdue", Status::IN_REVIEW, "fixed", 0, false, "green"},
        LampCase{"no deadline", Status::RECEIVED, "fixed", std::nullopt, false, "green"},
        LampCase{"waiting status overdue turns red", Status::REQUESTER_WAITING, "fixed", -3, true,
                 "red"},
        LampCase{"waiting status on time keeps its colour", Status::LEGAL_QUESTION, "fixed", 2,
                 false, "#FFC107"},
        LampCase{"unknown status overdue is red", "ARCHIVED", "fixed", -1, true, "red"}),
    [](const auto& info) { return varrow::testing::test_name_of(info.param.what); });

TEST(RequestTest, OverdueDefaultsToTheCurrentDate) {
    Request r;
    // The mode is left at its default, which this test shows to be one where the date counts.
    r.eta_date = QDate::currentDate().addDays(-1);
    EXPECT_TRUE(r.is_overdue());
    EXPECT_EQ(r.lamp_color(), Status::COLOR_OVERDUE);
    r.eta_date = QDate::currentDate();
    EXPECT_FALSE(r.is_overdue());
}

TEST(RequestTest, BottleneckOnlyForTheTwoWaitingStatuses) {
    for (const QString& code : Status::ALL) {
        Request r;
        r.status = code;
        // Any status added to the list is expected not to be a bottleneck unless it is named here.
        const bool waiting = code == Status::LEGAL_QUESTION || code == Status::REQUESTER_WAITING;
        EXPECT_EQ(r.is_bottleneck(), waiting) << code.toStdString();
    }
}

TEST(StatusTest, LabelsAndColoursWithFallBacks) {
    EXPECT_EQ(Status::ALL.size(), 7);
    EXPECT_EQ(Status::ALL.first(), Status::RECEIVED);
    EXPECT_EQ(Status::ALL.last(), Status::COMPLETED);
    for (const QString& code : Status::ALL) {
        // A code without a label comes back unchanged, so a label that differs from its code
        // proves that one is defined.
        EXPECT_NE(Status::label(code), code) << code.toStdString();
    }
    EXPECT_EQ(Status::label(Status::LEGAL_QUESTION), "確認中（追加情報待ち）");
    EXPECT_EQ(Status::color(Status::READY_FOR_APPROVAL), "#E65100");

    // An unknown code is shown as it is, in gray. The Request below must pass on the same
    // fallbacks.
    EXPECT_EQ(Status::label("ARCHIVED"), "ARCHIVED");
    EXPECT_EQ(Status::color("ARCHIVED"), "gray");
    EXPECT_EQ(Status::label(""), "");
    Request r;
    r.status = "ARCHIVED";
    EXPECT_EQ(r.display_status(), "ARCHIVED");
    EXPECT_EQ(r.lamp_color(kToday), "gray");
}

struct TransitionCase {
    QString from;
    QString to;
    bool allowed;
};

TEST(TransitionTest, Table) {
    // A received request may be completed directly, but one in review has to pass
    // LEGAL_MANAGER_REVIEW and READY_FOR_APPROVAL first. Staying in the same status is not a
    // transition, and an unknown code is refused on either side.
    const TransitionCase cases[] = {
        {Status::RECEIVED, Status::COMPLETED, true},
        {Status::RECEIVED, Status::IN_REVIEW, true},
        {Status::IN_REVIEW, Status::COMPLETED, false},
        {Status::IN_REVIEW, Status::READY_FOR_APPROVAL, false},
        {Status::IN_REVIEW, Status::LEGAL_MANAGER_REVIEW, true},
        {Status::LEGAL_MANAGER_REVIEW, Status::READY_FOR_APPROVAL, true},
        {Status::READY_FOR_APPROVAL, Status::COMPLETED, true},
        {Status::READY_FOR_APPROVAL, Status::IN_REVIEW, false},
        {Status::REQUESTER_WAITING, Status::LEGAL_QUESTION, true},
        {Status::RECEIVED, Status::RECEIVED, false},
        {"ARCHIVED", Status::IN_REVIEW, false},
        {Status::RECEIVED, "ARCHIVED", false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(is_transition_allowed(c.from, c.to), c.allowed)
            << c.from.toStdString() << " -> " << c.to.toStdString();
    }
    // Completed is final: no status can follow it, not even itself.
    for (const QString& to : Status::ALL) {
        EXPECT_FALSE(is_transition_allowed(Status::COMPLETED, to)) << to.toStdString();
    }
}

TEST(TransitionTest, EveryStatusHasARowInOrder) {
    // Must stop the test on a mismatch, because the loop uses one index for both lists.
    ASSERT_EQ(ALLOWED_TRANSITIONS.size(), static_cast<size_t>(Status::ALL.size()));
    for (qsizetype i = 0; i < Status::ALL.size(); ++i) {
        EXPECT_EQ(ALLOWED_TRANSITIONS[i].first, Status::ALL[i]);
    }
    // The order of the targets is part of the check, not only which ones there are.
    EXPECT_EQ(allowed_targets(Status::RECEIVED),
              QStringList({Status::IN_REVIEW, Status::LEGAL_MANAGER_REVIEW, Status::LEGAL_QUESTION,
                           Status::REQUESTER_WAITING, Status::COMPLETED}));
    EXPECT_TRUE(allowed_targets(Status::COMPLETED).isEmpty());
    EXPECT_TRUE(allowed_targets("ARCHIVED").isEmpty());
}

TEST(FileKindTest, LabelsAndOriginalKinds) {
    EXPECT_EQ(FileKind::label(FileKind::ORIGINAL), "営業提出原本");
    EXPECT_EQ(FileKind::label(FileKind::FORMATTED), "整形済み（参考）");
    // This kind has no label of its own and shows its code, although it counts among the original
    // kinds below.
    EXPECT_EQ(FileKind::label("incoming_draft"), "incoming_draft");
    EXPECT_EQ(FileKind::label("scan"), "scan");
    EXPECT_TRUE(FileKind::ORIGINAL_KINDS.contains("incoming_draft"));
    EXPECT_TRUE(FileKind::ORIGINAL_KINDS.contains(FileKind::ORIGINAL));
    EXPECT_FALSE(FileKind::ORIGINAL_KINDS.contains(FileKind::COUNTERPARTY));
}

TEST(ContractTypeTest, DpaTriggersAreBuiltInTypesOtherThanDpa) {
    EXPECT_EQ(ContractType::ALL.size(), 8);
    EXPECT_EQ(ContractType::DPA_TRIGGER_TYPES.size(), 4);
    // Each trigger type must be one of the eight built-in types, so a misspelt entry fails here.
    for (const QString& t : ContractType::DPA_TRIGGER_TYPES) {
        EXPECT_TRUE(ContractType::ALL.contains(t)) << t.toStdString();
    }
    EXPECT_FALSE(ContractType::DPA_TRIGGER_TYPES.contains(ContractType::DPA));
    EXPECT_FALSE(ContractType::DPA_TRIGGER_TYPES.contains(ContractType::NDA));
}

}  // namespace
