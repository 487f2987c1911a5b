/*
 * Restores a backup archive in two stages, so that live databases, configuration and storage trees
 * are replaced at a start and not while in use. The first stage checks the archive, takes an
 * automatic backup, unpacks into a staging folder and writes a flag file naming it. The second
 * copies the new content beside each target, swaps it in by renames and records its progress in a
 * journal. That journal lets a later start finish or undo an interrupted swap, so it must be
 * examined before another application overwrites it. It goes once the outcome is in the audit log.
 */
#include "intake/restore.h"

#include <QDateTime>
#include <QDir>
#include <QDirIterator>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QLockFile>
#include <QLoggingCategory>
#include <QStorageInfo>
#include <QUuid>
#include <cmath>

#include "access/auth_repository.h"
#include "engine/consistency_diagnostics.h"
#include "intake/repository.h"
#include "intake/staging.h"
#include "intake/strings.h"
#include "platform/files.h"
#include "util/checked_write.h"

Q_LOGGING_CATEGORY(lcRestore, "restore_service")

namespace varrow::intake {

using restore::StepResult;
using util::Json;
using util::jstr;

namespace {

const QString FLAG_NAME = QStringLiteral("restore_pending.json");
const QString STAGING_ROOT = QStringLiteral("restore_pending");
// Written beside a staging folder once the archive is wholly in it; a folder without it was
// cut short and goes at the next start.
const QString STAGED_MARK_SUFFIX = QStringLiteral(".complete");
const QString AUTO_BACKUP_DIR = QStringLiteral("restore_backups");
// Progress of an application, kept until it has ended, so an interrupted one can be finished.
const QString JOURNAL_NAME = QStringLiteral("restore_apply.json");
// New content waits under this suffix in the target's own folder, so putting it in place is a
// rename within one folder.
const QString NEW_SUFFIX = QStringLiteral(".restore-new");
// The name is fixed, so a copy kept from an earlier restore has to be removed before this one can
// be set aside.
const QString KEPT_SUFFIX = QStringLiteral(".replaced.bak");
// A storage tree that a restore replaces is kept beside its root under this name and a stamp.
const QString KEPT_TREE_INFIX = QStringLiteral(".replaced-");
// Caps how much of manifest.json is read into memory: 16777216 bytes.
constexpr qint64 MANIFEST_MAX_BYTES = 16 * 1024 * 1024;

// Step names are stored in the journal and in the audit detail, so changing one makes older
// records read differently.
const QString STEP_GENERAL = QStringLiteral("案件フォルダ（一般）");
const QString STEP_LEGAL = QStringLiteral("案件フォルダ（機密）");

// Process-wide overrides for tests. While they are unset, the application folder, no checkpoint
// action and the real volume are used.
QString g_home_override;
std::function<void()> g_checkpoint;
std::function<qint64(const QString&)> g_free_space_probe;

// Called after steps that change the disk, so a test can interrupt the work at each of these
// points and then try the recovery.
void checkpoint() {
    if (g_checkpoint) g_checkpoint();
}

QString qs(const std::string& s) { return QString::fromStdString(s); }

// Used for messages about unexpected values: a string appears bare, a missing value passed in as
// null appears as "null".
QString json_value_text(const Json& v) {
    if (v.is_string()) return qs(v.get<std::string>());
    return qs(v.dump());
}

// The folder is forced to disk after the write, so that the directory entry of the replaced file
// lasts as well as its content.
void write_json_file(const QString& path, const Json& value) {
    const util::WriteOutcome out = util::write_file_replacing(path, util::json_pretty(value).toUtf8());
    if (!out.ok) throw util::Error(out.error);
    platform::force_to_disk(QFileInfo(path).absolutePath());
}

// Throws for an unreadable file and for bad JSON alike. The callers differ in what they do then: a
// broken flag is deleted, a broken journal is left where it is.
Json read_json_file(const QString& path) {
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly)) throw util::Error(f.errorString());
    return Json::parse(f.readAll().toStdString());
}

// QFileInfo follows links and reports a dangling one as missing. It still occupies the name and
// would block a rename, so it counts as existing here.
bool exists(const QString& path) {
    const QFileInfo info(path);
    return info.exists() || info.isSymLink();
}

// Removes a file, link or whole tree; true when nothing is left.
bool remove_path(const QString& path) {
    const QFileInfo info(path);
    if (!info.exists() && !info.isSymLink()) return true;
    // A link to a folder is removed as a link; recursing through it would empty the folder it
    // points to.
    if (info.isDir() && !platform::is_link(path)) return QDir(path).removeRecursively();
    return QFile::remove(path);
}

QString staging_root() { return QDir(restore_home()).filePath(STAGING_ROOT); }

// Free bytes on the volume of a folder (or of its nearest existing parent); -1 when unknown.
qint64 free_space(const QString& folder) {
    if (g_free_space_probe) return g_free_space_probe(folder);
    // A folder that is yet to be made cannot be measured, so the walk climbs to the nearest
    // existing parent and stops at the root.
    QFileInfo at(QFileInfo(folder).absoluteFilePath());
    while (!at.exists() && !at.isRoot()) at = QFileInfo(at.absolutePath());
    const QStorageInfo volume(at.absoluteFilePath());
    return volume.isValid() && volume.isReady() ? volume.bytesAvailable() : -1;
}

// Empty when `bytes` fit on the folder's volume with a tenth of its free space left over;
// otherwise the refusal. A volume whose free space cannot be read is not refused.
QString room_problem(const QString& folder, qint64 bytes) {
    const qint64 free = free_space(folder);
    // With 1000 bytes free the limit is 900: 899 bytes pass and 900 are refused. An unknown size
    // (-1) passes.
    if (free < 0 || bytes < free - free / 10) return {};
    return QStringLiteral(
               "空き容量が不足しています: %1（展開に %2 バイト必要、空き %3 バイトの 90% "
               "まで使用可）")
        .arg(QDir::toNativeSeparators(folder))
        .arg(bytes)
        .arg(free);
}

// Adds the sizes stated in the archive's directory, so no member has to be read for the estimate.
qint64 declared_bytes(const util::ZipReader& zip) {
    qint64 total = 0;
    for (const util::ZipEntry& e : zip.entries()) total += e.size;
    return total;
}

