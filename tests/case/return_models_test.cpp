// The plain rules of the return exchange: the requester's next action, the current-file choice,
// reading the latest return, the resubmission band's matching, and both forms' checks and the
// texts they record.
#include <gtest/gtest.h>

#include "file_rows.h"
#include "intake/models.h"
#include "intake/strings.h"
#include "support/param_names.h"
#include "ui/case/detail_model.h"
#include "ui/case/legal_return_model.h"
#include "ui/case/sales_view_model.h"
#include "ui/shell/theme.h"

namespace varrow::testing {
namespace {

using intake::FileKind;
using intake::FileRecord;
using intake::ReturnNote;
using intake::S;
using intake::Status;
using intake::StatusEntry;
using ui::LegalReturnModel;
using ui::SalesViewModel;

// Times in these tables are days of one month, so rows can be compared by day number alone. The
// default hour is why a time text further down reads 09:00.
QDateTime at(int day, int hour = 9) { return QDateTime(QDate(2026, 3, day), QTime(hour, 0)); }

// ---------------------------------------------------------------- next action

struct NextCase {
    const char* name;
    QString status;
    // A list of kinds is enough because the rule looks at which kinds are present; the test gives
    // the files running ids and one shared name.
    std::vector<QString> kinds;  // kinds of the visible files
    QString text;
    QString fg;
};
void PrintTo(const NextCase& c, std::ostream* os) { varrow::testing::print_case_name(c, os); }

class NextActionRules : public ::testing::TestWithParam<NextCase> {};

// Text and colour are checked together, since two rules may share a colour and differ in text:
// waiting for legal and a counterparty file sent are both CLR_STATUS_INFO.
TEST_P(NextActionRules, FirstRuleThatApplies) {
    const auto& c = GetParam();
    std::vector<FileRecord> files;
    // The size is read before the push, so the ids run 1, 2, 3 in the order of the row's kinds.
    for (const auto& k : c.kinds) files.push_back(file(files.size() + 1, "f.docx", k));
    const auto a = SalesViewModel::next_action(c.status, files);
    EXPECT_EQ(a.text, c.text);
    EXPECT_EQ(a.fg, c.fg);
}

const QString REV = FileKind::LEGAL_REVISION;
const QString CP = FileKind::COUNTERPARTY;

// The rows put rules in competition. A visible revision loses to COMPLETED, LEGAL_MANAGER_REVIEW
// and REQUESTER_WAITING, but in IN_REVIEW it wins over a counterparty file listed before it. A
// counterparty file in turn wins over the plain texts for IN_REVIEW and RECEIVED. A supplement
// changes nothing, so that row falls through to the RECEIVED text.
INSTANTIATE_TEST_SUITE_P(
    Table, NextActionRules,
    ::testing::Values(
        NextCase{"completed_before_a_revision", Status::COMPLETED, {REV}, S::SALES_MSG_NEXT_COMPLETED,
                 ui::theme::CLR_STATUS_NEUTRAL},
        NextCase{"manager_review", Status::LEGAL_MANAGER_REVIEW, {REV}, S::SALES_MSG_NEXT_AWAITING,
                 ui::theme::CLR_STATUS_INFO},
        NextCase{"ready_for_approval", Status::READY_FOR_APPROVAL, {}, S::SALES_MSG_NEXT_AWAITING,
                 ui::theme::CLR_STATUS_INFO},
        NextCase{"waiting_before_a_revision", Status::REQUESTER_WAITING, {REV},
                 S::SALES_MSG_NEXT_WAITING_YOU, ui::theme::CLR_STATUS_WARN},
        NextCase{"revision_in_review", Status::IN_REVIEW, {FileKind::ORIGINAL, CP, REV},
                 S::SALES_MSG_NEXT_REVISION, ui::theme::CLR_STATUS_OK},
        NextCase{"counterparty_in_review", Status::IN_REVIEW, {CP},
                 S::SALES_MSG_NEXT_COUNTERPARTY_SENT, ui::theme::CLR_STATUS_INFO},
        NextCase{"counterparty_when_received", Status::RECEIVED, {CP},
                 S::SALES_MSG_NEXT_COUNTERPARTY_SENT, ui::theme::CLR_STATUS_INFO},
        NextCase{"in_review", Status::IN_REVIEW, {FileKind::ORIGINAL}, S::SALES_MSG_NEXT_AWAITING,
                 ui::theme::CLR_STATUS_INFO},
        NextCase{"legal_question", Status::LEGAL_QUESTION, {}, S::SALES_MSG_NEXT_AWAITING,
                 ui::theme::CLR_STATUS_INFO},
        NextCase{"received", Status::RECEIVED, {FileKind::SUPPLEMENT}, S::SALES_MSG_NEXT_RECEIVED,
                 ui::theme::CLR_MUTED}),
    [](const auto& info) { return std::string(info.param.name); });

// ---------------------------------------------------------------- current file

struct CurrentCase {
    const char* name;
    std::vector<FileRecord> files;
    // Holds the id of the file to be chosen; nullopt means that no file qualifies, as with
    // supplements alone.
    std::optional<qint64> expected;
};
void PrintTo(const CurrentCase& c, std::ostream* os) { varrow::testing::print_case_name(c, os); }

class CurrentFileChoice : public ::testing::TestWithParam<CurrentCase> {};

// The presence check is an ASSERT because the next line dereferences both optionals.
TEST_P(CurrentFileChoice, FirstGroupThenHighestVersionThenLatestUpload) {
    const auto& c = GetParam();
    const auto f = ui::DetailModel::current_effective_file(c.files);
    ASSERT_EQ(f.has_value(), c.expected.has_value());
    if (f) EXPECT_EQ(f->id, *c.expected);
}

// A legal revision comes first in whatever area it lies, so version 1 beats an original at version
// 5. Otherwise submissions in 00_Request count; an original at version 3 elsewhere gives way to a
// counterparty file at version 1. Names ending in _formatted are passed over while another
// submission exists, yet serve when nothing else is there. In that row id 2 wins with version 2,
// and the FORMATTED kind at version 9 is not considered. With equal versions the upload on day 3
// beats day 2 and the file without a time.
INSTANTIATE_TEST_SUITE_P(
    Table, CurrentFileChoice,
    ::testing::Values(
        CurrentCase{"only_supplements", {file(1, "s.pdf", FileKind::SUPPLEMENT)}, std::nullopt},
        CurrentCase{"formatted_names_only_still_choose",
                    {file(1, "a_formatted.docx", FileKind::ORIGINAL, 1),
                     file(2, "b_FORMATTED.DOCX", FileKind::ORIGINAL, 2),
                     file(3, "c.docx", FileKind::FORMATTED, 9)},
                    2},
        CurrentCase{"formatted_name_passed_over",
                    {file(1, "a.docx", FileKind::ORIGINAL, 1),
                     file(2, "a_formatted.docx", FileKind::ORIGINAL, 2)},
                    1},
        CurrentCase{"submission_outside_00_request_skipped",
                    {file(1, "a.docx", FileKind::ORIGINAL, 3, "10_Legal_Working"),
                     file(2, "cp.docx", FileKind::COUNTERPARTY, 1)},
                    2},
        CurrentCase{"equal_versions_go_to_later_upload",
                    {file(1, "a.docx", FileKind::LEGAL_REVISION, 2, "20_Legal_Return", at(2)),
                     file(2, "b.docx", FileKind::LEGAL_REVISION, 2, "20_Legal_Return", at(3)),
                     file(3, "c.docx", FileKind::LEGAL_REVISION, 2, "20_Legal_Return")},
                    2},
        CurrentCase{"revision_in_any_area_first",
                    {file(1, "a.docx", FileKind::ORIGINAL, 5),
                     file(2, "r.docx", FileKind::LEGAL_REVISION, 1, "10_Legal_Working")},
                    2}),
    [](const auto& info) { return std::string(info.param.name); });

// ---------------------------------------------------------------- latest return

StatusEntry entry(const QString& old_status, const QString& new_status, const QString& comment,
                  const QString& by = {}) {
    // Sets just the four fields the parsing reads. The resubmission fields and the time stay at
    // their defaults, so an entry made here does not count as a resubmission.
    StatusEntry e;
    e.old_status = old_status;
    e.new_status = new_status;
    e.comment = comment;
    e.changed_by = by;
    return e;
}

struct ParseCase {
    const char* name;
    QString old_status;
    QString comment;
    QString by;
    // Listed as source, kind, reason and condition. An empty condition means that the comment had
    // no condition line.
    ui::ReturnInfo expected;
};
void PrintTo(const ParseCase& c, std::ostream* os) { varrow::testing::print_case_name(c, os); }

class ReturnParsing : public ::testing::TestWithParam<ParseCase> {};

// The new status is fixed to REQUESTER_WAITING because such entries are the returns; the row
// varies the old status, which decides who sent the case back.
TEST_P(ReturnParsing, SourceKindReasonCondition) {
    const auto& c = GetParam();
    const auto r = SalesViewModel::parse_return_entry(
        entry(c.old_status, Status::REQUESTER_WAITING, c.comment, c.by));
    EXPECT_EQ(r.source, c.expected.source);
    EXPECT_EQ(r.kind, c.expected.kind);
    EXPECT_EQ(r.reason, c.expected.reason);
    EXPECT_EQ(r.condition, c.expected.condition);
}

// The old status picks the source: READY_FOR_APPROVAL is the approver, LEGAL_MANAGER_REVIEW the
// legal manager, and the other two statuses here legal staff. The approver's comment is split by
// its prefix, so "条件付承認: 概ね妥当" followed by a 条件 line gives kind, reason and condition. Without a
// known prefix the whole trimmed comment is the reason and the kind falls back to 非承認. The name in
// brackets is left out when it is empty.
INSTANTIATE_TEST_SUITE_P(
    Table, ReturnParsing,
    ::testing::Values(
        ParseCase{"approver_reject", Status::READY_FOR_APPROVAL, "非承認: 金額が過大です", "決裁 太郎",
                  {"決裁者（決裁 太郎）", "非承認", "金額が過大です", ""}},
        ParseCase{"approver_conditional_with_condition", Status::READY_FOR_APPROVAL,
                  "条件付承認: 概ね妥当\n条件: 上限額を明記すること", "決裁 太郎",
                  {"決裁者（決裁 太郎）", "条件付承認", "概ね妥当", "上限額を明記すること"}},
        ParseCase{"approver_conditional_one_line", Status::READY_FOR_APPROVAL, "条件付承認: 概ね妥当",
                  "", {"決裁者", "条件付承認", "概ね妥当", ""}},
        ParseCase{"approver_other_comment", Status::READY_FOR_APPROVAL, "  再検討してください  ", "",
                  {"決裁者", "非承認", "再検討してください", ""}},
        ParseCase{"legal_manager", Status::LEGAL_MANAGER_REVIEW, "体裁を整えてください", "責任者 二郎",
                  {"法務責任者（責任者 二郎）", "法務差戻し", "体裁を整えてください", ""}},
        ParseCase{"legal_staff_with_condition_line", Status::IN_REVIEW, "第5条を修正\n条件: 期限内",
                  "法務 一郎", {"法務担当（法務 一郎）", "法務差戻し", "第5条を修正", "期限内"}},
        ParseCase{"empty_comment", Status::RECEIVED, "", "", {"法務担当", "法務差戻し", "", ""}}),
    [](const auto& info) { return std::string(info.param.name); });

// The history runs oldest first, unlike the note lists below, which run newest first. Of the five
// entries the second and fourth enter REQUESTER_WAITING; the fourth is taken even though a
// resubmission has since moved the case on.
TEST(LatestReturn, NewestEntryIntoWaitingWhateverTheStatusNow) {
    const std::vector<StatusEntry> h = {
        entry("RECEIVED", Status::IN_REVIEW, "a"),
        entry(Status::IN_REVIEW, Status::REQUESTER_WAITING, "first return"),
        entry(Status::REQUESTER_WAITING, Status::IN_REVIEW, "[再送:修正あり]"),
        entry(Status::READY_FOR_APPROVAL, Status::REQUESTER_WAITING, "非承認: second"),
        entry(Status::REQUESTER_WAITING, Status::IN_REVIEW, "[再送:修正なし] x")};
    EXPECT_EQ(SalesViewModel::latest_return_entry(h)->comment, "非承認: second");
    // A history that never entered the waiting status gives no entry, so callers must test the
    // result before using it.
    EXPECT_FALSE(SalesViewModel::latest_return_entry({h[0]}));
    // The pair holds the text colour first and the background second; the kind text produced by
    // parse_return_entry is the key.
    EXPECT_EQ(SalesViewModel::return_box_colours("非承認").first, ui::theme::CLR_STATUS_DANGER);
    EXPECT_EQ(SalesViewModel::return_box_colours("条件付承認").second,
              ui::theme::CLR_STATUS_WARN_BG);
    EXPECT_EQ(SalesViewModel::return_box_colours("法務差戻し").first, ui::theme::CLR_STATUS_INFO);
}

ReturnNote note(const QString& body, const QString& expectation,
                std::optional<QDateTime> created = std::nullopt, const QString& author = "法務 一郎",
                std::optional<qint64> file_id = std::nullopt) {
    // With the defaults the note has no time and no target file, two states the display code must
    // cope with.
    ReturnNote n;
    n.body = body;
    n.revision_expectation_type = expectation;
    n.created_at = created;
    n.author = author;
    n.target_file_id = file_id;
    return n;
}

// Shows how the requester's return display chooses: the note by position in a list that is newest
// first, the revision by kind among the files the requester may see.
TEST(ReturnDisplay, NewestNoteOnlyWithABodyAndNewestVisibleRevision) {
    EXPECT_EQ(SalesViewModel::shown_note({note("b1", "must_revise", at(2)), note("b0", "", at(1))})
                  ->body,
              "b1");
    // An empty newest note hides the block; an older note does not stand in.
    EXPECT_FALSE(SalesViewModel::shown_note({note("  ", "must_revise", at(2)), note("b0", "")}));
    // The time is shown to the minute. A note without one drops the time together with its gap, so
    // no blank stretch is left before the author.
    EXPECT_EQ(SalesViewModel::note_header(note("b", "", at(4, 14))),
              "法務コメント  2026-03-04 14:00  法務 一郎");
    EXPECT_EQ(SalesViewModel::note_header(note("b", "")), "法務コメント  法務 一郎");
    const std::vector<FileRecord> visible = {file(1, "r1.docx", FileKind::LEGAL_REVISION, 1),
                                             file(2, "r2.docx", FileKind::LEGAL_REVISION, 2),
                                             file(3, "s.pdf", FileKind::SUPPLEMENT, 0)};
    // Both revisions qualify and the later one, at version 2, is taken. The supplement is not a
    // revision, so a list holding it alone gives no result.
    EXPECT_EQ(SalesViewModel::newest_visible_revision(visible)->id, 2);
    EXPECT_EQ(SalesViewModel::name_with_version(visible[1]), "r2.docx v2");
    // Version 0 stands for an unversioned file and adds no suffix to the name.
    EXPECT_EQ(SalesViewModel::name_with_version(visible[2]), "s.pdf");
    EXPECT_FALSE(SalesViewModel::newest_visible_revision({visible[2]}));
}

// ---------------------------------------------------------------- resubmission band

StatusEntry resubmission(const QString& type, std::optional<QDateTime> when,
                         const QString& comment = "説明です") {
    // The resubmission type is what marks an entry as a resubmission for the band; the statuses
    // and the comment alone do not, as the plain entry in the test below shows.
    StatusEntry e = entry(Status::REQUESTER_WAITING, Status::IN_REVIEW, "[再送]");
    e.resubmission_type = type;
    e.resubmission_comment = comment;
    e.changed_at = when;
    return e;
}

struct BandCase {
    const char* name;
    // Without a time the band cannot tell which notes came later, so it takes the newest note that
    // has an expectation.
    std::optional<QDateTime> resubmitted;
    std::vector<ReturnNote> notes;  // newest first
    QString prev_expectation;
    QString prev_reason;
};
void PrintTo(const BandCase& c, std::ostream* os) { varrow::testing::print_case_name(c, os); }

class BandMatching : public ::testing::TestWithParam<BandCase> {};

// The band sets the resubmission beside the return it answers. That return must carry an
// expectation, which notes between legal staff and their manager lack, and must not be later than
// the resubmission.
TEST_P(BandMatching, PreviousReturnIsNewestWithAnExpectationNotAfterTheResubmission) {
    const auto& c = GetParam();
    const auto b = LegalReturnModel::band({resubmission("revised_file", c.resubmitted)}, c.notes);
    ASSERT_TRUE(b);
    EXPECT_EQ(b->prev_expectation.text, c.prev_expectation);
    EXPECT_EQ(b->prev_reason.text, c.prev_reason);
    // The placeholder flag must agree with the text, so that the screen can tell a missing record
    // from a recorded value.
    EXPECT_EQ(b->prev_expectation.placeholder, c.prev_expectation == "（記録なし）");
}

// In the first row both returns precede day 5 and the nearer one, day 4, is used. In the second
// the note of day 6 is too late, so day 3 is used. A note without a time passes the time test. An
// unknown code such as weird still matches as an expectation, but has no label and so shows the
// placeholder; an empty body does the same for the reason.
INSTANTIATE_TEST_SUITE_P(
    Table, BandMatching,
    ::testing::Values(
        BandCase{"later_of_two_returns",
                 at(5),
                 {note("second", "either_ok", at(4)), note("first", "must_revise", at(2))},
                 "どちらでも可",
                 "second"},
        BandCase{"return_after_resubmission_not_used",
                 at(5),
                 {note("after", "explanation_ok", at(6)), note("before", "must_revise", at(3))},
                 "契約書修正が必要",
                 "before"},
        BandCase{"only_a_later_return",
                 at(5),
                 {note("after", "must_revise", at(6))},
                 "（記録なし）",
                 "（理由記録なし）"},
        BandCase{"note_without_expectation_skipped",
                 at(5),
                 {note("manager to legal", "", at(4)), note("legal", "explanation_ok", at(3))},
                 "交渉結果の説明で可",
                 "legal"},
        BandCase{"note_without_time_counts",
                 at(5),
                 {note("untimed", "must_revise")},
                 "契約書修正が必要",
                 "untimed"},
        BandCase{"resubmission_without_time_takes_newest",
                 std::nullopt,
                 {note("after", "either_ok", at(9)), note("before", "must_revise", at(1))},
                 "どちらでも可",
                 "after"},
        BandCase{"unknown_code_and_empty_body",
                 at(5),
                 {note("", "weird", at(4))},
                 "（記録なし）",
                 "（理由記録なし）"}),
    [](const auto& info) { return std::string(info.param.name); });

// The band depends on a resubmission, not on notes: notes alone give no band, and the last check
// shows that a resubmission without notes still gives one.
TEST(ResubmissionBand, NoneWithoutAResubmissionAndColourFollowsTheType) {
    const std::vector<ReturnNote> notes = {note("n", "must_revise", at(1))};
    EXPECT_FALSE(LegalReturnModel::band({entry("RECEIVED", Status::IN_REVIEW, "x")}, notes));
    // The newest of two resubmissions.
    const auto b = LegalReturnModel::band(
        {resubmission("revised_file", at(2)), resubmission("explanation_only", at(3), "  ")}, notes);
    // Guards the dereferences below. The entry of day 3 is used, the later one in the history, and
    // its blank comment becomes a placeholder text.
    ASSERT_TRUE(b);
    EXPECT_EQ(b->colour, ui::theme::CLR_STATUS_WARN);
    EXPECT_EQ(b->type_label, S::SALES_RESUBMIT_TYPE_EXPLANATION);
    EXPECT_EQ(b->time_text, "2026-03-03 09:00");
    EXPECT_TRUE(b->comment.placeholder);
    EXPECT_EQ(b->comment.text, "（コメントなし）");
    // A type without a label is shown as its raw code in the neutral colour, and a missing time
    // gives an empty text, so odd records still produce a band.
    const auto odd = LegalReturnModel::band({resubmission("fax_only", std::nullopt)}, notes);
    EXPECT_EQ(odd->colour, ui::theme::CLR_STATUS_NEUTRAL);
    EXPECT_EQ(odd->type_label, "fax_only");
    EXPECT_TRUE(odd->time_text.isEmpty());
    EXPECT_EQ(LegalReturnModel::band({resubmission("revised_file", at(2))}, {})->colour,
              ui::theme::CLR_STATUS_INFO);
}

// Each note is matched to its file by id, 7 to 7 here. The second note points to file 8, which is
// not in the visible list, so its text is shown without a file name.
TEST(ReturnNotes, LinesNameOnlyVisibleFiles) {
    const auto lines = LegalReturnModel::note_lines(
        {note("修正しました", "must_revise", at(4, 10), "法務 一郎", 7),
         note("作業中", "", std::nullopt, "法務 一郎", 8)},
        {file(7, "返却版.docx", FileKind::LEGAL_REVISION)});
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[0].head, "  2026-03-04 10:00  法務 一郎:");
    // The head starts with this same time part followed by the author and a colon. Without a time
    // the two gaps of two spaces remain, which is why the second head begins with four.
    EXPECT_EQ(lines[0].when, "  2026-03-04 10:00  ");
    EXPECT_EQ(lines[0].file_name, "返却版.docx");
    EXPECT_EQ(lines[0].body, "    修正しました");
    EXPECT_EQ(lines[1].head, "    法務 一郎:");
    EXPECT_TRUE(lines[1].file_name.isEmpty());  // its file is hidden by the area filter
}

// ---------------------------------------------------------------- the two forms' checks

struct ReturnCheckCase {
    const char* name;
    bool has_file;
    QString memo;
    QString expectation;
    QString status;
    // Most of the texts come from S; the refused transition spells out the labels of both
    // statuses.
    QString error;  // empty: passes
};
void PrintTo(const ReturnCheckCase& c, std::ostream* os) { varrow::testing::print_case_name(c, os); }

class LegalReturnChecks : public ::testing::TestWithParam<ReturnCheckCase> {};

// A pass comes back as nullopt, which value_or turns into an empty string so that one comparison
// serves passing and failing rows.
TEST_P(LegalReturnChecks, InOrder) {
    const auto& c = GetParam();
    const auto e = LegalReturnModel::input_error(c.has_file, c.memo, c.expectation, c.status);
    EXPECT_EQ(e.value_or(QString()), c.error);
}

// The checks run from content to expectation to transition. A memo of blanks counts as none, an
// unknown expectation as not chosen. A file contradicts explanation_ok, because that choice says
// an explanation is enough. A file without a memo passes here; the return action refuses it later
// with its own message.
INSTANTIATE_TEST_SUITE_P(
    Table, LegalReturnChecks,
    ::testing::Values(
        ReturnCheckCase{"neither_file_nor_memo", false, "   ", "", Status::IN_REVIEW,
                        S::DETAIL_MSG_RETURN_EMPTY},
        ReturnCheckCase{"no_expectation", false, "memo", "", Status::IN_REVIEW,
                        S::DETAIL_MSG_REVISION_EXP_REQUIRED},
        ReturnCheckCase{"unknown_expectation", true, "", "maybe", Status::IN_REVIEW,
                        S::DETAIL_MSG_REVISION_EXP_REQUIRED},
        ReturnCheckCase{"file_with_explanation_ok", true, "memo", "explanation_ok",
                        Status::IN_REVIEW, S::DETAIL_MSG_REVISION_EXP_CONFLICT_WITH_FILE},
        ReturnCheckCase{"completed_case", false, "memo", "either_ok", Status::COMPLETED,
                        "「完了」から「営業対応待ち」への遷移は許可されていません。"},
        ReturnCheckCase{"file_without_memo_left_to_the_action", true, "", "must_revise",
                        Status::IN_REVIEW, ""},
        ReturnCheckCase{"memo_alone_explanation_ok", false, "memo", "explanation_ok",
                        Status::LEGAL_MANAGER_REVIEW, ""}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(ResubmissionTexts, ChecksLabelsAndRecordedTexts) {
    EXPECT_EQ(SalesViewModel::input_error("revised_file", false, "c"),
              S::SALES_MSG_RESUBMIT_REVISED_NEEDS_FILE);
    // An unknown type is judged as revised_file, the stricter choice about files, so it is refused
    // when no file is attached.
    EXPECT_EQ(SalesViewModel::input_error("anything", false, "c"),
              S::SALES_MSG_RESUBMIT_REVISED_NEEDS_FILE);
    EXPECT_EQ(SalesViewModel::input_error("explanation_only", false, " \n "),
              S::SALES_MSG_RESUBMIT_EXPLANATION_NEEDS_COMMENT);
    // Each type has one thing it must bring: an explanation needs a comment that is not blank, a
    // revision needs a file. The other one may be missing.
    EXPECT_FALSE(SalesViewModel::input_error("explanation_only", false, "交渉済み"));
    EXPECT_FALSE(SalesViewModel::input_error("revised_file", true, ""));

    EXPECT_EQ(SalesViewModel::comment_label("revised_file"), "営業コメント （任意・推奨）:");
    EXPECT_EQ(SalesViewModel::comment_label("explanation_only"), "営業コメント （必須）:");
    // The tag in brackets records the type in the history. The comment is trimmed before it is
    // added, and an empty one leaves no trailing space.
    EXPECT_EQ(SalesViewModel::history_comment("revised_file", ""), "[再送:修正あり]");
    EXPECT_EQ(SalesViewModel::history_comment("explanation_only", " 合意済み "),
              "[再送:修正なし] 合意済み");
    // The parts are joined with " | " and those without content are left out: the shortest text
    // has just the type and the file part, and the urgent part appears when it is true.
    EXPECT_EQ(SalesViewModel::audit_detail("revised_file", "v2.docx", "counterparty", "c", true),
              "sales resubmit (revised_file) | file: v2.docx (counterparty) | comment: c | "
              "urgent: true");
    EXPECT_EQ(SalesViewModel::audit_detail("explanation_only", "", "", "", false),
              "sales resubmit (explanation_only) | no file (explanation_only)");
    // A kind outside the known ones is written as original, so the audit text names a kind the
    // system uses.
    EXPECT_EQ(SalesViewModel::audit_detail("revised_file", "a.docx", "bogus", "", false),
              "sales resubmit (revised_file) | file: a.docx (original)");
    EXPECT_EQ(SalesViewModel::status_audit_detail("explanation_only"),
              "REQUESTER_WAITING → IN_REVIEW (sales resubmit: explanation_only)");
    // The workflow action name falls back to revised_file in the same way for an unknown type.
    EXPECT_EQ(SalesViewModel::transition_action("x"), "sales_resubmit:revised_file");
}

}  // namespace
}  // namespace varrow::testing
