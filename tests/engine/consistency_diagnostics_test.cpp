// The read-only diagnostics over a small fixture of both databases and case folders.
#include "engine/consistency_diagnostics.h"

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include "engine/core/tables.h"
#include "intake/config.h"
#include "intake/db.h"
#include "platform/files.h"
#include "util/errors.h"
#include "util/sql.h"

using namespace varrow;
using namespace varrow::engine;

namespace {

// Both databases in one folder (the folder name is set per test), with the real intake schema
// and the engine tables, plus helpers to add requests, files and ledger rows.
class DiagnosticsTest : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_TRUE(tmp.isValid());
        qunsetenv("TAMBLIN_CAPTURE_DB");
        open_in(QStringLiteral("db"));
    }
    // Builds both databases in a folder under tmp: init_db lays down the intake schema before the
    // connection is opened, and the engine tables come straight from engine_tables(), with no
    // migration step. A second call in one test replaces base and both connections, so rows added
    // earlier stay behind in the old folder.
    void open_in(const QString& folder) {
        base = QDir(QDir(tmp.path()).filePath(folder));
        ASSERT_TRUE(QDir().mkpath(base.path()));
        cfg.db_path = tamblin_path();
        intake::init_db(cfg);
        intake_db = intake::open_database(tamblin_path());
        varrow_db = std::make_unique<SQLite::Database>(
            varrow_path().toStdString(), SQLite::OPEN_READWRITE | SQLite::OPEN_CREATE);
        for (const TableDef& t : engine_tables()) {
            varrow_db->exec(create_table_sql(t).toStdString());
            for (const QString& sql : create_index_sql(t)) varrow_db->exec(sql.toStdString());
        }
    }
    QString tamblin_path() const { return base.filePath("tamblin.db"); }
    QString varrow_path() const { return base.filePath("varrow.db"); }

    // The check on open is EXPECT because gtest's ASSERT macros need a function that returns void.
    // The destructor closes the file on return, so it is complete on disk before a diagnostic
    // looks for it.
    QString make_file(const QString& relative) {
        const QString p = QDir(tmp.path()).filePath(relative);
        QDir().mkpath(QFileInfo(p).path());
        QFile f(p);
        EXPECT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("x");
        return p;
    }
    QString absent(const QString& relative) const { return QDir(tmp.path()).filePath(relative); }

    void add_request(const QString& rid) {
        util::exec(
            *intake_db,
            QStringLiteral("INSERT INTO requests (request_id, status) VALUES (?, 'RECEIVED')"),
            rid);
    }
    void add_intake_file(const QString& rid, const QString& stored_path) {
        util::exec(*intake_db,
                   QStringLiteral(
                       "INSERT INTO files (request_id, original_name, stored_name, stored_path, "
                       "area) VALUES (?, 'a.docx', 'a.docx', ?, '00_Request')"),
                   rid, stored_path);
    }
    // The defaults describe an ordinary row with no review. Since kind and role come after review,
    // a test that sets them has to pass std::nullopt explicitly to keep the row unlinked.
    void add_ledger(const QString& case_id, int version, const QString& path,
                    const QString& storage = "present", std::optional<qint64> review = std::nullopt,
                    const QString& kind = "incoming_draft", const QString& role = "sales") {
        CaseContractFile f;
        f.case_id = case_id;
        f.version_no = version;
        f.file_name = "a.docx";
        f.file_path = path;
        f.storage_status = storage;
        f.review_log_id = review;
        f.kind = kind;
        f.role = role;
        insert_record(*varrow_db, f);
    }
    void add_transition(const QString& case_id, const QString& from, const QString& action) {
        CaseTransitionLog t;
        t.case_id = case_id;
        t.from_status = from;
        t.to_status = "IN_REVIEW";
        t.action = action;
        insert_record(*varrow_db, t);
    }
    void add_decision(const QString& case_id) {
        ApprovalDecisionLog d;
        d.case_id = case_id;
        d.decision = "approved";
        insert_record(*varrow_db, d);
    }
    // The fixture of the contract-file check; returns the classification counts expected.
    void build_ledger_fixture() {
        add_request("R1");
        add_request("R2");
        add_request("R3");
        // R1: its intake file is on disk, elsewhere than most ledger paths.
        const QString r1_file = make_file("cases/R1/00_Request/a.docx");
        add_intake_file("R1", r1_file);
        // Version 0 keeps the two uninspected rows below versions 1 to 4, so neither can be taken
        // for R1's latest row.
        add_ledger("R1", 0, "", "present");                           // not inspected: no path
        add_ledger("R1", 0, absent("x/r1_v0.docx"), "logical_only");  // not inspected
        add_ledger("R1", 1, absent("old/r1_v1.docx"));                // historical, drift: major
        // Like version 1 apart from the review id, which lifts the severity from major to blocker.
        // The fixture adds no review with id 5, so the link counts by its presence alone.
        add_ledger("R1", 2, absent("old/r1_v2.docx"), "present", 5);  // + review: blocker
        add_ledger("R1", 3, r1_file);                                 // ok
        add_ledger("R1", 4, absent("old/r1_v4.docx"));                // latest, drift: blocker
        // R2: no intake file on disk at all.
        add_intake_file("R2", absent("cases/R2/gone.docx"));
        // An older missing version like R1's version 1, yet a blocker: R1 still has an intake file
        // on disk, R2 has none.
        add_ledger("R2", 1, absent("old/r2_v1.docx"));  // historical, true missing: blocker
        add_ledger("R2", 2, absent("old/r2_v2.docx"));  // latest, true missing: blocker
        // R3: the ledger names the intake file with the other slash direction and case.
        const QString r3_file = make_file("cases/R3/00_Request/c.docx");
        add_intake_file("R3", r3_file);
        // Respells the whole path, temporary folder included. Both databases name the same place
        // once slash direction and letter case are set aside, and the row is expected as true
        // missing, not as drift, although R3's intake file is on disk.
        QString variant = r3_file.toUpper();
        variant.replace('/', '\\');
        add_ledger("R3", 1, variant);  // latest, exact path: true missing, blocker
        // Orphans: a case the intake database does not hold, and an empty case id.
        add_ledger("VQ-2020-999999", 1, r1_file);
        add_ledger("", 1, absent("nowhere.docx"));
    }

    // Declared first so that it is destroyed last: members go in reverse order, which closes both
    // connections before the folder holding their files is removed.
    QTemporaryDir tmp;
    QDir base;
    intake::AppConfig cfg;
    std::unique_ptr<SQLite::Database> intake_db;
    std::unique_ptr<SQLite::Database> varrow_db;
};

