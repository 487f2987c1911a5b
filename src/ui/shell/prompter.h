#pragma once
// The one way screens ask the user something or tell him something: message boxes, questions,
// text prompts, typed-word confirmation, file and folder pickers. The application uses
// message boxes and the standard pickers; tests install a scripted fake.
#include <QString>
#include <QStringList>
#include <optional>

class QWidget;

namespace varrow::ui {

class Prompter {
  public:
    virtual ~Prompter() = default;

    // Boxes with one OK button, modal and owned by parent's window.
    virtual void show_info(QWidget* parent, const QString& title, const QString& text) = 0;
    virtual void show_warning(QWidget* parent, const QString& title, const QString& text) = 0;
    virtual void show_error(QWidget* parent, const QString& title, const QString& text) = 0;

    // A yes/no question; true for yes. Closing the box counts as no.
    virtual bool ask_yes_no(QWidget* parent, const QString& title, const QString& text) = 0;
    // The same with OK and Cancel, for texts that name those buttons; true for OK.
    virtual bool ask_ok_cancel(QWidget* parent, const QString& title, const QString& text) = 0;

    // A one-line text prompt; nullopt when cancelled.
    virtual std::optional<QString> ask_text(QWidget* parent, const QString& title,
                                            const QString& label,
                                            const QString& initial = QString()) = 0;

    // True only when the user typed `word` (surrounding blanks aside) and confirmed.
    virtual bool confirm_typed_word(QWidget* parent, const QString& title, const QString& text,
                                    const QString& word) = 0;

    // Pickers; an empty result (or list) when cancelled. `filter` uses the
    // "Label (*.ext *.ext);;..." form.
    virtual QString pick_open_file(QWidget* parent, const QString& title, const QString& dir,
                                   const QString& filter = QString()) = 0;
    virtual QStringList pick_open_files(QWidget* parent, const QString& title, const QString& dir,
                                        const QString& filter = QString()) = 0;
    virtual QString pick_save_file(QWidget* parent, const QString& title, const QString& path,
                                   const QString& filter = QString()) = 0;
    virtual QString pick_folder(QWidget* parent, const QString& title, const QString& dir) = 0;
};

// The process's prompter: the message-box one unless a test installed another.
Prompter& prompter();

// Installs a prompter for the lifetime of the guard and restores the previous one after.
class ScopedPrompter {
  public:
    explicit ScopedPrompter(Prompter& p);
    ~ScopedPrompter();
    ScopedPrompter(const ScopedPrompter&) = delete;
    ScopedPrompter& operator=(const ScopedPrompter&) = delete;

  private:
    Prompter* previous_;
};

}  // namespace varrow::ui
