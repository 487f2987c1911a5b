#pragma once
// The decision-memo (稟議書) section's rules: its display mode and heading per screen role, the
// edit permission, the summary of a stored preview, the states of "確定版にする" and
// "稟議書出力", the status line, and the section's actions (generation, re-creation,
// finalisation, export with its audit event) with the message each one reports. No widgets.
#include <QString>
#include <functional>
#include <optional>

#include "engine/decision_memo/service.h"
#include "intake/config.h"
#include "util/json_text.h"

namespace varrow::ui {

struct MemoMode {
    static inline const QString EDITABLE = QStringLiteral("editable");
    static inline const QString READONLY = QStringLiteral("readonly");
    static inline const QString APPROVER = QStringLiteral("approver");
    static inline const QString HIDDEN = QStringLiteral("hidden");
};

// A line the section shows: its text in its colour.
struct ColouredText {
    QString text;
    QString colour;
    bool operator==(const ColouredText&) const = default;
};

class MemoSectionModel {
  public:
    static inline const QString RINGI_BG_PLACEHOLDER = QStringLiteral("背景・目的を入力してください");
    static inline const QString BG_GROUP_TITLE = QStringLiteral("背景・目的（稟議書に反映されます）");
    static inline const QString BG_HINT =
        QStringLiteral("なぜこの契約が必要か / 何の案件・取引のためか / 今回承認を取りたい内容は何か");
    static inline const QString NOT_CREATED = QStringLiteral("未作成");
    static inline const QString STALE_MARK = QStringLiteral("⚠ 要再作成");
    static inline const QString APPROVER_STALE_BAND =
        QStringLiteral("⚠ 稟議書が最新ではありません。営業担当者に再作成を依頼してください。");
    static inline const QString BTN_PREVIEW = QStringLiteral(" 稟議書プレビューを開く ");
    static inline const QString BTN_CREATE = QStringLiteral("稟議書作成");
    static inline const QString BTN_RECREATE = QStringLiteral("稟議書再作成");
    static inline const QString BTN_FINALIZE = QStringLiteral("確定版にする");
    static inline const QString BTN_EXPORT = QStringLiteral("稟議書出力");
    static inline const QString MSG_NO_PERMISSION = QStringLiteral("編集権限がありません");
    static inline const QString MSG_GENERATING = QStringLiteral("生成中...");
    static inline const QString MSG_GENERATED = QStringLiteral("稟議書を生成しました（下書き）");
    static inline const QString MSG_GENERATE_FAILED = QStringLiteral("生成失敗: ");
    static inline const QString MSG_RECREATE_NONE =
        QStringLiteral("稟議書がまだありません。「稟議書作成」から作成してください。");
    static inline const QString MSG_FINALIZED = QStringLiteral("確定版にしました");
    static inline const QString MSG_FINALIZE_FAILED = QStringLiteral("確定に失敗しました");
    static inline const QString MSG_NO_DRAFT = QStringLiteral("確定可能な下書きがありません");
    static inline const QString MSG_FINALIZE_ERROR = QStringLiteral("確定失敗: ");
    static inline const QString MSG_EXPORT_NONE = QStringLiteral("稟議書がまだありません");
    static inline const QString MSG_EXPORTED = QStringLiteral("稟議書出力完了: ");
    static inline const QString MSG_EXPORT_FAILED = QStringLiteral("稟議書出力失敗");
    static constexpr int EXPORT_RETRY_WAIT_MS = 300;

    MemoSectionModel(const intake::AppConfig& cfg, const QString& request_id,
                     const QString& screen_role);

    // editable for sales, readonly for legal staff and the legal manager, approver for the
    // approver, hidden for anything else.
    static QString resolve_mode(const QString& screen_role);
    // The section's heading; empty for hidden.
    static QString heading(const QString& mode);
    // Editing needs the editable mode and a logged-in requester.
    static bool edit_permitted(const QString& mode, bool user_is_requester);
    // The lines after "【件名】" up to the next heading or rule line, at most four (the fourth
    // cut to 40 characters and "…"), joined by line breaks; empty without "【件名】".
    static QString extract_summary(const QString& preview_text);

    struct ButtonStates {
        bool finalize = false;
        bool export_memo = false;
        bool operator==(const ButtonStates&) const = default;
    };
    // From the status of the latest memo; none (or unreadable): both disabled.
    static ButtonStates button_states(const std::optional<QString>& latest_status);

    // The status badge of a memo: "下書き", "確定済"; none for another status.
    struct Badge {
        QString text;
        QString fg;
        QString bg;
    };
    static std::optional<Badge> status_badge(const QString& status);
    static QString version_text(qint64 version_no);
    // The first 16 characters of the stored creation time (date, hours and minutes).
    static QString created_text(const QString& created_at);
    static QString stale_reason_line(const QString& reason);

    const QString& mode() const { return mode_; }
    const QString& request_id() const { return request_id_; }
    bool can_edit() const;
    // The latest memo; none when there is none or it cannot be read (logged at debug level).
    std::optional<engine::LatestMemo> latest() const;
    ButtonStates current_button_states() const;

    struct Outcome {
        ColouredText message;
        bool ok = false;  // generation or finalisation succeeded: states and preview follow
    };
    // Generation with the real background text; has_area: the text area exists, so the text is
    // saved first (a failure is logged and the generation goes on). Callers show "生成中..."
    // before calling.
    Outcome generate(const QString& background, bool has_area) const;
    // Re-creation's pre-check: a warning when there is no memo (nothing else happens).
    std::optional<ColouredText> recreate_refusal() const;
    Outcome finalize() const;

    struct ExportOutcome {
        ColouredText message;
        QString folder;  // the folder to open; empty: none
    };
    // Export of the latest memo; on success the export_executed event (one retry after a wait).
    ExportOutcome export_memo(const QString& request_status) const;
    // The wait before the retried audit event; tests replace it.
    std::function<void(int ms)> sleep_ms;

    // Saves the background as typed (an empty text clears it) when the logged-in user is a
    // requester; failures are logged at debug level.
    void save_background_on_leave(const QString& real_text) const;

  private:
    bool write_export_event(const util::Json& detail) const;

    const intake::AppConfig& cfg_;
    QString request_id_;
    QString role_;
    QString mode_;
};

}  // namespace varrow::ui
