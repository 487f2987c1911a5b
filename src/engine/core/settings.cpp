/*
 * Builds the engine's settings from the environment. load() starts from the defaults written in
 * AppSettings and replaces a field when its variable is set. config() runs load() on its first
 * call and hands out the same record afterwards, so later changes to the environment go unseen.
 */
#include "engine/core/settings.h"

#include <QDir>
#include <QLoggingCategory>
#include <memory>

Q_LOGGING_CATEGORY(lcEngineConfig, "engine.core.config")

namespace varrow::engine {

namespace {
std::unique_ptr<AppSettings> g_config;

// A variable that is set but empty still counts as set and gives empty text, not the fallback.
QString env_or(const char* name, const QString& fallback) {
    return qEnvironmentVariableIsSet(name) ? qEnvironmentVariable(name) : fallback;
}
}  // namespace

AppSettings AppSettings::load() {
    AppSettings s;
    const QDir cwd = QDir::current();
    s.app_env = env_or("APP_ENV", s.app_env);
    s.log_level = env_or("LOG_LEVEL", s.log_level);
    s.db_path = env_or("DB_PATH", cwd.absoluteFilePath(QStringLiteral("varrow.db")));
    s.default_model = env_or("DEFAULT_MODEL", s.default_model);
    if (qEnvironmentVariableIsSet("SLA_BUSINESS_DAYS")) {
        const QString raw = qEnvironmentVariable("SLA_BUSINESS_DAYS");
        bool ok = false;
        // Blanks around the number are allowed: " 7 " gives 7, while "5.5" and an empty text take
        // the warning branch.
        const int days = raw.trimmed().toInt(&ok);
        if (ok) {
            s.sla_business_days = days;
        } else {
            qCWarning(lcEngineConfig).noquote()
                << QStringLiteral("SLA_BUSINESS_DAYS=%1 is not an integer; using %2")
                       .arg(raw)
                       .arg(s.sla_business_days);
        }
    }
    s.storage_root = env_or("STORAGE_ROOT", cwd.absoluteFilePath(QStringLiteral("storage")));
    return s;
}

AppSettings& config() {
    if (!g_config) g_config = std::make_unique<AppSettings>(AppSettings::load());
    return *g_config;
}

// References obtained earlier from config() dangle after this call.
void reset_settings_for_tests() { g_config.reset(); }

}  // namespace varrow::engine
