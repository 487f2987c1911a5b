/*
 * Works out what the consent window shows and where it goes, and carries out the save for it. The
 * title, version line and placement depend only on their arguments and on constants, while
 * save_consent_for_window() turns standard exceptions into a result that the window can display.
 */
#include "ui/shell/eula_consent_model.h"

#include <QLoggingCategory>
#include <algorithm>

#include "intake/eula_manager.h"
#include "util/errors.h"

Q_LOGGING_CATEGORY(lcEulaDialog, "ui.eula_dialog")

namespace varrow::ui {

const QString& eula_body() {
    static const QString body = QStringLiteral(
        "本ソフトウェアをご利用いただく前に、使用許諾契約および重要事項をご確認ください。\n"
        "\n"
        "本ソフトウェアは、法務実務、契約審査、法務依頼受付、承認フロー、稟議書作成、履歴管理等の業"
        "務を支援するためのツールです。\n"
        "弁護士による法律意見の提供、個別案件に関する法的判断の代替、契約内容の適法性・有効性の保証"
        "を行うものではありません。\n"
        "\n"
        "契約内容、法的対応、社内承認、ファイル管理、バックアップ、会社 PC "
        "での利用可否については、利用者または所属組織の責任で行ってください。\n"
        "\n"
        "本ソフトウェアの利用に関連して損害が発生した場合であっても、当方の責任は、故意または重過失"
        "がある場合を除き、利用者が本ソフトウェアについて実際に支払った製品購入価格を上限とします。"
        "\n"
        "また、データ消失、業務停止、逸失利益、第三者からの請求その他の間接的・特別・派生的損害につ"
        "いては責任を負いません。\n"
        "\n"
        "使用許諾契約の全文は、本ソフトウェアに同梱の data フォルダにある「EULA.txt」をご確認くだ"
        "さい。");
    return body;
}

QString eula_window_title(const QString& product_label) {
    return product_label + QStringLiteral(" - ") + eula_texts::TITLE;
}

QString eula_version_line(const QString& product_label) {
    return product_label + QStringLiteral(" v") + intake::APP_VERSION +
           QStringLiteral("    使用許諾バージョン: ") + intake::EULA_VERSION;
}

// A 1920 by 1080 screen gives 660 by 620 at (630, 230). A 640 by 600 screen gives 600 by 520 at
// (20, 40).
WindowPlacement eula_window_placement(int screen_width, int screen_height) {
    const int width = std::min(660, std::max(560, screen_width - 40));
    const int height = std::min(620, std::max(520, screen_height - 80));
    // On a screen 500 wide the minimum of 560 would put the left edge at -30; holding it at 0 lets
    // the window run over on the right instead.
    return {std::max(0, (screen_width - width) / 2), std::max(0, (screen_height - height) / 2),
            width, height};
}

ConsentSaveOutcome save_consent_for_window() {
    ConsentSaveOutcome out;
    try {
        intake::save_consent();
        out.saved = true;
    } catch (const intake::ConsentSaveError& e) {
        qCCritical(lcEulaDialog).noquote()
            << QStringLiteral("EULA 同意の保存に失敗\n") + util::error_text(e);
        out.error_text =
            QStringLiteral(
                "同意情報の保存に失敗しました。\n以下の場所への書き込み権限をご確認ください:\n\n") +
            e.message();
    } catch (const std::exception& e) {
        qCCritical(lcEulaDialog).noquote()
            << QStringLiteral("EULA 同意の保存中に予期しないエラー\n") + util::error_text(e);
        // Only ConsentSaveError brings the advice to check write permission; other failures are
        // shown as unexpected, with their own text.
        out.error_text = QStringLiteral("同意情報の保存中に予期しないエラーが発生しました。\n") +
                         util::error_text(e);
    }
    // After a success error_text is empty; after a caught failure saved still has its default,
    // false.
    return out;
}

}  // namespace varrow::ui
