/*
 * Runs register_request against real databases and storage roots in a temporary folder and checks
 * what it leaves behind in rows, folders, snapshots and logs. Each test shapes cfg, the session
 * and an IntakeRequest, registers, then reads the result back through SQL and the file system and
 * not just from the returned value. The refusal and failure tests share one check that no row,
 * number or folder remains. Others set up a leftover folder, a held write lock or a switched-on
 * workflow before registering. The session is shared state that the fixture clears around each
 * test, so a test that needs a user must set one itself.
 */
#include <gtest/gtest.h>
#include <unistd.h>

#include <QCryptographicHash>
#include <QDir>
#include <QDirIterator>
#include <QElapsedTimer>
#include <QFile>
#include <QRegularExpression>
#include <QThread>
#include <atomic>
#include <thread>

#include "access/auth_repository.h"
#include "access/auth_service.h"
#include "intake/folder_manager.h"
#include "intake/integrity.h"
#include "intake/repository.h"
#include "intake/request_intake_service.h"
#include "registration_fixture.h"
#include "util/json_text.h"
#include "util/logging.h"
#include "workflow/workflow_runtime_repository.h"
#include "workflow/workflow_runtime_service.h"

using namespace varrow::intake;
using varrow::access::RoleCode;
using varrow::testing::IntakeDbTest;
using varrow::testing::make_session;
using varrow::util::Json;

namespace {

// Lower-case hex, the form that the files table and the snapshots are compared with.
QString sha(const QByteArray& data) {
    return QString::fromLatin1(QCryptographicHash::hash(data, QCryptographicHash::Sha256).toHex());
}

// A file that cannot be opened reads as empty, so the callers compare with non-empty content to
// tell a missing file from a right one.
QByteArray read_all(const QString& p) {
    QFile f(p);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// Every file and folder below root, relative, sorted.
QStringList tree(const QString& root) {
    QStringList out;
    // Hidden entries are included so that a forgotten .staging folder shows up in the comparisons.
    QDirIterator it(root, QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) out << QDir(root).relativeFilePath(it.next());
    out.sort();
    return out;
}

// Adds a known checklist for "nda" and a known DPA form to the prepared databases, so that the
// expected item rows do not depend on the built-in contract types.
class RegistrationTest : public IntakeDbTest {
  protected:
    void SetUp() override {
        IntakeDbTest::SetUp();
        cfg.contract_types["nda"] = Json::parse(R"({"label": "秘密保持契約", "items": [
            {"key": "draft", "label": "契約書ドラフト", "required": true, "help": "最新版"},
            {"key": "profile", "label": "会社概要", "required": false}]})");
        // The first item leaves out "required" and the second leaves out key and label. The tests
        // expect the defaults for these: required, the key dpa_item_1 from the item's position 1
        // in this list, and an empty label.
        cfg.dynamic_forms = Json::parse(R"({"dpa": {"items": [
            {"key": "dpa_scope", "label": "委託範囲"}, {"required": false, "help": "有無"}]}})");
    }
    IntakeRequest request(const QStringList& files = {}) const {
        IntakeRequest r;
        r.type_key = "nda";
        r.type_label = "秘密保持契約";
        r.title = "秘密保持契約の締結";
        r.counterparty = "ACME";
        r.dept = "営業一部";
        r.note = "急ぎ";
        r.external_deadline = QDate(2026, 6, 30);
        r.attached_files = files;
        return r;
    }
    // Nothing of a registration is left: rows, sequence, folders.
    void expect_nothing_stored() {
        // The sequence table belongs to the check because the number is taken in the same
        // transaction. After a failure it must be free again, or the next request would leave a
        // gap.
        for (const char* t : {"requests", "request_items", "files", "status_history", "audit_log",
                              "request_sequences"})
            EXPECT_EQ(count(t), 0) << t;
        EXPECT_EQ(tree(cfg.storage_root_general), QStringList{});
        EXPECT_EQ(tree(cfg.storage_root_legal_only), QStringList{});
    }
    // A fixed Friday before a run of Japanese holidays, which makes the year in the number and the
    // computed deadline independent of the day the tests run.
    const QDate may_day{2026, 5, 1};
};

}  // namespace