// Each database member is copied out to a temporary folder and checked there, read-only;
// empty when all are sound, else the refusal naming the first that is not.
QString database_problem(const util::ZipReader& zip) {
    for (const QString& name : {QStringLiteral("tamblin.db"), QStringLiteral("varrow.db")}) {
        // A missing member is no problem at this point: the caller has already insisted on
        // tamblin.db, and varrow.db is optional.
        if (!zip.contains(name)) continue;
        qint64 size = 0;
        for (const util::ZipEntry& e : zip.entries())
            if (e.name == name) size = e.size;
        // The check needs room on the temporary volume, which may be another one than the staging
        // folder's, so it is measured separately.
        const QString room = room_problem(QDir::tempPath(), size);
        if (!room.isEmpty()) return room;
        const LockedFolder tmp(QDir::tempPath(), CHECK_WORK_PREFIX);
        const QString copy = QDir(tmp.path()).filePath(name);
        zip.extract_member(name, copy);
        QString outcome;
        // The statement and connection close at the end of this block, before the temporary folder
        // goes out of scope, so no open handle is left inside it.
        try {
            auto db = engine::_connect_readonly(copy);
            SQLite::Statement st(*db, "PRAGMA quick_check");
            // SQLite answers a sound database with the single row "ok", so the first row decides.
            // No row at all leaves the text empty and counts as damage.
            outcome =
                st.executeStep() ? QString::fromStdString(st.getColumn(0).getString()) : QString();
        } catch (const std::exception& e) {
            outcome = util::error_text(e);
        }
        // An exception's text lands in the same variable, so a file that cannot be opened is
        // refused like one that fails the check. The detail goes to the log; the user sees the
        // member's name.
        if (outcome != QLatin1String("ok")) {
            qCWarning(lcRestore).noquote()
                << QStringLiteral("バックアップ内のデータベースの検査: ") + name +
                       QStringLiteral(": ") + outcome;
            return QStringLiteral("バックアップ内のデータベースが壊れています: ") + name;
        }
    }
    return {};
}

// A staging folder named in the flag is removed only when it is a real folder directly in
// the staging root.
bool is_staging_folder(const QString& dir) {
    if (dir.isEmpty() || platform::is_link(dir) || !QFileInfo(dir).isDir()) return false;
    const QString parent = QFileInfo(QFileInfo(dir).canonicalFilePath()).path();
    // Both sides are resolved to real paths, so links and ".." in the recorded path do not matter.
    // With root R, R/x passes, while R itself and R/x/y do not.
    return parent == QFileInfo(staging_root()).canonicalFilePath();
}

void remove_staging(const QString& dir) {
    if (!exists(dir)) return;
    if (!is_staging_folder(dir)) {
        qCWarning(lcRestore).noquote()
            << QStringLiteral("staging フォルダではないため削除しません: ") + dir;
        return;
    }
    // The mark goes before the folder. If the removal is cut short, the rest has no mark and the
    // next clean-up takes it; the other order could leave a half-empty folder that still counts as
    // complete.
    QFile::remove(dir + STAGED_MARK_SUFFIX);
    QDir(dir).removeRecursively();
}

// Copies one file so that its content is on disk before the function returns. The later rename may
// then be relied on: a power cut cannot leave the new name pointing at unwritten data.
void copy_file_synced(const QString& source, const QString& dest) {
    if (!QDir().mkpath(QFileInfo(dest).path()))
        throw util::Error(QStringLiteral("cannot create folder for %1").arg(dest));
    // QFile::copy does not overwrite, so anything left at the destination has to go first.
    remove_path(dest);
    if (!QFile::copy(source, dest))
        throw util::Error(QStringLiteral("cannot copy %1 to %2").arg(source, dest));
    const QFileInfo info(source);
    QFile out(dest);
    // Opened for reading and writing without truncation, because setting the modification time
    // needs an open file. The copy thereby keeps the staged file's time.
    if (!out.open(QIODevice::ReadWrite | QIODevice::ExistingOnly) ||
        !out.setFileTime(info.lastModified(), QFileDevice::FileModificationTime))
        throw util::Error(QStringLiteral("%1: %2").arg(dest, out.errorString()));
    out.close();
    if (!platform::force_to_disk(dest))
        throw util::Error(QStringLiteral("cannot force %1 to disk").arg(dest));
    checkpoint();
}

void copy_tree_synced(const QString& source, const QString& dest) {
    if (!QDir().mkpath(dest)) throw util::Error(QStringLiteral("cannot create folder %1").arg(dest));
    QDirIterator it(source, QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System,
                    QDirIterator::Subdirectories);
    QStringList entries;
    while (it.hasNext()) entries << it.next();
    // Sorting puts a folder before its contents, "a" before "a/b", and the complete list is taken
    // before the first copy. Empty, hidden and system entries are included.
    entries.sort();
    const QDir base(source);
    for (const QString& e : entries) {
        const QString target = QDir(dest).filePath(base.relativeFilePath(e));
        if (QFileInfo(e).isDir()) {
            if (!QDir().mkpath(target))
                throw util::Error(QStringLiteral("cannot create folder %1").arg(target));
        } else {
            copy_file_synced(e, target);
        }
    }
}

// QFile::rename fails when the destination exists, so the caller must have set the old content
// aside. The folder is forced to disk before the next step relies on the move.
void rename_or_throw(const QString& from, const QString& to) {
    if (!QFile::rename(from, to))
        throw util::Error(QStringLiteral("cannot move %1 to %2").arg(from, to));
    platform::force_to_disk(QFileInfo(to).absolutePath());
    checkpoint();
}

// One thing put in place: a file, a tree, or a database companion that is only moved aside.
struct Item {
    int step = 0;          // index into the planned steps
    bool dir = false;
    bool companion = false;
    QString source;        // in the staging folder (empty for a companion)
    QString target;
    QString prepare_path;  // where the new content is written before the swap
    QString kept;          // where the old content goes at the swap
    QString new_path() const { return target + NEW_SUFFIX; }  // where it lies at its swap
    // Files and companions leave `kept` empty and use the fixed suffix. Trees carry a stamped name
    // chosen in make_plan, since their old copies stay after the restore.
    QString kept_path() const { return kept.isEmpty() ? target + KEPT_SUFFIX : kept; }
};

// The outcome of an application, kept in its journal until its audit event is written.
Json result_to_json(const RestoreResult& r) {
    // The restore id and the pending record are left out because the journal holds them beside
    // this object; recovery puts them back into the result.
    Json j = Json::object();
    j["success"] = r.success;
    Json steps = Json::array();
    for (const StepResult& s : r.steps) {
        Json e = Json::object();
        e["name"] = jstr(s.name);
        e["success"] = s.success;
        e["error"] = jstr(s.error);
        steps.push_back(e);
    }
    j["steps"] = steps;
    j["error"] = jstr(r.error);
    j["rolled_back"] = r.rolled_back;
    j["rollback_error"] = jstr(r.rollback_error);
    j["duration_sec"] = r.duration_sec;
    Json kept = Json::array();
    for (const QString& k : r.kept_folders) kept.push_back(jstr(k));
    j["kept_folders"] = kept;
    return j;
}

// Each field is required: a missing one throws, and recovery then treats the journal as
// unreadable.
RestoreResult result_from_json(const Json& j) {
    RestoreResult r;
    r.success = j.at("success").get<bool>();
    for (const auto& e : j.at("steps")) {
        StepResult s;
        s.name = qs(e.at("name").get<std::string>());
        s.success = e.at("success").get<bool>();
        s.error = qs(e.at("error").get<std::string>());
        r.steps.push_back(s);
    }
    r.error = qs(j.at("error").get<std::string>());
    r.rolled_back = j.at("rolled_back").get<bool>();
    r.rollback_error = qs(j.at("rollback_error").get<std::string>());
    r.duration_sec = j.at("duration_sec").get<double>();
    for (const auto& k : j.at("kept_folders")) r.kept_folders << qs(k.get<std::string>());
    return r;
}

