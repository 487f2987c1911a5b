/*
 * Shows authentication events in a table under a row of filter fields. The button handlers, the
 * constructor and reset all go through search, so each read passes the same session check and
 * replaces the whole table. Search copies the field texts into an AuthLogFilter, loads the events
 * with the stored configuration and turns each into a row for the table model.
 */
#include "ui/home/auth_audit_log_window.h"


#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QHeaderView>
#include <QLoggingCategory>
#include <QPushButton>
#include <QTableView>
#include <QVBoxLayout>

#include "ui/home/case_table.h"
#include "ui/shell/theme.h"
#include "ui/shell/wheel_guard.h"
#include "util/errors.h"

Q_LOGGING_CATEGORY(lcAuthLogWindow, "ui.auth_audit_log_window")

namespace varrow::ui {

namespace {

// The width is measured in digits of the field's own font: with digits 8 pixels wide, 12
// characters give 8 * 12 + 12 = 108 pixels.
QLineEdit* entry(QWidget* parent, const char* name, int chars) {
    auto* e = new QLineEdit(parent);
    e->setObjectName(QString::fromLatin1(name));
    e->setFixedWidth(e->fontMetrics().horizontalAdvance(QLatin1Char('0')) * chars + 12);
    return e;
}

// The order must match row.values in search, which fills the cells by position: time, event, login
// ID, name, detail.
std::vector<ColumnSpec> log_columns() {
    return {{"time", "日時", 140, 50, false, false},
            {"event", "イベント", 140, 50, false, false},
            {"login_id", "ログインID", 100, 50, false, false},
            {"name", "ユーザー名", 100, 50, false, false},
            {"detail", "詳細", 350, 50, false, true}};
}

}  // namespace

// Only a reference to cfg is kept, so the configuration must outlive the window. Closing the
// window deletes it, so a pointer kept by the opener is no longer valid after that.
AuthAuditLogWindow::AuthAuditLogWindow(QWidget* parent, const intake::AppConfig& cfg)
    : QWidget(parent, Qt::Window), cfg_(cfg) {
    setObjectName(QStringLiteral("auth_audit_log_window"));
    setAttribute(Qt::WA_DeleteOnClose);
    setWindowTitle(QStringLiteral("認証監査ログ"));
    resize(900, 500);
    auto* col = new QVBoxLayout(this);
    col->setContentsMargins(0, 0, 0, 0);
    auto* row = new QHBoxLayout;
    row->setContentsMargins(8, 6, 8, 6);
    from_ = entry(this, "log_from", 12);
    to_ = entry(this, "log_to", 12);
    user_ = entry(this, "log_user", 12);
    type_ = new QComboBox(this);
    type_->setObjectName(QStringLiteral("log_type"));
    type_->addItems(AuthLogFilter::type_choices());
    type_->setMinimumContentsLength(18);
    ignore_wheel_unless_focused(type_);
    auto* search_button = new QPushButton(QStringLiteral("検索"), this);
    search_button->setObjectName(QStringLiteral("log_search"));
    auto* reset_button = new QPushButton(QStringLiteral("リセット"), this);
    reset_button->setObjectName(QStringLiteral("log_reset"));
    row->addWidget(new QLabel(QStringLiteral("期間:"), this));
    row->addWidget(from_);
    row->addWidget(new QLabel(QStringLiteral("〜"), this));
    row->addWidget(to_);
    row->addSpacing(8);
    row->addWidget(new QLabel(QStringLiteral("種別:"), this));
    row->addWidget(type_);
    row->addSpacing(8);
    row->addWidget(new QLabel(QStringLiteral("ユーザー:"), this));
    row->addWidget(user_);
    row->addSpacing(8);
    row->addWidget(search_button);
    row->addWidget(reset_button);
    row->addStretch(1);
    col->addLayout(row);
    model_ = new CaseTableModel(log_columns(), this);
    QTableView* table = make_case_table(this, model_, false);
    table->setObjectName(QStringLiteral("log_table"));
    // Works out at nine default row heights, for example 18 * 20 / 2 = 180 pixels. Multiplying
    // first keeps the integer division from losing half a row's worth.
    table->setMinimumHeight(18 * table->verticalHeader()->defaultSectionSize() / 2);
    col->addWidget(table, 1);
    connect(search_button, &QPushButton::clicked, this, [this] { search(); });
    connect(reset_button, &QPushButton::clicked, this, [this] { reset(); });
    // Comes last because it reads the fields and fills model_, which must exist by then; the
    // window thus opens with the unedited filter applied.
    search();
}

void AuthAuditLogWindow::search() {
    if (!session_.holds_or_warn(this)) {
        // Rows from an earlier search are removed too, so no log entries remain on view after the
        // session has ended.
        model_->set_rows({});
        return;
    }
    AuthLogFilter f;
    // Dates go on as typed; no parsing or range check happens here.
    f.start_date = from_->text();
    f.end_date = to_->text();
    f.event_label = type_->currentText();
    f.user_text = user_->text();
    std::vector<CaseRow> rows;
    try {
        for (const AuthLogRow& r : f.load(cfg_)) {
            CaseRow row;
            // The table model is shared with case lists, so the log entry's numeric id travels in
            // the request_id field.
            row.request_id = QString::number(r.id);
            row.values = {r.time, r.event_label, r.login_id, r.display_name, r.detail};
            rows.push_back(std::move(row));
        }
    } catch (const std::exception& e) {
        qCWarning(lcAuthLogWindow).noquote()
            << QStringLiteral("認証監査ログの取得に失敗しました\n") + util::error_text(e);
        // Rows gathered before the failure are dropped, so the table is emptied rather than left
        // partly filled. The error goes to the log.
        rows.clear();
    }
    model_->set_rows(std::move(rows));
}

// Clearing the fields does not reload by itself, since their change signals are not connected
// here; the closing search call does it.
void AuthAuditLogWindow::reset() {
    from_->clear();
    to_->clear();
    user_->clear();
    type_->setCurrentIndex(0);
    search();
}

}  // namespace varrow::ui
