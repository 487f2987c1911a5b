#pragma once
// Registration of a new request: number, case folder, copies with their SHA-256 and every row
// in one intake transaction; then the 90_Log files and, when switched on, the workflow.
#include <QDate>
#include <QString>
#include <optional>

#include "access/auth_models.h"
#include "intake/config.h"
#include "intake/folder_manager.h"
#include "intake/intake_dto.h"
#include "util/errors.h"

namespace varrow::intake {

// An attachment refused before anything is written; the text is for the user.
class AttachmentRejected : public util::Error {
  public:
    using util::Error::Error;
};

// The checks every upload applies first: the file exists, its extension is accepted, it is
// within max_file_size_mb, and it can be opened for reading. Throws AttachmentRejected.
void check_attachment(const AppConfig& cfg, const QString& path);

// The request was committed, but its 90_Log files could not all be written (a full disk, for
// one): the registration is not a plain success, and the caller learns which request stands.
// Files not yet written are missing; none is left empty or partial.
class RegisteredWithoutLogError : public FileSystemError {
  public:
    RegisteredWithoutLogError(const QString& request_id, const QString& folder_path,
                              const QString& cause);
    // With everything registered, so the caller can go on with the stored request (D62).
    RegisteredWithoutLogError(const IntakeResult& result, const QString& cause);
    const QString& request_id() const { return request_id_; }
    const QString& folder_path() const { return folder_path_; }
    const IntakeResult& result() const { return result_; }
    const QString& cause() const { return cause_; }

  private:
    QString request_id_;
    QString folder_path_;
    IntakeResult result_;
    QString cause_;
};

// Raises PermissionDenied for a logged-in user without the requester role, AttachmentRejected,
// PathTooLongError, FileSystemError, DBRetryExhausted or a database error; on any of these no
// row, no sequence step and no folder or copy of this call remains. The attachments are copied
// before the write transaction opens; inside it they are only moved into the new case folder.
// Errors of the 90_Log writers come after the commit: the request stands, the workflow is not
// attached, and RegisteredWithoutLogError reaches the caller.
// `today` replaces the local date (the number's year and the deadline's first day).
IntakeResult register_request(const IntakeRequest& req, const AppConfig& cfg, const QString& actor,
                              const std::optional<QDate>& today = std::nullopt);

}  // namespace varrow::intake
