#pragma once
// The case detail screen's data and rules: the screen role, the six reads, the basic
// information rows, the checklist lines, the workflow context, the split's sash, the status
// history rows, the choice of the current contract and the original source file, the file
// groups, the purpose suffix and the upload button. No widgets.
#include <QDate>
#include <QString>
#include <QStringList>
#include <optional>
#include <utility>
#include <vector>

#include "intake/config.h"
#include "intake/models.h"

namespace varrow::ui {

struct WorkflowContext {
    QString step_type;  // empty: no workflow case for the layout
    bool is_workflow = false;
    bool decision_step = false;
    bool assigned_to_me = false;
    bool suppressed = false;
    bool blocked = false;
    bool managers_turn = false;

    static WorkflowContext make(const QString& screen_role, const QString& status,
                                const std::optional<QString>& step_type, bool assigned_to_me);
};

struct HistoryRow {
    qint64 id = 0;
    QString changed_at;
    QString old_label;
    QString new_label;
    QString changed_by;
    QString summary;  // shortened comment
    QString comment;  // full comment
};

struct FileRowView {
    intake::FileRecord file;
    bool is_latest = false;
    bool is_current = false;
};

struct FileGroup {
    QString heading;
    QString colour;
    bool bold = true;
    QString empty_text;  // shown when the group has no file; empty: the group always has files
    std::vector<FileRowView> rows;
};

class DetailModel {
  public:
    static constexpr int LEFT_MIN = 520;
    static constexpr int RIGHT_MIN = 360;
    static constexpr int LEFT_MAX = 1000;
    static constexpr double LEFT_RATIO = 0.58;
    // The label of the basic-information row that names the requester.
    static inline const QString META_REQUESTER = QStringLiteral("依頼者");
    static inline const QString NOT_FOUND = QStringLiteral("案件が見つかりません。");
    static inline const QString DISPLAY_PLACEHOLDER =
        QStringLiteral("現在、法務修正中のため閲覧できません");

    // sales, legal, legal_manager or approver.
    static QString resolve_role(const std::optional<QString>& role_arg,
                                const std::optional<QString>& interface_role, bool is_legal);
    static bool is_legal_role(const QString& role) {
        return role == QLatin1String("legal") || role == QLatin1String("legal_manager");
    }
    static int compute_sash_position(int total);

    // The label of a contract type, the key itself when the configuration lacks one.
    static QString type_label(const intake::AppConfig& cfg, const QString& key);
    // The twelve rows of "基本情報".
    static std::vector<std::pair<QString, QString>> meta_rows(const intake::AppConfig& cfg,
                                                             const intake::Request& req);
    static QStringList checklist_lines(const std::vector<intake::RequestItem>& items);
    static bool shows_overdue(const intake::Request& req, const QDate& today);

    static QString comment_summary(const QString& comment);
    static std::vector<HistoryRow> history_rows(const std::vector<intake::StatusEntry>& history);

    static std::optional<intake::FileRecord> current_effective_file(
        const std::vector<intake::FileRecord>& all_files);
    static std::optional<intake::FileRecord> original_source_file(
        const std::vector<intake::FileRecord>& files);
    static std::vector<FileGroup> file_groups(const std::vector<intake::FileRecord>& files,
                                              const QString& screen_role,
                                              std::optional<qint64> current_id);
    static QString file_purpose_suffix(const intake::FileRecord& f);
    static QString current_state_label(const QString& kind);
    // The upload button's text, none for no button.
    static std::optional<QString> upload_button_text(std::optional<bool> assignee_match,
                                                     bool approver_assigned,
                                                     const QString& screen_role);

    // The row of "ファイル履歴": size "<n> KB".
    static QString size_text(qint64 bytes);
    static QString time_text(const std::optional<QDateTime>& t);
};

}  // namespace varrow::ui
