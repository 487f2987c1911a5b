#pragma once
// An intake database with an administrator logged in, departments, cases and workflow
// instances when a test adds them, and the sqlite3 client's view of what was written.
#include <QProcess>

#include "access/auth_repository.h"
#include "access/auth_service.h"
#include "home/home_fixture.h"

namespace varrow::testing {

class AdminDbTest : public HomeDbTest {
  protected:
    void SetUp() override {
        HomeDbTest::SetUp();
        sales = add_department("dept_001", "営業部");
        legal = add_department("dept_002", "法務部");
        admin = add_user("admin", "管理者", {{"system_admin", std::nullopt}});
        access::set_current_session(admin);
    }

    // Rows as the sqlite3 client prints them ("|" between columns), one per line.
    QStringList sql(const QString& query) {
        QProcess p;
        p.start(QStringLiteral("sqlite3"), {cfg.resolved_db_path(), query});
        EXPECT_TRUE(p.waitForFinished(30000));
        EXPECT_EQ(p.exitCode(), 0) << p.readAllStandardError().toStdString();
        const QString out = QString::fromUtf8(p.readAllStandardOutput()).trimmed();
        return out.isEmpty() ? QStringList{} : out.split('\n');
    }

    // "event|detail" of the authentication events after the given id.
    QStringList events_after(qint64 id = 0) {
        return sql(QStringLiteral("SELECT event_type, event_detail_json FROM auth_audit_logs "
                                  "WHERE id > %1 ORDER BY id")
                       .arg(id));
    }
    qint64 last_event_id() {
        const QStringList r = sql(QStringLiteral("SELECT COALESCE(MAX(id), 0) FROM auth_audit_logs"));
        return r.isEmpty() ? 0 : r.first().toLongLong();
    }

    qint64 sales = 0;
    qint64 legal = 0;
    access::UserSession admin;
};

}  // namespace varrow::testing
