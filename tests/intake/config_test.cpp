// Loading, normalising, validating, caching and saving tamblin_config.yaml.
#include "intake/config.h"

#include <gtest/gtest.h>
#include <yaml-cpp/yaml.h>

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>

#include "support/intake_fixture.h"
#include "util/logging.h"
#include "util/text.h"

using namespace varrow;
using intake::AppConfig;
using intake::ConfigError;
using util::qs;

namespace {

const QStringList kBuiltinKeys = {"nda",
                                  "outsource_contract",
                                  "outsource_quasi_delegation",
                                  "sales_basic_agreement",
                                  "license_agreement",
                                  "saas_review",
                                  "dev_maintenance",
                                  "dpa"};

const QStringList kSavedKeys = {"request_id_prefix",
                                "sla_business_days",
                                "sla_days_after_unblock",
                                "storage_root_general",
                                "storage_root_legal_only",
                                "db_path",
                                "legal_users",
                                "legal_groups",
                                "extra_holidays",
                                "accepted_extensions",
                                "max_file_size_mb",
                                "retry_max_attempts",
                                "retry_base_wait_sec",
                                "sensitivity_keywords",
                                "sensitivity_types",
                                "path_max_length",
                                "contract_types",
                                "dynamic_forms",
                                "company_name",
                                "idle_timeout_minutes",
                                "single_legal_mode"};

QByteArray read_all(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

class ConfigTest : public varrow::testing::TempConfigTest {
  protected:
    void SetUp() override {
        TempConfigTest::SetUp();
        intake::reset_config_state_for_tests();
    }
    void TearDown() override {
        intake::reset_config_state_for_tests();
        qunsetenv("TAMBLIN_CAPTURE_DB");
    }

    // Writes a config file whose storage roots and legal user are valid, plus `extra`.
    QString write(const QString& name, const QString& extra, bool with_required = true) {
        QString text;
        if (with_required)
            text = QStringLiteral(
                       "storage_root_general: %1\nstorage_root_legal_only: %2\n"
                       "legal_users: [legal1]\n")
                       .arg(path("general"), path("legal_only"));
        text += extra;
        const QString file = path(name);
        QFile f(file);
        EXPECT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write(text.toUtf8());
        return file;
    }

    QString config_error(const QString& file) {
        try {
            intake::load_config(file, true, false);
        } catch (const ConfigError& e) {
            return e.message();
        }
        return QStringLiteral("<no ConfigError>");
    }
};

TEST_F(ConfigTest, FileContractTypesComeFirstAndMissingBuiltinsAreAppended) {
    const QString file = write("c.yaml", QStringLiteral("contract_types:\n"
                                                        "  custom:\n"
                                                        "    label: 独自類型\n"
                                                        "  nda:\n"
                                                        "    label: 秘密保持\n"
                                                        "    items:\n"
                                                        "      - label: ドラフトのみ\n"));
    const AppConfig& cfg = intake::load_config(file, true, false);

    EXPECT_EQ(cfg.contract_type_keys(), QStringList{"custom"} + kBuiltinKeys);
    EXPECT_EQ(cfg.contract_type_label("custom"), QStringLiteral("独自類型"));
    EXPECT_TRUE(cfg.contract_type_items("custom").isEmpty());

    // The file's nda replaces the built-in one whole.
    EXPECT_EQ(cfg.contract_type_label("nda"), QStringLiteral("秘密保持"));
    const auto nda = cfg.contract_type_items("nda");
    ASSERT_EQ(nda.size(), 1);
    EXPECT_EQ(nda[0].key, QStringLiteral("item_0"));
    EXPECT_EQ(nda[0].label, QStringLiteral("ドラフトのみ"));
    EXPECT_TRUE(nda[0].required);
    EXPECT_EQ(nda[0].help, QString());

    const auto dpa = cfg.contract_type_items("dpa");
    ASSERT_EQ(dpa.size(), 5);
    EXPECT_EQ(cfg.contract_type_label("dpa"), QStringLiteral("データ処理委託 (DPA)"));
    EXPECT_EQ(dpa[2].key, QStringLiteral("subprocessor_list"));
    EXPECT_FALSE(dpa[2].required);
    EXPECT_EQ(dpa[4].help, QStringLiteral("SCC / 十分性認定 / BCR など"));
    EXPECT_EQ(cfg.contract_type_items("saas_review").size(), 5);
    EXPECT_EQ(cfg.contract_type_label("unknown"), QStringLiteral("unknown"));
}

TEST_F(ConfigTest, LoadNormalisesValues) {
    const QString file = write("n.yaml",
                               QStringLiteral("storage_root_general: cases/general\n"
                                              "storage_root_legal_only: %1\n"
                                              "legal_users: ['  Legal1 ', BOB, '007']\n"
                                              "legal_groups: ['  法務部 ']\n"
                                              "accepted_extensions: [PDF, .Docx, txt]\n"
                                              "extra_holidays: [2025-12-29]\n"
                                              "sla_business_days: '7'\n"
                                              "retry_base_wait_sec: 2\n"
                                              "request_id_prefix: 12\n"
                                              "dynamic_forms:\n"
                                              "  dpa:\n"
                                              "    items:\n"
                                              "      - label: 移転先\n"
                                              "        required: no\n")
                                   .arg(path("legal_only")),
                               false);
    const AppConfig& cfg = intake::load_config(file, true, false);

    const QString root = QDir::cleanPath(QDir(intake::_app_dir()).filePath("cases/general"));
    EXPECT_EQ(cfg.storage_root_general, root);
    EXPECT_EQ(cfg.storage_root_legal_only, path("legal_only"));
    EXPECT_EQ(cfg.legal_users, (QStringList{"legal1", "bob", "007"}));
    EXPECT_EQ(cfg.legal_groups, QStringList{"法務部"});
    EXPECT_EQ(cfg.accepted_extensions, (QStringList{".pdf", ".docx", ".txt"}));
    EXPECT_EQ(cfg.extra_holidays, QStringList{"2025-12-29"});
    EXPECT_EQ(cfg.sla_business_days, 7);
    EXPECT_DOUBLE_EQ(cfg.retry_base_wait_sec, 2.0);
    EXPECT_EQ(cfg.request_id_prefix, QStringLiteral("12"));
    EXPECT_EQ(cfg.sensitivity_types, QStringList{"nda"});  // default kept
    EXPECT_EQ(cfg.resolved_db_path(), QDir(root).filePath("tamblin.db"));
    EXPECT_EQ(cfg.resolved_varrow_db_path(), QDir(root).filePath("varrow.db"));

    const auto dpa = cfg.dynamic_form_items("dpa", "dpa_item_");
    ASSERT_EQ(dpa.size(), 1);
    EXPECT_EQ(dpa[0].key, QStringLiteral("dpa_item_0"));
    EXPECT_FALSE(dpa[0].required);
    // create_dirs=false leaves the folders alone.
    EXPECT_FALSE(QFileInfo::exists(root));
}

TEST_F(ConfigTest, LoadCreatesStorageRoots) {
    const QString file = write("d.yaml",
                               QStringLiteral("storage_root_general: %1\n"
                                              "storage_root_legal_only: %2\nlegal_users: [a]\n")
                                   .arg(path("new/a/general"), path("new/b/legal")),
                               false);
    intake::load_config(file, true, true);
    EXPECT_TRUE(QFileInfo(path("new/a/general")).isDir());
    EXPECT_TRUE(QFileInfo(path("new/b/legal")).isDir());
}

TEST_F(ConfigTest, ResolvedDbPathPrecedence) {
    AppConfig c;
    EXPECT_EQ(c.resolved_db_path(), QDir(intake::_app_dir()).filePath("tamblin.db"));
    c.storage_root_general = path("general");
    EXPECT_EQ(c.resolved_db_path(), path("general/tamblin.db"));
    c.db_path = path("db/x.db");
    EXPECT_EQ(c.resolved_db_path(), path("db/x.db"));
    EXPECT_EQ(c.resolved_varrow_db_path(), path("db/varrow.db"));
    qputenv("TAMBLIN_CAPTURE_DB", path("capture/demo.db").toUtf8());
    EXPECT_EQ(c.resolved_db_path(), path("capture/demo.db"));
    EXPECT_EQ(c.resolved_varrow_db_path(), path("capture/varrow.db"));
}

TEST_F(ConfigTest, BooleansAreYamlBooleansOnly) {
    struct Case {
        const char* value;
        bool expected;
    };
    for (const Case& c : {Case{"true", true}, Case{"Yes", true}, Case{"ON", true},
                          Case{"False", false}, Case{"no", false}, Case{"off", false}}) {
        const QString file =
            write("b.yaml", QStringLiteral("single_legal_mode: %1\n").arg(c.value));
        EXPECT_EQ(intake::load_config(file, true, false).single_legal_mode, c.expected) << c.value;
    }
    for (const char* bad : {"maybe", "1", "[true]"}) {
        const QString file = write("b.yaml", QStringLiteral("single_legal_mode: %1\n").arg(bad));
        const QString msg = config_error(file);
        EXPECT_TRUE(msg.startsWith(QStringLiteral("設定エラー:"))) << bad;
        EXPECT_TRUE(msg.contains(QStringLiteral("single_legal_mode"))) << qPrintable(msg);
    }
}

TEST_F(ConfigTest, ValidationListsEveryProblemInOrder) {
    const QString head = QStringLiteral("設定エラー:");
    const QString general = QStringLiteral("\n  - storage_root_general が未設定です。");
    const QString legal_only = QStringLiteral("\n  - storage_root_legal_only が未設定です。");
    const QString users =
        QStringLiteral("\n  - legal_users が空です。法務ユーザーを 1 名以上設定してください。");
    const QString sla = QStringLiteral("\n  - sla_business_days は 1 以上にしてください。");
    const QString retry = QStringLiteral("\n  - retry_max_attempts は 1 以上にしてください。");

    struct Case {
        QString yaml;
        QString expected;
    };
    const QList<Case> cases = {
        {"legal_users: []\n", head + general + legal_only + users},
        {"storage_root_general: ''\nlegal_users: [x]\nsla_business_days: 0\nretry_max_attempts: "
         "-1\n",
         head + general + legal_only + sla + retry},
        {QStringLiteral("storage_root_general: /a\nstorage_root_legal_only: /b\nlegal_users:\n"
                        "retry_max_attempts: 0\n"),
         head + users + retry},
    };
    for (const Case& c : cases) {
        const QString file = write("v.yaml", c.yaml, false);
        EXPECT_EQ(config_error(file), c.expected) << qPrintable(c.yaml);
    }

    // A missing file means the defaults alone, which fail; the chosen path is still recorded.
    EXPECT_EQ(config_error(path("absent.yaml")), head + general + legal_only + users);
    EXPECT_EQ(intake::_loaded_config_path(), path("absent.yaml"));

    // Only a bare record can lack contract types; saving one fails before touching any file.
    try {
        intake::save_config(AppConfig{});
        FAIL() << "save_config accepted an empty configuration";
    } catch (const ConfigError& e) {
        EXPECT_EQ(e.message(), head + general + legal_only + users +
                                   QStringLiteral("\n  - contract_types が未設定です。少なくとも 1 "
                                                  "類型を設定してください。"));
    }
    EXPECT_FALSE(QFileInfo::exists(path("absent.yaml")));
}

TEST_F(ConfigTest, UnreadableValuesPropagateAsTheirOwnErrors) {
    struct Case {
        QString yaml;
        QString fragment;  // expected in the error text
    };
    const QList<Case> cases = {
        {"sla_business_days: abc\n", "invalid value for sla_business_days: 'abc'"},
        {"max_file_size_mb: 1.5\n", "invalid value for max_file_size_mb: '1.5'"},
        {"retry_base_wait_sec: fast\n", "invalid value for retry_base_wait_sec: 'fast'"},
        {"legal_users:\n  - {name: x}\n", "invalid value for legal_users"},
        {"legal_users: legal1\n", "invalid value for legal_users"},
        {"legal_users: [legal1, 123]\n", "invalid value for legal_users: '123'"},
        {"legal_users: [yes]\n", "invalid value for legal_users: 'yes'"},
        {"legal_users: [a\n", ""},  // not YAML at all
    };
    for (const Case& c : cases) {
        const QString file = write("e.yaml", c.yaml, false);
        try {
            intake::load_config(file, true, false);
            ADD_FAILURE() << "no error for " << qPrintable(c.yaml);
        } catch (const ConfigError& e) {
            ADD_FAILURE() << "ConfigError for " << qPrintable(c.yaml) << ": " << e.what();
        } catch (const std::exception& e) {
            EXPECT_TRUE(util::error_text(e).contains(c.fragment))
                << qPrintable(util::error_text(e));
        }
    }
    const QString file = write("e.yaml", "legal_users: [a\n", false);
    EXPECT_THROW(intake::load_config(file, true, false), YAML::ParserException);
}

TEST_F(ConfigTest, NonMappingTopLevelCountsAsEmpty) {
    for (const char* text : {"", "- a\n- b\n"}) {
        const QString file = write("t.yaml", text, false);
        EXPECT_TRUE(config_error(file).contains(QStringLiteral("storage_root_general"))) << text;
    }
}

TEST_F(ConfigTest, CachedConfigurationIsReturnedUntilForced) {
    const QString file = write("k.yaml", "company_name: 一号\n");
    AppConfig& first = intake::load_config(file);
    write("k.yaml", "company_name: 二号\n");

    AppConfig& again = intake::load_config();
    EXPECT_EQ(&again, &first);
    EXPECT_EQ(again.company_name, QStringLiteral("一号"));
    EXPECT_EQ(&intake::load_config(path("other.yaml")), &first);  // a path does not force

    AppConfig& forced = intake::load_config(std::nullopt, true);
    EXPECT_NE(&forced, &first);
    EXPECT_EQ(forced.company_name, QStringLiteral("二号"));
    EXPECT_EQ(first.company_name, QStringLiteral("一号"));  // earlier holders keep theirs
    EXPECT_EQ(&intake::load_config(), &forced);
}

TEST_F(ConfigTest, SearchPrefersTheWorkingFolder) {
    const QString file = write("tamblin_config.yaml", "company_name: 作業フォルダ\n");
    const QString old_cwd = QDir::currentPath();
    ASSERT_TRUE(QDir::setCurrent(dir.path()));
    const QString company = intake::load_config(std::nullopt, true, false).company_name;
    const QString loaded = intake::_loaded_config_path();
    QDir::setCurrent(old_cwd);
    EXPECT_EQ(company, QStringLiteral("作業フォルダ"));
    EXPECT_EQ(QFileInfo(loaded).canonicalFilePath(), QFileInfo(file).canonicalFilePath());
}

TEST_F(ConfigTest, ShippedConfigurationLoadsAndValidates) {
    const QString file =
        QDir(QStringLiteral(VARROW_SOURCE_DATA_DIR)).filePath("tamblin_config.yaml");
    const AppConfig& cfg = intake::load_config(file, true, false);
    EXPECT_EQ(cfg.storage_root_general, intake::resolve_path("storage/general"));
    EXPECT_EQ(cfg.storage_root_legal_only, intake::resolve_path("storage/legal_only"));
    EXPECT_EQ(cfg.legal_users, QStringList{"legal1"});
    EXPECT_EQ(cfg.contract_type_keys(), kBuiltinKeys);
    AppConfig defaults;
    EXPECT_EQ(cfg.accepted_extensions, defaults.accepted_extensions);
    EXPECT_EQ(cfg.sensitivity_keywords, defaults.sensitivity_keywords);
    EXPECT_EQ(cfg.idle_timeout_minutes, 15);
    EXPECT_FALSE(cfg.single_legal_mode);
}

TEST_F(ConfigTest, ResolvePath) {
    EXPECT_EQ(intake::resolve_path(""), QString());
    EXPECT_EQ(intake::resolve_path("/x/../y"), QStringLiteral("/x/../y"));
    EXPECT_EQ(intake::resolve_path("a/./b/../c"), QDir(intake::_app_dir()).filePath("a/c"));
}

class ConfigSaveTest : public ConfigTest {
  protected:
    void SetUp() override {
        ConfigTest::SetUp();
        target = write("tamblin_config.yaml",
                       "legacy_key: 古い設定\n# a hand-written comment\ncompany_name: 旧社名\n");
        // An old modification time shows that the .bak keeps the original's times.
        QFile f(target);
        ASSERT_TRUE(f.open(QIODevice::ReadWrite));
        old_time = QDateTime::currentDateTime().addDays(-3).addMSecs(-123);
        ASSERT_TRUE(f.setFileTime(old_time, QFileDevice::FileModificationTime));
        f.close();
        original = read_all(target);
    }

    QString target;
    QDateTime old_time;
    QByteArray original;
};

TEST_F(ConfigSaveTest, WritesTheTwentyOneKeysKeepsBackupAndCachesTheSavedObject) {
    util::LogCapture log;
    AppConfig& cfg = intake::load_config(target, true, false);
    // Values a careless writer would let turn into booleans, numbers, dates or comments.
    cfg.company_name = QStringLiteral("true");
    cfg.request_id_prefix = QStringLiteral("007");
    cfg.legal_users = {"legal1", "no"};
    cfg.extra_holidays = {"2025-12-29"};
    cfg.sensitivity_keywords = {"# 注意", "a: b", "M&A", " 前後の空白 "};
    cfg.retry_base_wait_sec = 0.1;
    cfg.single_legal_mode = true;
    cfg.contract_types = util::Json::object();
    cfg.contract_types["custom"] = {{"label", "123"}, {"items", util::Json::array()}};

    EXPECT_EQ(intake::save_config(cfg), target);
    EXPECT_EQ(&intake::load_config(), &cfg);
    EXPECT_EQ(intake::_loaded_config_path(), target);

    const QByteArray written = read_all(target);
    EXPECT_TRUE(written.startsWith(
        "# tamblin_config.yaml — generated by save_config (DO NOT edit while app is running)\n"));
    EXPECT_FALSE(written.contains("legacy_key"));
    EXPECT_TRUE(written.contains("M&A"));
    EXPECT_TRUE(written.contains("契約書ドラフト"));  // Unicode as is, not escaped

    const YAML::Node root = YAML::LoadFile(target.toStdString());
    QStringList keys;
    for (const auto& kv : root) keys << qs(kv.first.Scalar());
    EXPECT_EQ(keys, kSavedKeys);

    const QString bak = target + ".bak";
    EXPECT_EQ(read_all(bak), original);
    EXPECT_EQ(QFileInfo(bak).lastModified(), old_time);
    EXPECT_TRUE(
        log.contains(QStringLiteral("[INFO] tamblin.config: save_config: target=%1, backup=%2")
                         .arg(target, bak)));

    const AppConfig& reread = intake::load_config(target, true, false);
    EXPECT_EQ(reread.company_name, QStringLiteral("true"));
    EXPECT_EQ(reread.request_id_prefix, QStringLiteral("007"));
    EXPECT_EQ(reread.legal_users, (QStringList{"legal1", "no"}));
    EXPECT_EQ(reread.sensitivity_keywords, cfg.sensitivity_keywords);
    EXPECT_DOUBLE_EQ(reread.retry_base_wait_sec, 0.1);
    EXPECT_TRUE(reread.single_legal_mode);
    EXPECT_EQ(reread.contract_type_keys(), QStringList{"custom"} + kBuiltinKeys);
    EXPECT_EQ(reread.contract_type_label("custom"), QStringLiteral("123"));
    EXPECT_TRUE(QDir(dir.path()).entryList({"*.tmp"}, QDir::Files).isEmpty());
}

TEST_F(ConfigSaveTest, WrittenFileReadsTheSameInAnotherYamlParser) {
    if (QStandardPaths::findExecutable("python3").isEmpty() ||
        QProcess::execute("python3", {"-c", "import yaml"}) != 0)
        GTEST_SKIP() << "python3 with PyYAML is not installed";
    AppConfig& cfg = intake::load_config(target, true, false);
    cfg.company_name = QStringLiteral("yes");
    cfg.extra_holidays = {"2025-12-29"};
    intake::save_config(cfg);

    QProcess py;
    py.start("python3", {"-c",
                         "import json, sys, yaml\n"
                         "d = yaml.safe_load(open(sys.argv[1], encoding='utf-8'))\n"
                         "print(json.dumps([list(d), d['company_name'], d['extra_holidays'],"
                         " d['single_legal_mode'], d['contract_types']['nda']['label']],"
                         " ensure_ascii=False))",
                         target});
    ASSERT_TRUE(py.waitForFinished(30000));
    ASSERT_EQ(py.exitCode(), 0) << py.readAllStandardError().toStdString();
    const util::Json got = util::json_parse(QString::fromUtf8(py.readAllStandardOutput()));
    util::Json keys = util::Json::array();
    for (const auto& k : kSavedKeys) keys.push_back(k.toStdString());
    EXPECT_EQ(got[0], keys);
    EXPECT_EQ(got[1], "yes");
    EXPECT_EQ(got[2], util::Json::array({"2025-12-29"}));
    EXPECT_EQ(got[3], false);
    EXPECT_EQ(got[4], "NDA（秘密保持契約）");
}

TEST_F(ConfigSaveTest, ReadBackMismatchRestoresFromBackup) {
    util::LogCapture log;
    AppConfig& cached = intake::load_config(target, true, false);
    AppConfig changed = cached;
    changed.storage_root_general = QStringLiteral("relative/general");
    try {
        intake::save_config(changed);
        FAIL() << "a relative storage root passed the read-back check";
    } catch (const ConfigError& e) {
        EXPECT_EQ(e.message(),
                  QStringLiteral("書き込み後の値が一致しません（.bak から復元しました）。"));
    }
    EXPECT_EQ(read_all(target), original);
    EXPECT_EQ(&intake::load_config(), &cached);
    EXPECT_TRUE(log.contains(
        QStringLiteral("[INFO] tamblin.config: save_config: restored from %1.bak").arg(target)));
    EXPECT_TRUE(log.contains(QStringLiteral(
        "[WARNING] tamblin.config: save_config: verify mismatch — restored from .bak")));
}

TEST_F(ConfigTest, ReadBackMismatchRemovesANewlyCreatedTarget) {
    util::LogCapture log;
    const QString target = path("sub/new_config.yaml");
    EXPECT_FALSE(config_error(target).isEmpty());  // records the target, nothing cached
    cfg.storage_root_legal_only = QStringLiteral("relative/legal");
    EXPECT_THROW(intake::save_config(cfg), ConfigError);
    EXPECT_FALSE(QFileInfo::exists(target));
    EXPECT_FALSE(QFileInfo::exists(target + ".bak"));
    EXPECT_TRUE(
        log.contains(QStringLiteral("save_config: removed newly-created target after failure")));
    EXPECT_TRUE(log.contains(QStringLiteral("backup=(none)")));
}

TEST_F(ConfigTest, BackupFailureLeavesTheTargetAlone) {
    // A folder where the file should be cannot be copied to a .bak.
    const QString target = path("config_dir.yaml");
    ASSERT_TRUE(QDir().mkpath(target));
    try {
        intake::load_config(target, true, false);  // only to record the target
    } catch (const std::exception&) {
    }
    try {
        intake::save_config(cfg);
        FAIL() << "save_config succeeded over a folder";
    } catch (const ConfigError& e) {
        EXPECT_TRUE(e.message().startsWith(
            QStringLiteral("バックアップ作成に失敗しました: %1.bak: ").arg(target)))
            << e.what();
    }
    EXPECT_TRUE(QFileInfo(target).isDir());
}

}  // namespace
