/*
 * Turns a risk result in JSON into plain card data and keeps the state of the card shown from it.
 * read_card_data() accepts two layouts and fills gaps with fallbacks; RiskCardModel keeps that
 * data and one block per check at the same index, holding tick, comments, evidence and verdict.
 * Ticks feed run_projection(), which moves the header's level and score, while saved verdicts feed
 * refresh_confirmed(), which has a line of its own. Saving and evidence actions need a held
 * session and report through messages stored in the model.
 */
#include "ui/risk/risk_card_model.h"

#include <QFileInfo>
#include <QHash>
#include <QLoggingCategory>
#include <algorithm>

#include "engine/core/gateway_enums.h"
#include "engine/layer1_intake/apps/risk_card_service.h"
#include "engine/layer3_rules/gateway_runtime.h"
#include "engine/layer3_rules/rule_file.h"
#include "ui/shell/app_model.h"
#include "ui/shell/desktop_services.h"
#include "util/errors.h"

Q_LOGGING_CATEGORY(lcRiskCard, "engine.apps.risk_card_widget")

namespace varrow::ui::risk {

using engine::_safe_int;
using engine::json_member;
using engine::LegalStatus;
using util::Json;

namespace {

// Null becomes an empty text instead of its JSON form, so the isEmpty() tests below treat a null
// and an empty string alike.
QString text_of(const Json& value) {
    return value.is_null() ? QString() : engine::json_text_form(value);
}

// Anything but an array counts as an empty list, so callers can loop without checking. The result
// refers to the argument or to the static empty array, so the argument must live as long as the
// result is used.
const Json& list_of(const Json& value) {
    static const Json empty = Json::array();
    return value.is_array() ? value : empty;
}

// Accepts objects and bare strings. {"key": "a"} gets the label "a", and the string "a" gives key
// and label "a"; an object with only a label keeps an empty key and is later skipped by
// active_tag_keys(). Entries of other types end without a label and are dropped.
std::vector<CardTag> read_tags(const Json& tags) {
    std::vector<CardTag> out;
    for (const Json& t : list_of(tags)) {
        CardTag tag;
        if (t.is_object()) {
            tag.key = text_of(json_member(t, "key"));
            tag.label = text_of(json_member(t, "label"));
            if (tag.label.isEmpty()) tag.label = tag.key;
        } else if (t.is_string()) {
            tag.key = tag.label = text_of(t);
        }
        if (!tag.label.isEmpty()) out.push_back(tag);
    }
    return out;
}

// 5 gives "+5", -10 gives "-10" and 0 gives "0".
QString signed_number(int n) { return n > 0 ? QStringLiteral("+%1").arg(n) : QString::number(n); }

}  // namespace

// Gives no card for a value that is not an object or is an empty one. Score and tags come from the
// parsed summary when the result can be parsed, else directly from the top level.
std::optional<CardData> read_card_data(const Json& gw) {
    if (!gw.is_object() || gw.empty()) return std::nullopt;
    CardData d;
    if (const auto summary = engine::parse_gateway_result(gw)) {
        d.score = summary->score;
        d.level = summary->level;
        d.tags = read_tags(summary->active_tags);
    } else {
        d.score = _safe_int(json_member(gw, "score"));
        d.tags = read_tags(json_member(gw, "active_tags"));
    }
    // The header's text and style are looked up by level, so it must not stay empty.
    if (d.level.isEmpty()) d.level = QStringLiteral("green");
    // The context layout keeps the rest beside its score; stored results keep it at the top.
    const Json& context = json_member(gw, "context");
    // The context's member wins unless it is null, then the top level is asked. An empty array or
    // text in the context is not null and therefore hides the top-level one. The reference return
    // type keeps nested members referring into gw rather than into a copy.
    auto pick = [&](const char* key) -> const Json& {
        const Json& inner = json_member(context, key);
        return inner.is_null() ? json_member(gw, key) : inner;
    };
    d.our_role = text_of(pick("our_role"));
    // Only a value that is no array sends the search on to the summary; an empty array is taken as
    // "no points".
    const Json& points = pick("risk_points");
    for (const Json& p :
         list_of(points.is_array() ? points : json_member(pick("summary"), "risk_points")))
        if (const QString t = text_of(p); !t.isEmpty()) d.risk_points << t;

    const Json& support = pick("decision_support");
    for (const Json& a : list_of(json_member(support, "next_actions"))) {
        if (!a.is_object()) continue;
        d.next_actions.push_back({text_of(json_member(a, "title")), text_of(json_member(a, "ask")),
                                  text_of(json_member(a, "fallback")),
                                  _safe_int(json_member(a, "priority"))});
    }
    // Highest priority first, and the stable sort keeps the given order among equals: priorities
    // 1, 3, 3 become the second, the third, then the first.
    std::stable_sort(
        d.next_actions.begin(), d.next_actions.end(),
        [](const CardAction& x, const CardAction& y) { return x.priority > y.priority; });

    const Json& checks = list_of(json_member(support, "checks"));
    // Taken from the raw list, before entries without id or label are skipped, so it can be true
    // while d.checks is empty.
    d.has_checks = !checks.empty();
    for (const Json& c : checks) {
        CardCheck check;
        check.id = text_of(json_member(c, "id"));
        check.label = text_of(json_member(c, "label"));
        // The id ties a check to its saved record and to the score simulation, and the label is
        // its title, so an entry lacking either is left out.
        if (check.id.isEmpty() || check.label.isEmpty()) continue;
        check.tag = text_of(json_member(c, "tag"));
        check.score_delta = _safe_int(json_member(c, "score_delta"));
        for (const Json& t : list_of(json_member(c, "remove_tags")))
            if (const QString k = text_of(t); !k.isEmpty()) check.remove_tags << k;
        const Json& fact = json_member(c, "needs_fact_check");
        // The flag may come as a boolean or as a number, where anything but 0 means true.
        check.needs_fact_check = fact.is_boolean() ? fact.get<bool>() : _safe_int(fact) != 0;
        d.checks.push_back(check);
    }

    const Json& sim = json_member(support, "score_simulation");
    const Json& original = json_member(sim, "original_score");
    // Tests for null, not for zero, so an explicit score of 0 is kept. With a score of 60 and no
    // simulation, original and best both become 60, and best_text() then has nothing to show.
    d.original_score = original.is_null() ? d.score : _safe_int(original);
    const Json& best = json_member(sim, "best_possible_score");
    d.best_score = best.is_null() ? d.original_score : _safe_int(best);
    d.best_level = text_of(json_member(sim, "best_possible_level"));
    return d;
}

// A known code gives its label; an unknown one is shown in capitals, such as "foo" as "FOO".
QString level_text(const QString& level) {
    const auto v = engine::from_code<engine::RiskLevel>(level);
    return v ? engine::label(*v) : level.toUpper();
}

QString level_description(const QString& level) { return engine::risk_level_description(level); }

Badge legal_badge(const QString& status) {
    if (status == LegalStatus::ACCEPTED)
        return {QStringLiteral("法務承認済"), colour::OK, QStringLiteral("#dcfce7")};
    if (status == LegalStatus::NEED_MORE_EVIDENCE)
        return {QStringLiteral("要追加証憑"), colour::WARN_TEXT, QStringLiteral("#fef3c7")};
    if (status == LegalStatus::REJECTED)
        return {QStringLiteral("差戻し"), colour::BAD, QStringLiteral("#fee2e2")};
    // Reached by any other status, the empty one of a check without a verdict included.
    return {QStringLiteral("未確認"), QStringLiteral("#6b7280"), QStringLiteral("#f3f4f6")};
}

// Also the list of verdicts save_verdict() accepts: a value without a button here is refused
// there.
const std::vector<VerdictButton>& verdict_buttons() {
    static const std::vector<VerdictButton> buttons = {
        {LegalStatus::ACCEPTED, QStringLiteral("法務承認"), colour::OK, QStringLiteral("#dcfce7")},
        {LegalStatus::NEED_MORE_EVIDENCE, QStringLiteral("要追加証憑"), colour::WARN_TEXT,
         QStringLiteral("#fef3c7")},
        {LegalStatus::REJECTED, QStringLiteral("差戻し"), colour::BAD, QStringLiteral("#fee2e2")},
    };
    return buttons;
}

// The later members are initialised from data_ and role_, not from the moved-from parameters, so
// the class must declare those two first. blocks_ gets one entry per check, and this equal length
// is what lets one index serve both.
RiskCardModel::RiskCardModel(CardData data, QString case_id, QString role, Callback on_legal_action,
                             Callback on_action_saved)
    : data_(std::move(data)),
      case_id_(std::move(case_id)),
      role_(std::move(role)),
      legal_role_(engine::is_legal_card_role(role_)),
      on_legal_action_(std::move(on_legal_action)),
      on_action_saved_(std::move(on_action_saved)),
      blocks_(data_.checks.size()),
      header_level_(data_.level),
      header_score_(data_.score),
      projection_text_(QStringLiteral("営業見込み: %1点").arg(data_.original_score)) {
    // Without the improvement part nothing is loaded, and the header keeps the stored level and
    // score.
    if (!shows_improvement()) return;
    if (!case_id_.isEmpty()) {
        try {
            // Indexed by check id, so a later record replaces an earlier one with the same id.
            // Records whose check is no longer in the data are ignored, and checks without a
            // record keep a fresh block.
            QHash<QString, engine::GatewayCheckRecord> saved;
            for (const auto& r : engine::load_actions(case_id_)) saved.insert(r.check_id, r);
            for (size_t i = 0; i < blocks_.size(); ++i) {
                const auto it = saved.constFind(data_.checks[i].id);
                if (it == saved.constEnd()) continue;
                Block& b = blocks_[i];
                b.ticked = it->sales_status == engine::SalesStatus::DONE_DECLARED;
                b.comment = it->sales_comment;
                b.evidence_path = it->sales_evidence_path;
                // The loaded status goes into both fields: title() reads saved_legal_status, while
                // save_verdict() later changes legal_status alone.
                b.saved_legal_status = b.legal_status = it->legal_status;
                // legal_entry is the text that save_verdict() sends, legal_comment the one shown
                // as saved; they start equal.
                b.legal_comment = b.legal_entry = it->legal_comment;
            }
        } catch (const std::exception& e) {
            qCDebug(lcRiskCard).noquote()
                << QStringLiteral("保存済みアクション読込失敗\n") + util::error_text(e);
            // Drops whatever was already copied, so a failure cannot leave some checks filled and
            // others not.
            blocks_.assign(data_.checks.size(), Block{});
        }
        refresh_confirmed();
    }
    // Skipped without a tick, so the header then shows the stored level and score and not a
    // simulated result.
    if (std::any_of(blocks_.begin(), blocks_.end(), [](const Block& b) { return b.ticked; }))
        run_projection();
}

// Needs a case to save to, and a role other than the legal ones.
bool RiskCardModel::shows_sales_save() const {
    return shows_improvement() && !case_id_.isEmpty() && !legal_role_;
}

QString RiskCardModel::header_text() const {
    return QStringLiteral("%1   %2点").arg(level_text(header_level_)).arg(header_score_);
}

// Follows the projected level, like header_text(), whereas description() stays with the level of
// the stored result.
const engine::LevelStyle& RiskCardModel::header_style() const {
    return engine::level_style(header_level_);
}

QString RiskCardModel::our_role_text() const {
    // An empty or "unknown" side gives no line; a value other than the two translated ones is
    // shown as it stands.
    if (data_.our_role.isEmpty() || data_.our_role == QLatin1String("unknown")) return {};
    QString side = data_.our_role;
    if (side == QLatin1String("client")) side = QStringLiteral("発注者（支払う側）");
    if (side == QLatin1String("vendor")) side = QStringLiteral("受託者（もらう側）");
    return QStringLiteral("当社立場：") + side;
}

QString RiskCardModel::description() const { return level_description(data_.level); }

QStringList RiskCardModel::tag_lines() const {
    QStringList out;
    for (const CardTag& t : data_.tags) {
        QString line = QStringLiteral("  • ") + t.label;
        // The key is added only where it says more than the label, so a tag read from a bare
        // string appears once.
        if (!t.key.isEmpty() && t.key != t.label) line += QStringLiteral(" (%1)").arg(t.key);
        out << line;
    }
    return out;
}

QStringList RiskCardModel::risk_point_lines() const {
    QStringList out;
    for (const QString& p : data_.risk_points) out << QStringLiteral("  ▸ ") + p;
    return out;
}

// Gives one entry per action even if some parts are empty; an empty part simply leaves its line
// empty.
std::vector<RiskCardModel::ActionLines> RiskCardModel::action_lines() const {
    std::vector<ActionLines> out;
    for (const CardAction& a : data_.next_actions) {
        ActionLines l;
        if (!a.title.isEmpty()) l.title = QStringLiteral("  ■ ") + a.title;
        if (!a.ask.isEmpty()) l.ask = QStringLiteral("    → ") + a.ask;
        if (!a.fallback.isEmpty()) l.fallback = QStringLiteral("    （代替）") + a.fallback;
        out.push_back(l);
    }
    return out;
}

QString RiskCardModel::original_text() const {
    return QStringLiteral("原始: %1点").arg(data_.original_score);
}

// A lower score is the better one here: original 70 and best 40 give "努力限界: 40点", while best 70
// gives no text, as there is nothing to gain.
QString RiskCardModel::best_text() const {
    if (data_.best_score >= data_.original_score) return {};
    QString t = QStringLiteral("努力限界: %1点").arg(data_.best_score);
    if (!data_.best_level.isEmpty()) t += QStringLiteral(" (%1)").arg(data_.best_level.toUpper());
    return t;
}

// The index is not checked and must be below the number of checks. A failed projection leaves the
// tick set and the earlier texts in place.
void RiskCardModel::set_ticked(int i, bool on) {
    blocks_[i].ticked = on;
    run_projection();
}

// A check labelled "X" with delta -10 that needs a fact check becomes "X (-10) ※要確認"; a delta of 0
// is left out. A legal status adds its mark and its colour takes precedence over the caution
// colour of the fact check.
Styled RiskCardModel::title(int i) const {
    const CardCheck& c = data_.checks[i];
    const QString& status = blocks_[i].saved_legal_status;
    QString t = c.label;
    if (c.score_delta != 0) t += QStringLiteral(" (%1)").arg(signed_number(c.score_delta));
    if (c.needs_fact_check) t += QStringLiteral(" ※要確認");
    if (status == LegalStatus::ACCEPTED) return {t + QStringLiteral(" [法務承認済]"), colour::OK};
    if (status == LegalStatus::REJECTED) return {t + QStringLiteral(" [法務差戻]"), colour::BAD};
    if (status == LegalStatus::NEED_MORE_EVIDENCE)
        return {t + QStringLiteral(" [要追加確認]"), colour::CAUTION};
    return {t, c.needs_fact_check ? colour::CAUTION : engine::COLORS.text};
}

QString RiskCardModel::id_line(int i) const {
    const CardCheck& c = data_.checks[i];
    QString t = QStringLiteral("id: ") + c.id;
    // The keys are turned into the labels of the active tags, so the reader sees the same names as
    // in the tag list.
    if (!c.remove_tags.isEmpty())
        t += QStringLiteral("  解消候補: ") +
             removed_labels(c.remove_tags).join(QStringLiteral(" / "));
    return t;
}

QString RiskCardModel::evidence_text(int i) const {
    const QString& p = blocks_[i].evidence_path;
    // Shows the file name alone, "a.pdf" for "docs/a.pdf"; the block keeps the full stored path
    // for opening and saving.
    return QStringLiteral("証憑: ") + (p.isEmpty() ? QString() : QFileInfo(p).fileName());
}

QString RiskCardModel::legal_comment_line(int i) const {
    const QString& c = blocks_[i].legal_comment;
    return c.isEmpty() ? QString() : QStringLiteral("法務コメント: ") + c;
}

// The engine calculates with keys, so tags that have only a label cannot take part and are
// skipped.
QStringList RiskCardModel::active_tag_keys() const {
    QStringList keys;
    for (const CardTag& t : data_.tags)
        if (!t.key.isEmpty()) keys << t.key;
    return keys;
}

// The first tag with the key decides; a key not among the active tags is shown itself.
QString RiskCardModel::tag_label(const QString& key) const {
    for (const CardTag& t : data_.tags)
        if (t.key == key) return t.label;
    return key;
}

QStringList RiskCardModel::removed_labels(const QStringList& keys) const {
    QStringList out;
    for (const QString& k : keys) out << tag_label(k);
    return out;
}

// Simulates all ticked checks together, starting from the original score and not from the
// header's, so repeated calls never add up and unticking takes an effect back.
bool RiskCardModel::run_projection() {
    QStringList ids;
    for (size_t i = 0; i < blocks_.size(); ++i)
        if (blocks_[i].ticked) ids << data_.checks[i].id;
    try {
        const Json r = engine::simulate_score(Json(data_.original_score), active_tag_keys(), ids);
        const int projected = _safe_int(json_member(r, "projected_score"));
        const QString level = text_of(json_member(r, "projected_level"));
        QStringList removed;
        // The result is read into locals before any member changes, so a failing simulation leaves
        // the header and both texts at their last good state.
        for (const Json& t : list_of(json_member(r, "removed_tags"))) removed << text_of(t);
        projection_text_ =
            QStringLiteral("営業見込み: %1点 → %2").arg(projected).arg(level_text(level));
        removed_text_.clear();
        if (!removed.isEmpty()) {
            removed_text_ = QStringLiteral("この対応で解消されるリスク:");
            for (const QString& l : removed_labels(removed))
                removed_text_ += QStringLiteral("\n  ・") + l;
        }
        header_level_ = level;
        header_score_ = projected;
        return true;
    } catch (const std::exception& e) {
        qCDebug(lcRiskCard).noquote()
            << QStringLiteral("スコアシミュレーション失敗\n") + util::error_text(e);
        return false;
    }
}

// Works from the adopted checks in the store, not from the ticks, and leaves the header alone.
// Returns false without a session or on failure, and the previous line then stays.
bool RiskCardModel::refresh_confirmed() {
    if (!session_.holds()) return false;
    try {
        const QStringList adopted = engine::get_adopted_check_ids(case_id_);
        // No adopted check is a valid outcome: the line is removed instead of showing the original
        // score as confirmed.
        if (adopted.isEmpty()) {
            confirmed_text_.clear();
            return true;
        }
        const Json r = engine::calculate_confirmed_score(Json(data_.original_score),
                                                         active_tag_keys(), adopted);
        confirmed_text_ = QStringLiteral("法務承認後: %1点 (%2)")
                              .arg(_safe_int(json_member(r, "confirmed_score")))
                              .arg(level_text(text_of(json_member(r, "confirmed_level"))));
        return true;
    } catch (const std::exception& e) {
        qCDebug(lcRiskCard).noquote()
            << QStringLiteral("法務承認後スコア更新失敗\n") + util::error_text(e);
        return false;
    }
}

// Callbacks run after a save has succeeded, so whatever they throw is logged and goes no further;
// otherwise a failing listener would make a completed save look failed to the caller.
void RiskCardModel::call(const Callback& cb, const QString& value) const {
    if (!cb) return;
    try {
        cb(value);
    } catch (const std::exception& e) {
        qCDebug(lcRiskCard).noquote()
            << QStringLiteral("コールバック失敗 (%1)\n%2").arg(value, util::error_text(e));
    } catch (...) {
        qCDebug(lcRiskCard).noquote() << QStringLiteral("コールバック失敗 (%1)").arg(value);
    }
}

// Sends every check, unticked ones as NOT_STARTED, so that taking back a tick reaches the store as
// well.
bool RiskCardModel::save_sales() {
    if (!session_.holds()) {
        sales_message_ = {texts::NOT_LOGGED_IN, colour::BAD};
        return false;
    }
    std::vector<engine::SalesActionItem> items;
    for (size_t i = 0; i < blocks_.size(); ++i) {
        const CardCheck& c = data_.checks[i];
        engine::SalesActionItem item;
        item.check_id = c.id;
        item.tag_key = c.tag;
        item.label = c.label;
        item.score_delta = c.score_delta;
        item.needs_fact_check = c.needs_fact_check;
        item.sales_status = blocks_[i].ticked ? engine::SalesStatus::DONE_DECLARED
                                              : engine::SalesStatus::NOT_STARTED;
        item.sales_comment = blocks_[i].comment;
        item.sales_evidence_path = blocks_[i].evidence_path;
        items.push_back(item);
    }
    bool ok = false;
    try {
        ok = engine::save_sales_declarations(case_id_, items);
    } catch (const std::exception& e) {
        qCWarning(lcRiskCard).noquote()
            << QStringLiteral("営業対応保存失敗\n") + util::error_text(e);
    }
    // A refusal by the engine and an exception end in the same message; only the exception is
    // logged here.
    if (!ok) {
        sales_message_ = {text::SAVE_FAILED, colour::BAD};
        return false;
    }
    // Its result is ignored on purpose of order: the declarations are already saved, and a failed
    // projection does not undo them.
    run_projection();
    sales_message_ = {text::SAVED, colour::OK};
    call(on_action_saved_, QStringLiteral("sales_saved"));
    return true;
}

// Saves the verdict together with the comment typed in legal_entry. The block's status and comment
// change only after the store has accepted them, so a failure leaves both as they were and the
// typed text ready for another try.
bool RiskCardModel::save_verdict(int i, const QString& verdict) {
    Block& b = blocks_[i];
    if (!session_.holds()) {
        b.legal_message = {texts::NOT_LOGGED_IN, colour::BAD};
        return false;
    }
    const CardCheck& c = data_.checks[i];
    const bool known = std::any_of(verdict_buttons().begin(), verdict_buttons().end(),
                                   [&](const VerdictButton& v) { return v.verdict == verdict; });
    bool ok = false;
    try {
        // The short circuit keeps an unknown verdict from reaching the engine; it then fails like
        // any other save.
        ok = known && engine::save_legal_verdict(case_id_, c.id, verdict, b.legal_entry);
    } catch (const std::exception& e) {
        qCWarning(lcRiskCard).noquote()
            << QStringLiteral("法務レビュー保存失敗\n") + util::error_text(e);
    }
    if (!ok) {
        b.legal_message = {text::VERDICT_FAILED, colour::BAD};
        return false;
    }
    b.legal_status = verdict;
    b.legal_comment = b.legal_entry;
    // Runs for each saved verdict, not just for an acceptance, so the confirmed line is read anew
    // from the adopted checks.
    refresh_confirmed();
    if (verdict == LegalStatus::ACCEPTED) {
        // Set before the calculation, so the acceptance is reported even if the score cannot be
        // worked out. On success it is extended, for example to "法務承認しました / 反映後スコア: 45点 / 解消タグ: A
        // / B".
        b.legal_message = {QStringLiteral("法務承認しました"), colour::OK};
        try {
            const Json r =
                engine::calculate_confirmed_score(Json(data_.original_score), active_tag_keys(),
                                                  engine::get_adopted_check_ids(case_id_));
            QString m = QStringLiteral("法務承認しました / 反映後スコア: %1点")
                            .arg(_safe_int(json_member(r, "confirmed_score")));
            if (!c.remove_tags.isEmpty())
                m += QStringLiteral(" / 解消タグ: ") +
                     removed_labels(c.remove_tags).join(QStringLiteral(" / "));
            b.legal_message.text = m;
        } catch (const std::exception& e) {
            qCDebug(lcRiskCard).noquote()
                << QStringLiteral("法務承認後スコア更新失敗\n") + util::error_text(e);
        }
    } else if (verdict == LegalStatus::NEED_MORE_EVIDENCE) {
        b.legal_message = {
            QStringLiteral("要追加証憑として保存しました / 現時点ではスコア反映なし"),
            colour::WARN_TEXT};
    } else {
        b.legal_message = {QStringLiteral("差戻しとして保存しました / 現時点ではスコア反映なし"),
                           colour::BAD};
    }
    // The listener for the verdict is told before the one for saved actions, both after the block
    // and its message are final.
    call(on_legal_action_, verdict);
    call(on_action_saved_, verdict);
    return true;
}

// An empty path does nothing and leaves the message as it is.
bool RiskCardModel::attach_evidence(int i, const QString& source_path) {
    if (source_path.isEmpty()) return false;
    if (!session_.holds()) {
        blocks_[i].evidence_message = {texts::NOT_LOGGED_IN, colour::BAD};
        return false;
    }
    const auto r = engine::copy_evidence_file(case_id_, data_.checks[i].id, source_path);
    if (!r.ok) {
        blocks_[i].evidence_message = {
            QStringLiteral("証憑ファイルをコピーできませんでした: ") + r.error, colour::BAD};
        return false;
    }
    // The block takes the path the copy returned, not the source path; save_sales() later passes
    // it on with the declaration.
    blocks_[i].evidence_path = r.path;
    blocks_[i].evidence_message = {};
    return true;
}

// Returns true only when the desktop reports the file as opened, and then clears an older message.
// A check without evidence returns false without a message.
bool RiskCardModel::open_evidence(int i) {
    if (!session_.holds()) {
        blocks_[i].evidence_message = {texts::NOT_LOGGED_IN, colour::BAD};
        return false;
    }
    const QString path = engine::evidence_absolute_path(blocks_[i].evidence_path);
    if (path.isEmpty()) return false;
    // isFile() is false for a directory as well as for a missing path, so both end in the "not
    // found" message.
    if (QFileInfo(path).isFile()) {
        try {
            if (desktop_services().open_path(path)) {
                blocks_[i].evidence_message = {};
                return true;
            }
        } catch (const std::exception& e) {
            qCDebug(lcRiskCard).noquote() << util::error_text(e);
        }
        // Reached when opening returned false and when it threw, so both show the same message.
        blocks_[i].evidence_message = {QStringLiteral("証憑ファイルを開けませんでした。"),
                                       colour::BAD};
    } else {
        blocks_[i].evidence_message = {
            QStringLiteral("証憑ファイルが見つかりません: ") + QFileInfo(path).fileName(),
            colour::BAD};
    }
    qCDebug(lcRiskCard).noquote() << QStringLiteral("証憑ファイルを開けません: %1").arg(path);
    return false;
}

}  // namespace varrow::ui::risk
