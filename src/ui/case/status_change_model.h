#pragma once
// The rules of a status change from the case screen: who may move which pair, the deadline
// fields written with the status, the approver's decision mapping and the message texts.
#include <QDate>
#include <QDateTime>
#include <QString>
#include <QStringList>
#include <optional>

#include "intake/config.h"
#include "intake/repository.h"
#include "util/errors.h"

namespace varrow::ui {

// Another screen stored a change since this one loaded the request (D4).
class StaleRequestError : public util::Error {
  public:
    using util::Error::Error;
};

struct StatusChangeModel {
    // Inside a write transaction: throws StaleRequestError when the stored status is no longer
    // the one the screen loaded.
    static void require_unchanged(intake::Connection& db, const QString& request_id,
                                  const QString& loaded_status);

    // Roles a session must hold for a status change.
    static const QStringList& permitted_roles();

    // The route rule: the legal manager's forwards, legal staff's forward under skip_manager,
    // and ALLOWED_TRANSITIONS.
    static bool is_change_allowed(const QString& screen_role, const QString& flow_type,
                                  const QString& old_status, const QString& new_status);

    // The deadline fields written with the status. A completion writes "fixed" here and is
    // cleared by mark_completed_eta after.
    static intake::EtaUpdate eta_update(const QString& old_status, const QString& new_status,
                                        const intake::AppConfig& cfg, const QDate& today,
                                        const QDateTime& now);

    // The status-history row of a change.
    static intake::StatusEntry history_entry(const QString& request_id, const QString& old_status,
                                             const QString& new_status, const QString& actor,
                                             const QString& comment);

    // The audit detail "OLD → NEW" with " (comment)" when there is one.
    static QString audit_detail(const QString& old_status, const QString& new_status,
                                const QString& comment);

    struct Decision {
        QString target_status;
        QString comment;
        QString logged_decision;  // approved, rejected, conditional
    };
    // approve / reject / conditional; anything else counts as approve.
    static Decision map_decision(const QString& decision, const QString& reason,
                                 const QString& condition);

    // After the change: home for the three forward targets, else a rebuild.
    static bool goes_home_after(const QString& new_status);

    // Messages.
    static inline const QString MSG_NO_PERMISSION =
        QStringLiteral("権限がありません。ステータス変更は法務担当・決裁者のみ実行できます。");
    static inline const QString MSG_CHOOSE_TARGET =
        QStringLiteral("変更先ステータスを選択してください。");
    static inline const QString TITLE_STALE = QStringLiteral("操作不可");
    static inline const QString MSG_ALREADY =
        QStringLiteral("この案件は既にそのステータスです。画面を最新情報に更新します。");
    // Another screen changed the request after this one loaded it.
    static inline const QString MSG_CHANGED_ELSEWHERE = QStringLiteral(
        "この案件は他の画面で更新されています。画面を最新情報に更新します。");
    static inline const QString MSG_REVIEW_DEFAULT_COMMENT =
        QStringLiteral("法務担当者レビュー完了");
    static inline const QString WARN_BLOCK_HEAD =
        QStringLiteral("以下は記録できませんでした (主処理は成功):");

    static QString not_ready_message(const QStringList& errors);
    static QString readiness_warning_message(const QStringList& warnings);
    static QString readiness_failed_message(const QString& error);
    static QString done_message(const QString& new_label);
    static QString failed_message(const QString& error);
    // The success message with the block of what could not be written (at most five lines).
    static QString with_warnings(const QString& message, const QStringList& warnings);
};

}  // namespace varrow::ui
