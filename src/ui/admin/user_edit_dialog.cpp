/*
 * Provides the form for creating or editing a user and a small dialog for giving a user a new
 * password. The constructor builds the widgets from a UserEditModel, form() gathers them into a
 * UserForm, and the model checks and stores it. Some widgets exist in one mode only: password_ for
 * a new user, active_ for an existing one, so code must test them for null. A save or unlock
 * reloads the owner's list before the dialog closes. Handlers that open another window hold a
 * QPointer, because a dialog can be destroyed while the nested one is open.
 */
#include "ui/admin/user_edit_dialog.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QFrame>
#include <QGridLayout>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QLoggingCategory>
#include <QPointer>
#include <QPushButton>
#include <QRadioButton>
#include <QScreen>
#include <QScrollArea>
#include <QVBoxLayout>

#include "access/password.h"
#include "ui/admin/department_dialog.h"
#include "ui/shell/app.h"
#include "ui/shell/clock.h"
#include "ui/shell/common_dialogs.h"
#include "ui/shell/desktop_services.h"
#include "ui/shell/guarded_entry.h"
#include "ui/shell/prompter.h"
#include "util/errors.h"

Q_LOGGING_CATEGORY(lcUserDialog, "ui.admin.user_dialog")

namespace varrow::ui {

namespace {

// Creates the wrapped red message line used by both dialogs. Plain text format shows error details
// literally, even when they contain markup characters.
QLabel* red_line(QWidget* parent, const char* name) {
    auto* l = new QLabel(parent);
    l->setObjectName(QString::fromLatin1(name));
    l->setTextFormat(Qt::PlainText);
    l->setWordWrap(true);
    l->setStyleSheet(QStringLiteral("color: #c0392b;"));
    return l;
}

QLineEdit* entry(QWidget* parent, const char* name, const QString& text) {
    auto* e = new QLineEdit(text, parent);
    e->setObjectName(QString::fromLatin1(name));
    return e;
}

}  // namespace

UserEditDialog::UserEditDialog(QWidget* parent, App& app, std::optional<qint64> user_id,
                               UserListOwner* owner)
    : QDialog(parent), app_(app), owner_(owner) {
    setObjectName(QStringLiteral("user_edit_dialog"));
    // The model comes before the widgets because the title, the choice of fields and the initial
    // ticks are read from it. The time passed here also fixes whether the account counts as locked
    // for as long as the dialog is open.
    model_ = std::make_unique<UserEditModel>(app_.cfg(), user_id, clock().now_local());
    setWindowTitle(model_->title());
    setModal(true);
    // Falls back to a blank user for a new account, and also when the given id was not found, so
    // the fields below can be filled without further tests.
    const access::User u = model_->user().value_or(access::User{});

    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 8);
    // Only the form scrolls. The rule and the buttons are added to the outer layout later, so they
    // stay visible however many departments and roles there are.
    auto* scroll = new QScrollArea(this);
    scroll->setObjectName(QStringLiteral("user_form_scroll"));
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    outer->addWidget(scroll, 1);

    auto* form = new QWidget(scroll);
    scroll->setWidget(form);
    auto* grid = new QGridLayout(form);
    grid->setContentsMargins(16, 12, 16, 8);
    grid->setHorizontalSpacing(10);
    grid->setVerticalSpacing(6);
    int row = 0;
    // Places a caption in the current row without advancing it; the field added next to it does
    // that with row++. Calling it twice in a row would put two captions in one cell.
    auto label = [&](const QString& text) {
        auto* l = new QLabel(text, form);
        grid->addWidget(l, row, 0, Qt::AlignTop | Qt::AlignLeft);
    };

