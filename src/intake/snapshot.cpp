/*
 * Writes the four files of a case's log area from the request record, its checklist items and a
 * hash scan of the request area. Each writer gets its path through log_dir, which creates the
 * folder when needed, builds the whole text in memory, and only then hands it to write_text or
 * write_text_new_only. The meta data, the file hashes and the checklist are replaced on each call,
 * while the final snapshot is refused once it exists.
 */
#include "intake/snapshot.h"

#include <QDateTime>
#include <QDir>
#include <QFileInfo>
#include <QLoggingCategory>

#include "intake/folder_manager.h"
#include "platform/line_ends.h"
#include "util/checked_write.h"
#include "util/json_text.h"

Q_LOGGING_CATEGORY(lcSnapshot, "snapshot")

namespace varrow::intake {

namespace {

using util::Json;
using util::jstr;

// Local time in whole seconds without a zone offset, so stamps from computers in different time
// zones cannot be compared directly.
QString now_text() {
    return QDateTime::currentDateTime().toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss"));
}

// A date that is not set becomes JSON null, so the member is present either way.
Json opt_date(const std::optional<QDate>& d) {
    return d ? jstr(d->toString(Qt::ISODate)) : Json(nullptr);
}

QString log_dir(const QString& folder_path) {
    const QString dir = get_area_path(folder_path, AREA_LOG);
    // A plain file standing in the folder's place ends up here too: isDir() is false and mkpath
    // fails.
    if (!QFileInfo(dir).isDir() && !QDir().mkpath(dir))
        throw FileSystemError(QStringLiteral("フォルダを作成できません: %1").arg(dir));
    return dir;
}

FileSystemError write_failure(const util::WriteOutcome& w) {
    return FileSystemError(QStringLiteral("ファイルを書き込めません: ") + w.error);
}

// `text` uses "\n"; the file gets the platform's line breaks.
void write_text(const QString& path, const QString& text) {
    const util::WriteOutcome w = util::write_file_replacing(path, platform::to_native_text_file(text));
    if (!w.ok) throw write_failure(w);
}

// Like write_text, but never replaces an existing file, even when two computers complete the
// same case at once.
void write_text_new_only(const QString& path, const QString& text) {
    const util::WriteOutcome w = util::write_file_new_only(path, platform::to_native_text_file(text));
    // Tested before ok, so that losing the race to another computer is reported as an existing
    // snapshot and not as a general write failure.
    if (w.target_exists) throw FinalSnapshotExistsError(path);
    if (!w.ok) throw write_failure(w);
}

// The members that the meta and the final snapshot both begin with.
Json request_head(const Request& req) {
    Json j = Json::object();
    j["request_id"] = jstr(req.request_id);
    j["title"] = jstr(req.title);
    j["contract_type"] = jstr(req.contract_type);
    j["counterparty"] = jstr(req.counterparty);
    j["requester_name"] = jstr(req.requester_name);
    return j;
}

// Starts from an empty object, so an area without files is stored as {} and not as null.
Json hashes_json(const FileHashes& hashes) {
    Json files = Json::object();
    for (const auto& [name, sha] : hashes) files[name.toStdString()] = sha.toStdString();
    return files;
}

}  // namespace

FinalSnapshotExistsError::FinalSnapshotExistsError(const QString& path)
    : util::Error(QStringLiteral("final_snapshot.json は既に存在します: ") + path) {}

QString write_meta_snapshot(const QString& folder_path, const Request& req) {
    const QString path = QDir(log_dir(folder_path)).filePath(META_SNAPSHOT_FILENAME);
    Json j = request_head(req);
    j["requester_dept"] = jstr(req.requester_dept);
    j["status"] = jstr(req.status);
    j["status_label"] = jstr(Status::label(req.status));
    j["eta_mode"] = jstr(req.eta_mode);
    j["eta_date"] = opt_date(req.eta_date);
    // Only a missing value becomes null; a set value of 0 days is written as 0.
    j["eta_relative_days"] = req.eta_relative_days ? Json(*req.eta_relative_days) : Json(nullptr);
    j["external_deadline"] = opt_date(req.external_deadline);
    j["is_sensitive"] = req.is_sensitive;
    j["has_dpa"] = req.has_dpa;
    j["folder_path"] = jstr(req.folder_path);
    j["note"] = jstr(req.note);
    j["snapshot_at"] = jstr(now_text());
    write_text(path, util::json_pretty(j));
    qCInfo(lcSnapshot).noquote() << QStringLiteral("meta_snapshot 書き出し: ") + path;
    return path;
}

QString write_files_snapshot(const QString& folder_path, const std::vector<KnownHash>& known) {
    const QString path = QDir(log_dir(folder_path)).filePath(SNAPSHOT_FILENAME);
    Json j = Json::object();
    // The scan replaces the stored hashes, so whatever the request area holds at this call becomes
    // the new reference.
    j["files"] = hashes_json(scan_area(get_area_path(folder_path, AREA_REQUEST), known));
    j["snapshot_at"] = jstr(now_text());
    write_text(path, util::json_pretty(j));
    qCInfo(lcSnapshot).noquote() << QStringLiteral("files_snapshot 書き出し: ") + path;
    return path;
}

QString write_final_snapshot(const QString& folder_path, const Request& req,
                             const std::vector<RequestItem>& items) {
    const QString path = QDir(log_dir(folder_path)).filePath(FINAL_SNAPSHOT_FILENAME);
    // This early check spares the scan and hashing, but cannot keep the write-once rule alone:
    // another computer may create the file after it. The write at the end settles that case.
    if (QFileInfo::exists(path)) throw FinalSnapshotExistsError(path);
    Json checklist = Json::array();
    for (const RequestItem& it : items) {
        Json item = Json::object();
        item["key"] = jstr(it.item_key);
        item["label"] = jstr(it.item_label);
        item["required"] = it.is_required;
        item["submitted"] = it.is_submitted;
        checklist.push_back(std::move(item));
    }
    Json j = request_head(req);
    // Fixed rather than taken from req, which may still carry the status from before completion.
    j["status"] = jstr(Status::COMPLETED);
    j["completed_at"] = jstr(now_text());
    j["checklist"] = std::move(checklist);
    // No known hashes are passed, so none taken earlier can stand in for the content at
    // completion.
    j["files_sha256"] = hashes_json(scan_area(get_area_path(folder_path, AREA_REQUEST)));
    write_text_new_only(path, util::json_pretty(j));
    qCInfo(lcSnapshot).noquote() << QStringLiteral("final_snapshot 書き出し: ") + path;
    return path;
}

QString write_checklist_txt(const QString& folder_path, const Request& req,
                            const std::vector<RequestItem>& items) {
    const QString path = QDir(log_dir(folder_path)).filePath(CHECKLIST_FILENAME);
    const QString rule = QString(40, QChar(0x2500));
    QStringList lines;
    lines << QStringLiteral("案件番号: ") + req.request_id << QStringLiteral("件名: ") + req.title
          << QStringLiteral("契約類型: ") + req.contract_type
          << QStringLiteral("相手方: ") + req.counterparty
          << QStringLiteral("依頼者: ") + req.requester_name + QStringLiteral(" (") +
                 req.requester_dept + u')'
          << QStringLiteral("ステータス: ") + Status::label(req.status)
          << QStringLiteral("更新日時: ") + now_text() << QString() << rule
          << QStringLiteral("提出物チェックリスト") << rule;
    // A submitted, required item labelled "X" gives "  ☑ 【必須】 X"; an open, optional one gives "  ☐
    // 【任意】 X". The hint line follows only when the item has a help text.
    for (const RequestItem& it : items) {
        lines << QStringLiteral("  ") + (it.is_submitted ? u'☑' : u'☐') + u' ' +
                     (it.is_required ? QStringLiteral("【必須】") : QStringLiteral("【任意】")) +
                     u' ' + it.item_label;
        if (!it.help_text.isEmpty()) lines << QStringLiteral("      ヒント: ") + it.help_text;
    }
    lines << QString() << rule
          << QStringLiteral("※ このファイルはシステムが自動生成した補助用サマリです。")
          << QStringLiteral("  正式なデータはアプリケーション (DB / JSON) を参照してください。")
          << QString();
    // join adds no break after the last entry. That entry is empty, so the text ends with two line
    // breaks, which leaves one blank line at the end.
    write_text(path, lines.join(u'\n') + u'\n');
    qCInfo(lcSnapshot).noquote() << QStringLiteral("チェックリスト.txt 書き出し: ") + path;
    return path;
}

}  // namespace varrow::intake
