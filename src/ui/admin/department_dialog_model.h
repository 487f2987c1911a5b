#pragma once
// The department dialog's rules without widgets: its title, the preset fields, and the save
// with its checks in order (name given, name unique, code unique or generated) and its write.
#include <QString>
#include <optional>

#include "access/auth_models.h"
#include "intake/config.h"

namespace varrow::ui {

namespace dept_texts {
inline const QString TITLE_NEW = QStringLiteral("部署追加");
inline const QString TITLE_EDIT = QStringLiteral("部署編集");
inline const QString NAME = QStringLiteral("部署名:");
inline const QString CODE = QStringLiteral("部署コード:");
inline const QString CODE_HINT = QStringLiteral("※ 空欄の場合は自動生成されます");
inline const QString ACTIVE = QStringLiteral("有効");
inline const QString SAVE = QStringLiteral("保存");
inline const QString CANCEL = QStringLiteral("キャンセル");
inline const QString NAME_REQUIRED = QStringLiteral("部署名を入力してください。");
}  // namespace dept_texts

struct DeptSaveResult {
    bool saved = false;
    QString error;                 // shown in the error line
    std::optional<qint64> new_id;  // a new department's id
};

class DeptEditModel {
  public:
    // dept_id: none for a new department; an id that is not stored leaves the fields empty.
    DeptEditModel(const intake::AppConfig& cfg, std::optional<qint64> dept_id);

    bool is_new() const { return !dept_id_.has_value(); }
    QString title() const { return is_new() ? dept_texts::TITLE_NEW : dept_texts::TITLE_EDIT; }
    const QString& initial_name() const { return name_; }
    const QString& initial_code() const { return code_; }
    bool initial_active() const { return active_; }

    // Checks, then one write transaction. The active flag counts for an existing department
    // only; a new one is always active.
    DeptSaveResult save(const intake::AppConfig& cfg, const QString& name, const QString& code,
                        bool active) const;

  private:
    std::optional<qint64> dept_id_;
    QString name_;
    QString code_;
    bool active_ = true;
};

}  // namespace varrow::ui
