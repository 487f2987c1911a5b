#pragma once
// A fresh engine database in a temporary folder, with the process-wide store pointed at it.
#include <gtest/gtest.h>

#include <QDir>
#include <QTemporaryDir>

#include "engine/core/database.h"
#include "engine/core/settings.h"
#include "engine/core/tables.h"
#include "util/sql.h"

namespace varrow::testing {

class EngineDbTest : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_TRUE(dir.isValid());
        // The statement echo of "development" would drown the captured log lines.
        qputenv("APP_ENV", "test");
        engine::reset_engine_store_for_tests();
        engine::set_engine_lock_wait_ms_for_tests(15000);
        engine::config().db_path = path("varrow.db");
        if (create_tables()) engine::init_db();
    }
    void TearDown() override {
        engine::reset_engine_store_for_tests();
        engine::set_engine_lock_wait_ms_for_tests(15000);
        qunsetenv("APP_ENV");
    }
    virtual bool create_tables() const { return true; }
    QString path(const QString& name) const { return QDir(dir.path()).filePath(name); }
    QString db_path() const { return path("varrow.db"); }

    // A case row, so the improvement-check operations accept the id.
    void add_case(const QString& case_id) {
        auto s = engine::SessionLocal();
        engine::Case c;
        c.case_id = case_id;
        c.case_name = QStringLiteral("件名 ") + case_id;
        engine::insert_record(s->db(), c);
    }

    QTemporaryDir dir;
};

}  // namespace varrow::testing
