#pragma once
// The engine settings: read from the environment once, when first needed. Start-up replaces
// db_path with the file beside the intake database before the engine store is first opened.
#include <QString>

namespace varrow::engine {

struct AppSettings {
    QString app_env = QStringLiteral("development");  // "development" echoes every SQL statement
    QString log_level = QStringLiteral("INFO");
    QString db_path;  // varrow.db in the working folder
    QString default_model = QStringLiteral("gpt-4o");
    int sla_business_days = 5;
    QString storage_root;  // the folder "storage" in the working folder

    // Reads APP_ENV, LOG_LEVEL, DB_PATH, DEFAULT_MODEL, SLA_BUSINESS_DAYS and STORAGE_ROOT. The
    // chat service's key is not kept here: only the language-model gateway reads it, for its
    // client. A SLA_BUSINESS_DAYS that is not an integer is logged and left at 5: nothing reads
    // it, so it must not cost the engine.
    static AppSettings load();
};

// The process's one settings record, built on first call.
AppSettings& config();

// Tests only: forget the record, so the next config() reads the environment again.
void reset_settings_for_tests();

}  // namespace varrow::engine
