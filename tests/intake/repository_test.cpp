/*
 * Runs the intake repositories against SQLite databases and checks both what they return and what
 * they leave stored. Fixture helpers seed requests and engine cases; a test then calls a
 * repository with cfg, or with a Connection inside a with_retry scope when several writes must
 * stand or fall together. What a list or count shows depends on the current session, which is kept
 * outside the repositories, so tests set it before the calls and clear it to get the behaviour
 * without a session. Numbering consults two stores, the intake requests table and the engine's
 * cases table, so tests about numbers seed or break either one.
 */
#include "intake/repository.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QSet>

#include "engine/core/database.h"
#include "intake/db.h"
#include "registration_fixture.h"
#include "util/logging.h"

using namespace varrow::intake;
using varrow::access::RoleCode;
using varrow::testing::IntakeDbTest;
using varrow::testing::make_session;

namespace {

// Each helper finishes its own database scope before returning, so seeded rows are already stored
// when the repository under test looks for them.
class RepoTest : public IntakeDbTest {
  protected:
    // One request row; owner ids written directly, as registration would.
    void add_request(const QString& rid, bool sensitive, std::optional<qint64> filer,
                     std::optional<qint64> dept, const QString& status = Status::RECEIVED,
                     const QString& updated_at = "2026-05-01 10:00:00") {
        // Insert, owner and time share one scope, so a failure in a later step leaves no
        // half-built request behind.
        with_retry(cfg, [&](Connection& db) {
            Request r;
            r.request_id = rid;
            r.title = "件名 " + rid;
            r.status = status;
            r.is_sensitive = sensitive;
            RequestRepo::insert(db, r);
            RequestRepo::set_owner(db, rid, filer, dept);
            // Written last, so the given time is what remains in the row even if an earlier step
            // stamps it. The expected lists are ordered newest updated_at first and would be
            // unstable if rows carried the time of the test run.
            varrow::util::exec(db, "UPDATE requests SET updated_at = ? WHERE request_id = ?",
                               updated_at, rid);
        });
    }
    // Keeps the order given by list_all, so a comparison with the result checks sorting as well as
    // visibility.
    QStringList listed(bool is_legal, const std::optional<QString>& status = std::nullopt) {
        QStringList ids;
        for (const Request& r : RequestRepo::list_all(cfg, is_legal, status)) ids << r.request_id;
        return ids;
    }
    // Adds up the counts of all statuses. For the same session and flag the sum must equal the
    // length of listed(), which ties the summary to the list.
    int counted(bool is_legal) {
        int n = 0;
        for (const auto& [code, c] : SummaryRepo::count_by_status(cfg, is_legal)) n += c;
        return n;
    }
    // Goes through the engine's own session, because cases live in its database and not in the one
    // behind cfg. The name stays empty since numbering compares ids alone.
    void add_engine_case(const QString& case_id) {
        auto s = varrow::engine::SessionLocal();
        s->begin();
        varrow::util::exec(s->db(), "INSERT INTO cases (case_id, case_name) VALUES (?, '')",
                           case_id);
        // The insert belongs to the transaction opened by begin(); committing it lets the row
        // outlive this session, so later lookups find it.
        s->commit();
    }
    // Runs in a scope of its own, so the advanced sequence is stored before the number is returned
    // and a second call goes on from there.
    QString next(int year = 2026) {
        return with_retry(cfg,
                          [&](Connection& db) { return SequenceRepo::next_id(db, year, "VQ"); });
    }
};

}  // namespace

// A year's first number creates its sequence row. Later numbers step past ids held by either
// database, and last_seq ends at the number handed out, not at the first candidate tried.
TEST_F(RepoTest, NumbersSkipWhatEitherDatabaseHolds) {
    EXPECT_EQ(next(), "VQ-2026-000001");
    EXPECT_EQ(rows("SELECT year, last_seq FROM request_sequences"), QStringList{"2026|1"});

    // With last_seq at 41 the first candidate is 42, which the engine holds, and the next is 43,
    // which intake holds. So 44 is given and stored, after two skips.
    with_retry(cfg, [](Connection& db) {
        varrow::util::exec(db, "UPDATE request_sequences SET last_seq = 41 WHERE year = 2026");
    });
    add_engine_case("VQ-2026-000042");
    add_request("VQ-2026-000043", false, std::nullopt, std::nullopt);
    varrow::util::LogCapture log;
    EXPECT_EQ(next(), "VQ-2026-000044");
    EXPECT_EQ(rows("SELECT last_seq FROM request_sequences WHERE year = 2026"), QStringList{"44"});
    // Each skipped candidate gets its own log line, with the same wording whichever database held
    // the number.
    EXPECT_TRUE(log.contains(
        "[INFO] repository: SequenceRepo: 採番候補 VQ-2026-000042 は既に使用中のためスキップ"));
    EXPECT_TRUE(log.contains("採番候補 VQ-2026-000043 は既に使用中のためスキップ"));

    // A rolled-back scope leaves the sequence where it was; the number is offered again.
    EXPECT_THROW(with_retry(cfg,
                            [&](Connection& db) {
                                SequenceRepo::next_id(db, 2026, "VQ");
                                // Thrown after next_id has moved the sequence from 44 to 45, so
                                // there is a change to undo. Had it been kept, the next call would
                                // give 46.
                                throw std::runtime_error("later step failed");
                            }),
                 std::runtime_error);
    EXPECT_EQ(next(), "VQ-2026-000045");
    // Sequences are kept per year: 2027 has no row yet and starts at 1, whatever 2026 has reached.
    EXPECT_EQ(next(2027), "VQ-2027-000001");
}

