#pragma once
// The builders that give the screens one look: the navy header bar, the retired footer, the
// clickable summary card of the homes, and the primary, secondary and ghost buttons. Colours,
// fonts and sizes come from the theme tokens.
#include <QFrame>
#include <QPoint>
#include <QString>
#include <functional>
#include <optional>

class QLabel;
class QPushButton;

namespace varrow::ui {

inline const QString HEADER_DEFAULT_SUBTITLE = QStringLiteral("法務受付管理システム");

// "v" and the version, then a blank and the edition when there is one.
QString header_build_text(const QString& version, const QString& edition);

// The least room between the build text and the user's name in the header bar.
inline constexpr int HDR_NAME_GAP = 12;

// The header bar, placed at the top of parent (inserted first into its box layout; a parent
// without a layout gets one). Shows the logged-in user of the main window parent lives in.
QFrame* build_app_header(QWidget* parent, const QString& subtitle = HEADER_DEFAULT_SUBTITLE);

// Retired: an empty, hidden frame inside parent, placed nowhere. username is ignored.
QFrame* build_app_footer(QWidget* parent, const QString& username = QString());

enum class CardLook { Normal, Selected, Hover };

struct CardColours {
    QString card;
    QString border;
    QString stripe;
};
CardColours card_colours(CardLook look, const QString& card_bg, const QString& accent);

// The count card of the homes. The outer frame is the 1-pixel border around the fixed-size
// inner card; every part shows the hover look under the pointer and reports a left press.
class SummaryCard : public QFrame {
    Q_OBJECT
  public:
    SummaryCard(QWidget* parent, const QString& label, const QString& count, const QString& card_bg,
                const QString& accent, int width, int height, std::function<void()> on_click);

    void set_count(const QString& count);
    QString count() const;
    // Selected or not; applied at once unless the pointer rests on the card.
    void set_active(bool active);
    bool is_active() const { return active_; }
    CardLook look() const { return look_; }

    // The pointer in screen pixels, none when it cannot be read. Tests replace it.
    std::function<std::optional<QPoint>()> pointer_position;
    bool pointer_inside() const;

    QFrame* inner() const { return inner_; }
    QFrame* stripe() const { return stripe_; }
    QLabel* count_label() const { return count_label_; }
    QLabel* title_label() const { return title_label_; }

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

  private:
    void apply_look(CardLook look);

    QString card_bg_;
    QString accent_;
    std::function<void()> on_click_;
    bool active_ = false;
    CardLook look_ = CardLook::Normal;
    QFrame* inner_ = nullptr;
    QFrame* rule_ = nullptr;
    QFrame* stripe_ = nullptr;
    QWidget* content_ = nullptr;
    QLabel* count_label_ = nullptr;
    QLabel* title_label_ = nullptr;
};

SummaryCard* make_summary_card(QWidget* parent, const QString& label, const QString& count,
                               const QString& card_bg, const QString& accent, int width, int height,
                               std::function<void()> on_click);

// Flat buttons with the hand pointer; pressing runs command. Not placed.
QPushButton* make_primary_button(QWidget* parent, const QString& text,
                                 std::function<void()> command);
QPushButton* make_secondary_button(QWidget* parent, const QString& text,
                                   std::function<void()> command);
QPushButton* make_ghost_button(QWidget* parent, const QString& text, std::function<void()> command);

// A widget's background colour as "#rrggbb"; none without a widget.
std::optional<QString> background_of(const QWidget* widget);

// Sets the window background of a widget that paints it.
void paint_background(QWidget* widget, const QString& colour);

}  // namespace varrow::ui
