#include "ui/home/inline_list.h"

#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QLoggingCategory>
#include <QPushButton>
#include <QTableView>
#include <QVBoxLayout>

#include "ui/home/case_table.h"
#include "ui/shell/app.h"
#include "ui/shell/theme.h"
#include "ui/shell/wheel_guard.h"
#include "util/errors.h"

Q_LOGGING_CATEGORY(lcList, "ui.inline_list")

namespace varrow::ui {

namespace {

const QString SHOW_DATES = QStringLiteral("▼ 詳細");
const QString HIDE_DATES = QStringLiteral("▲ 閉じる");

QLineEdit* entry(QWidget* parent, const char* name, int chars) {
    auto* e = new QLineEdit(parent);
    e->setObjectName(QString::fromLatin1(name));
    e->setFixedWidth(e->fontMetrics().horizontalAdvance(QLatin1Char('0')) * chars + 12);
    return e;
}

QLabel* caption(QWidget* parent, const QString& text) {
    auto* l = new QLabel(text, parent);
    l->setTextFormat(Qt::PlainText);
    return l;
}

}  // namespace

InlineRequestList::InlineRequestList(QWidget* parent, App& app) : QWidget(parent), app_(app) {
    setObjectName(QStringLiteral("inline_list"));
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->setSpacing(0);
    build_search_bar();
    model_ = new CaseTableModel(InlineListModel::columns(), this);
    table_ = make_case_table(this, model_, true);
    table_->setObjectName(QStringLiteral("case_table"));
    connect(table_, &QTableView::doubleClicked, this, [this] { open_selected(); });
    outer->addWidget(table_, 1);
}

void InlineRequestList::build_search_bar() {
    auto* bar = new QWidget(this);
    bar->setObjectName(QStringLiteral("search_bar"));
    auto* rows = new QVBoxLayout(bar);
    rows->setContentsMargins(theme::PAD_SEC, 4, theme::PAD_SEC, 4);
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
    status_->addItem(QStringLiteral("すべて"));
    for (const QString& code : intake::Status::ALL) status_->addItem(intake::Status::label(code));
    status_->setMinimumContentsLength(22);
    status_->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
    ignore_wheel_unless_focused(status_);
    auto* search = new QPushButton(QStringLiteral("検索"), bar);
    search->setObjectName(QStringLiteral("search_button"));
    auto* clear = new QPushButton(QStringLiteral("クリア"), bar);
    clear->setObjectName(QStringLiteral("clear_button"));
    toggle_ = new QPushButton(SHOW_DATES, bar);
    toggle_->setObjectName(QStringLiteral("date_toggle"));
    add(caption(bar, QStringLiteral("案件名")), 4);
    add(title_, 12);
    add(caption(bar, QStringLiteral("取引先")), 4);
    add(counterparty_, 12);
    add(caption(bar, QStringLiteral("ステータス")), 4);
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
    second->addWidget(caption(date_row_, QStringLiteral("作成日")));
    second->addSpacing(4);
    second->addWidget(date_from_);
    second->addSpacing(4);
    second->addWidget(caption(date_row_, QStringLiteral("～")));
    second->addSpacing(4);
    second->addWidget(date_to_);
    second->addSpacing(12);
    auto* hint = caption(date_row_, QStringLiteral("（YYYY-MM-DD）"));
    hint->setFont(theme::qfont(theme::FONT_MUTED));
    hint->setStyleSheet(QStringLiteral("color: %1;").arg(theme::CLR_MUTED));
    second->addWidget(hint);
    second->addStretch(1);
    date_row_->hide();
    rows->addWidget(date_row_);
    layout()->addWidget(bar);

    const auto run = [this] { refresh(last_filter_); };
    for (QLineEdit* e : {title_, counterparty_, date_from_, date_to_})
        connect(e, &QLineEdit::returnPressed, this, run);
    connect(status_, qOverload<int>(&QComboBox::activated), this, run);
    connect(search, &QPushButton::clicked, this, run);
    connect(clear, &QPushButton::clicked, this, [this] { clear_search(); });
    connect(toggle_, &QPushButton::clicked, this, [this] { toggle_date_row(); });
}

ListContext InlineRequestList::context() const {
    ListContext ctx;
    ctx.cfg = &app_.cfg();
    ctx.is_legal = app_.is_legal();
    ctx.current_role = app_.current_role();
    ctx.current_user = app_.current_user();
    return ctx;
}

ListSearch InlineRequestList::search() const {
    ListSearch s;
    s.title = title_->text();
    s.counterparty = counterparty_->text();
    s.status_label = status_->currentText();
    s.created_from = date_from_->text();
    s.created_to = date_to_->text();
    return s;
}

bool InlineRequestList::date_row_shown() const { return !date_row_->isHidden(); }

void InlineRequestList::refresh(const QString& filter_value, const QString&) {
    last_filter_ = filter_value;
    const ListContext ctx = context();
    std::vector<CaseRow> rows;
    try {
        rows = InlineListModel::build_rows(ctx, InlineListModel::read_cases(ctx, filter_value,
                                                                            search()));
    } catch (const std::exception& e) {
        qCWarning(lcList).noquote()
            << QStringLiteral("案件一覧の取得に失敗しました (filter=%1)\n%2")
                   .arg(filter_value, util::error_text(e));
        return;
    }
    model_->set_rows(std::move(rows));
    if (!on_refresh_) return;
    try {
        on_refresh_();
    } catch (const std::exception& e) {
        qCWarning(lcList).noquote()
            << QStringLiteral("on_refresh コールバックの呼び出しに失敗\n") + util::error_text(e);
    }
}

int InlineRequestList::get_count() const { return model_->rowCount(); }

void InlineRequestList::set_on_refresh(std::function<void()> callback) {
    on_refresh_ = std::move(callback);
}

std::vector<intake::Request> InlineRequestList::_filter_user_assigned_workflow_steps() const {
    return InlineListModel::_filter_user_assigned_workflow_steps(context());
}

void InlineRequestList::clear_search() {
    for (QLineEdit* e : {title_, counterparty_, date_from_, date_to_}) e->clear();
    status_->setCurrentIndex(0);
    refresh(last_filter_);
}

void InlineRequestList::toggle_date_row() {
    const bool show = date_row_->isHidden();
    date_row_->setVisible(show);
    toggle_->setText(show ? HIDE_DATES : SHOW_DATES);
}

void InlineRequestList::open_selected() {
    const QModelIndexList selected = table_->selectionModel()->selectedRows();
    if (selected.isEmpty()) return;
    const QString request_id = selected.first().data(CaseTableModel::RequestIdRole).toString();
    app_.show_detail(request_id, case_screen_role(app_.current_role(), app_.is_legal()));
}

}  // namespace varrow::ui
