#pragma once
// The EULA consent record of the operating-system user on this computer: where it lies, what
// it holds, when it counts for the current agreement version, and its atomic write. It needs
// neither the configuration nor a database.
#include <QString>
#include <optional>

#include "util/errors.h"

namespace varrow::intake {

inline const QString EULA_VERSION = QStringLiteral("2026-05-03");
inline const QString PRODUCT_NAME = QStringLiteral("Varrow");
// The same value as S::APP_VERSION (a literal here: no order between the two initialisations).
inline const QString APP_VERSION = QStringLiteral("1.0.5");
inline const QString CONSENT_FOLDER_NAME = QStringLiteral("Varrow");
inline const QString CONSENT_FILE_NAME = QStringLiteral("eula_consent.json");

// What was read or written. Text fields are empty when the record lacks them.
struct ConsentInfo {
    bool accepted = false;
    std::optional<QString> product;
    std::optional<QString> app_version;
    std::optional<QString> eula_version;
    std::optional<QString> accepted_at;
};

// The folder or the file of the record could not be written. The text names the path.
class ConsentSaveError : public util::Error {
  public:
    using util::Error::Error;
};

// %APPDATA%/Varrow/eula_consent.json on Windows when APPDATA is set, else
// ~/.config/Varrow/eula_consent.json.
QString get_consent_path();

// Never throws: a missing, unreadable or damaged record is "not accepted".
ConsentInfo load_consent();
bool is_accepted();

// Records the consent for the current EULA version now (UTC) and returns it. An earlier record
// stays untouched when the write fails (ConsentSaveError).
ConsentInfo save_consent();

// The record's acceptance time: UTC, microseconds unless zero, offset "+00:00".
QString consent_timestamp(qint64 utc_microseconds);

}  // namespace varrow::intake
