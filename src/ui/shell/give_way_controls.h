#pragma once
// Check boxes and drop-downs whose text follows the giving rule of give_way_label.h: each asks
// for its whole text but can be laid out down to the least width; narrower than its text it
// draws the text elided and shows the whole in its tooltip.
#include <QCheckBox>
#include <QComboBox>

namespace varrow::ui {

// A check box whose text gives way. Its text() is the text as drawn (elided while cut), so
// whatever measures the box measures what it shows; whole_text() is the text it was given.
class GiveWayCheckBox : public QCheckBox {
    Q_OBJECT
  public:
    explicit GiveWayCheckBox(const QString& text, QWidget* parent = nullptr,
                             Qt::TextElideMode mode = Qt::ElideRight);

    void set_whole_text(const QString& text);
    QString whole_text() const { return whole_; }
    bool is_elided() const { return shown_ != whole_; }

    // Asks for the whole text; can be laid out down to the least width.
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

  protected:
    void resizeEvent(QResizeEvent* event) override;

  private:
    void fit();

    Qt::TextElideMode mode_;
    QString whole_;
    QString shown_;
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
