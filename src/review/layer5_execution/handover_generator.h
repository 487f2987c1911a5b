#pragma once
// The operations handover memo of an engine case: title block, fact sheet, operating rules for
// the business side, the risk list ("地雷リスト"), a comment box and a footer, laid out by
// handover_templates.yaml and built with the DOCX builder.
#include <QString>

#include "review/layer5_execution/document_inputs.h"

namespace varrow::review {

class HandoverGenerator {
  public:
    // Reads the template (handover_templates.yaml by default; missing or unreadable throws
    // util::Error) and the tag dictionary (rules.yaml by default; may be missing).
    explicit HandoverGenerator(const QString& template_path = QString(),
                               const QString& rules_path = QString());

    // Writes the handover document into the output folder (created when missing), replacing a
    // file of the same name, and returns its path. Throws util::Error when the template is no
    // mapping or the file cannot be written.
    QString generate_handover(const engine::Case& c, const QString& output_dir) const;

    NowFunction now = local_clock();

  private:
    TemplateData data_;
};

}  // namespace varrow::review
