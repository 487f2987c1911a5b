/*
 * Reads and writes ZIP archives through libzip, reporting failures as ZipError. The reader lists
 * every member when it opens an archive, in archive order, so a position in entries_ is also
 * libzip's index. Checks on names, links and declared sizes run over that list before extract_all
 * writes anything, and extraction then holds each member to its declared size. The writer only
 * queues members: files are opened and compressed when close runs, and a writer destroyed without
 * a successful close discards its changes.
 */
#include "util/zip.h"

#include <zip.h>

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSet>
#include <algorithm>
#include <cstdlib>
#include <cstring>

namespace varrow::util {

namespace {

// The working buffer, 1 MiB, for each step of reading, testing and extracting.
constexpr qint64 CHUNK = 1 << 20;
// The file type bits of a Unix mode, in octal, and below them the value that marks a symbolic
// link.
constexpr zip_uint32_t UNIX_TYPE_MASK = 0170000;
constexpr zip_uint32_t UNIX_LINK = 0120000;

QString zip_message(zip_error_t* error) { return QString::fromUtf8(zip_error_strerror(error)); }

QString archive_message(zip_t* za) { return QString::fromUtf8(zip_strerror(za)); }

// Streams one file into the archive while it is being written.
struct FileSource {
    // The file is opened when libzip asks for it, so queued members hold no open handles.
    QString path;
    QDateTime mtime;
    QFile file;
    // The last failure, kept until libzip fetches it with ZIP_SOURCE_ERROR.
    zip_error_t error;
};

// libzip drives this callback with one command at a time; ud is the FileSource made in add_file. A
// return of -1 means failure, with the reason left in s->error first.
zip_int64_t file_source(void* ud, void* data, zip_uint64_t len, zip_source_cmd_t cmd) {
    auto* s = static_cast<FileSource*>(ud);
    switch (cmd) {
        case ZIP_SOURCE_OPEN:
            s->file.setFileName(s->path);
            if (!s->file.open(QIODevice::ReadOnly)) {
                zip_error_set(&s->error, ZIP_ER_OPEN, 0);
                return -1;
            }
            return 0;
        case ZIP_SOURCE_READ: {
            // Capping the request at CHUNK keeps the conversion to a signed length in range. A
            // return of 0 tells libzip that the file has ended.
            const qint64 n = s->file.read(static_cast<char*>(data),
                                          static_cast<qint64>(std::min<zip_uint64_t>(len, CHUNK)));
            if (n < 0) {
                zip_error_set(&s->error, ZIP_ER_READ, 0);
                return -1;
            }
            return n;
        }
        case ZIP_SOURCE_CLOSE:
            s->file.close();
            return 0;
        case ZIP_SOURCE_STAT: {
            auto* st = static_cast<zip_stat_t*>(data);
            zip_stat_init(st);
            // An unknown time is left out rather than written as a wrong one; the valid bits tell
            // libzip which fields to use.
            if (s->mtime.isValid()) {
                st->mtime = static_cast<time_t>(s->mtime.toSecsSinceEpoch());
                st->valid |= ZIP_STAT_MTIME;
            }
            return sizeof(zip_stat_t);
        }
        case ZIP_SOURCE_ERROR:
            return zip_error_to_data(&s->error, data, len);
        // The last command for this source: the struct is deleted here, so nothing may touch s
        // afterwards.
        case ZIP_SOURCE_FREE:
            zip_error_fini(&s->error);
            delete s;
            return 0;
        case ZIP_SOURCE_SUPPORTS:
            // The list of supported commands ends with -1. Seeking is not among them, so libzip
            // reads the file from start to end.
            return zip_source_make_command_bitmap(ZIP_SOURCE_OPEN, ZIP_SOURCE_READ,
                                                  ZIP_SOURCE_CLOSE, ZIP_SOURCE_STAT,
                                                  ZIP_SOURCE_ERROR, ZIP_SOURCE_FREE, -1);
        default:
            zip_error_set(&s->error, ZIP_ER_INVAL, 0);
            return -1;
    }
}

struct ZipFileCloser {
    void operator()(zip_file_t* f) const { zip_fclose(f); }
};
using ZipFilePtr = std::unique_ptr<zip_file_t, ZipFileCloser>;

}  // namespace

// Gives the reason a name is refused, or an empty string when it passes. Callers test for
// emptiness, so each refusal needs a text.
QString unsafe_member_reason(const QString& name) {
    if (name.isEmpty()) return QStringLiteral("空の名前");
    for (const QChar c : name)
        if (c.unicode() < 0x20 || c.unicode() == 0x7f) return QStringLiteral("制御文字を含む名前");
    if (name.contains(u'\\')) return QStringLiteral("バックスラッシュを含む名前");
    // Tested before the split, where a leading slash would only show up as an empty part.
    if (name.startsWith(u'/')) return QStringLiteral("絶対パス");
    if (name.contains(u':')) return QStringLiteral("ドライブ名またはコロンを含む名前");
    QStringList parts = name.split(u'/');
    // "docs/" splits into "docs" and ""; the last part is dropped so that it does not count as an
    // empty one.
    if (name.endsWith(u'/')) parts.removeLast();  // a folder entry
    for (const QString& part : parts) {
        if (part.isEmpty()) return QStringLiteral("空のパス要素");
        // Whole parts are compared: "a/../b" is refused, "a..b" is not.
        if (part == QLatin1String("..")) return QStringLiteral("親フォルダへのパス (..)");
    }
    return {};
}

namespace {

// The consistency check refuses two members of one name without naming it: the archive is
// opened again without that check to find the name.
QString duplicate_member(const QString& path) {
    int code = 0;
    zip_t* za = zip_open(QFile::encodeName(path).constData(), ZIP_RDONLY, &code);
    // When the archive cannot be opened even this way, the empty result lets the caller report the
    // first error instead.
    if (!za) return {};
    QSet<QString> seen;
    QString found;
    const zip_int64_t n = zip_get_num_entries(za, 0);
    for (zip_int64_t i = 0; i < n && found.isEmpty(); ++i) {
        const char* raw = zip_get_name(za, static_cast<zip_uint64_t>(i), ZIP_FL_ENC_GUESS);
        if (!raw) break;
        const QString name = QString::fromUtf8(raw);
        if (seen.contains(name)) found = name;
        seen.insert(name);
    }
    zip_discard(za);
    return found;
}

}  // namespace

struct ZipReader::Impl {
    zip_t* za = nullptr;
    QString path;
    ~Impl() {
        // Closes the archive without saving, which suits a reader.
        if (za) zip_discard(za);
    }
};

ZipReader::ZipReader(const QString& path) : d_(std::make_unique<Impl>()) {
    d_->path = path;
    // Opening the file plainly first separates a missing or locked file, reported with the
    // system's own text, from a file that is not a proper archive.
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        throw ZipError(ZipError::Kind::Other, path + QStringLiteral(": ") + file.errorString());
    file.close();
    int code = 0;
    // ZIP_CHECKCONS makes libzip compare the central directory with the local headers and refuse
    // an archive where they disagree.
    d_->za = zip_open(QFile::encodeName(path).constData(), ZIP_RDONLY | ZIP_CHECKCONS, &code);
    if (!d_->za) {
        zip_error_t error;
        zip_error_init_with_code(&error, code);
        const QString text = zip_message(&error);
        zip_error_fini(&error);
        // Runs once the open has failed, to tell a repeated name from other damage.
        const QString duplicate = duplicate_member(path);
        if (!duplicate.isEmpty())
            throw ZipError(
                ZipError::Kind::DuplicateName,
                QStringLiteral("ZIP 内に同じ名前のファイルが複数あります: ") + duplicate);
        throw ZipError(ZipError::Kind::NotAnArchive, text);
    }
    const zip_int64_t n = zip_get_num_entries(d_->za, 0);
    for (zip_int64_t i = 0; i < n; ++i) {
        zip_stat_t st;
        // Throwing from here on leaks nothing: d_ is complete, so its destructor closes the
        // archive.
        if (zip_stat_index(d_->za, static_cast<zip_uint64_t>(i), ZIP_FL_ENC_GUESS, &st) != 0)
            throw ZipError(ZipError::Kind::NotAnArchive, archive_message(d_->za));
        ZipEntry e;
        e.name = QString::fromUtf8(st.name);
        // A member with no stated size counts as 0, and extract_entry then refuses it as soon as
        // it yields a byte.
        e.size = (st.valid & ZIP_STAT_SIZE) ? static_cast<qint64>(st.size) : 0;
        e.is_dir = e.name.endsWith(u'/');
        zip_uint8_t opsys = 0;
        zip_uint32_t attr = 0;
        // For archives made on Unix the mode sits in the upper 16 bits: a link with mode 0120777
        // leaves 0120000 after the shift and mask.
        if (zip_file_get_external_attributes(d_->za, static_cast<zip_uint64_t>(i), 0, &opsys,
                                             &attr) == 0 &&
            opsys == ZIP_OPSYS_UNIX && ((attr >> 16) & UNIX_TYPE_MASK) == UNIX_LINK)
            e.is_link = true;
        entries_.push_back(e);
    }
}

ZipReader::~ZipReader() = default;

bool ZipReader::contains(const QString& name) const {
    for (const ZipEntry& e : entries_)
        if (e.name == name) return true;
    return false;
}

// Returns the first problem found, or an empty string. It looks at the listing alone and inflates
// nothing, so the sizes here are the declared ones.
QString ZipReader::check_members(const ZipLimits& limits) const {
    if (static_cast<qint64>(entries_.size()) > limits.max_entries)
        return QStringLiteral("ZIP 内のファイル数が上限（%1）を超えています").arg(limits.max_entries);
    qint64 total = 0;
    for (const ZipEntry& e : entries_) {
        const QString reason = unsafe_member_reason(e.name);
        if (!reason.isEmpty())
            return QStringLiteral("ZIP 内に不正なファイル名: %1（%2）").arg(e.name, reason);
        if (e.is_link) return QStringLiteral("ZIP 内にリンクが含まれています: ") + e.name;
        // Comparing with the room left avoids overflowing the sum: with a limit of 100 and 60
        // used, a size of 41 exceeds 40 and is refused. A declared size too big for qint64 turns
        // negative and is caught by the first test.
        if (e.size < 0 || e.size > limits.max_total_bytes - total)
            return QStringLiteral("ZIP の展開後の合計サイズが上限（%1 バイト）を超えています")
                .arg(limits.max_total_bytes);
        total += e.size;
    }
    return {};
}

// Names the first member that cannot be read to its end, or gives an empty string when all can.
QString ZipReader::first_damaged_member() const {
    QByteArray buffer(CHUNK, Qt::Uninitialized);
    for (size_t i = 0; i < entries_.size(); ++i) {
        if (entries_[i].is_dir) continue;
        ZipFilePtr f(zip_fopen_index(d_->za, i, 0));
        if (!f) return entries_[i].name;
        zip_int64_t n = 0;
        // The data is thrown away, but the loop must reach the end, because libzip compares the
        // checksum there.
        while ((n = zip_fread(f.get(), buffer.data(), CHUNK)) > 0) {
        }
        if (n < 0) return entries_[i].name;
    }
    return {};
}

QByteArray ZipReader::read(const QString& name, qint64 max_bytes) const {
    const zip_int64_t index = zip_name_locate(d_->za, name.toUtf8().constData(), ZIP_FL_ENC_GUESS);
    if (index < 0) throw ZipError(ZipError::Kind::Other, name + QStringLiteral(": not found"));
    ZipFilePtr f(zip_fopen_index(d_->za, static_cast<zip_uint64_t>(index), 0));
    if (!f) throw ZipError(ZipError::Kind::Other, name + QStringLiteral(": ") + archive_message(d_->za));
    // Inflate straight into the result, sized from the declared size; the header is not
    // trusted: reading goes on past it and stops at max_bytes.
    const qint64 declared = entries_[static_cast<size_t>(index)].size;
    // The first allocation stays within max_bytes and 64 MiB, whatever size is declared.
    QByteArray out(static_cast<qsizetype>(std::clamp<qint64>(declared, 0, std::min(max_bytes, CHUNK * 64))),
                   Qt::Uninitialized);
    qint64 used = 0;
    zip_int64_t n = 0;
    for (;;) {
        // The buffer is full. Below the limit it grows; at the limit, one more byte is asked for
        // to tell a member of exactly max_bytes from a longer one.
        if (used == out.size()) {
            if (used >= max_bytes) {
                char probe = 0;
                n = zip_fread(f.get(), &probe, 1);
                if (n > 0) throw ZipError(ZipError::Kind::Other, name + QStringLiteral(": too large"));
                break;
            }
            // Doubles, or adds 1 MiB if that is more, up to max_bytes: 10 bytes used with a limit
            // of 100 grows to 100.
            out.resize(static_cast<qsizetype>(std::min(max_bytes, std::max(used * 2, used + CHUNK))));
        }
        n = zip_fread(f.get(), out.data() + used, static_cast<zip_uint64_t>(out.size() - used));
        if (n <= 0) break;
        used += n;
    }
    // Cuts off the unused tail, whose bytes were never set.
    out.resize(static_cast<qsizetype>(used));
    if (n < 0)
        throw ZipError(ZipError::Kind::Other,
                       name + QStringLiteral(": ") + QString::fromUtf8(zip_file_strerror(f.get())));
    return out;
}

// Checks all members before writing the first, then extracts in archive order into a folder that
// must exist already.
void ZipReader::extract_all(const QString& dest, const ZipLimits& limits) const {
    const QString problem = check_members(limits);
    if (!problem.isEmpty()) throw ZipError(ZipError::Kind::Other, problem);
    // Both root and target are cleaned absolute paths, which the prefix comparison below relies
    // on; its added slash keeps "/out2/a" from passing as inside "/out".
    const QString root = QDir::cleanPath(QFileInfo(dest).absoluteFilePath());
    if (!QFileInfo(root).isDir())
        throw ZipError(ZipError::Kind::Other, root + QStringLiteral(": not a folder"));
    qint64 total = 0;
    for (size_t i = 0; i < entries_.size(); ++i) {
        const ZipEntry& e = entries_[i];
        const QString target = QDir::cleanPath(root + u'/' + e.name);
        // The names were checked; the resolved target must still lie inside the folder.
        if (!target.startsWith(root + u'/'))
            throw ZipError(ZipError::Kind::Other, QStringLiteral("ZIP 内に不正なファイル名: ") + e.name);
        if (e.is_dir) {
            if (!QDir().mkpath(target))
                throw ZipError(ZipError::Kind::Other, target + QStringLiteral(": cannot create folder"));
            continue;
        }
        // Archives need not list their folders, so the parent is made for each file.
        if (!QDir().mkpath(QFileInfo(target).path()))
            throw ZipError(ZipError::Kind::Other, target + QStringLiteral(": cannot create folder"));
        // total runs across all members, so the limit holds for the bytes really written and not
        // just for the declared sum.
        extract_entry(i, target, total, limits.max_total_bytes);
    }
}

// Extracts one file to a path the caller chooses; folder entries do not match. The member's own
// declared size serves as the limit, and the target's folder must exist.
void ZipReader::extract_member(const QString& name, const QString& target) const {
    for (size_t i = 0; i < entries_.size(); ++i)
        if (entries_[i].name == name && !entries_[i].is_dir) {
            qint64 total = 0;
            extract_entry(i, target, total, entries_[i].size);
            return;
        }
    throw ZipError(ZipError::Kind::Other, name + QStringLiteral(": not found"));
}

void ZipReader::extract_entry(size_t i, const QString& target, qint64& total,
                              qint64 max_total) const {
    const ZipEntry& e = entries_[i];
    // exists follows links and reports false for one that points nowhere, so links are tested
    // apart. An existing target is refused, never overwritten.
    if (QFileInfo::exists(target) || QFileInfo(target).isSymLink())
        throw ZipError(ZipError::Kind::Other,
                       QStringLiteral("ZIP 内に重複したファイル名: ") + e.name);
    ZipFilePtr f(zip_fopen_index(d_->za, i, 0));
    if (!f)
        throw ZipError(ZipError::Kind::Other,
                       e.name + QStringLiteral(": ") + archive_message(d_->za));
    QFile out(target);
    // NewOnly makes the open itself fail if the file has appeared since the test above.
    if (!out.open(QIODevice::WriteOnly | QIODevice::NewOnly))
        throw ZipError(ZipError::Kind::Other, target + QStringLiteral(": ") + out.errorString());
    QByteArray buffer(CHUNK, Qt::Uninitialized);
    qint64 written = 0;
    zip_int64_t n = 0;
    while ((n = zip_fread(f.get(), buffer.data(), CHUNK)) > 0) {
        written += n;
        total += n;
        // The room was measured by the declared sizes: a member that inflates past its own
        // stops here.
        if (written > e.size)
            throw ZipError(
                ZipError::Kind::Other,
                QStringLiteral("ZIP 内のファイルが宣言されたサイズを超えて展開されます: ") +
                    e.name);
        // Tested before the write, so the block that goes over the limit does not reach the disk.
        if (total > max_total)
            throw ZipError(ZipError::Kind::Other,
                           QStringLiteral("ZIP の展開後の合計サイズが上限を超えています"));
        if (out.write(buffer.constData(), n) != n)
            throw ZipError(ZipError::Kind::Other, target + QStringLiteral(": ") + out.errorString());
    }
    if (n < 0)
        throw ZipError(ZipError::Kind::Other, e.name + QStringLiteral(": ") +
                                                  QString::fromUtf8(zip_file_strerror(f.get())));
    // QFile buffers its writes, so a full disk may show only at the flush or the close; both are
    // checked before the member counts as extracted.
    if (!out.flush())
        throw ZipError(ZipError::Kind::Other, target + QStringLiteral(": ") + out.errorString());
    out.close();
    if (out.error() != QFileDevice::NoError)
        throw ZipError(ZipError::Kind::Other, target + QStringLiteral(": ") + out.errorString());
}

struct ZipWriter::Impl {
    zip_t* za = nullptr;
    // Still set when close was not called or failed: the pending changes are then dropped.
    ~Impl() {
        if (za) zip_discard(za);
    }
};

ZipWriter::ZipWriter(const QString& path) : d_(std::make_unique<Impl>()) {
    int code = 0;
    // ZIP_TRUNCATE ignores what an existing archive holds, so the new one starts empty.
    d_->za = zip_open(QFile::encodeName(path).constData(), ZIP_CREATE | ZIP_TRUNCATE, &code);
    if (!d_->za) {
        zip_error_t error;
        zip_error_init_with_code(&error, code);
        const QString text = zip_message(&error);
        zip_error_fini(&error);
        throw ZipError(ZipError::Kind::Other, path + QStringLiteral(": ") + text);
    }
}

ZipWriter::~ZipWriter() = default;

namespace {

// Takes over src. Until zip_file_add succeeds it has to be freed here, which for a file source
// also deletes its FileSource; afterwards the archive owns it.
void add_source(zip_t* za, const QString& name, zip_source_t* src) {
    const zip_int64_t index = zip_file_add(za, name.toUtf8().constData(), src, ZIP_FL_ENC_UTF_8);
    if (index < 0) {
        const QString text = archive_message(za);
        zip_source_free(src);
        throw ZipError(ZipError::Kind::Other, name + QStringLiteral(": ") + text);
    }
    // Level 0 selects the default level of deflate.
    if (zip_set_file_compression(za, static_cast<zip_uint64_t>(index), ZIP_CM_DEFLATE, 0) != 0)
        throw ZipError(ZipError::Kind::Other, name + QStringLiteral(": ") + archive_message(za));
}

}  // namespace

// False means the file was skipped and *error, if given, says why; failures of the archive itself
// throw.
bool ZipWriter::add_file(const QString& name, const QString& source_path, QString* error) {
    {
        // Unreadable now (locked, no permission): left out, and the caller is told.
        QFile probe(source_path);
        if (!probe.open(QIODevice::ReadOnly)) {
            if (error) *error = probe.errorString();
            return false;
        }
    }
    // Allocated plainly because libzip becomes the owner and deletes it through ZIP_SOURCE_FREE.
    auto* s = new FileSource;
    s->path = source_path;
    s->mtime = QFileInfo(source_path).lastModified();
    zip_error_init(&s->error);
    zip_error_t create_error;
    zip_error_init(&create_error);
    zip_source_t* src = zip_source_function_create(file_source, s, &create_error);
    // No source was created, so the callback will not run and the struct is deleted by hand.
    if (!src) {
        zip_error_fini(&s->error);
        delete s;
        const QString text = zip_message(&create_error);
        zip_error_fini(&create_error);
        throw ZipError(ZipError::Kind::Other, name + QStringLiteral(": ") + text);
    }
    zip_error_fini(&create_error);
    add_source(d_->za, name, src);
    return true;
}

void ZipWriter::add_bytes(const QString& name, const QByteArray& bytes) {
    // The source frees its own copy of the bytes.
    void* copy = std::malloc(static_cast<size_t>(std::max<qsizetype>(bytes.size(), 1)));
    // At least one byte is requested above, because malloc(0) may return null and empty content
    // would then look like a lack of memory.
    if (!copy) throw ZipError(ZipError::Kind::Other, name + QStringLiteral(": out of memory"));
    std::memcpy(copy, bytes.constData(), static_cast<size_t>(bytes.size()));
    // The final 1 hands the copy to libzip, which releases it with free, hence malloc rather than
    // new.
    zip_source_t* src = zip_source_buffer(d_->za, copy, static_cast<zip_uint64_t>(bytes.size()), 1);
    if (!src) {
        std::free(copy);
        throw ZipError(ZipError::Kind::Other, name + QStringLiteral(": ") + archive_message(d_->za));
    }
    add_source(d_->za, name, src);
}

// Writes the archive, reading the queued files now, so one that has become unreadable since
// add_file makes this fail.
void ZipWriter::close() {
    if (!d_->za) throw ZipError(ZipError::Kind::Other, QStringLiteral("archive already closed"));
    if (zip_close(d_->za) != 0) throw ZipError(ZipError::Kind::Other, archive_message(d_->za));
    // zip_close has freed the handle; clearing it keeps the destructor from discarding it again
    // and makes a second close throw. After a failure the handle stays set and the destructor
    // discards it.
    d_->za = nullptr;
}

}  // namespace varrow::util
