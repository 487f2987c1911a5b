// The setup wizard's rules without widgets: the tests of every step in their order, the probe,
// applying the storage settings only when they changed, and the finishing transaction.
#include "ui/shell/setup_wizard_model.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include "access/auth_repository.h"
#include "access/password.h"
#include "entry_fixture.h"
#include "support/qt_print.h"
#include "util/logging.h"

using namespace varrow;
using namespace varrow::ui;
namespace vt = varrow::testing;

namespace {

// Makes the test folder the working folder, so that the relative name "a" and path("a") mean the
// same place. The base fixture is set up first and torn down last.
class SetupModelTest : public vt::EntryDbTest {
  protected:
    void SetUp() override {
        EntryDbTest::SetUp();
        old_cwd = QDir::currentPath();
        QDir::setCurrent(dir.path());
    }
    void TearDown() override {
        QDir::setCurrent(old_cwd);
        EntryDbTest::TearDown();
    }
    // Takes the database path as configured, not the resolved one, which would be filled in from
    // the general folder when the setting is empty.
    StorageValues current() const {
        return {cfg.storage_root_general, cfg.storage_root_legal_only, cfg.db_path};
    }
    // Sorted, so that the expected lists do not depend on the order in which the repository
    // returns its rows.
    QStringList department_codes() {
        QStringList out;
        for (const auto& d : access::DepartmentRepo::list_all(cfg)) out << d.department_code;
        out.sort();
        return out;
    }