TEST_F(RegistrationTest, StoresRowsFoldersAndSnapshotsAndTakesTheNextNumberNext) {
    // The first department of the session, 3, is expected as the owner of the case; 4 must not
    // appear.
    varrow::access::set_current_session(make_session(5, {RoleCode::REQUESTER}, {3, 4}));
    // The two source names differ only in the case of the extension. Stored names get a lower-case
    // extension, so both become 契約書.docx and the second has to move on to 契約書_1.docx, while
    // original_name keeps each spelling.
    const QString a = make_file("a/契約書.DOCX", "first draft");
    const QString b = make_file("b/契約書.docx", "second draft");
    IntakeRequest req = request({a, b});
    req.has_dpa = true;
    req.checklist_inputs = {{"draft", true}, {"dpa_scope", true}};

    const IntakeResult res = register_request(req, cfg, "山田", may_day);
    const QString folder = cfg.storage_root_general + "/VQ-2026-000001_秘密保持契約_ACME";
    EXPECT_EQ(res.request_id, "VQ-2026-000001");
    EXPECT_EQ(res.folder_path, folder);
    ASSERT_EQ(res.stored_files.size(), 2u);
    EXPECT_EQ(res.stored_files[0].stored_name, "契約書.docx");
    EXPECT_EQ(res.stored_files[1].stored_name, "契約書_1.docx");
    EXPECT_EQ(res.stored_files[1].original_name, "契約書.docx");
    // The returned records keep 0 for id and version; the values given in the database, versions 1
    // and 2 here, have to be read from the files table.
    EXPECT_EQ(res.stored_files[0].id, 0);
    EXPECT_EQ(res.stored_files[0].version, 0);

    // The eta_date 2026-05-13 is the fifth working day after Friday 1 May once weekends and the
    // holidays of 4 to 6 May are left out. Columns without a value show as empty text between the
    // bars.
    EXPECT_EQ(
        rows("SELECT request_id, title, contract_type, counterparty, requester_name, "
             "requester_dept, status, eta_mode, eta_date, eta_relative_days, bottleneck_start, "
             "external_deadline, is_sensitive, has_dpa, has_unread_upload, folder_path, note, "
             "ringi_background, requester_user_id, owner_department_id FROM requests"),
        QStringList{"VQ-2026-000001|秘密保持契約の締結|nda|ACME|山田|営業一部|RECEIVED|fixed|"
                    "2026-05-13|||2026-06-30|0|1|0|" +
                    folder + "|急ぎ||5|3"});
    // The DPA items follow the type's own items in one running sort_order, so dpa_item_1 stands at
    // 3 although its key counts within the DPA list. The tick given for draft is stored, whereas
    // the one for dpa_scope leaves is_submitted at 0.
    EXPECT_EQ(rows("SELECT item_key, item_label, is_required, is_submitted, help_text, sort_order "
                   "FROM request_items ORDER BY sort_order"),
              (QStringList{"draft|契約書ドラフト|1|1|最新版|0", "profile|会社概要|0|0||1",
                           "dpa_scope|委託範囲|1|0||2", "dpa_item_1||0|0|有無|3"}));
    const QString area = folder + "/00_Request";
    // The versions run on through the attachments of one request, and the sizes are the byte
    // lengths of the two contents, 11 and 12.
    EXPECT_EQ(
        rows("SELECT original_name, stored_name, stored_path, area, kind, version, sha256, "
             "file_size, uploaded_by, uploaded_by_user_id FROM files ORDER BY id"),
        (QStringList{"契約書.DOCX|契約書.docx|" + area + "/契約書.docx|00_Request|original|1|" +
                         sha("first draft") + "|11|山田|5",
                     "契約書.docx|契約書_1.docx|" + area + "/契約書_1.docx|00_Request|original|2|" +
                         sha("second draft") + "|12|山田|5"}));
    // The old status is tested with IS NULL in the query because a null and an empty text could
    // look alike once joined into a row.
    EXPECT_EQ(rows("SELECT request_id, old_status IS NULL, new_status, changed_by, comment FROM "
                   "status_history"),
              QStringList{"VQ-2026-000001|1|RECEIVED|山田|新規依頼作成"});
    EXPECT_EQ(rows("SELECT request_id, action, actor, detail FROM audit_log"),
              QStringList{"VQ-2026-000001|CREATE|山田|type=nda, sensitive=False, dpa=True"});
    EXPECT_EQ(rows("SELECT year, last_seq FROM request_sequences"), QStringList{"2026|1"});

    EXPECT_EQ(
        tree(folder),
        (QStringList{"00_Request", "00_Request/契約書.docx", "00_Request/契約書_1.docx",
                     "10_Legal_Working", "20_Legal_Return", "90_Log", "90_Log/meta_snapshot.json",
                     "90_Log/request_files_snapshot.json", "90_Log/提出物チェックリスト.txt"}));
    const auto baseline = load_snapshot(folder + "/90_Log");
    ASSERT_TRUE(baseline.has_value());
    EXPECT_EQ(*baseline, (FileHashes{{"契約書.docx", sha("first draft")},
                                     {"契約書_1.docx", sha("second draft")}}));
    // Right after registration the stored files must agree with their own baseline, or the first
    // later check would report a change that nobody made.
    EXPECT_FALSE(check_integrity(folder)->has_changes());

    // No attachments this time: the number moves on to 2, and the files table still holds just the
    // two rows of the first request.
    const IntakeResult second = register_request(request(), cfg, "山田", may_day);
    EXPECT_EQ(second.request_id, "VQ-2026-000002");
    EXPECT_EQ(rows("SELECT version FROM files ORDER BY id"), (QStringList{"1", "2"}));
}

