#pragma once
// The comparison window (two saved audit packs of one case compared on screen, exported, saved
// as a comparison record) and the history window of the saved comparison records with their
// review. Both are top-level windows above their opener that delete themselves when closed; each
// read and write checks the session of the opening first.
#include <QPointer>
#include <QString>
#include <QWidget>
#include <optional>
#include <vector>

#include "engine/layer5_execution/audit_pack_builder.h"
#include "ui/shell/session_tie.h"
#include "util/json_text.h"

class QComboBox;
class QFrame;
class QLabel;
class QPushButton;
class QScrollArea;
class QTreeWidget;

namespace varrow::ui {
class AppWheelBinding;
}

namespace varrow::ui::audit_windows {

using util::Json;

class AuditPackDiffHistoryWindow;

class AuditPackDiffWindow : public QWidget {
    Q_OBJECT
  public:
    AuditPackDiffWindow(QWidget* parent, const QString& case_id);
    ~AuditPackDiffWindow() override;

    const QString& case_id() const { return case_id_; }
    const std::optional<Json>& current_diff() const { return diff_; }
    std::optional<qint64> base_record_id() const { return base_id_; }
    std::optional<qint64> target_record_id() const { return target_id_; }
    std::optional<qint64> current_diff_record_id() const { return record_id_; }
    // The result area; null with fewer than two saved packs.
    QScrollArea* result_area() const { return result_; }

    // What the history window's re-show uses.
    void set_current_diff(const Json& diff, std::optional<qint64> base_id,
                          std::optional<qint64> target_id);
    void _set_export_buttons_state(bool enabled);
    void _render_diff(const Json& diff);
    void _set_current_diff_record_id(std::optional<qint64> record_id);

    void _run_diff();
    void _refresh_diff_status_label();
    // "保存済み差分履歴": the history window, a child of this one with this one as its owner;
    // null, after a warning, once the session has ended.
    AuditPackDiffHistoryWindow* open_history();

  private:
    void build();
    void build_selector(QWidget* body);
    void build_bottom();
    void reset_to_latest_two();
    std::optional<Json> current_record_meta() const;
    void export_text(bool markdown);
    void export_pdf();
    void save_record();

    QString case_id_;
    SessionTie session_;
    std::vector<engine::AuditPackHistoryEntry> history_;
    std::optional<Json> diff_;
    std::optional<qint64> base_id_;
    std::optional<qint64> target_id_;
    std::optional<qint64> record_id_;

    QComboBox* base_ = nullptr;
    QComboBox* target_ = nullptr;
    QScrollArea* result_ = nullptr;
    QFrame* status_bar_ = nullptr;
    QLabel* status_ = nullptr;
    QComboBox* template_ = nullptr;
    std::vector<QPushButton*> buttons_;
    AppWheelBinding* wheel_ = nullptr;
};

class AuditPackDiffHistoryWindow : public QWidget {
    Q_OBJECT
  public:
    AuditPackDiffHistoryWindow(QWidget* parent, const QString& case_id,
                               AuditPackDiffWindow* owner = nullptr);

    QTreeWidget* table() const { return table_; }
    const std::vector<Json>& records() const { return records_; }

    void _reload_history();
    // The selected row's record id; a warning when no row is selected, silence for the row
    // shown when there are no records.
    std::optional<qint64> _selected_record_id();
    // 0: confirm, 1: approve, 2: reject (the order of review_actions()).
    void review(int action);
    void _rerender_selected();
    void _export_selected_pdf();

  private:
    // The selected record read again (its id in `id`); none after a message or in silence.
    std::optional<Json> selected_record(qint64& id);

    QString case_id_;
    SessionTie session_;
    QPointer<AuditPackDiffWindow> owner_;
    std::vector<Json> records_;
    QTreeWidget* table_ = nullptr;
};

}  // namespace varrow::ui::audit_windows