// A lookup that fails is logged as a warning and its answer is left out, so numbering depends on
// the sequence row alone.
TEST_F(RepoTest, AnUnreadableEngineDatabaseDoesNotStopNumbering) {
    // The store is reset before db_path changes, so that the next engine access opens the file
    // named there and not a store already in use.
    varrow::engine::reset_engine_store_for_tests();
    QFile junk(path("not_a_db.db"));
    ASSERT_TRUE(junk.open(QIODevice::WriteOnly));
    // The file exists and can be opened, but it lacks the header SQLite expects, so the failure
    // comes from reading it as a database and not from a missing path.
    junk.write(QByteArray(4096, 'x'));
    junk.close();
    varrow::engine::config().db_path = junk.fileName();
    varrow::util::LogCapture log;
    EXPECT_EQ(next(), "VQ-2026-000001");
    // The message is the whole logged text, nothing appended.
    const auto logged = [&](const QString& message) {
        const QStringList lines = log.lines();
        return std::any_of(lines.cbegin(), lines.cend(), [&](const QString& line) {
            return line.endsWith("[WARNING] repository: " + message);
        });
    };
    EXPECT_TRUE(
        logged("SequenceRepo: Varrow cases 読込失敗（Varrow 側との衝突回避が効かない可能性あり）"));

    // The intake side unreadable as well: numbering still goes on from the sequence row.
    const QString id = with_retry(cfg, [&](Connection& db) {
        // Renamed in the same scope as the numbering, so the lookup in requests fails while
        // request_sequences still works. The engine file is still unreadable too, yet last_seq 1
        // leads to 2.
        db.exec("ALTER TABLE requests RENAME TO requests_gone");
        return SequenceRepo::next_id(db, 2026, "VQ");
    });
    EXPECT_EQ(id, "VQ-2026-000002");
    EXPECT_TRUE(logged("SequenceRepo: Tamblin requests 読込失敗"));
}

// Numbering by the steps: from the year's last_seq, each candidate asked of both databases.
struct NumberCase {
    // Becomes the last part of the test's name through the generator below, so it must be unique
    // and hold just letters, digits and underscores.
    const char* name;
    QString prefix;
    int year;
    // No value and 0 both lead to number 1, by different paths: the first makes next_id create the
    // row, the second makes it update an existing one.
    std::optional<int> last_seq;  // the year's row, none when the year has none
    QStringList in_requests;
    QStringList in_cases;
    QString expected;
    // Equals the number within expected, because skipped candidates use up the sequence as well: 3
    // with two skips ends at 6.
    int expected_last_seq;
    int skipped;  // candidates logged as taken
};
// Googletest finds this by argument-dependent lookup and shows the case name in failures, where it
// would otherwise print the bytes of the struct.
void PrintTo(const NumberCase& c, std::ostream* os) { *os << c.name; }

// WithParamInterface adds the parameter alone. TestWithParam would bring in a second testing::Test
// base next to the one inherited through RepoTest.
class NumberingTest : public RepoTest, public ::testing::WithParamInterface<NumberCase> {};

