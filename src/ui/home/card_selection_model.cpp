/*
 * Keeps the selected card, the list filter and the list title in step, so that a click or a reset
 * changes all three together, with the count texts held beside them. The constructor ends in
 * reset(), so the rest filter and title are in force before the first click.
 */
#include "ui/home/card_selection_model.h"

namespace varrow::ui {

CardSelectionModel::CardSelectionModel(std::vector<CardSpec> cards,
                                       std::optional<QString> default_key, QString rest_filter,
                                       QString rest_title)
    : cards_(std::move(cards)),
      default_key_(std::move(default_key)),
      rest_filter_(std::move(rest_filter)),
      rest_title_(std::move(rest_title)) {
    reset();
}

const CardSpec* CardSelectionModel::card(const QString& key) const {
    for (const CardSpec& c : cards_)
        if (c.key == key) return &c;
    return nullptr;
}

bool CardSelectionModel::click(const QString& key) {
    const CardSpec* c = card(key);
    if (!c) return false;
    // selected_ is an optional: while no card is selected this comparison is false, and a known
    // key goes on to be selected.
    if (selected_ == key) {
        if (default_key_ == key) return false;
        reset();
        return true;
    }
    selected_ = key;
    filter_ = c->filter;
    list_title_ = QStringLiteral("案件一覧 · ") + c->list_title;
    return true;
}

void CardSelectionModel::reset() {
    selected_ = default_key_;
    filter_ = rest_filter_;
    list_title_ = rest_title_;
}

void CardSelectionModel::set_counts(const QMap<QString, int>& counts) {
    // A card missing from counts shows "0", and a key in counts that names no card is ignored.
    for (const CardSpec& c : cards_) counts_[c.key] = QString::number(counts.value(c.key, 0));
}

void CardSelectionModel::set_count_failed() {
    for (const CardSpec& c : cards_) counts_[c.key] = QStringLiteral("?");
}

QString CardSelectionModel::row_count_text(const std::optional<int>& rows) {
    if (!rows) return {};
    return QStringLiteral("(%1 件)").arg(*rows);
}

}  // namespace varrow::ui
