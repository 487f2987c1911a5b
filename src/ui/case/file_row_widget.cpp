#include "ui/case/file_row_widget.h"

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
        p.width = std::max(p.text_width, fm.averageCharWidth() * f.min_chars);
        p.x = x;
        x += p.width + kSpacing;
        placed_.push_back(p);
    }
    return placed_;
}

int FileRowWidget::fields_width() const {
    const auto& p = placed();
    return p.empty() ? 0 : p.back().x + p.back().width;
}

QSize FileRowWidget::sizeHint() const {
    const QSize b = open_->size();
    const int h = std::max(b.height(), fontMetrics().height());
    return {fields_width() + kSpacing + b.width(), h};
}

// The name field's padding past its text is what a narrow column takes first; every field
// still shows whole.
int FileRowWidget::name_padding() const {
    if (fields_.empty()) return 0;
    const Placed& name = placed().front();
    return name.width - name.text_width;
}

QSize FileRowWidget::minimumSizeHint() const {
    const QSize full = sizeHint();
    return {full.width() - name_padding(), full.height()};
}

void FileRowWidget::resizeEvent(QResizeEvent*) {
    open_->move(width() - open_->width(), (height() - open_->height()) / 2);
}

void FileRowWidget::changeEvent(QEvent* event) {
    if (event->type() == QEvent::FontChange) {
        placed_.clear();
        updateGeometry();
    }
    QWidget::changeEvent(event);
}

void FileRowWidget::paintEvent(QPaintEvent*) {
    QPainter p(this);
    const auto& at = placed();
    const QColor text = palette().color(QPalette::WindowText);
    const int give = std::clamp(sizeHint().width() - width(), 0, name_padding());
    for (size_t i = 0; i < fields_.size(); ++i) {
        const Field& f = fields_[i];
        p.setFont(at[i].font);
        p.setPen(f.colour.isValid() ? f.colour : text);
        const Qt::Alignment align =
            Qt::AlignVCenter | (f.align_right ? Qt::AlignRight : Qt::AlignLeft);
        const QRect r = i == 0 ? QRect(0, 0, at[0].width - give, height())
                               : QRect(at[i].x - give, 0, at[i].width, height());
        p.drawText(r, align | Qt::TextSingleLine, f.text);
    }
}

}  // namespace varrow::ui
