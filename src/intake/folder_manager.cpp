/*
 * Makes the folders of a case and puts files into them by copy or move, under names cut to a path
 * length limit. Names are first made valid, then fitted to the space left, and a file name that is
 * taken gets a numbered suffix. Copies are hashed on a second thread while they are written, and a
 * failed copy is removed. The result structures tell the caller which directories and files were
 * made. Folders are opened only after a check that they lie below one of the two configured
 * storage roots.
 */
#include "intake/folder_manager.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLoggingCategory>
#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "platform/desktop.h"
#include "platform/files.h"
#include "util/safe_name.h"
#include "util/sha256.h"

Q_LOGGING_CATEGORY(lcFolder, "folder_manager")

namespace varrow::intake {

PathTooLongError::PathTooLongError(int length)
    : util::Error(
          QStringLiteral("パスが長すぎます (%1 文字)。件名または相手方名を短くしてください。")
              .arg(length)) {}

namespace {


// Cuts to n UTF-16 units without leaving half of a surrogate pair.
QString left_chars(const QString& s, qsizetype n) {
    if (n <= 0) return QString();
    if (s.size() <= n) return s;
    // A high surrogate as the last unit kept would lose its partner. Cutting "a" plus an emoji to
    // 2 units therefore gives just "a".
    if (s.at(n - 1).isHighSurrogate()) --n;
    return s.left(n);
}

QString rstrip(QString s, const QString& chars) {
    while (!s.isEmpty() && chars.contains(s.back())) s.chop(1);
    return s;
}

// (stem, extension with its dot), splitting at the last dot that is not leading.
std::pair<QString, QString> split_ext(const QString& name) {
    // "a.tar.gz" gives "a.tar" and ".gz". ".profile" and "..x" have nothing but dots before the
    // last dot, so they stay whole with an empty extension.
    const qsizetype dot = name.lastIndexOf(u'.');
    if (dot <= 0) return {name, QString()};
    qsizetype i = 0;
    while (i < dot && name.at(i) == u'.') ++i;
    if (i == dot) return {name, QString()};
    return {name.left(dot), name.mid(dot)};
}

QString join_path(const QString& dir, const QString& name) {
    // A root such as "D:\" already ends in a separator, and a second one would also count against
    // the path length.
    if (dir.endsWith(u'/') || dir.endsWith(u'\\')) return dir + name;
    return dir + QDir::separator() + name;
}

using util::Sha256;

// Hashes chunks on a thread of its own while the caller reads and writes the next ones, so a
// copy costs about as long as the slower of the two, not their sum.
class ChunkHasher {
  public:
    static constexpr qint64 CHUNK = 1 << 20;
    static constexpr int SLOTS = 4;

    ChunkHasher() {
        for (int i = 0; i < SLOTS; ++i) {
            buffers_.push_back(std::make_unique<char[]>(CHUNK));
            free_.push_back(buffers_.back().get());
        }
        // Started last, because the thread uses the members set up before it.
        worker_ = std::thread([this] { run(); });
    }
    ~ChunkHasher() {
        {
            std::lock_guard lock(mutex_);
            stop_ = true;
        }
        cv_.notify_all();
        // The worker leaves only when work_ is empty, so queued chunks are still hashed after
        // stop_ is set. The join must come before the buffers are freed, and a std::thread
        // destroyed while joinable would end the program.
        worker_.join();
    }
    ChunkHasher(const ChunkHasher&) = delete;
    ChunkHasher& operator=(const ChunkHasher&) = delete;

    // A buffer of CHUNK bytes the caller may fill.
    char* acquire() {
        std::unique_lock lock(mutex_);
        cv_.wait(lock, [this] { return !free_.empty(); });
        char* b = free_.front();
        free_.pop_front();
        return b;
    }
    // Hands a filled buffer to the hasher; the caller may still read it until its next acquire.
    void submit(char* buffer, qint64 len) {
        {
            std::lock_guard lock(mutex_);
            work_.push_back({buffer, len});
        }
        // The caller and the worker wait on the same condition variable for different conditions,
        // so each change wakes them all and each tests its own.
        cv_.notify_all();
    }
    void release(char* buffer) {
        {
            std::lock_guard lock(mutex_);
            free_.push_back(buffer);
        }
        cv_.notify_all();
    }
    // Call it after the last submit. An empty queue alone is not enough, because the worker
    // removes a chunk from work_ before hashing it; busy_ covers that gap. A failure on the worker
    // thread comes out here as an exception on the caller's thread.
    QString finish() {
        std::unique_lock lock(mutex_);
        cv_.wait(lock, [this] { return work_.empty() && !busy_; });
        if (failed_) throw FileSystemError(QStringLiteral("SHA-256 を計算できません。"));
        return sha_.hex_digest();
    }

