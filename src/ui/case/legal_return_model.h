#pragma once
// Legal's side of the return exchange, without widgets: the resubmission band (the latest
// resubmission beside the return it answers), the return-notes lines, and the legal return's
// input checks in their order.
#include <QString>
#include <optional>
#include <vector>

#include "intake/models.h"
#include "workflow/workflow_bridge_service.h"

namespace varrow::ui {

// One value of the band: the text, or a grey placeholder.
struct BandValue {
    QString text;
    bool placeholder = false;
};

struct ResubmissionBand {
    QString colour;      // the outline, heading and type colour
    QString type_label;  // the type's label, or its code when unknown
    QString time_text;   // "%Y-%m-%d %H:%M"; empty leaves the row out
    BandValue comment;
    BandValue prev_expectation;
    BandValue prev_reason;
};

struct ReturnNoteLine {
    QString head;       // two blanks, time, two blanks, author and ":"
    QString when;       // the head's start up to the author: it always shows whole
    QString file_name;  // the visible file the note concerns; empty for none
    QString body;
};

class LegalReturnModel {
  public:
    // The newest entry (history oldest first) with a resubmission type.
    static std::optional<intake::StatusEntry> latest_resubmission(
        const std::vector<intake::StatusEntry>& history);
    // The newest note (notes newest first) with an expectation and created no later than the
    // resubmission; a missing time on either side does not exclude a note.
    static std::optional<intake::ReturnNote> answered_return(
        const std::vector<intake::ReturnNote>& notes, const intake::StatusEntry& resubmission);
    // None when the history holds no resubmission.
    static std::optional<ResubmissionBand> band(const std::vector<intake::StatusEntry>& history,
                                                const std::vector<intake::ReturnNote>& notes);
    static QString band_colour(const QString& resubmission_type);

    // The label of an expectation code; none for an unknown or empty code.
    static std::optional<QString> expectation_label(const QString& code);

    static std::vector<ReturnNoteLine> note_lines(const std::vector<intake::ReturnNote>& notes,
                                                  const std::vector<intake::FileRecord>& visible);

    // The checks before anything is written, in their order (file existence, extension and
    // size are the upload check's); none when all pass.
    static std::optional<QString> input_error(bool has_file, const QString& memo,
                                              const QString& expectation,
                                              const QString& loaded_status);

    static QString failed_message(const QString& error) {
        return QStringLiteral("返却処理に失敗しました。\n") + error;
    }
    // A refused action without a message of its own.
    static QString refused_message(const std::optional<QString>& error_code) {
        return QStringLiteral("返却処理に失敗しました（") +
               error_code.value_or(QStringLiteral("UNKNOWN")) + QStringLiteral("）。");
    }

    static inline const QString PICK_TITLE = QStringLiteral("修正版ファイルを選択");
    static inline const QString ACTION_KEY = QStringLiteral("legal_return_to_sales");
    static inline const QString RESET_COMMENT = workflow::LEGAL_RETURN_RESET_COMMENT;
};

}  // namespace varrow::ui