// The phase decides what a later start does: "prepare" and "swap" are rolled back, "committed" is
// finished forward, and "concluded" has its stored outcome reported again. While swapping, had_old
// is as long as `done` or one longer, and that extra entry is the item whose renames may be half
// done.
struct Journal {
    // "prepare", "swap", "committed", then "concluded" (the outcome is final; the journal stays
    // until the audit event is written)
    QString phase;
    QString restore_id;
    PendingRestore pending;
    QStringList steps;
    std::vector<Item> items;  // in swap order
    int done = 0;             // items fully in place
    std::vector<bool> had_old;  // per item begun: the target existed before its swap
    Json result = Json::object();  // once concluded

    Json to_json() const {
        Json j = Json::object();
        j["phase"] = jstr(phase);
        j["restore_id"] = jstr(restore_id);
        j["pending"] = pending.to_json();
        Json s = Json::array();
        for (const QString& n : steps) s.push_back(jstr(n));
        j["steps"] = s;
        Json list = Json::array();
        // The source path is not stored: after an interruption the items are rolled back or
        // cleaned up, and no new copies are made from staging.
        for (const Item& i : items) {
            Json e = Json::object();
            e["step"] = i.step;
            e["dir"] = i.dir;
            e["companion"] = i.companion;
            e["target"] = jstr(i.target);
            e["prepare_path"] = jstr(i.prepare_path);
            e["kept"] = jstr(i.kept);
            list.push_back(e);
        }
        j["items"] = list;
        j["done"] = done;
        Json h = Json::array();
        for (bool b : had_old) h.push_back(b);
        j["had_old"] = h;
        j["result"] = result;
        return j;
    }
    static Journal from_json(const Json& j) {
        Journal out;
        out.phase = qs(j.at("phase").get<std::string>());
        out.restore_id = qs(j.at("restore_id").get<std::string>());
        out.pending = PendingRestore::from_json(j.at("pending"));
        for (const auto& s : j.at("steps")) out.steps << qs(s.get<std::string>());
        for (const auto& e : j.at("items")) {
            Item i;
            i.step = e.at("step").get<int>();
            i.dir = e.at("dir").get<bool>();
            i.companion = e.at("companion").get<bool>();
            i.target = qs(e.at("target").get<std::string>());
            i.prepare_path = qs(e.at("prepare_path").get<std::string>());
            i.kept = qs(e.at("kept").get<std::string>());
            out.items.push_back(i);
        }
        out.done = j.at("done").get<int>();
        for (const auto& b : j.at("had_old")) out.had_old.push_back(b.get<bool>());
        if (j.contains("result")) out.result = j["result"];
        return out;
    }
};

QString journal_path() { return QDir(restore_home()).filePath(JOURNAL_NAME); }

// Callers save before the step that the entry announces, so the disk is never ahead of the journal
// by more than one item.
void save_journal(const Journal& j) {
    write_json_file(journal_path(), j.to_json());
    checkpoint();
}

// Puts back what the items replaced, newest first. Safe to run again after an interruption:
// each item is judged by what is on disk and by whether its target existed before.
void roll_back(const Journal& j) {
    const int begun = static_cast<int>(j.had_old.size());
    // Newest first matters for nesting: a file swapped in inside a replaced tree is put back
    // before the tree around it is.
    for (int k = begun - 1; k >= 0; --k) {
        const Item& item = j.items[static_cast<size_t>(k)];
        const bool had_old = j.had_old[static_cast<size_t>(k)];
        // With three items begun and done at 2, k = 2 is uncertain and is judged by the disk; 1
        // and 0 are known to be in place.
        const bool current = k >= j.done;  // begun, not known to be finished
        const auto fail = [&]() {
            throw util::Error(
                (item.dir ? QStringLiteral("ロールバック失敗 (dir): ") : QStringLiteral("ロールバック失敗 (file): ")) +
                item.target);
        };
        // A companion has no new content, so undoing it just means bringing the kept file back.
        // The target is cleared first because the rename does not overwrite.
        if (item.companion) {
            if (had_old && exists(item.kept_path())) {
                if (!remove_path(item.target) || !QFile::rename(item.kept_path(), item.target)) fail();
            }
            continue;
        }
        // The new content still waiting beside the target: it never went in.
        const bool went_in = !(current && exists(item.new_path()));
        // Three cases for an interrupted item. Stopped before the first rename, there is no kept
        // copy and nothing is done. Stopped between the two, the new content still waits and the
        // target is absent, so the kept copy moves back. Stopped after both, the new content is
        // removed first and then the kept copy returns.
        if (had_old) {
            if (!exists(item.kept_path())) continue;  // the old content is in place already
            if (went_in && !remove_path(item.target)) fail();
            if (exists(item.target)) continue;  // set aside never happened
            if (!QFile::rename(item.kept_path(), item.target)) fail();
        } else if (went_in) {
            // There was nothing here before, so undoing means removing the new content.
            if (!remove_path(item.target)) fail();
        }
        // Each item is made durable before the next older one is touched, which keeps the
        // newest-first order true after a power cut too.
        platform::force_to_disk(QFileInfo(item.target).absolutePath());
    }
}

void remove_leftovers(const Journal& j) {
    for (const Item& item : j.items) {
        if (item.companion) continue;
        // Both places are tried because content for a nested target starts inside the outer tree's
        // new copy and comes to lie beside its target once that tree is swapped. For other items
        // the two paths are the same.
        remove_path(item.new_path());
        remove_path(item.prepare_path);
    }
}

// The kept copies of files go once the restore is in place (the automatic backup holds them);
// replaced trees stay, since nothing else holds the files added after the backup. Errors of
// removing kept copies, the staging folder and the flag are ignored.
void remove_kept_copies(const Journal& j) {
    try {
        for (size_t k = 0; k < j.items.size(); ++k) {
            // Companions count as files here, so the old -wal, -shm and -journal go too. Items
            // that replaced nothing have no kept copy of this restore and are passed over.
            if (!j.items[k].dir && k < j.had_old.size() && j.had_old[k])
                remove_path(j.items[k].kept_path());
            checkpoint();
        }
    } catch (...) {
    }
}

// Lists where replaced trees now lie, so the user can be told. A tree whose target did not exist
// before is left out.
QStringList kept_trees(const Journal& j) {
    QStringList out;
    for (size_t k = 0; k < j.items.size() && k < j.had_old.size(); ++k)
        if (j.items[k].dir && j.had_old[k] && exists(j.items[k].kept_path()))
            out << j.items[k].kept_path();
    return out;
}

// "<root>.replaced-<yyyymmddhhmmss>", with a number after it when that name is taken.
QString kept_tree_path(const QString& target, const QString& stamp) {
    const QString base = target + KEPT_TREE_INFIX + stamp;
    QString candidate = base;
    // The first repeat gets "-2": base, then base-2, then base-3.
    for (int n = 2; exists(candidate); ++n) candidate = base + QStringLiteral("-%1").arg(n);
    return candidate;
}