TEST_P(NumberingTest, GivesTheFirstFreeNumberAfterTheSequence) {
    const NumberCase& c = GetParam();
    // Skipped when the case has no last_seq, so that next_id meets a year without a row.
    if (c.last_seq)
        with_retry(cfg, [&](Connection& db) {
            varrow::util::exec(db, "INSERT INTO request_sequences (year, last_seq) VALUES (?, ?)",
                               c.year, *c.last_seq);
        });
    // Another year's row, left as it is.
    with_retry(cfg, [&](Connection& db) {
        // 77 is unlike any last_seq among the cases, so a lookup that ignored the year would give
        // itself away with a number around 78.
        varrow::util::exec(db, "INSERT INTO request_sequences (year, last_seq) VALUES (?, 77)",
                           c.year - 1);
    });
    for (const QString& id : c.in_requests) add_request(id, false, std::nullopt, std::nullopt);
    for (const QString& id : c.in_cases) add_engine_case(id);
    // Starts after the seeding, so the lines counted below come from the numbering call.
    varrow::util::LogCapture log;
    const QString got = with_retry(
        cfg, [&](Connection& db) { return SequenceRepo::next_id(db, c.year, c.prefix); });
    EXPECT_EQ(got, c.expected);
    // Ordering by year puts the neighbouring row first. Comparing the whole table also catches a
    // duplicate row for the year or a change to the 77.
    EXPECT_EQ(rows(QStringLiteral("SELECT year, last_seq FROM request_sequences ORDER BY year")),
              (QStringList{QStringLiteral("%1|77").arg(c.year - 1),
                           QStringLiteral("%1|%2").arg(c.year).arg(c.expected_last_seq)}));
    const QStringList lines = log.lines();
    // Counts by the ending shared by the skip messages, so candidates taken in requests and in
    // cases add up to one figure.
    EXPECT_EQ(std::count_if(lines.cbegin(), lines.cend(),
                            [](const QString& l) { return l.contains("は既に使用中のためスキップ"); }),
              c.skipped);
}

// In the second case last_seq 3 makes 4 the first candidate, held by cases, then 5, held by
// requests, so 6 is given after two skips; 2 is free but lies below the sequence. In the fourth,
// VQ-2026-0000011 has one digit too many and must not count as number 1, so ids have to match
// whole. In the last, six digits are a minimum width: after 999999 the candidate 1000000 is
// written in full, found taken, and 1000001 follows.
INSTANTIATE_TEST_SUITE_P(
    Cases, NumberingTest,
    ::testing::Values(
        NumberCase{"first_of_a_year", "VQ", 2026, std::nullopt, {}, {}, "VQ-2026-000001", 1, 0},
        // Free numbers below last_seq are never offered again; taken ones after it are skipped.
        NumberCase{"gaps_below_the_sequence_stay_gaps", "VQ", 2026, 3,
                   {"VQ-2026-000001", "VQ-2026-000005"}, {"VQ-2026-000004"}, "VQ-2026-000006", 6, 2},
        NumberCase{"taken_in_turns_by_either_database", "VQ", 2026, 0,
                   {"VQ-2026-000001", "VQ-2026-000003"}, {"VQ-2026-000002", "VQ-2026-000004"},
                   "VQ-2026-000005", 5, 4},
        NumberCase{"other_years_and_prefixes_do_not_count", "VQ", 2026, 0,
                   {"VQ-2025-000001", "XY-2026-000001", "VQ-2026-0000011"}, {"VQ-2027-000001"},
                   "VQ-2026-000001", 1, 0},
        NumberCase{"a_new_year_starts_at_one", "VQ", 2027, std::nullopt, {"VQ-2026-000001"},
                   {"VQ-2026-000002"}, "VQ-2027-000001", 1, 0},
        // Pattern characters in the prefix are matched as themselves.
        NumberCase{"prefix_with_pattern_characters", "V_%", 2026, 0,
                   {"VAB-2026-000001", "V_%-2026-000002"}, {"VX%-2026-000001"}, "V_%-2026-000001",
                   1, 0},
        NumberCase{"seven_digits_after_999999", "VQ", 2026, 999999, {"VQ-2026-1000000"}, {},
                   "VQ-2026-1000001", 1000001, 1}),
    [](const auto& info) { return std::string(info.param.name); });

// Both lookups are repeated for each candidate, so they must not slow down as the tables grow.
// SQLite's plan says SEARCH for an index lookup and SCAN for a pass through the table; COVERING
// INDEX means the index alone answers the query.
TEST_F(RepoTest, NumberLookupsAreAnsweredByTheUniqueIndexes) {
    // EXPLAIN QUERY PLAN describes the query without running it, so no values are bound. Using the
    // repository's own SQL constant keeps the check on the statement it shares.
    const QString intake_plan =
        rows(QStringLiteral("EXPLAIN QUERY PLAN ") + SequenceRepo::TAKEN_IN_REQUESTS_SQL).join('\n');
    EXPECT_TRUE(intake_plan.contains("SEARCH requests USING COVERING INDEX")) << intake_plan;
    auto s = varrow::engine::SessionLocal();
    // Prepared on the engine's connection, since cases exist there and rows() reads the intake
    // database.
    SQLite::Statement st(s->db(),
                         std::string("EXPLAIN QUERY PLAN ") + SequenceRepo::TAKEN_IN_CASES_SQL);
    // Column 3 of SQLite's plan output holds the readable description; the columns before it are
    // node numbers.
    QString engine_plan;
    while (st.executeStep()) engine_plan += varrow::util::col_text(st, 3) + '\n';
    EXPECT_TRUE(engine_plan.contains("SEARCH cases USING COVERING INDEX")) << engine_plan;
}