    label(QStringLiteral("ログインID:"));
    login_ = entry(form, "user_login_id", u.login_id);
    // The login id can be typed only for a new user. This matches the model's save, which keeps
    // the loaded login id when it updates an existing account.
    login_->setReadOnly(!model_->is_new());
    grid->addWidget(login_, row++, 1);
    label(QStringLiteral("表示名:"));
    name_ = entry(form, "user_display_name", u.display_name);
    grid->addWidget(name_, row++, 1);
    label(QStringLiteral("メール:"));
    email_ = entry(form, "user_email", u.email);
    grid->addWidget(email_, row++, 1);
    label(QStringLiteral("役職名:"));
    job_ = entry(form, "user_job_title", u.job_title);
    grid->addWidget(job_, row++, 1);
    if (model_->is_new()) {
        label(QStringLiteral("初期パスワード:"));
        password_ = new GuardedEntry(form, true);
        password_->setObjectName(QStringLiteral("user_password"));
        grid->addWidget(password_, row++, 1);
    } else {
        active_ = new QCheckBox(QStringLiteral("有効"), form);
        active_->setObjectName(QStringLiteral("user_active"));
        active_->setChecked(u.is_active);
        grid->addWidget(active_, row++, 1);
    }

    label(QStringLiteral("所属部署:"));
    auto* depts = new QWidget(form);
    dept_layout_ = new QVBoxLayout(depts);
    dept_layout_->setContentsMargins(0, 0, 0, 0);
    dept_layout_->setSpacing(2);
    grid->addWidget(depts, row++, 1);
    auto* add_dept = new QPushButton(QStringLiteral("＋ 部署追加"), form);
    add_dept->setObjectName(QStringLiteral("user_add_dept"));
    grid->addWidget(add_dept, row++, 1, Qt::AlignLeft);
    // Needs dept_layout_ to exist, and is also the way the boxes are rebuilt after a department
    // has been added.
    build_dept_boxes(model_->held_dept_ids());

    label(QStringLiteral("ロール:"));
    auto* roles = new QWidget(form);
    auto* roles_col = new QVBoxLayout(roles);
    roles_col->setContentsMargins(0, 0, 0, 0);
    roles_col->setSpacing(2);
    const QList<qint64> held = model_->held_role_ids();
    for (const access::Role& r : model_->roles()) {
        auto* box = new QCheckBox(r.role_name, roles);
        box->setObjectName(QStringLiteral("user_role_") + r.role_code);
        box->setChecked(held.contains(r.id));
        roles_col->addWidget(box);
        // Boxes are kept by role id so that form() can turn ticks straight into ids; the object
        // name carries the role code, which role_box() searches for.
        role_boxes_.insert(r.id, box);
    }
    grid->addWidget(roles, row++, 1);

    label(QStringLiteral("主ロール:"));
    auto* primaries = new QWidget(form);
    auto* prim_col = new QVBoxLayout(primaries);
    prim_col->setContentsMargins(0, 0, 0, 0);
    prim_col->setSpacing(2);
    // The group allows one primary role at a time. When the user has none, no radio button starts
    // checked, and form() then leaves primary_role_id empty.
    primary_group_ = new QButtonGroup(this);
    primary_group_->setExclusive(true);
    const auto primary = model_->held_primary_role_id();
    for (const access::Role& r : model_->roles()) {
        auto* radio = new QRadioButton(r.role_name, primaries);
        radio->setObjectName(QStringLiteral("user_primary_") + r.role_code);
        primary_group_->addButton(radio);
        radio->setChecked(primary && *primary == r.id);
        prim_col->addWidget(radio);
        primary_radios_.insert(r.id, radio);
    }
    grid->addWidget(primaries, row++, 1);

    error_ = red_line(form, "user_error");
    grid->addWidget(error_, row++, 0, 1, 2);
    grid->setColumnStretch(1, 1);
    // row now points past the last used row, so the stretch takes up spare height below the fields
    // instead of spreading them apart.
    grid->setRowStretch(row, 1);

