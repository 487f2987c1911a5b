#pragma once
// A temporary storage root with both databases at the current schema, the engine pointed at
// the temporary engine file, and helpers for sessions, files and row dumps.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include "access/auth_migration.h"
#include "access/auth_models.h"
#include "access/auth_service.h"
#include "engine/core/database.h"
#include "engine/core/settings.h"
#include "intake/db.h"
#include "intake/migrate_db.h"
#include "support/intake_fixture.h"
#include "support/qt_print.h"
#include "util/sql.h"

namespace varrow::testing {

// Both databases brought to the current schema; the engine store aimed at cfg's engine file.
inline void prepare_databases(const intake::AppConfig& cfg) {
    intake::init_db(cfg);
    intake::run_migration(cfg);
    access::run_auth_migration(cfg);
    qputenv("APP_ENV", "test");  // no SQL echo
    engine::reset_engine_store_for_tests();
    engine::init_engine_database(cfg);
}

// One database and one storage root that child processes of a test share, with the retry
// settings at their defaults.
inline intake::AppConfig shared_process_config(const QString& dir) {
    intake::AppConfig cfg;
    cfg.storage_root_general = QDir(dir).filePath("general");
    cfg.storage_root_legal_only = QDir(dir).filePath("legal_only");
    cfg.db_path = QDir(dir).filePath("db/tamblin.db");
    cfg.legal_users = {"legal1"};
    cfg.contract_types = intake::builtin_contract_types();
    return cfg;
}

// The same, with both storage roots made and both databases at the current schema.
inline intake::AppConfig shared_process_databases(const QString& dir) {
    intake::AppConfig cfg = shared_process_config(dir);
    QDir().mkpath(cfg.storage_root_general);
    QDir().mkpath(cfg.storage_root_legal_only);
    prepare_databases(cfg);
    return cfg;
}

inline access::UserSession make_session(qint64 user_id, const QStringList& roles,
                                        const QList<qint64>& departments = {}) {
    access::UserSession s;
    s.user_id = user_id;
    s.login_id = QStringLiteral("user%1").arg(user_id);
    s.display_name = QStringLiteral("利用者%1").arg(user_id);
    s.role_codes = roles;
    s.primary_role = roles.isEmpty() ? QString() : roles.first();
    s.department_ids = departments;
    s.is_system_admin = roles.contains(access::RoleCode::SYSTEM_ADMIN);
    return s;
}

class IntakeDbTest : public TempConfigTest {
  protected:
    void SetUp() override {
        TempConfigTest::SetUp();
        access::clear_current_session();
        // The databases beside, not inside, the storage roots, so the roots show only case folders.
        cfg.db_path = path("db/tamblin.db");
        prepare_databases(cfg);
    }
    void TearDown() override {
        access::clear_current_session();
        engine::reset_engine_store_for_tests();
    }

    // Writes a file with the given bytes under the temporary folder; returns its path.
    QString make_file(const QString& rel, const QByteArray& content) const {
        const QString p = path(rel);
        QDir().mkpath(QFileInfo(p).absolutePath());
        QFile f(p);
        EXPECT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(content);
        return p;
    }

    // Each row as "a|b|c", in the query's order.
    QStringList rows(const QString& sql) const {
        return intake::readonly(cfg, [&](intake::Connection& db) {
            QStringList out;
            SQLite::Statement st(db, sql.toStdString());
            while (st.executeStep()) {
                QStringList cols;
                for (int i = 0; i < st.getColumnCount(); ++i) cols << util::col_text(st, i);
                out << cols.join(u'|');
            }
            return out;
        });
    }
    qint64 count(const QString& table) const {
        return rows(QStringLiteral("SELECT COUNT(*) FROM %1").arg(table)).value(0).toLongLong();
    }
};

}  // namespace varrow::testing
