/*
 * Copies an upload's file and keeps a small JSON record beside it in the storage root until the
 * file's row is committed. The constructor copies and records; the caller then runs confirm inside
 * the row's transaction and settle after the commit, or discard when nothing committed. An empty
 * record_ marks a copy outside the roots, for which confirm and settle do nothing.
 * remove_abandoned_copies reads the same records back and tests each one twice, first without a
 * lock and again inside the write transaction.
 */
#include "intake/pending_copies.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLoggingCategory>
#include <QSysInfo>
#include <QUuid>
#include <algorithm>

#include "platform/desktop.h"
#include "platform/files.h"
#include "util/checked_write.h"
#include "util/errors.h"
#include "util/json_text.h"
#include "util/sql.h"
#include "util/stored_time.h"

Q_LOGGING_CATEGORY(lcPendingCopies, "pending_copies")

namespace varrow::intake {

namespace {

using util::Json;

struct Record {
    QString file;  // the record's own path
    QString request_id;
    QString stored_path;
    QString host;
    qint64 pid = 0;
    QString created_at;
};

QString this_host() { return QSysInfo::machineHostName(); }

QString records_dir(const QString& root) { return QDir(root).filePath(PENDING_COPIES_DIR_NAME); }

// "<request>.<unique>.json", so one request's records are found by name.
QString name_filter(const std::optional<QString>& request_id) {
    return request_id ? *request_id + QStringLiteral(".*.json") : QStringLiteral("*.json");
}

std::optional<Record> read_record(const QString& file) {
    QFile f(file);
    if (!f.open(QIODevice::ReadOnly)) return std::nullopt;
    // A missing key or a wrong type makes at() or get() throw, as broken JSON may, so a file that
    // is no complete record is passed over and stays on disk.
    try {
        const Json j = util::json_parse(QString::fromUtf8(f.readAll()));
        Record r;
        r.file = file;
        r.request_id = QString::fromStdString(j.at("request_id").get<std::string>());
        r.stored_path = QString::fromStdString(j.at("stored_path").get<std::string>());
        r.host = QString::fromStdString(j.at("host").get<std::string>());
        r.pid = j.at("pid").get<qint64>();
        r.created_at = QString::fromStdString(j.at("created_at").get<std::string>());
        return r;
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

std::vector<Record> records_in(const QString& root, const std::optional<QString>& request_id) {
    std::vector<Record> out;
    const QString dir = records_dir(root);
    // A folder that does not exist yet gives an empty list, so a root without records needs no
    // special case.
    for (const QFileInfo& fi : QDir(dir).entryInfoList({name_filter(request_id)},
                                                       QDir::Files | QDir::Hidden, QDir::Name)) {
        if (fi.isSymLink()) continue;
        if (std::optional<Record> r = read_record(fi.filePath())) out.push_back(*r);
    }
    return out;
}

// Certainly over: this computer's process has ended, or the record is past the limit (an
// unreadable time counts as past it).
bool upload_over(const Record& r, const QDateTime& now) {
    // A process number means something only on the computer that issued it, so the host is
    // compared first. A number since reused by another process reads as running, and the record
    // then waits for the time limit.
    if (r.host == this_host() && !platform::process_running(r.pid)) return true;
    const std::optional<QDateTime> made = util::parse_db_datetime(r.created_at);
    // With the limit of 3600 seconds, a record made 3601 seconds before now is over and one made
    // exactly 3600 seconds before is not. A time in the future gives a negative difference and
    // also counts as not over.
    return !made || made->secsTo(now) > PENDING_COPY_LIMIT_SECS;
}

void remove_record(const QString& file) {
    // An empty path or a file already gone is no failure, so this can be called again for the same
    // record.
    if (!file.isEmpty() && QFileInfo::exists(file) && !QFile::remove(file))
        qCWarning(lcPendingCopies).noquote()
            << QStringLiteral("コピーの記録を消せませんでした: %1").arg(file);
}

}  // namespace

PendingCopy::PendingCopy(const AppConfig& cfg, const QString& request_id, const QString& src_path,
                         const QString& dest_dir, int max_path) {
    // The folder may not exist yet: its nearest existing folder tells the root.
    QString existing = QFileInfo(dest_dir).absoluteFilePath();
    // Goes up one folder at a time and ends at the latest at the top of the drive, where
    // absolutePath() returns the path itself; without that test a missing drive would loop
    // forever.
    while (!QFileInfo(existing).isDir() && QFileInfo(existing).absolutePath() != existing)
        existing = QFileInfo(existing).absolutePath();
    const std::optional<QString> root = storage_root_of(cfg, existing);
    const auto record = [&](const QString& path) {
        copy_.stored_path = path;
        Json j = Json::object();
        j["request_id"] = request_id.toStdString();
        j["stored_path"] = path.toStdString();
        j["host"] = this_host().toStdString();
        j["pid"] = static_cast<qint64>(QCoreApplication::applicationPid());
        j["created_at"] = util::date_time_text(QDateTime::currentDateTime()).toStdString();
        const QString dir = records_dir(*root);
        QDir().mkpath(dir);
        // The unique part gives several copies of one request a record each, while the leading
        // request number keeps them within reach of name_filter.
        const QString file = QDir(dir).filePath(request_id + u'.' +
                                                QUuid::createUuid().toString(QUuid::WithoutBraces) +
                                                QStringLiteral(".json"));
        const util::WriteOutcome w = util::write_file_new_only(file, util::json_line(j).toUtf8());
        if (!w.ok)
            throw FileSystemError(QStringLiteral("コピーの記録を書き込めません: %1").arg(w.error));
        // Set only after the write succeeded, so a failed write leaves nothing for the catch block
        // below to remove.
        record_ = file;
    };
    try {
        // Outside the storage roots no clean-up ever looks, so nothing is recorded there.
        copy_ = root ? copy_file_hashed(src_path, dest_dir, max_path, record)
                     : copy_file_hashed(src_path, dest_dir, max_path);
    } catch (...) {
        // The copy removed its own file; its record goes too.
        if (!record_.isEmpty()) remove_record(record_);
        // The destructor of an object whose constructor throws does not run and the caller gets no
        // object to discard, so the record has to be removed here.
        throw;
    }
}

void PendingCopy::confirm(Connection&) const {
    if (!record_.isEmpty() && !QFileInfo::exists(record_))
        throw FileSystemError(
            QStringLiteral("コピーしたファイルが片付けられたため、保存できませんでした: %1")
                .arg(QDir::toNativeSeparators(copy_.stored_path)));
}

void PendingCopy::settle() const { remove_record(record_); }

void PendingCopy::discard() const {
    // The copy goes before its record: in the other order, a copy that cannot be deleted would be
    // left with nothing pointing to it.
    if (!copy_.stored_path.isEmpty() && QFileInfo::exists(copy_.stored_path) &&
        !QFile::remove(copy_.stored_path)) {
        qCWarning(lcPendingCopies).noquote()
            << QStringLiteral("コピーを削除できませんでした: %1").arg(copy_.stored_path);
        return;
    }
    remove_record(record_);
}

int remove_abandoned_copies(const AppConfig& cfg, const std::optional<QString>& request_id,
                            const QDateTime& now) {
    int removed = 0;
    QStringList roots;
    // Both settings may name the same folder, which is then searched once.
    for (const QString& root : {cfg.storage_root_general, cfg.storage_root_legal_only})
        if (!root.isEmpty() && !roots.contains(root)) roots << root;
    for (const QString& root : roots) {
        for (const Record& r : records_in(root, request_id)) {
            // A first test without the lock, so that running uploads do not cost a write
            // transaction each.
            if (!upload_over(r, now)) continue;
            try {
                // Decided again under the write lock, where uploads confirm their records before
                // their rows commit: the record still stands, no row names the copy, and no
                // upload that may still commit has recorded the same path since.
                const bool gone = with_retry(cfg, [&](Connection& db) {
                    // Another computer may have cleaned up, or the upload may have settled, since
                    // the list was read.
                    if (!QFileInfo::exists(r.file)) return false;
                    // A path freed by an earlier clean-up can be taken again by a new upload of
                    // the same request. Deleting by the old record would then remove the new
                    // upload's file, so both the file and the old record are left for now.
                    for (const Record& other : records_in(root, r.request_id))
                        if (other.file != r.file && other.stored_path == r.stored_path &&
                            !upload_over(other, now))
                            return false;
                    const bool has_row =
                        util::scalar(db,
                                     QStringLiteral("SELECT 1 FROM files WHERE request_id = ? AND "
                                                    "stored_path = ?"),
                                     r.request_id, r.stored_path)
                            .has_value();
                    const QFileInfo copy(r.stored_path);
                    bool removed_copy = false;
                    // The path comes from the record's text, so it is deleted only when it is a
                    // regular file lying in the same root as the record.
                    if (!has_row && copy.isFile() && !copy.isSymLink() &&
                        storage_root_of(cfg, copy.absolutePath()) == root) {
                        // The throw skips remove_record below, so the record stays and a later run
                        // tries again; the outer catch lets the loop go on with the next record.
                        if (!QFile::remove(r.stored_path))
                            throw FileSystemError(
                                QStringLiteral("削除できません: %1")
                                    .arg(QDir::toNativeSeparators(r.stored_path)));
                        removed_copy = true;
                    }
                    // Reached also when a row names the copy or the copy no longer exists: the
                    // record has done its work and goes, but the result is false and nothing is
                    // counted.
                    remove_record(r.file);
                    return removed_copy;
                });
                if (!gone) continue;
                ++removed;
                qCInfo(lcPendingCopies).noquote()
                    << QStringLiteral("登録されなかったコピーを削除しました: %1 (%2)")
                           .arg(QDir::toNativeSeparators(r.stored_path), r.request_id);
            } catch (const std::exception& e) {
                qCWarning(lcPendingCopies).noquote()
                    << QStringLiteral("登録されなかったコピーを削除できません: %1 (%2)")
                           .arg(QDir::toNativeSeparators(r.stored_path), util::error_text(e));
            }
        }
    }
    return removed;
}

}  // namespace varrow::intake
