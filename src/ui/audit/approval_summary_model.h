#pragma once
// The rules of the approval summary window without its widgets: the decision choices and quick
// presets, the category list and the template rule, the summary, guidance, conditions and
// previous-conditions texts, the pre-approval question, the save with its notice, the history
// rows and the audit-pack button text.
#include <QString>
#include <QStringList>
#include <functional>
#include <optional>
#include <vector>

#include "engine/layer1_intake/apps/approval_summary.h"
#include "ui/shell/session_tie.h"

namespace varrow::ui::audit_windows {

struct DecisionOption {
    QString code;
    QString label;  // the radio button's text
};
extern const std::vector<DecisionOption> _DECISION_OPTIONS;

struct QuickPreset {
    QString button;
    QString decision;
    QString category;
};
extern const std::vector<QuickPreset> QUICK_PRESETS;

struct ColouredText {
    QString text;
    QString colour;
};

// A notice line shown after a save and cleared after `clear_after_ms`.
struct TimedNotice {
    QString text;
    QString colour;
    int clear_after_ms = 0;
};

struct DecisionHistoryRow {
    QString time;
    QString user;
    QString decision;
    QString category;
    QString reason;
};

namespace approval_text {
inline const QString LOADING = QStringLiteral("（読み込み中...）");
inline const QString SUMMARY_ERROR = QStringLiteral("（集計取得エラー）");
inline const QString NO_REVIEW = QStringLiteral("（レビュー未実行）");
inline const QString NO_TIME = QStringLiteral("----/--/-- --:--");
inline const QString PRE_CHECK_TITLE = QStringLiteral("承認前チェック");
inline const QString SAVED = QStringLiteral("判断を保存しました");
inline const QString SAVED_PLAIN = QStringLiteral("保存しました");
inline const QString SAVE_FAILED = QStringLiteral("保存失敗");
inline const QString PACK_OPEN = QStringLiteral("Audit Pack を開く");
inline const QString PACK_BUILD = QStringLiteral("Audit Pack を生成");
inline const QString BUILD_ERROR_TITLE = QStringLiteral("生成エラー");
inline const QString BUILD_ERROR = QStringLiteral("Audit Pack の生成に失敗しました:\n");
inline const QString OPEN_ERROR_TITLE = QStringLiteral("エラー");
inline const QString OPEN_ERROR = QStringLiteral("Audit Pack ウィンドウを開けませんでした:\n");
inline const QString CONDITIONS_TITLE = QStringLiteral("要修正事項");
}  // namespace approval_text

// Every read and write checks the session the model was made under: once it has ended, the
// reads give nothing and the save refuses.
class ApprovalSummaryModel {
  public:
    // Starts on the decision saved last in this process.
    explicit ApprovalSummaryModel(const QString& case_id);

    const QString& case_id() const { return case_id_; }
    const SessionTie& session() const { return session_; }

    const QString& decision() const { return decision_; }
    // A radio button: the decision's labels, the remembered category when it belongs to the
    // decision, else the first label. Apply the template rule afterwards.
    void change_decision(const QString& decision);
    // A quick button: the preset's decision and category (or the first label). Apply the
    // template rule afterwards.
    void apply_quick(const QuickPreset& preset);

    const QStringList& category_labels() const { return labels_; }
    int category_index() const { return category_index_; }
    void select_category(int index);
    QString category_label() const;
    // The key of the selected label within the decision's list; empty when none matches.
    QString category_key() const;

    // The template rule on the reason area's text: the text the area is to hold now, or
    // nothing when the text is the user's and stays.
    std::optional<QString> apply_template(const QString& area_text);
    const QString& last_template() const { return last_template_; }

    // Collects the display figures (kept for the guidance) and gives the summary label's text.
    ColouredText load_summary();
    const std::optional<engine::ApprovalDisplayData>& display_data() const { return display_; }

    // Empty text hides the guidance label.
    QString guidance_text() const;

    // The conditions block's text, or nothing to hide it.
    static std::optional<QString> conditions_text(const QString& decision, const QString& reason,
                                                  const QString& next_action_label,
                                                  const QString& category_label);
    // After a decision change: "次のステップ: …" for a conditional decision.
    std::optional<QString> conditions_for_current_decision() const;
    // At opening: from the newest saved decision when it is conditional.
    std::optional<QString> initial_conditions() const;
    // At opening: the earlier conditional decision below a newer other one.
    std::optional<QString> previous_conditions_text() const;

    // The newest comparison's warning line, or nothing.
    std::optional<QString> _get_diff_approval_warning() const;
    // The text of the question asked before saving an approval; nothing when no check fires.
    std::optional<QString> pre_approval_question() const;

    struct SaveResult {
        bool saved = false;
        TimedNotice notice;
        std::optional<QString> conditions;  // the block after the save (hidden when none)
    };
    // Writes the decision (the pre-approval question comes first, in the window) and
    // remembers it; the written decision stands whatever follows.
    SaveResult save(const QString& area_text, const QString& user_name,
                    const std::function<void()>& on_saved);
    // After the window has reloaded its history and summary: the engine status step and the
    // callback of the last successful save.
    void finish_save();

    std::vector<DecisionHistoryRow> history_rows() const;

    bool has_saved_pack() const;
    QString audit_pack_button_text() const;
    // Builds the pack once to show that it can be built; the error text when it cannot.
    std::optional<QString> test_build_pack() const;

  private:
    void fill_labels(const QString& decision, const QString& preferred_key);

    QString case_id_;
    SessionTie session_;
    QString decision_;
    QStringList labels_;
    int category_index_ = -1;
    QString last_template_;
    std::optional<engine::ApprovalDisplayData> display_;
    std::function<void()> pending_after_save_;
};

// The reason area's text as it is read: without its trailing line breaks.
QString reason_without_trailing_breaks(const QString& text);
// The user name as it is written: trimmed, "system" when empty.
QString effective_user_name(const QString& entry_text);
// "Audit Pack を開く" once the case has a saved pack, else (also when the lookup fails)
// "Audit Pack を生成".
QString audit_pack_button_text(const QString& case_id);

}  // namespace varrow::ui::audit_windows
