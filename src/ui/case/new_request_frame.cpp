/*
 * Shows the form for a new contract request and registers what was entered. Choosing a contract
 * type rebuilds the checklist, the position choices and the type's own questions, while the common
 * questions stay as answered. Submitting validates the input and asks its questions before
 * anything is stored; then _do_save() registers the intake request, opens the engine case under
 * the same id, records the attached files and moves to the detail screen. The maps of button
 * groups and check boxes must follow the widgets on screen, and the list of attached paths must
 * match the visible file list row for row.
 */
#include "ui/case/new_request_frame.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QDialog>
#include <QFileInfo>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QLoggingCategory>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QScrollArea>
#include <QVBoxLayout>

#include "access/auth.h"
#include "engine/integrations/tamblin_bridge.h"
#include "intake/request_intake_service.h"
#include "intake/sensitivity.h"
#include "intake/strings.h"
#include "ui/case/case_services.h"
#include "ui/case/new_request_model.h"
#include "ui/case/risk_questions.h"
#include "ui/case/status_change_model.h"
#include "ui/shell/app.h"
#include "ui/shell/app_model.h"
#include "ui/shell/cell_text.h"
#include "ui/shell/common_dialogs.h"
#include "ui/shell/prompter.h"
#include "ui/shell/saving_overlay.h"
#include "ui/shell/theme.h"
#include "ui/shell/wheel_guard.h"
#include "ui/shell/widgets.h"
#include "util/errors.h"

Q_LOGGING_CATEGORY(lcNewRequest, "ui.new_request")