// Crosses role, ownership and sensitivity. A requester sees own rows, plain rows of the own
// department and plain rows without an owner; is_legal = true adds the sensitive ones within that
// same reach, but not rows of other departments. Other roles see all plain rows, and a session
// without roles sees nothing.
TEST_F(RepoTest, VisibilityByRoleAndSensitivity) {
    // Users 5 and 6 belong to department 3 and user 7 to department 4. The times rise by one
    // second per row, so the newest-first lists below run in reverse order of insertion.
    add_request("R-own-plain", false, 5, 3, Status::RECEIVED, "2026-05-01 10:00:01");
    add_request("R-own-sens", true, 5, 3, Status::RECEIVED, "2026-05-01 10:00:02");
    add_request("R-dept-plain", false, 6, 3, Status::IN_REVIEW, "2026-05-01 10:00:03");
    add_request("R-dept-sens", true, 6, 3, Status::IN_REVIEW, "2026-05-01 10:00:04");
    add_request("R-other-plain", false, 7, 4, Status::COMPLETED, "2026-05-01 10:00:05");
    // Neither filer nor department: such rows stay visible to a requester who has no link to them,
    // under the same sensitivity rule as the others.
    add_request("R-old-plain", false, std::nullopt, std::nullopt, Status::RECEIVED,
                "2026-05-01 10:00:06");
    add_request("R-old-sens", true, std::nullopt, std::nullopt, Status::RECEIVED,
                "2026-05-01 10:00:07");
    const QStringList everything = {"R-old-sens",   "R-old-plain", "R-other-plain", "R-dept-sens",
                                    "R-dept-plain", "R-own-sens",  "R-own-plain"};
    const QStringList plain = {"R-old-plain", "R-other-plain", "R-dept-plain", "R-own-plain"};

    struct Case {
        const char* who;
        // No value means that no session is set at all, which is wider than a session without
        // roles: the first gives all plain rows, the second none.
        std::optional<varrow::access::UserSession> session;
        QStringList not_legal;
        QStringList legal;
    };
    // The legal role alone does not open sensitive rows; the is_legal argument does, as its first
    // list shows. Two roles give the union of what each allows: the approver who is also a
    // requester gets the plain rows from one role and R-own-sens from the other, while R-dept-sens
    // stays out unless is_legal is true.
    const Case cases[] = {
        {"capture mode", std::nullopt, plain, everything},
        {"requester of dept 3",
         make_session(5, {RoleCode::REQUESTER}, {3}),
         {"R-old-plain", "R-dept-plain", "R-own-sens", "R-own-plain"},
         {"R-old-sens", "R-old-plain", "R-dept-sens", "R-dept-plain", "R-own-sens", "R-own-plain"}},
        {"requester without dept",
         make_session(5, {RoleCode::REQUESTER}),
         {"R-old-plain", "R-own-sens", "R-own-plain"},
         {"R-old-sens", "R-old-plain", "R-own-sens", "R-own-plain"}},
        {"legal", make_session(9, {RoleCode::LEGAL}, {1}), plain, everything},
        {"approver", make_session(8, {RoleCode::APPROVER}), plain, everything},
        {"approver and requester",
         make_session(5, {RoleCode::APPROVER, RoleCode::REQUESTER}),
         {"R-old-plain", "R-other-plain", "R-dept-plain", "R-own-sens", "R-own-plain"},
         everything},
        {"no role", make_session(10, {}), {}, {}},
    };
    for (const Case& c : cases) {
        varrow::access::set_current_session(c.session);
        EXPECT_EQ(listed(false), c.not_legal) << c.who;
        EXPECT_EQ(listed(true), c.legal) << c.who;
        // List and counts are separate queries, so both are held to the same expectation; a rule
        // changed in one of them alone fails here.
        EXPECT_EQ(counted(false), c.not_legal.size()) << c.who;
        EXPECT_EQ(counted(true), c.legal.size()) << c.who;
    }

    // The last case left a session without roles, under which the filtered lists below would be
    // empty.
    varrow::access::clear_current_session();
    // The filter stands in for a single status and covers several: of the seven rows, just the
    // completed R-other-plain drops out.
    EXPECT_EQ(listed(true, RequestRepo::ACTIVE_FILTER),
              (QStringList{"R-old-sens", "R-old-plain", "R-dept-sens", "R-dept-plain", "R-own-sens",
                           "R-own-plain"}));
    EXPECT_EQ(listed(true, Status::IN_REVIEW), (QStringList{"R-dept-sens", "R-dept-plain"}));
}