TEST_F(DiagnosticsTest, ClassifiesEveryInspectedRow) {
    if (varrow::platform::path_case_sensitivity() == Qt::CaseInsensitive)
        GTEST_SKIP() << "the letter-case variant names the same file on Windows";
    build_ledger_fixture();
    const ContractFileDiagnostics d =
        diagnose_contract_file_integrity(tamblin_path(), varrow_path());
    // Of eleven ledger rows two are not inspected, which leaves 4 for R1, 2 for R2, 1 for R3 and 2
    // orphans. Missing are R1's versions 1, 2 and 4, both R2 rows and the R3 row, so 6; the latest
    // among them are R1 version 4, R2 version 2 and R3 version 1.
    EXPECT_EQ(d.inspected_rows, 9);
    EXPECT_EQ(d.current_rows, 7);
    EXPECT_EQ(d.orphan_rows, 2);
    EXPECT_EQ(d.missing_physical_rows, 6);
    EXPECT_EQ(d.latest_missing_rows, 3);
    EXPECT_EQ(d.review_linked_missing_rows, 1);
    // Classes overlap, so the counts sum to 16 over 9 rows: R1 version 2 alone adds to path_drift,
    // historical_missing and review_linked_missing. The 6 missing rows are split twice, 3 and 3 by
    // cause and 3 and 3 by version.
    const std::vector<std::pair<QString, int>> classes = {{"ok", 1},
                                                          {"true_missing", 3},
                                                          {"path_drift", 3},
                                                          {"historical_missing", 3},
                                                          {"latest_missing", 3},
                                                          {"review_linked_missing", 1},
                                                          {"orphan", 2}};
    for (const auto& [code, n] : classes)
        EXPECT_EQ(d.classification_counts.value(code), n) << code.toStdString();
    // Severity is a single value per row, so these add up to the inspected rows: 1 + 5 + 1 + 2 =
    // 9. The blockers are R1 versions 2 and 4, both R2 rows and the R3 row.
    EXPECT_EQ(d.severity_counts.value("ok"), 1);
    EXPECT_EQ(d.severity_counts.value("blocker"), 5);
    EXPECT_EQ(d.severity_counts.value("major"), 1);
    EXPECT_EQ(d.severity_counts.value("data_cleanup"), 2);
    EXPECT_EQ(d.severity_counts.total(), d.inspected_rows);
    EXPECT_GT(d.classification_counts.total(), d.inspected_rows);

    // The result carries counts only, every code present, in the order of the code lists.
    const util::Json j = d.to_dict();
    // Compared as text, so key order and the spacing of json_line are part of the expectation, and
    // a new field or code in the result has to be added here.
    EXPECT_EQ(
        util::json_line(j),
        R"({"inspected_rows": 9, "current_rows": 7, "orphan_rows": 2, "missing_physical_rows": 6, )"
        R"("latest_missing_rows": 3, "review_linked_missing_rows": 1, "classification_counts": )"
        R"({"ok": 1, "true_missing": 3, "path_drift": 3, "historical_missing": 3, "latest_missing": 3, )"
        R"("review_linked_missing": 1, "orphan": 2}, "severity_counts": {"ok": 1, "blocker": 5, )"
        R"("major": 1, "data_cleanup": 2}})");
}

