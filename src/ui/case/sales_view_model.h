#pragma once
// The requester's side of the case screen, without widgets: the next-action banner, the latest
// return read from the status history, the return display's blocks, and the resubmission's
// types, checks and record texts.
#include <QString>
#include <optional>
#include <vector>

#include "intake/config.h"
#include "intake/models.h"

namespace varrow::ui {

struct NextAction {
    QString text;
    QString fg;
    QString bg;
};

// What the latest return says: who returned it, how, why, on what condition.
struct ReturnInfo {
    QString source;
    QString kind;
    QString reason;
    QString condition;
};

class SalesViewModel {
  public:
    // "基本情報" of the requester: title, type, counterparty, status, deadline, external deadline,
    // and the note only when there is one.
    static std::vector<std::pair<QString, QString>> meta_rows(const intake::AppConfig& cfg,
                                                             const intake::Request& req);

    // The first rule that applies; `visible` are the files the area policy lets the user see.
    static NextAction next_action(const QString& status,
                                  const std::vector<intake::FileRecord>& visible);

    // The newest entry (history oldest first) that entered REQUESTER_WAITING.
    static std::optional<intake::StatusEntry> latest_return_entry(
        const std::vector<intake::StatusEntry>& history);
    static ReturnInfo parse_return_entry(const intake::StatusEntry& entry);
    // The return box's text and background colour for a return kind.
    static std::pair<QString, QString> return_box_colours(const QString& kind);

    // The newest note (notes newest first) when its body is not empty.
    static std::optional<intake::ReturnNote> shown_note(
        const std::vector<intake::ReturnNote>& notes);
    // "法務コメント  2026-01-05 10:30  author"; the time and its blanks left out without one.
    static QString note_header(const intake::ReturnNote& note);
    // The last visible legal-revision file (the list is ordered by kind, version, time).
    static std::optional<intake::FileRecord> newest_visible_revision(
        const std::vector<intake::FileRecord>& visible);
    // The file's name, then " v<n>" when its version is above 0.
    static QString name_with_version(const intake::FileRecord& f);

    // ---- resubmission
    // revised_file unless the value is explanation_only.
    static QString normalize_type(const QString& type);
    // original unless the value is counterparty.
    static QString normalize_kind(const QString& kind);
    static QString type_label(const QString& type);
    static QString history_prefix(const QString& type);
    // "営業コメント", a blank, the type's hint and ":".
    static QString comment_label(const QString& type);
    // The first input check that fails, before anything is written; none when all pass.
    static std::optional<QString> input_error(const QString& type, bool has_file,
                                              const QString& comment);
    // The "SALES_RESUBMIT" audit detail; file_name empty for an explanation alone.
    static QString audit_detail(const QString& type, const QString& file_name,
                                const QString& kind, const QString& comment, bool urgent);
    // The status-history comment: the prefix, then a blank and the comment when there is one.
    static QString history_comment(const QString& type, const QString& comment);
    // The "STATUS_CHANGE" audit detail of the move back to IN_REVIEW.
    static QString status_audit_detail(const QString& type);
    static QString transition_action(const QString& type) {
        return QStringLiteral("sales_resubmit:") + normalize_type(type);
    }
    static QString failed_message(const QString& error) {
        return QStringLiteral("再提出に失敗しました。\n") + error;
    }

    static inline const QString PICK_TITLE = QStringLiteral("再提出ファイルを選択");
    static inline const QString STALE_REASON = QStringLiteral("契約書ファイルが再提出されました");
    static inline const QString AUDIT_ACTION = QStringLiteral("SALES_RESUBMIT");
};

}  // namespace varrow::ui
