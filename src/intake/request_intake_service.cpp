/*
 * Turns a checked intake form into a numbered request with its case folder and database rows. The
 * slow work comes first: attachments are checked, then copied into a staging area, so the retried
 * write transaction needs just moves and inserts. A database rollback cannot undo file moves, so
 * each attempt notes its own in a Placed record, and undo_placed reverses them before the next
 * attempt or before the error leaves. What follows the commit no longer undoes anything: a failed
 * log file becomes a RegisteredWithoutLogError, and a failed workflow step is just logged.
 */
#include "intake/request_intake_service.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLoggingCategory>

#include "access/auth_service.h"
#include "intake/db.h"
#include "intake/eta_calculator.h"
#include "intake/folder_manager.h"
#include "intake/integrity.h"
#include "intake/repository.h"
#include "intake/snapshot.h"
#include "intake/staging.h"
#include "intake/strings.h"
#include "workflow/workflow_bridge_service.h"

Q_LOGGING_CATEGORY(lcIntake, "request_intake_service")

namespace varrow::intake {

namespace {

using access::RoleCode;
using util::Json;

// What this registration put into the case folder, so a failure can take it away again:
// the staged copies it moved in (staged path, placed path) and the folders it made, parents
// first. A folder that existed before is never listed.
struct Placed {
    std::vector<std::pair<QString, QString>> moved;
    QStringList dirs;
};

// Moves the copies back to the staging folder (which removes them when registration ends) and
// removes the empty folders this attempt made.
void undo_placed(const AppConfig& cfg, Placed& placed) {
    // Files leave before the folders below are tried, because rmdir refuses a folder that still
    // holds something.
    for (const auto& [staged, stored] : placed.moved) {
        if (!QFileInfo::exists(stored)) continue;
        // The rename back comes first because the next attempt moves from the same staged path.
        // Deleting is the fallback, which at least lets the case folder be emptied.
        if (!QFile::rename(stored, staged) && !QFile::remove(stored))
            qCWarning(lcIntake).noquote()
                << QStringLiteral("コピーを削除できませんでした: %1").arg(stored);
    }
    // The list has parents first, so it is walked backwards: for A, A/B the folder A/B goes first
    // and leaves A empty for its own turn.
    for (auto it = placed.dirs.crbegin(); it != placed.dirs.crend(); ++it) {
        // Only an empty folder inside a storage root goes; anything else stays where it is.
        if (!is_inside_storage_root(cfg, *it) || !QDir().rmdir(*it))
            qCWarning(lcIntake).noquote()
                << QStringLiteral("フォルダを削除できませんでした: %1").arg(*it);
    }
    // Clearing the record makes a second call do nothing. That matters because the same error
    // passes both handlers in register_request, and each of them calls this function.
    placed = Placed{};
}

QString py_bool(bool b) { return b ? QStringLiteral("True") : QStringLiteral("False"); }

// A string comes back without its quotes; any other value comes back as JSON text, so the number
// 12 gives "12" and true gives "true".
QString json_text(const Json& v) {
    if (v.is_string()) return QString::fromStdString(v.get<std::string>());
    return QString::fromStdString(v.dump());
}

// Reads a flag leniently: a missing or null key, an array or an object gives the fallback, a
// number counts when it is not zero, and a string counts when it is not empty, whatever it says.
bool json_flag(const Json& item, const char* key, bool fallback) {
    if (!item.contains(key) || item[key].is_null()) return fallback;
    const Json& v = item[key];
    if (v.is_boolean()) return v.get<bool>();
    if (v.is_number()) return v.get<double>() != 0;
    if (v.is_string()) return !v.get<std::string>().empty();
    return fallback;
}

// Lists the contract type's items first and the DPA items after them, in one continuous sort
// order. A missing or wrongly shaped "dpa" section leaves just the contract items and is no error.
std::vector<RequestItem> build_items(const AppConfig& cfg, const IntakeRequest& req,
                                     const QString& request_id) {
    std::vector<RequestItem> items;
    int order = 0;
    for (const ChecklistItemDef& d : cfg.contract_type_items(req.type_key)) {
        RequestItem it;
        it.request_id = request_id;
        it.item_key = d.key;
        it.item_label = d.label;
        it.is_required = d.required;
        // An item the form did not answer counts as not submitted.
        it.is_submitted = req.checklist_inputs.value(d.key, false);
        it.help_text = d.help;
        it.sort_order = order++;
        items.push_back(it);
    }
    if (!req.has_dpa) return items;
    const Json& forms = cfg.dynamic_forms;
    if (!forms.is_object() || !forms.contains("dpa") || !forms["dpa"].is_object()) return items;
    const Json& dpa = forms["dpa"];
    if (!dpa.contains("items") || !dpa["items"].is_array()) return items;
    // DPA numbering goes on where the contract items stopped: after three of those (0 to 2), the
    // first DPA entry gets 3.
    const int base = order;
    int j = 0;
    for (const Json& entry : dpa["items"]) {
        // The position advances for skipped entries too, so default keys and order follow the
        // place in the configuration. With an object, a string and an object, the keys are
        // dpa_item_0 and dpa_item_2, and order base + 1 stays unused.
        const int pos = j++;
        if (!entry.is_object()) continue;
        RequestItem it;
        it.request_id = request_id;
        it.item_key = entry.contains("key") && !entry["key"].is_null()
                          ? json_text(entry["key"])
                          : QStringLiteral("dpa_item_%1").arg(pos);
        it.item_label = entry.contains("label") && !entry["label"].is_null()
                            ? json_text(entry["label"])
                            : QString();
        it.is_required = json_flag(entry, "required", true);
        // The form's checklist inputs are not consulted for DPA items, so they start out open.
        it.is_submitted = false;
        it.help_text = entry.contains("help") && !entry["help"].is_null() ? json_text(entry["help"])
                                                                          : QString();
        it.sort_order = base + pos;
        items.push_back(it);
    }
    return items;
}

}  // namespace

// Both placeholders are filled by one arg call, so a "%1" inside the cause text is not taken for a
// placeholder.
RegisteredWithoutLogError::RegisteredWithoutLogError(const QString& request_id,
                                                     const QString& folder_path,
                                                     const QString& cause)
    : FileSystemError(
          QStringLiteral("依頼 %1 は登録されましたが、90_Log の記録ファイルを書き込めませんでした"
                         "（ディスクの空き容量を確認してください）。\n%2")
              .arg(request_id, cause)),
      request_id_(request_id),
      folder_path_(folder_path),
      cause_(cause) {
    result_.request_id = request_id;
    result_.folder_path = folder_path;
}

// The delegated constructor builds the message and a result with just number and folder; the full
// result, stored files included, then replaces it.
RegisteredWithoutLogError::RegisteredWithoutLogError(const IntakeResult& result,
                                                     const QString& cause)
    : RegisteredWithoutLogError(result.request_id, result.folder_path, cause) {
    result_ = result;
}

void check_attachment(const AppConfig& cfg, const QString& path) {
    const QFileInfo fi(path);
    // isFile is false for a folder as well as for a missing path, so both get the same message.
    if (!fi.isFile())
        throw AttachmentRejected(QStringLiteral("指定ファイルが見つかりません: ") +
                                 QDir::toNativeSeparators(path));
    const QString ext = lower_extension(fi.fileName());
    // The lookup is exact: accepted_extensions must hold its entries in the form lower_extension
    // returns.
    if (!cfg.accepted_extensions.contains(ext))
        throw AttachmentRejected(S::fmt(S::NEW_MSG_EXT_BLOCKED, {{QStringLiteral("ext"), ext}}));
    // The limit itself is still accepted: with 20 MB, a file of 20971520 bytes passes and one byte
    // more is refused.
    if (static_cast<double>(fi.size()) / 1048576.0 > cfg.max_file_size_mb)
        throw AttachmentRejected(
            S::fmt(S::NEW_MSG_SIZE_OVER,
                   {{QStringLiteral("max_mb"), QString::number(cfg.max_file_size_mb)},
                    {QStringLiteral("name"), fi.fileName()}}));
    // Opening the file finds a lock or missing permission now, before any copying starts. The
    // handle closes when the function returns.
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        throw AttachmentRejected(QStringLiteral("ファイルを読み込めません: %1 (%2)")
                                     .arg(QDir::toNativeSeparators(path), f.errorString()));
}

IntakeResult register_request(const IntakeRequest& req, const AppConfig& cfg, const QString& actor,
                              const std::optional<QDate>& today_override) {
    // The session is optional. Without one the role check is skipped, and neither an owner nor an
    // uploader id is written; the actor text is recorded either way.
    const std::optional<access::UserSession> session = access::get_current_session();
    if (session)
        access::require_role(RoleCode::REQUESTER, &cfg, QStringLiteral("register_request"));
    // All paths are checked before the first copy is made, so one bad file costs no copying.
    for (const QString& path : req.attached_files) check_attachment(cfg, path);

    // One reading of the date: the number's year and the deadline's start agree at a year's turn.
    const QDate today = today_override.value_or(QDate::currentDate());
    const QDate eta = calc_initial_eta(today, cfg);

    // The copies are made and hashed before the write lock is taken (D45).
    StagingArea staging(req.is_sensitive ? cfg.storage_root_legal_only : cfg.storage_root_general);
    for (const QString& path : req.attached_files) staging.add(path);

    // These outlive the lambda because the log files and the caller need them after the commit.
    IntakeResult result;
    Request record;
    std::vector<RequestItem> items;
    std::vector<KnownHash> known;
    Placed placed;
    try {
        with_retry(cfg, [&](Connection& db) {
            // The lambda may run several times, so each attempt starts from empty results;
            // otherwise the files of a failed attempt would be listed and inserted again.
            result = IntakeResult{};
            items.clear();
            known.clear();
            placed = Placed{};
            try {
                // The number is drawn inside the transaction, so a rollback gives it back.
                const QString rid = SequenceRepo::next_id(db, today.year(), cfg.request_id_prefix);
                const CreatedFolder folder = create_fresh_request_folder(
                    cfg, rid, req.type_label, req.counterparty, req.is_sensitive);
                // Noted at once, so that any later failure in this attempt takes the new folders
                // away again.
                placed.dirs = folder.created_dirs;
                result.request_id = rid;
                result.folder_path = folder.path;

                const QString area = get_area_path(folder.path, AREA_REQUEST);
                for (const StagedFile& staged : staging.files()) {
                    const QString original = QFileInfo(staged.source).fileName();
                    const CopyResult c =
                        move_file_safe(staged.staged_path, original, area, cfg.path_max_length);
                    // Noted right after the move, before anything else in the loop can throw; a
                    // move missing here would leave its file behind.
                    placed.moved.push_back({staged.staged_path, c.stored_path});
                    // The area comes after its parents in the list, so the backward walk removes
                    // it before them.
                    if (c.created_dest_dir) placed.dirs << area;
                    qCInfo(lcIntake).noquote() << QStringLiteral("ファイルコピー: %1 → %2")
                                                      .arg(staged.source, c.stored_path);
                    FileRecord f;
                    f.request_id = rid;
                    f.original_name = original;
                    f.stored_name = c.stored_name;
                    f.stored_path = c.stored_path;
                    f.area = AREA_REQUEST;
                    f.kind = FileKind::ORIGINAL;
                    f.sha256 = staged.sha256;
                    f.file_size = staged.size;
                    f.uploaded_by = actor;
                    if (session && session->user_id > 0) f.uploaded_by_user_id = session->user_id;
                    result.stored_files.push_back(f);
                    // Size and hash are those measured at staging, while the modification time is
                    // read from the file in its final place.
                    known.push_back({c.stored_name, staged.size,
                                     QFileInfo(c.stored_path).lastModified(), staged.sha256});
                }

                record = Request{};
                record.request_id = rid;
                record.title = req.title;
                record.contract_type = req.type_key;
                record.counterparty = req.counterparty;
                record.requester_name = actor;
                record.requester_dept = req.dept;
                record.status = Status::RECEIVED;
                record.eta_mode = QStringLiteral("fixed");
                record.eta_date = eta;
                record.external_deadline = req.external_deadline;
                record.is_sensitive = req.is_sensitive;
                record.has_dpa = req.has_dpa;
                record.folder_path = folder.path;
                record.note = req.note;
                // The request row goes in ahead of the item, file, status and audit rows that
                // carry its number.
                RequestRepo::insert(db, record);

                if (session) {
                    std::optional<qint64> dept;
                    // The first department listed becomes the owning one; a user without
                    // departments leaves it unset.
                    if (!session->department_ids.isEmpty()) dept = session->department_ids.first();
                    RequestRepo::set_owner(db, rid, session->user_id, dept);
                }

                items = build_items(cfg, req, rid);
                RequestItemRepo::bulk_insert(db, items);
                for (const FileRecord& f : result.stored_files) FileRepo::insert(db, f);

                StatusEntry first;
                first.request_id = rid;
                first.new_status = Status::RECEIVED;
                first.changed_by = actor;
                first.comment = QStringLiteral("新規依頼作成");
                StatusRepo::insert(db, first);

                // Written in the same transaction, so the audit row exists exactly when the
                // request does.
                AuditRepo::log(
                    db, rid, QStringLiteral("CREATE"), actor,
                    QStringLiteral("type=%1, sensitive=%2, dpa=%3")
                        .arg(req.type_key, py_bool(req.is_sensitive), py_bool(req.has_dpa)));
            } catch (...) {
                // A new attempt finds the staged copies where they were.
                undo_placed(cfg, placed);
                throw;
            }
        });
    } catch (...) {
        // Covers errors raised after the lambda returned, such as a failed commit. When the inner
        // handler has already run, the record is empty and nothing happens.
        undo_placed(cfg, placed);
        throw;
    }

    // The request is committed by now, so a failure here must not touch its files. The first
    // writer that fails skips the ones after it and the workflow step.
    try {
        write_meta_snapshot(result.folder_path, record);
        write_files_snapshot(result.folder_path, known);
        write_checklist_txt(result.folder_path, record, items);
    } catch (const std::exception& e) {
        throw RegisteredWithoutLogError(result, util::error_text(e));
    }
    qCInfo(lcIntake).noquote() << QStringLiteral("受付登録完了: ") + result.request_id;

    try {
        workflow::auto_attach_if_enabled(cfg, result.request_id, session);
    } catch (const std::exception& e) {
        qCWarning(lcIntake).noquote()
            << QStringLiteral("workflow auto-attach skipped (non-fatal): ") + util::error_text(e);
    }
    return result;
}

}  // namespace varrow::intake