// The steps of a pending restore, each with what it puts in place; a step that cannot run
// ends the plan with its failure (later steps are not planned).
struct Plan {
    std::vector<StepResult> steps;
    std::vector<Item> items;
    QString error;
};

// Reads the disk but changes nothing. Steps are in reporting order and items in swap order;
// item.step ties the two together, so a failing swap can be shown under its step.
Plan make_plan(const PendingRestore& p, const QString& stamp) {
    Plan plan;
    const QDir staging(p.staging_dir);
    // One candidate for the plan. If it cannot run, a required one ends the plan with an error,
    // while an optional one counts as done with skip_text as its remark.
    struct Def {
        QString name;
        bool dir;
        QString staged;
        QString target;
        bool required;
        QString skip_text;
    };
    std::vector<Def> defs = {
        {QStringLiteral("tamblin.db"), false, QStringLiteral("tamblin.db"), p.target_paths.tamblin_db, true, {}},
        {QStringLiteral("varrow.db"), false, QStringLiteral("varrow.db"), p.target_paths.varrow_db, false,
         QStringLiteral("ZIP に含まれていないためスキップ")},
        {QStringLiteral("tamblin_config.yaml"), false, QStringLiteral("tamblin_config.yaml"),
         p.target_paths.config_yaml, true, {}},
    };
    // Trees are replaced when the user asked for it and the backup is a full one; otherwise no
    // storage step is listed at all.
    if (p.include_storage && p.mode == MODE_FULL) {
        const QString skip = QStringLiteral("ZIP / cfg に対象が無いためスキップ");
        defs.push_back({STEP_GENERAL, true, QStringLiteral("storage/general"),
                        p.target_paths.storage_general, false, skip});
        defs.push_back({STEP_LEGAL, true, QStringLiteral("storage/confidential"),
                        p.target_paths.storage_legal_only, false, skip});
    }
    std::vector<Item> files, dirs;
    for (const Def& d : defs) {
        StepResult step;
        step.name = d.name;
        const QString source = staging.filePath(d.staged);
        // The kind has to match as well: a file lying where a folder is expected counts as absent.
        const bool present = d.dir ? QFileInfo(source).isDir() : QFileInfo(source).isFile();
        if (!present || d.target.isEmpty()) {
            if (d.required) {
                step.error = !present ? QStringLiteral("staging に ") + d.name + QStringLiteral(" がありません")
                                      : QStringLiteral("復元先が記録されていません: ") + d.name;
                plan.error = step.error;
                plan.steps.push_back(step);
                // The failing step is therefore the last in the list, which apply_pending_restore
                // uses to find it.
                break;
            }
            step.success = true;
            step.error = d.skip_text;
            plan.steps.push_back(step);
            continue;
        }
        const int index = static_cast<int>(plan.steps.size());
        plan.steps.push_back(step);
        Item item;
        item.step = index;
        item.dir = d.dir;
        item.source = source;
        // The nesting test below compares paths as text, so they must be absolute and free of ".."
        // and doubled separators.
        item.target = QDir::cleanPath(QFileInfo(d.target).absoluteFilePath());
        if (d.dir) {
            // The name is fixed now and goes into the journal, so a rollback at a later start
            // looks in the right place.
            item.kept = kept_tree_path(item.target, stamp);
            dirs.push_back(item);
            continue;
        }
        // A database goes with its companions: the old ones are set aside before it goes in.
        if (d.name != QLatin1String("tamblin_config.yaml"))
            for (const QString& suffix : {QStringLiteral("-wal"), QStringLiteral("-shm"), QStringLiteral("-journal")}) {
                // SQLite could apply a leftover -wal or -journal of the old database to the new
                // one. Companions that exist are queued ahead of their database, so they are out
                // of the way when it lands.
                Item c;
                c.step = index;
                c.companion = true;
                c.target = item.target + suffix;
                if (exists(c.target)) files.push_back(c);
            }
        files.push_back(item);
    }
    // Trees go first, outer before inner, then the files: the databases land last, so their
    // consistent copies win over anything a tree carried.
    std::stable_sort(dirs.begin(), dirs.end(),
                     [](const Item& a, const Item& b) { return a.target.size() < b.target.size(); });
    // An enclosing path is shorter than what lies in it, so sorting by length puts outer trees
    // first.
    plan.items = dirs;
    plan.items.insert(plan.items.end(), files.begin(), files.end());
    // New content inside a tree that is replaced earlier is written into that tree's new copy,
    // so the swap of the tree brings it beside its target.
    for (size_t k = 0; k < plan.items.size(); ++k) {
        Item& item = plan.items[k];
        item.prepare_path = item.new_path();
        // The search runs backwards through trees sorted by length, so the first hit is the
        // innermost enclosing one. For tree /d and file /d/in/a, the copy is written to
        // /d.restore-new/in/a.restore-new; once the tree is swapped it lies at
        // /d/in/a.restore-new, just where new_path() expects it.
        for (size_t o = k; o-- > 0;) {
            const Item& outer = plan.items[o];
            // The added slash keeps /data2 from being taken for a path inside /data.
            if (outer.dir && item.target.startsWith(outer.target + u'/')) {
                item.prepare_path = outer.prepare_path + item.new_path().mid(outer.target.size());
                break;
            }
        }
    }
    return plan;
}

// The flag goes only while it still names this application's staging folder: a restore staged
// later is left for the following start.
void finish_files(const PendingRestore& p) {
    // The outcome is settled by the time this runs, so a failed clean-up is swallowed and does not
    // alter it.
    try {
        remove_staging(p.staging_dir);
        const QString flag = get_flag_path();
        if (QFileInfo::exists(flag)) {
            QString named;
            try {
                named = PendingRestore::from_json(read_json_file(flag)).staging_dir;
            } catch (const std::exception&) {
                named = p.staging_dir;  // unreadable: it would be dropped at the next start anyway
            }
            if (named == p.staging_dir) QFile::remove(flag);
        }
        checkpoint();
    } catch (...) {
    }
}

// Rolls back when asked, records the final outcome in the journal, then removes the staging
// folder and the flag, so a restore is attempted once. The journal stays until the audit event
// is written; after a failed rollback it keeps its phase, so the next start tries again.
void conclude(Journal& j, RestoreResult& r, bool roll, const QElapsedTimer& clock) {
    if (roll) {
        try {
            // The order matters: roll_back looks for waiting new content to tell how far a swap
            // came, so that content may be removed only afterwards.
            roll_back(j);
            remove_leftovers(j);
            r.rolled_back = true;
        } catch (const std::exception& e) {
            r.rollback_error = util::error_text(e);
            qCCritical(lcRestore).noquote() << QStringLiteral("ロールバックも失敗\n") + r.rollback_error;
        }
    }
    // After a rollback the old trees are back under their own names, so no kept folders are
    // reported.
    r.kept_folders = r.success ? kept_trees(j) : QStringList();
    r.restore_id = j.restore_id;
    // The clock belongs to the current call, so after an interruption the time of the earlier run
    // is not included.
    r.duration_sec = static_cast<double>(clock.nsecsElapsed()) / 1e9;
    if (r.rollback_error.isEmpty()) {
        j.phase = QStringLiteral("concluded");
        j.result = result_to_json(r);
        try {
            save_journal(j);
        } catch (const std::exception& e) {
            // The journal keeps its earlier phase; the next start finishes the same way.
            qCWarning(lcRestore).noquote()
                << QStringLiteral("復元の進行記録を更新できません: ") + util::error_text(e);
        }
    }
    // Runs after a failed rollback too: another try needs the journal and the kept copies, not the
    // staged ones.
    finish_files(j.pending);
}