TEST_F(RegistrationTest, CaptureModeSensitiveRequestWithoutFilesOrChecklist) {
    IntakeRequest req = request();
    req.type_key = "custom";
    req.type_label = "その他";
    // With no counterparty the folder name ends after the type label, without a trailing
    // underscore.
    req.counterparty = "";
    req.is_sensitive = true;
    req.has_dpa = true;
    // With an empty form the DPA flag adds no items, so request_items stays empty although has_dpa
    // is set.
    cfg.dynamic_forms = Json::object();
    // The year and the deadline's first day come from the same date.
    const IntakeResult res = register_request(req, cfg, "op", QDate(2026, 12, 31));
    EXPECT_EQ(res.request_id, "VQ-2026-000001");
    EXPECT_EQ(res.folder_path, cfg.storage_root_legal_only + "/VQ-2026-000001_その他");
    // No session is set, so requester and owner department are null. The date 2027-01-08 is the
    // fifth working day after Thursday 31 December 2026, leaving out 1 January and the weekend,
    // while the number still carries the year 2026.
    EXPECT_EQ(rows("SELECT eta_date, is_sensitive, requester_user_id IS NULL, "
                   "owner_department_id IS NULL FROM requests"),
              QStringList{"2027-01-08|1|1|1"});
    EXPECT_EQ(count("request_items"), 0);
    EXPECT_EQ(rows("SELECT detail FROM audit_log"),
              QStringList{"type=custom, sensitive=True, dpa=True"});
    // The snapshot must exist and be empty. A missing one would compare unequal, since the loaded
    // value is an optional.
    EXPECT_EQ(load_snapshot(res.folder_path + "/90_Log"), FileHashes{});
    EXPECT_EQ(tree(cfg.storage_root_general), QStringList{});
}

TEST_F(RegistrationTest, DpaItemsOfATypeWithoutChecklistStartAtZero) {
    // This user belongs to no department, so the requester id is stored while the owner department
    // stays null.
    varrow::access::set_current_session(make_session(5, {RoleCode::REQUESTER}));
    IntakeRequest req = request();
    req.type_key = "unknown_type";
    req.has_dpa = true;
    register_request(req, cfg, "op", may_day);
    EXPECT_EQ(rows("SELECT item_key, sort_order FROM request_items ORDER BY sort_order"),
              (QStringList{"dpa_scope|0", "dpa_item_1|1"}));
    EXPECT_EQ(rows("SELECT requester_user_id, owner_department_id IS NULL FROM requests"),
              QStringList{"5|1"});
}

TEST_F(RegistrationTest, AUserWithoutTheRequesterRoleIsRefusedBeforeAnythingIsWritten) {
    varrow::access::User approver;
    approver.login_id = "approver1";
    // The approver is stored first so that the session carries the id of an existing user.
    const qint64 id = varrow::access::UserRepo::insert(cfg, approver);
    varrow::access::set_current_session(make_session(id, {RoleCode::APPROVER}));
    EXPECT_THROW(register_request(request({make_file("x.pdf", "x")}), cfg, "op", may_day),
                 varrow::access::PermissionDenied);
    expect_nothing_stored();
    // The refusal is recorded in auth_audit_logs, apart from the audit_log table that has to stay
    // empty.
    EXPECT_EQ(rows("SELECT event_type FROM auth_audit_logs"),
              QStringList{"unauthorized_access_denied"});
}

