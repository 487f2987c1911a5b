/*
 * Builds the auditor's screen and keeps its cards, drop-down, list and cross tabulations in line
 * with one set of audit cases. refresh() reads the cases and counts and stores the cases in
 * cases_; card clicks, drop-down choices and searches then filter that stored set without another
 * reading. The model decides what is selected and which rows pass, show_selection() copies its
 * state to the widgets, and apply_list_filter() refills the table. The constructor reads no cases,
 * so the list stays empty until the first refresh().
 */
#include "ui/home/home_auditor.h"

#include <QComboBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLoggingCategory>
#include <QPushButton>
#include <QSplitter>
#include <QTabWidget>
#include <QTableView>
#include <QTimer>
#include <QVBoxLayout>

#include "ui/home/auth_audit_log_window.h"
#include "ui/home/card_home_frame.h"
#include "ui/home/case_table.h"
#include "ui/home/search_bar.h"
#include "ui/shell/app.h"
#include "ui/shell/flat_splitter.h"
#include "ui/shell/theme.h"
#include "ui/shell/wheel_guard.h"
#include "ui/shell/widgets.h"
#include "util/errors.h"

Q_LOGGING_CATEGORY(lcAuditorHome, "ui.home_auditor")

namespace varrow::ui {

namespace th = theme;

namespace {

QLabel* text(QWidget* parent, const QString& t, const th::FontToken& font, const QString& colour,
             const char* name = "") {
    return plain_label(parent, t, th::qfont(font), colour, name);
}

void warn(const QString& message, const std::exception& e) {
    qCWarning(lcAuditorHome).noquote() << message + "\n" + util::error_text(e);
}

}  // namespace

HomeAuditorFrame::HomeAuditorFrame(QWidget* parent, App& app) : QFrame(parent), app_(app) {
    setObjectName(QStringLiteral("home_auditor"));
    QWidget* body = nullptr;
    QVBoxLayout* col = build_screen_body(this, &body, true);

    auto* top = new QVBoxLayout;
    top->setContentsMargins(th::PAD_WIN, th::PAD_SEC / 2, th::PAD_WIN, 0);
    top->setSpacing(0);
    top->addWidget(text(body, QStringLiteral("監査ホーム"), th::FONT_H2, th::CLR_TEXT, "home_title"));
    top->addSpacing(2);
    top->addWidget(text(body, QStringLiteral("監査・内部統制サマリー"), th::FONT_MUTED, th::CLR_MUTED));
    top->addSpacing(6);
    const QList<QStringList> rows = {{"total", "legal_unconfirmed", "exception", "stale"},
                                     {"warning", "conditional", "long_stay"}};
    for (int r = 0; r < rows.size(); ++r) {
        if (r > 0) top->addSpacing(10);
        auto* row = new QHBoxLayout;
        row->setSpacing(16);
        for (const QString& key : rows[r]) {
            // Each key in rows must name a card of the model's selection: card() gives nullptr for
            // an unknown key, and spec is read directly below.
            const CardSpec* spec = model_.selection().card(key);
            // The dash stands until refresh() writes the first count text.
            SummaryCard* card = make_summary_card(body, spec->label, QStringLiteral("-"),
                                                  spec->background, spec->accent, 180, 92,
                                                  [this, key] { click_card(key); });
            card->setObjectName(QStringLiteral("card_") + key);
            cards_.insert(key, card);
            row->addWidget(card);
        }
        row->addStretch(1);
        top->addLayout(row);
    }
    top->addSpacing(4);
    col->addLayout(top);
    col->addSpacing(6);
    auto* divider = new QFrame(body);
    divider->setFixedHeight(1);
    divider->setStyleSheet(QStringLiteral("background: %1; border: none;").arg(th::CLR_DIVIDER));
    auto* drow = new QHBoxLayout;
    drow->setContentsMargins(th::PAD_WIN, 0, th::PAD_WIN, 0);
    drow->addWidget(divider);
    col->addLayout(drow);
    col->addSpacing(6);

    auto* bar = new QHBoxLayout;
    bar->setContentsMargins(th::PAD_WIN, 0, th::PAD_WIN, 0);
    bar->setSpacing(0);
    bar->addWidget(text(body, QStringLiteral("追加フィルタ:"), th::FONT_MUTED, th::CLR_MUTED));
    bar->addSpacing(4);
    drop_ = new QComboBox(body);
    drop_->setObjectName(QStringLiteral("audit_filter"));
    // Items are added in the order of drop_choices(), because show_selection() uses a position in
    // that list as the item index.
    for (const DropChoice& c : HomeAuditorModel::drop_choices()) drop_->addItem(c.label);
    drop_->setMinimumContentsLength(18);
    ignore_wheel_unless_focused(drop_);
    bar->addWidget(drop_);
    bar->addSpacing(8);
    bar->addStretch(1);
    QPushButton* log_button = make_secondary_button(body, QStringLiteral("認証監査ログ"),
                                                    [this] { open_auth_log(); });
    log_button->setObjectName(QStringLiteral("auth_log_button"));
    QPushButton* clear = make_ghost_button(body, QStringLiteral("フィルタ解除"), [this] { clear_filter(); });
    clear->setObjectName(QStringLiteral("home_reset"));
    bar->addWidget(log_button);
    bar->addSpacing(8);
    bar->addWidget(clear);
    col->addLayout(bar);
    col->addSpacing(6);
    // activated is emitted for a user's choice only, so the setCurrentIndex call in
    // show_selection() does not come back here as a new choice.
    connect(drop_, &QComboBox::activated, this, [this](int i) { choose(drop_->itemText(i)); });

    search_bar_ = new SearchBar(body, th::PAD_WIN, true, [this] { apply_search(); });
    col->addWidget(search_bar_);
    col->addSpacing(8);

    split_ = new FlatSplitter(Qt::Vertical, QColor(th::CLR_DIVIDER), body);
    split_->setObjectName(QStringLiteral("audit_split"));
    split_->setHandleWidth(4);
    // Dragging the sash stops at the minimum heights, 220 above and 260 below, instead of hiding a
    // half.
    split_->setChildrenCollapsible(false);
    auto* upper = new QWidget(split_);
    upper->setMinimumHeight(220);
    auto* ucol = new QVBoxLayout(upper);
    ucol->setContentsMargins(0, 0, 0, 0);
    ucol->setSpacing(0);
    auto* head = new QHBoxLayout;
    head->setContentsMargins(0, 4, 0, 6);
    list_title_ = text(upper, model_.list_title(), th::FONT_SEC_TITLE, th::CLR_TEXT, "list_title");
    count_ = text(upper, QString(), th::FONT_SEC_COUNT, th::CLR_MUTED, "row_count");
    head->addWidget(list_title_);
    head->addSpacing(8);
    head->addWidget(count_);
    head->addStretch(1);
    ucol->addLayout(head);
    // The frame is the model's parent because a view does not take ownership of the model it is
    // given.
    list_model_ = new CaseTableModel(HomeAuditorModel::columns(), this);
    table_ = make_case_table(upper, list_model_, true);
    table_->setObjectName(QStringLiteral("audit_table"));
    connect(table_, &QTableView::doubleClicked, this, [this] { open_selected(); });
    ucol->addWidget(table_, 1);

    auto* lower = new QWidget(split_);
    lower->setMinimumHeight(260);
    paint_background(lower, th::CLR_SUB_BG);
    auto* lcol = new QVBoxLayout(lower);
    lcol->setContentsMargins(8, 8, 8, 8);
    lcol->setSpacing(0);
    auto* ahead = new QHBoxLayout;
    ahead->setContentsMargins(0, 0, 0, 4);
    ahead->addWidget(text(lower, QStringLiteral("分析ビュー"), th::FONT_H3, th::CLR_TEXT));
    ahead->addSpacing(6);
    ahead->addWidget(text(lower, QStringLiteral("— 部門・契約種別・担当者ごとの傾向分析"),
                          th::FONT_MUTED, th::CLR_MUTED));
    ahead->addStretch(1);
    lcol->addLayout(ahead);
    analysis_ = new QTabWidget(lower);
    analysis_->setObjectName(QStringLiteral("analysis_notebook"));
    apply_home_notebook_style(analysis_, th::CLR_SUB_BG, 10, 14, 5);
    // The order matters: each model is appended to cross_models_ in turn, and refresh_analysis()
    // fills them by position.
    const std::vector<std::pair<QString, QString>> tabs = {
        {"部門別", "部門"}, {"契約種別別", "契約種別"}, {"担当者別", "申請者"}};
    for (const auto& [tab, heading] : tabs) {
        auto* m = new CaseTableModel(HomeAuditorModel::cross_columns(heading), this);
        QTableView* v = make_case_table(analysis_, m, true);
        // These rows are totals, not cases, so there is nothing to select or open in them.
        v->setSelectionMode(QAbstractItemView::NoSelection);
        v->setMinimumHeight(6 * th::TBL_ROW_HEIGHT);
        analysis_->addTab(v, QStringLiteral("  %1  ").arg(tab));
        cross_models_ << m;
    }
    lcol->addWidget(analysis_, 1);
    split_->addWidget(upper);
    split_->addWidget(lower);
    // When the window grows, the added height goes to the case list and the analysis keeps its
    // own.
    split_->setStretchFactor(0, 1);
    split_->setStretchFactor(1, 0);
    auto* srow = new QHBoxLayout;
    srow->setContentsMargins(th::PAD_WIN, 0, th::PAD_WIN, 12);
    srow->addWidget(split_);
    col->addLayout(srow, 1);
    // The sash is placed once the split has its height.
    QTimer::singleShot(0, this, [this] {
        // The lower part is the remainder rather than its own percentage, so rounding loses no
        // pixel: with h = 601 the upper gets 33055 / 100 = 330 and the lower 271. The timer is
        // bound to this frame and does not fire once the frame is destroyed.
        const int h = split_->height();
        if (h > 0) split_->setSizes({h * 55 / 100, h - h * 55 / 100});
    });
}

void HomeAuditorFrame::show_selection() {
    // selected() is an optional; when it is empty it equals no key, and every card is drawn
    // inactive.
    for (auto it = cards_.constBegin(); it != cards_.constEnd(); ++it)
        it.value()->set_active(model_.selection().selected() == it.key());
    // Finds the model's choice by its label and falls back to the first item when no label
    // matches.
    const qsizetype i = [&] {
        for (size_t k = 0; k < HomeAuditorModel::drop_choices().size(); ++k)
            if (HomeAuditorModel::drop_choices()[k].label == model_.drop_choice())
                return static_cast<qsizetype>(k);
        return qsizetype(0);
    }();
    drop_->setCurrentIndex(static_cast<int>(i));
    list_title_->setText(model_.list_title());
}

void HomeAuditorFrame::apply_list_filter() {
    try {
        // rows() is worked out before set_rows is entered, so if it throws, the table and the
        // count keep what they showed. The filter runs over all of cases_ each time, not over the
        // rows shown before.
        list_model_->set_rows(model_.rows(cases_, search_bar_->search()));
        count_->setText(CardSelectionModel::row_count_text(list_model_->rowCount()));
    } catch (const std::exception& e) {
        warn(QStringLiteral("監査一覧フィルタ適用に失敗しました"), e);
    }
}

void HomeAuditorFrame::click_card(const QString& key) {
    // When the model reports no change, the table is not reset, so the user's selected row stays
    // selected.
    if (!model_.click_card(key)) return;
    show_selection();
    apply_list_filter();
}

void HomeAuditorFrame::clear_filter() {
    // The search text is left alone: apply_list_filter() still reads it from the search bar, so an
    // entered search goes on narrowing the list.
    model_.clear_filter();
    show_selection();
    apply_list_filter();
}

void HomeAuditorFrame::choose(const QString& drop_label) {
    // The model is changed first, since both calls below read their state from it;
    // show_selection() may also move the active card and the title.
    model_.choose(drop_label);
    show_selection();
    apply_list_filter();
}

void HomeAuditorFrame::apply_search() {
    try {
        apply_list_filter();
    } catch (const std::exception& e) {
        warn(QStringLiteral("検索バー適用に失敗しました"), e);
    }
}

void HomeAuditorFrame::refresh_analysis() {
    // Computed from the whole of cases_, so cards, drop-down and search do not alter the analysis,
    // and only refresh() needs to call this.
    const audit::CrossTabs tabs = audit::compute_cross_tabs(cases_);
    // The positions follow the order of the tabs in the constructor: department, contract type,
    // requester.
    cross_models_[0]->set_rows(HomeAuditorModel::cross_rows(tabs.dept));
    cross_models_[1]->set_rows(HomeAuditorModel::cross_rows(tabs.contract_type));
    cross_models_[2]->set_rows(HomeAuditorModel::cross_rows(tabs.requester));
}

void HomeAuditorFrame::refresh() {
    // The list and the cards' counts come from one reading of the tables; a list that cannot
    // be read counts nothing, as the counts alone would.
    audit::AuditListing listing;
    // Reading, counting and the analysis each have their own try block, so a failure in one is
    // logged and the later steps still run.
    try {
        listing = audit::list_audit_cases_with_counts(app_.cfg());
    } catch (const std::exception& e) {
        warn(QStringLiteral("監査一覧取得エラー"), e);
        listing = {};
    }
    try {
        model_.selection().set_counts(HomeAuditorModel::card_counts(listing.counts));
    } catch (const std::exception& e) {
        warn(QStringLiteral("件数の取得に失敗しました"), e);
        model_.selection().set_count_failed();
    }
    // Runs after success and failure alike, so a failed count reaches the cards as "?".
    for (auto it = cards_.constBegin(); it != cards_.constEnd(); ++it)
        it.value()->set_count(model_.selection().count_text(it.key()));
    // Has to come before the two steps below, which both read cases_. The selection is not reset,
    // so the new cases are shown under the card, drop-down choice and search already in force.
    cases_ = std::move(listing.cases);
    apply_list_filter();
    try {
        refresh_analysis();
    } catch (const std::exception& e) {
        warn(QStringLiteral("横断集計の更新に失敗しました"), e);
    }
}

void HomeAuditorFrame::open_selected() {
    // Refilling the table resets its model, which clears the selection, so after a filter change
    // this is empty until a row is picked again.
    const QModelIndexList selected = table_->selectionModel()->selectedRows();
    if (selected.isEmpty()) return;
    // The id comes from the row's own role, not from a displayed text, so it does not depend on
    // the column order.
    app_.show_audit_detail(selected.first().data(CaseTableModel::RequestIdRole).toString());
}

QWidget* HomeAuditorFrame::open_auth_log() {
    auto* w = new AuthAuditLogWindow(window(), app_.cfg());
    w->show();
    return w;
}

}  // namespace varrow::ui