    auto* rule = new QFrame(this);
    rule->setFrameShape(QFrame::HLine);
    rule->setFrameShadow(QFrame::Sunken);
    outer->addWidget(rule);
    auto* buttons = new QHBoxLayout();
    buttons->setContentsMargins(12, 4, 12, 0);
    buttons->addStretch(1);
    auto add_button = [&](const QString& text, const char* name, auto fn) {
        auto* b = new QPushButton(text, this);
        b->setObjectName(QString::fromLatin1(name));
        // Push buttons in a QDialog are auto-default unless told otherwise, so pressing Enter in a
        // text field could trigger one of them.
        b->setAutoDefault(false);
        connect(b, &QPushButton::clicked, this, fn);
        buttons->addWidget(b);
        return b;
    };
    if (!model_->is_new()) {
        // Uses the lock state found on opening, so the button does not come or go if a lock runs
        // out while the dialog is shown.
        if (model_->locked_when_opened())
            add_button(QStringLiteral("ロック解除"), "user_unlock", [this] { _on_unlock(); });
        add_button(QStringLiteral("パスワードリセット"), "user_reset_password",
                   [this] { _on_reset_password(); });
    }
    add_button(QStringLiteral("キャンセル"), "user_cancel", [this] { reject(); });
    add_button(QStringLiteral("保存"), "user_save", [this] { _on_save(); });
    outer->addLayout(buttons);
    connect(add_dept, &QPushButton::clicked, this, [this] { _on_add_department(); });

    // Natural size, at least 480 x 520, never taller than the screen allows.
    const QSize natural = form->sizeHint() + QSize(24, 60);
    const QScreen* screen = QGuiApplication::primaryScreen();
    // For an available height of 1080 the limit is 980: a natural size of 700 x 1200 opens as 700
    // x 980, and one of 300 x 400 as 480 x 520. Without a screen, 800 is assumed and the limit
    // becomes 700.
    const int screen_h = screen ? screen->availableGeometry().height() : 800;
    const int w = std::max(480, natural.width());
    const int h = std::min(std::max(520, natural.height()), screen_h - 100);
    // h is already within the limit, so the opening height is also the minimum height: the user
    // can make the dialog taller but not shorter.
    setMinimumSize(480, std::min(h, screen_h - 100));
    resize(w, h);
    if (screen) move(screen->availableGeometry().center() - QPoint(w / 2, h / 2));
}

UserEditDialog::~UserEditDialog() = default;

// Replaces the department boxes with one per department the model lists now, ticking the given
// ids. Ids without a listed department are ignored. Callers that want to keep the user's ticks
// must collect them first, since the old boxes are destroyed.
void UserEditDialog::build_dept_boxes(const QList<qint64>& ticked) {
    // Deleting a widget also takes it out of its layout. Both containers are emptied next, before
    // anything can follow a pointer to a deleted box.
    for (QCheckBox* b : dept_order_) delete b;
    dept_order_.clear();
    dept_boxes_.clear();
    for (const access::Department& d : model_->departments()) {
        auto* box = new QCheckBox(d.department_name, dept_layout_->parentWidget());
        box->setObjectName(QStringLiteral("user_dept_%1").arg(d.id));
        box->setChecked(ticked.contains(d.id));
        dept_layout_->addWidget(box);
        dept_boxes_.insert(d.id, box);
        dept_order_ << box;
    }
}

// Takes a snapshot of the widgets without trimming or checking anything; that is left to the
// model's save. Roles come out in ascending id order, being read from a QMap, while departments
// follow the model's order.
UserForm UserEditDialog::form() const {
    UserForm f;
    f.login_id = login_->text();
    f.display_name = name_->text();
    f.email = email_->text();
    f.job_title = job_->text();
    if (password_) f.password = password_->text();
    // A new user has no such box and counts as active.
    f.active = active_ ? active_->isChecked() : true;
    for (auto it = role_boxes_.constBegin(); it != role_boxes_.constEnd(); ++it)
        if (it.value()->isChecked()) f.role_ids << it.key();
    for (const access::Department& d : model_->departments())
        if (dept_boxes_.value(d.id) && dept_boxes_.value(d.id)->isChecked()) f.dept_ids << d.id;
    for (auto it = primary_radios_.constBegin(); it != primary_radios_.constEnd(); ++it)
        if (it.value()->isChecked()) f.primary_role_id = it.key();
    return f;
}

