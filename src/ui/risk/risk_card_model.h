#pragma once
// The rules of the risk card, without widgets: what the card reads from a gateway result, the
// texts and colours of every line, which controls each role gets, the projection and confirmed
// scores, and what a sales save, a legal verdict and an evidence choice do and say.
#include <QString>
#include <QStringList>
#include <functional>
#include <optional>
#include <vector>

#include "engine/core/gateway_actions.h"
#include "engine/layer1_intake/apps/styles.h"
#include "ui/shell/session_tie.h"
#include "util/json_text.h"

namespace varrow::ui::risk {

// A text with its colour.
struct Styled {
    QString text;
    QString color;
    bool operator==(const Styled&) const = default;
};

struct CardTag {
    QString key;
    QString label;
};

struct CardAction {
    QString title;
    QString ask;
    QString fallback;
    int priority = 0;
};

struct CardCheck {
    QString id;
    QString label;
    QString tag;
    int score_delta = 0;
    QStringList remove_tags;
    bool needs_fact_check = false;
};

// What the card reads from a result map.
struct CardData {
    int score = 0;
    QString level = QStringLiteral("green");
    std::vector<CardTag> tags;
    QString our_role;
    QStringList risk_points;
    std::vector<CardAction> next_actions;  // highest priority first
    bool has_checks = false;               // the result proposes checks (before filtering)
    std::vector<CardCheck> checks;         // those with an id and a label, in result order
    int original_score = 0;                // S, the score the projection starts from
    int best_score = 0;
    QString best_level;
};

// nullopt unless the data is a non-empty map.
std::optional<CardData> read_card_data(const util::Json& gw_data);

// "GREEN（低リスク）" and so on; any other code in upper case.
QString level_text(const QString& level);
// The level's guidance sentence; empty for any other code.
QString level_description(const QString& level);

struct Badge {
    QString text;
    QString fg;
    QString bg;
};
// The legal verdict badge of a status; any other status shows the pending badge.
Badge legal_badge(const QString& legal_status);

// The verdict buttons, in order: code, label, text colour, background.
struct VerdictButton {
    QString verdict;
    QString label;
    QString fg;
    QString bg;
};
const std::vector<VerdictButton>& verdict_buttons();

// Fixed texts of the card.
namespace text {
inline const QString TAGS_TITLE = QStringLiteral("検出されたリスクタグ");
inline const QString RISK_POINTS_TITLE = QStringLiteral("リスクポイント");
inline const QString NEXT_ACTIONS_TITLE = QStringLiteral("Next Actions（やるべきこと）");
inline const QString CHECKS_TITLE =
    QStringLiteral("改善チェック（営業対応 + スコアシミュレーション）");
inline const QString SALES_SAVE = QStringLiteral("営業対応を保存");
inline const QString COMMENT = QStringLiteral("コメント:");
inline const QString CHOOSE_FILE = QStringLiteral("ファイルを選択");
inline const QString PICKER_TITLE = QStringLiteral("証憑ファイルを選択");
inline const QString LEGAL_COMMENT = QStringLiteral("法務コメント:");
inline const QString SAVED = QStringLiteral("保存しました");
inline const QString SAVE_FAILED = QStringLiteral("保存に失敗しました");
inline const QString VERDICT_FAILED = QStringLiteral("保存失敗");
inline const QString WINDOW_TITLE = QStringLiteral("Harnox 診断カード");
inline const QString CANNOT_SHOW = QStringLiteral(
    "診断結果データを表示できませんでした。\nデータ形式が不正か、情報が不足しています。");
}  // namespace text

// Colours the card uses beside COLORS.
namespace colour {
inline const QString OK = QStringLiteral("#166534");
inline const QString BAD = QStringLiteral("#991b1b");
inline const QString WARN_TEXT = QStringLiteral("#92400e");
inline const QString CAUTION = QStringLiteral("#b45309");
inline const QString RISK_POINT = QStringLiteral("#424242");
inline const QString ASK = QStringLiteral("#1565C0");
inline const QString ID_LINE = QStringLiteral("#9ca3af");
inline const QString LEGAL_NOTE = QStringLiteral("#4b5563");
}  // namespace colour

class RiskCardModel {
  public:
    // Called with "sales_saved" or the verdict; a callback that throws is logged and skipped.
    using Callback = std::function<void(const QString&)>;

