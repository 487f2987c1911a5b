/*
 * Answers questions about the host system, chosen at compile time by the Qt platform macros: user
 * folders and names, look, opening files, network volumes, a private temporary folder and live
 * processes. The functions stand alone; the state kept here is the pair of name overrides, which
 * the two name functions consult before the system. Most failures come back as an empty string or
 * false, while private_temp_folder throws.
 */
#include "platform/desktop.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>
#include <QStorageInfo>
#include <stdexcept>

#ifdef Q_OS_WIN
#include <lmcons.h>
#include <windows.h>
#else
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#endif

namespace varrow::platform {

void declare_dpi_awareness() {
#ifdef Q_OS_WIN
    using SetAwareness = HRESULT(WINAPI*)(int);
    // The function is looked up at run time, so the program still starts where the library or the
    // entry is absent; only then is the older call below tried.
    if (HMODULE shcore = LoadLibraryW(L"shcore.dll")) {
        if (auto fn =
                reinterpret_cast<SetAwareness>(GetProcAddress(shcore, "SetProcessDpiAwareness"))) {
            fn(2);
            return;
        }
    }
    using SetAware = BOOL(WINAPI*)();
    if (HMODULE user32 = LoadLibraryW(L"user32.dll")) {
        if (auto fn = reinterpret_cast<SetAware>(GetProcAddress(user32, "SetProcessDPIAware")))
            fn();
    }
#endif
}

QString app_data_dir() {
    const QString env = qEnvironmentVariable("APPDATA");
    if (!env.isEmpty()) return env;
    return QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation);
}

QString user_settings_base_dir() {
    QString base;
#ifdef Q_OS_WIN
    base = qEnvironmentVariable("APPDATA");
#endif
    // Outside Windows base is still empty here, so an APPDATA variable has no effect, unlike in
    // app_data_dir.
    if (base.isEmpty()) base = QDir(QDir::homePath()).filePath(QStringLiteral(".config"));
    return base;
}

QString documents_dir() {
    return QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
}

namespace {
// An unset override means asking the system, while one holding an empty string simulates a user
// without a name. No lock guards the pair, so set them before other threads read them.
std::optional<QString> g_login_override;
std::optional<QString> g_session_override;
}  // namespace

void set_user_names_for_tests(const std::optional<QString>& login,
                              const std::optional<QString>& session) {
    g_login_override = login;
    g_session_override = session;
}

QString login_user_name() {
    if (g_login_override) return *g_login_override;
#ifdef Q_OS_WIN
    wchar_t buf[UNLEN + 1];
    DWORD len = UNLEN + 1;
    // On success len counts the terminating null: "abc" gives 4, so 3 characters are taken.
    if (GetUserNameW(buf, &len) && len > 0) return QString::fromWCharArray(buf, int(len) - 1);
    return {};
#else
    if (const passwd* pw = getpwuid(geteuid()); pw && pw->pw_name)
        return QString::fromLocal8Bit(pw->pw_name);
    return {};
#endif
}

QString session_account_name() {
    if (g_session_override) return *g_session_override;
#ifdef Q_OS_WIN
    return {};
#else
    const char* name = getlogin();
    return name ? QString::fromLocal8Bit(name) : QString();
#endif
}

QString ui_font_family() {
#ifdef Q_OS_WIN
    return QStringLiteral("Yu Gothic UI");
#else
    return {};
#endif
}

QString native_widget_style() {
#if defined(Q_OS_WIN)
    return QStringLiteral("windowsvista");
#elif defined(Q_OS_MACOS)
    return QStringLiteral("macos");
#else
    return QStringLiteral("Fusion");
#endif
}

bool open_with_associated_app(const QString& path) {
#ifdef Q_OS_WIN
    const std::wstring w = QDir::toNativeSeparators(path).toStdWString();
    // ShellExecuteW returns a number disguised as a handle; values up to 32 are error codes.
    auto rc = reinterpret_cast<intptr_t>(
        ShellExecuteW(nullptr, L"open", w.c_str(), nullptr, nullptr, SW_SHOWNORMAL));
    return rc > 32;
#elif defined(Q_OS_MACOS)
    return QProcess::startDetached(QStringLiteral("open"), {path});
#else
    return QProcess::startDetached(QStringLiteral("xdg-open"), {path});
#endif
}

