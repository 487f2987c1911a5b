#pragma once
// The tab "復元": choose and inspect a backup archive, confirm with the typed word, and stage
// it for the next start in restore_job()'s worker.
#include <QWidget>
#include <optional>

#include "intake/restore.h"

class QCheckBox;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;

namespace varrow::ui {

class App;

class RestoreTab : public QWidget {
    Q_OBJECT
  public:
    RestoreTab(QWidget* parent, App& app);

    void _on_restore_browse();
    void _on_restore_inspect();
    void _on_restore_run();
    bool _confirm_typed_word(const QString& title, const QString& message, const QString& word);
    void _restore_preview_set(const QString& text);
    void _restore_log_append(const QString& line);

    QLineEdit* source_edit() const { return source_; }
    QCheckBox* storage_box() const { return storage_; }
    QPushButton* run_button() const { return run_; }
    QString preview_text() const;
    QString status_text() const;
    QString log_text() const;
    const std::optional<intake::ValidationResult>& inspection() const { return inspection_; }

  private:
    void sync_from_job();

    App& app_;
    std::optional<intake::ValidationResult> inspection_;
    QLineEdit* source_ = nullptr;
    QPlainTextEdit* preview_ = nullptr;
    QCheckBox* storage_ = nullptr;
    QPushButton* run_ = nullptr;
    QLabel* status_ = nullptr;
    QPlainTextEdit* log_ = nullptr;
};

}  // namespace varrow::ui
