#pragma once
// The summary cards of a home and which of them is selected: each card names the list filter
// and title it applies. A click on the selected card returns to the resting state (the default
// card, or none); a click on the default card while it is selected changes nothing.
#include <QMap>
#include <QString>
#include <optional>
#include <vector>

namespace varrow::ui {

struct CardSpec {
    QString key;
    QString label;
    QString background;
    QString accent;
    QString filter;
    QString list_title;
};

class CardSelectionModel {
  public:
    CardSelectionModel(std::vector<CardSpec> cards, std::optional<QString> default_key,
                       QString rest_filter, QString rest_title);

    const std::vector<CardSpec>& cards() const { return cards_; }
    const CardSpec* card(const QString& key) const;

    // False when the click changes nothing.
    bool click(const QString& key);
    void reset();

    const std::optional<QString>& selected() const { return selected_; }
    const QString& filter() const { return filter_; }
    const QString& list_title() const { return list_title_; }

    // Count texts: "-" before the first refresh, numbers after it, "?" after a failed count.
    QString count_text(const QString& key) const { return counts_.value(key, QStringLiteral("-")); }
    void set_counts(const QMap<QString, int>& counts);
    void set_count_failed();

    // "(N 件)", or empty when the number cannot be read.
    static QString row_count_text(const std::optional<int>& rows);

  private:
    std::vector<CardSpec> cards_;
    std::optional<QString> default_key_;
    QString rest_filter_;
    QString rest_title_;
    std::optional<QString> selected_;
    QString filter_;
    QString list_title_;
    QMap<QString, QString> counts_;
};

}  // namespace varrow::ui
