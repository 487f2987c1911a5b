#pragma once
// The intake application's settings: one YAML file, built-in defaults, validation at load,
// one cached configuration per process, and an atomic save with one .bak generation.
#include <QString>
#include <QStringList>
#include <optional>

#include "util/errors.h"
#include "util/json_text.h"

namespace varrow::intake {

class ConfigError : public util::Error {
public:
    using util::Error::Error;
};

// One checklist item of a contract type or dynamic form, with the defaults filled in.
struct ChecklistItemDef {
    QString key;
    QString label;
    bool required = true;
    QString help;
};

struct AppConfig {
    QString request_id_prefix = QStringLiteral("VQ");
    int sla_business_days = 5;
    int sla_days_after_unblock = 4;
    QString storage_root_general;
    QString storage_root_legal_only;
    QString db_path;
    QStringList legal_users;
    QStringList legal_groups;
    QStringList extra_holidays;
    QStringList accepted_extensions = {
        ".pdf", ".docx", ".doc", ".xlsx", ".xls", ".pptx", ".ppt", ".txt",
        ".csv", ".zip", ".msg", ".eml", ".png", ".jpg", ".jpeg"};
    int max_file_size_mb = 50;
    int retry_max_attempts = 6;
    double retry_base_wait_sec = 0.5;
    QStringList sensitivity_keywords = {"M&A", "合併", "買収", "インサイダー", "内部通報",
                                        "懲戒", "解雇", "訴訟", "紛争", "個人情報漏洩"};
    QStringList sensitivity_types = {"nda"};
    int path_max_length = 240;
    // Kept as ordered trees: the file's own definitions are written back whole on save.
    // contract_types: {type_key: {"label": ..., "items": [{key, label, required, help}, ...]}}
    util::Json contract_types = util::Json::object();
    util::Json dynamic_forms = util::Json::object();
    bool single_legal_mode = false;
    QString company_name;
    int idle_timeout_minutes = 15;

    // TAMBLIN_CAPTURE_DB, else db_path, else tamblin.db in storage_root_general, else in the
    // application folder.
    QString resolved_db_path() const;
    // varrow.db beside the intake database.
    QString resolved_varrow_db_path() const;

    // Contract-type keys in the order the request form lists them.
    QStringList contract_type_keys() const;
    // The label of a type; the key itself when the type has none or is unknown.
    QString contract_type_label(const QString& key) const;
    // The checklist of a type with defaults filled in ("item_<n>" keys); empty when unknown.
    QList<ChecklistItemDef> contract_type_items(const QString& key) const;
    // The items of dynamic_forms -> <form> -> items, keys defaulting to "<prefix><n>".
    QList<ChecklistItemDef> dynamic_form_items(const QString& form, const QString& key_prefix) const;
};

// The built-in contract types, in their fixed order, as the same tree form as contract_types.
const util::Json& builtin_contract_types();

// Returns the cached configuration unless force_reload or nothing is cached.
// Throws ConfigError for an invalid configuration; YAML and conversion errors propagate.
AppConfig& load_config(const std::optional<QString>& path = std::nullopt, bool force_reload = false,
                       bool create_dirs = true);

// Validates and writes atomically with a .bak generation and a read-back check.
// Returns the path written. Throws ConfigError on every failure.
QString save_config(const AppConfig& cfg);

// "" stays ""; absolute unchanged; relative made absolute against the application folder.
QString resolve_path(const QString& path);

// The folder of the running executable.
QString _app_dir();
// The folder holding the program's data files (the shipped configuration, schema.sql).
QString data_dir();
// The configuration file the loader would find now (working folder, application folder, data
// folder), empty when there is none.
QString _find_config_path();
// The path of the file last loaded (empty before the first load).
QString _loaded_config_path();

// Tests only: forget the cached configuration and the loaded path.
void reset_config_state_for_tests();

}  // namespace varrow::intake
