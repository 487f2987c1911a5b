#pragma once
// The tab "バックアップ": mode, output folder and file name, the start button with its status
// and the progress log. The run itself belongs to backup_job(), so the tab can be left and
// built again while it goes on.
#include <QWidget>

#include "ui/admin/backup_tab_model.h"

class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;
class QRadioButton;
class QVBoxLayout;

namespace varrow::ui {

class App;

class BackupTab : public QWidget {
    Q_OBJECT
  public:
    BackupTab(QWidget* parent, App& app);

    void _on_backup_run();
    void _on_backup_browse();
    void _on_backup_autogen_name();
    void _backup_log_append(const QString& line);

    QString mode() const;
    QLineEdit* folder_edit() const { return folder_; }
    QLineEdit* name_edit() const { return name_; }
    QPushButton* run_button() const { return run_; }
    QRadioButton* full_radio() const { return full_; }
    QString status_text() const;
    QString log_text() const;

  private:
    void sync_from_job();

    App& app_;
    QRadioButton* light_ = nullptr;
    QRadioButton* full_ = nullptr;
    QLineEdit* folder_ = nullptr;
    QLineEdit* name_ = nullptr;
    QPushButton* run_ = nullptr;
    QLabel* status_ = nullptr;
    QPlainTextEdit* log_ = nullptr;
};

// Monospaced, wrapping, read-only log areas of both tabs.
QPlainTextEdit* make_log_area(QWidget* parent, const char* name);
// Fixes the area's height to show that many lines whole, lines of Japanese text included: their
// glyphs come from a fallback face whose lines are taller than the fixed-width font's own.
void set_height_in_lines(QPlainTextEdit* area, int lines);

// The lower part both tabs share: the run button with its status line, then the log box that
// takes the rest of the column. Names are "<prefix>_run", "<prefix>_status", "<prefix>_log".
struct RunAndLog {
    QPushButton* run = nullptr;
    QLabel* status = nullptr;
    QPlainTextEdit* log = nullptr;
};
RunAndLog add_run_and_log(QWidget* tab, QVBoxLayout* col, const QString& run_text,
                          const QString& prefix);

}  // namespace varrow::ui
