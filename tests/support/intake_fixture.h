#pragma once
// A configuration that points into a fresh temporary folder, and optionally an intake database
// brought to the current schema in it.
#include <gtest/gtest.h>

#include <QDir>
#include <QTemporaryDir>

#include "intake/config.h"
#include "intake/db.h"
#include "support/qt_print.h"

namespace varrow::testing {

inline intake::AppConfig temp_config(const QTemporaryDir& dir) {
    intake::AppConfig cfg;
    cfg.storage_root_general = QDir(dir.path()).filePath("general");
    cfg.storage_root_legal_only = QDir(dir.path()).filePath("legal_only");
    cfg.legal_users = {"legal1"};
    cfg.contract_types = intake::builtin_contract_types();
    cfg.retry_max_attempts = 3;
    cfg.retry_base_wait_sec = 0.01;
    QDir().mkpath(cfg.storage_root_general);
    QDir().mkpath(cfg.storage_root_legal_only);
    return cfg;
}

class TempConfigTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(dir.isValid());
        qunsetenv("TAMBLIN_CAPTURE_DB");
        cfg = temp_config(dir);
    }
    QString path(const QString& name) const { return QDir(dir.path()).filePath(name); }

    QTemporaryDir dir;
    intake::AppConfig cfg;
};

}  // namespace varrow::testing
