/*
 * Key presses and the context menu meet in the same four methods, which reach the clipboard
 * through desktop_services() and refuse copy and cut for a password entry. Keys left to QLineEdit,
 * mouse releases and double clicks pass through masked_while, which changes the echo mode only for
 * the length of the call. The free functions build in layers: build_labeled_entry calls
 * make_styled_entry, then make_entry_caption, which names the caption after the entry. ErrorBand
 * holds only pointers to widgets its parent owns, so a copy of it drives the same band.
 */
#include "ui/shell/guarded_entry.h"

#include <QContextMenuEvent>
#include <QFrame>
#include <QKeyEvent>
#include <QLabel>
#include <QMenu>
#include <QStyleOptionButton>
#include <QStylePainter>
#include <QVBoxLayout>
#include <memory>

#include "ui/shell/desktop_services.h"
#include "ui/shell/theme.h"
#include "ui/shell/wrap_label.h"

namespace varrow::ui {

GuardedEntry::GuardedEntry(QWidget* parent, bool password)
    : QLineEdit(parent), password_(password) {
    // Dragging selected text out would be a copy as well.
    setDragEnabled(false);
    if (password_) {
        setEchoMode(QLineEdit::Password);
        // The platform's own mask character is often "●"; every password entry shows "*". A
        // caller's own sheet replaces this one and carries the same rule.
        setStyleSheet(QStringLiteral("QLineEdit { lineedit-password-character: 42; }"));
    }
}

bool GuardedEntry::event(QEvent* event) {
    const bool handled = QLineEdit::event(event);
    // An entry created inside a parent that has a style sheet takes its own sheet without a
    // style change, so the line edit would keep the platform's mask character; it is read
    // again once the sheet applies.
    if (event->type() == QEvent::Polish && password_) {
        // The event goes straight to the base handler: event() is not entered again, and only the
        // line edit's own reading of the style is repeated.
        QEvent change(QEvent::StyleChange);
        QLineEdit::changeEvent(&change);
    }
    return handled;
}

void GuardedEntry::set_shown(bool shown) {
    if (!password_) return;
    setEchoMode(shown ? QLineEdit::Normal : QLineEdit::Password);
}

// The mask is needed because QLineEdit puts a new selection on the selection clipboard only while
// its echo mode is Normal. With Shift+Left in a shown password the mode goes Normal, Password,
// Normal around the base call, and the selection itself is kept. A plain or already masked entry
// runs the base directly, so it is never switched to Normal by the last line.
template <typename F>
void GuardedEntry::masked_while(F&& base) {
    if (!password_ || echoMode() != QLineEdit::Normal) {
        base();
        return;
    }
    setEchoMode(QLineEdit::Password);
    base();
    setEchoMode(QLineEdit::Normal);
}

void GuardedEntry::select_all_text() {
    selectAll();  // the cursor ends at the end of the text
}

void GuardedEntry::paste_text() {
    try {
        const QString clip = desktop_services().clipboard_text();
        // insert() deletes the selection first, so inserting an empty text would erase what is
        // selected.
        if (clip.isEmpty()) return;
        insert(clip);  // replaces a selection
    } catch (...) {
    }
}

void GuardedEntry::copy_text() {
    // With nothing selected the clipboard keeps its content instead of being emptied.
    if (password_ || !hasSelectedText()) return;
    try {
        desktop_services().set_clipboard_text(selectedText());
    } catch (...) {
    }
}

void GuardedEntry::cut_text() {
    if (password_ || !hasSelectedText()) return;
    try {
        desktop_services().set_clipboard_text(selectedText());
        // Deleting comes after the clipboard call: if that throws, the text stays in the entry.
        del();
    } catch (...) {
    }
}

// The actions call the same methods as the keys, so the password check holds there too; disabling
// cut and copy only shows it in the menu. Paste stays enabled even when the clipboard is empty,
// where it does nothing.
QMenu* GuardedEntry::make_context_menu() {
    auto* menu = new QMenu(this);
    menu->setObjectName(QStringLiteral("entry_menu"));
    menu->setTearOffEnabled(false);
    QAction* cut = menu->addAction(MENU_CUT, this, [this] { cut_text(); });
    cut->setObjectName(QStringLiteral("menu_cut"));
    QAction* copy = menu->addAction(MENU_COPY, this, [this] { copy_text(); });
    copy->setObjectName(QStringLiteral("menu_copy"));
    menu->addAction(MENU_PASTE, this, [this] { paste_text(); })
        ->setObjectName(QStringLiteral("menu_paste"));
    menu->addSeparator();
    menu->addAction(MENU_SELECT_ALL, this, [this] { select_all_text(); })
        ->setObjectName(QStringLiteral("menu_select_all"));
    cut->setEnabled(!password_);
    copy->setEnabled(!password_);
    return menu;
}

// A key handled here is accepted and not passed on, even when its method did nothing: Ctrl+C in a
// password entry ends here, so QLineEdit's own copy does not run. The Ctrl test looks at that one
// bit, so Ctrl+Shift+V pastes as well.
void GuardedEntry::keyPressEvent(QKeyEvent* event) {
    if (event->modifiers() & Qt::ControlModifier) {
        switch (event->key()) {
            case Qt::Key_A:
                select_all_text();
                event->accept();
                return;
            case Qt::Key_V:
                paste_text();
                event->accept();
                return;
            case Qt::Key_C:
                copy_text();
                event->accept();
                return;
            case Qt::Key_X:
                cut_text();
                event->accept();
                return;
            default:
                break;
        }
    }
    // The other platform bindings (Ctrl+Insert, Shift+Delete, Shift+Insert) follow the same
    // rules.
    if (event->matches(QKeySequence::Copy)) {
        copy_text();
        event->accept();
        return;
    }
    if (event->matches(QKeySequence::Cut)) {
        cut_text();
        event->accept();
        return;
    }
    if (event->matches(QKeySequence::Paste)) {
        paste_text();
        event->accept();
        return;
    }
    // Typing, cursor moves and Return arrive here. Slots of returnPressed therefore run while a
    // shown password is masked; text() still gives them the typed characters.
    masked_while([&] { QLineEdit::keyPressEvent(event); });
}

void GuardedEntry::contextMenuEvent(QContextMenuEvent* event) {
    // QLineEdit selects everything when focus comes by Tab or a shortcut; the mouse reason keeps
    // the user's selection for cut and copy.
    setFocus(Qt::MouseFocusReason);
    // exec() blocks until the menu closes, then the pointer deletes it. As a mere child of the
    // entry, each menu opened would stay until the entry itself is destroyed.
    std::unique_ptr<QMenu> menu(make_context_menu());
    menu->exec(event->globalPos());
    event->accept();
}

void GuardedEntry::mouseReleaseEvent(QMouseEvent* event) {
    masked_while([&] { QLineEdit::mouseReleaseEvent(event); });
}

void GuardedEntry::mouseDoubleClickEvent(QMouseEvent* event) {
    masked_while([&] { QLineEdit::mouseDoubleClickEvent(event); });
}

// %1 is the text colour; %2, the accent, fills both the selection background and the focused
// border. The border is 1px in either state, so taking the focus does not shift the text.
QString entry_style_sheet() {
    return QStringLiteral(
               "QLineEdit { border: 1px solid #D1D5DB; background: #FFFFFF; color: %1;"
               " selection-background-color: %2; padding: 8px 6px;"
               " lineedit-password-character: 42; }"
               "QLineEdit:focus { border: 1px solid %2; }")
        .arg(theme::CLR_TEXT, theme::CLR_ACCENT);
}

GuardedEntry* make_styled_entry(QWidget* parent, bool password, const QString& object_name) {
    auto* entry = new GuardedEntry(parent, password);
    entry->setObjectName(object_name);
    entry->setFont(theme::qfont(theme::FONT_BODY));
    // This replaces the sheet the constructor set for a password entry, so the mask rule has to be
    // in the shared sheet as well.
    entry->setStyleSheet(entry_style_sheet());
    return entry;
}

QLabel* make_entry_caption(QWidget* parent, const QString& label, GuardedEntry* entry) {
    auto* caption = new QLabel(label, parent);
    // The entry must have its object name by now: "login_id" gives "login_id_label", an unnamed
    // entry just "_label".
    caption->setObjectName(entry->objectName() + QStringLiteral("_label"));
    caption->setFont(theme::qfont(theme::FONT_BODY));
    caption->setStyleSheet(QStringLiteral("color: %1;").arg(theme::CLR_TEXT));
    caption->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    caption->setBuddy(entry);
    return caption;
}

GuardedEntry* build_labeled_entry(QWidget* parent, QVBoxLayout* column, const QString& label,
                                  bool password, int space_below, const QString& object_name) {
    GuardedEntry* entry = make_styled_entry(parent, password, object_name);
    column->addWidget(make_entry_caption(parent, label, entry));
    column->addSpacing(4);
    column->addWidget(entry);
    // Zero or less adds no spacing item.
    if (space_below > 0) column->addSpacing(space_below);
    return entry;
}

void ErrorBand::set(const QString& message) const {
    text->setText(message);
    holder->setVisible(!message.isEmpty());
}

// isHidden() tells whether the band itself was hidden. isVisible() would also be false while a
// parent or the window is not on screen, even with a message set.
bool ErrorBand::shown() const { return !holder->isHidden(); }

ErrorBand build_error_band(QWidget* parent, int space_above, int wrap_width) {
    ErrorBand band;
    band.holder = new QWidget(parent);
    band.holder->setObjectName(QStringLiteral("error_band_holder"));
    auto* holder_col = new QVBoxLayout(band.holder);
    // The space above is a margin inside the holder, so hiding the holder removes the gap together
    // with the band.
    holder_col->setContentsMargins(0, space_above, 0, 0);
    auto* frame = new QFrame(band.holder);
    frame->setObjectName(QStringLiteral("error_band"));
    frame->setStyleSheet(QStringLiteral("#error_band { background: #FEF2F2; }"));
    auto* frame_col = new QVBoxLayout(frame);
    frame_col->setContentsMargins(10, 6, 10, 6);
    // Its messages quote what was typed: plain text, wrapped at the band's width (inside a long
    // path too).
    band.text = new WrapLabel(frame, wrap_width);
    band.text->setObjectName(QStringLiteral("error_text"));
    band.text->setTextFormat(Qt::PlainText);
    band.text->setFont(theme::qfont(theme::FONT_MUTED));
    band.text->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    band.text->setStyleSheet(QStringLiteral("color: #B91C1C; background: #FEF2F2;"));
    frame_col->addWidget(band.text);
    holder_col->addWidget(frame);
    // The text starts empty, so the band starts hidden, as set() would leave it.
    band.holder->hide();
    return band;
}

PlainCheckBox::PlainCheckBox(const QString& text, QWidget* parent, const QString& colour,
                             const QString& extra)
    : QCheckBox(text, parent) {
    setCursor(Qt::PointingHandCursor);
    setStyleSheet(QStringLiteral("QCheckBox { color: %1; background: %2; border: none; %3 }")
                      .arg(colour, theme::CLR_CARD, extra));
}

void PlainCheckBox::paintEvent(QPaintEvent*) {
    QStylePainter painter(this);
    QStyleOptionButton option;
    initStyleOption(&option);
    // Only the drawing option loses the focus flag; the widget keeps its focus and its keys.
    option.state &= ~QStyle::State_HasFocus;
    painter.drawControl(QStyle::CE_CheckBox, option);
}

}  // namespace varrow::ui
