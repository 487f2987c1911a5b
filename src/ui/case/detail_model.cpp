/*
 * Turns a request, its status entries and its file records into the rows, labels and choices that
 * a case screen shows. The functions work from their arguments and return new values, so they can
 * be called in any order and keep nothing between calls but constant lists. An empty optional on
 * return means that there is nothing to show. The resolved screen role steers which file groups
 * and which upload button appear. The two file pickers share the helpers for kinds, names and
 * upload times, and the id of a picked file can be passed to the grouping, which then marks its
 * row.
 */
#include "ui/case/detail_model.h"

#include <algorithm>
#include <functional>

#include "intake/eta_calculator.h"
#include "intake/folder_manager.h"
#include "intake/strings.h"
#include "ui/shell/theme.h"
#include "workflow/workflow_models.h"

namespace varrow::ui {

using intake::FileKind;
using intake::FileRecord;
using intake::S;
using intake::Status;

namespace {

// is_legal_role in the header compares with the two legal values as literals of its own, so a
// change to either value here must be made there too.
const QString ROLE_SALES = QStringLiteral("sales");
const QString ROLE_LEGAL = QStringLiteral("legal");
const QString ROLE_LM = QStringLiteral("legal_manager");
const QString ROLE_APPROVER = QStringLiteral("approver");
const QString INCOMING_DRAFT = QStringLiteral("incoming_draft");

bool is_original_kind(const QString& kind) { return FileKind::ORIGINAL_KINDS.contains(kind); }

// Compares in lower case, so "NDA_Formatted.DOCX" matches as well. Only the name counts, whatever
// kind the record carries.
bool formatted_name(const FileRecord& f) {
    return f.original_name.toLower().endsWith(QLatin1String("_formatted.docx"));
}

// Missing upload times count as earliest.
bool earlier(const std::optional<QDateTime>& a, const std::optional<QDateTime>& b) {
    // The order is strict: two missing times, like two equal ones, are not earlier than each
    // other. Both file pickers rely on this to settle full ties by list position.
    if (!a) return b.has_value();
    if (!b) return false;
    return *a < *b;
}

}  // namespace

// Derives the flags in dependency order: later ones read is_workflow, decision_step and
// assigned_to_me from c, so moving a line up would make it read a default false.
WorkflowContext WorkflowContext::make(const QString& screen_role, const QString& status,
                                      const std::optional<QString>& step_type,
                                      bool assigned_to_me) {
    WorkflowContext c;
    c.step_type = step_type.value_or(QString());
    // A missing step type and an empty one both mean no workflow, and then assigned_to_me,
    // suppressed and blocked all stay false, even if the caller passed assigned_to_me as true.
    c.is_workflow = step_type.has_value() && !step_type->isEmpty();
    c.decision_step = c.step_type == workflow::StepType::APPROVAL ||
                      c.step_type == workflow::StepType::FINAL_APPROVAL;
    c.assigned_to_me = c.is_workflow && assigned_to_me;
    // suppressed and blocked exclude each other: the first needs the step to be assigned to the
    // user, the second needs it not to be. A user's own step that is no decision step sets
    // neither.
    c.suppressed = c.is_workflow && c.decision_step && c.assigned_to_me;
    c.blocked = c.is_workflow && !c.assigned_to_me;
    static const QStringList turn = {Status::RECEIVED, Status::IN_REVIEW,
                                     Status::LEGAL_MANAGER_REVIEW, Status::LEGAL_QUESTION,
                                     Status::REQUESTER_WAITING};
    // Independent of assigned_to_me: a legal manager on a non-decision step assigned to someone
    // else can have both blocked and managers_turn true. A decision step turns it off whoever
    // holds it.
    c.managers_turn = screen_role == ROLE_LM && turn.contains(status) &&
                      !(c.is_workflow && c.decision_step);
    return c;
}

// The first match wins: an explicit role, then the manager's interface role, then the legal flag,
// then sales. Only role_arg can yield approver, since an interface role other than legal_manager
// is ignored.
QString DetailModel::resolve_role(const std::optional<QString>& role_arg,
                                  const std::optional<QString>& interface_role, bool is_legal) {
    static const QStringList screen_roles = {ROLE_SALES, ROLE_LEGAL, ROLE_LM, ROLE_APPROVER};
    // An unknown role text is not an error; it falls through to the other sources as if none had
    // been given.
    if (role_arg && screen_roles.contains(*role_arg)) return *role_arg;
    if (interface_role && *interface_role == ROLE_LM) return ROLE_LM;
    if (is_legal) return ROLE_LEGAL;
    return ROLE_SALES;
}

int DetailModel::compute_sash_position(int total) {
    // Below 520 + 360 = 880 both minimums cannot hold, so the left side keeps its own and the
    // right side shrinks. The early return also keeps std::clamp from getting a lower bound above
    // its upper one, which is undefined behaviour.
    if (total < LEFT_MIN + RIGHT_MIN) return LEFT_MIN;
    // A total of 1000 gives 580. A total of 2000 would give 1160 and is held at 1000. A total of
    // 880 gives 510, which the clamp lifts to 520.
    int pos = std::min(static_cast<int>(total * LEFT_RATIO), LEFT_MAX);
    return std::clamp(pos, LEFT_MIN, total - RIGHT_MIN);
}

QString DetailModel::type_label(const intake::AppConfig& cfg, const QString& key) {
    return cfg.contract_type_label(key);
}

QString DetailModel::time_text(const std::optional<QDateTime>& t) {
    // A missing time becomes an empty string. In the format, MM is the month and mm the minute, so
    // their case matters.
    return t ? t->toString(QStringLiteral("yyyy-MM-dd HH:mm")) : QString();
}

std::vector<std::pair<QString, QString>> DetailModel::meta_rows(const intake::AppConfig& cfg,
                                                                const intake::Request& r) {
    const auto or_none = [](const QString& v) { return v.isEmpty() ? S::LABEL_NONE : v; };
    // The department follows the name in brackets, as in "Sato (Sales)"; without one the brackets
    // are left out too.
    const QString requester = r.requester_dept.isEmpty()
                                  ? r.requester_name
                                  : r.requester_name + QStringLiteral(" (") + r.requester_dept +
                                        QStringLiteral(")");
    const auto yes_no = [](bool b) { return b ? QStringLiteral("はい") : QStringLiteral("いいえ"); };
    return {
        {QStringLiteral("件名"), r.title},
        {QStringLiteral("契約類型"), type_label(cfg, r.contract_type)},
        {QStringLiteral("相手方"), or_none(r.counterparty)},
        {META_REQUESTER, requester},
        {QStringLiteral("ステータス"), Status::label(r.status)},
        {QStringLiteral("回答期限"),
         intake::format_eta(r.eta_mode, r.eta_date, r.eta_relative_days, r.status)},
        {QStringLiteral("外部締切日"),
         r.external_deadline ? r.external_deadline->toString(Qt::ISODate) : S::LABEL_NONE},
        {QStringLiteral("機微案件"), yes_no(r.is_sensitive)},
        {QStringLiteral("DPA付随"), yes_no(r.has_dpa)},
        {QStringLiteral("受付日"), time_text(r.created_at)},
        {QStringLiteral("更新日"), time_text(r.updated_at)},
        {QStringLiteral("備考"), or_none(r.note)},
    };
}

// Keeps the order of the items, one line each: the box shows whether the item was submitted, the
// tag whether it is required.
QStringList DetailModel::checklist_lines(const std::vector<intake::RequestItem>& items) {
    QStringList out;
    for (const auto& it : items)
        out << QStringLiteral("  ") + (it.is_submitted ? QStringLiteral("☑") : QStringLiteral("☐")) +
                   QStringLiteral(" ") +
                   (it.is_required ? QStringLiteral("【必須】") : QStringLiteral("【任意】")) +
                   QStringLiteral(" ") + it.item_label;
    return out;
}

bool DetailModel::shows_overdue(const intake::Request& req, const QDate& today) {
    // A completed request is never shown as overdue, whatever is_overdue answers for its dates.
    return req.status != Status::COMPLETED && req.is_overdue(today);
}

QString DetailModel::comment_summary(const QString& comment) {
    QString c = comment;
    // The pair has to go first: replaced one character at a time, a single "\r\n" would give two
    // separators.
    c.replace(QStringLiteral("\r\n"), QStringLiteral(" / "));
    c.replace(QLatin1Char('\n'), QStringLiteral(" / "));
    c.replace(QLatin1Char('\r'), QStringLiteral(" / "));
    // The length is taken after the replacements, so each line break counts as three characters. A
    // text of 40 stays whole; one of 41 becomes its first 40 and the ellipsis. The count is in
    // UTF-16 units, not visible characters.
    if (c.size() > 40) c = c.left(40) + QStringLiteral("…");
    return c;
}

// Keeps the order of the entries. Each row carries both the shortened and the full comment, so the
// full text needs no second lookup.
std::vector<HistoryRow> DetailModel::history_rows(
    const std::vector<intake::StatusEntry>& history) {
    std::vector<HistoryRow> out;
    out.reserve(history.size());
    for (const auto& h : history) {
        HistoryRow r;
        r.id = h.id;
        r.changed_at = time_text(h.changed_at);
        // An entry without an old status, which has no label to look up, gets the "none" text
        // instead.
        r.old_label = h.old_status ? Status::label(*h.old_status) : S::LABEL_NONE;
        r.new_label = Status::label(h.new_status);
        r.changed_by = h.changed_by;
        r.summary = comment_summary(h.comment);
        r.comment = h.comment;
        out.push_back(std::move(r));
    }
    return out;
}

// Picks by group first and by version only within a group: a legal revision of version 1 beats an
// original of version 5. Originals count only in the request area, and counterparty files come
// last. No match in any group gives nullopt.
std::optional<FileRecord> DetailModel::current_effective_file(
    const std::vector<FileRecord>& all_files) {
    const auto base_kind = [](const FileRecord& f) {
        return f.kind != FileKind::FORMATTED && f.kind != FileKind::SUPPLEMENT;
    };
    // Holds pointers into all_files, which must not change while picking goes on; the chosen
    // record is copied on return.
    std::vector<const FileRecord*> cands;
    for (const auto& f : all_files)
        if (base_kind(f) && !formatted_name(f)) cands.push_back(&f);
    // Files named as formatted copies are let in only when no other candidate exists. One
    // ordinarily named file of any base kind, even one that no group accepts, keeps them out.
    if (cands.empty())
        for (const auto& f : all_files)
            if (base_kind(f)) cands.push_back(&f);
    const auto pick = [&](auto&& in_group) -> const FileRecord* {
        const FileRecord* best = nullptr;
        for (const FileRecord* f : cands) {
            if (!in_group(*f)) continue;
            // The highest version wins, then the later upload. Because the test is "not earlier",
            // a full tie goes to the record further down the list, also when both times are
            // missing.
            if (!best || f->version > best->version ||
                (f->version == best->version && !earlier(f->uploaded_at, best->uploaded_at)))
                best = f;
        }
        return best;
    };
    const FileRecord* chosen =
        pick([](const FileRecord& f) { return f.kind == FileKind::LEGAL_REVISION; });
    if (!chosen)
        chosen = pick([](const FileRecord& f) {
            return is_original_kind(f.kind) && f.area == intake::AREA_REQUEST;
        });
    if (!chosen) chosen = pick([](const FileRecord& f) { return f.kind == FileKind::COUNTERPARTY; });
    if (!chosen) return std::nullopt;
    return *chosen;
}

// The mirror of the current-file choice: the lowest version, then the earliest upload, among
// originals in the request area. With versions 2, 1 and 1, the earlier of the two version 1 files
// is taken.
std::optional<FileRecord> DetailModel::original_source_file(const std::vector<FileRecord>& files) {
    const auto choose = [&](bool skip_formatted) -> const FileRecord* {
        const FileRecord* best = nullptr;
        for (const auto& f : files) {
            if (!is_original_kind(f.kind) || f.area != intake::AREA_REQUEST) continue;
            if (skip_formatted && formatted_name(f)) continue;
            // On a full tie the record nearer the front stays, as earlier() is false for equal
            // times. A missing time beats a known one here.
            if (!best || f.version < best->version ||
                (f.version == best->version && earlier(f.uploaded_at, best->uploaded_at)))
                best = &f;
        }
        return best;
    };
    // Formatted names get a second chance only if the first pass finds no original at all.
    const FileRecord* f = choose(true);
    if (!f) f = choose(false);
    if (!f) return std::nullopt;
    return *f;
}

// Tests every file against each group in turn, so the order of specs is the order on screen. A
// file that no group accepts is left out, as a counterparty file is for sales.
std::vector<FileGroup> DetailModel::file_groups(const std::vector<FileRecord>& files,
                                                const QString& role,
                                                std::optional<qint64> current_id) {
    const bool legal = is_legal_role(role);
    struct Spec {
        QString heading;
        QString colour;
        bool bold;
        QString empty_text;
        std::function<bool(const FileRecord&)> match;
        // With always set, the group appears even without files and shows its empty_text;
        // otherwise it is dropped when empty. The revision group sets it for legal roles only, but
        // existing revisions are listed for any role.
        bool always;
        bool marks_current;
    };
    const QString none4 = QStringLiteral("    ");
    std::vector<Spec> specs = {
        {S::DETAIL_LABEL_FILES_ORIGINAL, theme::CLR_STATUS_INFO, true,
         none4 + S::DETAIL_LABEL_FILES_NONE,
         [](const FileRecord& f) { return is_original_kind(f.kind); }, true, true},
        {S::DETAIL_LABEL_FILES_REVISION, theme::CLR_STATUS_OK, true,
         none4 + S::DETAIL_LABEL_FILES_REVISION_NONE,
         [](const FileRecord& f) { return f.kind == FileKind::LEGAL_REVISION; }, legal, true},
        {QStringLiteral("▸ 相手方再提示版（再レビュー対象）"), theme::CLR_STATUS_DANGER, true, {},
         [legal](const FileRecord& f) { return legal && f.kind == FileKind::COUNTERPARTY; }, false,
         true},
        {S::DETAIL_LABEL_FILES_SUPPLEMENT, theme::CLR_MUTED, true, {},
         [](const FileRecord& f) { return f.kind == FileKind::SUPPLEMENT; }, false, false},
        {QStringLiteral("▸ 整形済みファイル（参考）"), theme::CLR_MUTED, false, {},
         [legal](const FileRecord& f) { return legal && f.kind == FileKind::FORMATTED; }, false,
         false},
    };
    std::vector<FileGroup> out;
    for (const auto& s : specs) {
        FileGroup g{s.heading, s.colour, s.bold, s.empty_text, {}};
        for (const auto& f : files) {
            if (!s.match(f)) continue;
            // current_id is tested before it is read, so without a current file no row is marked.
            // Groups with marks_current off never mark one, even if the id matches.
            g.rows.push_back({f, false, s.marks_current && current_id && f.id == *current_id});
        }
        // The latest row is simply the last one in the caller's order; versions and times are not
        // compared, so files must arrive sorted with the newest last.
        if (!g.rows.empty()) g.rows.back().is_latest = true;
        if (g.rows.empty() && !s.always) continue;
        out.push_back(std::move(g));
    }
    return out;
}

// Only supplements and legal revisions in the legal working area get a suffix; anything else gets
// an empty string, which can be appended as it is.
QString DetailModel::file_purpose_suffix(const FileRecord& f) {
    if (f.kind == FileKind::SUPPLEMENT)
        return f.area == intake::AREA_APPROVAL || f.area == intake::AREA_LEGAL_WORKING
                   ? QStringLiteral("（承認者追加資料）")
                   : QStringLiteral("（営業補助資料）");
    if (f.kind == FileKind::LEGAL_REVISION && f.area == intake::AREA_LEGAL_WORKING)
        return QStringLiteral("（法務作業）");
    return {};
}

// Names the three kinds that current_effective_file can return; other kinds give an empty label.
QString DetailModel::current_state_label(const QString& kind) {
    if (kind == FileKind::LEGAL_REVISION) return QStringLiteral("法務修正中");
    if (is_original_kind(kind)) return QStringLiteral("営業提出案");
    if (kind == FileKind::COUNTERPARTY) return QStringLiteral("相手方提示版");
    return {};
}

std::optional<QString> DetailModel::upload_button_text(std::optional<bool> match,
                                                       bool approver_assigned,
                                                       const QString& role) {
    // A known match overrides the plain role rules: false hides the button from everybody, and
    // true offers it even to an approver. With true, approver_assigned is asked before the legal
    // role, so it also wins for legal users.
    if (match.has_value()) {
        if (!*match) return std::nullopt;
        if (approver_assigned) return QStringLiteral("承認用補助資料を追加");
        if (is_legal_role(role)) return S::DETAIL_BTN_ADD_LEGAL_WORKING;
        return S::DETAIL_BTN_ADD_SUPPLEMENT;
    }
    // Without a match value the role alone decides, and here an approver gets no button.
    if (is_legal_role(role)) return S::DETAIL_BTN_ADD_LEGAL_WORKING;
    if (role == ROLE_APPROVER) return std::nullopt;
    return S::DETAIL_BTN_ADD_SUPPLEMENT;
}

QString DetailModel::size_text(qint64 bytes) {
    // Rounded to whole units of 1024 bytes: 2000 bytes give "2 KB", and 300 bytes give "0 KB".
    return QString::number(static_cast<double>(bytes) / 1024.0, 'f', 0) + QStringLiteral(" KB");
}

}  // namespace varrow::ui
