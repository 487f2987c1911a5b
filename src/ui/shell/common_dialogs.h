#pragma once
// The small modal boxes and dialogs several screens share. Every box goes through the
// process's Prompter, so the screens that use them run headless in tests.
#include <QMargins>
#include <QPoint>
#include <QString>

#include "intake/strings.h"

class QDialog;
class QPushButton;
class QVBoxLayout;
class QWidget;

namespace varrow::ui {

// The disclaimer dialog's rights-holder and website lines and the site its button opens.
inline const QString DISCLAIMER_CREDITS = QStringLiteral("© Varrow. All rights reserved.");
inline const QString DISCLAIMER_SITE_URL = QStringLiteral("https://varrow.example/");
inline const QString DISCLAIMER_WEBSITE = QStringLiteral("公式サイト: ") + DISCLAIMER_SITE_URL;

// A yes/no question box; true when the user answers yes.
bool ask_yes_no(QWidget* parent, const QString& title, const QString& message);
// An error box with one OK button.
void show_error(QWidget* parent, const QString& message,
                const QString& title = intake::S::ERR_TITLE);
// An information box with one OK button.
void show_info(QWidget* parent, const QString& title, const QString& message);

struct IntegrityWarningDialog {
    // The warning box about changed files in 00_Request; diff_summary lists the changes.
    static void show(QWidget* parent, const QString& diff_summary);
    static QString message(const QString& diff_summary);
};

struct SensitivitySuggestDialog {
    // True when the user chooses to register the case as sensitive.
    static bool ask(QWidget* parent, const QString& reason = QString());
    static QString message(const QString& reason);
};

// True when the user confirms changing a request from old_status to new_status (codes).
bool confirm_status_change(QWidget* parent, const QString& old_status, const QString& new_status);
QString status_change_message(const QString& old_status, const QString& new_status);

struct DisclaimerDialog {
    // Opens the disclaimer over parent and returns at once; the dialog stays modal until
    // closed and deletes itself then.
    static QDialog* show(QWidget* parent);
};

// Where a dialog of the given size goes so that it is centred on parent (its window's left and
// top plus half the difference of the sizes, rounded down as whole numbers).
QPoint centred_on(const QWidget* parent, int width, int height);

// The disclaimer and the requester's popup: a window of fixed size, modal over the application,
// that deletes itself when closed.
QDialog* make_popup(QWidget* parent, const QString& object_name, const QString& title, int width,
                    int height);
// Ends such a popup: a row of `first` and "閉じる" (named close_name), aligned left, under
// `column`; then the popup is centred on parent and shown, and the call returns at once.
void open_popup(QDialog* dlg, QVBoxLayout* column, QWidget* parent, QPushButton* first,
                const QString& close_name, int spacing, const QMargins& margins = {});

}  // namespace varrow::ui