// R1's paths do not depend on letter case, so no skip is needed. Version 3 is ok and versions 1, 2
// and 4 have drifted; of these version 4 is the latest and version 2 has a review, which gives two
// blockers and one major.
TEST_F(DiagnosticsTest, OneCaseInspectsOnlyItsRowsAgainstEveryCasesLatestVersion) {
    build_ledger_fixture();
    const auto d =
        diagnose_contract_file_integrity(tamblin_path(), varrow_path(), QStringLiteral("R1"));
    EXPECT_EQ(d.inspected_rows, 4);
    EXPECT_EQ(d.classification_counts.value("ok"), 1);
    EXPECT_EQ(d.classification_counts.value("path_drift"), 3);
    EXPECT_EQ(d.classification_counts.value("true_missing"), 0);
    EXPECT_EQ(d.classification_counts.value("latest_missing"), 1);
    EXPECT_EQ(d.severity_counts.value("major"), 1);
    EXPECT_EQ(d.severity_counts.value("blocker"), 2);
    // An id found in neither database gives zero rows and no error, and the counts still list the
    // full set of codes.
    const auto none =
        diagnose_contract_file_integrity(tamblin_path(), varrow_path(), QStringLiteral("R9"));
    EXPECT_EQ(none.inspected_rows, 0);
    EXPECT_EQ(none.classification_counts.entries().size(), ALL_CLASSIFICATIONS.size());
}

// In a URI the # would start a fragment, %41 would decode to A and ?mode=rw would be read as a
// parameter, so an opener that did not escape them would look for another file.
TEST_F(DiagnosticsTest, PathsWithUriCharactersAndShareNamesOpenAsPlainFiles) {
    // Folder names that a "file:" URI would cut or decode.
    open_in(QStringLiteral("share#1 %41?mode=rw"));
    add_request("R1");
    add_ledger("R1", 1, make_file("cases/R1/a.docx"));
    const auto d = diagnose_contract_file_integrity(tamblin_path(), varrow_path());
    EXPECT_EQ(d.inspected_rows, 1);
    EXPECT_EQ(d.classification_counts.value("ok"), 1);
    EXPECT_EQ(diagnose_orphan_case_references(tamblin_path(), varrow_path()).orphan_cases, 0);
}

