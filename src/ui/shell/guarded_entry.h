#pragma once
// The text entry of the entry screens: its own Ctrl+A/V/C/X handling and a Japanese context
// menu, and for a password entry no way to copy the text out, whether it is shown or masked.
#include <QCheckBox>
#include <QLineEdit>

class QLabel;
class QMenu;
class QVBoxLayout;

namespace varrow::ui {

inline const QString MENU_CUT = QStringLiteral("切り取り");
inline const QString MENU_COPY = QStringLiteral("コピー");
inline const QString MENU_PASTE = QStringLiteral("貼り付け");
inline const QString MENU_SELECT_ALL = QStringLiteral("全選択");

class GuardedEntry : public QLineEdit {
    Q_OBJECT
  public:
    // A password entry starts masked with "*".
    GuardedEntry(QWidget* parent, bool password);

    bool is_password() const { return password_; }
    // Password entries: clear text while shown; copying stays impossible either way.
    void set_shown(bool shown);

    // What the keys and the menu do. Clipboard errors are ignored.
    void select_all_text();
    void paste_text();
    void copy_text();
    void cut_text();

    // The context menu (caller owns it): cut, copy, paste, separator, select all; cut and copy
    // disabled in a password entry.
    QMenu* make_context_menu();

  protected:
    bool event(QEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;

  private:
    // Runs a base handler of a shown password entry with the echo masked, so the toolkit's
    // selection clipboard never receives the text.
    template <typename F>
    void masked_while(F&& base);

    bool password_;
};

// The look shared by the login screen and the setup wizard: a bordered white entry whose border
// takes the accent colour while focused.
QString entry_style_sheet();

// A guarded entry in that look, not placed.
GuardedEntry* make_styled_entry(QWidget* parent, bool password, const QString& object_name);
// The label above such an entry, not placed.
QLabel* make_entry_caption(QWidget* parent, const QString& label, GuardedEntry* entry);

// A label over a full-width guarded entry, added to column; space_below pixels after the pair.
GuardedEntry* build_labeled_entry(QWidget* parent, QVBoxLayout* column, const QString& label,
                                  bool password, int space_below, const QString& object_name);

// The red band that holds only the latest refusal: hidden while its text is empty.
struct ErrorBand {
    QWidget* holder = nullptr;  // the band with space_above pixels above it; what is shown
    QLabel* text = nullptr;
    // A non-empty text shows the band, an empty one hides it.
    void set(const QString& message) const;
    bool shown() const;
};
ErrorBand build_error_band(QWidget* parent, int space_above, int wrap_width);

// The check boxes of the entry screens: text in `colour` on the card, the hand pointer, no
// border and no focus ring (it still takes the focus and toggles with the space bar).
class PlainCheckBox : public QCheckBox {
  public:
    // `extra` is added to the QCheckBox rule (e.g. a padding).
    PlainCheckBox(const QString& text, QWidget* parent, const QString& colour,
                  const QString& extra = QString());

  protected:
    void paintEvent(QPaintEvent* event) override;
};

}  // namespace varrow::ui
