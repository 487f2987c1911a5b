#include "ui/shell/wrap_label.h"

#include <QFontMetrics>
#include <QLineEdit>
#include <climits>

namespace varrow::ui {

namespace {
constexpr const char* WRAP_PROPERTY = "wrap_length";
constexpr const char* CHARS_PROPERTY = "width_chars";
constexpr int NARROW_ABOVE = 35;
constexpr int NARROW_TO = 30;

int digit_width(const QWidget* w) {
    return QFontMetrics(w->font()).horizontalAdvance(QLatin1Char('0'));
}
}  // namespace

WrapLabel::WrapLabel(QWidget* parent, int wrap_length) : QLabel(parent) {
    set_wrap_length(this, wrap_length);
}

QSize WrapLabel::sizeHint() const {
    QSize s = QLabel::sizeHint();
    const int wrap = wrap_length_of(this);
    s.setWidth(wrap);
    s.setHeight(heightForWidth(wrap));
    return s;
}

int WrapLabel::heightForWidth(int w) const {
    return QLabel::heightForWidth(qMin(w, wrap_length_of(this)));
}

int wrap_length_of(const QLabel* label) {
    if (!label) return 0;
    const QVariant v = label->property(WRAP_PROPERTY);
    if (v.isValid()) return v.toInt();
    return label->wordWrap() ? INT_MAX : 0;
}

void set_wrap_length(QLabel* label, int pixels) {
    if (!label) return;
    label->setProperty(WRAP_PROPERTY, pixels);
    label->setWordWrap(true);
    label->setMaximumWidth(pixels);
    label->updateGeometry();
}

int entry_width_chars(const QLineEdit* entry) {
    if (!entry) return 0;
    const QVariant v = entry->property(CHARS_PROPERTY);
    if (v.isValid()) return v.toInt();
    const int d = digit_width(entry);
    return d > 0 ? entry->width() / d : 0;
}

void set_entry_width_chars(QLineEdit* entry, int chars) {
    if (!entry) return;
    entry->setProperty(CHARS_PROPERTY, chars);
    entry->setFixedWidth(digit_width(entry) * chars + 10);
}

int adjust_widget_tree(QWidget* root, int target, int threshold, bool narrow_entries) {
    if (!root) return 0;
    int changed = 0;
    for (QObject* o : root->children()) {
        auto* w = qobject_cast<QWidget*>(o);
        if (!w) continue;
        if (auto* l = qobject_cast<QLabel*>(w)) {
            if (wrap_length_of(l) >= threshold) {
                set_wrap_length(l, target);
                ++changed;
            }
        } else if (auto* e = qobject_cast<QLineEdit*>(w); e && narrow_entries) {
            if (entry_width_chars(e) > NARROW_ABOVE) set_entry_width_chars(e, NARROW_TO);
        }
        changed += adjust_widget_tree(w, target, threshold, narrow_entries);
    }
    return changed;
}

}  // namespace varrow::ui
