#pragma once
// The rules of the new-request form: contract-type choices, checklist rows, the file list's
// acceptance, and the submission's validation order and texts. No widgets.
#include <QDate>
#include <QString>
#include <QStringList>
#include <optional>
#include <utility>
#include <vector>

#include "intake/config.h"

namespace varrow::ui {

struct NewRequestModel {
    static inline const QString MSG_DEADLINE_FORMAT =
        QStringLiteral("外部締切日の形式が不正です。YYYY-MM-DD で入力してください。");

    // (label, key) in configuration order; a later duplicate label takes the key.
    static std::vector<std::pair<QString, QString>> type_choices(const intake::AppConfig& cfg);
    static QString key_of_label(const intake::AppConfig& cfg, const QString& label);
    // "【必須】 label" / "【任意】 label".
    static QString checklist_text(bool required, const QString& label);

    // The error text for a file the list refuses, empty when accepted.
    static QString file_refusal(const intake::AppConfig& cfg, const QString& path);

    // ISO 8601 calendar (YYYY-MM-DD, YYYYMMDD) and week dates (YYYY-Www-D, YYYYWwwD).
    static std::optional<QDate> parse_iso_date(const QString& text);

    struct Checked {
        QString error;  // empty: valid
        std::optional<QDate> deadline;
    };
    // Steps 2 to 4 of the submission, in order.
    static Checked validate(const QString& type_key, const QString& title,
                            const QString& deadline_text);
};

}  // namespace varrow::ui
