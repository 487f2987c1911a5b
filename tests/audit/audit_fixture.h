/*
 * Gives audit tests a known starting state: the intake and engine databases set up by the base
 * fixture, and an audit clock held at one moment. The intake helpers go through intake_exec and
 * the engine helpers open a session of their own for each call, so nothing stays open between
 * calls. Rows are written without the services' rules, which lets a test store states that the
 * services would refuse. A test seeds its rows first, then breaks a table or the engine if it
 * wants to, and only then calls the code under test.
 */
#pragma once
// Both databases in a temporary folder with the audit clock fixed, and helpers that write the
// rows the audit services read straight into the tables.
#include <gtest/gtest.h>

#include "audit/audit_clock.h"
#include "engine/core/database.h"
#include "engine/core/tables.h"
#include "intake/db.h"
#include "intake/registration_fixture.h"
#include "util/sql.h"

namespace varrow::testing {

class AuditDbTest : public IntakeDbTest {
  protected:
    // A fixed moment: 2026-05-10 12:00 UTC.
    static QDateTime fixed_utc() { return QDateTime(QDate(2026, 5, 10), QTime(12, 0), Qt::UTC); }

    void SetUp() override {
        // The base fixture comes first and the clock is fixed on top of it; TearDown undoes the
        // two in reverse order.
        IntakeDbTest::SetUp();
        clock_ = std::make_unique<audit::ScopedAuditClock>(fixed_utc());
    }
    void TearDown() override {
        clock_.reset();
        IntakeDbTest::TearDown();
    }

    // Local wall-clock text of the fixed moment moved by secs, as the intake tables store it.
    static QString local_text(qint64 secs = 0, const char* fmt = "yyyy-MM-dd HH:mm:ss") {
        // The result depends on the machine's time zone: with secs 0 it is 2026-05-10 21:00:00 at
        // UTC+9. Tests should build their intake times with this helper instead of writing them
        // out.
        return fixed_utc().addSecs(secs).toLocalTime().toString(QString::fromLatin1(fmt));
    }

    void add_request(const QString& rid, const QString& status,
                     const QString& dept = QStringLiteral("営業部"),
                     const QString& requester = QStringLiteral("山田"),
                     const QString& type = QStringLiteral("nda"),
                     const std::optional<QString>& bottleneck = std::nullopt) {
        intake_exec(QStringLiteral("INSERT INTO requests (request_id, title, contract_type, "
                                   "requester_name, requester_dept, status, bottleneck_start, "
                                   "updated_at) VALUES (?, ?, ?, ?, ?, ?, ?, ?)"),
                    rid, QStringLiteral("件名") + rid, type, requester, dept, status, bottleneck,
                    local_text());
    }
    // Any pair of statuses is accepted, including transitions the rules forbid. A from of nullopt
    // and one of "" are different inputs, and tests use both.
    void add_history(const QString& rid, const std::optional<QString>& from, const QString& to,
                     const QString& at, const QString& by = QStringLiteral("法務一郎"),
                     const QString& comment = QString()) {
        intake_exec(QStringLiteral("INSERT INTO status_history (request_id, old_status, "
                                   "new_status, changed_by, comment, changed_at) VALUES (?, ?, ?, "
                                   "?, ?, ?)"),
                    rid, from, to, by, comment, at);
    }
    // Only the row is written; no file is created under the stored path. The area stays the same
    // whatever the kind.
    void add_file(const QString& rid, const QString& name, const QString& kind = "original",
                  int version = 1, const QString& at = QStringLiteral("2026-05-01 10:00:00")) {
        intake_exec(QStringLiteral("INSERT INTO files (request_id, original_name, stored_name, "
                                   "stored_path, area, kind, version, uploaded_by, uploaded_at) "
                                   "VALUES (?, ?, ?, ?, '00_Request', ?, ?, '山田', ?)"),
                    rid, name, name, QStringLiteral("/x/") + name, kind, version, at);
    }

    // The arguments fill the ? placeholders in order. A table name cannot be bound this way, so it
    // has to be part of the SQL text.
    template <typename... Args>
    void intake_exec(const QString& sql, const Args&... args) {
        intake::with_retry(cfg, [&](intake::Connection& db) { util::exec(db, sql, args...); });
    }

    // Adds only the engine's case; the intake request with the same id comes from add_request, and
    // a test may leave out either one.
    void add_engine_case(const QString& rid, const QString& status = QStringLiteral("RECEIVED")) {
        auto s = engine::SessionLocal();
        engine::Case c;
        c.case_id = rid;
        c.case_name = QStringLiteral("件名") + rid;
        c.status = status;
        engine::insert_record(s->db(), c);
    }
    // Always inserts, so calling it twice with the same version gives two rows that differ in
    // their row id.
    void add_memo(const QString& rid, int version, const QString& status, bool stale = false,
                  const QString& reason = QString()) {
        auto s = engine::SessionLocal();
        engine::CaseDecisionMemo m;
        m.case_id = rid;
        m.version_no = version;
        m.status = status;
        m.is_stale = stale;
        m.stale_reason = reason;
        engine::insert_record(s->db(), m);
    }
    // Stores the given user and time as they are, whereas save_approval_decision puts the
    // session's operator name in place of the user.
    void add_decision(const QString& rid, const QString& decision, const QDateTime& at_utc,
                      const QString& reason = QString(), const QString& user = "決裁者") {
        auto s = engine::SessionLocal();
        engine::ApprovalDecisionLog d;
        d.case_id = rid;
        d.decision = decision;
        d.reason = reason;
        d.user = user;
        d.timestamp = at_utc;
        engine::insert_record(s->db(), d);
    }
    // The check id tells several actions of one case apart; tag and label are fixed fillers.
    void add_gateway_action(const QString& rid, const QString& check, const QString& sales,
                            const QString& legal) {
        auto s = engine::SessionLocal();
        util::exec(s->db(),
                   QStringLiteral("INSERT INTO case_gateway_actions (case_id, check_id, tag_key, "
                                  "label, sales_status, legal_status) VALUES (?, ?, 't', 'l', ?, "
                                  "?)"),
                   rid, check, sales, legal);
    }
    // Points the engine at a file that cannot be opened.
    void make_engine_unreachable() {
        // Drops the current store before the path changes. SQLite can create a missing file but
        // not a missing folder, so opening the new path fails. Engine rows must be written before
        // this call.
        engine::reset_engine_store_for_tests();
        engine::config().db_path = path("missing/dir/varrow.db");
    }

  private:
    // Held by pointer so that the fixed time begins in SetUp and ends in TearDown, not with the
    // fixture object.
    std::unique_ptr<audit::ScopedAuditClock> clock_;
};

}  // namespace varrow::testing
