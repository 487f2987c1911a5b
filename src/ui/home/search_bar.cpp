/*
 * Builds a two-line search form and hands its raw texts to the owner. The constructor lays out the
 * inputs and wires Enter, a status choice and the search button to one callback, which carries no
 * data: the owner reads the inputs through search(). The second line holds the creation dates and
 * starts hidden; hiding it leaves its texts in place, so search() still returns them. Nothing is
 * trimmed or checked here.
 */
#include "ui/home/search_bar.h"

#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include "ui/shell/theme.h"
#include "ui/shell/wheel_guard.h"

namespace varrow::ui {

namespace {

// Each caption names what the next click does, so SHOW_DATES stands on the button while the row is
// folded.
const QString SHOW_DATES = QStringLiteral("▼ 詳細");
const QString HIDE_DATES = QStringLiteral("▲ 閉じる");

QLineEdit* entry(QWidget* parent, const char* name, int chars) {
    auto* e = new QLineEdit(parent);
    e->setObjectName(QString::fromLatin1(name));
    // Sized by the digit zero of the entry's font: with a zero 7 pixels wide, 18 characters give 7
    // * 18 + 12 = 138 pixels. Wider characters fit in smaller number, and the length of the input
    // is not limited.
    e->setFixedWidth(e->fontMetrics().horizontalAdvance(QLatin1Char('0')) * chars + 12);
    return e;
}

QLabel* caption(QWidget* parent, bool muted, const QString& text) {
    auto* l = new QLabel(text, parent);
    l->setTextFormat(Qt::PlainText);
    if (muted) {
        l->setFont(theme::qfont(theme::FONT_MUTED));
        l->setStyleSheet(QStringLiteral("color: %1;").arg(theme::CLR_MUTED));
    }
    return l;
}

}  // namespace

SearchBar::SearchBar(QWidget* parent, int side_margin, bool muted_labels,
                     std::function<void()> on_search)
    : QWidget(parent), on_search_(std::move(on_search)) {
    setObjectName(QStringLiteral("search_bar"));
    QWidget* bar = this;
    auto* rows = new QVBoxLayout(bar);
    rows->setContentsMargins(side_margin, 4, side_margin, 4);
    rows->setSpacing(2);

    auto* first = new QHBoxLayout;
    first->setContentsMargins(0, 0, 0, 0);
    first->setSpacing(0);
    auto add = [&](QWidget* w, int gap) {
        first->addWidget(w);
        first->addSpacing(gap);
    };
    title_ = entry(bar, "search_title", 18);
    counterparty_ = entry(bar, "search_counterparty", 18);
    status_ = new QComboBox(bar);
    status_->setObjectName(QStringLiteral("search_status"));
    // Must stay the first entry: clear() goes back to index 0, and the text equals the default
    // status_label of ListSearch.
    status_->addItem(QStringLiteral("すべて"));
    for (const QString& code : intake::Status::ALL) status_->addItem(intake::Status::label(code));
    // Together with the size policy this ties the preferred width to 22 characters instead of the
    // longest status label.
    status_->setMinimumContentsLength(22);
    status_->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
    ignore_wheel_unless_focused(status_);
    auto* search = new QPushButton(QStringLiteral("検索"), bar);
    search->setObjectName(QStringLiteral("search_button"));
    auto* clear = new QPushButton(QStringLiteral("クリア"), bar);
    clear->setObjectName(QStringLiteral("clear_button"));
    toggle_ = new QPushButton(SHOW_DATES, bar);
    toggle_->setObjectName(QStringLiteral("date_toggle"));
    add(caption(bar, muted_labels, QStringLiteral("案件名")), 4);
    add(title_, 12);
    add(caption(bar, muted_labels, QStringLiteral("取引先")), 4);
    add(counterparty_, 12);
    add(caption(bar, muted_labels, QStringLiteral("ステータス")), 4);
    add(status_, 12);
    add(search, 4);
    add(clear, 4);
    first->addSpacing(8);
    add(toggle_, 0);
    first->addStretch(1);
    rows->addLayout(first);

    date_row_ = new QWidget(bar);
    date_row_->setObjectName(QStringLiteral("date_row"));
    auto* second = new QHBoxLayout(date_row_);
    second->setContentsMargins(0, 0, 0, 0);
    second->setSpacing(0);
    date_from_ = entry(date_row_, "search_date_from", 12);
    date_to_ = entry(date_row_, "search_date_to", 12);
    second->addWidget(caption(date_row_, muted_labels, QStringLiteral("作成日")));
    second->addSpacing(4);
    second->addWidget(date_from_);
    second->addSpacing(4);
    second->addWidget(caption(date_row_, muted_labels, QStringLiteral("～")));
    second->addSpacing(4);
    second->addWidget(date_to_);
    second->addSpacing(12);
    // Made unmuted and then styled by hand, so the format hint looks muted whatever muted_labels
    // says.
    auto* hint = caption(date_row_, false, QStringLiteral("（YYYY-MM-DD）"));
    hint->setFont(theme::qfont(theme::FONT_MUTED));
    hint->setStyleSheet(QStringLiteral("color: %1;").arg(theme::CLR_MUTED));
    second->addWidget(hint);
    second->addStretch(1);
    // Hidden explicitly, so that isHidden() is true from the start and agrees with the toggle's
    // first caption.
    date_row_->hide();
    rows->addWidget(date_row_);
    // The callback may be empty, and calling an empty std::function throws.
    const auto run = [this] {
        if (on_search_) on_search_();
    };
    for (QLineEdit* e : {title_, counterparty_, date_from_, date_to_})
        connect(e, &QLineEdit::returnPressed, this, run);
    // activated comes from the user's choice and not from setCurrentIndex(), so clear() can reset
    // the status without starting a search of its own.
    connect(status_, qOverload<int>(&QComboBox::activated), this, run);
    connect(search, &QPushButton::clicked, this, run);
    // The local button named clear hides the member function here, hence the explicit this.
    connect(clear, &QPushButton::clicked, this, [this] { this->clear(); });
    connect(toggle_, &QPushButton::clicked, this, [this] { toggle_date_row(); });
}

ListSearch SearchBar::search() const {
    ListSearch s;
    s.title = title_->text();
    s.counterparty = counterparty_->text();
    s.status_label = status_->currentText();
    s.created_from = date_from_->text();
    s.created_to = date_to_->text();
    return s;
}

// isHidden() tells the row's own state; isVisible() would also be false whenever a parent is not
// shown.
bool SearchBar::date_row_shown() const { return !date_row_->isHidden(); }

// Resets the inputs first and then asks once, so the owner's search sees them all empty. Folded
// dates are emptied too, and the row stays as folded or open as it was.
void SearchBar::clear() {
    for (QLineEdit* e : {title_, counterparty_, date_from_, date_to_}) e->clear();
    status_->setCurrentIndex(0);
    if (on_search_) on_search_();
}

void SearchBar::toggle_date_row() {
    const bool show = date_row_->isHidden();
    date_row_->setVisible(show);
    toggle_->setText(show ? HIDE_DATES : SHOW_DATES);
}

}  // namespace varrow::ui
