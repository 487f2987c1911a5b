/*
 * Shows a table of cases under a line of exclusive radio buttons, one per filter value. A click
 * stores the button's value in filter_ and reloads: refresh() builds a new context from the app,
 * asks TopModel for the cases and their rows, and gives them to the table model. Failures leave
 * refresh() and set_filter() as exceptions, while reloads started from the screen's own buttons
 * turn them into a log entry and an error dialog. A double click opens the selected case.
 */
#include "ui/home/top_frame.h"

#include <QButtonGroup>
#include <QHBoxLayout>
#include <QLabel>
#include <QLoggingCategory>
#include <QPushButton>
#include <QRadioButton>
#include <QTableView>
#include <QVBoxLayout>

#include "intake/strings.h"
#include "ui/home/case_table.h"
#include "ui/home/top_model.h"
#include "ui/shell/app.h"
#include "ui/shell/common_dialogs.h"
#include "ui/shell/theme.h"
#include "util/errors.h"

Q_LOGGING_CATEGORY(lcTop, "ui.top_frame")

namespace varrow::ui {

using intake::S;

// Reads no cases: the table stays empty until the first refresh(). filter_ is set before the
// buttons are made, so the loop can check the one that matches it. The app is held by reference
// and must outlive the frame.
TopFrame::TopFrame(QWidget* parent, App& app) : QFrame(parent), app_(app), filter_(filters::ALL) {
    setObjectName(QStringLiteral("top"));
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(theme::PAD_WIN, theme::PAD_SEC, theme::PAD_WIN, 0);
    outer->setSpacing(0);

    auto* header = new QHBoxLayout;
    auto* title = new QLabel(S::TOP_TITLE, this);
    title->setFont(theme::qfont(theme::FONT_H2));
    header->addWidget(title);
    header->addStretch(1);
    auto* refresh_btn = new QPushButton(S::TOP_BTN_REFRESH, this);
    refresh_btn->setObjectName(QStringLiteral("top_refresh"));
    auto* new_btn = new QPushButton(S::TOP_BTN_NEW, this);
    new_btn->setObjectName(QStringLiteral("top_new"));
    header->addWidget(refresh_btn);
    header->addSpacing(theme::PAD_SEC / 2);
    header->addWidget(new_btn);
    outer->addLayout(header);
    outer->addSpacing(theme::PAD_SEC / 2);

    auto* filter_line = new QHBoxLayout;
    filter_line->setSpacing(0);
    group_ = new QButtonGroup(this);
    group_->setExclusive(true);
    int index = 0;
    for (const FilterButton& b : TopModel::buttons()) {
        auto* radio = new QRadioButton(b.label, this);
        radio->setObjectName(QStringLiteral("filter_") + b.value);
        radio->setProperty("filter_value", b.value);
        if (b.value == filter_) radio->setChecked(true);
        group_->addButton(radio, index);
        filter_line->addWidget(radio);
        // The three general filters (index 0 to 2) are followed by a wider gap than the status
        // buttons after them.
        filter_line->addSpacing(index < 3 ? 12 : 8);
        ++index;
    }
    filter_line->addStretch(1);
    outer->addLayout(filter_line);
    outer->addSpacing(theme::PAD_SEC / 2);

    model_ = new CaseTableModel(TopModel::columns(), this);
    table_ = make_case_table(this, model_, false);
    table_->setObjectName(QStringLiteral("top_table"));
    outer->addWidget(table_, 1);

    // buttonClicked reports clicks, not setChecked(), so set_filter() can move the check mark
    // without causing a second reload.
    connect(group_, &QButtonGroup::buttonClicked, this, [this](QAbstractButton* b) {
        filter_ = b->property("filter_value").toString();
        refresh_from_button();
    });
    connect(refresh_btn, &QPushButton::clicked, this, [this] { refresh_from_button(); });
    connect(new_btn, &QPushButton::clicked, this, [this] { app_.show_new_request(); });
    connect(table_, &QTableView::doubleClicked, this, [this] { open_selected(); });
}

// The table is emptied before the read, so a read that throws cannot leave the rows of an earlier
// filter under the new one.
void TopFrame::refresh() {
    model_->set_rows({});
    // The context gets no connection and no search texts: each read opens its own connection, and
    // the cases are narrowed by the filter alone.
    ListContext ctx;
    ctx.cfg = &app_.cfg();
    ctx.is_legal = app_.is_legal();
    ctx.current_role = app_.current_role();
    ctx.current_user = app_.current_user();
    model_->set_rows(TopModel::build_rows(app_.cfg(), TopModel::cases_for_filter(ctx, filter_)));
}

void TopFrame::set_filter(const QString& filter_value) {
    filter_ = filter_value;
    // An exclusive group does not let its checked button be unchecked, so exclusivity is lifted
    // while the marks are set. A value that has no button then leaves them all unchecked, though
    // filter_ still holds it.
    group_->setExclusive(false);
    for (QAbstractButton* b : group_->buttons())
        b->setChecked(b->property("filter_value").toString() == filter_value);
    group_->setExclusive(true);
    refresh();
}

// Runs inside signal handlers, and an exception must not travel through Qt's event loop, so the
// failure ends here.
void TopFrame::refresh_from_button() {
    try {
        refresh();
    } catch (const std::exception& e) {
        qCWarning(lcTop).noquote()
            << QStringLiteral("案件一覧の取得に失敗しました\n") + util::error_text(e);
        show_error(this, util::error_text(e));
    }
}

void TopFrame::open_selected() {
    // With nothing selected there is nothing to open; otherwise the first selected row counts, and
    // its case id comes from the model's own role, not from a cell text.
    const QModelIndexList selected = table_->selectionModel()->selectedRows();
    if (selected.isEmpty()) return;
    const QString request_id = selected.first().data(CaseTableModel::RequestIdRole).toString();
    const QString role = case_screen_role(app_.current_role(), app_.is_legal());
    qCInfo(lcTop).noquote() << QStringLiteral("[OPEN_DETAIL] request_id=%1 role=%2 is_legal=%3")
                                   .arg(request_id, role,
                                        app_.is_legal() ? QStringLiteral("True")
                                                        : QStringLiteral("False"));
    app_.show_detail(request_id, role);
}

}  // namespace varrow::ui
