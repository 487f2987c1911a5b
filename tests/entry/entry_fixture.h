#pragma once
// What the entry-screen tests share: the consent record's folder redirected into a temporary
// folder, users with real password hashes, and a configuration file of the test's own, so that
// saving the configuration never touches another file.
#include <gtest/gtest.h>

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <optional>

#include "access/auth_repository.h"
#include "access/password.h"
#include "intake/config.h"
#include "support/host_system.h"
#include "support/scoped_env.h"
#include "support/shell_fixture.h"
#include "util/sql.h"

namespace varrow::testing {

// The consent record lives under the temporary folder for the test's lifetime: APPDATA on
// Windows, the home folder's .config elsewhere.
class ConsentFolderTest : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_TRUE(appdata.isValid());
        ASSERT_TRUE(QDir().mkpath(consent_base()));
    }
    // The folder that holds the record's folder "Varrow".
    QString consent_base() const {
        return on_windows() ? appdata.path() : QDir(appdata.path()).filePath(".config");
    }
    QString consent_folder() const { return QDir(consent_base()).filePath("Varrow"); }
    QString consent_file() const { return QDir(consent_folder()).filePath("eula_consent.json"); }
    void write_record(const QByteArray& bytes) {
        QDir().mkpath(consent_folder());
        QFile f(consent_file());
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(bytes);
    }

    QTemporaryDir appdata;
    ScopedEnv env{"APPDATA", appdata.path()};
    ScopedEnv home{"HOME", appdata.path()};
};

class EntryDbTest : public ShellDbTest {
  protected:
    void SetUp() override {
        ShellDbTest::SetUp();
        intake::reset_config_state_for_tests();
        config_file = path("tamblin_config.yaml");
        QFile f(config_file);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("storage_root_general: " + cfg.storage_root_general.toUtf8() +
                "\nstorage_root_legal_only: " + cfg.storage_root_legal_only.toUtf8() +
                "\nlegal_users: [legal1]\nretry_base_wait_sec: 0.01\nretry_max_attempts: 3\n");
        f.close();
        cfg = intake::load_config(config_file, true, false);
    }
    void TearDown() override {
        ShellDbTest::TearDown();
        intake::reset_config_state_for_tests();
    }

    // A user who signs in with the password; the first role is primary.
    access::User add_account(const QString& login_id, const QString& password,
                             const QStringList& roles, bool force_change = false,
                             bool active = true) {
        access::User u;
        u.login_id = login_id;
        u.display_name = login_id + QStringLiteral("さん");
        std::tie(u.password_hash, u.password_salt) = access::hash_password(password);
        u.force_password_change = force_change;
        u.is_active = active;
        u.id = access::UserRepo::insert(cfg, u);
        bool first = true;
        for (const QString& code : roles) {
            const auto role = access::RoleRepo::get_by_code(cfg, code);
            EXPECT_TRUE(role.has_value()) << code.toStdString();
            if (role) access::UserRoleRepo::grant(cfg, u.id, role->id, std::nullopt, first);
            first = false;
        }
        return *access::UserRepo::get_by_id(cfg, u.id);
    }

    int count_rows(const char* table) {
        return intake::readonly(cfg, [table](intake::Connection& db) {
            return static_cast<int>(
                util::scalar(db, QStringLiteral("SELECT COUNT(*) FROM ") + table)->toInt());
        });
    }

    QString config_text() const {
        QFile f(config_file);
        return f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()) : QString();
    }

    QString config_file;
};

}  // namespace varrow::testing
