/*
 * Builds a small modal form over a DeptEditModel and turns a press of the save button into a model
 * save. The model supplies the preset texts and decides whether the save goes through; a refusal
 * appears in the red error line and the dialog stays open. After a successful save the parent's
 * list is reloaded first, then the creation callback gets the new id, and the dialog closes last.
 */
#include "ui/admin/department_dialog.h"

#include <QCheckBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include "ui/shell/app.h"
#include "util/errors.h"

namespace varrow::ui {

DeptEditDialog::DeptEditDialog(QWidget* parent, App& app, std::optional<qint64> dept_id,
                               std::function<void(qint64)> on_created)
    : QDialog(parent), app_(app), on_created_(std::move(on_created)) {
    setObjectName(QStringLiteral("dept_edit_dialog"));
    model_ = std::make_unique<DeptEditModel>(app_.cfg(), dept_id);
    setWindowTitle(model_->title());
    setModal(true);
    resize(360, 220);

    auto* col = new QVBoxLayout(this);
    col->setContentsMargins(16, 14, 16, 12);
    auto* grid = new QGridLayout();
    grid->setHorizontalSpacing(8);
    grid->setVerticalSpacing(6);
    col->addLayout(grid);

    grid->addWidget(new QLabel(dept_texts::NAME, this), 0, 0);
    name_ = new QLineEdit(model_->initial_name(), this);
    name_->setObjectName(QStringLiteral("dept_name"));
    grid->addWidget(name_, 0, 1);

    grid->addWidget(new QLabel(dept_texts::CODE, this), 1, 0);
    code_ = new QLineEdit(model_->initial_code(), this);
    code_->setObjectName(QStringLiteral("dept_code"));
    // A code can be typed for a new department only; for an existing one the model's save ignores
    // this field's text.
    code_->setReadOnly(!model_->is_new());
    grid->addWidget(code_, 1, 1);

    int row = 2;
    // Row 2 holds either the hint or the checkbox. For a new department active_ stays null, so
    // code that reads it has to test it first.
    if (model_->is_new()) {
        auto* hint = new QLabel(dept_texts::CODE_HINT, this);
        hint->setObjectName(QStringLiteral("dept_code_hint"));
        hint->setStyleSheet(QStringLiteral("color: gray;"));
        grid->addWidget(hint, row++, 1);
    } else {
        active_ = new QCheckBox(dept_texts::ACTIVE, this);
        active_->setObjectName(QStringLiteral("dept_active"));
        active_->setChecked(model_->initial_active());
        grid->addWidget(active_, row++, 1);
    }

    error_ = new QLabel(this);
    error_->setObjectName(QStringLiteral("dept_error"));
    error_->setStyleSheet(QStringLiteral("color: red;"));
    error_->setWordWrap(true);
    col->addWidget(error_);
    col->addStretch(1);

    auto* buttons = new QHBoxLayout();
    buttons->addStretch(1);
    auto* save = new QPushButton(dept_texts::SAVE, this);
    save->setObjectName(QStringLiteral("dept_save"));
    auto* cancel = new QPushButton(dept_texts::CANCEL, this);
    cancel->setObjectName(QStringLiteral("dept_cancel"));
    buttons->addWidget(save);
    buttons->addWidget(cancel);
    buttons->addStretch(1);
    col->addLayout(buttons);

    connect(save, &QPushButton::clicked, this, [this] { _on_save(); });
    connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
    name_->setFocus();
}

DeptEditDialog::~DeptEditDialog() = default;

QString DeptEditDialog::error_text() const { return error_->text(); }

void DeptEditDialog::_on_save() {
    error_->clear();
    // Without a checkbox the flag defaults to true, which is also what the model stores for a new
    // department.
    const DeptSaveResult r = model_->save(app_.cfg(), name_->text(), code_->text(),
                                          active_ ? active_->isChecked() : true);
    if (!r.saved) {
        error_->setText(r.error);
        return;
    }
    // The save has already succeeded here, so an exception from the reload or the callback does
    // not undo it.
    try {
        // The cast gives null for a missing parent or one that is not a DepartmentListOwner; the
        // reload is then skipped.
        if (auto* owner = dynamic_cast<DepartmentListOwner*>(parentWidget()))
            owner->_refresh_depts();
        if (model_->is_new() && on_created_ && r.new_id) on_created_(*r.new_id);
    } catch (const std::exception& e) {
        error_->setText(QStringLiteral("エラー: ") + util::error_text(e));
        return;
    }
    accept();
}

}  // namespace varrow::ui