TEST_F(RegistrationTest, BadInputIsRefusedWithItsMessageAndLeavesNothing) {
    cfg.max_file_size_mb = 1;
    const QString ok = make_file("ok.pdf", "fine");
    // The limit itself is allowed: 1 MB counts as 1048576 bytes, which passes, and the "size" case
    // below is refused with one byte more.
    const QString at_limit = make_file("limit.pdf", QByteArray(1048576, 'x'));
    EXPECT_NO_THROW(check_attachment(cfg, at_limit));
    struct Case {
        const char* what;
        QStringList files;
        QString counterparty;
        QString message;
    };
    // The "missing" case puts a good file first, so a refusal at the second file must also leave
    // no copy of the first. In the extension messages the ending is shown in lower case with its
    // dot, or as nothing when the name has none.
    std::vector<Case> cases = {
        {"missing",
         {ok, path("gone.pdf")},
         "ACME",
         "指定ファイルが見つかりません: " + path("gone.pdf")},
        {"extension",
         {make_file("tool.EXE", "MZ")},
         "ACME",
         "許可されていないファイル形式です: .exe"},
        {"no extension", {make_file("README", "x")}, "ACME", "許可されていないファイル形式です: "},
        {"size",
         {make_file("big.pdf", QByteArray(1048577, 'x'))},
         "ACME",
         "ファイルサイズが上限 (1MB) を超えています: big.pdf"},
    };
    // Root may read a file whatever its permissions say, so this case can fail as expected only
    // for other users.
    if (geteuid() != 0) {
        const QString locked = make_file("locked.pdf", "secret");
        QFile::setPermissions(locked, QFileDevice::WriteOwner);
        // An empty message here means that just the kind of exception is checked, not its text.
        cases.push_back({"unreadable", {locked}, "ACME", ""});
    }
    for (const Case& c : cases) {
        IntakeRequest req = request(c.files);
        try {
            register_request(req, cfg, "op", may_day);
            ADD_FAILURE() << c.what << ": no error";
        } catch (const AttachmentRejected& e) {
            if (!c.message.isEmpty()) EXPECT_EQ(e.message(), c.message) << c.what;
        }
        // The check runs after each case, so leftovers are reported at the input that caused them
        // and cannot be hidden by a later one.
        expect_nothing_stored();
    }

    // A root so deep that the case folder cannot be kept within the budget.
    cfg.storage_root_general = path("general/" + QString(190, u'd'));
    // The folder name of 190 characters is still one that the file system accepts, so the root can
    // be made and the refusal comes from the path budget of the registration.
    QDir().mkpath(cfg.storage_root_general);
    try {
        register_request(request({ok}), cfg, "op", may_day);
        ADD_FAILURE() << "path: no error";
    } catch (const PathTooLongError& e) {
        // The middle of the message holds a length that varies with the temporary folder, so only
        // its beginning and end are compared.
        EXPECT_TRUE(e.message().startsWith("パスが長すぎます (")) << e.message();
        EXPECT_TRUE(e.message().endsWith(" 文字)。件名または相手方名を短くしてください。"));
    }
    expect_nothing_stored();
    EXPECT_EQ(tree(cfg.storage_root_general), QStringList{});
}

TEST_F(RegistrationTest, AFailedTransactionRemovesWhatItPlaced) {
    const QString a = make_file("src/a.pdf", "aaa");
    // The trigger makes the insert into audit_log fail, which breaks the registration inside its
    // transaction. The rows then have to be rolled back and the files already placed have to be
    // removed.
    with_retry(cfg, [](Connection& db) {
        db.exec(
            "CREATE TRIGGER refuse_audit BEFORE INSERT ON audit_log "
            "BEGIN SELECT RAISE(ABORT, 'audit refused'); END");
    });
    EXPECT_THROW(register_request(request({a, a}), cfg, "op", may_day), SQLite::Exception);
    expect_nothing_stored();  // no case folder, no copy, no staging folder
    // The source has to survive a failed registration, so attachments must be copied and not
    // moved.
    EXPECT_EQ(read_all(a), "aaa");
}

