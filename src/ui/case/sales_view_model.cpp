/*
 * Works out what a requester sees of a case and what a resubmission records. On the display side,
 * the status and visible files choose the banner, while the status history yields the latest
 * return, which is parsed into source, kind, reason and condition and then coloured by kind. On
 * the resubmission side, the input check and the record texts pass the type through one
 * normalisation, so they agree on which of two types applies. The methods keep no state and write
 * nothing; the caller stores the texts they return.
 */
#include "ui/case/sales_view_model.h"

#include "intake/strings.h"
#include "ui/case/detail_model.h"
#include "ui/case/status_change_model.h"
#include "ui/shell/theme.h"

namespace varrow::ui {

using intake::FileKind;
using intake::FileRecord;
using intake::ResubmissionType;
using intake::S;
using intake::Status;

namespace {

bool any_of_kind(const std::vector<FileRecord>& files, const QString& kind) {
    for (const auto& f : files)
        if (f.kind == kind) return true;
    return false;
}

}  // namespace

std::vector<std::pair<QString, QString>> SalesViewModel::meta_rows(const intake::AppConfig& cfg,
                                                                   const intake::Request& req) {
    static const QStringList KEPT = {QStringLiteral("件名"),       QStringLiteral("契約類型"),
                                     QStringLiteral("相手方"),     QStringLiteral("ステータス"),
                                     QStringLiteral("回答期限"),   QStringLiteral("外部締切日")};
    std::vector<std::pair<QString, QString>> out;
    // Rows are picked by their displayed label and keep the order DetailModel gives them. A label
    // reworded there no longer matches KEPT and its row silently disappears here, so the two must
    // change together.
    for (auto& r : DetailModel::meta_rows(cfg, req))
        if (KEPT.contains(r.first)) out.push_back(std::move(r));
    if (!req.note.isEmpty()) out.emplace_back(QStringLiteral("備考"), req.note);
    return out;
}

// The order of the tests is the rule. Completed, awaiting approval and waiting for the requester
// win over any file; after that a legal revision wins over a counterparty file, and both win over
// the review statuses. A case IN_REVIEW with a visible legal revision thus gets the revision
// banner, and without files the awaiting one. A status that matches nothing falls through to the
// received banner.
NextAction SalesViewModel::next_action(const QString& status, const std::vector<FileRecord>& visible) {
    using namespace theme;
    if (status == Status::COMPLETED)
        return {S::SALES_MSG_NEXT_COMPLETED, CLR_STATUS_NEUTRAL, CLR_STATUS_NEUTRAL_BG};
    if (status == Status::LEGAL_MANAGER_REVIEW || status == Status::READY_FOR_APPROVAL)
        return {S::SALES_MSG_NEXT_AWAITING, CLR_STATUS_INFO, CLR_STATUS_INFO_BG};
    if (status == Status::REQUESTER_WAITING)
        return {S::SALES_MSG_NEXT_WAITING_YOU, CLR_STATUS_WARN, CLR_STATUS_WARN_BG};
    if (any_of_kind(visible, FileKind::LEGAL_REVISION))
        return {S::SALES_MSG_NEXT_REVISION, CLR_STATUS_OK, CLR_STATUS_OK_BG};
    if (any_of_kind(visible, FileKind::COUNTERPARTY))
        return {S::SALES_MSG_NEXT_COUNTERPARTY_SENT, CLR_STATUS_INFO, CLR_STATUS_INFO_BG};
    if (status == Status::IN_REVIEW || status == Status::LEGAL_QUESTION)
        return {S::SALES_MSG_NEXT_AWAITING, CLR_STATUS_INFO, CLR_STATUS_INFO_BG};
    return {S::SALES_MSG_NEXT_RECEIVED, CLR_MUTED, CLR_STATUS_NEUTRAL_BG};
}

// Searches from the end and returns a copy of the entry. Later entries do not cancel a return:
// after a resubmission moves the case back to IN_REVIEW, the earlier return is still found, so a
// caller that wants only open returns must check the current status itself.
std::optional<intake::StatusEntry> SalesViewModel::latest_return_entry(
    const std::vector<intake::StatusEntry>& history) {
    for (auto it = history.rbegin(); it != history.rend(); ++it)
        if (it->new_status == Status::REQUESTER_WAITING) return *it;
    return std::nullopt;
}

// The old status decides who returned the case, and the comment's prefix decides the kind only for
// returns from READY_FOR_APPROVAL. There, "条件付承認: 金額を修正\n条件: 月末まで" gives the conditional kind, the
// reason "金額を修正" and the condition "月末まで". The prefixes must match the text written when the
// approver's decision is recorded.
ReturnInfo SalesViewModel::parse_return_entry(const intake::StatusEntry& entry) {
    static const QString REJECT_PREFIX = QStringLiteral("非承認:");
    static const QString CONDITIONAL_PREFIX = QStringLiteral("条件付承認:");
    static const QString CONDITION_MARK = QStringLiteral("\n条件:");
    // A missing old status becomes an empty string and ends in the last branch, as a return from
    // legal.
    const QString old = entry.old_status.value_or(QString());
    const QString comment = entry.comment;
    ReturnInfo info;
    QString body = comment;
    if (old == Status::READY_FOR_APPROVAL) {
        info.source = S::SALES_LABEL_RETURN_SOURCE_APPROVER;
        // Rejection is the starting kind, so an approver's comment with neither prefix counts as a
        // rejection and is kept whole as the reason.
        info.kind = S::SALES_LABEL_RETURN_KIND_REJECT;
        if (comment.startsWith(REJECT_PREFIX)) {
            body = comment.mid(REJECT_PREFIX.size());
        } else if (comment.startsWith(CONDITIONAL_PREFIX)) {
            info.kind = S::SALES_LABEL_RETURN_KIND_CONDITIONAL;
            body = comment.mid(CONDITIONAL_PREFIX.size());
        }
    } else if (old == Status::LEGAL_MANAGER_REVIEW) {
        info.source = S::SALES_LABEL_RETURN_SOURCE_LEGAL_MANAGER;
        info.kind = S::SALES_LABEL_RETURN_KIND_LEGAL;
    } else {
        info.source = S::SALES_LABEL_RETURN_SOURCE_LEGAL;
        info.kind = S::SALES_LABEL_RETURN_KIND_LEGAL;
    }
    const QString who = entry.changed_by.trimmed();
    if (!who.isEmpty()) info.source += QStringLiteral("（") + who + QStringLiteral("）");
    body = body.trimmed();
    // The split applies to every source, not just conditional approvals. Only the first mark
    // counts; a later one stays inside the condition text.
    const int at = body.indexOf(CONDITION_MARK);
    if (at >= 0) {
        info.reason = body.left(at).trimmed();
        info.condition = body.mid(at + CONDITION_MARK.size()).trimmed();
    } else {
        info.reason = body;
    }
    return info;
}

// Compares with the label texts that parse_return_entry puts in ReturnInfo::kind, not with a code,
// so pass that value unchanged. Any other text gets the information colours.
std::pair<QString, QString> SalesViewModel::return_box_colours(const QString& kind) {
    using namespace theme;
    if (kind == S::SALES_LABEL_RETURN_KIND_REJECT) return {CLR_STATUS_DANGER, CLR_STATUS_DANGER_BG};
    if (kind == S::SALES_LABEL_RETURN_KIND_CONDITIONAL) return {CLR_STATUS_WARN, CLR_STATUS_WARN_BG};
    return {CLR_STATUS_INFO, CLR_STATUS_INFO_BG};
}

// Only the first note is looked at. When its body is blank nothing is shown, and no older note
// takes its place.
std::optional<intake::ReturnNote> SalesViewModel::shown_note(
    const std::vector<intake::ReturnNote>& notes) {
    if (notes.empty() || notes.front().body.trimmed().isEmpty()) return std::nullopt;
    return notes.front();
}

QString SalesViewModel::note_header(const intake::ReturnNote& note) {
    QString h = S::SALES_LABEL_LEGAL_COMMENT + QStringLiteral("  ");
    if (note.created_at)
        h += note.created_at->toString(QStringLiteral("yyyy-MM-dd HH:mm")) + QStringLiteral("  ");
    return h + note.author;
}

// Given that order, the first match from the end is the revision with the highest version.
std::optional<FileRecord> SalesViewModel::newest_visible_revision(
    const std::vector<FileRecord>& visible) {
    for (auto it = visible.rbegin(); it != visible.rend(); ++it)
        if (it->kind == FileKind::LEGAL_REVISION) return *it;
    return std::nullopt;
}

QString SalesViewModel::name_with_version(const FileRecord& f) {
    return f.version > 0 ? f.original_name + QStringLiteral(" v") + QString::number(f.version)
                         : f.original_name;
}

// The other resubmission methods that take a type rely on this, directly or through
// history_prefix. An unrecognised value therefore behaves as a revised file throughout, including
// the demand for a file in input_error.
QString SalesViewModel::normalize_type(const QString& type) {
    return type == ResubmissionType::EXPLANATION_ONLY ? ResubmissionType::EXPLANATION_ONLY
                                                      : ResubmissionType::REVISED_FILE;
}

// A legal-revision kind also becomes ORIGINAL, so the audit text names only the two kinds a
// requester can send.
QString SalesViewModel::normalize_kind(const QString& kind) {
    return kind == FileKind::COUNTERPARTY ? FileKind::COUNTERPARTY : FileKind::ORIGINAL;
}

QString SalesViewModel::type_label(const QString& type) {
    return normalize_type(type) == ResubmissionType::EXPLANATION_ONLY
               ? S::SALES_RESUBMIT_TYPE_EXPLANATION
               : S::SALES_RESUBMIT_TYPE_REVISED;
}

QString SalesViewModel::history_prefix(const QString& type) {
    return normalize_type(type) == ResubmissionType::EXPLANATION_ONLY
               ? QStringLiteral("[再送:修正なし]")
               : QStringLiteral("[再送:修正あり]");
}

QString SalesViewModel::comment_label(const QString& type) {
    const QString hint = normalize_type(type) == ResubmissionType::EXPLANATION_ONLY
                             ? S::SALES_LABEL_SALES_COMMENT_HINT_EXPLANATION
                             : S::SALES_LABEL_SALES_COMMENT_HINT_REVISED;
    return S::SALES_LABEL_SALES_COMMENT + QStringLiteral(" ") + hint + QStringLiteral(":");
}

// Each type has one requirement: a revised file needs no comment, and an explanation needs no
// file. A comment of blanks counts as missing.
std::optional<QString> SalesViewModel::input_error(const QString& type, bool has_file,
                                                   const QString& comment) {
    const QString t = normalize_type(type);
    if (t == ResubmissionType::REVISED_FILE && !has_file)
        return S::SALES_MSG_RESUBMIT_REVISED_NEEDS_FILE;
    if (t == ResubmissionType::EXPLANATION_ONLY && comment.trimmed().isEmpty())
        return S::SALES_MSG_RESUBMIT_EXPLANATION_NEEDS_COMMENT;
    return std::nullopt;
}

// The parts are joined by " | ": a revised a.docx of kind counterparty with the comment " ok " and
// the urgent flag gives "sales resubmit (revised_file) | file: a.docx (counterparty) | comment: ok
// | urgent: true". The comment and urgent parts are left out when they do not apply.
QString SalesViewModel::audit_detail(const QString& type, const QString& file_name,
                                     const QString& kind, const QString& comment, bool urgent) {
    const QString t = normalize_type(type);
    QStringList parts{QStringLiteral("sales resubmit (") + t + QStringLiteral(")")};
    if (t == ResubmissionType::REVISED_FILE && !file_name.isEmpty())
        parts << QStringLiteral("file: ") + file_name + QStringLiteral(" (") +
                     normalize_kind(kind) + QStringLiteral(")");
    else
        parts << QStringLiteral("no file (explanation_only)");
    if (!comment.trimmed().isEmpty()) parts << QStringLiteral("comment: ") + comment.trimmed();
    if (urgent) parts << QStringLiteral("urgent: true");
    return parts.join(QStringLiteral(" | "));
}

// The comment is trimmed first, so blanks alone give the bare prefix without a trailing blank, and
// "3条を修正" with a revised file gives "[再送:修正あり] 3条を修正".
QString SalesViewModel::history_comment(const QString& type, const QString& comment) {
    const QString c = comment.trimmed();
    return c.isEmpty() ? history_prefix(type) : history_prefix(type) + QStringLiteral(" ") + c;
}

// Both statuses are fixed here and not read from the case, so the text is true only when the
// caller really makes that move.
QString SalesViewModel::status_audit_detail(const QString& type) {
    return StatusChangeModel::audit_detail(
        Status::REQUESTER_WAITING, Status::IN_REVIEW,
        QStringLiteral("sales resubmit: ") + normalize_type(type));
}

}  // namespace varrow::ui
