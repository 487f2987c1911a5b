/*
 * Creates, finalizes, outdates, finds and exports the decision memos of a case, and checks or
 * records the review of its newest contract file. A memo starts as a draft, a newer generation
 * turns drafts into superseded rows, and finalizing makes one final; only a final memo is marked
 * stale. Lookups take the highest version among drafts and finals. Generation, export and the
 * readiness check share one gate on the contract files. Each operation works in the caller's
 * session or its own, and those running through in_session turn a standard exception into a failed
 * or empty result.
 */
#include "engine/decision_memo/service.h"

#include <QHash>
#include <algorithm>

#include <QDir>
#include <QLoggingCategory>

#include "access/auth.h"
#include "access/auth_service.h"
#include "engine/consistency_diagnostics.h"
#include "engine/core/tables.h"
#include "engine/decision_memo/builder.h"
#include "engine/decision_memo/mapper.h"
#include "engine/decision_memo/models.h"
#include "engine/decision_memo/renderer_docx.h"
#include "engine/decision_memo/renderer_preview.h"
#include "intake/config.h"
#include "util/errors.h"
#include "util/safe_name.h"
#include "util/json_text.h"
#include "util/sql.h"

Q_LOGGING_CATEGORY(lcMemoService, "engine.decision_memo.service")

