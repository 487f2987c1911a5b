/*
 * Shows the authentication log as a filterable list and opens a modal dialog on one event's
 * detail. Search and reset both end in _refresh_audit(), which copies the input texts into
 * filter_, has it load and filter the events, and adds a row for each result. A double click
 * passes the selected row's cell texts to the dialog, so the dialog shows what the list held and
 * reads nothing again. The constructor leaves the list empty until _refresh_audit() is first
 * called.
 */
#include "ui/admin/auth_log_tab.h"

#include <QComboBox>
#include <QFontDatabase>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QLoggingCategory>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QTreeWidget>
#include <QVBoxLayout>

#include "ui/admin/admin_guard.h"
#include "ui/admin/admin_list.h"
#include "ui/shell/app.h"
#include "ui/shell/desktop_services.h"
#include "ui/shell/wheel_guard.h"
#include "util/errors.h"

Q_LOGGING_CATEGORY(lcAuthLogTab, "ui.admin.auth_log")

namespace varrow::ui {

namespace {

// Sets the plain format before the text, so a name or event that looks like HTML is shown
// literally.
QLabel* plain(QWidget* parent, const QString& text, const char* name) {
    auto* l = new QLabel(parent);
    l->setObjectName(QString::fromLatin1(name));
    l->setTextFormat(Qt::PlainText);
    l->setText(text);
    return l;
}

}  // namespace

// Takes finished texts, so the dialog needs neither the event record nor the database.
AuthLogDetailDialog::AuthLogDetailDialog(QWidget* parent, const QString& time,
                                         const QString& event, const QString& login_id,
                                         const QString& display_name, const QString& detail)
    : QDialog(parent) {
    setObjectName(QStringLiteral("auth_log_detail_dialog"));
    setWindowTitle(QStringLiteral("監査ログ詳細"));
    setModal(true);
    resize(560, 440);
    auto* col = new QVBoxLayout(this);
    col->addWidget(plain(this, QStringLiteral("日時: ") + time, "detail_time"));
    col->addWidget(plain(this, QStringLiteral("イベント: ") + event, "detail_event"));
    // Both values go in with one arg() call, so a "%2" inside a display name stays as typed;
    // chained calls would replace it with the login id.
    col->addWidget(plain(this, QStringLiteral("ユーザー: %1 (%2)").arg(display_name, login_id),
                         "detail_user"));
    col->addWidget(new QLabel(QStringLiteral("詳細:"), this));
    text_ = new QPlainTextEdit(this);
    text_->setObjectName(QStringLiteral("detail_text"));
    text_->setFont(QFontDatabase::systemFont(QFontDatabase::FixedFont));
    text_->setLineWrapMode(QPlainTextEdit::WidgetWidth);
    // The detail arrives as stored and is indented just for this pane; text that is not JSON
    // appears unchanged.
    text_->setPlainText(auth_log_detail_text(detail));
    text_->setReadOnly(true);
    col->addWidget(text_, 1);
    auto* row = new QHBoxLayout();
    auto* copy = new QPushButton(QStringLiteral("コピー"), this);
    copy->setObjectName(QStringLiteral("detail_copy"));
    auto* close = new QPushButton(QStringLiteral("閉じる"), this);
    close->setObjectName(QStringLiteral("detail_close"));
    row->addWidget(copy);
    row->addStretch(1);
    row->addWidget(close);
    col->addLayout(row);
    connect(copy, &QPushButton::clicked, this, [this] { _on_copy(); });
    connect(close, &QPushButton::clicked, this, &QDialog::accept);
}

QString AuthLogDetailDialog::shown_text() const { return text_->toPlainText(); }

void AuthLogDetailDialog::_on_copy() {
    try {
        // Copies what the pane shows, hence the indented form and not the stored one. A failure is
        // logged without an error box, and the dialog stays open.
        desktop_services().set_clipboard_text(text_->toPlainText());
    } catch (const std::exception& e) {
        qCWarning(lcAuthLogTab).noquote()
            << QStringLiteral("クリップボードへのコピーに失敗: ") + util::error_text(e);
    }
}

AuthLogTab::AuthLogTab(QWidget* parent, App& app) : QWidget(parent), app_(app) {
    setObjectName(QStringLiteral("auth_log_tab"));
    auto* col = new QVBoxLayout(this);
    col->setContentsMargins(12, 10, 12, 10);
    auto* filters = new QHBoxLayout();
    auto entry = [this](const char* name, int width) {
        auto* e = new QLineEdit(this);
        e->setObjectName(QString::fromLatin1(name));
        e->setFixedWidth(width);
        return e;
    };
    filters->addWidget(new QLabel(QStringLiteral("期間:"), this));
    start_ = entry("audit_start", 100);
    // The filter compares bounds as text with dates in this form, so the placeholder shows the
    // form that sorts correctly.
    start_->setPlaceholderText(QStringLiteral("YYYY-MM-DD"));
    filters->addWidget(start_);
    filters->addWidget(new QLabel(QStringLiteral("〜"), this));
    end_ = entry("audit_end", 100);
    end_->setPlaceholderText(QStringLiteral("YYYY-MM-DD"));
    filters->addWidget(end_);
    filters->addSpacing(8);
    filters->addWidget(new QLabel(QStringLiteral("種別:"), this));
    type_ = new QComboBox(this);
    type_->setObjectName(QStringLiteral("audit_type"));
    // The entry for all types comes first; _reset_audit_filter() relies on it being index 0.
    type_->addItems(AuthLogFilter::type_choices());
    // A combo box can take wheel steps while the pointer is merely over it, which would change the
    // type filter unnoticed.
    ignore_wheel_unless_focused(type_);
    filters->addWidget(type_);
    filters->addSpacing(8);
    filters->addWidget(new QLabel(QStringLiteral("ユーザー:"), this));
    user_ = entry("audit_user", 120);
    filters->addWidget(user_);
    auto* search = new QPushButton(QStringLiteral("検索"), this);
    search->setObjectName(QStringLiteral("audit_search"));
    auto* reset = new QPushButton(QStringLiteral("リセット"), this);
    reset->setObjectName(QStringLiteral("audit_reset"));
    filters->addWidget(search);
    filters->addWidget(reset);
    filters->addStretch(1);
    col->addLayout(filters);

    // The column order is shared with the cells added in _refresh_audit() and the indexes 0 to 4
    // read in on_double_click(); change all three together.
    list_ = make_admin_list(this, QStringLiteral("audit_list"),
                            {{QStringLiteral("日時"), 140},
                             {QStringLiteral("イベント"), 140},
                             {QStringLiteral("ログインID"), 100},
                             {QStringLiteral("ユーザー名"), 100},
                             {QStringLiteral("詳細"), 300}},
                            14, 50);
    col->addWidget(list_, 1);

    connect(search, &QPushButton::clicked, this, [this] {
        run_guarded(this, QStringLiteral("監査ログの取得に失敗しました"),
                    [this] { _refresh_audit(); });
    });
    connect(reset, &QPushButton::clicked, this, [this] {
        run_guarded(this, QStringLiteral("監査ログの取得に失敗しました"),
                    [this] { _reset_audit_filter(); });
    });
    // The signal's item and column are ignored. In a single-selection list the double click has
    // already selected its row, so the handler works from the selection.
    connect(list_, &QTreeWidget::itemDoubleClicked, this, [this] {
        run_guarded(this, QStringLiteral("監査ログ詳細を表示できません"),
                    [this] { on_double_click(); });
    });
}

void AuthLogTab::_refresh_audit() {
    // Emptied before the load, so if reading fails the list stays empty and does not show old rows
    // beside new filter texts.
    list_->clear();
    filter_.start_date = start_->text();
    filter_.end_date = end_->text();
    filter_.event_label = type_->currentText();
    filter_.user_text = user_->text();
    // load() returns a temporary vector, which the range-based loop keeps alive until it ends. The
    // event id is stored as the row key.
    for (const AuthLogRow& r : filter_.load(app_.cfg()))
        add_admin_row(list_, {r.time, r.event_label, r.login_id, r.display_name, r.detail}, r.id);
}

void AuthLogTab::_reset_audit_filter() {
    start_->clear();
    end_->clear();
    user_->clear();
    // Changing the inputs starts no search by itself, since just the buttons and the list have
    // handlers here. One explicit refresh after all four are reset is therefore enough.
    type_->setCurrentIndex(0);
    _refresh_audit();
}

// Builds the dialog without showing it; on_double_click() runs and deletes it. The tab is its
// parent, so the dialog is destroyed with the tab if that goes first.
AuthLogDetailDialog* AuthLogTab::_open_audit_detail_dialog(const QString& time,
                                                           const QString& event,
                                                           const QString& login_id,
                                                           const QString& display_name,
                                                           const QString& detail) {
    return new AuthLogDetailDialog(this, time, event, login_id, display_name, detail);
}

void AuthLogTab::on_double_click() {
    const auto items = list_->selectedItems();
    // Ignores a double click with nothing selected and a row with fewer than the five cells read
    // below.
    if (items.isEmpty() || items.first()->columnCount() < 5) return;
    const QTreeWidgetItem* it = items.first();
    // exec() runs its own event loop, in which the tab and its child dialog may be destroyed. The
    // QPointer is null then and deleting null does nothing, while a raw pointer would be deleted
    // twice. For the same reason no member is used after exec().
    QPointer<AuthLogDetailDialog> dlg =
        _open_audit_detail_dialog(it->text(0), it->text(1), it->text(2), it->text(3), it->text(4));
    dlg->exec();
    delete dlg.data();
}

}  // namespace varrow::ui