// Takes one row through successive updates, reading raw columns where the stored form matters and
// a mapped Request where the conversion back does.
TEST_F(RepoTest, RowMappingAndStatusUpdates) {
    add_request("VQ-1", false, std::nullopt, std::nullopt);
    // The 250 milliseconds show that fractions survive. They are stored as six digits, .250000,
    // and must read back as an equal QDateTime.
    const QDateTime start(QDate(2026, 5, 7), QTime(9, 30, 15, 250));
    // Fields not named here stay without a value; the missing eta_date shows as nothing between
    // two bars in the raw row.
    RequestRepo::update_status(
        cfg, "VQ-1", Status::LEGAL_QUESTION,
        {.eta_mode = "relative", .eta_relative_days = 4, .bottleneck_start = start});
    EXPECT_EQ(rows("SELECT eta_mode, eta_date, eta_relative_days, bottleneck_start FROM requests"),
              QStringList{"relative||4|2026-05-07T09:30:15.250000"});
    Request r = *RequestRepo::get_by_request_id(cfg, "VQ-1");
    EXPECT_EQ(r.bottleneck_start, start);
    EXPECT_FALSE(r.eta_date.has_value());

    // Two fields are left out and fare differently: eta_relative_days keeps its 4 from the update
    // before, while bottleneck_start is cleared.
    RequestRepo::update_status(cfg, "VQ-1", Status::IN_REVIEW,
                               {.eta_mode = "fixed", .eta_date = QDate(2026, 5, 13)});
    r = *RequestRepo::get_by_request_id(cfg, "VQ-1");
    EXPECT_EQ(r.status, Status::IN_REVIEW);
    EXPECT_EQ(r.eta_mode, "fixed");
    EXPECT_EQ(r.eta_date, QDate(2026, 5, 13));
    EXPECT_EQ(r.eta_relative_days, 4);
    EXPECT_FALSE(r.bottleneck_start.has_value());
    ASSERT_TRUE(r.updated_at.has_value());

    RequestRepo::set_unread_upload(cfg, "VQ-1", true);
    EXPECT_TRUE(RequestRepo::get_by_request_id(cfg, "VQ-1")->has_unread_upload);
    // Setting the flag back to false also stamps unread_cleared_at, so the row tells when the
    // uploads were seen.
    RequestRepo::set_unread_upload(cfg, "VQ-1", false);
    r = *RequestRepo::get_by_request_id(cfg, "VQ-1");
    EXPECT_FALSE(r.has_unread_upload);
    EXPECT_TRUE(r.unread_cleared_at.has_value());

    // Switches the mode to fixed and empties the other three columns, including the 4 days that
    // the previous update had kept.
    RequestRepo::mark_completed_eta(cfg, "VQ-1");
    EXPECT_EQ(rows("SELECT eta_mode, eta_date, eta_relative_days, bottleneck_start FROM requests"),
              QStringList{"fixed|||"});
    EXPECT_FALSE(RequestRepo::get_by_request_id(cfg, "VQ-missing").has_value());

    // Stored text in either date-time form reads back; anything else reads as absent.
    with_retry(cfg, [](Connection& db) {
        varrow::util::exec(db,
                           "UPDATE requests SET created_at = '2026-05-01T08:00:00.5', "
                           "eta_date = '2026-05-20 00:00:00', external_deadline = 'soon'");
    });
    r = *RequestRepo::get_by_request_id(cfg, "VQ-1");
    // The .5 is read as a fraction of a second and gives 500 milliseconds, not 5.
    EXPECT_EQ(r.created_at, QDateTime(QDate(2026, 5, 1), QTime(8, 0, 0, 500)));
    EXPECT_EQ(r.eta_date, QDate(2026, 5, 20));
    // Text that is no date makes the field absent; the rest of the row is still mapped and no
    // error is raised.
    EXPECT_FALSE(r.external_deadline.has_value());
}

