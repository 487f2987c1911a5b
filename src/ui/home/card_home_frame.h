#pragma once
// The shape the card homes share: header bar, title, "案件状況サマリー", rows of summary cards,
// a divider, and the list section with its title, row count, one ghost button and the embedded
// case list. The home decides the cards, the counting and what the ghost button does.
#include <QFrame>
#include <QHash>
#include <QStringList>
#include <functional>

#include "ui/home/card_selection_model.h"
#include "ui/home/inline_list_model.h"
#include "ui/shell/shell_screen.h"
#include "ui/shell/widgets.h"

class QLabel;
class QTabWidget;
class QVBoxLayout;

namespace varrow::ui {

class App;
class InlineRequestList;
class SummaryCard;

struct CardLayout {
    QList<QStringList> rows;  // card keys per row
    int card_width = 180;
    int card_height = 92;
    int gap = 16;
    // A primary button at the right of the title, when its text is given.
    QString title_button;
    std::function<void()> on_title_button;
    // The list section as the first tab of a notebook, whose tab text is given.
    QString list_tab;
};

class CardHomeFrame : public QFrame, public ShellScreen {
    Q_OBJECT
  public:
    InlineRequestList* list() const { return list_; }
    SummaryCard* card(const QString& key) const { return cards_.value(key); }
    QLabel* list_title_label() const { return list_title_; }
    QLabel* row_count_label() const { return row_count_; }
    QLabel* title_label() const { return title_; }
    const CardSelectionModel& selection() const { return *selection_; }
    // The notebook of a tabbed layout, else nullptr.
    QTabWidget* notebook() const { return notebook_; }

    virtual void click_card(const QString& key);
    void return_to_rest();

  protected:
    CardHomeFrame(QWidget* parent, App& app, const char* object_name, const QString& title,
                  CardSelectionModel& selection, const CardLayout& layout,
                  const QString& ghost_text);
    // Counts, the list and the home's further parts anew, every read on one read connection
    // in one read transaction, so they show one state of the database; count and more take
    // the refresh's context. list_failure_text is the home's warning text.
    void refresh_with(const std::function<QMap<QString, int>(const ListContext&)>& count,
                      const QString& list_failure_text,
                      const std::function<void(const ListContext&)>& more = {});
    void show_selection();
    void update_row_count();

    App& app_;

  private:
    void refresh_parts(const ListContext& ctx,
                       const std::function<QMap<QString, int>(const ListContext&)>& count,
                       const QString& list_failure_text,
                       const std::function<void(const ListContext&)>& more);

    CardSelectionModel* selection_;
    QHash<QString, SummaryCard*> cards_;
    InlineRequestList* list_ = nullptr;
    QLabel* title_ = nullptr;
    QLabel* list_title_ = nullptr;
    QLabel* row_count_ = nullptr;
    QTabWidget* notebook_ = nullptr;
};

// A plain-text label in a theme font and colour.
QLabel* plain_label(QWidget* parent, const QString& text, const QFont& font, const QString& colour,
                    const char* name = "");
// The screens' common frame: the header bar over a body on the page colour; returns the body's
// column, into which the screen puts its parts.
// With scrolling the body sits in a scroll area, so its parts keep their minimum heights in a
// small window.
QVBoxLayout* build_screen_body(QFrame* screen, QWidget** body = nullptr, bool scrolling = false,
                               const QString& subtitle = HEADER_DEFAULT_SUBTITLE);

// The homes' notebook look: no border, flat tabs on the page colour, the selected one white.
void apply_home_notebook_style(QTabWidget* notebook, const QString& background, int font_size,
                               int pad_x, int pad_y);

}  // namespace varrow::ui
