#pragma once
// Check boxes, radio buttons and drop-downs whose text follows the giving rule of give_way_label.h: each asks
// for its whole text but can be laid out down to the least width; narrower than its text it
// draws the text elided and shows the whole in its tooltip.
#include <QCheckBox>
#include <QComboBox>
#include <QRadioButton>
#include <QStyle>

namespace varrow::ui {

// The giving text of a check box or radio button: the whole text it was given and the text
// it draws at its present width (its text(), so whatever measures the button measures what it
// shows).
class GivingButtonText {
  public:
    GivingButtonText(QAbstractButton* button, QStyle::SubElement room, Qt::TextElideMode mode)
        : button_(button), room_(room), mode_(mode) {}
    void set_whole(const QString& text);
    const QString& whole() const { return whole_; }
    bool is_elided() const { return shown_ != whole_; }
    // Re-elides the text to the button's room; the tooltip follows.
    void fit();
    // The button's size hint for the whole text, from the one for the shown text; and the
    // least it can be laid out in.
    QSize size_hint(QSize for_shown) const;
    QSize minimum_size_hint(QSize for_shown) const;

  private:
    QAbstractButton* button_;
    QStyle::SubElement room_;
    Qt::TextElideMode mode_;
    QString whole_;
    QString shown_;
};

// A button of the class `Button` whose text gives way; `Room` is the style's element for the
// room its text is drawn in.
template <class Button, QStyle::SubElement Room>
class GiveWayButton : public Button {
  public:
    GiveWayButton(const QString& text, QWidget* parent, Qt::TextElideMode mode)
        : Button(parent), text_(this, Room, mode) {
        this->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);  // a layout may narrow it
        text_.set_whole(text);
    }

    void set_whole_text(const QString& text) { text_.set_whole(text); }
    QString whole_text() const { return text_.whole(); }
    bool is_elided() const { return text_.is_elided(); }

    // Asks for the whole text; can be laid out down to the least width.
    QSize sizeHint() const override { return text_.size_hint(Button::sizeHint()); }
    QSize minimumSizeHint() const override { return text_.minimum_size_hint(Button::sizeHint()); }

  protected:
    void resizeEvent(QResizeEvent* event) override {
        Button::resizeEvent(event);
        text_.fit();
    }

  private:
    GivingButtonText text_;
};

// A check box whose text gives way. Its text() is the text as drawn (elided while cut);
// whole_text() is the text it was given.
class GiveWayCheckBox : public GiveWayButton<QCheckBox, QStyle::SE_CheckBoxContents> {
    Q_OBJECT
  public:
    explicit GiveWayCheckBox(const QString& text, QWidget* parent = nullptr,
                             Qt::TextElideMode mode = Qt::ElideRight)
        : GiveWayButton(text, parent, mode) {}
};

// A radio button whose text gives way, as the check box's does.
class GiveWayRadioButton : public GiveWayButton<QRadioButton, QStyle::SE_RadioButtonContents> {
    Q_OBJECT
  public:
    explicit GiveWayRadioButton(const QString& text, QWidget* parent = nullptr,
                                Qt::TextElideMode mode = Qt::ElideRight)
        : GiveWayButton(text, parent, mode) {}
};

// A read-only drop-down: its current entry gives way; its open list is as wide as its widest
// entry (within the screen), so every entry reads whole there.
class GiveWayComboBox : public QComboBox {
    Q_OBJECT
  public:
    explicit GiveWayComboBox(QWidget* parent = nullptr, Qt::TextElideMode mode = Qt::ElideRight);

    QSize minimumSizeHint() const override;
    // The current entry as drawn at the drop-down's present width.
    QString shown_text() const;
    void showPopup() override;

  protected:
    void initStyleOption(QStyleOptionComboBox* option) const override;
    void resizeEvent(QResizeEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

  private:
    int text_width() const;
    void update_tooltip();

    Qt::TextElideMode mode_;
};

}  // namespace varrow::ui
