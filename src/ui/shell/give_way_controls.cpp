#include "ui/shell/give_way_controls.h"

#include <QAbstractItemView>
#include <QScreen>
#include <QScrollBar>
#include <QStyle>
#include <QStyleOptionButton>
#include <QStyleOptionComboBox>

#include <algorithm>

#include "ui/shell/give_way_label.h"

namespace varrow::ui {

namespace {

// A drawn text is read for mnemonics: a stored "&" must stay one.
QString literal(QString text) { return text.replace(QLatin1Char('&'), QStringLiteral("&&")); }

// The width that a text of `whole` pixels leaves to the rest of a control, plus the least width.
int giving_width(int asked, const QFontMetrics& fm, int whole) {
    return asked - whole + std::min(whole, give_way::least_width(fm));
}

// The width of a drop-down's widest entry in `fm`.
int widest_item(const QComboBox& box, const QFontMetrics& fm) {
    int widest = 0;
    for (int i = 0; i < box.count(); ++i)
        widest = std::max(widest, fm.horizontalAdvance(box.itemText(i)));
    return widest;
}

// Some styles inset the label inside the field they report.
constexpr int LABEL_INSET = 4;

}  // namespace

void GivingButtonText::set_whole(const QString& text) {
    whole_ = text;
    shown_.clear();
    fit();
    button_->updateGeometry();
}

QSize GivingButtonText::size_hint(QSize for_shown) const {
    const QFontMetrics fm = button_->fontMetrics();
    for_shown.rwidth() += fm.horizontalAdvance(whole_) - fm.horizontalAdvance(shown_);
    return for_shown;
}

QSize GivingButtonText::minimum_size_hint(QSize for_shown) const {
    QSize s = size_hint(for_shown);
    const QFontMetrics fm = button_->fontMetrics();
    s.setWidth(giving_width(s.width(), fm, fm.horizontalAdvance(whole_)));
    return s;
}

void GivingButtonText::fit() {
    QStyleOptionButton opt;
    opt.initFrom(button_);
    opt.text = button_->text();
    const QRect room = button_->style()->subElementRect(room_, &opt, button_);
    // Before the first layout the button has no width of its own: it shows the whole text.
    const QString shown = button_->testAttribute(Qt::WA_Resized)
                              ? give_way::shown(button_->fontMetrics(), whole_, room.width(), mode_)
                              : whole_;
    if (shown != shown_) {
        shown_ = shown;
        button_->setText(literal(shown));
    }
    give_way::set_tooltip(button_, whole_, shown_ != whole_);
}

GiveWayComboBox::GiveWayComboBox(QWidget* parent, Qt::TextElideMode mode)
    : QComboBox(parent), mode_(mode) {
    setEditable(false);
    setSizeAdjustPolicy(QComboBox::AdjustToContents);
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);  // a layout may narrow it
    connect(this, &QComboBox::currentTextChanged, this, [this] { update_tooltip(); });
}

QSize GiveWayComboBox::minimumSizeHint() const {
    QSize s = QComboBox::minimumSizeHint();
    // A drop-down sized by a number of characters asks for no more than that anyway.
    if (sizeAdjustPolicy() != QComboBox::AdjustToContents) return s;
    s.setWidth(giving_width(s.width(), fontMetrics(), widest_item(*this, fontMetrics())));
    return s;
}

int GiveWayComboBox::text_width() const {
    QStyleOptionComboBox opt;
    QComboBox::initStyleOption(&opt);
    const QRect r =
        style()->subControlRect(QStyle::CC_ComboBox, &opt, QStyle::SC_ComboBoxEditField, this);
    return r.width() - LABEL_INSET;
}

QString GiveWayComboBox::shown_text() const {
    return give_way::shown(fontMetrics(), currentText(), text_width(), mode_);
}

void GiveWayComboBox::initStyleOption(QStyleOptionComboBox* option) const {
    QComboBox::initStyleOption(option);
    option->currentText = shown_text();
}

void GiveWayComboBox::update_tooltip() {
    give_way::set_tooltip(this, currentText(), shown_text() != currentText());
}

void GiveWayComboBox::resizeEvent(QResizeEvent* event) {
    QComboBox::resizeEvent(event);
    update_tooltip();
}

void GiveWayComboBox::paintEvent(QPaintEvent* event) {
    update_tooltip();  // an entry's text may have changed in place
    QComboBox::paintEvent(event);
}

void GiveWayComboBox::showPopup() {
    QAbstractItemView* list = view();
    const int widest = widest_item(*this, QFontMetrics(list->font()));
    const int chrome = 2 * list->frameWidth() + list->verticalScrollBar()->sizeHint().width() +
                       4 * LABEL_INSET;
    const int room = screen() ? screen()->availableGeometry().width() : widest + chrome;
    list->setMinimumWidth(std::min(widest + chrome, room));
    QComboBox::showPopup();
}

}  // namespace varrow::ui