// Starts from the pessimistic view that each step was interrupted. Recovery clears these errors
// when the journal shows a commit; otherwise they stand beside the rollback's outcome.
RestoreResult interrupted_result(const Journal& j) {
    RestoreResult r;
    r.pending = j.pending;
    for (const QString& name : j.steps) {
        StepResult s;
        s.name = name;
        s.error = QStringLiteral("中断");
        r.steps.push_back(s);
    }
    r.error = QStringLiteral("前回の復元は完了前に中断されました");
    return r;
}

}  // namespace

// ---- records ----

Json PendingRestore::to_json() const {
    Json j = Json::object();
    j["schema_version"] = schema_version;
    j["scheduled_at"] = jstr(scheduled_at);
    j["scheduled_by_login_id"] = jstr(scheduled_by_login_id);
    j["scheduled_by_user_id"] = scheduled_by_user_id ? Json(*scheduled_by_user_id) : Json(nullptr);
    j["source_zip"] = jstr(source_zip);
    j["staging_dir"] = jstr(staging_dir);
    j["mode"] = jstr(mode);
    j["include_storage"] = include_storage;
    j["auto_backup_path"] = jstr(auto_backup_path);
    j["manifest"] = manifest;
    Json t = Json::object();
    t["tamblin_db"] = jstr(target_paths.tamblin_db);
    t["varrow_db"] = jstr(target_paths.varrow_db);
    t["config_yaml"] = jstr(target_paths.config_yaml);
    t["storage_general"] = jstr(target_paths.storage_general);
    t["storage_legal_only"] = jstr(target_paths.storage_legal_only);
    j["target_paths"] = t;
    return j;
}

// Missing and null fields keep their defaults, but a value of the wrong type throws, and
// check_pending_restore then drops the flag.
PendingRestore PendingRestore::from_json(const Json& j) {
    if (!j.is_object()) throw util::Error(QStringLiteral("restore record is not an object"));
    PendingRestore p;
    const auto text = [&](const Json& o, const char* key) {
        return o.contains(key) && !o[key].is_null() ? qs(o[key].get<std::string>()) : QString();
    };
    if (j.contains("schema_version")) p.schema_version = j["schema_version"].get<int>();
    p.scheduled_at = text(j, "scheduled_at");
    p.scheduled_by_login_id = text(j, "scheduled_by_login_id");
    if (j.contains("scheduled_by_user_id") && !j["scheduled_by_user_id"].is_null())
        p.scheduled_by_user_id = j["scheduled_by_user_id"].get<qint64>();
    p.source_zip = text(j, "source_zip");
    p.staging_dir = text(j, "staging_dir");
    p.mode = text(j, "mode");
    if (j.contains("include_storage")) p.include_storage = j["include_storage"].get<bool>();
    p.auto_backup_path = text(j, "auto_backup_path");
    if (j.contains("manifest") && j["manifest"].is_object()) p.manifest = j["manifest"];
    if (j.contains("target_paths")) {
        const Json& t = j["target_paths"];
        if (!t.is_object()) throw util::Error(QStringLiteral("target_paths is not an object"));
        p.target_paths.tamblin_db = text(t, "tamblin_db");
        p.target_paths.varrow_db = text(t, "varrow_db");
        p.target_paths.config_yaml = text(t, "config_yaml");
        p.target_paths.storage_general = text(t, "storage_general");
        p.target_paths.storage_legal_only = text(t, "storage_legal_only");
    }
    return p;
}

// Skipped optional steps are included, since they count as successful. Steps after a failing one
// were cut from the list, so they appear neither here nor among the failed ones.
QStringList RestoreResult::completed_step_names() const {
    QStringList out;
    for (const auto& s : steps)
        if (s.success) out << s.name;
    return out;
}

QStringList RestoreResult::failed_step_names() const {
    QStringList out;
    for (const auto& s : steps)
        if (!s.success) out << s.name;
    return out;
}

// ---- places ----

QString restore_home() { return g_home_override.isEmpty() ? _app_dir() : g_home_override; }
QString get_flag_path() { return QDir(restore_home()).filePath(FLAG_NAME); }
void set_restore_home_for_tests(const QString& dir) { g_home_override = dir; }
void set_apply_checkpoint_for_tests(std::function<void()> checkpoint) {
    g_checkpoint = std::move(checkpoint);
}
void set_free_space_probe_for_tests(std::function<qint64(const QString&)> probe) {
    g_free_space_probe = std::move(probe);
}

// ---- checking an archive ----

ValidationResult validate_backup_zip(const QString& zip_path) {
    return validate_backup_zip(zip_path, util::ZipLimits{});
}

