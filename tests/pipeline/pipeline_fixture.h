/*
 * Gives engine tests a session on a fresh database and short ways to fill and query it. The
 * session opens after the base set-up and is shared by the test and the code under test, so each
 * sees the other's writes.
 */
#pragma once
// A fresh engine database and storage root in a temporary folder, with an orchestrator on one
// open session.
#include <gtest/gtest.h>

#include "engine/core/settings.h"
#include "engine/engine_fixture.h"
#include "engine/layer2_orchestrator/orchestrator.h"
#include "support/qt_print.h"
#include "support/sql_rows.h"

namespace varrow::testing {

class PipelineTest : public EngineDbTest {
  protected:
    void SetUp() override {
        EngineDbTest::SetUp();
        engine::config().storage_root = path("storage");
        session = engine::SessionLocal();
    }
    void TearDown() override {
        // The session must go before the base class tears down the database it is open on.
        session.reset();
        EngineDbTest::TearDown();
    }
    QStringList rows(const QString& query) { return dump_rows(session->db(), query); }
    QString one(const QString& query) {
        const QStringList r = rows(query);
        // The marker keeps a query without rows apart from a row whose value is empty. Further
        // rows are ignored.
        return r.isEmpty() ? QStringLiteral("<no row>") : r.front();
    }
    engine::Case stored_case(const QString& case_id, const QString& status = "RECEIVED") {
        engine::Case c;
        c.case_id = case_id;
        c.case_name = QStringLiteral("件名 ") + case_id;
        c.status = status;
        engine::insert_record(session->db(), c);
        return c;
    }

    std::unique_ptr<engine::Session> session;
};

}  // namespace varrow::testing
