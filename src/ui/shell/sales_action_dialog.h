#pragma once
// The requester's action popup: what to do next, the one file to work with and legal's latest
// comment, with buttons to open that file and the return folder. All data comes from the caller.
#include <QString>
#include <optional>

#include "intake/models.h"

class QDialog;
class QWidget;

namespace varrow::ui {

struct SalesActionDialog {
    struct Args {
        QString next_action_msg;
        QString next_action_color;
        std::optional<intake::ReturnNote> latest_note;
        std::optional<intake::FileRecord> active_file;
        QString folder_path;  // the case folder
        QString request_id;   // the case's request number
    };

    // Opens the popup over parent and returns at once; it stays modal until closed and
    // deletes itself then.
    static QDialog* show(QWidget* parent, const Args& args);

    // The file row's name text: the name, and " v<version>" when the version is above 0.
    static QString file_name_text(const intake::FileRecord& file);

    // The button actions. Refusals and failures are error boxes owned by parent.
    static void open_active_file(QWidget* parent, const intake::FileRecord& file,
                                 const QString& request_id);
    static void open_return_folder(QWidget* parent, const QString& folder_path);
};

}  // namespace varrow::ui
