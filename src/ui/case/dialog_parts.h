#pragma once
// Small pieces the case dialogs share: plain-text labels (D54), a hook that runs a check after
// every key release, and the preview box.
#include <QObject>
#include <QString>
#include <Qt>
#include <functional>

class QBoxLayout;
class QDialog;
class QLabel;
class QPushButton;
class QVBoxLayout;
class QWidget;

namespace varrow::ui::case_dialogs {

QLabel* plain(const QString& text, const QString& css = {});
// A one-line plain label that gives way in a narrow dialog: elided, the whole text in its
// tooltip (D54).
QLabel* giving(const QString& text, const QString& css = {},
               Qt::TextElideMode mode = Qt::ElideRight);

// A plain label that wraps at the width the dialog gives it, breaking inside a word only where
// the word is wider than the line, so that no dialog body grows wider for a stored text (D54).
QLabel* wrapping(const QString& text, const QString& css = {});

// Calls fn after each key release in the watched widget.
class KeyReleaseHook : public QObject {
  public:
    KeyReleaseHook(QObject* parent, std::function<void()> fn);
    bool eventFilter(QObject* watched, QEvent* event) override;

  private:
    std::function<void()> fn_;
};

// "実行内容プレビュー" on the info background; answers the label that holds the preview text.
QLabel* add_preview_box(QVBoxLayout* box, const QString& name);

// The dialogs' button row at the right: the primary `submit_text` button, then "キャンセル"
// rightmost, which closes the dialog. Named <prefix>_submit and <prefix>_cancel; answers the
// primary button.
QPushButton* add_submit_row(QBoxLayout* box, QDialog* dialog, const QString& submit_text,
                            const QString& prefix, std::function<void()> on_submit);

// Gives the dialog `width` and the height its content needs, at least `min_height`, and
// centres it over parent (kept below the screen's top edge).
void fit_and_centre(QDialog* dialog, const QWidget* parent, int width, int min_height);

}  // namespace varrow::ui::case_dialogs
