#pragma once
// The one-page gateway report of a new engine case: identity, score, level and detected tags,
// written as a hand-built WordprocessingML package.
#include <QString>

#include "review/layer5_execution/document_inputs.h"

namespace varrow::review {

class ReportGenerator {
  public:
    // Creates the output folder with its parents at once; throws util::Error.
    explicit ReportGenerator(const QString& output_dir);

    // Writes the report and returns its path; the answers are accepted but not shown. Throws
    // util::Error (util::docx::DocxWriteError) when the file cannot be written.
    QString generate(const QString& case_id, const QString& case_name, const Json& gateway_answers,
                     const Json& gateway_result) const;

    // The name's characters that are neither letters nor numbers become "_".
    static QString safe_case_name(const QString& case_name);

    NowFunction now = local_clock();

  private:
    QString output_dir_;
};

}  // namespace varrow::review
