// The case lists' rules on one fixture: which cases each filter value lists for each kind of
// user, the search, the row texts and tags, and the workflow cells.
#include "ui/home/inline_list_model.h"

#include <gtest/gtest.h>

#include "access/auth_service.h"
#include "home_fixture.h"
#include "intake/repository.h"
#include "util/sql.h"
#include "ui/home/top_model.h"
#include "ui/shell/theme.h"
#include "ui/shell/workflow_badge.h"

using namespace varrow;
namespace vt = varrow::testing;
using intake::Status;
using ui::InlineListModel;
using ui::ListContext;

namespace {

using vt::numbers;

// Thirteen cases, twelve without the sensitive S1; the sizes expected below rest on these numbers.
// R cases have no workflow instance and W cases have one. A case added here changes the expected
// lists of many tests, so tests with special needs add their own.
class ListFixture : public vt::HomeDbTest {
  protected:
    void SetUp() override {
        HomeDbTest::SetUp();
        legal = add_user("legal1", "法務 一郎", {{"legal", std::nullopt}});
        manager = add_user("lm1", "責任者 花子", {{"legal_manager", std::nullopt}});
        approver = add_user("ap1", "決裁 太郎", {{"approver", std::nullopt}});
        const qint64 dept = add_department("s1", "営業一部");
        requester = add_user("rq1", "営業 次郎", {{"requester", dept}});
        // The approver must exist before this call, because the fourth step is assigned to that
        // user's id rather than to a role. The ids come back in the order of the steps.
        const QList<qint64> steps = add_flow(
            "t", {{"review", "role", "legal", "法務レビュー"},
                  {"approval", "role", "approver", "部長承認"},
                  {"approval", "role", "legal_manager", "法務責任者承認"},
                  {"approval", "user", QString::number(approver.user_id), "個人承認"},
                  {"final_approval", "role", "approver", "最終決裁"}});
        // updated_order runs from 1 for R1 to 13 for W5. Most lists show the highest first, which
        // is why the expected lists read backwards.
        int order = 0;
        auto add = [&](Case c) {
            c.updated_order = ++order;
            return add_case(c);
        };
        add({"R1", Status::RECEIVED});
        add({"R2", Status::IN_REVIEW, "", "", false, QDate(2026, 1, 5)});
        add({"R3", Status::LEGAL_QUESTION});
        add({"R4", Status::REQUESTER_WAITING});
        add({"R5", Status::LEGAL_MANAGER_REVIEW});
        add({"R6", Status::READY_FOR_APPROVAL});
        // Has the same past deadline as R2 but is completed, so it must appear neither as overdue
        // nor with a late mark.
        add({"R7", Status::COMPLETED, "", "", false, QDate(2026, 1, 5)});
        add({"S1", Status::IN_REVIEW, "", "", true});
        add_instance(add({"W1", Status::RECEIVED}), steps[1]);
        add_instance(add({"W2", Status::LEGAL_MANAGER_REVIEW}), steps[2]);
        add_instance(add({"W3", Status::IN_REVIEW}), steps[3]);
        add_instance(add({"W4", Status::READY_FOR_APPROVAL}), steps[4]);
        // The instance is finished although its last step was a legal review. It must not hide the
        // case from anyone as if a step were still open.
        add_instance(add({"W5", Status::IN_REVIEW}), steps[0], "completed");
        add_history("R4", Status::READY_FOR_APPROVAL, Status::REQUESTER_WAITING);
        // S1 went back from approval and has since moved on to IN_REVIEW, so it shows that the
        // returned filter goes by history and not by the present status.
        add_history("S1", Status::READY_FOR_APPROVAL, Status::REQUESTER_WAITING);
    }

