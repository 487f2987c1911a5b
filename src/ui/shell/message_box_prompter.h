/*
 * Declares the Prompter implementation that prompter() falls back on when no other is installed.
 * It holds no data of its own, so one shared instance can serve every caller, with the parent
 * widget passed anew on each call.
 */
#pragma once
// The application's prompter: Qt's message boxes, input dialog and file dialogs. Standard
// button texts come from the Japanese Qt translation loaded at start.
#include "ui/shell/prompter.h"

namespace varrow::ui {

class MessageBoxPrompter : public Prompter {
  public:
    void show_info(QWidget* parent, const QString& title, const QString& text) override;
    void show_warning(QWidget* parent, const QString& title, const QString& text) override;
    void show_error(QWidget* parent, const QString& title, const QString& text) override;
    bool ask_yes_no(QWidget* parent, const QString& title, const QString& text) override;
    bool ask_ok_cancel(QWidget* parent, const QString& title, const QString& text) override;
    // The default arguments declared in Prompter are not inherited by overrides. A call through
    // Prompter may leave out `initial` or a picker's `filter`, while a call through this type has
    // to pass them.
    std::optional<QString> ask_text(QWidget* parent, const QString& title, const QString& label,
                                    const QString& initial) override;
    bool confirm_typed_word(QWidget* parent, const QString& title, const QString& text,
                            const QString& word) override;
    QString pick_open_file(QWidget* parent, const QString& title, const QString& dir,
                           const QString& filter) override;
    QStringList pick_open_files(QWidget* parent, const QString& title, const QString& dir,
                                const QString& filter) override;
    QString pick_save_file(QWidget* parent, const QString& title, const QString& path,
                           const QString& filter) override;
    QString pick_folder(QWidget* parent, const QString& title, const QString& dir) override;
};

}  // namespace varrow::ui
