/*
 * Wraps the file operations that need different system calls on Windows and elsewhere. Each
 * function is independent and reports failure through its result, without exceptions. The two
 * force_to_disk forms differ in who owns the descriptor: the path form opens and closes its own,
 * the other leaves the caller's file open.
 */
#include "platform/files.h"

#include <QFile>
#include <QFileInfo>

#ifdef Q_OS_WIN
#include <io.h>
#else
#include <fcntl.h>
#include <unistd.h>
#endif

namespace varrow::platform {

bool force_to_disk(const QString& path) {
#ifdef Q_OS_WIN
    // Folders cannot be flushed on Windows; their entries are durable with the rename.
    if (QFileInfo(path).isDir()) return true;
    QFile f(path);
    if (!f.open(QIODevice::ReadWrite | QIODevice::ExistingOnly)) return false;
    return _commit(f.handle()) == 0;
#else
    // Read-only access is enough for fsync, and a folder cannot be opened for writing.
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return false;
    const bool ok = ::fsync(fd) == 0;
    ::close(fd);
    return ok;
#endif
}

bool force_to_disk(QFileDevice& file) {
    // Qt's own buffer must reach the system first, or the sync would miss it.
    if (!file.flush()) return false;
    const int fd = file.handle();
    if (fd < 0) return false;
#ifdef Q_OS_WIN
    return _commit(fd) == 0;
#else
    return ::fsync(fd) == 0;
#endif
}

Qt::CaseSensitivity path_case_sensitivity() {
#ifdef Q_OS_WIN
    return Qt::CaseInsensitive;
#else
    return Qt::CaseSensitive;
#endif
}

bool is_link(const QString& path) {
    const QFileInfo info(path);
#ifdef Q_OS_WIN
    if (info.isJunction()) return true;
#endif
    return info.isSymLink();
}

bool restrict_to_owner(const QString& path) {
#ifdef Q_OS_WIN
    Q_UNUSED(path);
    return true;
#else
    return QFile::setPermissions(path, QFileDevice::ReadOwner | QFileDevice::WriteOwner);
#endif
}

}  // namespace varrow::platform
