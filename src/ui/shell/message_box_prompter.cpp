/*
 * Runs each prompt as a modal Qt dialog and turns the way it was closed into a plain result. The
 * notices and the two questions share run_box and differ in icon, buttons and default button; text
 * entry, typed confirmation and the pickers go to their own dialogs. No state is kept between
 * calls, and each call blocks its caller until the dialog closes.
 */
#include "ui/shell/message_box_prompter.h"

#include <QFileDialog>
#include <QInputDialog>
#include <QMessageBox>

#include "ui/shell/typed_word_dialog.h"

namespace varrow::ui {

namespace {

// Box texts often carry stored or typed names: shown as they are, never as markup.
QMessageBox::StandardButton run_box(QWidget* parent, QMessageBox::Icon icon, const QString& title,
                                    const QString& text, QMessageBox::StandardButtons buttons,
                                    QMessageBox::StandardButton default_button) {
    QMessageBox box(icon, title, text, buttons, parent);
    // Must be set before exec: with Qt's default automatic detection a name such as "<b>A</b>"
    // would appear as a bold A.
    box.setTextFormat(Qt::PlainText);
    box.setDefaultButton(default_button);
    // With standard buttons exec returns the value of the button pressed, so the cast gives back a
    // StandardButton. Escape or the window's close button yields No or Cancel in the two
    // questions.
    return static_cast<QMessageBox::StandardButton>(box.exec());
}

}  // namespace

void MessageBoxPrompter::show_info(QWidget* parent, const QString& title, const QString& text) {
    run_box(parent, QMessageBox::Information, title, text, QMessageBox::Ok, QMessageBox::Ok);
}

void MessageBoxPrompter::show_warning(QWidget* parent, const QString& title, const QString& text) {
    run_box(parent, QMessageBox::Warning, title, text, QMessageBox::Ok, QMessageBox::Ok);
}

void MessageBoxPrompter::show_error(QWidget* parent, const QString& title, const QString& text) {
    run_box(parent, QMessageBox::Critical, title, text, QMessageBox::Ok, QMessageBox::Ok);
}

// No is the default button, so pressing Enter at once gives false.
bool MessageBoxPrompter::ask_yes_no(QWidget* parent, const QString& title, const QString& text) {
    return run_box(parent, QMessageBox::Question, title, text, QMessageBox::Yes | QMessageBox::No,
                   QMessageBox::No) == QMessageBox::Yes;
}

bool MessageBoxPrompter::ask_ok_cancel(QWidget* parent, const QString& title, const QString& text) {
    return run_box(parent, QMessageBox::Warning, title, text, QMessageBox::Ok | QMessageBox::Cancel,
                   QMessageBox::Cancel) == QMessageBox::Ok;
}

std::optional<QString> MessageBoxPrompter::ask_text(QWidget* parent, const QString& title,
                                                    const QString& label, const QString& initial) {
    // getText returns an empty string on cancel, so only this flag tells a cancelled prompt from
    // an accepted empty entry, which is returned as an empty QString.
    bool ok = false;
    const QString text =
        QInputDialog::getText(parent, title, label, QLineEdit::Normal, initial, &ok);
    if (!ok) return std::nullopt;
    return text;
}

bool MessageBoxPrompter::confirm_typed_word(QWidget* parent, const QString& title,
                                            const QString& text, const QString& word) {
    TypedWordDialog dlg(parent, title, text, word);
    // The dialog's return code is not used; confirmed() alone decides.
    dlg.exec();
    return dlg.confirmed();
}

QString MessageBoxPrompter::pick_open_file(QWidget* parent, const QString& title,
                                           const QString& dir, const QString& filter) {
    return QFileDialog::getOpenFileName(parent, title, dir, filter);
}

QStringList MessageBoxPrompter::pick_open_files(QWidget* parent, const QString& title,
                                                const QString& dir, const QString& filter) {
    return QFileDialog::getOpenFileNames(parent, title, dir, filter);
}

// The file need not exist yet; Qt itself asks before an existing one is chosen, and nothing is
// written here.
QString MessageBoxPrompter::pick_save_file(QWidget* parent, const QString& title,
                                           const QString& path, const QString& filter) {
    return QFileDialog::getSaveFileName(parent, title, path, filter);
}

QString MessageBoxPrompter::pick_folder(QWidget* parent, const QString& title, const QString& dir) {
    return QFileDialog::getExistingDirectory(parent, title, dir);
}

}  // namespace varrow::ui