    // Loads the saved checks and adopted ids when a case id is given, and runs the projection
    // once when a check starts ticked. The saves, the evidence and the confirmed score read
    // and write only while the session of the card's making lasts.
    RiskCardModel(CardData data, QString case_id, QString role, Callback on_legal_action = {},
                  Callback on_action_saved = {});

    const CardData& data() const { return data_; }
    const QString& case_id() const { return case_id_; }

    // Controls per role
    bool legal_role() const { return legal_role_; }
    bool shows_improvement() const { return data_.has_checks; }
    bool shows_sales_save() const;
    bool shows_legal_controls() const { return shows_improvement() && legal_role_; }

    // Header and the sections above the checks
    QString header_text() const;
    const engine::LevelStyle& header_style() const;
    QString header_level() const { return header_level_; }
    QString our_role_text() const;  // empty: no line
    QString description() const;    // empty: no line
    QStringList tag_lines() const;
    QStringList risk_point_lines() const;
    struct ActionLines {
        QString title;  // empty: no line
        QString ask;
        QString fallback;
    };
    std::vector<ActionLines> action_lines() const;

    // Score row
    QString original_text() const;
    QString projection_text() const { return projection_text_; }
    QString confirmed_text() const { return confirmed_text_; }
    QString best_text() const;  // empty: not shown
    QString removed_text() const { return removed_text_; }

    // Check blocks, by index into data().checks
    int check_count() const { return static_cast<int>(data_.checks.size()); }
    bool ticked(int i) const { return blocks_[i].ticked; }
    // Ticking or unticking runs the projection at once.
    void set_ticked(int i, bool on);
    QString comment(int i) const { return blocks_[i].comment; }
    void set_comment(int i, const QString& text) { blocks_[i].comment = text; }
    QString legal_comment_entry(int i) const { return blocks_[i].legal_entry; }
    void set_legal_comment_entry(int i, const QString& text) { blocks_[i].legal_entry = text; }
    Styled title(int i) const;  // as built: it keeps the state loaded with the card
    QString id_line(int i) const;
    QString evidence_path(int i) const { return blocks_[i].evidence_path; }
    QString evidence_text(int i) const;
    Badge badge(int i) const { return legal_badge(blocks_[i].legal_status); }
    QString legal_comment_line(int i) const;
    Styled legal_message(int i) const { return blocks_[i].legal_message; }
    Styled evidence_message(int i) const { return blocks_[i].evidence_message; }
    Styled sales_message() const { return sales_message_; }

    // Actions
    bool run_projection();
    bool save_sales();
    bool save_verdict(int i, const QString& verdict);
    // Copies the chosen file into the case folder's evidence; the path is stored by the next
    // sales save.
    bool attach_evidence(int i, const QString& source_path);
    // Opens the block's evidence through the desktop services.
    bool open_evidence(int i);

  private:
    struct Block {
        bool ticked = false;
        QString comment;
        QString evidence_path;
        QString saved_legal_status = engine::LegalStatus::PENDING;  // as loaded
        QString legal_status = engine::LegalStatus::PENDING;        // after verdicts
        QString legal_comment;                                      // as saved
        QString legal_entry;
        Styled legal_message;
        Styled evidence_message;
    };

    QStringList active_tag_keys() const;
    QString tag_label(const QString& key) const;
    QStringList removed_labels(const QStringList& keys) const;
    // false when the confirmed score could not be computed.
    bool refresh_confirmed();
    void call(const Callback& cb, const QString& value) const;

    CardData data_;
    QString case_id_;
    SessionTie session_;
    QString role_;
    bool legal_role_ = false;
    Callback on_legal_action_;
    Callback on_action_saved_;
    std::vector<Block> blocks_;
    QString header_level_;
    int header_score_ = 0;
    QString projection_text_;
    QString confirmed_text_;
    QString removed_text_;
    Styled sales_message_;
};

}  // namespace varrow::ui::risk
