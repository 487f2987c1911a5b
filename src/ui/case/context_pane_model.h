#pragma once
// The case detail screen's right pane as data: its contents and their titles, the wrap lengths
// of both panes, the 稟議書 preview split into styled sections, and the preview's status bar.
// No widgets.
#include <QString>
#include <vector>

namespace varrow::ui {

struct ContextKind {
    static inline const QString NONE;  // placeholder or post-create guide
    static inline const QString DIAGNOSTIC = QStringLiteral("diagnostic");
    static inline const QString RINGI = QStringLiteral("ringi");
};

// One line of a drawn preview section.
struct RingiLine {
    QString text;
    QString colour;
    QString bg;
    bool bold = false;
};

// One section of a drawn preview: a heading row (none for the unstyled section opened by body
// lines before the first heading) over its lines.
struct RingiSection {
    QString heading;  // the stripped heading line; empty: no heading row
    QString heading_colour;
    QString bg;
    bool larger = false;
    std::vector<RingiLine> lines;
};

class ContextPaneModel {
  public:
    static constexpr int CTX_WRAP = 360;
    static constexpr int SECTION_PAD_X = 10;
    static constexpr int CONTENT_PAD_X = 14;
    static constexpr int HEADER_HEIGHT = 38;
    // Labels that follow a resize: in the pane at or above 400, in the left pane at or above 200.
    static constexpr int CTX_REWRAP_THRESHOLD = 400;
    static constexpr int LEFT_REWRAP_THRESHOLD = 200;
    static constexpr int CTX_RESIZE_DEBOUNCE_MS = 80;
    static constexpr int LEFT_RESIZE_DEBOUNCE_MS = 80;
    static constexpr int SASH_DEBOUNCE_MS = 50;

    static inline const QString TITLE_PLACEHOLDER = QStringLiteral("コンテキスト");
    static inline const QString TITLE_GUIDE = QStringLiteral("案件を登録しました");
    static inline const QString TITLE_DIAGNOSTIC = QStringLiteral("診断カード");
    static inline const QString TITLE_RINGI = QStringLiteral("稟議書プレビュー");
    static inline const QString BTN_CLOSE = QStringLiteral("✕");
    static inline const QString BTN_RELOAD = QStringLiteral("↻ 再読込");

    static inline const QString PH_HEADING = QStringLiteral("案件判断に必要な情報を表示");
    static inline const QString GUIDE_INTRO =
        QStringLiteral("この後の法務確認や決裁準備を円滑に進めるため、");
    static inline const QString GUIDE_STEP1 =
        QStringLiteral("1. 診断カードでリスクと確認事項を確認してください。");
    static inline const QString GUIDE_STEP2 =
        QStringLiteral("2. 法務確認と並行して、稟議書のたたき台を作成してください。");
    static inline const QString BTN_GUIDE_CARD = QStringLiteral(" 診断カードを確認 ");
    static inline const QString BTN_GUIDE_MEMO = QStringLiteral(" 稟議書のたたき台を作成 ");
    static inline const QString BTN_GUIDE_HOME = QStringLiteral(" ホームへ戻る ");
    static inline const QString GUIDE_NO_RESULT = QStringLiteral(
        "診断データを取得できませんでした。\n左ペインのリスク概要から再度お試しください。");
    static inline const QString GUIDE_NO_MEMO_BUTTON = QStringLiteral(
        "現在のロールでは稟議書を作成できません。\n営業担当者でログインし直してください。");
    static inline const QString CARD_NOT_BUILT =
        QStringLiteral("診断結果データを表示できませんでした。");
    static inline const QString CARD_FAILED = QStringLiteral("診断カード表示に失敗しました。");
    static inline const QString RINGI_NONE =
        QStringLiteral("稟議書が未作成です。\n左側の「稟議書作成」から作成してください。");
    static inline const QString RINGI_EMPTY = QStringLiteral("プレビューデータがありません。");

    // The pane's wrap length for its canvas width: width - 86, at least 280; 360 up to 100 px.
    static int ctx_wrap(int canvas_width);
    // The left pane's: width - 60, at least 260; 460 up to 100 px.
    static int left_wrap(int canvas_width);

    // The preview text as drawn: rule lines and blank lines dropped, the six headings opening
    // styled sections, every other line a body line in its section's colours (indentation not
    // kept).
    static std::vector<RingiSection> parse_ringi_sections(const QString& text);

    // The preview's status bar for a memo status: the badge text padded by a blank and its
    // colours ("下書き", "確定済", or the status code itself in the neutral colours).
    struct StatusBar {
        QString badge;
        QString fg;
        QString bg;
    };
    static StatusBar status_bar(const QString& status);
};

}  // namespace varrow::ui
