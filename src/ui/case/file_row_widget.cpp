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
    // A row that can break takes the height of its lines: a fixed height would keep it at one.
    const bool breaks = break_at() < fields_.size();
    QSizePolicy policy(QSizePolicy::Preferred, breaks ? QSizePolicy::Minimum : QSizePolicy::Fixed);
    policy.setHeightForWidth(breaks);
    setSizePolicy(policy);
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
    for (size_t i = 0; i < fields_.size(); ++i) {
        const Field& f = fields_[i];
        Placed p;
        p.font = font();
        if (f.bold) p.font.setBold(true);
        if (f.point_size > 0) p.font.setPointSize(f.point_size);
        const QFontMetrics fm(p.font);
        p.text_width = fm.horizontalAdvance(f.text);
        // Characters wide as the toolkit counts them: digits, which a CJK face does not widen.
        p.width = std::max(p.text_width, fm.horizontalAdvance(QLatin1Char('0')) * f.min_chars);
        p.least = gives(i) ? std::min(p.text_width, least_width(p.font)) : p.text_width;
        p.x = x;
        x += p.width + kSpacing;
        placed_.push_back(p);
    }
    elided_.assign(fields_.size(), QString());
    elided_width_.assign(fields_.size(), -1);
    return placed_;
}

size_t FileRowWidget::break_at() const {
    for (size_t i = 1; i < fields_.size(); ++i)
        if (fields_[i].second_line) return i;
    return fields_.size();
}

int FileRowWidget::line_height() const { return std::max(open_->height(), fontMetrics().height()); }

int FileRowWidget::need(size_t from, size_t to) const {
    const auto& at = placed();
    int w = 0;
    for (size_t i = from; i < to; ++i) w += at[i].width + (i > from ? kSpacing : 0);
    return w;
}

int FileRowWidget::least(size_t from, size_t to) const {
    const auto& at = placed();
    int w = 0;
    for (size_t i = from; i < to; ++i) w += at[i].least + (i > from ? kSpacing : 0);
    return w;
}

int FileRowWidget::one_line_least() const {
    return least(0, fields_.size()) + kSpacing + open_->width();
}

bool FileRowWidget::two_lines_at(int w) const {
    return break_at() < fields_.size() && w < one_line_least();
}

QSize FileRowWidget::sizeHint() const {
    return {need(0, fields_.size()) + kSpacing + open_->width(), line_height()};
}

// The row can give, in order: the fields' padding (their widths in characters), then the texts
// of the giving fields down to the least width of a giving text; then it takes a second line.
// The other fields' texts and the button always show whole.
QSize FileRowWidget::minimumSizeHint() const {
    int w = one_line_least();
    const size_t b = break_at();
    if (b < fields_.size())
        w = std::min(w, std::max(least(0, b), least(b, fields_.size()) + kSpacing + open_->width()));
    return {w, line_height()};
}

bool FileRowWidget::hasHeightForWidth() const { return break_at() < fields_.size(); }

int FileRowWidget::heightForWidth(int w) const {
    return two_lines_at(w) ? 2 * line_height() : line_height();
}

void FileRowWidget::fit(std::vector<int>& w, size_t from, size_t to, int room) const {
    const auto& at = placed();
    int give = std::clamp(need(from, to) - room, 0, need(from, to) - least(from, to));
    for (size_t i = from; i < to && give > 0; ++i) {
        const int pad = std::min(give, at[i].width - at[i].text_width);
        w[i] -= pad;
        give -= pad;
    }
    if (give <= 0) return;
    // The rest from the giving texts, the widest first: each is cut to a common width (never
    // below its least), so a long name and a long uploader both keep a readable part.
    const auto cut_at = [&](int level) {
        int cut = 0;
        for (size_t i = from; i < to; ++i)
            if (at[i].least < at[i].text_width)
                cut += at[i].text_width - std::max(at[i].least, std::min(at[i].text_width, level));
        return cut;
    };
    int lo = 0, hi = 0;  // the highest level whose cut covers what is to give
    for (size_t i = from; i < to; ++i) hi = std::max(hi, at[i].text_width);
    while (lo < hi) {
        const int mid = (lo + hi + 1) / 2;
        if (cut_at(mid) >= give)
            lo = mid;
        else
            hi = mid - 1;
    }
    int spare = cut_at(lo) - give;  // cut beyond the need goes back to the first cut field
    for (size_t i = from; i < to; ++i) {
        if (at[i].least >= at[i].text_width) continue;
        const int keep = std::max(at[i].least, std::min(at[i].text_width, lo));
        w[i] = keep + std::min(spare, at[i].text_width - keep);
        spare -= w[i] - keep;
    }
}

std::vector<int> FileRowWidget::widths_now() const {
    const auto& at = placed();
    std::vector<int> w;
    for (const Placed& p : at) w.push_back(p.width);
    const size_t n = fields_.size();
    const int beside_button = width() - kSpacing - open_->width();
    if (!on_two_lines()) {
        fit(w, 0, n, beside_button);
    } else {
        fit(w, 0, break_at(), width());
        fit(w, break_at(), n, beside_button);
    }
    return w;
}

QString FileRowWidget::shown(size_t i) const {
    if (i >= fields_.size()) return {};
    const QString& text = fields_[i].text;
    if (!gives(i)) return text;
    const int w = widths_now()[i];
    // The text is measured already: only a cut text needs the metrics, once per width.
    if (w >= placed()[i].text_width) return text;
    if (elided_width_[i] != w) {
        elided_[i] = give_way::shown(QFontMetrics(placed()[i].font), text, w,
                                     i == 0 ? Qt::ElideMiddle : Qt::ElideRight);
        elided_width_[i] = w;
    }
    return elided_[i];
}

void FileRowWidget::resizeEvent(QResizeEvent*) {
    const int line = on_two_lines() ? line_height() : 0;  // the button ends the last line
    open_->move(width() - open_->width(), line + (line_height() - open_->height()) / 2);
    QStringList cut;
    for (size_t i = 0; i < fields_.size(); ++i)
        if (gives(i) && shown(i) != fields_[i].text) cut << fields_[i].text;
    give_way::set_tooltip(this, cut.join(QLatin1Char('\n')), !cut.isEmpty());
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
    const std::vector<int> w = widths_now();
    const bool two = on_two_lines();
    const int line = two ? line_height() : height();
    int x = 0;
    int y = 0;
    for (size_t i = 0; i < fields_.size(); ++i) {
        if (two && i == break_at()) {
            x = 0;
            y = line;
        }
        const Field& f = fields_[i];
        p.setFont(at[i].font);
        p.setPen(f.colour.isValid() ? f.colour : text);
        const Qt::Alignment align =
            Qt::AlignVCenter | (f.align_right ? Qt::AlignRight : Qt::AlignLeft);
        p.drawText(QRect(x, y, w[i], line), align | Qt::TextSingleLine, shown(i));
        x += w[i] + kSpacing;
    }
}

}  // namespace varrow::ui