// Each way the update can end has its own result, and only UPDATED changes the row. The role is
// checked first, then whether the request exists and is still open.
TEST_F(RepoTest, RingiBackgroundReportsItsOutcome) {
    add_request("VQ-1", false, 5, 3);
    add_request("VQ-done", false, 5, 3, Status::COMPLETED);

    varrow::access::set_current_session(make_session(8, {RoleCode::APPROVER}));
    varrow::util::LogCapture log;
    EXPECT_EQ(RequestRepo::update_ringi_background(cfg, "VQ-1", "背景"),
              RingiBackgroundResult::REFUSED);
    // A refusal is logged with the login and role of the session, so it can be traced even though
    // nothing is written.
    EXPECT_TRUE(log.contains("update_ringi_background: 権限不足 user=user8 role=approver"));

    varrow::access::set_current_session(make_session(5, {RoleCode::REQUESTER}));
    EXPECT_EQ(RequestRepo::update_ringi_background(cfg, "VQ-done", "背景"),
              RingiBackgroundResult::COMPLETED);
    EXPECT_EQ(RequestRepo::update_ringi_background(cfg, "VQ-none", "背景"),
              RingiBackgroundResult::NOT_FOUND);
    // Three calls have failed by now, and both rows still have an empty background.
    EXPECT_EQ(rows("SELECT ringi_background FROM requests ORDER BY request_id"),
              (QStringList{"", ""}));
    EXPECT_EQ(RequestRepo::update_ringi_background(cfg, "VQ-1", "背景"),
              RingiBackgroundResult::UPDATED);
    // Without a session the role check does not refuse, but a completed request stays closed to
    // changes.
    varrow::access::clear_current_session();
    EXPECT_EQ(RequestRepo::update_ringi_background(cfg, "VQ-done", "x"),
              RingiBackgroundResult::COMPLETED);
    EXPECT_EQ(rows("SELECT request_id, ringi_background FROM requests ORDER BY request_id"),
              (QStringList{"VQ-1|背景", "VQ-done|"}));
}

// A record without a version is numbered per request and kind, so legal revisions run from 1 to 3
// and the counterparty file starts at 1 again.
TEST_F(RepoTest, FileVersionsPerKindAndUploaderIds) {
    add_request("VQ-1", false, std::nullopt, std::nullopt);
    auto file = [](const QString& kind, const QString& name, const QString& by) {
        FileRecord f;
        f.request_id = "VQ-1";
        f.original_name = name;
        f.stored_name = name;
        f.stored_path = "/x/" + name;
        f.area = "20_Legal_Return";
        f.kind = kind;
        f.uploaded_by = by;
        return f;
    };
    // The uploader's id is taken from the session, not from the FileRecord. Files inserted under
    // it carry 9, and those inserted after it is cleared carry none.
    varrow::access::set_current_session(make_session(9, {RoleCode::LEGAL}));
    for (const char* n : {"r1.docx", "r2.docx", "r3.docx"})
        FileRepo::insert(cfg, file(FileKind::LEGAL_REVISION, n, "法務"));
    varrow::access::clear_current_session();
    FileRecord fixed = file(FileKind::COUNTERPARTY, "c.pdf", "営業");
    FileRepo::insert(cfg, fixed);
    // A version set by the caller is stored as given, even though 2 would have been next.
    fixed.version = 7;
    FileRepo::insert(cfg, fixed);
    EXPECT_EQ(fixed.version, 7);

    QStringList got;
    for (const FileRecord& f : FileRepo::list_by_request(cfg, "VQ-1"))
        got << QStringLiteral("%1 %2 v%3 uid=%4")
                   .arg(f.kind, f.stored_name)
                   .arg(f.version)
                   .arg(f.uploaded_by_user_id ? QString::number(*f.uploaded_by_user_id) : "-");
    // The list is grouped by kind with versions rising, so the counterparty files come first
    // although they were inserted last.
    EXPECT_EQ(got,
              (QStringList{"counterparty c.pdf v1 uid=-", "counterparty c.pdf v7 uid=-",
                           "legal_revision r1.docx v1 uid=9", "legal_revision r2.docx v2 uid=9",
                           "legal_revision r3.docx v3 uid=9"}));
}

// Own uploads are recognised by the uploader name and read files by the login, two separate
// values, which is why the query takes both.
TEST_F(RepoTest, UnreadFilesLeaveOutOwnUploadsAndReadOnes) {
    add_request("VQ-1", false, std::nullopt, std::nullopt);
    QList<qint64> ids;
    with_retry(cfg, [&](Connection& db) {
        int n = 0;
        for (const char* by : {"me", "me", "other", "other", "other"}) {
            FileRecord f;
            f.request_id = "VQ-1";
            // n is raised here and used again for the time, so f1 gets second 01 and f5 second 05.
            // The pattern 0%1 holds for a single digit.
            f.original_name = f.stored_name = QStringLiteral("f%1").arg(++n);
            f.uploaded_by = by;
            ids << FileRepo::insert(db, f);
            varrow::util::exec(db, "UPDATE files SET uploaded_at = ? WHERE id = ?",
                               QStringLiteral("2026-05-01 10:00:0%1").arg(n),
                               static_cast<long long>(ids.back()));
        }
    });
    FileReadStateRepo::mark_read(cfg, ids[2], "me_login");
    // Marking the same file twice must not add a row. The two calls after it, with id 0 and with
    // an empty login, write nothing, so one row remains.
    FileReadStateRepo::mark_read(cfg, ids[2], "me_login");
    FileReadStateRepo::mark_read(cfg, 0, "me_login");
    FileReadStateRepo::mark_read(cfg, ids[3], "");
    EXPECT_EQ(count("user_file_read_states"), 1);

    QStringList unread;
    for (const FileRecord& f :
         FileReadStateRepo::list_unread_for_request(cfg, "VQ-1", "me_login", "me"))
        unread << f.stored_name;
    // f1 and f2 are own uploads and f3 has been read. The remaining two come newest first.
    EXPECT_EQ(unread, (QStringList{"f5", "f4"}));
    // Without the uploader name own files can't be told apart, so just the read f3 is left out:
    // five minus one.
    EXPECT_EQ(FileReadStateRepo::list_unread_for_request(cfg, "VQ-1", "me_login").size(), 4u);
    // An empty login gives an empty list, not a list with every file unread.
    EXPECT_TRUE(FileReadStateRepo::list_unread_for_request(cfg, "VQ-1", "").empty());
}

