/*
 * Declares a Qt widget that keeps what the user enters in its child controls, with the attached
 * paths as a plain list beside them. The role options and the type questions depend on the
 * contract type, so their rebuild methods take its key. Saving receives the values as arguments,
 * with the deadline already turned into a date.
 */
#pragma once
// The new-request form: the request's data, the checklist of its contract type, the risk
// questions and the attached files; submission registers the request, rates it, registers
// the engine case with its contract-file rows and opens the case screen.
#include <QMap>
#include <QStringList>
#include <QWidget>
#include <optional>

#include "ui/shell/shell_screen.h"

class QButtonGroup;
class QCheckBox;
class QComboBox;
class QGridLayout;
class QLineEdit;
class QListWidget;
class QPlainTextEdit;
class QPushButton;
class QVBoxLayout;

namespace varrow::ui {

class App;

class NewRequestFrame : public QWidget, public ShellScreen {
    Q_OBJECT
  public:
    NewRequestFrame(QWidget* parent, App& app);

    void _on_type_changed();
    void _add_files();
    void _remove_file();
    void _on_submit();

    // What tests read and set.
    const QStringList& attached_files() const { return attached_; }
    QString selected_position() const;
    QMap<QString, QString> common_answers() const;
    QMap<QString, QString> type_answers() const;
    void set_answer(const QString& key, const QString& value);
    QStringList position_labels() const;
    QStringList type_question_texts() const;
    std::pair<QString, QString> _build_gateway_json(const QString& type_key) const;

  private:
    void _rebuild_role_options(const QString& type_key);
    void _rebuild_type_questions(const QString& type_key);
    // A request without a deadline passes std::nullopt, the same form NewRequestModel::Checked
    // uses, so the text is not parsed again here.
    void _do_save(const QString& type_key, const QString& type_label, const QString& title,
                  const QString& counterparty, const QString& dept, const QString& note,
                  const std::optional<QDate>& deadline, bool sensitive, bool dpa);
    QButtonGroup* add_radio_row(QGridLayout* grid, int row, const QString& label,
                                const std::vector<std::pair<QString, QString>>& options,
                                const QString& selected, QWidget* owner);

    // Held by reference: the App has to outlive this widget.
    App& app_;
    // The control pointers start as null, so a handler that can run before they are assigned has
    // to allow for that.
    QComboBox* type_combo_ = nullptr;
    QLineEdit* title_ = nullptr;
    QLineEdit* counterparty_ = nullptr;
    QLineEdit* dept_ = nullptr;
    QLineEdit* deadline_ = nullptr;
    QPlainTextEdit* note_ = nullptr;
    QCheckBox* dpa_ = nullptr;
    QCheckBox* sensitive_ = nullptr;
    QWidget* role_row_ = nullptr;
    QButtonGroup* role_group_ = nullptr;
    QMap<QString, QButtonGroup*> common_groups_;
    QWidget* type_area_ = nullptr;
    // Raw pointers do not clear themselves: when a group is deleted, its entry has to leave the
    // map too.
    QMap<QString, QButtonGroup*> type_groups_;
    QWidget* checklist_area_ = nullptr;
    QMap<QString, QCheckBox*> checklist_;
    QListWidget* file_list_ = nullptr;
    QPushButton* submit_ = nullptr;
    QStringList attached_;
};

}  // namespace varrow::ui
