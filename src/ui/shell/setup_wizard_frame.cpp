/*
 * Builds a scrolling card with four step panels and moves the user through them: all panels exist
 * from construction on, and _show_step() leaves one visible. The next button and the Return key
 * lead to _on_next(), which tests the current step and goes on only when no refusal comes back.
 * The model holds the step number, the departments and the rules; the frame holds the typed text
 * and passes it in with each call. Step 1 saves the configuration and prepares the database that
 * steps 3 and 4 use, so the steps must be passed in order.
 */
#include "ui/shell/setup_wizard_frame.h"

#include <QCheckBox>
#include <QDir>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QTimer>
#include <QVBoxLayout>

#include "access/auth_repository.h"
#include "ui/admin/department_dialog.h"
#include "ui/shell/app.h"
#include "ui/shell/app_model.h"
#include "ui/shell/guarded_entry.h"
#include "ui/shell/prompter.h"
#include "ui/shell/setup_wizard_model.h"
#include "ui/shell/theme.h"
#include "ui/shell/widgets.h"
#include "ui/shell/wrap_label.h"

namespace varrow::ui {

namespace {

// The style sheet always names a background, the card's by default. A label placed on the page
// outside the card has to pass CLR_BG, or it shows as a card-coloured box.
QLabel* text_label(QWidget* parent, const QString& text, const QString& colour,
                   const theme::FontToken& font, const QString& background = theme::CLR_CARD) {
    auto* l = new QLabel(text, parent);
    l->setFont(theme::qfont(font));
    l->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    l->setStyleSheet(QStringLiteral("color: %1; background: %2;").arg(colour, background));
    return l;
}

}  // namespace

// The order of construction matters. The model comes first because the fields are filled from it,
// each panel is appended before its fields are built on panels_.back(), and _show_step(1) comes
// last because it uses the panels, the band, the footer buttons and the canvas.
SetupFrame::SetupFrame(QWidget* container, App& app)
    : QFrame(container), app_(app), model_(std::make_unique<SetupWizardModel>(app.cfg())) {
    setObjectName(ScreenKey::SETUP);
    paint_background(this, theme::CLR_BG);

    auto* root = new QVBoxLayout(this);
    root->setContentsMargins(0, 0, 0, 0);
    canvas_ = new QScrollArea(this);
    canvas_->setObjectName(QStringLiteral("setup_canvas"));
    canvas_->setWidgetResizable(true);
    canvas_->setFrameShape(QFrame::NoFrame);
    canvas_->setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    root->addWidget(canvas_);

    // Made without a parent: setWidget() below hands it to the scroll area, which then owns it.
    // The equal stretches on both sides of the column keep the card centred in a wide window.
    auto* content = new QWidget();
    content->setObjectName(QStringLiteral("setup_content"));
    paint_background(content, theme::CLR_BG);
    canvas_->setWidget(content);
    auto* centre = new QHBoxLayout(content);
    centre->setContentsMargins(0, 0, 0, 0);
    centre->addStretch(1);
    auto* col = new QVBoxLayout();
    col->setContentsMargins(0, 32, 0, 32);
    col->setSpacing(0);
    centre->addLayout(col);
    centre->addStretch(1);

    col->addWidget(text_label(content, setup_texts::PRODUCT, theme::CLR_ACCENT,
                              theme::FONT_BRAND_MD, theme::CLR_BG));
    col->addSpacing(4);
    col->addWidget(
        text_label(content, setup_texts::HEADING, theme::CLR_TEXT, theme::FONT_H2, theme::CLR_BG));
    col->addSpacing(4);
    col->addWidget(
        text_label(content, setup_texts::LEAD, theme::CLR_MUTED, theme::FONT_MUTED, theme::CLR_BG));
    col->addSpacing(16);

    auto* card = new QFrame(content);
    card->setObjectName(QStringLiteral("setup_card"));
    card->setMinimumWidth(560);
    paint_background(card, theme::CLR_CARD);  // what the ghost buttons on it read
    // The id selector limits the border to the card itself; a bare rule would be inherited by the
    // labels and panels inside it.
    card->setStyleSheet(QStringLiteral("#setup_card { background: %1; border: 1px solid %2; }")
                            .arg(theme::CLR_CARD, theme::CLR_BORDER));
    col->addWidget(card);
    col->addStretch(1);

    auto* card_col = new QVBoxLayout(card);
    card_col->setContentsMargins(44, 36, 44, 32);
    card_col->setSpacing(0);
    indicator_ = text_label(card, QString(), theme::CLR_ACCENT, theme::FONT_MUTED);
    indicator_->setObjectName(QStringLiteral("step_indicator"));
    card_col->addWidget(indicator_);
    card_col->addSpacing(6);

    const StorageValues& initial = model_->initial_storage();

    // Step 1
    QVBoxLayout* body = nullptr;
    // _build_panel() points body at the new panel's column, so each step's fields must be added
    // before the next call moves body on.
    panels_.push_back(_build_panel(setup_texts::STEP1_TITLE, setup_texts::STEP1_DESC, &body));
    general_ = _folder_field(panels_.back(), body, setup_texts::FIELD_GENERAL,
                             QStringLiteral("general_folder"), false, 12);
    legal_ = _folder_field(panels_.back(), body, setup_texts::FIELD_LEGAL,
                           QStringLiteral("legal_folder"), false, 12);
    db_ = _folder_field(panels_.back(), body, setup_texts::FIELD_DB, QStringLiteral("db_path"),
                        true, 0);
    body->addSpacing(6);
    auto* db_note =
        text_label(panels_.back(), setup_texts::DB_NOTE, theme::CLR_MUTED, theme::FONT_MUTED);
    db_note->setWordWrap(true);
    body->addWidget(db_note);
    general_->setText(initial.general);
    legal_->setText(initial.legal);
    db_->setText(initial.db);

    // Step 2
    panels_.push_back(_build_panel(setup_texts::STEP2_TITLE, setup_texts::STEP2_DESC, &body));
    company_ = build_labeled_entry(panels_.back(), body, setup_texts::FIELD_COMPANY, false, 0,
                                   QStringLiteral("company_name"));

    // Step 3
    panels_.push_back(_build_panel(setup_texts::STEP3_TITLE, setup_texts::STEP3_DESC, &body));
    dept_list_ = new QVBoxLayout();
    dept_list_->setContentsMargins(0, 0, 0, 0);
    dept_list_->setSpacing(2);
    body->addLayout(dept_list_);
    body->addSpacing(10);
    auto* add_dept =
        make_ghost_button(panels_.back(), setup_texts::BTN_ADD_DEPT, [this] { _on_add_dept(); });
    add_dept->setObjectName(QStringLiteral("add_dept"));
    body->addWidget(add_dept, 0, Qt::AlignLeft);
    // The defaults are in the model already; only their boxes are made here.
    const std::vector<SetupDepartment> defaults = model_->departments();
    // The list is copied and then emptied because _add_dept_checkbox() appends to the model as
    // well as to the screen. Without the clear() the four defaults would become eight entries, and
    // the first four would have no box to untick them.
    model_->departments().clear();
    for (const SetupDepartment& d : defaults) _add_dept_checkbox(d.code, d.name, d.ticked);

    // Step 4
    panels_.push_back(_build_panel(setup_texts::STEP4_TITLE, setup_texts::STEP4_DESC, &body));
    display_name_ = build_labeled_entry(panels_.back(), body, setup_texts::FIELD_DISPLAY_NAME,
                                        false, 12, QStringLiteral("admin_display_name"));
    login_id_ = build_labeled_entry(panels_.back(), body, setup_texts::FIELD_LOGIN_ID, false, 12,
                                    QStringLiteral("admin_login_id"));
    password_ = build_labeled_entry(panels_.back(), body, setup_texts::FIELD_PASSWORD, true, 12,
                                    QStringLiteral("admin_password"));
    confirm_ = build_labeled_entry(panels_.back(), body, setup_texts::FIELD_CONFIRM, true, 0,
                                   QStringLiteral("admin_confirm"));
    body->addSpacing(6);
    body->addWidget(text_label(panels_.back(), setup_texts::PASSWORD_NOTE, theme::CLR_MUTED,
                               theme::FONT_MUTED));
    body->addSpacing(4);
    // wrapped at 452 pixels: the layout asks its height at the panel's wider width
    auto* finish_note = new WrapLabel(panels_.back(), 452);
    finish_note->setText(setup_texts::FINISH_NOTE);
    finish_note->setFont(theme::qfont(theme::FONT_MUTED));
    finish_note->setStyleSheet(
        QStringLiteral("color: %1; background: %2;").arg(theme::CLR_MUTED, theme::CLR_CARD));
    body->addWidget(finish_note);

    // The panels were made without a parent; adding them to the card's layout gives them one. They
    // are stacked in one column, so the card shows a single step only because _show_step() hides
    // the others.
    for (QWidget* panel : panels_) card_col->addWidget(panel);

    // One band serves all steps. It sits between the panels and the footer, which is why
    // _reveal_band() scrolls to both.
    band_ = build_error_band(card, 12, 452);
    card_col->addWidget(band_.holder);

    card_col->addSpacing(theme::PAD_SEC);
    auto* footer = new QHBoxLayout();
    footer->setContentsMargins(0, 0, 0, 0);
    footer->setSpacing(0);
    cancel_ = make_ghost_button(card, setup_texts::BTN_CANCEL, [this] { _on_cancel(); });
    cancel_->setObjectName(QStringLiteral("setup_cancel"));
    back_ = make_secondary_button(card, setup_texts::BTN_BACK, [this] { _on_back(); });
    back_->setObjectName(QStringLiteral("setup_back"));
    next_ = make_primary_button(card, setup_texts::BTN_NEXT, [this] { _on_next(); });
    next_->setObjectName(QStringLiteral("setup_next"));
    footer->addWidget(cancel_);
    footer->addStretch(1);
    footer->addWidget(back_);
    footer->addSpacing(8);
    footer->addWidget(next_);
    card_col->addLayout(footer);

    // Connected after the storage fields were filled, so the setText() calls above do not reach
    // _on_input_changed(). The department boxes make their own connection in _add_dept_checkbox().
    for (GuardedEntry* e :
         {general_, legal_, db_, company_, display_name_, login_id_, password_, confirm_})
        connect(e, &QLineEdit::textChanged, this, [this] { _on_input_changed(); });

    _show_step(1);
}

// Defined here and not in the header, where SetupWizardModel is only declared: the unique_ptr
// needs the complete type to delete it.
SetupFrame::~SetupFrame() = default;

// Returns a panel without a parent and, through body, the column its fields go into. The object
// name is taken from panels_.size() before the caller appends the panel, so the first one becomes
// setup_step_1.
QWidget* SetupFrame::_build_panel(const QString& title, const QString& description,
                                  QVBoxLayout** body) {
    auto* panel = new QWidget();
    panel->setObjectName(QStringLiteral("setup_step_%1").arg(panels_.size() + 1));
    paint_background(panel, theme::CLR_CARD);
    auto* col = new QVBoxLayout(panel);
    col->setContentsMargins(0, 0, 0, 0);
    col->setSpacing(0);
    col->addWidget(text_label(panel, title, theme::CLR_TEXT, theme::FONT_H3));
    col->addSpacing(2);
    auto* desc = text_label(panel, description, theme::CLR_MUTED, theme::FONT_MUTED);
    desc->setWordWrap(true);
    col->addWidget(desc);
    col->addSpacing(14);
    *body = col;
    return panel;
}

// Builds caption, entry and browse button as one block and returns the entry. The button's object
// name derives from the entry's, so db_path gets db_path_browse. The button's handler keeps the
// bare entry pointer; both are made on the same parent.
GuardedEntry* SetupFrame::_folder_field(QWidget* parent, QVBoxLayout* column, const QString& label,
                                        const QString& name, bool database, int space_below) {
    GuardedEntry* entry = make_styled_entry(parent, false, name);
    column->addWidget(make_entry_caption(parent, label, entry));
    column->addSpacing(4);
    auto* row = new QHBoxLayout();
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(8);
    row->addWidget(entry, 1);
    auto* browse = make_secondary_button(parent, setup_texts::BTN_BROWSE,
                                         [this, entry, database] { _browse(entry, database); });
    browse->setObjectName(name + QStringLiteral("_browse"));
    row->addWidget(browse);
    column->addLayout(row);
    if (space_below > 0) column->addSpacing(space_below);
    return entry;
}

// Puts the chosen folder in the field; a cancelled picker returns an empty string and leaves the
// text alone. For the database, /data/old/my.db opens the picker in /data/old, and choosing /srv
// gives /srv plus DEFAULT_DB_FILE_NAME, so a file name typed by hand is replaced. The setText()
// call also triggers the recheck of a shown refusal.
void SetupFrame::_browse(GuardedEntry* entry, bool database) {
    const QString current = entry->text().trimmed();
    QString start = current.isEmpty() ? QDir::homePath() : current;
    // The database field holds a file; the picker starts in its folder.
    if (database && !current.isEmpty()) start = QFileInfo(current).path();
    const QString chosen = prompter().pick_folder(
        this, database ? setup_texts::PICK_DB_FOLDER : setup_texts::PICK_FOLDER, start);
    if (chosen.isEmpty()) return;
    entry->setText(database ? SetupWizardModel::db_path_in(chosen)
                            : QDir::toNativeSeparators(chosen));
}

// Keeps the model's list and the boxes in step: entry i of departments() belongs to
// dept_boxes_[i]. It needs the step 3 panel to exist already, since the box is created on
// panels_[2].
void SetupFrame::_add_dept_checkbox(const QString& code, const QString& name, bool ticked) {
    model_->add_department(code, name, ticked);
    const std::size_t index = model_->departments().size() - 1;
    auto* box =
        new PlainCheckBox(name, panels_[2], theme::CLR_TEXT, QStringLiteral("padding: 1px 0;"));
    box->setObjectName(QStringLiteral("dept_") + code);
    box->setFont(theme::qfont(theme::FONT_BODY));
    box->setChecked(ticked);
    // The handler keeps an index because a later add_department() may reallocate the vector and
    // leave a pointer dangling. The index stays right as long as entries are only appended.
    // Connecting after setChecked() keeps the initial state from counting as user input.
    connect(box, &QCheckBox::toggled, this, [this, index](bool on) {
        model_->departments()[index].ticked = on;
        _on_input_changed();
    });
    dept_list_->addWidget(box);
    dept_boxes_.push_back(box);
}

int SetupFrame::step() const { return model_->step(); }

QString SetupFrame::error_text() const { return band_.text->text(); }

bool SetupFrame::error_shown() const { return band_.shown(); }

QString SetupFrame::indicator_text() const { return indicator_->text(); }

// For messages that typing cannot disprove, such as a failed save: they stay until the next
// attempt or a change of step. An empty message clears the band.
void SetupFrame::_set_error(const QString& message) { _refuse(message, false); }

void SetupFrame::_refuse(const QString& message, bool recheck) {
    band_.set(message);
    // An empty message also resets the flag, so a cleared band is never rechecked.
    recheck_band_ = recheck && !message.isEmpty();
    if (!message.isEmpty()) _reveal_band();
}

// The second call has the last word: in a window too short for both, the band wins over the
// footer. The band is tested again inside the timer because it may have been cleared before the
// timer runs.
void SetupFrame::_reveal_band() {
    // After the band has been laid out: the footer first, then the band above it, so that
    // both are in view whenever the window is tall enough for the two.
    QTimer::singleShot(0, this, [this] {
        if (!band_.shown()) return;
        canvas_->ensureWidgetVisible(next_, 0, 32);
        canvas_->ensureWidgetVisible(band_.holder, 0, 0);
    });
}

// Runs on each edit, but tests anything only while a recheckable refusal is shown. The fresh
// refusal is compared with the shown text, so a different refusal also drops the band; the new one
// appears only at the next press of the button.
void SetupFrame::_on_input_changed() {
    if (recheck_band_ && band_.shown() && _current_refusal() != band_.text->text())
        _refuse(QString(), false);
}

// Must stay free of side effects because it runs while the user types. Step 1 therefore uses
// recheck_storage(), which relies on the folders the last check found unwritable, where
// check_storage() would create a folder for each half-typed path. For the company only the message
// counts, so an empty name is no refusal here.
QString SetupFrame::_current_refusal() const {
    switch (model_->step()) {
        case 1:
            return model_->recheck_storage({general_->text(), legal_->text(), db_->text()},
                                           app_.cfg().path_max_length);
        case 2:
            return SetupWizardModel::validate_company(company_->text()).message;
        case 3:
            return model_->validate_departments();
        default:
            return SetupWizardModel::validate_admin(
                {display_name_->text(), login_id_->text(), password_->text(), confirm_->text()});
    }
}

void SetupFrame::_focus_first_field() {
    QWidget* first = nullptr;
    switch (model_->step()) {
        case 1:
            first = general_;
            break;
        case 2:
            first = company_;
            break;
        case 3:
            first = dept_boxes_.empty() ? nullptr : dept_boxes_.front();
            break;
        default:
            first = display_name_;
            break;
    }
    if (first) first->setFocus(Qt::OtherFocusReason);
}

void SetupFrame::showEvent(QShowEvent* event) {
    QFrame::showEvent(event);
    _focus_first_field();
}

// A focused push button is clicked, so Return on the cancel button cancels and does not move on. A
// check box is no QPushButton, so Return on a department goes to the next step and leaves the tick
// as it is.
void SetupFrame::keyPressEvent(QKeyEvent* event) {
    if (event->key() != Qt::Key_Return && event->key() != Qt::Key_Enter) {
        QFrame::keyPressEvent(event);
        return;
    }
    event->accept();
    if (auto* button = qobject_cast<QPushButton*>(focusWidget())) {
        button->click();
        return;
    }
    _on_next();
}

// The model clamps the index, so the panel is picked by model_->step() and not by the argument:
// step n is panels_[n - 1]. Clearing the band here keeps a refusal of one step from showing on
// another.
void SetupFrame::_show_step(int index) {
    model_->set_step(index);
    for (QWidget* panel : panels_) panel->hide();
    _set_error(QString());
    panels_[static_cast<std::size_t>(model_->step() - 1)]->show();
    indicator_->setText(model_->step_indicator());
    back_->setEnabled(model_->back_enabled());
    next_->setText(model_->primary_button_text());
    canvas_->verticalScrollBar()->setValue(0);
    _focus_first_field();
    // A step taller than the window still shows its buttons: once it is laid out, the canvas
    // scrolls down just enough for the footer, keeping the focused field in view.
    QTimer::singleShot(0, this, [this] {
        canvas_->ensureWidgetVisible(next_, 0, 8);
        if (QWidget* w = focusWidget(); w && canvas_->widget()->isAncestorOf(w))
            canvas_->ensureWidgetVisible(w, 0, 8);
    });
}

bool SetupFrame::_validate_storage_step() {
    const QString message = model_->check_storage({general_->text(), legal_->text(), db_->text()},
                                                  app_.cfg().path_max_length);
    _refuse(message, true);
    return message.isEmpty();
}

// Runs only after _validate_storage_step() has passed. Its failures go through _set_error()
// because they come from saving or from the database, and editing a field says nothing about
// whether they would happen again.
bool SetupFrame::_apply_storage_step() {
    const QString message =
        model_->apply_storage(app_.cfg(), {general_->text(), legal_->text(), db_->text()},
                              [this](const intake::AppConfig& cfg) { app_.replace_config(cfg); });
    _set_error(message);
    return message.isEmpty();
}

// An empty name is allowed but has to be confirmed. The band is cleared before the question
// appears, and answering no keeps the user on this step without a refusal.
bool SetupFrame::_validate_company_step() {
    const SetupWizardModel::CompanyCheck check =
        SetupWizardModel::validate_company(company_->text());
    _refuse(check.message, true);
    if (!check.message.isEmpty()) return false;
    if (check.ask_empty)
        return prompter().ask_yes_no(this, setup_texts::EMPTY_COMPANY_TITLE,
                                     setup_texts::EMPTY_COMPANY_TEXT);
    return true;
}

bool SetupFrame::_validate_dept_step() {
    const QString message = model_->validate_departments();
    _refuse(message, true);
    return message.isEmpty();
}

bool SetupFrame::_validate_admin_step() {
    const QString message = SetupWizardModel::validate_admin(
        {display_name_->text(), login_id_->text(), password_->text(), confirm_->text()});
    _refuse(message, true);
    return message.isEmpty();
}

// Each case moves on only when its tests return true. In step 1 the && keeps the configuration
// from being written while the typed paths are refused.
void SetupFrame::_on_next() {
    switch (model_->step()) {
        case 1:
            if (_validate_storage_step() && _apply_storage_step()) _show_step(2);
            return;
        case 2:
            if (_validate_company_step()) _show_step(3);
            return;
        case 3:
            if (_validate_dept_step()) _show_step(4);
            return;
        default:
            if (_validate_admin_step()) _finalize_setup();
            return;
    }
}

// Typed text and ticks stay as they are, and nothing already written is undone. Returning to step
// 1 and going on with unchanged paths tests them again, but apply_storage() then has nothing to
// do.
void SetupFrame::_on_back() {
    if (model_->step() > 1) _show_step(model_->step() - 1);
}

void SetupFrame::_on_cancel() {
    if (prompter().ask_yes_no(this, setup_texts::CANCEL_TITLE, setup_texts::CANCEL_TEXT))
        app_.close();
}

// The dialog reports the id of the department, which is then read back from the database so that
// the box carries the stored code and name. finalize() finds that code already stored and does not
// insert it again. An id missing from the list adds no box.
void SetupFrame::_on_add_dept() {
    DeptEditDialog dialog(this, app_, std::nullopt, [this](qint64 id) {
        for (const access::Department& d : access::DepartmentRepo::list_all(app_.cfg()))
            if (d.id == id) {
                _add_dept_checkbox(d.department_code, d.department_name, true);
                return;
            }
    });
    dialog.exec();
}

// A refusal keeps the user on step 4 with everything still typed. Once result.done is set the
// administrator exists, so a company name that could not be saved brings only a warning, and both
// outcomes go on to the login screen.
void SetupFrame::_finalize_setup() {
    const FinishResult result = model_->finalize(
        app_.cfg(), {display_name_->text(), login_id_->text(), password_->text(), confirm_->text()},
        company_->text());
    if (!result.done) {
        _set_error(result.message);
        return;
    }
    if (result.company_saved)
        prompter().show_info(this, setup_texts::DONE_TITLE, setup_texts::DONE_TEXT);
    else
        prompter().show_warning(
            this, setup_texts::COMPANY_SAVE_FAILED_TITLE,
            QStringLiteral("会社名の設定ファイルへの保存に失敗しました: %1\n"
                           "セットアップは完了しています。会社名は後から変更できます。")
                .arg(result.company_error));
    app_.show_login();
}

}  // namespace varrow::ui
