/*
 * Decides what the decision-memo section may show and do for one request, and carries out its
 * actions through the engine and the intake and audit repositories. The screen role is turned into
 * a mode once, at construction, and the permission test combines that mode with the session's
 * role. Actions read the latest memo afresh instead of keeping a copy. Failures are caught here
 * and become coloured messages or log lines, so a caller normally gets an outcome to display.
 */
#include "ui/case/memo_section_model.h"

#include <QFileInfo>
#include <QLoggingCategory>
#include <QStringList>
#include <QThread>

#include "access/auth_models.h"
#include "access/auth_repository.h"
#include "access/auth_service.h"
#include "intake/repository.h"
#include "ui/case/case_services.h"
#include "ui/case/context_pane_model.h"
#include "ui/shell/theme.h"
#include "util/errors.h"

Q_LOGGING_CATEGORY(lcMemoSection, "ui.detail_frame.memo")

namespace varrow::ui {

namespace {
const QString ROLE_REQUESTER = QStringLiteral("requester");
const QString DRAFT = QStringLiteral("draft");
const QString FINAL = QStringLiteral("final");
constexpr int SUMMARY_LINES = 4;
constexpr int SUMMARY_CUT = 40;
}  // namespace

// The configuration is held by reference and must outlive the model. The role is kept beside the
// mode because the export's audit event records it.
MemoSectionModel::MemoSectionModel(const intake::AppConfig& cfg, const QString& request_id,
                                   const QString& screen_role)
    : sleep_ms([](int ms) { QThread::msleep(static_cast<unsigned long>(ms)); }),
      cfg_(cfg),
      request_id_(request_id),
      role_(screen_role),
      mode_(resolve_mode(screen_role)) {}

QString MemoSectionModel::resolve_mode(const QString& screen_role) {
    if (screen_role == QLatin1String("sales")) return MemoMode::EDITABLE;
    if (screen_role == QLatin1String("legal") || screen_role == QLatin1String("legal_manager"))
        return MemoMode::READONLY;
    if (screen_role == QLatin1String("approver")) return MemoMode::APPROVER;
    return MemoMode::HIDDEN;
}

QString MemoSectionModel::heading(const QString& mode) {
    if (mode == MemoMode::EDITABLE) return QStringLiteral("稟議書");
    if (mode == MemoMode::READONLY) return QStringLiteral("稟議書（参照用）");
    if (mode == MemoMode::APPROVER) return QStringLiteral("稟議書（承認判断資料）");
    return {};
}

// Both conditions are needed: a requester looking at a read-only screen cannot edit, nor can
// another role on the sales screen.
bool MemoSectionModel::edit_permitted(const QString& mode, bool user_is_requester) {
    return mode == MemoMode::EDITABLE && user_is_requester;
}

bool MemoSectionModel::can_edit() const {
    // Without a session the role test answers no.
    return edit_permitted(mode_, access::current_user_has_role(ROLE_REQUESTER));
}

// Text on the same line as "【件名】" is not collected; the summary starts on the next line. Blank
// lines are dropped and do not count towards the limit, and a second "【" heading ends the scan.
QString MemoSectionModel::extract_summary(const QString& preview_text) {
    QStringList collected;
    bool in_subject = false;
    for (const QString& raw : preview_text.split(QLatin1Char('\n'))) {
        const QString line = raw.trimmed();
        if (!in_subject) {
            in_subject = line.startsWith(QStringLiteral("【件名】"));
            continue;
        }
        if (line.startsWith(QStringLiteral("【")) || line.startsWith(QStringLiteral("─"))) break;
        if (!line.isEmpty()) collected << line;
    }
    // Six collected lines become four, the fourth cut to 40 characters with "…" added even if it
    // was shorter, to show that more follows. Exactly four lines stay untouched.
    if (collected.size() > SUMMARY_LINES) {
        collected = collected.mid(0, SUMMARY_LINES);
        collected[SUMMARY_LINES - 1] =
            collected[SUMMARY_LINES - 1].left(SUMMARY_CUT) + QStringLiteral("…");
    }
    return collected.join(QLatin1Char('\n'));
}

MemoSectionModel::ButtonStates MemoSectionModel::button_states(
    const std::optional<QString>& latest_status) {
    // A draft allows both buttons, a final memo allows export alone, and any other status disables
    // both like a missing memo.
    if (!latest_status) return {};
    if (*latest_status == DRAFT) return {true, true};
    if (*latest_status == FINAL) return {false, true};
    return {};
}

std::optional<MemoSectionModel::Badge> MemoSectionModel::status_badge(const QString& status) {
    // Other statuses are turned away before the context pane is asked, so its badge and colours
    // are used for these two alone.
    if (status != DRAFT && status != FINAL) return std::nullopt;
    const auto bar = ContextPaneModel::status_bar(status);
    return Badge{bar.badge, bar.fg, bar.bg};
}

QString MemoSectionModel::version_text(qint64 version_no) {
    return QStringLiteral("版: ") + QString::number(version_no);
}

// "yyyy-MM-dd HH:mm" is 4+1+2+1+2+1+2+1+2 = 16 characters, so seconds and what follows fall off. A
// shorter text comes back whole.
QString MemoSectionModel::created_text(const QString& created_at) { return created_at.left(16); }

QString MemoSectionModel::stale_reason_line(const QString& reason) {
    return QStringLiteral("  理由: ") + reason;
}

std::optional<engine::LatestMemo> MemoSectionModel::latest() const {
    try {
        return engine::get_latest_decision_memo(request_id_);
    } catch (const std::exception& e) {
        // A read failure looks like "no memo" to callers of this method. finalize() and
        // export_memo() therefore query the engine directly, so that they can report the error.
        qCDebug(lcMemoSection).noquote() << "latest memo unreadable: " << util::error_text(e);
        return std::nullopt;
    }
}

MemoSectionModel::ButtonStates MemoSectionModel::current_button_states() const {
    const auto m = latest();
    return button_states(m ? std::optional<QString>(m->status) : std::nullopt);
}

MemoSectionModel::Outcome MemoSectionModel::generate(const QString& background,
                                                     bool has_area) const {
    if (!can_edit()) return {{MSG_NO_PERMISSION, theme::CLR_STATUS_DANGER}, false};
    if (has_area) {
        try {
            intake::RequestRepo::update_ringi_background(cfg_, request_id_, background);
        } catch (const std::exception& e) {
            // The generation below receives the background as an argument, so it uses the typed
            // text even when this save failed.
            qCWarning(lcMemoSection).noquote()
                << "background not saved before generation: " << util::error_text(e);
        }
    }
    try {
        const auto r =
            engine::generate_decision_memo(request_id_, nullptr, operator_name(), background);
        if (r.ok) return {{MSG_GENERATED, theme::CLR_STATUS_OK}, true};
        return {{MSG_GENERATE_FAILED + r.error, theme::CLR_STATUS_DANGER}, false};
    } catch (const std::exception& e) {
        return {{MSG_GENERATE_FAILED + util::error_text(e), theme::CLR_STATUS_DANGER}, false};
    }
}

std::optional<ColouredText> MemoSectionModel::recreate_refusal() const {
    // An unreadable memo gives this warning too, since latest() returns none for it.
    if (latest()) return std::nullopt;
    return ColouredText{MSG_RECREATE_NONE, theme::CLR_STATUS_WARN};
}

MemoSectionModel::Outcome MemoSectionModel::finalize() const {
    if (!can_edit()) return {{MSG_NO_PERMISSION, theme::CLR_STATUS_DANGER}, false};
    try {
        // The status is read again at the moment of the action, because the memo may have changed
        // since the buttons were set. The id finalised is the one just checked.
        const auto m = engine::get_latest_decision_memo(request_id_);
        if (!m || m->status != DRAFT) return {{MSG_NO_DRAFT, theme::CLR_STATUS_DANGER}, false};
        if (engine::finalize_decision_memo(m->id, nullptr, operator_name()))
            return {{MSG_FINALIZED, theme::CLR_STATUS_OK}, true};
        return {{MSG_FINALIZE_FAILED, theme::CLR_STATUS_DANGER}, false};
    } catch (const std::exception& e) {
        return {{MSG_FINALIZE_ERROR + util::error_text(e), theme::CLR_STATUS_DANGER}, false};
    }
}

bool MemoSectionModel::write_export_event(const util::Json& detail) const {
    try {
        const access::UserSession* s = access::current_session_ptr();
        // Without a session the event is written with no user id. A failure is returned as false
        // rather than thrown, which lets export_memo() try again.
        access::AuthAuditRepo::log_simple(cfg_, s ? std::optional<qint64>(s->user_id) : std::nullopt,
                                          access::AuthEvent::EXPORT_EXECUTED, detail);
        return true;
    } catch (const std::exception& e) {
        qCWarning(lcMemoSection).noquote()
            << "export_executed not recorded: " << util::error_text(e);
        return false;
    }
}

MemoSectionModel::ExportOutcome MemoSectionModel::export_memo(const QString& request_status) const {
    try {
        const auto m = engine::get_latest_decision_memo(request_id_);
        if (!m) return {{MSG_EXPORT_NONE, theme::CLR_STATUS_DANGER}, {}};
        const QString path = engine::export_ringi_docx(m->id);
        if (path.isEmpty()) return {{MSG_EXPORT_FAILED, theme::CLR_STATUS_DANGER}, {}};
        const QFileInfo fi(path);
        // The document exists by this point, so nothing in the audit block changes the successful
        // result. With no session, no event is attempted.
        if (access::current_session_ptr()) {
            util::Json d = util::Json::object();
            d["export_type"] = "ringi_docx";
            d["request_id"] = request_id_.toStdString();
            d["role"] = role_.toStdString();
            d["status"] = request_status.toStdString();
            if (!write_export_event(d)) {
                // One more try after a short wait; the export itself stands either way.
                if (sleep_ms) sleep_ms(EXPORT_RETRY_WAIT_MS);
                // The second event carries this mark so that it can be told from a first attempt.
                // The wait before it blocks the calling thread for 300 ms; an empty sleep_ms skips
                // the wait.
                d["retry"] = true;
                if (!write_export_event(d))
                    qCWarning(lcMemoSection).noquote()
                        << "export_executed not recorded after retry: " << request_id_;
            }
        }
        return {{MSG_EXPORTED + fi.fileName(), theme::CLR_STATUS_OK}, fi.absolutePath()};
    } catch (const std::exception& e) {
        return {{MSG_EXPORT_FAILED + QStringLiteral(": ") + util::error_text(e),
                 theme::CLR_STATUS_DANGER},
                {}};
    }
}

void MemoSectionModel::save_background_on_leave(const QString& real_text) const {
    // The role is tested before the write, so leaving the screen as another user does not
    // overwrite the stored background.
    if (!access::current_user_has_role(ROLE_REQUESTER)) return;
    try {
        intake::RequestRepo::update_ringi_background(cfg_, request_id_, real_text);
    } catch (const std::exception& e) {
        qCDebug(lcMemoSection).noquote() << "background not saved: " << util::error_text(e);
    }
}

}  // namespace varrow::ui
