/*
 * Turns inputs and results of backup and restore into texts, decisions and JSON, through functions
 * that keep no state between calls. For a backup, check_input yields the name and target, the size
 * estimate feeds the space question, and the finished result is rendered as log lines, a box and
 * an audit event. A run that ended in an exception has no result and goes through failed_message
 * and failed_event instead. For a restore, the validation result becomes the preview and decides
 * about the storage box, and a staged restore becomes log lines and an event. Only the estimate
 * looks at the disk here.
 */
#include "ui/admin/backup_tab_model.h"

#include <QDir>
#include <QDirIterator>
#include <QFileInfo>
#include <cmath>

#include "util/errors.h"

namespace varrow::ui {

using util::jstr;

QString _fmt_bytes(qint64 n) {
    // Small values leave here, which guarantees the loop below runs at least once and u is a valid
    // index.
    if (n < 1024) return QStringLiteral("%1 B").arg(n);
    static const char* const units[] = {"KB", "MB", "GB", "TB"};
    double v = static_cast<double>(n);
    int u = -1;
    // Divides until the value is below 1024 or TB is reached: 1536 gives "1.5 KB", and 2048 TB
    // stays "2048.0 TB". The unit is chosen before rounding, so 1048575 bytes read "1024.0 KB".
    while (v >= 1024.0 && u < 3) {
        v /= 1024.0;
        ++u;
    }
    return QStringLiteral("%1 %2").arg(v, 0, 'f', 1).arg(QLatin1String(units[u]));
}

QString BackupTabModel::proposed_name(const QDateTime& local_now, const QString& mode) {
    // The time runs from year down to second, so the names sort by age.
    return QStringLiteral("Varrow_backup_%1_%2.zip")
        .arg(local_now.toString(QStringLiteral("yyyyMMdd_HHmmss")), mode);
}

QString BackupTabModel::with_zip_suffix(const QString& name) {
    // The lower-case copy serves only the test, so "a.ZIP" comes back unchanged, while "a.txt"
    // becomes "a.txt.zip".
    return name.toLower().endsWith(QStringLiteral(".zip")) ? name : name + QStringLiteral(".zip");
}

// Reports the first problem only, the folder before the name. When either is empty, the name and
// target stay empty too, which tells the tab to leave its entry alone.
BackupTabModel::Input BackupTabModel::check_input(const QString& folder, const QString& name) {
    Input in;
    const QString f = folder.trimmed();
    const QString n = name.trimmed();
    if (f.isEmpty()) {
        in.error = QStringLiteral("出力先フォルダを指定してください。");
        return in;
    }
    if (n.isEmpty()) {
        in.error = QStringLiteral("ファイル名を指定してください。");
        return in;
    }
    // Set before the target is built, so the normalised name survives when backup_target_in
    // refuses it by throwing.
    in.name = with_zip_suffix(n);
    try {
        in.target = intake::backup_target_in(f, in.name);
    } catch (const std::exception& e) {
        in.error = util::error_text(e);
    }
    return in;
}

bool BackupTabModel::needs_space_question(qint64 estimate, qint64 free_bytes) {
    // An estimate of zero means nothing could be counted, so there is nothing to compare with.
    if (estimate <= 0) return false;
    // estimate * 1.5 rounded down, without going through floating point
    const qint64 needed = estimate + estimate / 2;
    // With an estimate of 5 the need is 5 + 2 = 7: 7 free bytes pass without a question, 6 do not.
    return free_bytes < needed;
}

QString BackupTabModel::space_question(qint64 estimate, qint64 free_bytes) {
    return QStringLiteral("出力先の空き容量が不足している可能性があります。\n推定サイズ: %1\n"
                          "空き容量: %2\n続行しますか？")
        .arg(_fmt_bytes(estimate), _fmt_bytes(free_bytes));
}

namespace {

// An empty path, a missing file and a directory all count as 0, so the estimate can add optional
// files without checks of its own.
qint64 file_size_if_any(const QString& path) {
    if (path.isEmpty()) return 0;
    const QFileInfo fi(path);
    return fi.isFile() ? fi.size() : 0;
}

qint64 tree_size(const QString& root) {
    // A root that is not set or not there adds nothing.
    if (root.isEmpty() || !QFileInfo(root).isDir()) return 0;
    qint64 sum = 0;
    // Hidden and system files are counted as well. Links to directories are not followed, so a
    // link loop cannot keep the walk going.
    QDirIterator it(root, QDir::Files | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
        it.next();
        const QFileInfo fi = it.fileInfo();
        if (fi.isFile()) sum += std::max<qint64>(fi.size(), 0);
    }
    return sum;
}

QString joined_or_none(const QStringList& names) {
    return names.isEmpty() ? QStringLiteral("なし") : names.join(QStringLiteral(", "));
}

util::Json name_list(const QStringList& names) {
    // Starting from array() makes an empty list appear as [] in the event; a default Json value
    // would be null.
    util::Json a = util::Json::array();
    for (const QString& n : names) a.push_back(jstr(n));
    return a;
}

}  // namespace

// Adds plain file sizes with no allowance for compression. An exception ends the counting but
// keeps the partial sum, so the result can be too low, and the caller must treat it as a rough
// figure.
qint64 BackupTabModel::_estimate_backup_size(const intake::AppConfig& cfg, const QString& mode) {
    qint64 sum = 0;
    try {
        sum += file_size_if_any(cfg.resolved_db_path());
        sum += file_size_if_any(cfg.resolved_varrow_db_path());
        sum += file_size_if_any(intake::_loaded_config_path());
        if (mode == intake::MODE_FULL) {
            sum += tree_size(cfg.storage_root_general);
            sum += tree_size(cfg.storage_root_legal_only);
        }
    } catch (const std::exception&) {
        // what was counted so far
    }
    return sum;
}

QString BackupTabModel::start_line(const QString& mode, const QString& target) {
    return QStringLiteral("[開始] mode=%1, target=%2").arg(mode, target);
}

QStringList BackupTabModel::done_lines(const intake::BackupResult& r) {
    // The empty first line sets the result apart from the progress lines above it in the log.
    QStringList out{QString(), QStringLiteral("─── 結果 ───")};
    const QString summary = r.summary_text();
    // Splitting an empty string would still yield one empty line, hence the test.
    if (!summary.isEmpty()) out << summary.split(u'\n');
    // Unreadable files are listed whatever the outcome, because a backup can succeed without them.
    if (!r.skipped_files.isEmpty()) {
        out << QStringLiteral("  読み取れずに含まれなかったファイル: %1 件").arg(r.skipped_files.size());
        for (const QString& f : r.skipped_files) out << QStringLiteral("    %1").arg(f);
    }
    if (r.success) {
        out << QString() << QStringLiteral("[成功] 出力: %1").arg(r.target_path)
            << QStringLiteral("      サイズ: %1 / 所要 %2 秒")
                   .arg(_fmt_bytes(r.size_bytes))
                   .arg(r.duration_sec, 0, 'f', 2);
    } else {
        // The names of finished and failed steps show how far the run came; an empty list reads
        // "なし".
        out << QString()
            << QStringLiteral("[失敗] %1")
                   .arg(r.error.isEmpty() ? QStringLiteral("原因不明") : r.error)
            << QStringLiteral("成功した処理: %1").arg(joined_or_none(r.completed_step_names()))
            << QStringLiteral("失敗した処理: %1").arg(joined_or_none(r.failed_step_names()));
    }
    return out;
}

// The error flag in the returned value decides whether the tab opens an error box or an
// information box.
MessageBoxText BackupTabModel::done_box(const intake::BackupResult& r) {
    if (r.success)
        return {false, QStringLiteral("バックアップ完了"),
                QStringLiteral("バックアップを作成しました。\n\n出力ファイル:\n%1\n\nサイズ: %2\n"
                               "所要時間: %3 秒")
                    .arg(r.target_path, _fmt_bytes(r.size_bytes))
                    .arg(r.duration_sec, 0, 'f', 2)};
    // All three texts go in with one arg call, so a percent marker inside the error text is not
    // taken for a placeholder.
    return {true, QStringLiteral("バックアップ失敗"),
            QStringLiteral("バックアップに失敗しました。\n\n原因: %1\n\n成功した処理: %2\n"
                           "失敗した処理: %3")
                .arg(r.error.isEmpty() ? QStringLiteral("不明") : r.error,
                     joined_or_none(r.completed_step_names()),
                     joined_or_none(r.failed_step_names()))};
}

// Covers success and reported failure alike, told apart by the success key. The names of the keys
// are what readers of the audit log depend on.
util::Json BackupTabModel::done_event(const intake::BackupResult& r) {
    util::Json d = util::Json::object();
    d["success"] = r.success;
    d["mode"] = jstr(r.mode);
    d["target_path"] = jstr(r.target_path);
    d["size_bytes"] = r.size_bytes;
    // Rounded to milliseconds: 1.23456 becomes 1234.56, then 1235, then 1.235.
    d["duration_sec"] = std::round(r.duration_sec * 1000.0) / 1000.0;
    d["completed_steps"] = name_list(r.completed_step_names());
    d["failed_steps"] = name_list(r.failed_step_names());
    d["error"] = jstr(r.error);
    return d;
}

QString BackupTabModel::failed_message(const QString& error) {
    return QStringLiteral("想定外の例外: %1").arg(error);
}

// Has fewer keys than done_event, because after an exception there is no result to take the
// target, size or steps from.
util::Json BackupTabModel::failed_event(const QString& mode, const QString& message) {
    util::Json d = util::Json::object();
    d["success"] = false;
    d["mode"] = jstr(mode);
    d["error"] = jstr(message);
    return d;
}

// ---- restore ----

namespace {

// Gives "?" for a missing key, null, an empty string or an obj that is not an object, so the
// preview needs no checks for each field. Other values appear as their JSON text, for example 3 as
// "3".
QString text_or_q(const util::Json& obj, const char* key) {
    // The key must be known to exist before the next line, as the const operator[] of the JSON
    // library does not allow a missing one.
    if (!obj.is_object() || !obj.contains(key)) return QStringLiteral("?");
    const util::Json& v = obj[key];
    if (v.is_string()) {
        const QString s = QString::fromStdString(v.get<std::string>());
        return s.isEmpty() ? QStringLiteral("?") : s;
    }
    if (v.is_null()) return QStringLiteral("?");
    return QString::fromStdString(v.dump());
}

}  // namespace

QString RestoreTabModel::preview_text(const intake::ValidationResult& v) {
    QStringList out;
    // For an invalid archive only the errors are shown; the manifest is not read, since it may be
    // incomplete.
    if (!v.valid) {
        out << QStringLiteral("検証に失敗しました:");
        for (const QString& e : v.errors) out << QStringLiteral("  ・%1").arg(e);
        return out.join(u'\n');
    }
    const util::Json& m = v.manifest;
    out << QStringLiteral("モード: %1").arg(text_or_q(m, "mode"))
        << QStringLiteral("作成日時: %1").arg(text_or_q(m, "created_at"))
        << QStringLiteral("作成者: %1").arg(text_or_q(m, "created_by_login_id"))
        << QStringLiteral("アプリバージョン: %1").arg(text_or_q(m, "app_version"));
    // The type is tested before each step down, and the whole block is left out when the
    // environment is absent or empty.
    if (m.is_object() && m.contains("environment") && m["environment"].is_object() &&
        !m["environment"].empty()) {
        const util::Json& env = m["environment"];
        out << QStringLiteral("OS: %1").arg(text_or_q(env, "os"))
            << QStringLiteral("Qt バージョン: %1").arg(text_or_q(env, "qt_version"));
        const QString stamp = text_or_q(env, "app_build_stamp");
        // The stamp is optional: a missing one drops the line, whereas OS and Qt version would
        // show "?".
        if (stamp != QStringLiteral("?")) out << QStringLiteral("ビルドスタンプ: %1").arg(stamp);
    }
    out << QString() << QStringLiteral("含まれるファイル:");
    if (m.is_object() && m.contains("files") && m["files"].is_object()) {
        for (const auto& [key, e] : m["files"].items()) {
            const QString k = QString::fromStdString(key);
            const bool included = e.is_object() && e.value("included", false) == true;
            // Entries that are not included get a dash and no size, so the user sees what a
            // restore cannot bring back.
            if (!included) {
                out << QStringLiteral("  − %1").arg(k);
                continue;
            }
            // A size that is missing or not a number counts as 0 and shows as "0 B", because get
            // would throw on a string.
            const qint64 size = e.contains("size_bytes") && e["size_bytes"].is_number()
                                    ? e["size_bytes"].get<qint64>()
                                    : 0;
            const qint64 count = e.contains("file_count") && e["file_count"].is_number()
                                     ? e["file_count"].get<qint64>()
                                     : 0;
            QString inner = _fmt_bytes(size);
            // The count appears only when positive: size 2048 with 3 files gives "2.0 KB / 3
            // ファイル", and without a count just "2.0 KB".
            if (count > 0) inner += QStringLiteral(" / %1 ファイル").arg(count);
            out << QStringLiteral("  ✓ %1 (%2)").arg(k, inner);
        }
    }
    if (!v.warnings.isEmpty()) {
        out << QString() << QStringLiteral("警告:");
        for (const QString& w : v.warnings) out << QStringLiteral("  ! %1").arg(w);
    }
    return out.join(u'\n');
}

// True only for a valid archive made in full mode, and false while nothing has been validated. The
// order of the tests matters: the optional is checked before it is read, and the key before its
// value.
bool RestoreTabModel::storage_box_enabled(const std::optional<intake::ValidationResult>& v) {
    return v && v->valid && v->manifest.is_object() && v->manifest.contains("mode") &&
           v->manifest["mode"] == intake::MODE_FULL.toStdString();
}

QStringList RestoreTabModel::start_lines(const QString& source, bool include_storage) {
    return {QStringLiteral("[開始] source=%1").arg(source),
            QStringLiteral("  include_storage=%1")
                .arg(include_storage ? QStringLiteral("True") : QStringLiteral("False"))};
}

// Says that the restore is staged, not done: the last line tells the user to quit, as it is
// applied at the next start.
QStringList RestoreTabModel::prepared_lines(const intake::PendingRestore& p) {
    return {QString(), QStringLiteral("─── 復元予約完了 ───"),
            QStringLiteral("自動バックアップ: %1").arg(p.auto_backup_path),
            QStringLiteral("staging: %1").arg(p.staging_dir),
            QStringLiteral("次回起動時に復元が適用されます。アプリを終了してください。")};
}

// Records the preparation only, as stage and scheduled_for show. It has no success key;
// failed_event below uses the same stage and sets success to false, which is how the two are told
// apart.
util::Json RestoreTabModel::prepared_event(const intake::PendingRestore& p) {
    util::Json d = util::Json::object();
    d["stage"] = "prepared";
    d["source_zip"] = jstr(p.source_zip);
    d["auto_backup_path"] = jstr(p.auto_backup_path);
    d["mode"] = jstr(p.mode);
    d["include_storage"] = p.include_storage;
    d["scheduled_for"] = "next_startup";
    return d;
}

util::Json RestoreTabModel::failed_event(const QString& message) {
    util::Json d = util::Json::object();
    d["stage"] = "prepared";
    d["success"] = false;
    d["error"] = jstr(message);
    return d;
}

}  // namespace varrow::ui