TEST_F(DiagnosticsTest, MissingOrUnreadableFilesRaiseAClearErrorAndCreateNothing) {
    const QString missing = base.filePath("nope/varrow.db");
    // A try block instead of EXPECT_THROW, since the text of the message is checked too. FAIL()
    // ends the test if nothing is thrown.
    try {
        diagnose_contract_file_integrity(tamblin_path(), missing);
        FAIL() << "a missing engine file was opened";
    } catch (const util::Error& e) {
        EXPECT_TRUE(e.message().startsWith("cannot open database read-only: "))
            << e.message().toStdString();
        EXPECT_TRUE(e.message().contains("varrow.db"));
    }
    EXPECT_FALSE(QFile::exists(missing));
    EXPECT_THROW(diagnose_orphan_case_references(base.filePath("none.db"), varrow_path()),
                 util::Error);
    EXPECT_FALSE(QFile::exists(base.filePath("none.db")));

    // SQLite does not read a file's header until the first access, so merely opening these bytes
    // succeeds. The failure has to surface as util::Error all the same.
    const QString junk = base.filePath("junk.db");
    {
        QFile f(junk);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(QByteArray(4096, 'j'));
    }
    EXPECT_THROW(diagnose_contract_file_integrity(tamblin_path(), junk), util::Error);

    // An SQLite file without the intake tables, or a ledger without the selected columns.
    {
        // One file serves both checks below: as the intake side it lacks the tables, as the ledger
        // side it has no column but case_id. For a wrong schema the test asks for std::exception,
        // not for util::Error.
        SQLite::Database empty(base.filePath("empty.db").toStdString(),
                               SQLite::OPEN_READWRITE | SQLite::OPEN_CREATE);
        empty.exec("CREATE TABLE case_contract_files (case_id TEXT)");
    }
    EXPECT_THROW(diagnose_contract_file_integrity(base.filePath("empty.db"), varrow_path()),
                 std::exception);
    EXPECT_THROW(diagnose_contract_file_integrity(tamblin_path(), base.filePath("empty.db")),
                 std::exception);
}

TEST_F(DiagnosticsTest, TheConnectionFormsOnlyRead) {
    build_ledger_fixture();
    const int before = sqlite3_total_changes(varrow_db->getHandle());
    auto tamblin_ro = _connect_readonly(tamblin_path());
    auto varrow_ro = _connect_readonly(varrow_path());
    // The connection itself has to refuse the write, so the read-only rule does not rest on which
    // statements the diagnostics issue.
    EXPECT_THROW(varrow_ro->exec("DELETE FROM case_contract_files"), SQLite::Exception);
    const auto d = diagnose_contract_file_integrity_from_connections(*tamblin_ro, *varrow_ro);
    EXPECT_EQ(d.inspected_rows, 9);
    const auto o = diagnose_orphan_case_references_from_connections(*tamblin_ro, *varrow_ro);
    EXPECT_EQ(o.orphan_cases, 1);  // the empty case id is left out of the inventory
    EXPECT_EQ(sqlite3_total_changes(varrow_db->getHandle()), before);
}