// Values outside the known sets raise InvalidArgument before the row is written, and the
// latest-value maps are built from what got through.
TEST_F(RepoTest, ReturnNotesAndStatusEntriesAreCheckedBeforeWriting) {
    add_request("VQ-1", false, std::nullopt, std::nullopt);
    ReturnNote note;
    note.request_id = "VQ-1";
    note.body = "修正してください";
    note.author = "法務";
    note.revision_expectation_type = RevisionExpectation::MUST_REVISE;
    ReturnNoteRepo::insert(cfg, note);
    // An empty expectation is accepted and stored as a note without one, unlike an unknown word.
    note.revision_expectation_type = "";
    ReturnNoteRepo::insert(cfg, note);
    note.revision_expectation_type = "maybe";
    try {
        with_retry(cfg, [&](Connection& db) {
            // Logged before the bad note, so the count of 0 below proves that this row was undone.
            AuditRepo::log(db, "VQ-1", "STATUS_CHANGE", "法務");
            ReturnNoteRepo::insert(db, note);
        });
        FAIL() << "no error";
    } catch (const InvalidArgument& e) {
        EXPECT_EQ(e.message(), "Invalid revision_expectation_type: maybe");
    }
    EXPECT_EQ(count("audit_log"), 0);  // the whole scope rolled back
    EXPECT_EQ(ReturnNoteRepo::list_by_request(cfg, "VQ-1").size(), 2u);
    // The newest note has no expectation, so the map goes back to the latest note that has one.
    EXPECT_EQ(ReturnNoteRepo::latest_expectation_map(cfg),
              (QMap<QString, QString>{{"VQ-1", RevisionExpectation::MUST_REVISE}}));

    StatusEntry e;
    e.request_id = "VQ-1";
    e.new_status = Status::IN_REVIEW;
    e.old_status = Status::REQUESTER_WAITING;
    e.resubmission_type = ResubmissionType::EXPLANATION_ONLY;
    // An ideographic space between ordinary blanks: the comment counts as empty after trimming,
    // and an explanation without a comment is refused.
    e.resubmission_comment = " \u3000 ";
    EXPECT_THROW(StatusRepo::insert(cfg, e), InvalidArgument);
    // An empty string is not the same as no value here: it is refused as an unknown type, while
    // nullopt below is accepted.
    e.resubmission_type = "";
    try {
        StatusRepo::insert(cfg, e);
        FAIL() << "no error";
    } catch (const InvalidArgument& err) {
        EXPECT_EQ(err.message(), "Invalid resubmission_type: ");
    }
    // Without a type the entry is stored, but its comment is dropped, as the first expected row
    // shows.
    e.resubmission_type = std::nullopt;
    e.resubmission_comment = "コメント";
    StatusRepo::insert(cfg, e);
    e.resubmission_type = ResubmissionType::REVISED_FILE;
    StatusRepo::insert(cfg, e);
    EXPECT_EQ(rows("SELECT old_status, resubmission_type, resubmission_comment FROM status_history "
                   "ORDER BY id"),
              (QStringList{"REQUESTER_WAITING||", "REQUESTER_WAITING|revised_file|コメント"}));
    EXPECT_EQ(StatusRepo::latest_resubmission_map(cfg),
              (QMap<QString, QString>{{"VQ-1", ResubmissionType::REVISED_FILE}}));
    // Asked for some requests only, the maps hold what the whole maps hold for them.
    readonly(cfg, [](Connection& db) {
        // The id with a quote in it has to be matched as plain text. It names no request, so the
        // result equals the whole map.
        EXPECT_EQ(StatusRepo::latest_resubmission_map(db, QStringList{"VQ-1", "VQ-\"x"}),
                  StatusRepo::latest_resubmission_map(db));
        EXPECT_EQ(ReturnNoteRepo::latest_expectation_map(db, QStringList{"VQ-1"}),
                  ReturnNoteRepo::latest_expectation_map(db));
        EXPECT_TRUE(StatusRepo::latest_resubmission_map(db, QStringList{"VQ-2"}).isEmpty());
        // An empty list asks for no requests and gives an empty map; it does not mean "no filter".
        EXPECT_TRUE(ReturnNoteRepo::latest_expectation_map(db, QStringList{}).isEmpty());
    });
    // The history runs from oldest to newest, so back() is the entry with the resubmission type.
    EXPECT_EQ(StatusRepo::list_by_request(cfg, "VQ-1").back().resubmission_type,
              ResubmissionType::REVISED_FILE);
}

