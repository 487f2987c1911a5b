#pragma once
// The check-navigation document of a case: for every tip of its check guides, the best-scoring
// paragraph of the contract under review says whether the point is covered.
#include <QString>

#include "review/layer5_execution/beginner_navigator.h"
#include "util/docx/docx_builder.h"

namespace varrow::review {

struct DecisionStyle {
    QString label;
    util::docx::Rgb color;
};
// "Yes", "Review" and "No" with their labels and colours.
DecisionStyle decision_style(const QString& decision);

class NavigationGenerator {
  public:
    // guide_path: the navigator's guide file (the default one when empty).
    explicit NavigationGenerator(const QString& guide_path = QString());

    // Writes "check_navigation_{case_id}.docx" into the output folder, which must exist, and
    // returns its path. A contract file that cannot be read writes nothing and throws
    // util::Error naming it; so does a failed save.
    QString generate_navigation(const engine::Case& c, const QString& output_dir,
                                const QString& docx_path) const;

    NowFunction now = local_clock();

  private:
    QString guide_path_;
};

}  // namespace varrow::review