TEST_F(RegistrationTest, ALeftoverFolderOfTheNewNumberIsMovedAsideNotAdopted) {
    // What a crash between the copies and the commit leaves: a folder under the number that
    // the next registration gets again.
    const QString folder = cfg.storage_root_general + "/VQ-2026-000001_秘密保持契約_ACME";
    // No row and no sequence entry goes with this folder, so the next registration is given number
    // 1 and meets the folder under its own name.
    make_file("general/VQ-2026-000001_秘密保持契約_ACME/00_Request/a.pdf", "partial copy");
    const QString a = make_file("src/a.pdf", "aaa");

    varrow::util::LogCapture log;
    const IntakeResult res = register_request(request({a}), cfg, "op", may_day);
    EXPECT_EQ(res.request_id, "VQ-2026-000001");
    EXPECT_EQ(res.folder_path, folder);
    EXPECT_EQ(res.stored_files[0].stored_name, "a.pdf");
    EXPECT_EQ(read_all(folder + "/00_Request/a.pdf"), "aaa");
    EXPECT_EQ(*load_snapshot(folder + "/90_Log"), (FileHashes{{"a.pdf", sha("aaa")}}));

    // Sorted by name, the plain folder name comes before the same name followed by ".orphan-", so
    // entries[0] is the new case and entries[1] the folder moved aside.
    const QStringList entries =
        QDir(cfg.storage_root_general).entryList(QDir::Dirs | QDir::NoDotAndDotDot, QDir::Name);
    ASSERT_EQ(entries.size(), 2) << entries.join(", ").toStdString();
    const QString orphan = cfg.storage_root_general + "/" + entries[1];
    EXPECT_TRUE(QRegularExpression("^VQ-2026-000001_秘密保持契約_ACME\\.orphan-\\d{14}$")
                    .match(entries[1])
                    .hasMatch())
        << entries[1];
    // Nothing of the old folder is lost, and the warning names where it went.
    EXPECT_EQ(tree(orphan), (QStringList{"00_Request", "00_Request/a.pdf"}));
    EXPECT_EQ(read_all(orphan + "/00_Request/a.pdf"), "partial copy");
    EXPECT_TRUE(log.contains("[WARNING] folder_manager: ")) << log.lines().join("\n");
    EXPECT_TRUE(log.contains(orphan));
}

TEST_F(RegistrationTest, CopiesAreMadeBeforeTheWriteLockAndReusedAcrossItsRetries) {
    const QByteArray content(4 * 1024 * 1024, 'z');
    const QString a = make_file("src/a.pdf", content);
    // Each attempt waits up to 20 ms for the lock, so twelve last about 240 ms. That outlives the
    // 100 ms for which the lock is still held after the copy has been seen.
    cfg.retry_max_attempts = 12;
    cfg.retry_base_wait_sec = 0.002;
    set_lock_wait_ms_for_tests(20);

    // Another user holds the write lock until the whole copy lies in the staging folder;
    // a registration that copied under the lock would never get there.
    auto holder = get_connection(cfg);
    // BEGIN IMMEDIATE takes SQLite's write lock at once, without waiting for a first write, so the
    // registration finds it held from the start.
    holder->exec("BEGIN IMMEDIATE");
    std::atomic<bool> saw_staged{false};
    std::thread other([&] {
        const QString staging = cfg.storage_root_general + "/.staging";
        QElapsedTimer t;
        t.start();
        // The staging folder may not exist yet; the iterator then finds nothing and the loop looks
        // again. After ten seconds it gives up, so the lock is released and the test ends even if
        // no copy ever appears.
        while (!saw_staged && t.elapsed() < 10000) {
            QDirIterator it(staging, QDir::Files, QDirIterator::Subdirectories);
            while (it.hasNext()) {
                it.next();
                // A file of the full size means that the copy is complete; a partly written one is
                // smaller and is passed over.
                if (it.fileInfo().size() == content.size()) saw_staged = true;
            }
            QThread::msleep(2);
        }
        QThread::msleep(100);  // a few more refused attempts
        // The connection is used by this thread until the join and by the test body again only
        // after it, so the two do not use it at the same time.
        holder->exec("COMMIT");
    });
    varrow::util::LogCapture log;
    IntakeResult res;
    // An exception must not leave the test here, because destroying a std::thread that has not
    // been joined ends the whole process.
    EXPECT_NO_THROW(res = register_request(request({a}), cfg, "op", may_day));
    other.join();
    // The lock wait is set outside cfg and would carry over into later tests, so it is put back
    // after each use.
    set_lock_wait_ms_for_tests(10000);
    EXPECT_TRUE(saw_staged);
    EXPECT_GE(log.count("DB locked (attempt"), 1);
    EXPECT_EQ(read_all(res.folder_path + "/00_Request/a.pdf"), content);
    EXPECT_EQ(rows("SELECT sha256 FROM files"), QStringList{sha(content)});
    // Success removes the staging folder itself, not just the copies inside it.
    EXPECT_FALSE(QFileInfo::exists(cfg.storage_root_general + "/.staging"));

    // When the lock never comes free, the staged copies go too.
    holder->exec("BEGIN IMMEDIATE");
    cfg.retry_max_attempts = 2;
    set_lock_wait_ms_for_tests(20);
    // The holder keeps the lock this time, so both attempts fail and the registration ends without
    // having opened a transaction that could be rolled back. The staged copy still has to be
    // cleared away.
    EXPECT_THROW(register_request(request({a}), cfg, "op", may_day), DBRetryExhausted);
    set_lock_wait_ms_for_tests(10000);
    holder->exec("ROLLBACK");
    EXPECT_EQ(count("requests"), 1);
    // The folder of the first, successful registration is the one entry left, with hidden entries
    // counted as well.
    EXPECT_EQ(QDir(cfg.storage_root_general)
                  .entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
              QStringList{QFileInfo(res.folder_path).fileName()});
}

