#include "util/checked_write.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QTemporaryFile>

#include "platform/files.h"

namespace varrow::util {

namespace {

WriteOutcome failed(const QString& path, const QString& why) {
    WriteOutcome out;
    out.error = QStringLiteral("%1 (%2)").arg(QDir::toNativeSeparators(path), why);
    return out;
}

// Writes every byte into an open file and forces it to disk; the first failure's text, or an
// empty text when all of it arrived.
QString write_all(QFileDevice& f, const QByteArray& bytes) {
    qint64 done = 0;
    while (done < bytes.size()) {
        const qint64 n = f.write(bytes.constData() + done, bytes.size() - done);
        if (n <= 0) return f.errorString();
        done += n;
    }
    // A buffered write can fail only here, and a network share may report a full disk only
    // when forced.
    if (!platform::force_to_disk(f) || f.error() != QFileDevice::NoError) {
        const QString why = f.errorString();
        return why.isEmpty() ? QStringLiteral("cannot force the file to disk") : why;
    }
    if (f.size() != bytes.size())
        return QStringLiteral("%1 of %2 bytes written").arg(f.size()).arg(bytes.size());
    return QString();
}

}  // namespace

WriteOutcome write_file_replacing(const QString& path, const QByteArray& bytes) {
    QSaveFile f(path);
    if (!f.open(QIODevice::WriteOnly | QIODevice::Unbuffered)) return failed(path, f.errorString());
    const QString why = write_all(f, bytes);
    if (!why.isEmpty()) {
        f.cancelWriting();
        return failed(path, why);
    }
    if (!f.commit()) return failed(path, f.errorString());
    return WriteOutcome{true, QString(), false};
}

WriteOutcome write_file_new_only(const QString& path, const QByteArray& bytes) {
    const QFileInfo info(path);
    if (info.exists() || info.isSymLink()) {
        WriteOutcome out = failed(path, QStringLiteral("the file exists"));
        out.target_exists = true;
        return out;
    }
    QTemporaryFile tmp(info.dir().filePath(info.fileName() + QStringLiteral(".XXXXXX.tmp")));
    if (!tmp.open()) return failed(path, tmp.errorString());
    const QString why = write_all(tmp, bytes);
    if (!why.isEmpty()) return failed(path, why);  // the temporary file removes itself
    tmp.close();
    // QFile::rename refuses an existing target.
    if (!QFile::rename(tmp.fileName(), path)) {
        WriteOutcome out = failed(path, QStringLiteral("cannot rename the temporary file"));
        out.target_exists = QFileInfo::exists(path);
        return out;
    }
    tmp.setAutoRemove(false);
    return WriteOutcome{true, QString(), false};
}

}  // namespace varrow::util