    access::UserSession legal, manager, approver, requester;
};

struct FilterCase {
    const char* name;
    const char* who;  // legal, manager, approver, requester, nobody
    const char* filter;
    QStringList expected;
};

void PrintTo(const FilterCase& c, std::ostream* os) { *os << c.name; }

// Takes WithParamInterface and not TestWithParam, since ListFixture already derives from the
// GoogleTest base class and TestWithParam would bring in a second copy.
class FilterTest : public ListFixture, public ::testing::WithParamInterface<FilterCase> {};

TEST_P(FilterTest, ListsTheCasesOfTheFilter) {
    const FilterCase& c = GetParam();
    const QString who = QString::fromLatin1(c.who);
    // A new kind of user needs its own line below: a name that matches none leaves this context
    // default-constructed, without the fixture's cfg.
    ListContext ctx;
    if (who == "legal") ctx = as(&legal, "legal_staff", true);
    if (who == "manager") ctx = as(&manager, "legal_manager", true);
    if (who == "approver") ctx = as(&approver, "approver", false);
    if (who == "requester") ctx = as(&requester, "requester", false);
    if (who == "nobody") ctx = as(nullptr, "", false);
    EXPECT_EQ(numbers(InlineListModel::cases_for_filter(ctx, QString::fromLatin1(c.filter))),
              c.expected);
}

// Lists are compared in order as well as content. W1 shows how much the viewer matters: RECEIVED
// gives legal staff R1 alone, since W1 waits for an approver, but gives the manager both. In the
// approver's waiting list W3 and W1 come before W4, although W4 was added after them, because
// intermediate approvals precede final ones. Without a session, assignment is not checked, so the
// manager's W2 joins them by step type.
INSTANTIATE_TEST_SUITE_P(
    Filters, FilterTest,
    ::testing::Values(
        FilterCase{"LegalReceivedDropsOtherApprover", "legal", "RECEIVED", {"R1"}},
        FilterCase{"LegalInReviewKeepsCompletedInstance", "legal", "IN_REVIEW", {"W5", "S1", "R2"}},
        FilterCase{"ManagerReceivedKeepsAll", "manager", "RECEIVED", {"W1", "R1"}},
        FilterCase{"ManagerWaitingDropsOthersApproval", "manager", "__LEGAL_MANAGER_WAITING__",
                   {"W2", "R5"}},
        FilterCase{"LegalManagerWaitingForStaffDropsIt", "legal", "__LEGAL_MANAGER_WAITING__",
                   {"R5"}},
        FilterCase{"ApproverWaitingIntermediateFirst", "approver", "__APPROVER_WAITING__",
                   {"W3", "W1", "W4", "R6"}},
        FilterCase{"ApproverFinalKeepsLegacy", "approver", "__WF_FINAL_APPROVAL__", {"W4", "R6"}},
        FilterCase{"ApproverIntermediate", "approver", "__WF_APPROVAL__", {"W3", "W1"}},
        FilterCase{"NobodyWaitingByStepTypeOnly", "nobody", "__APPROVER_WAITING__",
                   {"W2", "W3", "W1", "W4", "R6"}},
        FilterCase{"ApproverReturnedHidesSensitive", "approver", "__APPROVER_RETURNED__", {"R4"}},
        FilterCase{"LegalReturnedSeesSensitive", "legal", "__APPROVER_RETURNED__", {"S1", "R4"}},
        FilterCase{"UserAssignedStep", "approver", "__USER_ASSIGNED_STEP__", {"W3"}},
        FilterCase{"UserAssignedStepWithoutSession", "nobody", "__USER_ASSIGNED_STEP__", {}},
        FilterCase{"OverdueLeavesCompletedOut", "legal", "__OVERDUE__", {"R2"}},
        FilterCase{"RequesterAction", "legal", "__REQUESTER_ACTION__", {"R4", "R3"}},
        FilterCase{"LegalWork", "approver", "__LEGAL_WORK__",
                   {"W5", "W3", "W2", "R5", "R2"}},
        FilterCase{"ActiveLeavesCompletedOut", "approver", "__ACTIVE__",
                   {"W5", "W4", "W3", "W2", "W1", "R6", "R5", "R4", "R3", "R2", "R1"}},
        FilterCase{"UnknownValueListsAll", "approver", "__NOPE__",
                   {"W5", "W4", "W3", "W2", "W1", "R7", "R6", "R5", "R4", "R3", "R2", "R1"}},
        FilterCase{"RequesterSeesOwnDepartmentOrUnfiled", "requester", "COMPLETED", {"R7"}}),
    [](const ::testing::TestParamInfo<FilterCase>& info) { return std::string(info.param.name); });

// M1 carries the legal user's display name, and __MINE__ compares that text with ctx.current_user.
TEST_F(ListFixture, MineMatchesDisplayNameAndDropsTheConditionWhenEmpty) {
    add_case({"M1", Status::RECEIVED, "", "", false, std::nullopt, "2026-04-01 10:00:00",
              "法務 一郎", std::nullopt, false, "nda", 99});
    ListContext ctx = as(&legal, "legal_staff", true);
    EXPECT_EQ(numbers(InlineListModel::cases_for_filter(ctx, "__MINE__")), QStringList{"M1"});
    ctx.current_user.clear();
    // With an empty name the condition is dropped instead of matching cases without a name, so all
    // thirteen fixture cases and M1 are listed: 14.
    EXPECT_EQ(InlineListModel::cases_for_filter(ctx, "__MINE__").size(), 14u);
}

TEST_F(ListFixture, NoRoleSeesNothingAndNoSessionEverything) {
    // A session without roles differs from no session at all. The first restricts everything away;
    // the second, used below, leaves twelve of the thirteen cases.
    const access::UserSession nobody = add_user("x1", "役割なし", {});
    EXPECT_TRUE(InlineListModel::cases_for_filter(as(&nobody, "", false), "__ALL__").empty());
    // Without a session nothing restricts but the sensitive flag.
    EXPECT_EQ(InlineListModel::cases_for_filter(as(nullptr, "", false), "__ALL__").size(), 12u);
}

struct SearchCase {
    const char* name;
    ui::ListSearch search;
    QStringList expected;
};

void PrintTo(const SearchCase& c, std::ostream* os) { *os << c.name; }

// Starts from an empty case list and not from ListFixture, so the expected results name just the
// three cases added in the test body.
class SearchTest : public vt::HomeDbTest, public ::testing::WithParamInterface<SearchCase> {};

TEST_P(SearchTest, NarrowsTheFilter) {
    // updated_order falls from 3 to 1, so the results come in the order A, B, C. The creation
    // times are 1, 10 and 20 May, which lets a date bound fall between them or exactly on one.
    add_case({"A", Status::RECEIVED, "秘密保持契約 ABC", "株式会社Ｘ", false, std::nullopt,
              "2026-05-01 09:00:00", "", std::nullopt, false, "nda", 3});
    add_case({"B", Status::IN_REVIEW, "業務委託 100%_達成", "Y社", false, std::nullopt,
              "2026-05-10 09:00:00", "", std::nullopt, false, "nda", 2});
    add_case({"C", Status::IN_REVIEW, "abc 覚書", "", false, std::nullopt, "2026-05-20 09:00:00",
              "", std::nullopt, false, "nda", 1});
    ListContext ctx;
    ctx.cfg = &cfg;
    ctx.is_legal = true;
    EXPECT_EQ(numbers(InlineListModel::read_cases(ctx, "__ALL__", GetParam().search)),
              GetParam().expected);
}

// The arguments follow the order of ListSearch: title, counterparty, status label, from, to. They
// are decoded as UTF-8 because the labels and names hold Japanese text.
ui::ListSearch s(const char* title, const char* cp, const char* status, const char* from,
                 const char* to) {
    return {QString::fromUtf8(title), QString::fromUtf8(cp), QString::fromUtf8(status),
            QString::fromUtf8(from), QString::fromUtf8(to)};
}

// Bad input is dropped condition by condition. In SlashedBoundIgnoredOthersApply a bound of 11 May
// would have removed A, created on 1 May; A stays, yet the title condition still removes B. An
// upper bound with a time of day includes C on 20 May. In CounterpartyAndStatusLabel, C also has
// the status レビュー中 but an empty counterparty, so B alone satisfies both conditions.
INSTANTIATE_TEST_SUITE_P(
    Search, SearchTest,
    ::testing::Values(
        SearchCase{"NothingGivenKeepsAll", s("", "", "すべて", "", ""), {"A", "B", "C"}},
        SearchCase{"TitleIgnoresCase", s(" ABC ", "", "すべて", "", ""), {"A", "C"}},
        SearchCase{"PercentAndUnderscoreAreLiteral", s("%_", "", "すべて", "", ""), {"B"}},
        SearchCase{"CounterpartyAndStatusLabel", s("", "y社", "レビュー中", "", ""), {"B"}},
        SearchCase{"UnknownStatusLabelIgnored", s("", "", "謎", "", ""), {"A", "B", "C"}},
        SearchCase{"DateBoundsBothIncluded", s("", "", "", "2026-05-10", "2026-05-20T23:00"),
                   {"B", "C"}},
        SearchCase{"SlashedBoundIgnoredOthersApply", s("abc", "", "", "2026/05/11", ""),
                   {"A", "C"}},
        SearchCase{"ImpossibleDateIgnored", s("", "", "", "2026-13-01", "abc"), {"A", "B", "C"}}),
    [](const ::testing::TestParamInfo<SearchCase>& info) { return std::string(info.param.name); });

// The title and counterparty texts go into the query; the cases found are those that reading
// every case and narrowing in C++ finds, whatever the width and case of the letters.
TEST_F(ListFixture, TextSearchInTheQueryFindsWhatNarrowingEveryCaseFinds) {
    // Pairs that case folding, width or wildcards could confuse: full-width and half-width
    // letters, ß beside SS, the dotted capital İ, Greek with a final-form letter, and % and _ that
    // must be taken literally.
    const QStringList names = {
        "ＡＢＣ契約", "ａｂｃ覚書", "ABC Agreement", "abc",      "Ｍｉｘｅｄ ＣａＳｅ",
        "mixed case", "Straße",     "STRASSE",       "İstanbul", "ΣΟΦΙΑ",
        "50%_off",    "ｶﾅ ｶﾀｶﾅ",    "カナ"};
    int order = 100;
    for (const QString& name : names) {
        Case c;
        // The number uses order before the increment two lines on, so the first name becomes T100
        // and the last, the thirteenth, T112.
        c.number = QStringLiteral("T%1").arg(order);
        c.title = name;
        c.counterparty = name;
        // The remainder is taken after the increment: T100 gets 101 % 60 = 41 and T112 gets 113 %
        // 60 = 53. The values stay distinct, rise with the number and lie above the fixture's 1 to
        // 13, so these cases sort before the older ones.
        c.updated_order = ++order % 60;
        add_case(c);
    }
    // " Agree " has spaces at both ends to cover trimming, and "nothing" covers a search without a
    // match.
    const QStringList needles = {
        "abc", "ＡＢＣ",  "ａｂｃ",  "ABC",  "mixed case", "ｍｉｘｅｄ ｃａｓｅ",
        "ß",   "strasse", "i̇",       "İ",    "σοφια",      "%_",
        "ｶﾅ",  "カナ",    " Agree ", "契約", "nothing"};
    // Two viewers, four filters, seventeen needles and two fields give 272 comparisons. The two
    // viewers differ in which cases they may see, so the search is checked together with those
    // restrictions.
    for (const char* who : {"legal", "approver"}) {
        ListContext ctx = QString(who) == "legal" ? as(&legal, "legal_staff", true)
                                                  : as(&approver, "approver", false);
        for (const char* filter : {"__ALL__", "IN_REVIEW", "RECEIVED", "__APPROVER_WAITING__"}) {
            for (const QString& needle : needles) {
                for (const bool on_counterparty : {false, true}) {
                    // A fresh search on each pass keeps the other field empty, so a match can come
                    // from one column alone.
                    ui::ListSearch search;
                    (on_counterparty ? search.counterparty : search.title) = needle;
                    // The reference result: list everything for the filter first and narrow it in
                    // C++ afterwards. read_cases must agree with it in content and order, so a
                    // change to the matching rules has to be made on both sides.
                    const auto whole = InlineListModel::apply_search(
                        InlineListModel::cases_for_filter(ctx, filter), search);
                    EXPECT_EQ(numbers(InlineListModel::read_cases(ctx, filter, search)),
                              numbers(whole))
                        << who << " " << filter << " " << needle.toStdString();
                }
            }
        }
    }
    // The query itself narrows: it returns only the matching rows.
    intake::RequestListFilter f;
    f.title_contains = QStringLiteral("ＡＢＣ");
    // Letter case is ignored but width is not: the full-width needle finds ＡＢＣ契約 and ａｂｃ覚書, while
    // the half-width one below finds "ABC Agreement" and "abc". Agreement with the C++ search
    // alone would not show that the query does this work.
    EXPECT_EQ(numbers(intake::RequestRepo::list_all(cfg, true, f)), (QStringList{"T101", "T100"}));
    f.title_contains = QStringLiteral("abc");
    EXPECT_EQ(numbers(intake::RequestRepo::list_all(cfg, true, f)), (QStringList{"T103", "T102"}));
}

TEST_F(ListFixture, DateBoundDropsCasesWithoutCreationTime) {
    intake::with_retry(cfg, [](intake::Connection& db) {
        util::exec(db, "UPDATE requests SET created_at = '' WHERE request_id = 'R1'");
    });
    ListContext ctx = as(&legal, "legal_staff", true);
    const auto all = InlineListModel::read_cases(ctx, "__ALL__", {});
    EXPECT_TRUE(numbers(all).contains("R1"));
    ui::ListSearch bound;
    // Early enough to admit every case that has a creation time, so R1 can be missing for one
    // reason only: its time is empty. Without a bound it is listed as usual.
    bound.created_from = "2000-01-01";
    EXPECT_FALSE(numbers(InlineListModel::read_cases(ctx, "__ALL__", bound)).contains("R1"));
}

TEST_F(ListFixture, RowsCarryLampTagsDeadlineMarksFlagsAndStripes) {
    // R2 and R5 both come back from the requester, but R2 is now in IN_REVIEW and R5 in
    // LEGAL_MANAGER_REVIEW. The resubmission flag is therefore expected on R2 alone.
    add_history("R2", Status::REQUESTER_WAITING, Status::IN_REVIEW, "explanation_only");
    add_history("R5", Status::REQUESTER_WAITING, Status::IN_REVIEW, "revised_file");
    add_return_note("R4", "either_ok");
    // R3 gets a return note while its status is LEGAL_QUESTION, so that the requester's rows can
    // show that a note by itself raises no flag.
    add_return_note("R3", "must_revise");
    intake::with_retry(cfg, [](intake::Connection& db) {
        util::exec(db, "UPDATE requests SET has_unread_upload = 1 WHERE request_id = 'R3'");
    });
    // A fixed day keeps the late marks independent of the clock; R2's deadline of 5 January is
    // long past by then.
    const QDate today(2026, 6, 1);
    auto row_of = [](const std::vector<ui::CaseRow>& rows, const QString& number) {
        for (const auto& r : rows)
            if (r.request_id == number) return r;
        // A number that is not listed gives a default-constructed row without the cells the checks
        // index, so ask only for cases that the filter lists.
        return ui::CaseRow{};
    };
    ListContext legal_ctx = as(&legal, "legal_staff", true);
    const auto rows =
        InlineListModel::build_rows(legal_ctx, InlineListModel::cases_for_filter(legal_ctx, "__ALL__"), today);
    const ui::CaseRow r2 = row_of(rows, "R2");
    // The lamp colour has to be the first tag; the badge and the stripe come after it. A late
    // deadline makes it red whatever the status of an open case.
    EXPECT_EQ(r2.tags.first(), "red");
    EXPECT_TRUE(r2.values[10].startsWith("⚠ "));
    EXPECT_EQ(r2.values[4], "再送あり（修正なし）");
    EXPECT_EQ(row_of(rows, "R5").values[4], "");  // a legal-manager review shows no flag
    const ui::CaseRow r7 = row_of(rows, "R7");
    EXPECT_EQ(r7.tags.first(), "gray");  // completed, though late
    EXPECT_FALSE(r7.values[10].startsWith("⚠"));
    const ui::CaseRow r3 = row_of(rows, "R3");
    EXPECT_EQ(r3.values[3], "NEW");
    // mid(0, 2) looks at the first two tags and leaves out the stripe, which depends on the row's
    // position and not on the case.
    EXPECT_EQ(r3.tags.mid(0, 2), (QStringList{"amber", "new_badge"}));
    EXPECT_EQ(ui::row_style(r3.tags).foreground, ui::theme::CLR_STATUS_WARN);
    EXPECT_EQ(row_of(rows, "R4").tags.first(), "blue");
    EXPECT_EQ(row_of(rows, "R1").tags.first(), "green");
    for (size_t i = 0; i < rows.size(); ++i)
        EXPECT_EQ(rows[i].tags.contains("row_odd"), i % 2 == 1) << i;
    EXPECT_EQ(rows[0].values[5], rows[0].request_id);
    EXPECT_EQ(rows[0].values[7], "NDA（秘密保持契約）");

    // The same cases seen from the requester's side: column 4 now shows the return note in place
    // of the resubmission flag, which is why R2's cell is empty here.
    ListContext req_ctx = as(nullptr, "requester", false);
    const auto req_rows =
        InlineListModel::build_rows(req_ctx, InlineListModel::cases_for_filter(req_ctx, "__ALL__"), today);
    EXPECT_EQ(row_of(req_rows, "R4").values[4], "法務差戻し中（どちら可）");
    EXPECT_EQ(row_of(req_rows, "R3").values[4], "");  // not in REQUESTER_WAITING
    EXPECT_EQ(row_of(req_rows, "R2").values[4], "");
}

TEST_F(ListFixture, UnknownTypeAndStatusShowTheirCodes) {
    // An order of 50 is higher than any in the fixture, which puts U1 in row 0. Neither its status
    // nor its type is a known code.
    add_case({"U1", "ODD", "", "", false, std::nullopt, "", "", std::nullopt, false, "mystery", 50});
    ListContext ctx = as(nullptr, "", true);
    const auto rows = InlineListModel::build_rows(
        ctx, InlineListModel::cases_for_filter(ctx, "__ALL__"), QDate(2026, 6, 1));
    // An assertion, since the cells checked below would belong to another case if the order were
    // different.
    ASSERT_EQ(rows[0].request_id, "U1");
    EXPECT_EQ(rows[0].values[7], "mystery");
    EXPECT_EQ(rows[0].values[9], "ODD");
    EXPECT_EQ(rows[0].values[12], "");
    EXPECT_EQ(rows[0].tags.first(), "gray");
}

// build_rows fills the workflow columns for all cases together, while the two cell functions work
// on one case at a time. Both must give the same text, so a change in one has to be matched in the
// other.
TEST_F(ListFixture, WorkflowCellsOfOneReadEqualThePerCaseTexts) {
    for (const char* role : {"legal_staff", "requester"}) {
        ListContext ctx = as(nullptr, role, true);
        const auto cases = InlineListModel::cases_for_filter(ctx, "__ALL__");
        const auto rows = InlineListModel::build_rows(ctx, cases);
        // rows and cases are parallel: row i is built from case i. The step text in column 2 also
        // depends on the role and the status, which is why the test runs for two roles.
        for (size_t i = 0; i < cases.size(); ++i) {
            EXPECT_EQ(rows[i].values[1], ui::workflow_cell_text(cfg, cases[i].id));
            EXPECT_EQ(rows[i].values[2],
                      ui::workflow_step_cell_text(cfg, cases[i].id, QString::fromLatin1(role),
                                                  cases[i].status))
                << cases[i].request_id;
        }
    }
}

// The lists read only some columns of each request: every one their rows, filters, searches and
// counts use must come through as the whole record has it.
TEST_F(ListFixture, ListedCasesCarryWhatTheListsUse) {
    intake::with_retry(cfg, [&](intake::Connection& db) {
        // Fills columns that the fixture leaves unset. Without this, a column missing from the
        // list query would hold its default on both sides and the comparison would still succeed.
        util::exec(db,
                   QStringLiteral("UPDATE requests SET requester_dept = '営業一部', eta_mode = "
                                  "'relative', eta_relative_days = 5, bottleneck_start = "
                                  "'2026-05-01 09:00:00', external_deadline = '2026-07-01', "
                                  "has_dpa = 1 WHERE request_id = 'R3'"));
    });
    const ListContext ctx = as(&legal, "legal_staff", true);
    const auto cases = InlineListModel::cases_for_filter(ctx, "__ALL__");
    // Keeps the loop from passing without comparing anything; legal staff should get all thirteen
    // cases.
    ASSERT_GT(cases.size(), 10u);
    for (const intake::Request& listed : cases) {
        SCOPED_TRACE(listed.request_id.toStdString());
        // Reads the complete record separately, as the reference for the listed one. When the
        // lists start to use another column, it needs its own comparison here and a non-default
        // value in at least one case.
        const auto whole = intake::RequestRepo::get_by_request_id(cfg, listed.request_id);
        ASSERT_TRUE(whole);
        EXPECT_EQ(listed.id, whole->id);
        EXPECT_EQ(listed.title, whole->title);
        EXPECT_EQ(listed.contract_type, whole->contract_type);
        EXPECT_EQ(listed.counterparty, whole->counterparty);
        EXPECT_EQ(listed.requester_name, whole->requester_name);
        EXPECT_EQ(listed.requester_dept, whole->requester_dept);
        EXPECT_EQ(listed.status, whole->status);
        EXPECT_EQ(listed.eta_mode, whole->eta_mode);
        EXPECT_EQ(listed.eta_date, whole->eta_date);
        EXPECT_EQ(listed.eta_relative_days, whole->eta_relative_days);
        EXPECT_EQ(listed.bottleneck_start, whole->bottleneck_start);
        EXPECT_EQ(listed.external_deadline, whole->external_deadline);
        EXPECT_EQ(listed.is_sensitive, whole->is_sensitive);
        EXPECT_EQ(listed.has_dpa, whole->has_dpa);
        EXPECT_EQ(listed.has_unread_upload, whole->has_unread_upload);
        EXPECT_EQ(listed.created_at, whole->created_at);
        EXPECT_EQ(listed.updated_at, whole->updated_at);
    }
    // The fixture gives the columns values to carry.
    const auto r3 = std::find_if(cases.begin(), cases.end(),
                                 [](const intake::Request& r) { return r.request_id == "R3"; });
    // Guards the dereferences below, which would be undefined if R3 were not found.
    ASSERT_NE(r3, cases.end());
    EXPECT_EQ(r3->eta_relative_days, 5);
    EXPECT_TRUE(r3->has_dpa && r3->bottleneck_start && r3->external_deadline);
    // S1 is the sensitive case, and R2 and R7 have a fixed date. If the fixture lost them, the
    // comparisons of these two columns would prove nothing.
    EXPECT_TRUE(std::any_of(cases.begin(), cases.end(),
                            [](const intake::Request& r) { return r.is_sensitive; }));
    EXPECT_TRUE(std::any_of(cases.begin(), cases.end(),
                            [](const intake::Request& r) { return r.eta_date.has_value(); }));
}

// The role decides first: "approver" stays an approver although the second argument is true.
// "legal_staff" is shortened to "legal", and without a role or that flag the result is "sales".
TEST(CaseScreenRole, FollowsTheWindowsRole) {
    EXPECT_EQ(ui::case_screen_role(QString("approver"), true), "approver");
    EXPECT_EQ(ui::case_screen_role(QString("legal_manager"), true), "legal_manager");
    EXPECT_EQ(ui::case_screen_role(QString("legal_staff"), true), "legal");
    EXPECT_EQ(ui::case_screen_role(std::nullopt, false), "sales");
}

TEST_F(ListFixture, TopListUnderstandsItsFilters) {
    ListContext ctx = as(&approver, "approver", false);
    // This list applies no workflow rule to RECEIVED, so W1 stays in it although it waits at an
    // approval step.
    EXPECT_EQ(numbers(ui::TopModel::cases_for_filter(ctx, "RECEIVED")), (QStringList{"W1", "R1"}));
    EXPECT_EQ(numbers(ui::TopModel::cases_for_filter(ctx, "__OVERDUE__")), QStringList{"R2"});
    // The waiting filter belongs to the inline lists. Here it is an unknown value and lists
    // everything the approver may see, the twelve cases without S1.
    EXPECT_EQ(ui::TopModel::cases_for_filter(ctx, "__APPROVER_WAITING__").size(), 12u);
    const auto rows = ui::TopModel::build_rows(cfg, ui::TopModel::cases_for_filter(ctx, "IN_REVIEW"),
                                               QDate(2026, 6, 1));
    // W5, W3 and R2, newest first, so R2 is the last row. An assertion, because back() needs a row
    // to read.
    ASSERT_EQ(rows.size(), 3u);
    EXPECT_EQ(rows.back().request_id, "R2");
    EXPECT_EQ(rows.back().tags, QStringList{"red"});  // no stripes in this list
    // Column positions do not carry over between the two lists: a row here has ten cells, while
    // the inline rows above are read up to index 12.
    EXPECT_EQ(rows.back().values.size(), 10);
}

}  // namespace
