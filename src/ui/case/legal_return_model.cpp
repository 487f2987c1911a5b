/*
 * Works out what the return exchange between sales and Legal should show, keeping no state of its
 * own: the results come from the lists and values passed in. band() drives the main path, taking
 * the latest resubmission from the history, looking up the return it answers among the notes, and
 * putting a placeholder where a part is missing. note_lines() formats the notes on their own, and
 * input_error() judges a new return independently of both.
 */
#include "ui/case/legal_return_model.h"

#include "intake/strings.h"
#include "ui/shell/theme.h"

namespace varrow::ui {

using intake::ResubmissionType;
using intake::RevisionExpectation;
using intake::S;
using intake::Status;

namespace {

QString minutes(const QDateTime& t) { return t.toString(QStringLiteral("yyyy-MM-dd HH:mm")); }

}  // namespace

std::optional<intake::StatusEntry> LegalReturnModel::latest_resubmission(
    const std::vector<intake::StatusEntry>& history) {
    // The history is read from its end, so the first hit is the newest one. Entries with an absent
    // or empty type are passed over even when they are more recent.
    for (auto it = history.rbegin(); it != history.rend(); ++it)
        if (it->resubmission_type && !it->resubmission_type->isEmpty()) return *it;
    return std::nullopt;
}

std::optional<intake::ReturnNote> LegalReturnModel::answered_return(
    const std::vector<intake::ReturnNote>& notes, const intake::StatusEntry& resubmission) {
    for (const auto& n : notes) {
        if (n.revision_expectation_type.isEmpty()) continue;
        // With a resubmission at 10:00, a note from 11:00 is a later return and is skipped, while
        // one from 09:00 or exactly 10:00 can be the one answered. The notes come newest first, so
        // the first to pass is the closest.
        if (n.created_at && resubmission.changed_at && *n.created_at > *resubmission.changed_at)
            continue;
        return n;
    }
    return std::nullopt;
}

QString LegalReturnModel::band_colour(const QString& type) {
    if (type == ResubmissionType::REVISED_FILE) return theme::CLR_STATUS_INFO;
    if (type == ResubmissionType::EXPLANATION_ONLY) return theme::CLR_STATUS_WARN;
    return theme::CLR_STATUS_NEUTRAL;
}

std::optional<QString> LegalReturnModel::expectation_label(const QString& code) {
    if (code == RevisionExpectation::MUST_REVISE) return S::DETAIL_REVISION_EXP_MUST_REVISE;
    if (code == RevisionExpectation::EXPLANATION_OK) return S::DETAIL_REVISION_EXP_EXPLANATION;
    if (code == RevisionExpectation::EITHER_OK) return S::DETAIL_REVISION_EXP_EITHER;
    return std::nullopt;
}

std::optional<ResubmissionBand> LegalReturnModel::band(
    const std::vector<intake::StatusEntry>& history, const std::vector<intake::ReturnNote>& notes) {
    const auto resub = latest_resubmission(history);
    if (!resub) return std::nullopt;
    const QString type = *resub->resubmission_type;
    ResubmissionBand b;
    b.colour = band_colour(type);
    if (type == ResubmissionType::REVISED_FILE)
        b.type_label = S::SALES_RESUBMIT_TYPE_REVISED;
    else if (type == ResubmissionType::EXPLANATION_ONLY)
        b.type_label = S::SALES_RESUBMIT_TYPE_EXPLANATION;
    else
        b.type_label = type;
    if (resub->changed_at) b.time_text = minutes(*resub->changed_at);
    // Trimming serves just the blank test; a comment with content is shown as typed, outer spaces
    // included.
    const QString comment = resub->resubmission_comment.trimmed();
    b.comment = comment.isEmpty() ? BandValue{QStringLiteral("（コメントなし）"), true}
                                  : BandValue{resub->resubmission_comment, false};
    const auto note = answered_return(notes, *resub);
    // A note with an unknown expectation code still counts as the answered return: the expectation
    // becomes a placeholder, but the reason below is taken from that note.
    const auto label = note ? expectation_label(note->revision_expectation_type) : std::nullopt;
    b.prev_expectation =
        label ? BandValue{*label, false} : BandValue{QStringLiteral("（記録なし）"), true};
    b.prev_reason = note && !note->body.trimmed().isEmpty()
                        ? BandValue{note->body, false}
                        : BandValue{QStringLiteral("（理由記録なし）"), true};
    return b;
}

std::vector<ReturnNoteLine> LegalReturnModel::note_lines(
    const std::vector<intake::ReturnNote>& notes, const std::vector<intake::FileRecord>& visible) {
    std::vector<ReturnNoteLine> out;
    out.reserve(notes.size());
    for (const auto& n : notes) {
        ReturnNoteLine l;
        // A note without a time gets four blanks here. The head is built from this same string, so
        // `when` stays an exact prefix of it.
        l.when = QStringLiteral("  ") + (n.created_at ? minutes(*n.created_at) : QString()) +
                 QStringLiteral("  ");
        l.head = l.when + n.author + QStringLiteral(":");
        // A target that is not among the visible files leaves the name empty, so the line does not
        // name it.
        if (n.target_file_id)
            for (const auto& f : visible)
                if (f.id == *n.target_file_id) l.file_name = f.original_name;
        l.body = QStringLiteral("    ") + n.body;
        out.push_back(std::move(l));
    }
    return out;
}

std::optional<QString> LegalReturnModel::input_error(bool has_file, const QString& memo,
                                                     const QString& expectation,
                                                     const QString& loaded_status) {
    // A blank memo is accepted when a file comes with the return, and a file is optional when the
    // memo has text.
    if (!has_file && memo.trimmed().isEmpty()) return S::DETAIL_MSG_RETURN_EMPTY;
    if (!RevisionExpectation::ALL.contains(expectation)) return S::DETAIL_MSG_REVISION_EXP_REQUIRED;
    // Sending a revised file contradicts saying that an explanation alone will do. This test
    // follows the membership test, so the code is known to be valid by now.
    if (has_file && expectation == RevisionExpectation::EXPLANATION_OK)
        return S::DETAIL_MSG_REVISION_EXP_CONFLICT_WITH_FILE;
    // The status tested is the one the caller loaded, and the message names both it and the target
    // status by label.
    if (!intake::is_transition_allowed(loaded_status, Status::REQUESTER_WAITING))
        return S::fmt(S::STATUS_CHANGE_NOT_ALLOWED,
                      {{QStringLiteral("old"), Status::label(loaded_status)},
                       {QStringLiteral("new"), Status::label(Status::REQUESTER_WAITING)}});
    return std::nullopt;
}

}  // namespace varrow::ui
