#pragma once
// Helpers of the masking tests: an engine folder of our own with a policy text and word lists,
// and an analyzer that returns given spans or throws.
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <functional>
#include <stdexcept>

#include "review/layer5_execution/masking_engine/masking_engine.h"
#include "support/qt_print.h"

namespace varrow::review::testing {

inline void write_file(const QString& path, const QByteArray& bytes) {
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate)) << path;
    f.write(bytes);
}

// An engine folder: resources/masking_policy.yaml and an empty resources/dict.
struct EngineDir {
    QTemporaryDir tmp;
    explicit EngineDir(const QByteArray& policy = {}) {
        QDir(tmp.path()).mkpath(QStringLiteral("resources/dict"));
        write_file(policy_path(), policy);
    }
    QString base() const { return tmp.path(); }
    QString policy_path() const { return tmp.filePath(QStringLiteral("resources/masking_policy.yaml")); }
    QString dict(const QString& name) const { return tmp.filePath(QStringLiteral("resources/dict/") + name); }
};

// Returns the spans that `respond` gives for each analysed text, or throws when it says so.
class FakeAnalyzer : public TextAnalyzer {
  public:
    using Respond = std::function<std::vector<RecognizerResult>(const QString& text)>;
    explicit FakeAnalyzer(Respond respond, QStringList* seen = nullptr)
        : respond_(std::move(respond)), seen_(seen) {}
    std::vector<RecognizerResult> analyze(const QString& text, const QString&,
                                          const QStringList&) const override {
        if (seen_) seen_->append(text);
        return respond_(text);
    }

  private:
    Respond respond_;
    QStringList* seen_;
};

inline AnalyzerFactory no_analyzer() {
    return [](const QString&) -> std::unique_ptr<TextAnalyzer> {
        throw std::runtime_error("no analyzer in this test");
    };
}

inline AnalyzerFactory fake_analyzer(FakeAnalyzer::Respond respond, QStringList* seen = nullptr) {
    return [respond, seen](const QString&) -> std::unique_ptr<TextAnalyzer> {
        return std::make_unique<FakeAnalyzer>(respond, seen);
    };
}

}  // namespace varrow::review::testing