namespace varrow::ui {

using intake::S;
namespace rq = risk_questions;

namespace {

QLabel* plain(const QString& text) {
    auto* l = new QLabel;
    // QLabel otherwise guesses the format from the content, and a text that looks like markup
    // would be rendered instead of shown literally.
    l->setTextFormat(Qt::PlainText);
    l->setText(text);
    return l;
}

QLabel* heading(const QString& text, int pt, const QString& colour = {}) {
    QLabel* l = plain(text);
    // An empty colour adds no colour rule, so the label keeps the inherited text colour.
    l->setStyleSheet(QStringLiteral("font-weight:bold;font-size:%1pt;%2")
                         .arg(pt)
                         .arg(colour.isEmpty() ? QString() : QStringLiteral("color:%1;").arg(colour)));
    return l;
}

QFrame* hline() {
    auto* f = new QFrame;
    f->setFrameShape(QFrame::HLine);
    f->setFixedHeight(1);
    f->setStyleSheet(QStringLiteral("background:%1;border:none;").arg(theme::CLR_GOLD_SOFT));
    return f;
}

QLabel* right_label(const QString& text) {
    QLabel* l = plain(text);
    l->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    return l;
}

void clear_layout(QWidget* w) {
    QLayout* l = w->layout();
    // takeAt() hands the item over to the caller, so both the item and its widget are deleted
    // here. A stretch has no widget, and deleting null does nothing. Child widgets go with their
    // row, so pointers to them must be dropped from the frame's maps as well.
    while (QLayoutItem* it = l->takeAt(0)) {
        delete it->widget();
        delete it;
    }
}

// The answer is the "value" property set when the button was made, not its caption. A missing
// group or no selection gives an empty string.
QString checked_value(const QButtonGroup* g) {
    if (!g || !g->checkedButton()) return {};
    return g->checkedButton()->property("value").toString();
}

}  // namespace

NewRequestFrame::NewRequestFrame(QWidget* parent, App& app) : QWidget(parent), app_(app) {
    setObjectName(ScreenKey::NEW_REQUEST);
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    auto* scroll = new QScrollArea(this);
    scroll->setObjectName(QStringLiteral("new_request_scroll"));
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    outer->addWidget(scroll);
    auto* page = new QWidget;
    scroll->setWidget(page);
    auto* grid = new QGridLayout(page);
    grid->setContentsMargins(theme::PAD_WIN, theme::PAD_WIN, theme::PAD_WIN, theme::PAD_WIN);
    grid->setColumnStretch(1, 1);
    const int cw = fontMetrics().averageCharWidth();
    int row = 0;

    grid->addWidget(heading(S::NEW_TITLE, 14), row++, 0, 1, 2);
    type_combo_ = new QComboBox;
    type_combo_->setObjectName(QStringLiteral("new_type"));
    ignore_wheel_unless_focused(type_combo_);
    for (const auto& [label, key] : NewRequestModel::type_choices(app_.cfg()))
        type_combo_->addItem(label);
    // Adding the first item to an empty combo box selects it, so the selection is cleared to make
    // the user choose a type.
    type_combo_->setCurrentIndex(-1);
    // activated fires on a user's choice and not on setCurrentIndex(), so building the form does
    // not run the handler. Until a type is chosen the position row, the type questions and the
    // checklist stay empty.
    connect(type_combo_, &QComboBox::activated, this, [this] { _on_type_changed(); });
    grid->addWidget(right_label(S::NEW_LABEL_TYPE), row, 0);
    grid->addWidget(type_combo_, row++, 1, Qt::AlignLeft);
    // The lambda shares the row counter by reference: the label uses the current row, and the
    // counter moves on with the field. The width is in average characters, so 50 characters at 7
    // pixels each make 350 pixels.
    const auto entry = [&](const QString& label, const char* name, int chars) {
        auto* e = new QLineEdit;
        e->setObjectName(QString::fromLatin1(name));
        e->setFixedWidth(cw * chars);
        grid->addWidget(right_label(label), row, 0);
        grid->addWidget(e, row++, 1, Qt::AlignLeft);
        return e;
    };
    title_ = entry(S::NEW_LABEL_TITLE, "new_title", 50);
    counterparty_ = entry(S::NEW_LABEL_COUNTERPARTY, "new_counterparty", 40);
    dept_ = entry(S::NEW_LABEL_DEPT, "new_dept", 30);
    {
        auto* w = new QWidget;
        auto* h = new QHBoxLayout(w);
        h->setContentsMargins(0, 0, 0, 0);
        deadline_ = new QLineEdit;
        deadline_->setObjectName(QStringLiteral("new_deadline"));
        deadline_->setFixedWidth(cw * 15);
        h->addWidget(deadline_);
        QLabel* hint = plain(QStringLiteral("(YYYY-MM-DD)"));
        hint->setStyleSheet(QStringLiteral("color:gray;"));
        h->addWidget(hint);
        h->addStretch();
        grid->addWidget(right_label(S::NEW_LABEL_EXTERNAL_DEADLINE), row, 0);
        grid->addWidget(w, row++, 1);
    }
    note_ = new QPlainTextEdit;
    note_->setObjectName(QStringLiteral("new_note"));
    note_->setFixedHeight(fontMetrics().lineSpacing() * 3 + 12);
    grid->addWidget(right_label(S::NEW_LABEL_NOTE), row, 0, Qt::AlignTop | Qt::AlignRight);
    grid->addWidget(note_, row++, 1);
    dpa_ = new QCheckBox(S::NEW_LABEL_DPA);
    dpa_->setObjectName(QStringLiteral("new_dpa"));
    grid->addWidget(dpa_, row++, 1);
    sensitive_ = new QCheckBox(S::NEW_LABEL_SENSITIVE);
    sensitive_->setObjectName(QStringLiteral("new_sensitive"));
    grid->addWidget(sensitive_, row++, 1);

    // Risk section.
    grid->addWidget(hline(), row++, 0, 1, 2);
    grid->addWidget(heading(QStringLiteral("リスク判定（Harnox）"), 11), row++, 0, 1, 2);
    role_row_ = new QWidget;
    role_row_->setObjectName(QStringLiteral("new_role_row"));
    // The layout installs itself on the widget and is fetched again through layout() with a
    // static_cast when the choices are rebuilt. Its class must match that cast; the same holds for
    // the type questions and the checklist below.
    new QHBoxLayout(role_row_);
    role_row_->layout()->setContentsMargins(0, 0, 0, 0);
    grid->addWidget(right_label(QStringLiteral("当社の立場:")), row, 0);
    grid->addWidget(role_row_, row++, 1);
    // These groups are built once and survive a change of contract type, so answers already given
    // to the common questions are kept.
    for (const auto& q : rq::common_questions())
        common_groups_.insert(q.key, add_radio_row(grid, row++, q.text, q.options, q.default_value,
                                                   this));
    grid->addWidget(heading(QStringLiteral("【類型別の追加質問】"), 9, QStringLiteral("gray")), row++,
                    0, 1, 2);
    type_area_ = new QWidget;
    type_area_->setObjectName(QStringLiteral("new_type_questions"));
    new QGridLayout(type_area_);
    type_area_->layout()->setContentsMargins(0, 0, 0, 0);
    grid->addWidget(type_area_, row++, 0, 1, 2);
    grid->addWidget(hline(), row++, 0, 1, 2);

    grid->addWidget(heading(S::NEW_LABEL_CHECKLIST, 11), row++, 0, 1, 2);
    checklist_area_ = new QWidget;
    checklist_area_->setObjectName(QStringLiteral("new_checklist"));
    new QVBoxLayout(checklist_area_);
    checklist_area_->layout()->setContentsMargins(0, 0, 0, 0);
    grid->addWidget(checklist_area_, row++, 0, 1, 2);

    grid->addWidget(hline(), row++, 0, 1, 2);
    grid->addWidget(heading(S::NEW_LABEL_FILES, 11), row++, 0, 1, 2);
    {
        auto* w = new QWidget;
        auto* h = new QHBoxLayout(w);
        h->setContentsMargins(0, 0, 0, 0);
        file_list_ = new QListWidget;
        file_list_->setObjectName(QStringLiteral("new_files"));
        show_cells_whole(file_list_, false)->set_file_name_column(0);
        file_list_->setFixedHeight(fontMetrics().lineSpacing() * 5 + 14);
        h->addWidget(file_list_, 1);
        auto* btns = new QVBoxLayout;
        auto* add = make_secondary_button(w, S::NEW_BTN_ADD_FILE, [this] { _add_files(); });
        add->setObjectName(QStringLiteral("new_add_file"));
        auto* rm = make_secondary_button(w, S::NEW_BTN_REMOVE_FILE, [this] { _remove_file(); });
        rm->setObjectName(QStringLiteral("new_remove_file"));
        btns->addWidget(add);
        btns->addWidget(rm);
        btns->addStretch();
        h->addLayout(btns);
        grid->addWidget(w, row++, 0, 1, 2);
    }
    grid->addWidget(hline(), row++, 0, 1, 2);
    {
        auto* w = new QWidget;
        auto* h = new QHBoxLayout(w);
        h->setContentsMargins(0, 0, 0, 0);
        submit_ = make_primary_button(w, S::NEW_BTN_SUBMIT, [this] { _on_submit(); });
        submit_->setObjectName(QStringLiteral("new_submit"));
        auto* cancel = make_secondary_button(w, S::NEW_BTN_CANCEL, [this] {
            // An exception must not escape from a slot into Qt's event loop, so it is caught and
            // shown here. The other slots with work that can fail do the same.
            try {
                app_.navigate_home();
            } catch (const std::exception& e) {
                show_error(this, util::error_text(e));
            }
        });
        cancel->setObjectName(QStringLiteral("new_cancel"));
        h->addWidget(submit_);
        h->addWidget(cancel);
        h->addStretch();
        grid->addWidget(w, row++, 0, 1, 2);
    }
    // The empty row after the last one takes the spare height, which keeps the form together at
    // the top of a tall window.
    grid->setRowStretch(row, 1);
}

QButtonGroup* NewRequestFrame::add_radio_row(QGridLayout* grid, int row, const QString& label,
                                             const std::vector<std::pair<QString, QString>>& options,
                                             const QString& selected, QWidget* owner) {
    auto* w = new QWidget;
    auto* h = new QHBoxLayout(w);
    h->setContentsMargins(0, 0, 0, 0);
    // The group belongs to the owner and not to the row widget, so clearing the layout deletes the
    // buttons but not the group. Whoever rebuilds the rows has to delete the group too.
    auto* group = new QButtonGroup(owner);
    for (const auto& [text, value] : options) {
        auto* rb = new QRadioButton(text, w);
        rb->setProperty("value", value);
        // If no option equals the given value, nothing is checked and the answer reads as empty
        // until the user picks one.
        rb->setChecked(value == selected);
        group->addButton(rb);
        h->addWidget(rb);
    }
    h->addStretch();
    grid->addWidget(right_label(label), row, 0);
    grid->addWidget(w, row, 1);
    return group;
}

void NewRequestFrame::_rebuild_role_options(const QString& type_key) {
    delete role_group_;
    // The pointer is cleared at once, so if fetching the options throws, selected_position() and
    // set_answer() meet null and not a deleted group.
    role_group_ = nullptr;
    clear_layout(role_row_);
    const auto opts = rq::role_options(type_key);
    role_group_ = new QButtonGroup(this);
    auto* h = static_cast<QHBoxLayout*>(role_row_->layout());
    for (const auto& [text, value] : opts) {
        auto* rb = new QRadioButton(text, role_row_);
        rb->setProperty("value", value);
        role_group_->addButton(rb);
        h->addWidget(rb);
    }
    h->addStretch();
    // The first position is preselected after each rebuild, so the user's earlier choice is not
    // carried over to another type.
    if (!role_group_->buttons().isEmpty()) role_group_->buttons().first()->setChecked(true);
}

void NewRequestFrame::_rebuild_type_questions(const QString& type_key) {
    // Groups are deleted and the map emptied before their rows go, so no answer can be read
    // through a stale pointer. Answers to the previous type's questions are lost, and the new rows
    // start from their defaults.
    for (auto* g : type_groups_) delete g;
    type_groups_.clear();
    clear_layout(type_area_);
    auto* grid = static_cast<QGridLayout*>(type_area_->layout());
    const auto qs = rq::type_questions(type_key);
    if (qs.empty()) {
        QLabel* l = plain(QStringLiteral("（この契約類型には追加質問はありません）"));
        l->setParent(type_area_);
        l->setStyleSheet(QStringLiteral("color:gray;"));
        grid->addWidget(l, 0, 0, 1, 2);
        // The map stays empty here, so type_answers() returns no entries for such a type.
        return;
    }
    int row = 0;
    for (const auto& q : qs) {
        QButtonGroup* g = add_radio_row(grid, row++, q.text, q.options, q.default_value, this);
        type_groups_.insert(q.key, g);
    }
}

void NewRequestFrame::_on_type_changed() {
    try {
        const QString key = NewRequestModel::key_of_label(app_.cfg(), type_combo_->currentText());
        // The boxes are deleted and forgotten first, then their row widgets with the hints. A
        // submit reads the checklist map, so it must hold nothing from the previous type.
        for (auto* cb : checklist_) delete cb;
        checklist_.clear();
        clear_layout(checklist_area_);
        auto* box = static_cast<QVBoxLayout*>(checklist_area_->layout());
        for (const auto& item : app_.cfg().contract_type_items(key)) {
            auto* row = new QWidget(checklist_area_);
            auto* h = new QHBoxLayout(row);
            h->setContentsMargins(0, 0, 0, 0);
            auto* cb = new QCheckBox(NewRequestModel::checklist_text(item.required, item.label), row);
            cb->setObjectName(QStringLiteral("check_") + item.key);
            h->addWidget(cb);
            if (!item.help.isEmpty()) {
                QLabel* hint = plain(QStringLiteral("  ヒント: ") + item.help);
                hint->setStyleSheet(QStringLiteral("color:gray;"));
                h->addWidget(hint);
            }
            h->addStretch();
            box->addWidget(row);
            // The item's key links the box to the stored checklist input; the label is for
            // display.
            checklist_.insert(item.key, cb);
        }
        // The tick follows the chosen type and overrides one set by hand: picking the DPA type
        // sets it, picking another clears it. The user can still change it afterwards.
        dpa_->setChecked(key == intake::ContractType::DPA);
        dpa_->setEnabled(true);
        _rebuild_role_options(key);
        _rebuild_type_questions(key);
    } catch (const std::exception& e) {
        show_error(this, util::error_text(e));
    }
}

void NewRequestFrame::_add_files() {
    try {
        const QStringList picked =
            prompter().pick_open_files(this, QStringLiteral("添付ファイルを選択"), QString());
        for (const QString& p : picked) {
            const QString refusal = NewRequestModel::file_refusal(app_.cfg(), p);
            if (!refusal.isEmpty()) {
                show_error(this, refusal);
                // A refused file does not stop the rest: if the second of three picked files is
                // refused, the first and third are still added.
                continue;
            }
            // Duplicates are found by the full path string, so two files with the same name from
            // different folders are both attached, although the list shows just their names.
            if (attached_.contains(p)) continue;
            // Path and list item are appended together, which keeps their indexes equal;
            // _remove_file() depends on that.
            attached_ << p;
            file_list_->addItem(QFileInfo(p).fileName());
        }
    } catch (const std::exception& e) {
        show_error(this, util::error_text(e));
    }
}

void NewRequestFrame::_remove_file() {
    const int r = file_list_->currentRow();
    // currentRow() is -1 when nothing is selected, in which case there is nothing to remove.
    if (r < 0 || r >= attached_.size()) return;
    // takeItem() passes ownership to the caller, so the item must be deleted here. The same index
    // is then removed from the paths to keep the two lists in step.
    delete file_list_->takeItem(r);
    attached_.removeAt(r);
}

QString NewRequestFrame::selected_position() const { return checked_value(role_group_); }

// An unanswered question keeps its key with an empty value, so the result has an entry for each
// question shown.
QMap<QString, QString> NewRequestFrame::common_answers() const {
    QMap<QString, QString> out;
    for (auto it = common_groups_.begin(); it != common_groups_.end(); ++it)
        out.insert(it.key(), checked_value(*it));
    return out;
}

QMap<QString, QString> NewRequestFrame::type_answers() const {
    QMap<QString, QString> out;
    for (auto it = type_groups_.begin(); it != type_groups_.end(); ++it)
        out.insert(it.key(), checked_value(*it));
    return out;
}

void NewRequestFrame::set_answer(const QString& key, const QString& value) {
    // The position is addressed by the key "our_role". Other keys are looked up among the common
    // questions first and then among the type's own, so a common question wins if both use the
    // same key.
    QButtonGroup* g = key == QLatin1String("our_role") ? role_group_
                                                        : common_groups_.value(key,
                                                                               type_groups_.value(key));
    if (!g) return;
    // Checking one button unchecks the others in its exclusive group. A value that no button
    // carries leaves the selection as it was.
    for (auto* b : g->buttons())
        if (b->property("value").toString() == value) b->setChecked(true);
}

QStringList NewRequestFrame::position_labels() const {
    QStringList out;
    if (role_group_)
        for (auto* b : role_group_->buttons()) out << b->text();
    return out;
}

QStringList NewRequestFrame::type_question_texts() const {
    QStringList out;
    // The texts come from the question list for the selected type and are not read back from the
    // widgets.
    for (const auto& q : rq::type_questions(
             NewRequestModel::key_of_label(app_.cfg(), type_combo_->currentText())))
        out << q.text;
    return out;
}

std::pair<QString, QString> NewRequestFrame::_build_gateway_json(const QString& type_key) const {
    return rq::_build_gateway_json(type_key, selected_position(), common_answers(), type_answers());
}

void NewRequestFrame::_on_submit() {
    try {
        // With no type selected the label and key stay empty and go to validate() that way,
        // without a lookup.
        const QString label = type_combo_->currentIndex() >= 0 ? type_combo_->currentText() : QString();
        const QString key = label.isEmpty() ? QString() : NewRequestModel::key_of_label(app_.cfg(), label);
        const QString title = title_->text().trimmed();
        const QString cp = counterparty_->text().trimmed();
        const QString dept = dept_->text().trimmed();
        const QString note = note_->toPlainText().trimmed();
        // Validation comes before the questions, so the user is not asked to confirm input that
        // will be refused. It also yields the parsed deadline that is saved later.
        const auto checked = NewRequestModel::validate(key, title, deadline_->text());
        if (!checked.error.isEmpty()) {
            show_error(this, checked.error);
            return;
        }
        if (attached_.isEmpty() && !ask_yes_no(this, QStringLiteral("確認"), S::NEW_MSG_NO_FILES))
            return;
        bool sensitive = sensitive_->isChecked();
        // A box ticked by hand skips the check, since there is nothing left to suggest.
        if (!sensitive) {
            const auto s = intake::check_sensitivity(app_.cfg(), key, title, cp, note);
            if (s.is_suggested && SensitivitySuggestDialog::ask(this, s.reason())) {
                sensitive = true;
                // The box is ticked as well as the local value, so if the user then declines the
                // final confirmation, the accepted suggestion remains for the next submit.
                sensitive_->setChecked(true);
            }
        }
        // Nothing has been stored up to here, so answering no leaves the form as it is, ready for
        // more editing.
        if (!ask_yes_no(this, QStringLiteral("確認"), S::NEW_MSG_CONFIRM)) return;
        SavingOverlay overlay(&app_);
        overlay.show();
        try {
            _do_save(key, label, title, cp, dept, note, checked.deadline, sensitive,
                     dpa_->isChecked());
        } catch (const std::exception& e) {
            qCWarning(lcNewRequest).noquote() << QStringLiteral("依頼保存失敗\n") + util::error_text(e);
            // The overlay is hidden before the message so that it does not lie over the window
            // while the error is read. The outer catch handles failures from the steps before the
            // save.
            overlay.hide();
            show_error(this, QStringLiteral("保存に失敗しました。\n") + util::error_text(e));
        }
        overlay.hide();
    } catch (const std::exception& e) {
        show_error(this, QStringLiteral("保存に失敗しました。\n") + util::error_text(e));
    }
}

// The steps run in a fixed order because the engine case and the file rows need the request id
// that the intake registration returns. Failures weigh differently: the registration's stops
// everything, the engine's stops the rest and the file rows' is logged.
void NewRequestFrame::_do_save(const QString& type_key, const QString& type_label,
                               const QString& title, const QString& counterparty,
                               const QString& dept, const QString& note,
                               const std::optional<QDate>& deadline, bool sensitive, bool dpa) {
    intake::IntakeRequest req;
    req.type_key = type_key;
    req.type_label = type_label;
    req.title = title;
    req.counterparty = counterparty;
    req.dept = dept;
    req.note = note;
    req.external_deadline = deadline;
    req.is_sensitive = sensitive;
    req.has_dpa = dpa;
    req.attached_files = attached_;
    for (auto it = checklist_.begin(); it != checklist_.end(); ++it)
        req.checklist_inputs.insert(it.key(), (*it)->isChecked());
    const QString actor = operator_name();
    intake::IntakeResult result;
    QStringList warnings;
    try {
        result = intake::register_request(req, app_.cfg(), actor);
    } catch (const intake::RegisteredWithoutLogError& e) {
        // The request is stored: go on with it rather than let it be submitted again (D62).
        result = e.result();
        // The log failure does not stop the flow; its cause is added to the completion message so
        // the user hears of it. Other exceptions from the registration leave for _on_submit() and
        // end the save.
        warnings << QStringLiteral("90_Log: ") + e.cause();
        qCWarning(lcNewRequest).noquote() << util::error_text(e);
    }
    const auto [answers_json, result_json] = _build_gateway_json(type_key);
    engine::TamblinCaseInput in;
    // The engine case takes the id and folder of the intake request, which ties the two records
    // together.
    in.request_id = result.request_id;
    in.case_name = title;
    in.contract_type = type_key;
    in.counterparty = counterparty;
    in.department_name = dept;
    in.requester_name = actor;
    in.is_sensitive = sensitive;
    in.folder_path = result.folder_path;
    in.notes = note;
    in.gateway_answers_json = answers_json;
    in.gateway_result_json = result_json;
    const auto outcome = engine::register_engine_case(in);
    if (!outcome.ok) {
        // The engine reports this failure through its result and not by throwing, so it is handled
        // here. The file rows and the move to the detail screen are skipped.
        show_error(this, outcome.user_message);
        // The intake request stands; the same input must not register a second one (D62).
        submit_->setEnabled(false);
        return;
    }
    if (!result.stored_files.empty()) {
        try {
            auto session = engine::SessionLocal();
            session->begin();
            // Versions count up from 1 in the order of the stored files: three attachments get 1,
            // 2 and 3.
            int v = 0;
            for (const auto& f : result.stored_files) {
                engine::CaseContractFile row;
                row.case_id = result.request_id;
                row.version_no = ++v;
                row.file_name = f.original_name;
                row.file_path = f.stored_path;
                row.role = QStringLiteral("sales");
                row.kind = QStringLiteral("incoming_draft");
                row.storage_status = QStringLiteral("present");
                row.uploaded_by = actor;
                row.created_by_role = QStringLiteral("sales");
                engine::insert_record(session->db(), row);
            }
            // The commit is reached after the last insert; an exception on the way skips it and
            // goes to the catch below.
            session->commit();
            qCInfo(lcNewRequest).noquote()
                << QStringLiteral("[SYNC] case_contract_files inserted (create): case_id=%1 %2 files")
                       .arg(result.request_id)
                       .arg(result.stored_files.size());
        } catch (const std::exception& e) {
            // The request and its engine case are already registered, so a failure here is logged
            // at debug level and the user still gets the receipt number.
            qCDebug(lcNewRequest).noquote() << "初回添付ファイル同期スキップ: " << util::error_text(e);
        }
    }
    show_info(this, QStringLiteral("完了"),
              StatusChangeModel::with_warnings(
                  QStringLiteral("依頼を受け付けました。\n受付番号: ") + result.request_id, warnings));
    try {
        // The third argument tells the detail screen that it is opened right after a creation. If
        // opening it fails, the request is still registered, so the user is taken home without an
        // error about saving.
        app_.show_detail(result.request_id, std::nullopt, QStringLiteral("post_create_guide"));
    } catch (const std::exception& e) {
        qCWarning(lcNewRequest).noquote()
            << QStringLiteral("登録後の詳細画面遷移に失敗、ホームへフォールバック\n") +
                   util::error_text(e);
        app_.navigate_home();
    }
}

}  // namespace varrow::ui
