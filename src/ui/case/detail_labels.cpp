/*
 * Makes the labels and small rows for the case screen's sections and reads the values behind its
 * radio buttons. The label makers differ in how they treat long text (kept, elided or wrapped) and
 * share one helper for colour and font. Widgets made without a parent belong to the caller until a
 * layout takes them in. The radio helpers rely on each button carrying its value in the "code"
 * property, which the form builder has to set.
 */
#include "ui/case/detail_labels.h"

#include <QAbstractButton>
#include <QButtonGroup>
#include <QColor>
#include <QFont>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QPalette>
#include <QPushButton>

#include "ui/case/detail_frame.h"
#include "ui/shell/theme.h"
#include "ui/shell/give_way_label.h"
#include "ui/shell/widgets.h"
#include "ui/shell/wrap_label.h"

namespace varrow::ui::detail_labels {

void set_text_colour(QLabel* l, const QString& colour) {
    // The palette is copied, changed and set back, so the label's other colours stay; WindowText
    // is the role a QLabel draws its text with.
    QPalette p = l->palette();
    p.setColor(QPalette::WindowText, QColor(colour));
    l->setPalette(p);
}

namespace {
// An empty colour or a size of 0 means "leave as inherited", and the font is touched only if
// something in it changes.
void dress(QLabel* l, const QString& colour, bool bold, int pt) {
    if (!colour.isEmpty()) set_text_colour(l, colour);
    if (bold || pt > 0) {
        QFont f = l->font();
        if (bold) f.setBold(true);
        if (pt > 0) f.setPointSize(pt);
        l->setFont(f);
    }
}
}  // namespace

QLabel* plain(const QString& text, QWidget* parent) {
    auto* l = new QLabel(parent);
    // The default format guesses whether a text is rich text, so a file name containing tags could
    // be rendered as markup.
    l->setTextFormat(Qt::PlainText);
    l->setText(text);
    return l;
}

QLabel* styled(const QString& text, const QString& colour, bool bold, int pt) {
    QLabel* l = plain(text);
    dress(l, colour, bold, pt);
    return l;
}

QFrame* separator() {
    auto* f = new QFrame;
    f->setFrameShape(QFrame::HLine);
    f->setFixedHeight(1);
    f->setStyleSheet(QStringLiteral("background:%1;border:none;").arg(theme::CLR_GOLD_SOFT));
    return f;
}

void add_badge_if_missing(QHBoxLayout* h, const QString& stored_path) {
    if (DetailFrame::_stored_path_exists(stored_path)) return;
    QLabel* b = styled(DetailFrame::_file_storage_badge_text(stored_path), theme::CLR_STATUS_DANGER,
                       true);
    b->setObjectName(QStringLiteral("storage_badge"));
    h->addWidget(b);
}

QLabel* giving(const QString& text, const QString& colour, bool bold, int pt,
               Qt::TextElideMode mode) {
    auto* l = new GiveWayLabel(mode);
    l->setText(text);
    dress(l, colour, bold, pt);
    return l;
}

FilePickRow file_pick_row(const QString& none_text, const QString& button_text,
                          std::function<void()> on_pick) {
    FilePickRow r;
    r.row = new QWidget;
    auto* h = new QHBoxLayout(r.row);
    h->setContentsMargins(0, 0, 0, 0);
    r.name = giving_name(none_text, QStringLiteral("gray"));
    // The cap is 34 times the width of "0": at 8 pixels per digit, 272 pixels. Wider characters
    // reach it sooner.
    r.name->setMaximumWidth(r.name->fontMetrics().horizontalAdvance(QLatin1Char('0')) * 34);
    r.name->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    h->addWidget(r.name, 1);
    r.pick = make_secondary_button(r.row, button_text, std::move(on_pick));
    h->addWidget(r.pick);
    h->addStretch();
    return r;
}

QLabel* wrapped(const QString& text, const QString& colour, int wrap, bool bold, int pt) {
    auto* l = new WrapLabel(nullptr, wrap);
    l->setTextFormat(Qt::PlainText);
    l->setText(text);
    dress(l, colour, bold, pt);
    return l;
}

QString checked_code(const QButtonGroup* group) {
    // A missing group and a group with nothing checked both give an empty code.
    if (!group) return {};
    if (auto* b = group->checkedButton()) return b->property("code").toString();
    return {};
}

QAbstractButton* button_with_code(const QButtonGroup* group, const QString& code) {
    if (!group) return nullptr;
    for (auto* b : group->buttons())
        if (b->property("code").toString() == code) return b;
    return nullptr;
}

}  // namespace varrow::ui::detail_labels
