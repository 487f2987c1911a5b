#include "ui/case/file_row_widget.h"

#include "ui/shell/give_way_label.h"

#include <QEvent>
#include <QHash>
#include <QFontMetrics>
#include <QPainter>
#include <QPushButton>

#include <algorithm>

namespace varrow::ui {

namespace {
constexpr int kSpacing = 6;  // what a box layout leaves between its widgets

// Every row's button has the same text and font: the style measures it once.
QSize button_size(QPushButton* b) {
    static QHash<QString, QSize> sizes;
    const QString key = b->text() + QLatin1Char('\x1f') + b->font().key();
    auto it = sizes.find(key);
    if (it == sizes.end()) it = sizes.insert(key, b->sizeHint());
    return *it;
}

// Names come in one or two fonts: the least width is measured once for each.
int least_width(const QFont& font) {
    static QHash<QFont, int> widths;
    auto it = widths.find(font);
    if (it == widths.end()) it = widths.insert(font, give_way::least_width(QFontMetrics(font)));
    return *it;
}
}  // namespace

FileRowWidget::FileRowWidget(std::vector<Field> fields, const QString& button_text,
                             QWidget* parent)
    : QWidget(parent), fields_(std::move(fields)), open_(new QPushButton(button_text, this)) {
    open_->setCursor(Qt::PointingHandCursor);
    open_->setFixedSize(button_size(open_));
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
}

QString FileRowWidget::text() const {
    QStringList parts;
    for (const Field& f : fields_) parts << f.text;
    return parts.join(QStringLiteral("  "));
}

const std::vector<FileRowWidget::Placed>& FileRowWidget::placed() const {
    if (placed_.size() == fields_.size()) return placed_;
    placed_.clear();
    int x = 0;
    for (const Field& f : fields_) {
        Placed p;
        p.font = font();
        if (f.bold) p.font.setBold(true);
        if (f.point_size > 0) p.font.setPointSize(f.point_size);
        const QFontMetrics fm(p.font);
        p.text_width = fm.horizontalAdvance(f.text);
        // Characters wide as the toolkit counts them: digits, which a CJK face does not widen.
        p.width = std::max(p.text_width, fm.horizontalAdvance(QLatin1Char('0')) * f.min_chars);
        p.x = x;
        x += p.width + kSpacing;
        placed_.push_back(p);
    }
    if (!placed_.empty()) {
        const Placed& name = placed_.front();
        name_least_ = std::min(name.text_width, least_width(name.font));
    }
    return placed_;
}

int FileRowWidget::fields_width() const {
    const auto& p = placed();
    return p.empty() ? 0 : p.back().x + p.back().width;
}

int FileRowWidget::full_width() const { return fields_width() + kSpacing + open_->width(); }

QSize FileRowWidget::sizeHint() const {
    return {full_width(), std::max(open_->height(), fontMetrics().height())};
}

// What the row can give, in order: the name field's padding, then the padding of the other
// fields (their widths in characters), then the name's text down to the least width of a
// giving text, elided in the middle. The other fields' texts and the button always show whole.
int FileRowWidget::can_give() const {
    const auto& at = placed();
    if (at.empty()) return 0;
    int give = 0;
    for (const Placed& p : at) give += p.width - p.text_width;
    return give + at.front().text_width - name_least_;
}

QSize FileRowWidget::minimumSizeHint() const {
    const QSize full = sizeHint();
    return {full.width() - can_give(), full.height()};
}

std::vector<int> FileRowWidget::widths_now() const {
    const auto& at = placed();
    std::vector<int> w;
    for (const Placed& p : at) w.push_back(p.width);
    int give = std::clamp(full_width() - width(), 0, can_give());
    for (size_t i = 0; i < at.size() && give > 0; ++i) {
        const int pad = std::min(give, at[i].width - at[i].text_width);
        w[i] -= pad;
        give -= pad;
    }
    if (!w.empty()) w.front() -= give;  // the rest from the name's text
    return w;
}

QString FileRowWidget::shown_name() const {
    if (fields_.empty()) return {};
    const QString& name = fields_.front().text;
    const int w = widths_now().front();
    // The name is measured already: only a cut name needs the metrics, once per width.
    if (w >= placed().front().text_width) return name;
    if (elided_width_ != w) {
        elided_ = give_way::shown(QFontMetrics(placed().front().font), name, w, Qt::ElideMiddle);
        elided_width_ = w;
    }
    return elided_;
}

void FileRowWidget::resizeEvent(QResizeEvent*) {
    open_->move(width() - open_->width(), (height() - open_->height()) / 2);
    const QString name = fields_.empty() ? QString() : fields_.front().text;
    give_way::set_tooltip(this, name, shown_name() != name);
}

void FileRowWidget::changeEvent(QEvent* event) {
    if (event->type() == QEvent::FontChange) {
        placed_.clear();
        elided_width_ = -1;
        updateGeometry();
    }
    QWidget::changeEvent(event);
}

void FileRowWidget::paintEvent(QPaintEvent*) {
    QPainter p(this);
    const auto& at = placed();
    const QColor text = palette().color(QPalette::WindowText);
    const std::vector<int> w = widths_now();
    int x = 0;
    for (size_t i = 0; i < fields_.size(); ++i) {
        const Field& f = fields_[i];
        p.setFont(at[i].font);
        p.setPen(f.colour.isValid() ? f.colour : text);
        const Qt::Alignment align =
            Qt::AlignVCenter | (f.align_right ? Qt::AlignRight : Qt::AlignLeft);
        p.drawText(QRect(x, 0, w[i], height()), align | Qt::TextSingleLine,
                   i == 0 ? shown_name() : f.text);
        x += w[i] + kSpacing;
    }
}

}  // namespace varrow::ui
