/*
 * Declares a frame that holds the last audit listing in memory and shows a filtered part of it.
 * refresh() replaces the listing, while the other actions change the model or the search and
 * filter the same cases again, so a new frame needs one refresh() before they have anything to
 * show.
 */
#pragma once
// The auditor's home: seven cards, a filter bar, the search bar, the audit case list over the
// analysis view with three cross tabulations, and the authentication log window.
#include <QFrame>
#include <QHash>
#include <vector>

#include "ui/home/home_auditor_model.h"
#include "ui/shell/shell_screen.h"

class QComboBox;
class QLabel;
class QSplitter;
class QTabWidget;
class QTableView;

namespace varrow::ui {

class App;
class CaseTableModel;
class SearchBar;
class SummaryCard;

class HomeAuditorFrame : public QFrame, public ShellScreen {
    Q_OBJECT
  public:
    HomeAuditorFrame(QWidget* parent, App& app);
    // Keeps the selected card, the drop-down choice and the search text.
    void refresh() override;

    // Takes a card's key; a click that changes nothing leaves the list as it is.
    void click_card(const QString& key);
    void clear_filter();
    void choose(const QString& drop_label);
    void apply_search();
    void open_selected();
    // One new log window per press.
    QWidget* open_auth_log();

    const HomeAuditorModel& model() const { return model_; }
    CaseTableModel* list_model() const { return list_model_; }
    QTableView* table() const { return table_; }
    SummaryCard* card(const QString& key) const { return cards_.value(key); }
    QLabel* list_title_label() const { return list_title_; }
    QLabel* count_label() const { return count_; }
    QTabWidget* analysis() const { return analysis_; }
    QSplitter* split() const { return split_; }
    SearchBar* search_bar() const { return search_bar_; }
    // Tabs count from 0 to 2; another number gives nullptr.
    CaseTableModel* cross_model(int tab) const { return cross_models_.value(tab); }

  private:
    void apply_list_filter();
    void show_selection();
    void refresh_analysis();

    App& app_;
    HomeAuditorModel model_;
    // Unfiltered, as last read; the list and the analysis are both derived from it.
    std::vector<audit::AuditCaseInfo> cases_;
    QHash<QString, SummaryCard*> cards_;
    QComboBox* drop_ = nullptr;
    SearchBar* search_bar_ = nullptr;
    QLabel* list_title_ = nullptr;
    QLabel* count_ = nullptr;
    CaseTableModel* list_model_ = nullptr;
    QTableView* table_ = nullptr;
    QSplitter* split_ = nullptr;
    QTabWidget* analysis_ = nullptr;
    QList<CaseTableModel*> cross_models_;
};

}  // namespace varrow::ui
