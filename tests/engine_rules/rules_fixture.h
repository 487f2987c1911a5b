#pragma once
// Rule files written into a fresh temporary folder, one file per name.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include "engine/layer3_rules/rule_file.h"
#include "support/qt_print.h"
#include "util/json_text.h"

namespace varrow::testing {

class RulesTest : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_TRUE(dir.isValid());
        engine::clear_rule_file_cache();
    }
    // Writes `yaml` to `name` in the folder and returns its path.
    QString write(const QString& name, const QByteArray& yaml) {
        const QString p = QDir(dir.path()).filePath(name);
        QFile f(p);
        EXPECT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write(yaml);
        return p;
    }
    // A path where no file exists.
    QString missing() const { return QDir(dir.path()).filePath("missing.yaml"); }
    // The rule file the program ships.
    static QString shipped() {
        return QStringLiteral(VARROW_SOURCE_DATA_DIR "/engine/config/risk_weight_rules.yaml");
    }

    QTemporaryDir dir;
};

inline util::Json J(const char* text) { return util::Json::parse(text); }

// The four usual level bands, for files that need bands but not their details.
inline const char* const kBands = R"(
levels:
  - {name: green, min: 0, max: 24}
  - {name: yellow, min: 25, max: 49}
  - {name: orange, min: 50, max: 74}
  - {name: red, min: 75, max: 100}
)";

}  // namespace varrow::testing