TEST_F(RegistrationTest, ForbiddenCharactersAndReservedNamesAreMadeSafe) {
    IntakeRequest req = request({make_file("CON.pdf", "c"), make_file("x/aux.Docx", "a")});
    // Each forbidden character becomes one underscore: "<" gives the first, and ">" and "|"
    // together give the double one in A_B__C.
    req.counterparty = "A<B>|C";
    const IntakeResult res = register_request(req, cfg, "op", may_day);
    EXPECT_EQ(QFileInfo(res.folder_path).fileName(), "VQ-2026-000001_秘密保持契約_A_B__C");
    // CON and AUX are device names on Windows, whatever their case and extension, so the stored
    // name gets an underscore before the extension. The original name is kept unchanged in its own
    // column.
    EXPECT_EQ(rows("SELECT original_name, stored_name FROM files ORDER BY id"),
              (QStringList{"CON.pdf|CON_.pdf", "aux.Docx|aux_.docx"}));
}

TEST_F(RegistrationTest, AttachesTheDefaultWorkflowPastItsDraftStepWhenSwitchedOn) {
    register_request(request(), cfg, "op", may_day);
    EXPECT_EQ(count("case_workflow_instances"), 0);  // off by default

    varrow::workflow::RuntimeSettingsChange on;
    on.auto_attach_enabled = true;
    varrow::workflow::WorkflowRuntimeSettingsRepo::update(cfg, on);
    // The session is set so that the workflow log has a user to name; id 5 is expected as the
    // actor of both entries.
    varrow::access::set_current_session(make_session(5, {RoleCode::REQUESTER}));
    const IntakeResult res = register_request(request(), cfg, "op", may_day);
    // Workflows are tied to the numeric row id of the case, not to the VQ number, so the id is
    // looked up first.
    const qint64 row =
        *readonly(cfg, [&](Connection& db) { return RequestRepo::get_row_id(db, res.request_id); });
    const auto inst = varrow::workflow::get_instance_by_case(cfg, row);
    ASSERT_TRUE(inst.has_value());
    EXPECT_EQ(varrow::workflow::get_current_step(cfg, inst->id)->step_key, "legal_review");
    // The draft step is passed by a logged submit and not left out silently, so the log holds the
    // creation first and then the submit with its explaining comment.
    EXPECT_EQ(
        rows(QStringLiteral("SELECT action_type, actor_user_id, comment FROM case_workflow_logs "
                            "WHERE workflow_instance_id = %1 ORDER BY id")
                 .arg(inst->id)),
        (QStringList{"instance_created|5|",
                     "submit|5|Tamblin 登録時に DRAFT ステップを自動スキップ"}));
}
