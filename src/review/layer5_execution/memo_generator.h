#pragma once
// The pipeline's approval-request memo of one engine case, laid out by memo_templates.yaml and
// written as a hand-built WordprocessingML package. Not the decision memo of the case screens.
#include <QHash>
#include <QString>

#include "review/layer5_execution/document_inputs.h"

namespace varrow::review {

extern const QHash<QString, QString> LEVEL_MAP;
extern const QHash<QString, QString> TAG_NAME_MAP;

class MemoGenerator {
  public:
    // Reads the template (memo_templates.yaml by default; missing or unparsable throws
    // util::Error) and the tag dictionary of the rule file (rules.yaml by default; a missing
    // or unreadable file gives an empty dictionary).
    explicit MemoGenerator(const QString& template_path = QString(),
                           const QString& rules_path = QString());

    // Writes the memo into the output folder (created when missing) and returns its path.
    // Throws util::Error when the template is no mapping or the file cannot be written.
    QString generate_memo(const engine::Case& c, const QString& output_dir) const;

    NowFunction now = local_clock();

  private:
    TemplateData data_;
};

}  // namespace varrow::review
