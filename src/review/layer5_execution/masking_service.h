#pragma once
// The adapter through which the language-model gateway masks a text before sending it and puts
// the masked words back into the answer.
#include <QString>
#include <memory>
#include <vector>

#include "review/layer5_execution/masking_engine/masking_engine.h"

namespace varrow::review {

class MaskingService {
  public:
    // The engine folder among the program's data files and its delivered policy.
    MaskingService();
    // The same with another engine folder and, for tests, another analyzer.
    explicit MaskingService(const QString& base_dir, AnalyzerFactory analyzer_factory = {});

    // The engine's masked text and report. A failure is logged as "Error during masking: ..."
    // and passed on unchanged.
    MaskingResult mask_text(const QString& text, const QString& doc_id = QStringLiteral("doc"));

    // Every bracketed label of a "mask:stable_id" or forced hit is replaced by its text, in one
    // pass over the answer: text put back is never scanned again.
    static QString demask_text(const QString& masked_text, const std::vector<MaskingHit>& hits);

    MaskingEngine& engine() { return *engine_; }

    // The engine folder below the program's data files.
    static QString default_base_dir();

  private:
    std::unique_ptr<MaskingEngine> engine_;
};

}  // namespace varrow::review