void pin_local_time_zone() {
#ifdef Q_OS_LINUX
    // A TZ the user has set wins. The leading colon in the value marks the rest as a file to read,
    // not a zone rule.
    if (!qEnvironmentVariableIsSet("TZ") && QFileInfo::exists(QStringLiteral("/etc/localtime")))
        qputenv("TZ", ":/etc/localtime");
#endif
}

bool is_network_path(const QString& path) {
    if (path.startsWith(QStringLiteral("\\\\")) || path.startsWith(QStringLiteral("//")))
        return true;
#ifdef Q_OS_WIN
    // Cuts the drive root out of the absolute path: "Z:/data/a.db" gives "Z:/", passed on as
    // "Z:\".
    const QString root = QFileInfo(path).absolutePath().left(3);
    if (root.size() == 3 && root[1] == QLatin1Char(':')) {
        const std::wstring w = QDir::toNativeSeparators(root).toStdWString();
        if (GetDriveTypeW(w.c_str()) == DRIVE_REMOTE) return true;
    }
#endif
    // The nearest existing folder tells the volume.
    QFileInfo fi(path);
    QDir dir = fi.isDir() ? QDir(fi.absoluteFilePath()) : fi.absoluteDir();
    while (!dir.exists() && dir.cdUp()) {
    }
    // The type is compared as a whole name, which is why both "sshfs" and "fuse.sshfs" are listed.
    // A type outside the list, or an empty one, counts as local.
    const QString fs =
        QString::fromLatin1(QStorageInfo(dir.absolutePath()).fileSystemType()).toLower();
    static const QStringList network = {
        "nfs",   "nfs4",       "cifs",  "smb",   "smbfs",     "smb2", "smb3",   "afs", "9p",
        "ncpfs", "fuse.sshfs", "sshfs", "davfs", "glusterfs", "ceph", "lustre", "gpfs"};
    return network.contains(fs);
}

QString private_temp_folder(const QString& base_name) {
#ifdef Q_OS_WIN
    const QString path = QDir(QDir::tempPath()).filePath(base_name);
#else
    // The user id keeps accounts that share one temporary folder apart: "app" becomes "app-1000"
    // for user 1000.
    const QString path =
        QDir(QDir::tempPath()).filePath(base_name + QStringLiteral("-%1").arg(::getuid()));
#endif
    const QFileInfo fi(path);
    // The link test comes first because exists() and isDir() follow a link and would describe its
    // target.
    if (fi.isSymLink())
        throw std::runtime_error(("temporary folder is a symbolic link: " + path).toStdString());
    if (fi.exists() && !fi.isDir())
        throw std::runtime_error(("temporary folder is not a folder: " + path).toStdString());
    if (!fi.exists()) {
#ifdef Q_OS_WIN
        if (!QDir().mkpath(path))
#else
        if (::mkdir(QFile::encodeName(path).constData(), 0700) != 0 && !QFileInfo(path).isDir())
#endif
            throw std::runtime_error(("cannot create folder: " + path).toStdString());
    }
#ifndef Q_OS_WIN
    // Runs for new and existing folders alike. lstat looks at the entry itself, so a link put
    // there since the first test is refused too; chmod then tightens a folder that was created
    // with wider access.
    struct stat st {};
    if (::lstat(QFile::encodeName(path).constData(), &st) != 0 || !S_ISDIR(st.st_mode) ||
        st.st_uid != ::getuid())
        throw std::runtime_error(("temporary folder of another owner: " + path).toStdString());
    ::chmod(QFile::encodeName(path).constData(), 0700);
#endif
    return path;
}

bool process_running(qint64 pid) {
    // For kill, zero and negative numbers address process groups, not one process.
    if (pid <= 0) return false;
#ifdef Q_OS_WIN
    HANDLE h = OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, static_cast<DWORD>(pid));
    // An invalid-parameter error means no such process; other errors, such as denied access, leave
    // the process counted as running.
    if (!h) return GetLastError() != ERROR_INVALID_PARAMETER;
    DWORD code = 0;
    // An ended process can still be opened while someone holds a handle to it, so the exit code
    // decides.
    const bool running = !GetExitCodeProcess(h, &code) || code == STILL_ACTIVE;
    CloseHandle(h);
    return running;
#else
    // Signal 0 only asks; EPERM means it runs under another user.
    return ::kill(static_cast<pid_t>(pid), 0) == 0 || errno != ESRCH;
#endif
}

}  // namespace varrow::platform