    QString old_cwd;
};

TEST_F(SetupModelTest, StartsFromTheConfigurationOrTheHomeFolders) {
    const SetupWizardModel m(cfg);
    EXPECT_EQ(m.initial_storage(), current());
    EXPECT_EQ(m.last_applied(), current());
    EXPECT_EQ(m.step(), 1);
    EXPECT_EQ(m.step_indicator(), "Step 1 / 4");
    QStringList depts;
    // Packs each department into one string for a readable comparison: code, name, then + when
    // ticked and - when not.
    for (const auto& d : m.departments()) depts << d.code + ":" + d.name + (d.ticked ? "+" : "-");
    EXPECT_EQ(depts, QStringList({"sales:営業部+", "legal:法務部+", "planning:経営企画部+",
                                  "audit:監査部+"}));

    // With nothing configured the model proposes folders under the home folder, but last_applied
    // stays empty: a proposal does not count as applied.
    const SetupWizardModel fresh{intake::AppConfig{}};
    EXPECT_EQ(fresh.initial_storage().general,
              QDir::toNativeSeparators(QDir::homePath() + "/Documents/Varrow/General"));
    EXPECT_EQ(fresh.initial_storage().legal,
              QDir::toNativeSeparators(QDir::homePath() + "/Documents/Varrow/Confidential"));
    EXPECT_EQ(fresh.last_applied(), StorageValues{});
}

TEST_F(SetupModelTest, StorageTestsInTheirOrder) {
    // No folder can be created below a plain file. This gives a path that is refused without
    // relying on permissions, which an account with full rights would pass.
    QFile plain(path("plain_file"));
    ASSERT_TRUE(plain.open(QIODevice::WriteOnly));
    plain.close();
    const QString a = path("a"), b = path("b");
    const QString blocked = path("plain_file/sub");
    struct Case {
        StorageValues v;
        int max;
        QString message;
    };
    // Each failing row passes the tests that come before its own: blank, same folder, length, then
    // writing, with general before legal before database. The length rows build their limits from
    // the real paths: if a and b have 40 characters each, the first uses limit 39 and expects
    // 40/39, the second has 42 characters against limit 41. The last row shows that surrounding
    // spaces are removed, and its probe makes the db folder looked for below.
    const Case cases[] = {
        {{"  ", b, ""}, 240, "一般案件の保存フォルダを指定してください。"},
        {{a, "", ""}, 240, "機密案件の保存フォルダを指定してください。"},
        // The same folder written two ways: relative to the working folder and absolute.
        {{"a", a + "/", ""}, 240, "一般案件と機密案件は別フォルダを指定してください。"},
        {{"x/../a", a, ""}, 240, "一般案件と機密案件は別フォルダを指定してください。"},
        {{a, b, ""},
         a.size() - 1,
         QString("一般案件フォルダのパスが長すぎます（%1/%2 文字）。")
             .arg(a.size())
             .arg(a.size() - 1)},
        {{a, b + "bb", ""},
         b.size() + 1,
         QString("機密案件フォルダのパスが長すぎます（%1/%2 文字）。")
             .arg(b.size() + 2)
             .arg(b.size() + 1)},
        {{a, b, path("db/long_name.db")},
         b.size() + 1,
         QString("データベース保存先のパスが長すぎます（%1/%2 文字）。")
             .arg(path("db/long_name.db").size())
             .arg(b.size() + 1)},
        {{blocked, b, ""}, 240, "一般案件フォルダに書き込めません: " + blocked},
        {{a, blocked, ""}, 240, "機密案件フォルダに書き込めません: " + blocked},
        {{a, b, blocked + "/t.db"}, 240, "データベース保存先に書き込めません: " + blocked},
        {{" " + a + " ", b, path("db/t.db")}, 240, ""},
    };
    for (const Case& c : cases)
        EXPECT_EQ(SetupWizardModel::validate_storage(c.v, c.max), c.message)
            << c.v.general.toStdString() << " | " << c.v.legal.toStdString();
    // Exactly at the limit passes.
    EXPECT_EQ(SetupWizardModel::validate_storage({a, b, ""}, std::max(a.size(), b.size())), "");
    // The probe leaves its folders and no probe file.
    EXPECT_TRUE(QFileInfo(path("db")).isDir());
    EXPECT_FALSE(QFile::exists(QDir(a).filePath(".varrow_write_probe")));

    // Run again without the disk, a refused folder stands while it is typed; nothing is made.
    SetupWizardModel m(cfg);
    const QString refused = "一般案件フォルダに書き込めません: " + blocked;
    // This call touches the disk and has to come first, because the refusal that recheck_storage
    // repeats on the next line was found here.
    EXPECT_EQ(m.check_storage({blocked, b, ""}, 240), refused);
    EXPECT_EQ(m.recheck_storage({blocked, b, ""}, 240), refused);
    // A folder that was not refused before passes without a probe, while the length is still
    // tested, as the next check shows with limit 10.
    EXPECT_EQ(m.recheck_storage({path("fresh"), b, ""}, 240), "");
    EXPECT_EQ(
        m.recheck_storage({path("fresh"), b, ""}, 10),
        QString("一般案件フォルダのパスが長すぎます（%1/10 文字）。").arg(path("fresh").size()));
    EXPECT_FALSE(QFileInfo::exists(path("fresh")));
}

TEST_F(SetupModelTest, CompanyDepartmentAndAdministratorTests) {
    // The limit counts characters, not bytes: 200 of these are 600 bytes in UTF-8 and still pass.
    EXPECT_EQ(SetupWizardModel::validate_company(QString(200, QChar(u'社'))).message, "");
    EXPECT_FALSE(SetupWizardModel::validate_company(QString(200, QChar(u'社'))).ask_empty);
    EXPECT_EQ(SetupWizardModel::validate_company(QString(201, QChar(u'社'))).message,
              "会社名は 200 文字以内で入力してください。");
    // A blank name is not an error. The message stays empty and ask_empty tells the caller to ask
    // whether to go on without a name.
    EXPECT_TRUE(SetupWizardModel::validate_company("   ").ask_empty);
    EXPECT_EQ(SetupWizardModel::validate_company("   ").message, "");

    SetupWizardModel m(cfg);
    EXPECT_EQ(m.validate_departments(), "");
    // departments() hands out the model's own list, so unticking through the reference is what
    // validate_departments then sees.
    for (auto& d : m.departments()) d.ticked = false;
    EXPECT_EQ(m.validate_departments(), "部署を 1 つ以上選択してください。");

    struct Case {
        AdminValues v;
        QString message;
    };
    // The fourth row is both too short and mismatched, and the length is reported first. In the
    // fifth only a trailing space differs, so passwords are compared exactly, whereas a login ID
    // of spaces counts as blank. Exactly 8 characters pass.
    const Case cases[] = {
        {{" ", "admin", "12345678", "12345678"}, "表示名を入力してください。"},
        {{"管理者", "  ", "12345678", "12345678"}, "ログインIDを入力してください。"},
        {{"管理者", "admin", "1234567", "1234567"}, "パスワードは 8 文字以上で入力してください。"},
        {{"管理者", "admin", "1234567", "x"}, "パスワードは 8 文字以上で入力してください。"},
        {{"管理者", "admin", "12345678", "12345678 "},
         "パスワードが一致しません。もう一度入力してください。"},
        {{"管理者", "admin", "12345678", "12345678"}, ""},
    };
    for (const Case& c : cases) EXPECT_EQ(SetupWizardModel::validate_admin(c.v), c.message);
}

TEST_F(SetupModelTest, UnchangedStorageWritesNothing) {
    SetupWizardModel m(cfg);
    const QString before = config_text();
    int replaced = 0;
    // The leading space must not count as a change. The callback is how a new configuration
    // reaches the caller, so a count of 0 means that nothing was handed over.
    EXPECT_EQ(
        m.apply_storage(cfg, {" " + cfg.storage_root_general, cfg.storage_root_legal_only, ""},
                        [&](const intake::AppConfig&) { ++replaced; }),
        "");
    EXPECT_EQ(replaced, 0);
    EXPECT_EQ(config_text(), before);
    EXPECT_FALSE(QFile::exists(config_file + ".bak"));
}

TEST_F(SetupModelTest, ChangedStorageIsSavedReloadedAndGetsADatabase) {
    SetupWizardModel m(cfg);
    const StorageValues next{path("new/general"), path("new/legal"), ""};
    // Holds a copy of what the callback received. Staying empty means the callback did not run,
    // which the second call below relies on.
    std::optional<intake::AppConfig> installed;
    // Created before the call so that the line written while applying is captured.
    varrow::util::LogCapture log;
    ASSERT_EQ(m.apply_storage(cfg, next, [&](const intake::AppConfig& c) { installed = c; }), "");
    ASSERT_TRUE(installed);
    EXPECT_EQ(installed->storage_root_general, path("new/general"));
    EXPECT_EQ(installed->storage_root_legal_only, path("new/legal"));
    // Without a database file it lies in the general folder.
    EXPECT_EQ(installed->resolved_db_path(), path("new/general/tamblin.db"));
    EXPECT_TRUE(config_text().contains(path("new/general")));
    // Opens the new file directly to see that applying also created the schema, not just an empty
    // database.
    auto db = intake::open_database(path("new/general/tamblin.db"));
    EXPECT_TRUE(intake::table_exists(*db, "users"));
    EXPECT_TRUE(intake::table_exists(*db, "requests"));
    // This remembered value is what the next call compares with; because it equals next, that call
    // neither saves nor calls back.
    EXPECT_EQ(m.last_applied(), next);
    EXPECT_TRUE(log.contains("保存先を適用: general=" + path("new/general") +
                             ", legal=" + path("new/legal") + ", db="));

    // Going on again with the same values does nothing more.
    installed.reset();
    EXPECT_EQ(m.apply_storage(cfg, next, [&](const intake::AppConfig& c) { installed = c; }), "");
    EXPECT_FALSE(installed);
}

TEST_F(SetupModelTest, AFailedSaveKeepsTheFileAndDoesNotApply) {
    SetupWizardModel m(cfg);
    const QString before = config_text();
    cfg.legal_users.clear();  // save_config refuses an invalid configuration
    bool replaced = false;
    const QString message = m.apply_storage(cfg, {path("n/g"), path("n/l"), ""},
                                            [&](const intake::AppConfig&) { replaced = true; });
    EXPECT_TRUE(message.startsWith("設定の保存に失敗しました: ")) << message;
    EXPECT_FALSE(replaced);
    EXPECT_EQ(config_text(), before);
    // last_applied moves only after a successful save. If it moved on failure, a retry with the
    // same values would be taken for unchanged and skipped.
    EXPECT_NE(m.last_applied().general, path("n/g"));
    // The loaded configuration holds the new paths already; the next try saves again.
    EXPECT_EQ(cfg.storage_root_general, path("n/g"));
}

TEST_F(SetupModelTest, FinishWritesEverythingInOneTransaction) {
    // Stored through the fixture straight into the database, before the model exists, so finalize
    // meets a department code that is already taken.
    add_department("legal", "法務部");  // already stored: skipped, still listed
    SetupWizardModel m(cfg);
    // The index follows the model's order seen in the first test: sales 0, legal 1, planning 2,
    // audit 3.
    m.departments()[2].ticked = false;       // planning
    // Two different calls: this one adds the entry to the model's list, the fixture's call on the
    // next line puts the row into the database.
    m.add_department("dept_001", "総務部");  // made by the add dialog, stored already
    add_department("dept_001", "総務部");

    varrow::util::LogCapture log;
    // Display name, login ID and company are padded to show that they are stored trimmed. The
    // password has a space inside and must later verify with that space.
    const FinishResult r =
        m.finalize(cfg, {" 管理者 ", " admin ", "pass word", "pass word"}, " 株式会社テスト ");
    ASSERT_TRUE(r.done) << r.message;
    EXPECT_TRUE(r.company_saved);
    EXPECT_TRUE(log.contains("部署 legal は既に存在 — スキップ"));
    EXPECT_TRUE(log.contains("初回セットアップ完了: admin=admin"));

    // Planning was unticked and is absent. The other three ticked defaults and the added
    // department are present, each once.
    EXPECT_EQ(department_codes(), QStringList({"audit", "dept_001", "legal", "sales"}));
    const auto admin = access::UserRepo::get_by_login_id(cfg, "admin");
    ASSERT_TRUE(admin);
    EXPECT_EQ(admin->display_name, "管理者");
    EXPECT_FALSE(admin->force_password_change);
    EXPECT_TRUE(access::verify_password("pass word", admin->password_hash, admin->password_salt));
    // Builds the session from the stored rows, which shows that the role was linked to the new
    // user and not just returned by finalize.
    const auto session = access::build_session(cfg, *admin);
    EXPECT_EQ(session.role_codes, QStringList{"system_admin"});
    EXPECT_EQ(session.primary_role, "system_admin");
    EXPECT_FALSE(access::needs_setup(cfg));
    // Four departments are listed because four were ticked or added, but legal and dept_001
    // existed before, so only the remaining two count as created. Both lists keep the model's
    // order.
    EXPECT_EQ(
        audit_events(true),
        QStringList{QString::number(admin->id) +
                    "|setup_completed|{\"company\": \"株式会社テスト\", \"departments\": "
                    "[\"営業部\", \"法務部\", \"監査部\", \"総務部\"], \"created_departments\": "
                    "[\"営業部\", \"監査部\"]}"});
    // The name has to arrive in both places: in the loaded configuration for the running program
    // and in the file for the next start.
    EXPECT_EQ(cfg.company_name, "株式会社テスト");
    EXPECT_TRUE(config_text().contains("株式会社テスト"));
}

TEST_F(SetupModelTest, ATakenLoginIdStopsWithNothingWritten) {
    // Any account holding the login ID blocks it, whatever its role; this one is not an
    // administrator.
    add_account("admin", "whatever1", {"legal"});
    const SetupWizardModel m(cfg);
    const FinishResult r = m.finalize(cfg, {"管理者", "admin", "12345678", "12345678"}, "");
    EXPECT_FALSE(r.done);
    EXPECT_EQ(r.message, "ログインID「admin」は既に使用されています。別のIDを指定してください。");
    // The default departments are ticked, so a run that got as far as keeping its inserts would
    // leave rows here.
    EXPECT_EQ(count_rows("departments"), 0);
    EXPECT_TRUE(audit_events().isEmpty());
}

TEST_F(SetupModelTest, AFailedTransactionLeavesNothing) {
    // Without its table the audit entry cannot be written, so the transaction fails for a reason
    // that the input checks cannot catch.
    intake::with_retry(
        cfg, [](intake::Connection& db) { varrow::util::exec(db, "DROP TABLE auth_audit_logs"); });
    const SetupWizardModel m(cfg);
    const QString before = config_text();
    const FinishResult r = m.finalize(cfg, {"管理者", "admin", "12345678", "12345678"}, "会社");
    EXPECT_FALSE(r.done);
    EXPECT_TRUE(r.message.startsWith("エラーが発生しました: ")) << r.message;
    // Departments, users and roles are all counted, because a partial commit could leave rows in
    // one table and not in another.
    EXPECT_EQ(count_rows("departments"), 0);
    EXPECT_EQ(count_rows("users"), 0);
    EXPECT_EQ(count_rows("user_roles"), 0);
    // A company name was given, so the unchanged file shows that the name is not saved when the
    // transaction fails.
    EXPECT_EQ(config_text(), before);
}

}  // namespace
