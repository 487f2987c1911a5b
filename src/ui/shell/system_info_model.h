#pragma once
// What the version dialog shows and copies: labelled facts about the running build, its files
// and the database it uses, taken once when the dialog opens.
#include <QString>
#include <vector>

#include "intake/config.h"

namespace varrow::ui {

struct InfoRow {
    QString label;
    QString value;
    bool primary = false;
};

class SystemInfoModel {
  public:
    static std::vector<InfoRow> _collect_info(const intake::AppConfig& cfg);
    static QString _format_clipboard_text(const std::vector<InfoRow>& rows);
    // "v1.0.5" and the edition when one is set.
    static QString version_text();
    static QString heading_text();
    // The configuration row's value for the file the loader found (empty: none).
    static QString config_path_text(const QString& found);
};

}  // namespace varrow::ui