// Runs from cheap to costly: the archive's directory, then damage, manifest, required members and
// finally the databases, which must be unpacked for their check. Most refusals end the check at
// once; `valid` becomes true after the last test. Warnings do not stop a restore.
ValidationResult validate_backup_zip(const QString& zip_path, const util::ZipLimits& limits) {
    ValidationResult r;
    const auto refuse = [&](const QString& error) {
        r.errors << error;
        return r;
    };
    try {
        if (!QFileInfo(zip_path).isFile())
            return refuse(QStringLiteral("ファイルが存在しません: ") + zip_path);
        // Held by pointer because it is built inside the inner try and used after it.
        std::unique_ptr<util::ZipReader> zip;
        try {
            zip = std::make_unique<util::ZipReader>(zip_path);
        } catch (const util::ZipError& e) {
            // Two kinds of failure get a text of their own; any other is passed to the outer
            // handler, which reports it as an exception during checking.
            if (e.kind() == util::ZipError::Kind::NotAnArchive)
                return refuse(QStringLiteral("ZIP として開けません"));
            if (e.kind() == util::ZipError::Kind::DuplicateName) return refuse(e.message());
            throw;
        }
        // Names and sizes come from the directory: refused before any member is read.
        const QString unsafe = zip->check_members(limits);
        if (!unsafe.isEmpty()) return refuse(unsafe);
        const QString damaged = zip->first_damaged_member();
        if (!damaged.isEmpty()) return refuse(QStringLiteral("ZIP 内に壊れたファイル: ") + damaged);
        if (!zip->contains(QStringLiteral("manifest.json")))
            return refuse(QStringLiteral("manifest.json が含まれていません"));
        Json manifest;
        try {
            manifest = Json::parse(zip->read(QStringLiteral("manifest.json"), MANIFEST_MAX_BYTES).toStdString());
        } catch (const std::exception& e) {
            return refuse(QStringLiteral("manifest.json の解析失敗: ") + util::error_text(e));
        }
        // Stored before the tests on it, so a refused result still shows what the manifest
        // contained.
        r.manifest = manifest;
        if (!manifest.is_object())
            throw util::Error(QStringLiteral("manifest.json の最上位がオブジェクトではありません"));
        const Json version = manifest.contains("schema_version") ? manifest["schema_version"] : Json(nullptr);
        // The type is tested before the value is fetched: the text "1" or the number 1.0 is
        // refused as unsupported and does not raise an error.
        if (!version.is_number_integer() || version.get<qint64>() != _MANIFEST_SCHEMA_VERSION)
            return refuse(QStringLiteral("未対応の schema_version: ") + json_value_text(version) +
                          QStringLiteral("（このアプリは 1 のみ対応）"));
        const Json mode = manifest.contains("mode") ? manifest["mode"] : Json(nullptr);
        const QString mode_text = json_value_text(mode);
        if (!mode.is_string() || (mode_text != MODE_LIGHT && mode_text != MODE_FULL))
            return refuse(QStringLiteral("不正なモード: ") + mode_text);
        if (!zip->contains(QStringLiteral("tamblin.db")))
            r.errors << QStringLiteral("tamblin.db が含まれていません");
        if (!zip->contains(QStringLiteral("tamblin_config.yaml")))
            r.errors << QStringLiteral("tamblin_config.yaml が含まれていません");
        // Both required members are looked for before returning, so the user learns of two missing
        // files at once.
        if (!r.errors.isEmpty()) return r;
        const QString unsound = database_problem(*zip);
        if (!unsound.isEmpty()) return refuse(unsound);

        const QString backup_version =
            manifest.contains("app_version") ? json_value_text(manifest["app_version"]) : QString();
        const QString current = S::APP_VERSION;
        // Just the part before the first dot counts: 2.3 against 2.9 says nothing, 2.9 against 3.0
        // gives a warning. An empty or "unknown" version is not compared.
        if (!backup_version.isEmpty() && !current.isEmpty() && current != QLatin1String("unknown") &&
            backup_version.section(u'.', 0, 0) != current.section(u'.', 0, 0))
            r.warnings << QStringLiteral("アプリのメジャーバージョンが異なります: バックアップ=") +
                              backup_version + QStringLiteral(" / 現在=") + current;
        if (mode_text == MODE_FULL && manifest.contains("files") && manifest["files"].is_object()) {
            const Json& files = manifest["files"];
            // A tree counts as declared when its "included" is exactly true; a missing or
            // differently typed entry gives no warning.
            const auto declared = [&](const char* key) {
                return files.contains(key) && files[key].is_object() && files[key].contains("included") &&
                       files[key]["included"] == true;
            };
            const auto has_prefix = [&](const QString& prefix) {
                for (const auto& e : zip->entries())
                    if (e.name.startsWith(prefix)) return true;
                return false;
            };
            if (declared("storage_general") && !has_prefix(QStringLiteral("storage/general/")))
                r.warnings << QStringLiteral(
                    "manifest は storage_general を含むと宣言していますが、ZIP 内に見つかりません");
            if (declared("storage_legal_only") && !has_prefix(QStringLiteral("storage/confidential/")))
                r.warnings << QStringLiteral(
                    "manifest は storage_legal_only を含むと宣言していますが、ZIP 内に見つかりません");
        }
        r.valid = true;
    } catch (const std::exception& e) {
        r.valid = false;
        r.errors << QStringLiteral("検証中の例外: ") + util::error_text(e);
    }
    return r;
}

// ---- stage A ----

PendingRestore create_restore_pending(const AppConfig& cfg, const QString& source_zip,
                                      bool include_storage, const QString& scheduled_by_login_id,
                                      std::optional<qint64> scheduled_by_user_id,
                                      const ProgressCallback& progress_callback) {
    // The live databases, configuration and storage are not replaced in this stage. Whatever fails
    // on the way, the flag is the last thing written, so no restore is scheduled until all the
    // rest is in place. The automatic backup stays even when a later step fails.
    report_progress(progress_callback, QStringLiteral("バックアップを検証中…"));
    const ValidationResult check = validate_backup_zip(source_zip);
    if (!check.valid)
        throw InvalidArgument(QStringLiteral("バックアップ ZIP の検証に失敗しました:\n") +
                              check.errors.join(u'\n'));

    // The room is measured before anything is written, the automatic backup included.
    const QString root = staging_root();
    const qint64 needed = declared_bytes(util::ZipReader(source_zip));
    // Used twice because the backup in between may have eaten into the room that the first
    // measurement found.
    const auto refuse_without_room = [&]() {
        const QString room = room_problem(root, needed);
        if (!room.isEmpty())
            throw InvalidArgument(QStringLiteral("バックアップ ZIP を展開できません:\n") + room);
    };
    refuse_without_room();

    const QDateTime now = QDateTime::currentDateTime();
    // The same stamp names the automatic backup and the staging folder, which shows later that
    // they belong together.
    const QString stamp = now.toString(QStringLiteral("yyyyMMdd_HHmmss"));
    const QDir home(restore_home());

    report_progress(progress_callback, QStringLiteral("復元前の自動バックアップを作成中…"));
    const QString backups = home.filePath(AUTO_BACKUP_DIR);
    if (!QDir().mkpath(backups))
        throw util::Error(QStringLiteral("自動バックアップの作成に失敗: ") +
                          QStringLiteral("cannot create folder %1").arg(backups));
    // A light backup is taken even when a full archive is to be restored. Without it nothing is
    // staged.
    const BackupResult auto_backup =
        create_backup(cfg, MODE_LIGHT,
                      QDir(backups).filePath(QStringLiteral("pre_restore_") + stamp + QStringLiteral(".zip")),
                      scheduled_by_login_id, scheduled_by_user_id);
    if (!auto_backup.success)
        throw util::Error(QStringLiteral("自動バックアップの作成に失敗: ") + auto_backup.error);

    report_progress(progress_callback, QStringLiteral("バックアップを展開中…"));
    refuse_without_room();  // again, now that the automatic backup took its share
    const QString staging = QDir(root).filePath(stamp);
    const QString mark = staging + STAGED_MARK_SUFFIX;
    // Held while the folder fills, so a start-up clean-up elsewhere leaves it alone.
    const auto lock = make_folder_lock(staging);
    try {
        if (!QDir().mkpath(root)) throw util::Error(QStringLiteral("cannot create folder %1").arg(root));
        // Zero means no waiting: if another process holds this folder, staging fails at once.
        if (!lock->tryLock(0)) throw util::Error(QStringLiteral("cannot lock %1").arg(staging));
        if (exists(staging)) {
            // An old mark must go before the folder is filled again, or it would vouch for a
            // half-unpacked one.
            QFile::remove(mark);
            if (!is_staging_folder(staging) || !QDir(staging).removeRecursively())
                throw util::Error(QStringLiteral("cannot remove %1").arg(staging));
        }
        if (!QDir().mkpath(staging)) throw util::Error(QStringLiteral("cannot create folder %1").arg(staging));
        util::ZipReader(source_zip).extract_all(staging, util::ZipLimits{});
        checkpoint();
        // Only its existence counts, so the content is an empty object. It comes after the
        // extraction has ended without error.
        write_json_file(mark, Json::object());
    } catch (const std::exception& e) {
        if (is_staging_folder(staging)) QDir(staging).removeRecursively();
        throw util::Error(QStringLiteral("staging への展開失敗: ") + util::error_text(e));
    }

    report_progress(progress_callback, QStringLiteral("復元予約を書き込み中…"));
    PendingRestore p;
    p.scheduled_at = local_iso_now();
    p.scheduled_by_login_id = scheduled_by_login_id;
    p.scheduled_by_user_id = scheduled_by_user_id;
    p.source_zip = source_zip;
    p.staging_dir = staging;
    p.mode = json_value_text(check.manifest["mode"]);
    p.include_storage = include_storage;
    p.auto_backup_path = auto_backup.target_path;
    p.manifest = check.manifest;
    // Targets are resolved now and stored, because the configuration file is itself among the
    // things to be replaced. The later stage takes its paths from this record alone.
    p.target_paths.tamblin_db = cfg.resolved_db_path();
    p.target_paths.varrow_db = cfg.resolved_varrow_db_path();
    p.target_paths.config_yaml = _loaded_config_path().isEmpty()
                                     ? QDir(_app_dir()).filePath(QStringLiteral("tamblin_config.yaml"))
                                     : _loaded_config_path();
    p.target_paths.storage_general = resolve_path(cfg.storage_root_general);
    p.target_paths.storage_legal_only = resolve_path(cfg.storage_root_legal_only);
    try {
        // From this write on, the restore is pending and the next start will find it.
        write_json_file(get_flag_path(), p.to_json());
    } catch (const std::exception&) {
        // The staging folder is marked complete, so the start-up clean-up would leave it alone; it
        // has to be removed here when no flag points to it.
        QFile::remove(mark);
        QDir(staging).removeRecursively();
        throw;
    }
    qCInfo(lcRestore).noquote() << QStringLiteral("復元予約完了: source=") + source_zip +
                                       QStringLiteral(", staging=") + staging;
    return p;
}

