#pragma once
// Our small layer over the desktop services of the host system. On Windows these map to the
// shell and user32 services; elsewhere they take the nearest portable form.
#include <QString>
#include <optional>

namespace varrow::platform {

// Declares per-monitor DPI awareness (Windows); nothing elsewhere. Errors are ignored.
void declare_dpi_awareness();

// The per-user application-data folder (%APPDATA% on Windows; APPDATA when set, else the
// generic configuration folder elsewhere).
QString app_data_dir();

// The folder that holds per-user records which must be found in one place whatever the
// environment says: %APPDATA% on Windows; elsewhere, and when it is unset, the home folder's
// .config (not the XDG configuration folder).
QString user_settings_base_dir();

// The user's Documents folder.
QString documents_dir();

// The login name of the current user as the operating system records it (account database),
// empty when it cannot be found.
QString login_user_name();
// The account name of the logged-in session (the terminal or desktop session), empty when none.
QString session_account_name();
// Tests replace the two answers above; nullopt restores the system's own.
void set_user_names_for_tests(const std::optional<QString>& login,
                              const std::optional<QString>& session);

// The font family the interface asks for ("Yu Gothic UI" on Windows); empty elsewhere, where
// the system's default font, falling back to a CJK font, is kept.
QString ui_font_family();
// The name of the widget style with the system's native look ("windowsvista" on Windows,
// "macos" on macOS); "Fusion" elsewhere.
QString native_widget_style();

// Opens a file or folder with its associated application. Started with an argument list,
// never through a shell. Returns false when nothing could be started.
bool open_with_associated_app(const QString& path);

// With TZ unset, the C library on Linux re-checks /etc/localtime on every local-time
// conversion; naming that file in TZ once at start makes it read the zone once. Does nothing
// when TZ is set or on other systems. Call before any other thread starts.
void pin_local_time_zone();

// True when the path lies on a network volume (UNC path, mapped network drive, or a network
// file system such as NFS or SMB), where SQLite's WAL mode must not be used.
bool is_network_path(const QString& path);

// A folder of the current user's own in the system's temporary folder: on Windows base_name in
// the user's temporary folder; elsewhere "<base_name>-<uid>", created with owner-only access.
// Throws when the path is a symbolic link, not a folder, or a folder of another owner.
QString private_temp_folder(const QString& base_name);

// Whether a process with this id runs on this computer now. An id the system cannot answer for
// counts as running, so a caller that waits for it errs on the side of waiting.
bool process_running(qint64 pid);

}  // namespace varrow::platform