namespace varrow::engine {

namespace {

// One text for the readiness check, the review check and the review recording, so a case without
// files reads the same in all three.
const QString NO_CONTRACT_FILE = QStringLiteral("契約書ファイルが登録されていません");

// Runs `f` in the caller's session, or in one of its own that is closed afterwards.
template <typename F>
auto in_session(Session* db, F&& f) {
    // Plain `auto` takes one type from both returns and drops references, so the callback hands
    // back a value. A reference into `own` would not outlive this function.
    if (db) return f(*db);
    auto own = SessionLocal();
    return f(*own);
}

// Who made a memo or a review record: the session's operator name when someone is logged in,
// whatever the caller passed; the given name only without a session.
QString recorded_by(const QString& given) {
    return access::current_session_ptr() ? access::get_current_user() : given;
}

// Swallows a failing rollback. It runs while another exception is being handled, and that first
// failure is the one the caller has to see.
void rollback_quietly(Session& db) {
    try {
        db.rollback();
    } catch (...) {
    }
}

// in_session for an operation that writes: whatever fails rolls the session back (a caller's
// session included) before the failure goes on.
template <typename F>
auto writing_in_session(Session* db, F&& f) {
    return in_session(db, [&](Session& s) {
        // Only an exception triggers the rollback. A callback that returns early after begin()
        // must end its transaction itself, and committing is its own job too.
        try {
            return f(s);
        } catch (...) {
            rollback_quietly(s);
            // Rethrows the original exception with its type intact, so the outer handlers can
            // still log its text.
            throw;
        }
    });
}

// Empty stays empty, a readable time is put into the memo's format, and text that cannot be read
// as a time is shown as stored.
QString stored_time(const QString& raw) {
    if (raw.isEmpty()) return QString();
    const auto t = from_db_time(raw);
    return t ? memo_time_text(*t) : raw;
}

// Reads columns by name, since the query behind it is a SELECT * whose column order belongs to the
// table.
LatestMemo read_memo_row(const SQLite::Statement& st) {
    LatestMemo m;
    m.id = util::col_int(st, "id");
    m.version_no = util::col_int(st, "version_no");
    m.status = util::col_text(st, "status");
    m.preview_text = util::col_text(st, "preview_text");
    const auto json = util::col_opt_text(st, "memo_json");
    // A null column becomes an empty JSON object, so readers of the memo get something they can
    // parse.
    m.memo_json = json ? *json : QStringLiteral("{}");
    m.docx_file_path = util::col_text(st, "docx_file_path");
    m.based_on_contract_file_id = util::col_opt_int(st, "based_on_contract_file_id");
    m.based_on_case_status = util::col_text(st, "based_on_case_status");
    m.based_on_gateway_score_sales = util::col_opt_int(st, "based_on_gateway_score_sales");
    m.based_on_gateway_score_legal = util::col_opt_int(st, "based_on_gateway_score_legal");
    m.generated_by = util::col_text(st, "generated_by");
    m.updated_by = util::col_text(st, "updated_by");
    // The column is looked for first, and && keeps the read from running without it. A memo in a
    // table without the mark counts as fresh.
    m.is_stale = util::has_column(st, "is_stale") && util::col_bool(st, "is_stale");
    m.stale_reason = util::col_text(st, "stale_reason");
    m.created_at = stored_time(util::col_text(st, "created_at"));
    m.updated_at = stored_time(util::col_text(st, "updated_at"));
    return m;
}

// Superseded rows are left out, and a newer draft goes before an older final: with version 2 final
// and version 3 draft, version 3 is the latest. The id settles equal version numbers.
const char* const LATEST_MEMO_SQL =
    "SELECT * FROM case_decision_memos WHERE case_id = ? "
    "AND status IN ('draft', 'final') ORDER BY version_no DESC, id DESC LIMIT 1";

// Lets exceptions through, so each caller decides what a failed read means; an empty optional says
// only that the case has no draft or final memo.
std::optional<LatestMemo> latest_in(Session& db, const QString& case_id) {
    return util::query_one<LatestMemo>(db.db(), QString::fromLatin1(LATEST_MEMO_SQL), read_memo_row,
                                       case_id);
}

// The review check and the review recording both take their file from here, so a review is
// recorded for the same row that the check asks about. Empty when the case has no file.
std::optional<CaseContractFile> newest_contract_file(Session& db, const QString& case_id) {
    auto rows = select_records<CaseContractFile>(
        db.db(), QStringLiteral("WHERE case_id = ? ORDER BY version_no DESC, id DESC LIMIT 1"),
        case_id);
    if (rows.empty()) return std::nullopt;
    return rows.front();
}

// Asks only whether a row exists, so LIMIT 1 lets the query stop at the first match.
bool has_contract_file(Session& db, const QString& case_id) {
    return util::scalar(
               db.db(),
               QStringLiteral("SELECT 1 FROM case_contract_files WHERE case_id = ? LIMIT 1"),
               case_id)
        .has_value();
}

// Appends the number of rows concerned: a count of 3 ends the message in "（3件）".
QString counted(const QString& message, int count) {
    return message + QStringLiteral("（%1件）").arg(count);
}

// The raw text is kept even when the time can be read, so a value in an unknown form is not lost
// to the reader of the history.
HistoryTime history_time(const QString& raw) {
    HistoryTime t;
    t.text = raw;
    t.time = from_db_time(raw);
    return t;
}

// The three history reads of the export; a read that fails leaves its list empty.
RingiHistoryData read_history(Session& db, const QString& case_id) {
    // Each of the three reads has its own try, so a table that cannot be read costs the export
    // that one list and not the other two.
    RingiHistoryData h;
    try {
        for (RingiTransition& t : util::query_all<RingiTransition>(
                 db.db(),
                 QStringLiteral(
                     "SELECT occurred_at, action, from_status, to_status, actor_name, reason "
                     "FROM case_transition_logs WHERE case_id = ? ORDER BY occurred_at, id"),
                 [](const SQLite::Statement& st) {
                     // The positions follow the SELECT list and the braces follow the member order
                     // of the struct. Changing one of the three without the others puts values
                     // into the wrong fields.
                     return RingiTransition{history_time(util::col_text(st, 0)),
                                            util::col_text(st, 1),
                                            util::col_text(st, 2),
                                            util::col_text(st, 3),
                                            util::col_text(st, 4),
                                            util::col_text(st, 5)};
                 },
                 case_id))
            h.transition_logs << t;
    } catch (const std::exception& e) {
        qCDebug(lcMemoService).noquote()
            << QStringLiteral("遷移履歴読込失敗: ") + util::error_text(e);
    }
    try {
        for (RingiContractFile& f : util::query_all<RingiContractFile>(
                 db.db(),
                 QStringLiteral("SELECT version_no, file_name, kind, role, uploaded_at FROM "
                                "case_contract_files WHERE case_id = ? ORDER BY version_no, id"),
                 [](const SQLite::Statement& st) {
                     return RingiContractFile{util::col_int(st, "version_no"),
                                              util::col_text(st, 1), util::col_text(st, 2),
                                              util::col_text(st, 3),
                                              history_time(util::col_text(st, 4))};
                 },
                 case_id))
            h.contract_files << f;
    } catch (const std::exception& e) {
        qCDebug(lcMemoService).noquote()
            << QStringLiteral("ファイル履歴読込失敗: ") + util::error_text(e);
    }
    try {
        for (RingiApproval& a : util::query_all<RingiApproval>(
                 db.db(),
                 QStringLiteral(
                     "SELECT timestamp, decision, user, reason FROM approval_decision_logs "
                     "WHERE case_id = ? ORDER BY timestamp, id"),
                 [](const SQLite::Statement& st) {
                     // Positions 0 to 3 match the SELECT list above, and the order must stay that
                     // of RingiApproval's members.
                     return RingiApproval{history_time(util::col_text(st, 0)),
                                          util::col_text(st, 1), util::col_text(st, 2),
                                          util::col_text(st, 3)};
                 },
                 case_id))
            h.approval_logs << a;
    } catch (const std::exception& e) {
        qCDebug(lcMemoService).noquote()
            << QStringLiteral("決裁履歴読込失敗: ") + util::error_text(e);
    }
    return h;
}

// Picks the target when the caller names none: the case's own folder, or else a folder under
// cases/ in the current directory.
QString default_export_path(Session& db, const QString& case_id) {
    const auto folder = util::scalar(
        db.db(), QStringLiteral("SELECT folder_path FROM cases WHERE case_id = ?"), case_id);
    // Three cases end in an empty folder name here: no such case, a null column and an empty text.
    // All of them take the fallback below.
    QString dir = folder && !folder->isNull() ? folder->toString() : QString();
    // The case id becomes part of a path here, so it is first turned into a name fit for a file.
    if (dir.isEmpty())
        dir = QDir::current().filePath(QStringLiteral("cases/") + util::safe_file_name(case_id));
    return QDir(dir).filePath(default_ringi_file_name(case_id, QDate::currentDate()));
}

}  // namespace

// Returns the path of the written document. The empty string stands for an unknown memo, a
// blocking gate error and an exception alike; the last two also leave a warning in the log.
QString export_ringi_docx(qint64 memo_id, const QString& output_path, Session* db) {
    try {
        return in_session(db, [&](Session& s) -> QString {
            const auto row = util::query_one<std::pair<QString, QString>>(
                s.db(),
                QStringLiteral("SELECT case_id, memo_json FROM case_decision_memos WHERE id = ?"),
                [](const SQLite::Statement& st) {
                    const auto json = util::col_opt_text(st, "memo_json");
                    return std::make_pair(util::col_text(st, 0),
                                          json ? *json : QStringLiteral("{}"));
                },
                memo_id);
            if (!row) return QString();
            const QString case_id = row->first;
            // The gate runs before anything is rendered, so a case with a blocking file error
            // leaves no document. Its warnings do not stop the export and are not passed on.
            const GateResult gate = contract_file_gate(case_id, s);
            if (!gate.errors.isEmpty()) {
                qCWarning(lcMemoService).noquote()
                    << QStringLiteral("稟議書 docx 出力停止: contract file integrity blocker (%1)")
                           .arg(gate.errors.size());
                return QString();
            }
            // The document is built from the stored JSON and not from the case as it is now, so it
            // shows what was generated. The history below is read at export time.
            const DecisionMemoDocument doc = _dict_to_document(util::json_parse(row->second));
            const QString target =
                output_path.isEmpty() ? default_export_path(s, case_id) : output_path;
            RingiHistoryData history = read_history(s, case_id);
            // The stale mark comes from the row, because marking a memo changes only its columns
            // and leaves the JSON as it was.
            const auto stale = util::query_one<std::pair<bool, QString>>(
                s.db(),
                QStringLiteral(
                    "SELECT is_stale, stale_reason FROM case_decision_memos WHERE id = ?"),
                [](const SQLite::Statement& st) {
                    return std::make_pair(util::col_bool(st, "is_stale"),
                                          util::col_text(st, "stale_reason"));
                },
                memo_id);
            if (stale) {
                history.is_stale = stale->first;
                history.stale_reason = stale->second;
            }
            qCInfo(lcMemoService).noquote()
                << QStringLiteral("稟議書 docx 履歴: transitions=%1 files=%2 approvals=%3")
                       .arg(history.transition_logs.size())
                       .arg(history.contract_files.size())
                       .arg(history.approval_logs.size());
            return render_combined_docx(doc, target, history);
        });
    } catch (const std::exception& e) {
        qCWarning(lcMemoService).noquote()
            << QStringLiteral("稟議書 docx 出力失敗: ") + util::error_text(e);
        return QString();
    }
}

// Errors stop the generation and the export and make the readiness check fail; warnings are only
// shown. The two databases are compared for this one case.
GateResult contract_file_gate(const QString& case_id, Session& db) {
    GateResult gate;
    QString intake_path;
    try {
        intake_path = intake::load_config(std::nullopt, false, false).resolved_db_path();
    } catch (const std::exception& e) {
        qCDebug(lcMemoService).noquote()
            << QStringLiteral("契約書ファイル整合性チェック省略（設定を読めません）: ") +
                   util::error_text(e);
        // An empty gate means neither errors nor warnings, so a check that cannot run does not
        // block the caller. The same holds for the two returns below.
        return gate;
    }
    const QString engine_path = db.path();
    // The comparison needs both database files, so one unknown path is enough to skip it.
    if (intake_path.isEmpty() || engine_path.isEmpty()) {
        qCDebug(lcMemoService).noquote()
            << QStringLiteral("契約書ファイル整合性チェック省略（DB パス不明）");
        return gate;
    }
    ContractFileDiagnostics d;
    try {
        d = diagnose_contract_file_integrity(intake_path, engine_path, case_id);
    } catch (const std::exception& e) {
        qCDebug(lcMemoService).noquote()
            << QStringLiteral("契約書ファイル整合性チェック省略: ") + util::error_text(e);
        return gate;
    }
    const CodeCounts& c = d.classification_counts;
    // These two counts stand apart because each has its own message, and because both decide
    // whether the general error further down is needed.
    const int latest = c.value(CLASS_LATEST_MISSING);
    const int linked = c.value(CLASS_REVIEW_LINKED_MISSING);
    if (latest > 0)
        gate.errors << QStringLiteral(
            "最新版の契約書ファイルの保存先を確認できません。管理者に確認してください。");
    if (linked > 0)
        gate.errors << QStringLiteral(
            "レビュー記録に紐づく契約書ファイルの保存先を確認できません。管理者に確認してください"
            "。");
    // The general error speaks only when neither specific one did. With latest 1 and true missing
    // 3 the user sees just the message about the latest version; with latest 0, linked 0 and true
    // missing 3 this one appears with "（3件）".
    if (latest == 0 && linked == 0 && c.value(CLASS_TRUE_MISSING) > 0)
        gate.errors << counted(
            QStringLiteral("契約書ファイルの保存先を確認できません。管理者に確認してください。"),
            c.value(CLASS_TRUE_MISSING));
    // From here on the findings are warnings: path drift, missing older versions and orphaned rows
    // are reported with their counts but block nothing.
    if (const int n = c.value(CLASS_PATH_DRIFT); n > 0)
        gate.warnings << counted(
            QStringLiteral("契約書ファイルの連携情報に保存先ずれの可能性があります。"
                           "管理者に確認してください。"),
            n);
    if (const int n = c.value(CLASS_HISTORICAL_MISSING); n > 0)
        gate.warnings << counted(
            QStringLiteral("履歴版の契約書ファイルの保存先を確認できない行があります。"
                           "管理者に確認してください。"),
            n);
    if (const int n = c.value(CLASS_ORPHAN); n > 0)
        gate.warnings << counted(
            QStringLiteral("連携DBに通常案件と紐づかない契約書ファイル情報があります。"
                           "管理者診断で確認してください。"),
            n);
    return gate;
}

// Stores a new draft and returns its id and preview. Gate, number, text, superseding of older
// drafts and insert run in one session, and the writes become visible together at the commit.
GenerateMemoResult generate_decision_memo(const QString& case_id, Session* caller,
                                          const QString& generated_by,
                                          const QString& background_override) {
    try {
        return writing_in_session(caller, [&](Session& session) {
            Session* db = &session;
            GenerateMemoResult r;
            const GateResult gate = contract_file_gate(case_id, *db);
            // Leaves before a transaction is opened, so there is nothing to roll back. The errors
            // are joined into one text, one per line.
            if (!gate.errors.isEmpty()) {
                r.error = gate.errors.join(QLatin1Char('\n'));
                r.warnings = gate.warnings;
                return r;
            }
            // The case is read before begin(), which keeps this work out of the time the write
            // lock is held.
            DecisionMemoInput input = build_decision_memo_input(case_id, db);
            input.background_override = background_override;

            // The number is taken under the write lock, so another computer's generation waits.
            db->begin();
            const auto highest = util::scalar(
                db->db(),
                QStringLiteral("SELECT MAX(version_no) FROM case_decision_memos WHERE case_id = ?"),
                case_id);
            // MAX gives a row even when nothing matches, but its value is null, so the first memo
            // becomes version 1. Superseded rows count as well: a highest version of 4 gives 5,
            // and numbers are not used again.
            const qint64 version = 1 + (highest && !highest->isNull() ? highest->toLongLong() : 0);
            const DecisionMemoDocument doc = build_document(input, version);
            // Called without a role, so the stored preview is the internal view, system judgment
            // included. A view for another role has to be rendered anew.
            const QString preview = render_ringi_preview(doc);

            // Must run before the insert, or the new draft would be superseded too. Final memos
            // are untouched and stay beside the new draft.
            util::exec(db->db(),
                       QStringLiteral(
                           "UPDATE case_decision_memos SET status = 'superseded', updated_at = ? "
                           "WHERE case_id = ? AND status = 'draft'"),
                       utc_now_text(), case_id);
            CaseDecisionMemo row;
            row.case_id = case_id;
            row.version_no = version;
            row.status = QStringLiteral("draft");
            // The based_on fields record the state the memo was built from: the active file, the
            // case status and both scores. They come from the same input as the document, so the
            // two agree.
            row.based_on_contract_file_id = input.active_file_id;
            row.based_on_case_status = input.case_status;
            row.based_on_gateway_score_sales = input.sales_score;
            row.based_on_gateway_score_legal = input.legal_score;
            row.memo_json = document_to_dict(doc);
            row.preview_text = preview;
            row.generated_by = recorded_by(generated_by);
            row.updated_by = row.generated_by;
            insert_record(db->db(), row);
            // Success is reported only after the commit; an exception up to this point rolls back
            // the new row and the superseding together.
            db->commit();

            r.ok = true;
            r.memo_id = row.id;
            r.preview = preview;
            r.warnings = gate.warnings;
            return r;
        });
    } catch (const std::exception& e) {
        qCWarning(lcMemoService).noquote()
            << QStringLiteral("稟議メモ生成失敗: ") + util::error_text(e);
        // A fresh result, so a failure carries its error text and no half-filled values from the
        // attempt.
        GenerateMemoResult r;
        r.error = util::error_text(e);
        return r;
    }
}

// An empty result means no draft or final memo, or a failed read. The failure shows only in the
// log, at debug level.
std::optional<LatestMemo> get_latest_decision_memo(const QString& case_id, Session* db) {
    try {
        return in_session(db, [&](Session& s) { return latest_in(s, case_id); });
    } catch (const std::exception& e) {
        qCDebug(lcMemoService).noquote()
            << QStringLiteral("稟議メモ取得失敗: ") + util::error_text(e);
        return std::nullopt;
    }
}

// Calls back once for each case that has a draft or final memo, with its latest row. A null list
// means every case. The callback gets the columns by position: 0 case id, 1 id, 2 version, 3
// status, 4 stale mark, 5 stale reason. Exceptions reach the caller.
void for_each_latest_memo(
    Session& s, const QStringList* case_ids,
    const std::function<void(std::string_view case_id, const SQLite::Statement& row)>& latest) {
    const std::string columns = "SELECT case_id, id, version_no, status, ";
    const std::string rest =
        std::string(" FROM case_decision_memos WHERE status IN ('draft', 'final')") +
        (case_ids ? " AND case_id IN (SELECT value FROM json_each(?))" : "") +
        " ORDER BY case_id, version_no DESC, id DESC";
    std::unique_ptr<SQLite::Statement> st;
    try {
        // A missing column already fails when the statement is prepared, before any row is handed
        // out, so the second attempt cannot repeat a callback.
        st = std::make_unique<SQLite::Statement>(s.db(), columns + "is_stale, stale_reason" + rest);
    } catch (const SQLite::Exception&) {
        // A database from before the stale mark reads every memo as fresh.
        st = std::make_unique<SQLite::Statement>(s.db(), columns + "0, ''" + rest);
    }
    // The whole list is bound as one JSON text that json_each unpacks, so its length does not
    // change the number of parameters. Without a list the SQL has no placeholder to bind.
    if (case_ids) util::bind_value(*st, 1, util::json_text_list(*case_ids));
    // Each case's rows come together, its latest first; the rest are passed over by their bytes.
    std::string last;
    // Needed for a first row with an empty case id, which would otherwise equal the initial value
    // of `last` and be skipped.
    bool first = true;
    while (st->executeStep()) {
        const std::string_view id = util::col_utf8(*st, 0);
        // Relies on the ORDER BY: rows A v3, A v2, B v1 give callbacks for A v3 and B v1.
        if (!first && id == last) continue;
        first = false;
        // A copy, because the text of a column is only good until the statement steps on.
        last = std::string(id);
        latest(id, *st);
    }
}

// The result has one place per asked id, in the same order; an id without a memo leaves its place
// empty. One query serves the whole list.
std::vector<std::optional<LatestMemo>> get_latest_decision_memos(const QStringList& case_ids,
                                                                 Session* db) {
    std::vector<std::optional<LatestMemo>> out(static_cast<size_t>(case_ids.size()));
    if (case_ids.isEmpty()) return out;
    // Each asked id's first place.
    QHash<QString, size_t> first_at;
    // Runs backwards so that the lowest index is written last and stays. For the ids A, B, A the
    // hash ends with A at 0 and B at 1.
    for (qsizetype i = case_ids.size() - 1; i >= 0; --i)
        first_at.insert(case_ids[i], static_cast<size_t>(i));
    try {
        in_session(db, [&](Session& s) {
            for_each_latest_memo(s, &case_ids, [&](std::string_view, const SQLite::Statement& st) {
                const auto at = first_at.constFind(util::col_text(st, 0));
                if (at == first_at.cend()) return;
                // Only id, version, status and the stale fields are filled. Preview, JSON and
                // times are not part of this query; get_latest_decision_memo reads them.
                LatestMemo m;
                m.id = util::col_int(st, 1);
                m.version_no = util::col_int(st, 2);
                m.status = util::col_text(st, 3);
                m.is_stale = util::col_int(st, 4) != 0;
                m.stale_reason = util::col_text(st, 5);
                out[*at] = std::move(m);
            });
        });
        // An id asked for twice has its memo at each place.
        for (qsizetype i = 0; i < case_ids.size(); ++i) {
            // For the ids A, B, A the third place has j = 0 and takes a copy of the first.
            const size_t j = first_at.value(case_ids[i]);
            if (j != static_cast<size_t>(i)) out[static_cast<size_t>(i)] = out[j];
        }
    } catch (const std::exception& e) {
        qCDebug(lcMemoService).noquote() << QStringLiteral("稟議メモ取得失敗: ") + util::error_text(e);
        // Clears every place, so a read that broke off halfway does not pass for a list in which
        // the remaining cases have no memo.
        std::fill(out.begin(), out.end(), std::nullopt);
    }
    return out;
}

// Makes the memo final and clears its stale mark in the same update. False stands for an unknown
// id as well as for a failure, and only the failure is logged.
bool finalize_decision_memo(qint64 memo_id, Session* db, const QString& updated_by) {
    try {
        return writing_in_session(db, [&](Session& s) {
            s.begin();
            const int changed = util::exec(
                s.db(),
                QStringLiteral("UPDATE case_decision_memos SET status = 'final', is_stale = 0, "
                               "stale_reason = '', updated_by = ?, updated_at = ? WHERE id = ?"),
                recorded_by(updated_by), utc_now_text(), memo_id);
            s.commit();
            // The count of changed rows tells whether the id existed; an update that matches
            // nothing is not an error in SQL.
            return changed > 0;
        });
    } catch (const std::exception& e) {
        qCWarning(lcMemoService).noquote()
            << QStringLiteral("稟議メモ確定失敗: ") + util::error_text(e);
        return false;
    }
}

// Marks the newest final memo of the case and returns whether one was marked. Drafts are not
// considered, even when one has a higher version.
bool mark_decision_memo_stale(const QString& case_id, const QString& reason, Session* db) {
    try {
        return writing_in_session(db, [&](Session& s) {
            s.begin();
            const auto id = util::scalar(
                s.db(),
                QStringLiteral("SELECT id FROM case_decision_memos WHERE case_id = ? AND status = "
                               "'final' ORDER BY version_no DESC, id DESC LIMIT 1"),
                case_id);
            if (!id) {
                // Ends the transaction opened above. This is a normal return, so
                // writing_in_session would not roll back, and a caller's session would be left
                // with an open transaction.
                s.rollback();
                return false;
            }
            // The status stays final, so the lookups still find the memo and the readiness check
            // can report it as out of date with this reason.
            util::exec(
                s.db(),
                QStringLiteral("UPDATE case_decision_memos SET is_stale = 1, stale_reason = ?, "
                               "updated_at = ? WHERE id = ?"),
                reason, utc_now_text(), id->toLongLong());
            s.commit();
            qCInfo(lcMemoService).noquote()
                << QStringLiteral("Decision Memo stale 化: case_id=%1 reason=%2")
                       .arg(case_id, reason);
            return true;
        });
    } catch (const std::exception& e) {
        qCWarning(lcMemoService).noquote()
            << QStringLiteral("Decision Memo stale 化失敗: ") + util::error_text(e);
        return false;
    }
}

// Collects all findings instead of stopping at the first. Only errors make the case not ready; a
// missing or stale memo is a warning, because the decider may still send the case back.
ReadinessResult validate_ready_for_approval(const QString& case_id, Session* db) {
    try {
        return in_session(db, [&](Session& s) {
            ReadinessResult r;
            QStringList warnings;
            if (!has_contract_file(s, case_id)) r.errors << NO_CONTRACT_FILE;
            const auto latest = latest_in(s, case_id);
            if (!latest) {
                warnings << QStringLiteral(
                    "決裁資料が未作成です（決裁者が不足と判断した場合は差戻しされます）");
            } else if (latest->is_stale) {
                QString w = QStringLiteral("決裁資料が最新ではありません");
                if (!latest->stale_reason.isEmpty())
                    w += QStringLiteral("（%1）").arg(latest->stale_reason);
                warnings << w;
            }
            const GateResult gate = contract_file_gate(case_id, s);
            // The gate's errors join the missing-file error above, so one call can report several.
            r.errors << gate.errors;
            warnings << gate.warnings;
            r.warnings = warnings;
            // Must come after the last error has been added, since the verdict is drawn from the
            // list.
            r.ok = r.errors.isEmpty();
            return r;
        });
    } catch (const std::exception& e) {
        qCWarning(lcMemoService).noquote()
            << QStringLiteral("決裁準備検証エラー: ") + util::error_text(e);
        ReadinessResult r;
        // A check that fails is reported as an error, so the case does not pass as ready because
        // the database could not be read.
        r.errors << QStringLiteral("検証エラー: ") + util::error_text(e);
        return r;
    }
}

// Asks whether the newest contract file has a review record; reviews of older versions do not
// count. A case without a file fails with the shared message.
ReviewCheckResult validate_review_done(const QString& case_id, Session* db) {
    try {
        return in_session(db, [&](Session& s) {
            ReviewCheckResult r;
            const auto file = newest_contract_file(s, case_id);
            if (!file) {
                r.errors << NO_CONTRACT_FILE;
                return r;
            }
            const bool by_version =
                util::scalar(s.db(),
                             QStringLiteral("SELECT 1 FROM contract_review_logs WHERE case_id = ? "
                                            "AND review_target_version_no = ? LIMIT 1"),
                             case_id, file->version_no)
                    .has_value();
            // A log matches by version number or by the id of the file row, so one that carries
            // only the file id still counts. The second query runs only when the first found
            // nothing.
            const bool by_id =
                by_version ||
                util::scalar(s.db(),
                             QStringLiteral("SELECT 1 FROM contract_review_logs WHERE "
                                            "case_id = ? AND case_contract_file_id = ? LIMIT 1"),
                             case_id, file->id)
                    .has_value();
            if (!by_id)
                r.errors << QStringLiteral(
                                "最新版 %1 (v%2) が未レビューです\n"
                                "  → 次アクション: 法務担当がこの版をレビューしてください")
                                .arg(file->file_name.isEmpty() ? QStringLiteral("(不明)")
                                                               : file->file_name)
                                .arg(file->version_no);
            r.ok = r.errors.isEmpty();
            return r;
        });
    } catch (const std::exception& e) {
        qCWarning(lcMemoService).noquote()
            << QStringLiteral("レビュー確認エラー: ") + util::error_text(e);
        ReviewCheckResult r;
        r.errors << QStringLiteral("検証エラー: ") + util::error_text(e);
        return r;
    }
}

// Makes sure the newest file has a review record and, with auto_approve, also sets the case's
// review summary to approved. Both happen in one transaction, so an approval is not stored without
// the record it points to.
ReviewRecordResult record_review_for_latest_version(const QString& case_id,
                                                    const QString& actor_name,
                                                    const QString& comment, bool auto_approve,
                                                    Session* caller) {
    try {
        return writing_in_session(caller, [&](Session& session) {
            Session* db = &session;
            ReviewRecordResult r;
            // Begins before the newest file is read, so that choosing the file, looking for a
            // record and writing belong to one transaction.
            db->begin();
            const auto file = newest_contract_file(*db, case_id);
            if (!file) {
                // A normal return again, so the transaction has to be closed here by hand.
                db->rollback();
                r.error = NO_CONTRACT_FILE;
                return r;
            }
            // Looks for a record of this version first, so a repeated call reuses it and adds no
            // second one. If there are several, the oldest is taken. Its summary and actor stay as
            // they are, and the new comment does not reach it.
            const auto existing = util::scalar(
                db->db(),
                QStringLiteral("SELECT id FROM contract_review_logs WHERE case_id = ? AND "
                               "review_target_version_no = ? ORDER BY id LIMIT 1"),
                case_id, file->version_no);
            qint64 review_id = 0;
            if (existing) {
                review_id = existing->toLongLong();
            } else {
                ContractReviewLog log;
                log.case_id = case_id;
                log.case_contract_file_id = file->id;
                log.review_target_version_no = file->version_no;
                // The name is copied into the log, so the record still tells which file was meant
                // if the file row changes later.
                log.file_name_snapshot = file->file_name;
                log.source_hint = file->file_name;
                log.actor_name = recorded_by(actor_name);
                log.review_summary =
                    comment.isEmpty() ? QStringLiteral("法務担当者レビュー完了") : comment;
                log.review_mode = QStringLiteral("manual");
                log.ruleset_version = std::nullopt;
                review_id = insert_record(db->db(), log);
                // Links the file row back to its review. This happens only for a new record; an
                // existing one leaves the row untouched.
                util::exec(
                    db->db(),
                    QStringLiteral("UPDATE case_contract_files SET review_log_id = ? WHERE id = ?"),
                    review_id, file->id);
            }
            // Independent of whether the record is new: a version reviewed earlier can be approved
            // by a later call, and the summary then points to the earlier record.
            if (auto_approve) {
                const QString note = comment.isEmpty()
                                         ? QStringLiteral("一人法務モードで法務責任者が最新版確認")
                                         : comment;
                auto rows = select_records<CaseReviewSummary>(
                    db->db(), QStringLiteral("WHERE case_id = ?"), case_id);
                // Starts from the stored row if there is one, so the fields not set below keep
                // their values through the update.
                CaseReviewSummary summary = rows.empty() ? CaseReviewSummary{} : rows.front();
                summary.case_id = case_id;
                summary.latest_review_log_id = review_id;
                summary.approval_status = QStringLiteral("approved");
                summary.decision_note = note;
                if (rows.empty())
                    insert_record(db->db(), summary);
                else
                    update_record(db->db(), summary);
            }
            // Log, link and summary take effect together; the result is filled only afterwards.
            db->commit();
            qCInfo(lcMemoService).noquote()
                << QStringLiteral("レビュー記録: case_id=%1 version=%2 review_log_id=%3%4")
                       .arg(case_id)
                       .arg(file->version_no)
                       .arg(review_id)
                       .arg(existing ? QStringLiteral(" (既存)") : QString());
            r.ok = true;
            r.review_log_id = review_id;
            r.file_name = file->file_name;
            r.version_no = file->version_no;
            return r;
        });
    } catch (const std::exception& e) {
        qCWarning(lcMemoService).noquote()
            << QStringLiteral("レビュー記録作成失敗: ") + util::error_text(e);
        ReviewRecordResult r;
        r.error = util::error_text(e);
        return r;
    }
}

}  // namespace varrow::engine
