#pragma once
// Writing a whole file so that it counts only when every byte reached it: each write's result,
// the flush to disk and the file's error state are checked before the file takes its name, so
// a full disk or a short write is a failure and never leaves an empty or partial file in place
// of the intended one.
#include <QByteArray>
#include <QString>

namespace varrow::util {

struct WriteOutcome {
    bool ok = false;
    // Why it failed, naming the file (English, for an error text that the caller wraps).
    QString error;
    // The target existed and was left as it was (only when writing without replacing).
    bool target_exists = false;
};

// Replaces (or creates) path with bytes in one rename; on failure the old file is untouched
// and no temporary file stays behind. The folder must exist.
WriteOutcome write_file_replacing(const QString& path, const QByteArray& bytes);

// Creates path with bytes, never replacing a file that is there, even one that another
// computer creates meanwhile: the bytes go to a temporary file that is then renamed without
// replacing. target_exists tells that case apart.
WriteOutcome write_file_new_only(const QString& path, const QByteArray& bytes);

}  // namespace varrow::util
