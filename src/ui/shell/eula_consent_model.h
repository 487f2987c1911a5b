#pragma once
// The EULA consent window's texts, its size and place on the screen, and the save with its two
// kinds of failure, without widgets.
#include <QString>

namespace varrow::ui {

namespace eula_texts {
inline const QString TITLE = QStringLiteral("使用許諾契約・重要事項の確認");
inline const QString CHECKBOX_LABEL =
    QStringLiteral("使用許諾契約および重要事項を確認し、同意します。");
inline const QString BTN_ACCEPT = QStringLiteral("同意して利用開始");
inline const QString BTN_DECLINE = QStringLiteral("同意せず終了");
inline const QString SAVE_ERROR_TITLE = QStringLiteral("保存エラー");
inline const QString DEFAULT_PRODUCT_LABEL = QStringLiteral("Varrow");
}  // namespace eula_texts

// The body: five blocks separated by one empty line each.
const QString& eula_body();

// "<product> - 使用許諾契約・重要事項の確認"
QString eula_window_title(const QString& product_label);
// "<product> v1.0.5    使用許諾バージョン: 2026-05-03"
QString eula_version_line(const QString& product_label);

struct WindowPlacement {
    int left;
    int top;
    int width;
    int height;
};
// Sized to the screen within 560-660 by 520-620 pixels and centred on it.
WindowPlacement eula_window_placement(int screen_width, int screen_height);

struct ConsentSaveOutcome {
    bool saved = false;
    QString error_text;  // the error box's text when not saved
};
// Saves the consent; a failure is logged and turned into the error box's text.
ConsentSaveOutcome save_consent_for_window();

}  // namespace varrow::ui
