/*
 * Loads one department for editing and carries out its checked save. The constructor remembers the
 * stored name, so that save() can tell a rename from an unchanged name. Refusals, validation
 * messages and standard exceptions come back in the result's error text, and the model keeps the
 * values it loaded even after a save.
 */
#include "ui/admin/department_dialog_model.h"

#include <QLoggingCategory>

#include "access/auth_repository.h"
#include "intake/db.h"
#include "ui/admin/admin_guard.h"
#include "util/errors.h"

Q_LOGGING_CATEGORY(lcDeptDialog, "ui.admin.department_dialog")

namespace varrow::ui {

DeptEditModel::DeptEditModel(const intake::AppConfig& cfg, std::optional<qint64> dept_id)
    : dept_id_(dept_id) {
    if (!dept_id_) return;
    try {
        for (const access::Department& d : access::DepartmentRepo::list_all(cfg)) {
            if (d.id != *dept_id_) continue;
            name_ = d.department_name;
            code_ = d.department_code;
            active_ = d.is_active;
            break;
        }
    } catch (const std::exception& e) {
        // Shown like a department that is not stored; the save reports its own error.
        qCWarning(lcDeptDialog).noquote()
            << QStringLiteral("部署の読み込みに失敗: ") + util::error_text(e);
    }
}

DeptSaveResult DeptEditModel::save(const intake::AppConfig& cfg, const QString& name_typed,
                                   const QString& code_typed, bool active) const {
    const QString name = name_typed.trimmed();
    QString code = code_typed.trimmed();
    DeptSaveResult out;
    try {
        if (const auto refusal = department_write_refusal(cfg)) {
            out.error = *refusal;
            return out;
        }
    } catch (const std::exception& e) {
        out.error = QStringLiteral("エラー: ") + util::error_text(e);
        return out;
    }
    if (name.isEmpty()) {
        out.error = dept_texts::NAME_REQUIRED;
        return out;
    }
    try {
        // An unchanged name skips the lookup, because the department's own row would match it.
        // With a stored name "A", typing " A " trims to "A" and passes; typing "B" is looked up.
        if ((is_new() || name != name_) && access::DepartmentRepo::exists_by_name(cfg, name)) {
            out.error = QStringLiteral("同名の部署「%1」が既に存在します。").arg(name);
            return out;
        }
        if (is_new()) {
            // A blank code is generated and a typed one must be unused. An existing department
            // skips both steps, since its code is not editable.
            if (code.isEmpty())
                code = access::DepartmentRepo::generate_next_code(cfg);
            else if (access::DepartmentRepo::exists_by_code(cfg, code)) {
                out.error = QStringLiteral("部署コード「%1」は既に使用されています。").arg(code);
                return out;
            }
        }
        intake::with_retry(cfg, [&](intake::Connection& db) {
            access::Department d;
            d.department_name = name;
            if (is_new()) {
                d.department_code = code;
                d.is_active = true;
                out.new_id = access::DepartmentRepo::insert(db, d);
            } else {
                d.id = *dept_id_;
                d.is_active = active;
                access::DepartmentRepo::update(db, d);
            }
        });
    } catch (const std::exception& e) {
        // The insert may have set the id before a later step of the transaction threw, so it is
        // dropped to keep a failed result without an id.
        out.new_id.reset();
        out.error = QStringLiteral("エラー: ") + util::error_text(e);
        return out;
    }
    out.saved = true;
    return out;
}

}  // namespace varrow::ui
