#pragma once
// File-system services that differ between systems: forcing data to disk, links, owner-only
// permissions.
#include <QFileDevice>
#include <QString>

namespace varrow::platform {

// Forces a file's data, or a folder's entries (where the system supports it), to disk.
// Returns false when the path cannot be opened or the system reports a failure.
bool force_to_disk(const QString& path);
// The same for a file open for writing, after flushing what it buffers; on a network share a
// full disk may show only here.
bool force_to_disk(QFileDevice& file);

// How paths compare: regardless of letter case on Windows, where one folder answers to every
// spelling; exactly elsewhere.
Qt::CaseSensitivity path_case_sensitivity();

// True for a symbolic link, and on Windows also for a junction or other reparse point.
bool is_link(const QString& path);

// Leaves the file readable and writable by its owner only, where the system has such modes.
bool restrict_to_owner(const QString& path);

}  // namespace varrow::platform
