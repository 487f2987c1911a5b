/*
 * Draws a case table under a search bar and keeps it in step with one filter value. A refresh
 * takes a context, reads the cases that pass the filter and the current search, turns them into
 * rows for the table model and then calls the host's callback. The filter is remembered, so a new
 * search repeats the last refresh with other criteria. A failed read is logged and leaves the
 * table as it was.
 */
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
#include "ui/home/search_bar.h"
#include "ui/shell/app.h"
#include "ui/shell/theme.h"
#include "ui/shell/wheel_guard.h"
#include "util/errors.h"

Q_LOGGING_CATEGORY(lcList, "ui.inline_list")

namespace varrow::ui {


InlineRequestList::InlineRequestList(QWidget* parent, App& app) : QWidget(parent), app_(app) {
    setObjectName(QStringLiteral("inline_list"));
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->setSpacing(0);
    // The callback brings no filter of its own: it reruns the last one, so a search narrows
    // whatever the host asked for last.
    search_bar_ = new SearchBar(this, theme::PAD_SEC, false, [this] { refresh(last_filter_); });
    outer->addWidget(search_bar_);
    model_ = new CaseTableModel(InlineListModel::columns(), this);
    table_ = make_case_table(this, model_, true);
    table_->setObjectName(QStringLiteral("case_table"));
    connect(table_, &QTableView::doubleClicked, this, [this] { open_selected(); });
    outer->addWidget(table_, 1);
}

ListContext InlineRequestList::context() const {
    ListContext ctx;
    ctx.cfg = &app_.cfg();
    ctx.is_legal = app_.is_legal();
    ctx.current_role = app_.current_role();
    ctx.current_user = app_.current_user();
    return ctx;
}

ListSearch InlineRequestList::search() const { return search_bar_->search(); }

bool InlineRequestList::date_row_shown() const { return search_bar_->date_row_shown(); }

void InlineRequestList::refresh(const QString& filter_value, const QString&) {
    refresh_in(context(), filter_value);
}

void InlineRequestList::refresh_in(const ListContext& ctx, const QString& filter_value) {
    // Stored before the read, so that after a failure the next search retries this filter and not
    // the one whose rows still show.
    last_filter_ = filter_value;
    std::vector<CaseRow> rows;
    try {
        rows = InlineListModel::build_rows(ctx, InlineListModel::read_cases(ctx, filter_value,
                                                                            search()));
    } catch (const std::exception& e) {
        qCWarning(lcList).noquote()
            << QStringLiteral("案件一覧の取得に失敗しました (filter=%1)\n%2")
                   .arg(filter_value, util::error_text(e));
        // Skips the callback too, so the host is not told of a refresh that did not happen.
        return;
    }
    // The rows go in before the callback, so a host that calls get_count() from it gets the new
    // number.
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

void InlineRequestList::open_selected() {
    const QModelIndexList selected = table_->selectionModel()->selectedRows();
    if (selected.isEmpty()) return;
    const QString request_id = selected.first().data(CaseTableModel::RequestIdRole).toString();
    app_.show_detail(request_id, case_screen_role(app_.current_role(), app_.is_legal()));
}

}  // namespace varrow::ui