QString UserEditDialog::error_text() const { return error_->text(); }

// Finds the box by its object name, at any depth below the dialog, and returns null when no role
// has this code.
QCheckBox* UserEditDialog::role_box(const QString& role_code) const {
    return findChild<QCheckBox*>(QStringLiteral("user_role_") + role_code);
}

QRadioButton* UserEditDialog::primary_radio(const QString& role_code) const {
    return findChild<QRadioButton*>(QStringLiteral("user_primary_") + role_code);
}

// Hands the form to the model and closes with accept() on success. A refusal is shown in the error
// line and leaves the dialog open with the entries intact.
void UserEditDialog::_on_save() {
    error_->clear();
    const UserSaveResult r = model_->save(app_.cfg(), form());
    if (!r.saved) {
        error_->setText(r.error);
        return;
    }
    try {
        if (owner_) owner_->_refresh_users();
    } catch (const std::exception& e) {
        // The user is already stored at this point, so a failed list reload is logged and the
        // dialog still closes as saved.
        qCWarning(lcUserDialog).noquote()
            << QStringLiteral("ユーザー一覧の再読込に失敗: ") + util::error_text(e);
    }
    accept();
}

// Unlocks the account after a confirmation. It does nothing without a loaded user, and turns away
// the signed-in user's own account before asking.
void UserEditDialog::_on_unlock() {
    if (!model_->user()) return;
    const access::User& u = *model_->user();
    if (is_session_user(u.id)) {
        prompter().show_warning(this, user_texts::SELF_UNLOCK_TITLE, user_texts::SELF_UNLOCK);
        return;
    }
    QPointer<UserEditDialog> self(this);
    const bool yes = prompter().ask_yes_no(this, user_texts::UNLOCK_TITLE, unlock_question(u, false));
    // self comes first in the test: if the dialog went away during the question, neither this nor
    // u, which refers into the model, may be used.
    if (!self || !yes) return;
    try {
        unlock_user_audited(app_.cfg(), u, false);
    } catch (const std::exception& e) {
        qCWarning(lcUserDialog).noquote()
            << user_texts::UNLOCK_FAILED + util::error_text(e);
        // The failure ends the attempt but not the dialog, so the user can try again or go on
        // editing.
        show_error(this, user_texts::UNLOCK_FAILED + util::error_text(e));
        return;
    }
    show_info(this, QStringLiteral("完了"), user_texts::UNLOCKED);
    if (!self) return;
    try {
        if (owner_) owner_->_refresh_users();
    } catch (const std::exception& e) {
        qCWarning(lcUserDialog).noquote()
            << QStringLiteral("ユーザー一覧の再読込に失敗: ") + util::error_text(e);
    }
    // Closes without saving the form, so other edits are dropped. The result is Rejected even
    // though the unlock is stored, which is why the owner's list is reloaded here and not left to
    // a caller that checks for Accepted.
    reject();
}

void UserEditDialog::_on_reset_password() {
    if (!model_->user()) return;
    // The reset dialog is a child of this one and would be destroyed with it. The QPointer then
    // turns null and the delete after exec() does nothing, instead of freeing the dialog twice.
    QPointer<PasswordResetDialog> dlg = new PasswordResetDialog(this, app_, model_->user()->id);
    dlg->exec();
    delete dlg.data();
}