// The seven known statuses are present even at zero, in the order of Status::ALL, so callers can
// rely on positions. A status outside that list follows after them.
TEST_F(RepoTest, SummaryCounts) {
    auto counts = SummaryRepo::count_by_status(cfg, true);
    ASSERT_EQ(counts.size(), 7u);
    for (int i = 0; i < 7; ++i) {
        EXPECT_EQ(counts[i].first, Status::ALL[i]);
        EXPECT_EQ(counts[i].second, 0);
    }

    add_request("VQ-1", false, std::nullopt, std::nullopt, Status::REQUESTER_WAITING);
    add_request("VQ-2", false, std::nullopt, std::nullopt, Status::COMPLETED);
    add_request("VQ-3", true, std::nullopt, std::nullopt, "ODD_STATUS");
    with_retry(cfg, [](Connection& db) {
        for (const char* rid : {"VQ-1", "VQ-2"}) {
            StatusEntry e;
            e.request_id = rid;
            e.old_status = Status::READY_FOR_APPROVAL;
            e.new_status = Status::REQUESTER_WAITING;
            // This adds history only; the requests keep the status they were seeded with, as the
            // counts below show.
            StatusRepo::insert(db, e);
        }
        // Has no WHERE clause: all three requests get a past date and an unread upload, and the
        // next statement then takes VQ-1 out of the overdue ones by making it relative.
        varrow::util::exec(db,
                           "UPDATE requests SET eta_date = '2026-05-01', has_unread_upload = 1");
        varrow::util::exec(db,
                           "UPDATE requests SET eta_mode = 'relative' WHERE request_id = 'VQ-1'");
    });
    counts = SummaryRepo::count_by_status(cfg, true);
    ASSERT_EQ(counts.size(), 8u);
    // Index 3 is the place of REQUESTER_WAITING in Status::ALL. The unknown status lands at 7,
    // right after the known positions 0 to 6.
    EXPECT_EQ(counts[3], (std::pair<QString, int>{Status::REQUESTER_WAITING, 1}));
    EXPECT_EQ(counts[7], (std::pair<QString, int>{"ODD_STATUS", 1}));
    // The day is passed in, one day after eta_date, so the overdue figures do not depend on when
    // the test runs.
    const auto cards = readonly(cfg, [](Connection& db) {
        return SummaryRepo::count_approver_cards(db, true, QDate(2026, 5, 2));
    });
    EXPECT_EQ(cards.returned, 1);  // VQ-1; VQ-2 was sent back too, but is completed
    EXPECT_EQ(counts[6], (std::pair<QString, int>{Status::COMPLETED, cards.completed}));
    EXPECT_EQ(cards.overdue, 1);
    // Takes no is_legal flag and counts the sensitive and the completed request as well.
    EXPECT_EQ(SummaryRepo::count_unread_uploads(cfg), 3);
    const int overdue = readonly(cfg, [](Connection& db) {
        return SummaryRepo::count_overdue(db, true, QDate(2026, 5, 2));
    });
    EXPECT_EQ(overdue, 1);  // VQ-3; VQ-1 is relative, VQ-2 completed
    const int not_legal = readonly(cfg, [](Connection& db) {
        return SummaryRepo::count_overdue(db, false, QDate(2026, 5, 2));
    });
    EXPECT_EQ(not_legal, 0);  // VQ-3 is sensitive
}

// The badge maps and the notes are extras to a request list, so a missing table gives an empty
// result there and not an error.
TEST_F(RepoTest, BadgeMapsAndNotesReadEmptyWhenTheirTablesAreMissing) {
    add_request("VQ-1", false, std::nullopt, std::nullopt);
    with_retry(cfg, [](Connection& db) {
        db.exec("DROP TABLE return_notes");
        db.exec("DROP TABLE status_history");
    });
    EXPECT_TRUE(ReturnNoteRepo::latest_expectation_map(cfg).isEmpty());
    EXPECT_TRUE(ReturnNoteRepo::list_by_request(cfg, "VQ-1").empty());
    EXPECT_TRUE(StatusRepo::latest_resubmission_map(cfg).isEmpty());
    // Without the empty-on-error rule the plain list still reports the error.
    EXPECT_THROW(StatusRepo::list_by_request(cfg, "VQ-1"), SQLite::Exception);
}
