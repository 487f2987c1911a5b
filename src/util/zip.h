#pragma once
// ZIP archives through libzip: a writer that streams files into a deflated archive, and a
// reader that checks member names and sizes before anything is extracted.
#include <QByteArray>
#include <QString>
#include <memory>
#include <vector>

#include "util/errors.h"

namespace varrow::util {

class ZipError : public Error {
public:
    // DuplicateName: two members share a name (the message names it).
    enum class Kind { NotAnArchive, DuplicateName, Other };
    ZipError(Kind kind, const QString& message) : Error(message), kind_(kind) {}
    Kind kind() const { return kind_; }

private:
    Kind kind_;
};

// Bounds on what an archive may unpack to.
struct ZipLimits {
    qint64 max_total_bytes = 256LL * 1024 * 1024 * 1024;
    qint64 max_entries = 1000000;
};

struct ZipEntry {
    QString name;
    qint64 size = 0;  // uncompressed, as the archive declares it
    bool is_dir = false;
    bool is_link = false;
};

// Empty when the member name can be extracted below a folder; else why it cannot: absolute,
// a drive letter or colon, a ".." segment, a backslash (read as a separator), a control
// character or an empty segment.
QString unsafe_member_reason(const QString& name);

class ZipReader {
public:
    // Throws ZipError (NotAnArchive when the file is no readable ZIP archive).
    explicit ZipReader(const QString& path);
    ~ZipReader();
    ZipReader(const ZipReader&) = delete;
    ZipReader& operator=(const ZipReader&) = delete;

    const std::vector<ZipEntry>& entries() const { return entries_; }
    bool contains(const QString& name) const;

    // Empty when every member name is safe, no member is a link and the limits hold;
    // otherwise the first problem, as a message for the user.
    QString check_members(const ZipLimits& limits) const;

    // Reads every member to its end; returns the first whose data or checksum is damaged,
    // empty when all pass.
    QString first_damaged_member() const;

    // A member's content; throws ZipError when it is missing, damaged or above max_bytes.
    QByteArray read(const QString& name, qint64 max_bytes) const;

    // Unpacks every member below dest (which must exist), after check_members; throws
    // ZipError on the first problem, also when a member inflates past its declared size. What
    // was written stays for the caller to remove.
    void extract_all(const QString& dest, const ZipLimits& limits) const;

    // One member into a new file at target, within its declared size; throws ZipError.
    void extract_member(const QString& name, const QString& target) const;

private:
    // Streams member i into a new file; `total` counts what all members wrote so far.
    void extract_entry(size_t i, const QString& target, qint64& total, qint64 max_total) const;

    struct Impl;
    std::unique_ptr<Impl> d_;
    std::vector<ZipEntry> entries_;
};

class ZipWriter {
public:
    // Creates (or truncates) the archive; throws ZipError.
    explicit ZipWriter(const QString& path);
    ~ZipWriter();  // discards an archive that was not closed
    ZipWriter(const ZipWriter&) = delete;
    ZipWriter& operator=(const ZipWriter&) = delete;

    // Adds a file, deflated, read in chunks when the archive is closed. Returns false with
    // the reason in *error when the file cannot be opened for reading now.
    bool add_file(const QString& name, const QString& source_path, QString* error = nullptr);
    // Throws ZipError.
    void add_bytes(const QString& name, const QByteArray& bytes);
    // Writes the archive; throws ZipError.
    void close();

private:
    struct Impl;
    std::unique_ptr<Impl> d_;
};

}  // namespace varrow::util