// Spares folders that carry the completion mark, as they may belong to a pending restore, and
// folders whose lock is held because they are still being filled.
int remove_unfinished_staging() {
    const QString root = staging_root();
    return remove_unheld_folders(
        root, QString(),
        [&](const QString& name) {
            return QFileInfo::exists(QDir(root).filePath(name) + STAGED_MARK_SUFFIX);
        },
        lcRestore());
}

// ---- stage B ----

std::optional<PendingRestore> check_pending_restore() {
    const QString flag = get_flag_path();
    if (!QFileInfo::exists(flag)) return std::nullopt;
    try {
        return PendingRestore::from_json(read_json_file(flag));
    } catch (const std::exception& e) {
        qCWarning(lcRestore).noquote() << QStringLiteral("restore_pending.json の解析に失敗しました: ") +
                                              util::error_text(e) +
                                              QStringLiteral(" （削除して通常起動します）");
        // A flag that cannot be read would fail in the same way at each start, so it is dropped
        // and the start goes on normally.
        QFile::remove(flag);
        return std::nullopt;
    }
}

bool cancel_pending_restore() {
    const auto pending = check_pending_restore();
    if (!pending) return false;
    // The folder goes before the flag. If this is cut short in between, the flag names a missing
    // folder, and applying it ends with an error that removes the flag too.
    remove_staging(pending->staging_dir);
    QFile::remove(get_flag_path());
    return true;
}

// Works in three phases, each journaled before it begins: copy everything beside its target, swap
// item by item, then commit. A failure before the commit undoes the whole restore. Errors are
// reported in the result, not thrown, and every path out goes through conclude.
RestoreResult apply_pending_restore(const PendingRestore& pending) {
    QElapsedTimer clock;
    clock.start();
    RestoreResult result;
    result.pending = pending;
    Journal journal;
    // Ties the journal to its audit event, so that the same application is not logged twice.
    journal.restore_id = QUuid::createUuid().toString(QUuid::WithoutBraces);
    journal.pending = pending;
    // Nothing was planned, so there is nothing to roll back. The failure still gets a concluded
    // journal and so reaches the audit log.
    if (!QFileInfo(pending.staging_dir).isDir() || !is_staging_folder(pending.staging_dir)) {
        result.error = QStringLiteral("staging ディレクトリが存在しません: ") + pending.staging_dir;
        conclude(journal, result, false, clock);
        return result;
    }

    Plan plan =
        make_plan(pending, QDateTime::currentDateTime().toString(QStringLiteral("yyyyMMddHHmmss")));
    journal.phase = QStringLiteral("prepare");
    for (const auto& s : plan.steps) journal.steps << s.name;
    journal.items = plan.items;
    result.steps = plan.steps;

    int failed_step = -1;
    QString failure = plan.error;
    // A failed plan ends with the step that failed: with three steps listed, the index is 2.
    // Neither copying nor swapping is then started.
    if (!failure.isEmpty()) failed_step = static_cast<int>(plan.steps.size()) - 1;
    try {
        if (failure.isEmpty()) {
            // Saved before the first copy, so that a start after a kill knows which partial copies
            // to remove.
            save_journal(journal);
            // New content goes beside each target first; nothing is replaced yet.
            for (const Item& item : journal.items) {
                if (item.companion) continue;
                try {
                    // The swap's rename would fail on an older kept copy, and a rollback would
                    // mistake it for the content just replaced. Trees have an unused name and need
                    // no such removal.
                    if (!item.dir)
                        remove_path(item.kept_path());  // an older kept copy of that name
                    if (item.dir) {
                        // Clearing an old partial tree keeps its files out of the new copy. Outer
                        // trees come first in the list, so this cannot delete nested content that
                        // was already prepared.
                        remove_path(item.prepare_path);
                        copy_tree_synced(item.source, item.prepare_path);
                    } else {
                        copy_file_synced(item.source, item.prepare_path);
                    }
                } catch (const std::exception& e) {
                    failed_step = item.step;
                    failure = util::error_text(e);
                    break;
                }
            }
        }
        if (failure.isEmpty()) {
            // Reached when all new content is on disk; from here on targets are changed.
            journal.phase = QStringLiteral("swap");
            save_journal(journal);
            for (size_t k = 0; k < journal.items.size(); ++k) {
                const Item& item = journal.items[k];
                // Asked now and not at planning, because an earlier tree swap may have carried the
                // old file away or brought in another one.
                const bool had_old = exists(item.target);
                journal.had_old.push_back(had_old);
                // Saved before the renames: a later start must know that this item was begun and
                // whether something was there before.
                save_journal(journal);
                try {
                    // The parent folder may be missing, for one when the target did not exist
                    // before.
                    if (!item.companion && !QDir().mkpath(QFileInfo(item.target).path()))
                        throw util::Error(QStringLiteral("cannot create folder for %1").arg(item.target));
                    // Between the two renames the target is absent for a moment; roll_back
                    // recognises that state by the kept copy and the waiting new content.
                    if (had_old) rename_or_throw(item.target, item.kept_path());
                    if (!item.companion) rename_or_throw(item.new_path(), item.target);
                } catch (const std::exception& e) {
                    failed_step = item.step;
                    failure = util::error_text(e);
                    break;
                }
                // Recorded with the next item (or the commit): until then the swap is judged
                // by what is on disk.
                journal.done = static_cast<int>(k) + 1;
            }
        }
        if (failure.isEmpty()) {
            // The point of no return: once this is saved, an interrupted start finishes the
            // clean-up and does not roll back. If saving throws, the restore is undone like any
            // other failure.
            journal.phase = QStringLiteral("committed");
            save_journal(journal);
            for (auto& s : result.steps) s.success = true;
            result.success = true;
            // The kept copies may go only after the commit is on disk, since a rollback depends on
            // them.
            remove_kept_copies(journal);
        }
    } catch (const std::exception& e) {
        // The journal could not be written: nothing more is changed.
        if (failure.isEmpty()) failure = util::error_text(e);
    }

    if (!result.success) {
        // A journal that could not be written belongs to no step, so its error is shown on the
        // first.
        if (failed_step < 0) failed_step = 0;
        // Steps after the failing one are dropped from the report: with index 1 of three, two
        // entries remain, the first marked done and the second carrying the error.
        result.steps.resize(static_cast<size_t>(failed_step) + 1);
        for (int k = 0; k < failed_step; ++k) result.steps[static_cast<size_t>(k)].success = true;
        result.steps[static_cast<size_t>(failed_step)].success = false;
        result.steps[static_cast<size_t>(failed_step)].error = failure;
        result.error = failure;
    }
    conclude(journal, result, !result.success, clock);
    return result;
}

