#pragma once
// Masks the personal and company data of one Japanese contract text: finds spans (regex-only,
// or with the optional analyzer over the whole text or over overlapping chunks), resolves
// overlaps, and writes stable labels, coarsened dates and addresses or black squares, with a
// report of every span it handled.
#include <QString>
#include <QStringList>
#include <functional>
#include <memory>
#include <utility>
#include <vector>

#include "review/layer5_execution/masking_engine/fast_regex.h"
#include "review/layer5_execution/masking_engine/policy.h"
#include "review/layer5_execution/masking_engine/text_analyzer.h"
#include "util/json_text.h"

namespace varrow::review {

using MaskingLog = std::function<void(const QString&)>;
// Builds the analyzer for a dictionary folder; throws when it cannot.
using AnalyzerFactory = std::function<std::unique_ptr<TextAnalyzer>(const QString& dict_dir)>;

inline const QString kBlackChar = QStringLiteral("■");

struct MaskingHit {
    QString doc_id;
    QString entity_type;
    int start = 0;
    int end = 0;
    double score = 0.0;
    QString original;
    QString replacement;
    QString reason;
    QString source;

    // The members in report order; a review entry adds "review_flag": true.
    util::Json to_json(bool review_entry = false) const;
};

struct MaskingReport {
    QString doc_id;
    QStringList self_names;     // party_auto
    QStringList counter_names;  // party_auto
    std::vector<std::pair<QString, int>> by_entity;  // in order of first appearance
    std::vector<MaskingHit> hits;
    std::vector<MaskingHit> review;
    double review_threshold = 0.8;
    util::Json runtime_overrides;

    // doc_id, party_auto, summary, hits, review, review_threshold, runtime_overrides.
    util::Json to_json() const;
};

struct MaskingResult {
    QString masked_text;
    MaskingReport report;
};

// A label from a policy format: "{n}" or "{n:0Wd}" (zero-padded to W digits), "{{" and "}}" for
// braces. Any other placeholder or an unbalanced brace throws util::Error.
QString fill_label_format(const QString& format, int number);

class MaskingEngine {
  public:
    // `base_dir` is the engine's folder (its "resources" lie below it). Without a factory the
    // analyzer is built by build_analyzer.
    MaskingEngine(const QString& policy_path, const QString& base_dir, MaskingLog log = {},
                  AnalyzerFactory analyzer_factory = {});
    ~MaskingEngine();

    // Throws when the analyzer fails in full mode or a label format is unusable; the error never
    // quotes the text.
    MaskingResult mask_text_with_report(const QString& text,
                                        const QString& doc_id = QStringLiteral("doc"));

    // Forced masks: entries with "start", "end" and optionally "entity_type", "label", "reason".
    // Keep spans: entries with "start" and "end"; only those with 0 <= start < end are kept.
    void set_runtime_overrides(const QStringList& once_allowlist = {},
                               const util::Json& forced_masks = util::Json::array(),
                               const util::Json& keep_spans = util::Json::array());

    bool analyzer_available() const { return analyzer_ != nullptr; }
    const MaskingSettings& settings() const { return settings_; }
    const QString& dict_dir() const { return dict_dir_; }
    const QStringList& prefectures() const { return prefectures_; }
    const QStringList& municipalities() const { return municipalities_; }

    struct Candidate;

  private:
    std::vector<Candidate> analyze_full(const QString& text, const QStringList& allow) const;
    std::vector<Candidate> analyze_chunked(const CodeText& text, const QStringList& allow) const;
    std::vector<Candidate> merge(std::vector<Candidate> items) const;
    int priority(const QString& entity_type) const;
    void log(const QString& line) const;

    MaskingLog log_;
    util::Json policy_;
    MaskingSettings settings_;
    QString dict_dir_;
    std::unique_ptr<TextAnalyzer> analyzer_;
    FastRegexAnalyzer fast_;
    QStringList prefectures_;
    QStringList municipalities_;
    QStringList once_allowlist_;
    util::Json forced_masks_ = util::Json::array();
    util::Json keep_spans_ = util::Json::array();
};

}  // namespace varrow::review