// Opens the department dialog and, if it reports a new id, rebuilds the boxes with that department
// ticked. Ticks are read beforehand: with 2 and 5 ticked and 9 created, the rebuilt boxes have 2,
// 5 and 9 ticked.
void UserEditDialog::_on_add_department() {
    QList<qint64> ticked;
    for (auto it = dept_boxes_.constBegin(); it != dept_boxes_.constEnd(); ++it)
        if (it.value()->isChecked()) ticked << it.key();
    std::optional<qint64> created;
    QPointer<UserEditDialog> self(this);
    // The callback writes to a local variable by reference, which holds because the dialog is run
    // and deleted before this method returns.
    QPointer<DeptEditDialog> dlg =
        new DeptEditDialog(this, app_, std::nullopt, [&created](qint64 id) { created = id; });
    dlg->exec();
    delete dlg.data();
    if (!self || !created) return;
    ticked << *created;
    try {
        model_->reload_departments(app_.cfg());
    } catch (const std::exception& e) {
        // The boxes have not been touched yet, so the earlier departments and their ticks remain
        // on the form next to the error.
        error_->setText(QStringLiteral("エラー: ") + util::error_text(e));
        return;
    }
    build_dept_boxes(ticked);
}

// ---- password reset ----

PasswordResetDialog::PasswordResetDialog(QWidget* parent, App& app, qint64 user_id)
    : QDialog(parent), app_(app), user_id_(user_id) {
    setObjectName(QStringLiteral("password_reset_dialog"));
    setWindowTitle(QStringLiteral("パスワードリセット"));
    setModal(true);
    resize(420, 220);
    auto* col = new QVBoxLayout(this);
    col->setContentsMargins(16, 14, 16, 12);
    col->addWidget(new QLabel(QStringLiteral("新しいパスワード:"), this));
    auto* line = new QHBoxLayout();
    entry_ = new GuardedEntry(this, true);
    entry_->setObjectName(QStringLiteral("reset_entry"));
    line->addWidget(entry_, 1);
    auto* gen = new QPushButton(QStringLiteral("自動生成"), this);
    gen->setObjectName(QStringLiteral("reset_generate"));
    auto* copy = new QPushButton(QStringLiteral("コピー"), this);
    copy->setObjectName(QStringLiteral("reset_copy"));
    line->addWidget(gen);
    line->addWidget(copy);
    col->addLayout(line);
    message_ = red_line(this, "reset_message");
    col->addWidget(message_);
    col->addStretch(1);
    auto* row = new QHBoxLayout();
    row->addStretch(1);
    auto* reset = new QPushButton(QStringLiteral("リセット"), this);
    reset->setObjectName(QStringLiteral("reset_submit"));
    row->addWidget(reset);
    col->addLayout(row);
    // Keeps Enter in the password field from pressing one of these buttons, so a reset takes a
    // deliberate click.
    for (QPushButton* b : {gen, copy, reset}) b->setAutoDefault(false);
    connect(gen, &QPushButton::clicked, this, [this] { _on_generate(); });
    connect(copy, &QPushButton::clicked, this, [this] { _on_copy(); });
    connect(reset, &QPushButton::clicked, this, [this] { _on_reset(); });
}

QString PasswordResetDialog::message_text() const { return message_->text(); }

// Only fills the field; nothing is stored until _on_reset. The message is cleared because an
// earlier error or copy notice would refer to the previous text.
void PasswordResetDialog::_on_generate() {
    entry_->setText(access::generate_temp_password(12));
    message_->clear();
}

// Copies the field's current text, typed or generated. An empty field is reported and leaves the
// clipboard as it was.
void PasswordResetDialog::_on_copy() {
    const QString text = entry_->text();
    if (text.isEmpty()) {
        message_->setText(user_texts::COPY_EMPTY);
        return;
    }
    try {
        desktop_services().set_clipboard_text(text);
        message_->setText(user_texts::COPY_DONE);
    } catch (const std::exception& e) {
        message_->setText(user_texts::COPY_FAILED + util::error_text(e));
    }
}

// An empty string from reset_password_audited means success. Any other text is shown as it comes,
// and the dialog stays open for another try.
void PasswordResetDialog::_on_reset() {
    const QString error = reset_password_audited(app_.cfg(), user_id_, entry_->text());
    if (!error.isEmpty()) {
        message_->setText(error);
        return;
    }
    QPointer<PasswordResetDialog> self(this);
    show_info(this, QStringLiteral("完了"), user_texts::RESET_DONE);
    if (self) accept();
}

}  // namespace varrow::ui