// Meant for a start, before any pending restore is applied. Gives nothing when no journal exists
// or it cannot be read; an unreadable one stays on disk. Otherwise the result is to be passed to
// record_restore_applied, which removes the journal.
std::optional<RestoreResult> recover_interrupted_restore() {
    const QString path = journal_path();
    if (!QFileInfo::exists(path)) return std::nullopt;
    QElapsedTimer clock;
    clock.start();
    Journal j;
    try {
        j = Journal::from_json(read_json_file(path));
    } catch (const std::exception& e) {
        qCCritical(lcRestore).noquote()
            << QStringLiteral("復元の進行記録を読み取れません: ") + path + u'\n' + util::error_text(e);
        return std::nullopt;
    }
    if (j.phase == QLatin1String("concluded")) {
        // Ended, but its audit event may not have been written: the same outcome again.
        RestoreResult r;
        try {
            r = result_from_json(j.result);
        } catch (const std::exception& e) {
            qCCritical(lcRestore).noquote() << QStringLiteral("復元の進行記録を読み取れません: ") +
                                                   path + u'\n' + util::error_text(e);
            return std::nullopt;
        }
        r.pending = j.pending;
        r.restore_id = j.restore_id;
        // The earlier run may have been stopped before or during this clean-up, so it is done
        // again; what is already gone is no error.
        finish_files(j.pending);
        qCWarning(lcRestore).noquote()
            << QStringLiteral("監査ログ未記録の復元結果があります: ") + j.restore_id;
        return r;
    }
    RestoreResult r = interrupted_result(j);
    // All targets hold the new content, so what remains is removing kept copies and leftovers. The
    // other phases are rolled back below; in "prepare" no swap had begun, so just the waiting
    // copies are removed.
    if (j.phase == QLatin1String("committed")) {
        remove_kept_copies(j);
        remove_leftovers(j);
        r.success = true;
        r.error.clear();
        for (auto& s : r.steps) {
            s.success = true;
            s.error.clear();
        }
    }
    conclude(j, r, !r.success, clock);
    qCWarning(lcRestore).noquote()
        << QStringLiteral("中断された復元を処理しました: ") +
               (r.success ? QStringLiteral("適用済み") : QStringLiteral("ロールバック"));
    return r;
}

void record_restore_applied(const AppConfig& cfg, const RestoreResult& result) {
    const PendingRestore& p = result.pending;
    Json detail = Json::object();
    detail["stage"] = "applied";
    detail["success"] = result.success;
    detail["mode"] = jstr(p.mode);
    detail["include_storage"] = p.include_storage;
    detail["source_zip"] = jstr(p.source_zip);
    detail["auto_backup_path"] = jstr(p.auto_backup_path);
    // Rounded to milliseconds: 1.23456 becomes 1235 / 1000 = 1.235.
    detail["duration_sec"] = std::round(result.duration_sec * 1000.0) / 1000.0;
    detail["rolled_back"] = result.rolled_back;
    detail["rollback_error"] = jstr(result.rollback_error);
    detail["error"] = jstr(result.error);
    Json completed = Json::array(), failed = Json::array();
    for (const QString& n : result.completed_step_names()) completed.push_back(jstr(n));
    for (const QString& n : result.failed_step_names()) failed.push_back(jstr(n));
    detail["completed_steps"] = completed;
    detail["failed_steps"] = failed;
    Json kept = Json::array();
    for (const QString& k : result.kept_folders) kept.push_back(jstr(k));
    detail["kept_folders"] = kept;
    detail["restore_id"] = jstr(result.restore_id);

    std::optional<qint64> user_id = p.scheduled_by_user_id;
    // The restored database may not know the administrator who staged the restore.
    if (user_id && !access::UserRepo::get_by_id(cfg, *user_id)) {
        // The id moves into the detail and the event is written without a user, so the record
        // still tells who staged the restore.
        detail["scheduled_by_login_id"] = jstr(p.scheduled_by_login_id);
        detail["scheduled_by_user_id"] = *user_id;
        user_id.reset();
    }
    const QString event = QStringLiteral("restore_executed");
    // The search and the insert share one transaction. The CASE keeps json_extract away from rows
    // whose detail is not valid JSON; they yield NULL, which matches no id.
    with_retry(cfg, [&](Connection& db) {
        // A start killed after the commit but before the journal went writes nothing twice.
        if (!result.restore_id.isEmpty() &&
            util::scalar(db,
                         QStringLiteral("SELECT 1 FROM auth_audit_logs WHERE event_type = ? AND "
                                        "CASE WHEN json_valid(event_detail_json) THEN "
                                        "json_extract(event_detail_json, '$.restore_id') END = ?"),
                         event, result.restore_id))
            return;
        access::AuthAuditRepo::log(db, user_id, event, detail);
    });
    checkpoint();
    // Only now may the journal go: a kill before this line writes the event at the next start.
    const QString path = journal_path();
    if (!result.restore_id.isEmpty() && QFileInfo::exists(path)) {
        try {
            // Read again because the file decides: it must belong to this restore and be
            // concluded. After a failed rollback it still says "swap" and stays, so the next start
            // can try once more.
            const Journal j = Journal::from_json(read_json_file(path));
            if (j.restore_id == result.restore_id && j.phase == QLatin1String("concluded"))
                QFile::remove(path);
        } catch (const std::exception& e) {
            qCWarning(lcRestore).noquote() << QStringLiteral("復元の進行記録を読み取れません: ") +
                                                  path + u'\n' + util::error_text(e);
        }
    }
}

}  // namespace varrow::intake