TEST_F(DiagnosticsTest, OrphanInventoryDescribesCasesByWhereTheirRowsAre) {
    add_request("R1");
    // Rows of a current case and rows without a case id are not orphans.
    add_ledger("R1", 1, absent("r1.docx"));
    add_transition("R1", "RECEIVED", "status_change");
    add_decision("R1");
    add_ledger("", 1, absent("e.docx"));
    add_transition("", "", "create");
    // O1: only creation transitions.
    add_transition("O1", "", "whatever");
    // An empty from status makes a transition a creation whatever its action says, and a status of
    // blanks counts as empty. Both rows of O1 are of this kind.
    add_transition("O1", "  ", "status_change");
    // O2: contract files and approvals, no transitions.
    add_ledger("O2", 1, make_file("o2/present.docx"), "present", std::nullopt, "", "sales");
    // logical_only does not excuse an absent file here, while the contract-file check leaves such
    // rows uninspected. Version 3 has no path and is not counted, so the two missing files are
    // this one and O3's.
    add_ledger("O2", 2, absent("o2/gone.docx"), "logical_only", std::nullopt, "incoming_draft",
               "legal");
    add_ledger("O2", 3, "", "", std::nullopt, "incoming_draft", "");
    add_decision("O2");
    // O3: everywhere, with a status change among its transitions.
    add_ledger("O3", 1, absent("o3/gone.docx"));
    add_transition("O3", "RECEIVED", " Created ");
    add_transition("O3", "RECEIVED", "forward");
    add_decision("O3");
    add_decision("O3");
    // O4: approvals only.
    add_decision("O4");

    const OrphanCaseDiagnostics d = diagnose_orphan_case_references(tamblin_path(), varrow_path());
    EXPECT_EQ(d.orphan_cases, 4);
    EXPECT_EQ(d.orphan_contract_file_rows, 4);
    EXPECT_EQ(d.orphan_transition_log_rows, 4);
    EXPECT_EQ(d.orphan_approval_decision_log_rows, 4);
    // The seven combinations of files, transitions and approvals exclude each other and add up to
    // orphan_cases: O1 to O4 fall into one each, and three stay at 0. The counts after them
    // overlap; approvals exist for O2, O3 and O4, hence 3.
    EXPECT_EQ(d.transition_only_cases, 1);
    EXPECT_EQ(d.contract_file_and_approval_decision_cases, 1);
    EXPECT_EQ(d.contract_file_transition_and_approval_decision_cases, 1);
    EXPECT_EQ(d.approval_decision_only_cases, 1);
    EXPECT_EQ(d.contract_file_only_cases + d.contract_file_and_transition_cases +
                  d.transition_and_approval_decision_cases,
              0);
    EXPECT_EQ(d.creation_log_only_cases, 1);
    EXPECT_EQ(d.status_change_cases, 1);
    EXPECT_EQ(d.approval_decision_cases, 3);
    EXPECT_EQ(d.orphan_contract_file_missing_physical_rows, 2);
    // An empty value is counted under 未設定. Keys stand in the order the rows first show them: O2's
    // version 1 has no kind, so 未設定 leads there, while storage status and role are first empty in
    // version 3 and put it last.
    EXPECT_EQ(util::json_line(d.storage_status_counts.to_json()),
              R"({"present": 2, "logical_only": 1, "未設定": 1})");
    EXPECT_EQ(util::json_line(d.kind_counts.to_json()), R"({"未設定": 1, "incoming_draft": 3})");
    EXPECT_EQ(util::json_line(d.role_counts.to_json()), R"({"sales": 2, "legal": 1, "未設定": 1})");
    EXPECT_EQ(d.to_dict().size(), 18u);
}

// Unlike the contract-file check, which throws when the ledger lacks its columns, the inventory
// takes an absent table as zero rows and an absent kind or storage_status column as unset. O1's
// empty path is not counted as a missing file.
TEST_F(DiagnosticsTest, OrphanInventoryToleratesMissingTablesAndColumns) {
    add_request("R1");
    varrow_db->exec("DROP TABLE approval_decision_logs");
    varrow_db->exec("DROP TABLE case_contract_files");
    varrow_db->exec(
        "CREATE TABLE case_contract_files (id INTEGER PRIMARY KEY, case_id TEXT, file_path TEXT)");
    varrow_db->exec("INSERT INTO case_contract_files (case_id, file_path) VALUES ('O1', '')");
    const auto d = diagnose_orphan_case_references(tamblin_path(), varrow_path());
    EXPECT_EQ(d.orphan_cases, 1);
    EXPECT_EQ(d.contract_file_only_cases, 1);
    EXPECT_EQ(d.orphan_approval_decision_log_rows, 0);
    EXPECT_EQ(d.kind_counts.value("未設定"), 1);
    EXPECT_EQ(d.storage_status_counts.value("未設定"), 1);
    EXPECT_EQ(d.orphan_contract_file_missing_physical_rows, 0);
}

}  // namespace