  private:
    struct Item {
        char* data;
        qint64 len;
    };
    void run() {
        std::unique_lock lock(mutex_);
        for (;;) {
            cv_.wait(lock, [this] { return stop_ || !work_.empty(); });
            // Reached with an empty queue only when stop_ is set. With chunks left, the loop goes
            // on until they are done.
            if (work_.empty()) return;
            const Item item = work_.front();
            work_.pop_front();
            busy_ = true;
            // Hashing runs without the lock, so the caller can acquire and submit meanwhile. busy_
            // is set before the unlock, so finish cannot take the digest in between.
            lock.unlock();
            const bool ok = sha_.update(item.data, item.len);
            lock.lock();
            busy_ = false;
            // Stays set once a chunk fails. Later chunks still pass through, so their buffers
            // return and the caller does not block in acquire.
            if (!ok) failed_ = true;
            free_.push_back(item.data);
            cv_.notify_all();
        }
    }

    Sha256 sha_;
    std::vector<std::unique_ptr<char[]>> buffers_;
    std::deque<char*> free_;
    std::deque<Item> work_;
    std::mutex mutex_;
    std::condition_variable cv_;
    bool stop_ = false;
    bool busy_ = false;
    bool failed_ = false;
    std::thread worker_;
};

// Reads src once: each chunk is written and hashed. Returns (sha256, bytes). On an error the
// hasher's destructor drains what it was given before the buffers go.
std::pair<QString, qint64> copy_and_hash(QFile& src, QFile& dst) {
    ChunkHasher hasher;
    qint64 total = 0;
    for (;;) {
        char* buffer = hasher.acquire();
        const qint64 n = src.read(buffer, ChunkHasher::CHUNK);
        if (n < 0) {
            hasher.release(buffer);
            throw FileSystemError(
                QStringLiteral("ファイルを読み込めません: %1 (%2)")
                    .arg(QDir::toNativeSeparators(src.fileName()), src.errorString()));
        }
        if (n == 0) {
            hasher.release(buffer);
            break;
        }
        // Submitted before the write so that hashing and writing overlap. Both only read the
        // buffer, and it is not refilled before the next acquire, which comes after the write
        // loop.
        hasher.submit(buffer, n);
        qint64 written = 0;
        // A write may take only part of the chunk, so the rest is offered again. A result of zero
        // counts as an error, since the loop would otherwise not end.
        while (written < n) {
            const qint64 w = dst.write(buffer + written, n - written);
            if (w <= 0) {
                throw FileSystemError(
                    QStringLiteral("ファイルを書き込めません: %1 (%2)")
                        .arg(QDir::toNativeSeparators(dst.fileName()), dst.errorString()));
            }
            written += w;
        }
        total += n;
    }
    return {hasher.finish(), total};
}

}  // namespace

// Runs of white space become one blank and unsafe characters become "_". "  Offer   2.  " is
// folded to " Offer 2. ", trimmed to "Offer 2." and ends as "Offer 2". A name with nothing left
// becomes "_", so the result is not empty.
QString sanitize_filename(const QString& name, int max_len) {
    QString s;
    s.reserve(name.size());
    bool in_space = false;
    for (const QChar c : name) {
        if (util::is_unsafe_name_char(c)) {
            s += u'_';
            in_space = false;
        } else if (c.isSpace()) {
            if (!in_space) s += u' ';
            in_space = true;
        } else {
            s += c;
            in_space = false;
        }
    }
    s = s.trimmed();
    // Windows drops trailing dots and blanks itself, so a name ending in them is not its own.
    s = rstrip(s, QStringLiteral(". "));
    // The cut can expose a new blank, dot or underscore at the end, so the end is stripped again.
    // A name that fits keeps its trailing underscores.
    if (s.size() > max_len) s = rstrip(left_chars(s, max_len), QStringLiteral(" ._"));
    if (s.isEmpty()) return QStringLiteral("_");
    // Comes last because cutting can itself produce a reserved Windows device name such as CON.
    return util::unreserve_device_name(s);
}

// The dot is part of the result: "A.PDF" gives ".pdf". A name without an extension gives an empty
// text.
QString lower_extension(const QString& file_name) { return split_ext(file_name).second.toLower(); }

// Gives up the least important part first: the counterparty is shortened, then dropped, then the
// type label is shortened, then dropped. The request id stays whole, even when it is longer than
// the space available.
QString build_folder_name(const QString& request_id, const QString& contract_type_label,
                          const QString& counterparty, int max_path, int root_length) {
    // One separator after the root; 58 kept for "/10_Legal_Working/" and 40 characters of
    // file name.
    qsizetype available = max_path - root_length - 1 - 58;
    // A floor for long roots or small limits. The name may then exceed the real budget, and
    // case_folder_path catches that with its own length check.
    if (available < 20) available = 20;
    const QString t = sanitize_filename(contract_type_label, 30);
    const QString p = counterparty.isEmpty() ? QString() : sanitize_filename(counterparty, 40);
    const QString full = p.isEmpty() ? request_id + u'_' + t : request_id + u'_' + t + u'_' + p;
    if (full.size() <= available) return full;
    if (!p.isEmpty()) {
        // With max_path 120 and a root of 20, available is 41. An id of 6, a label of 12 and a
        // counterparty of 40 need 60, so remain = 41 - 6 - 1 - 12 - 1 = 21 and the counterparty is
        // cut to 21. Fewer than 5 characters are not worth keeping.
        const qsizetype remain = available - request_id.size() - 1 - t.size() - 1;
        if (remain >= 5)
            return request_id + u'_' + t + u'_' +
                   rstrip(left_chars(p, remain), QStringLiteral(" ._"));
    }
    // Without the counterparty the label may fit whole, in which case left_chars returns it
    // unchanged.
    const qsizetype remain = available - request_id.size() - 1;
    if (remain >= 5)
        return request_id + u'_' + rstrip(left_chars(t, remain), QStringLiteral(" ._"));
    return request_id;
}

namespace {

// The folder path for a new case; PathTooLongError before anything is made.
QString case_folder_path(const AppConfig& cfg, const QString& request_id,
                         const QString& contract_type_label, const QString& counterparty,
                         bool is_sensitive) {
    const QString root = QDir::toNativeSeparators(is_sensitive ? cfg.storage_root_legal_only
                                                               : cfg.storage_root_general);
    const QString name = build_folder_name(request_id, contract_type_label, counterparty,
                                           cfg.path_max_length, static_cast<int>(root.size()));
    const QString folder = join_path(root, name);
    // Measures the folder with the working area appended, not the folder alone, so the limit also
    // covers that subfolder.
    const qsizetype longest = join_path(folder, AREA_LEGAL_WORKING).size();
    if (longest > cfg.path_max_length) throw PathTooLongError(static_cast<int>(longest));
    return folder;
}

CreatedFolder make_case_dirs(const QString& folder) {
    CreatedFolder out{folder, {}, {}};
    // The case folder comes first, so created_dirs lists it before its subfolders, and undoing has
    // to go through the list backwards. Directories that already existed are not listed and so are
    // not taken for new ones.
    QStringList dirs{folder};
    for (const QString& area : SUBFOLDERS) dirs << join_path(folder, area);
    for (const QString& dir : dirs) {
        if (QFileInfo(dir).isDir()) continue;
        if (!QDir().mkpath(dir))
            throw FileSystemError(QStringLiteral("フォルダを作成できません: %1").arg(dir));
        out.created_dirs << dir;
    }
    qCInfo(lcFolder).noquote() << QStringLiteral("案件フォルダ作成: %1").arg(folder);
    return out;
}

// The stored name of a file named file_name in dest_dir: safe stem, lower-case extension, cut to
// the path budget with its extension whole.
std::pair<QString, QString> stored_stem_and_ext(const QString& file_name, const QString& dest_dir,
                                                int max_path) {
    auto [raw_stem, raw_ext] = split_ext(file_name);
    QString stem = sanitize_filename(raw_stem, 80);
    QString ext = raw_ext.toLower();
    for (QChar& c : ext)
        if (util::is_unsafe_name_char(c)) c = u'_';
    // With max_path 240 and a dest_dir of 200, the budget is 39. A stem of 80 with ".pdf" is then
    // cut to 39 - 4 = 35.
    const qsizetype budget = std::max<qsizetype>(max_path - dest_dir.size() - 1, 10);
    if (stem.size() + ext.size() > budget) {
        stem = rstrip(left_chars(stem, std::max<qsizetype>(budget - ext.size(), 5)),
                      QStringLiteral(" ._"));
        // sanitize_filename has checked the longer stem, but the shortened one may be a device
        // name.
        stem = util::unreserve_device_name(stem);
    }
    return {stem, ext};
}

// Offers the free names stem + ext, stem_1 + ext ... stem_999 + ext to `place`, which returns
// true once it put the file there and false when the name was taken after the check. Returns
// (name, path).
template <typename Place>
std::pair<QString, QString> place_under_free_name(const QString& dest_dir, const QString& stem,
                                                  const QString& ext, Place&& place) {
    for (int n = 0; n <= 999; ++n) {
        const QString name = n == 0 ? stem + ext : stem + u'_' + QString::number(n) + ext;
        const QString path = join_path(dest_dir, name);
        const QFileInfo fi(path);
        // exists() follows links and is false for a link whose target is gone, hence the second
        // test. This check only skips names known to be taken; `place` has the final say.
        if (fi.exists() || fi.isSymLink()) continue;
        if (place(path)) return {name, path};
    }
    throw FileSystemError(QStringLiteral("ファイル名の衝突回避に失敗しました。"));
}

bool taken(const QString& path) {
    const QFileInfo fi(path);
    return fi.exists() || fi.isSymLink();
}

// The return value tells whether the directory is new, which callers pass on as created_dest_dir.
bool make_dir_if_missing(const QString& dir) {
    if (QFileInfo(dir).isDir()) return false;
    if (!QDir().mkpath(dir))
        throw FileSystemError(QStringLiteral("フォルダを作成できません: %1").arg(dir));
    return true;
}

// Copies the open source into the open, new destination with hash and times; the partial
// copy goes on any failure.
void fill_copy(QFile& src, QFile& dst, const QFileInfo& src_info, CopyResult& out) {
    try {
        std::tie(out.sha256, out.size) = copy_and_hash(src, dst);
        const QDateTime modified = src_info.lastModified();
        const QDateTime accessed = src_info.lastRead();
        // The times are set after the last write, which would change them again, and before close,
        // because setFileTime needs an open file. A source time that is not valid is left out.
        if (modified.isValid()) dst.setFileTime(modified, QFileDevice::FileModificationTime);
        if (accessed.isValid()) dst.setFileTime(accessed, QFileDevice::FileAccessTime);
        dst.close();
        // close() returns nothing, so a failure while closing shows only in error().
        if (dst.error() != QFileDevice::NoError)
            throw FileSystemError(
                QStringLiteral("ファイルを書き込めません: %1 (%2)")
                    .arg(QDir::toNativeSeparators(out.stored_path), dst.errorString()));
    } catch (...) {
        // Closed before the removal, because Windows does not delete a file that is still open
        // here.
        dst.close();
        QFile::remove(out.stored_path);
        throw;
    }
}

void open_source(QFile& src) {
    if (!src.open(QIODevice::ReadOnly | QIODevice::Unbuffered))
        throw FileSystemError(
            QStringLiteral("ファイルを読み込めません: %1 (%2)")
                .arg(QDir::toNativeSeparators(src.fileName()), src.errorString()));
}

}  // namespace

// Accepts a folder that already exists and adds the subfolders it lacks.
// create_fresh_request_folder moves such a folder away instead.
CreatedFolder create_request_folder_tracked(const AppConfig& cfg, const QString& request_id,
                                            const QString& contract_type_label,
                                            const QString& counterparty, bool is_sensitive) {
    return make_case_dirs(
        case_folder_path(cfg, request_id, contract_type_label, counterparty, is_sensitive));
}

CreatedFolder create_fresh_request_folder(const AppConfig& cfg, const QString& request_id,
                                          const QString& contract_type_label,
                                          const QString& counterparty, bool is_sensitive,
                                          const QDateTime& now) {
    const QString folder =
        case_folder_path(cfg, request_id, contract_type_label, counterparty, is_sensitive);
    QString orphan;
    // Whatever holds the name, be it a folder, a file or a dangling link, is renamed before the
    // new directories are made. Otherwise the new case would take over the old content.
    if (taken(folder)) {
        const QString base =
            folder + QStringLiteral(".orphan-") + now.toString(QStringLiteral("yyyyMMddHHmmss"));
        orphan = base;
        // If the name with the time stamp is taken too, "-2", "-3" and so on are tried until one
        // is free.
        for (int n = 2; taken(orphan); ++n) orphan = base + u'-' + QString::number(n);
        if (!QDir().rename(folder, orphan))
            throw FileSystemError(QStringLiteral("既存のフォルダを退避できません: %1").arg(folder));
        qCWarning(lcFolder).noquote()
            << QStringLiteral("新しい案件番号のフォルダが既にあったため退避しました: %1 → %2")
                   .arg(folder, orphan);
    }
    CreatedFolder out = make_case_dirs(folder);
    out.orphaned_to = orphan;
    return out;
}

QString create_request_folder(const AppConfig& cfg, const QString& request_id,
                              const QString& contract_type_label, const QString& counterparty,
                              bool is_sensitive) {
    return create_request_folder_tracked(cfg, request_id, contract_type_label, counterparty,
                                         is_sensitive)
        .path;
}

QString get_area_path(const QString& folder_path, const QString& area) {
    return join_path(folder_path, area);
}

bool holds_case_folder(const QString& storage_root) {
    // An empty path would make QDir look in the current directory.
    if (storage_root.isEmpty()) return false;
    const QFileInfoList children =
        QDir(storage_root)
            .entryInfoList(QDir::Dirs | QDir::NoDotAndDotDot | QDir::Hidden | QDir::NoSymLinks);
    // Looks only at the direct children and stops at the first that has one of the area folders. A
    // root that does not exist yields no children and so gives false.
    for (const QFileInfo& child : children)
        for (const QString& area : SUBFOLDERS)
            if (QFileInfo(get_area_path(child.filePath(), area)).isDir()) return true;
    return false;
}

CopyResult copy_file_hashed(const QString& src_path, const QString& dest_dir, int max_path,
                            const std::function<void(const QString& path)>& on_placed) {
    const QFileInfo src_info(src_path);
    const auto [stem, ext] = stored_stem_and_ext(src_info.fileName(), dest_dir, max_path);
    QFile src(src_path);
    // The source is opened before anything is made, so an unreadable file leaves neither a new
    // directory nor an empty copy behind.
    open_source(src);

    CopyResult out;
    out.created_dest_dir = make_dir_if_missing(dest_dir);
    QFile dst;
    std::tie(out.stored_name, out.stored_path) =
        place_under_free_name(dest_dir, stem, ext, [&](const QString& path) {
            dst.setFileName(path);
            // NewOnly fails when the name was taken after the check; then the next suffix.
            if (dst.open(QIODevice::WriteOnly | QIODevice::NewOnly | QIODevice::Unbuffered))
                return true;
            // If the name is still free, the failure has another cause, such as missing rights.
            // Trying further suffixes would not help, so it throws at once.
            if (taken(path)) return false;
            throw FileSystemError(QStringLiteral("ファイルを作成できません: %1 (%2)")
                                      .arg(QDir::toNativeSeparators(path), dst.errorString()));
        });
    // Called while the file exists but is still empty, so the caller knows its path before any
    // content is written. If the callback throws, the empty file is removed and the exception goes
    // on.
    if (on_placed) {
        try {
            on_placed(out.stored_path);
        } catch (...) {
            dst.close();
            QFile::remove(out.stored_path);
            throw;
        }
    }
    fill_copy(src, dst, src_info, out);
    qCInfo(lcFolder).noquote()
        << QStringLiteral("ファイルコピー: %1 → %2").arg(src_path, out.stored_path);
    return out;
}

// Unlike copy_file_hashed, it uses exactly the given name and makes no directory. An existing file
// makes the open fail before fill_copy starts, so the cleanup there cannot remove it.
CopyResult copy_file_to(const QString& src_path, const QString& dest_path) {
    const QFileInfo src_info(src_path);
    QFile src(src_path);
    open_source(src);
    CopyResult out;
    out.stored_name = QFileInfo(dest_path).fileName();
    out.stored_path = dest_path;
    QFile dst(dest_path);
    if (!dst.open(QIODevice::WriteOnly | QIODevice::NewOnly | QIODevice::Unbuffered))
        throw FileSystemError(QStringLiteral("ファイルを作成できません: %1 (%2)")
                                  .arg(QDir::toNativeSeparators(dest_path), dst.errorString()));
    fill_copy(src, dst, src_info, out);
    return out;
}

// The stored name comes from original_name, not from the staged file. No hash is computed, so
// sha256 and size of the result are not filled here.
CopyResult move_file_safe(const QString& staged_path, const QString& original_name,
                          const QString& dest_dir, int max_path) {
    const auto [stem, ext] = stored_stem_and_ext(original_name, dest_dir, max_path);
    CopyResult out;
    out.created_dest_dir = make_dir_if_missing(dest_dir);
    std::tie(out.stored_name, out.stored_path) =
        place_under_free_name(dest_dir, stem, ext, [&](const QString& path) {
            // QFile::rename never replaces an existing file.
            QFile f(staged_path);
            if (f.rename(path)) return true;
            // Another suffix is tried only if the name was taken and the staged file is still
            // there. Once the source is gone, no other name could succeed.
            if (taken(path) && QFileInfo::exists(staged_path)) return false;
            throw FileSystemError(QStringLiteral("ファイルを移動できません: %1 → %2 (%3)")
                                      .arg(QDir::toNativeSeparators(staged_path),
                                           QDir::toNativeSeparators(path), f.errorString()));
        });
    return out;
}

std::pair<QString, QString> copy_file_safe(const QString& src_path, const QString& dest_dir,
                                           int max_path) {
    CopyResult r = copy_file_hashed(src_path, dest_dir, max_path);
    return {r.stored_name, r.stored_path};
}

// Hashes on the calling thread in blocks of 64 KiB. The block size does not affect the digest, so
// it can be compared with the one from a copy.
QString compute_sha256(const QString& filepath) {
    QFile f(filepath);
    if (!f.open(QIODevice::ReadOnly | QIODevice::Unbuffered))
        throw FileSystemError(QStringLiteral("ファイルを読み込めません: %1 (%2)")
                                  .arg(QDir::toNativeSeparators(filepath), f.errorString()));
    Sha256 sha;
    std::vector<char> block(65536);
    for (;;) {
        const qint64 n = f.read(block.data(), static_cast<qint64>(block.size()));
        if (n < 0)
            throw FileSystemError(QStringLiteral("ファイルを読み込めません: %1 (%2)")
                                      .arg(QDir::toNativeSeparators(filepath), f.errorString()));
        if (n == 0) break;
        if (!sha.update(block.data(), n))
            throw FileSystemError(QStringLiteral("SHA-256 を計算できません。"));
    }
    return sha.hex_digest();
}

std::optional<QString> storage_root_of(const AppConfig& cfg, const QString& path) {
    const QFileInfo fi(path);
    if (!fi.isDir()) return std::nullopt;
    // The canonical path resolves links and "..", so a link below a root that leads elsewhere does
    // not count as inside. It is empty for a path that does not exist.
    const QString target = fi.canonicalFilePath();
    if (target.isEmpty()) return std::nullopt;
    const Qt::CaseSensitivity cs = platform::path_case_sensitivity();
    for (const QString& root : {cfg.storage_root_general, cfg.storage_root_legal_only}) {
        if (root.isEmpty()) continue;
        const QString r = QFileInfo(root).canonicalFilePath();
        if (r.isEmpty()) continue;
        // The closing slash keeps "/data/cases2" from matching the root "/data/cases". A root such
        // as "/" already ends in one.
        const QString prefix = r.endsWith(u'/') ? r : r + u'/';
        // The root itself is not inside: the size test matters when the root ends in a slash and
        // equals the prefix. The result is the root as configured, not its canonical form.
        if (target.startsWith(prefix, cs) && target.size() > prefix.size()) return root;
    }
    return std::nullopt;
}

bool is_inside_storage_root(const AppConfig& cfg, const QString& path) {
    return storage_root_of(cfg, path).has_value();
}

void open_folder_in_explorer(const AppConfig& cfg, const QString& folder_path) {
    // The check also demands a directory, so the path of a file does not get as far as
    // open_with_associated_app, which would start the program tied to it.
    if (!is_inside_storage_root(cfg, folder_path)) {
        qCWarning(lcFolder).noquote()
            << QStringLiteral("保管場所の外のため開きません: %1").arg(folder_path);
        throw FileSystemError(
            QStringLiteral("案件フォルダが見つからないか、保管場所の外にあるため開けません: %1")
                .arg(QDir::toNativeSeparators(folder_path)));
    }
    if (!platform::open_with_associated_app(folder_path)) {
        const QString reason = QStringLiteral("ファイルマネージャーを起動できませんでした");
        qCWarning(lcFolder).noquote()
            << QStringLiteral("フォルダを開けませんでした: %1 – %2").arg(folder_path, reason);
        throw FileSystemError(QStringLiteral("フォルダを開けませんでした: %1 – %2")
                                  .arg(QDir::toNativeSeparators(folder_path), reason));
    }
}

}  // namespace varrow::intake
