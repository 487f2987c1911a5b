/*
 * Compares two audit packs and writes the result as Markdown or HTML. Each pack is first reduced
 * to a normalized form with fixed text, count and list fields, so the section comparisons need not
 * check for missing or mistyped entries. The section results, the warnings and a counted summary
 * are joined into one JSON diff object. The exporters read that object by key through tolerant
 * accessors, stamp it with a SHA-256 hash and write either a short executive layout or the full
 * one. A key renamed in the comparing half must also be renamed in the reporting half, since a
 * missing key silently reads as empty.
 */
#include "engine/layer5_execution/audit_pack_diff.h"

#include <QLoggingCategory>
#include <algorithm>
#include <map>
#include <set>
#include <string>
#include <tuple>

#include "audit/audit_clock.h"
#include "audit/audit_common.h"
#include "engine/core/database.h"
#include "engine/layer5_execution/audit_pack_builder.h"
#include "util/errors.h"
#include "util/html.h"
#include "util/sql.h"

Q_LOGGING_CATEGORY(lcPackDiff, "audit_pack_diff")

namespace varrow::engine {

namespace {

// The order here becomes the order of action_counts in a normalized pack, and so the row order of
// the action section in the reports. A new name also needs an entry in field_label, or the raw
// name is shown.
const char* const ACTION_FIELDS[] = {"open",    "reviewing", "revise",     "accepted",
                                     "pending", "high_open", "high_revise"};
const char* const APPROVAL_FIELDS[] = {"approval_status", "approval_conditions",
                                       "residual_risk_note", "decision_note"};
// re_fields pairs these names with struct members by position, so reordering the array alone would
// put a value under the wrong name.
const char* const RE_FIELDS[] = {"ruleset_version", "model_version", "prompt_hash"};

// Returns a reference into obj, or to one shared null value when obj is not an object or lacks the
// key. Lookups can thus be nested without checks: a missing outer object yields null, and looking
// inside null yields null again. The reference stays valid only while obj lives, so do not call it
// on a temporary and keep the result.
const Json& member(const Json& obj, const char* key) {
    static const Json absent;
    if (!obj.is_object()) return absent;
    const auto it = obj.find(key);
    return it == obj.end() ? absent : *it;
}
// Takes strings alone; null, numbers, booleans and containers become empty text, so a field of the
// wrong type compares as if it were absent.
QString text_rule(const Json& v) {
    return v.is_string() ? QString::fromStdString(v.get<std::string>()) : QString();
}
// A fractional number counts as 0 as well, even 3.0, because the test is on the stored JSON type
// and not on the value.
qint64 count_rule(const Json& v) { return v.is_number_integer() ? v.get<qint64>() : 0; }
bool truthy(const Json& v) {
    if (v.is_boolean()) return v.get<bool>();
    if (v.is_number()) return v.get<double>() != 0;
    // The extra string test is needed because the JSON library's empty() reports on containers and
    // null; for a string it returns false even when the text has no characters.
    if (v.is_string() || v.is_array() || v.is_object()) return !v.empty() && !(v.is_string() && v.get<std::string>().empty());
    return false;
}
// Accepts integer ids too, so 12 and "12" give the same selection id. Other types give empty text,
// which normalize_audit_pack leaves out of the list.
QString id_text(const Json& v) {
    if (v.is_string()) return QString::fromStdString(v.get<std::string>());
    if (v.is_number_integer()) return QString::number(v.get<qint64>());
    return {};
}
Json qj(const QString& s) { return util::jstr(s); }

// Orders the action states by progress so that a step back can be seen as a lower number. Case is
// ignored and empty text counts as open. An unknown state ranks 0, the same as open, so moving
// between the two is neither a gain nor a loss.
int action_rank(const QString& s) {
    const QString v = s.isEmpty() ? QStringLiteral("open") : s.toLower();
    if (v == QLatin1String("accepted")) return 4;
    if (v == QLatin1String("pending")) return 3;
    if (v == QLatin1String("reviewing")) return 2;
    if (v == QLatin1String("revise")) return 1;
    return 0;
}

// Counts code points, not UTF-16 units, so a character stored as a surrogate pair is never cut in
// half. A text of n or fewer code points is returned as it is.
QString first_chars(const QString& s, int n) {
    const QList<uint> cps = s.toUcs4();
    if (cps.size() <= n) return s;
    return QString::fromUcs4(reinterpret_cast<const char32_t*>(cps.constData()), n);
}

// Rebuilds the value with object keys inserted in sorted order at every depth, so the text hashed
// later does not depend on the order in which the diff was put together. Array elements keep their
// order, since there the order carries meaning.
Json sorted_keys(const Json& v) {
    if (v.is_object()) {
        std::vector<std::string> keys;
        for (auto it = v.begin(); it != v.end(); ++it) keys.push_back(it.key());
        // Byte order of UTF-8 is code point order.
        std::sort(keys.begin(), keys.end(), [](const std::string& a, const std::string& b) {
            // The comparison goes through unsigned char because plain char may be signed, in which
            // case bytes above 127 would sort before ASCII and the order would differ between
            // platforms.
            return std::lexicographical_compare(
                a.begin(), a.end(), b.begin(), b.end(),
                [](char x, char y) { return static_cast<unsigned char>(x) < static_cast<unsigned char>(y); });
        });
        Json out = Json::object();
        for (const std::string& k : keys) out[k] = sorted_keys(v.at(k));
        return out;
    }
    if (v.is_array()) {
        Json out = Json::array();
        for (const Json& e : v) out.push_back(sorted_keys(e));
        return out;
    }
    return v;
}

// The short form of a clause found in one pack alone. The caller passes the name to show, because
// the clause may have no id of its own.
Json stub(const NormalizedClause& c, const QString& name) {
    Json j = Json::object();
    j["clause_id"] = qj(name);
    j["clause_title"] = qj(c.clause_title);
    j["severity"] = qj(c.severity);
    j["action_status"] = qj(c.action_status);
    j["reason"] = qj(c.reason);
    return j;
}

}  // namespace

// Case is ignored. Unknown or empty text weighs 0, below LOW, so going from LOW to an empty
// severity counts as an improvement (1 to 0) and the reverse as a worsening.
int severity_to_weight(const QString& severity) {
    const QString s = severity.toUpper();
    if (s == QLatin1String("HIGH")) return 3;
    if (s == QLatin1String("MEDIUM")) return 2;
    if (s == QLatin1String("LOW")) return 1;
    return 0;
}

// True only for the step into accepted, whatever the state before was. From open to pending is
// progress but is not counted as resolved, and accepted to accepted is no step at all.
bool is_action_resolved(const QString& before, const QString& after) {
    const QString b = before.isEmpty() ? QStringLiteral("open") : before.toLower();
    const QString a = after.isEmpty() ? QStringLiteral("open") : after.toLower();
    return b != QLatin1String("accepted") && a == QLatin1String("accepted");
}

// Compares ranks, so pending to reviewing (3 to 2) is worse, and so is reviewing to revise (2 to
// 1). Open to revise (0 to 1) is not.
bool is_action_worsened(const QString& before, const QString& after) {
    return action_rank(after) < action_rank(before);
}

// Turns a loosely shaped pack into fixed fields, with empty text or 0 for what is missing or of
// the wrong type. It does not reject a pack: null input gives a normalized pack with empty values
// and mode auto. The comparisons rely on action_counts and approval having the same names in the
// same order for both packs, which the loops over the constant arrays ensure.
NormalizedPack normalize_audit_pack(const Json& pack) {
    NormalizedPack n;
    const Json& re = member(pack, "review_execution");
    n.ruleset_version = text_rule(member(re, "ruleset_version"));
    n.model_version = text_rule(member(re, "model_version"));
    n.prompt_hash = text_rule(member(re, "prompt_hash"));
    const Json& as = member(pack, "action_summary");
    for (const char* f : ACTION_FIELDS) n.action_counts.emplace_back(QString::fromLatin1(f), count_rule(member(as, f)));
    const Json& ap = member(pack, "approval_summary");
    for (const char* f : APPROVAL_FIELDS) n.approval.emplace_back(QString::fromLatin1(f), text_rule(member(ap, f)));
    const Json& mode = member(pack, "selection_mode");
    // An absent, null or empty mode means auto, so a pack without the entry compares equal to one
    // that states auto. A mode of some other type becomes empty text and will differ from auto.
    if (mode.is_null() || (mode.is_string() && mode.get<std::string>().empty()))
        n.selection_mode = QStringLiteral("auto");
    else
        n.selection_mode = text_rule(mode);
    const Json& sel = member(pack, "audit_selections");
    if (sel.is_array())
        for (const Json& e : sel)
            if (e.is_object()) {
                // Entries without a usable id are dropped here, since an empty id could not be
                // told apart in the set comparison later.
                const QString id = id_text(member(e, "clause_id"));
                if (!id.isEmpty()) n.selection_ids << id;
            }
    const Json& clauses = member(pack, "clause_details");
    if (clauses.is_array())
        for (const Json& e : clauses) {
            // Skipped elements leave no gap in n.clauses. The index used for a fallback clause key
            // is therefore the position among the objects kept, not the position in the source
            // array.
            if (!e.is_object()) continue;
            NormalizedClause c;
            c.clause_id = text_rule(member(e, "clause_id"));
            c.clause_no = text_rule(member(e, "clause_no"));
            c.clause_title = text_rule(member(e, "clause_title"));
            c.severity = text_rule(member(e, "severity"));
            c.action_status = text_rule(member(e, "action_status"));
            // Held as a pointer because the source of the reason may change below, and a reference
            // cannot be rebound. When the clause has no reason of its own, the first element of
            // its reasons list supplies it; later elements are not read.
            const Json* reason = &member(e, "reason");
            if (!truthy(*reason)) {
                const Json& rs = member(e, "reasons");
                // Static so that the pointer set on the next line still points to a living object
                // after this block ends.
                static const Json none;
                reason = rs.is_array() && !rs.empty() ? &member(rs.front(), "reason") : &none;
            }
            c.reason = text_rule(*reason);
            n.clauses.push_back(c);
        }
    // Accepts any truthy value, so 1 or a non-empty string marks the pack as redacted just as true
    // does.
    n.redacted = pack.is_object() && pack.contains("redacted") && truthy(pack.at("redacted"));
    return n;
}

// Picks the strongest identity a clause offers: id, then number, then title, then position. The
// prefixes keep a clause number 3 ("no:3") apart from a clause whose id is "3". Titles count by
// their first 30 code points, so two clauses without id and number whose titles differ only after
// that share one key. Values are trimmed, so stray blanks around an id do not break the match.
QString build_clause_key(const NormalizedClause& e, std::optional<int> index) {
    const QString id = e.clause_id.trimmed();
    if (!id.isEmpty()) return id;
    const QString no = e.clause_no.trimmed();
    if (!no.isEmpty()) return QStringLiteral("no:") + no;
    const QString title = e.clause_title.trimmed();
    if (!title.isEmpty()) return QStringLiteral("title:") + first_chars(title, 30);
    // Matching by position is the last resort: inserting a nameless clause before others shifts
    // the later ones, which are then compared with different neighbours.
    if (index) return QStringLiteral("idx:%1").arg(*index);
    return QStringLiteral("idx:unknown");
}

// An absent value and empty text are treated alike, so going from no value to "" is not reported
// as a change. Otherwise the comparison is exact, including case and blanks.
Json compare_text_value(const std::optional<QString>& before, const std::optional<QString>& after) {
    const QString b = before.value_or(QString());
    const QString a = after.value_or(QString());
    Json j = Json::object();
    j["before"] = qj(b);
    j["after"] = qj(a);
    j["changed"] = a != b;
    return j;
}

namespace {
// Walks both lists by index and takes the field name from the first. Both must have the same
// fields in the same order and the second must not be shorter; re_fields and the approval list
// from normalize_audit_pack meet this.
Json text_fields(const std::vector<std::pair<QString, QString>>& before,
                 const std::vector<std::pair<QString, QString>>& after) {
    Json out = Json::object();
    Json fields = Json::array();
    bool changed = false;
    for (size_t i = 0; i < before.size(); ++i) {
        const Json cmp = compare_text_value(before[i].second, after[i].second);
        Json f = Json::object();
        f["field"] = qj(before[i].first);
        f["before"] = cmp["before"];
        f["after"] = cmp["after"];
        f["changed"] = cmp["changed"];
        changed = changed || cmp["changed"].get<bool>();
        fields.push_back(f);
    }
    out["changed"] = changed;
    out["fields"] = fields;
    return out;
}

std::vector<std::pair<QString, QString>> re_fields(const NormalizedPack& p) {
    return {{RE_FIELDS[0], p.ruleset_version}, {RE_FIELDS[1], p.model_version}, {RE_FIELDS[2], p.prompt_hash}};
}

Json review_execution_diff(const NormalizedPack& a, const NormalizedPack& b) {
    return text_fields(re_fields(a), re_fields(b));
}

// Pairs the counts by position, relying on the shared order that normalization gives. The delta is
// after minus before, so open going from 5 to 3 gives -2. Whether that is good or bad is decided
// in the HTML report, not here.
Json action_summary_diff(const NormalizedPack& a, const NormalizedPack& b) {
    Json out = Json::object();
    Json fields = Json::array();
    bool changed = false;
    for (size_t i = 0; i < a.action_counts.size(); ++i) {
        Json f = Json::object();
        f["field"] = qj(a.action_counts[i].first);
        f["before"] = a.action_counts[i].second;
        f["after"] = b.action_counts[i].second;
        const qint64 delta = b.action_counts[i].second - a.action_counts[i].second;
        f["delta"] = delta;
        changed = changed || delta != 0;
        fields.push_back(f);
    }
    out["changed"] = changed;
    out["fields"] = fields;
    return out;
}

// The ids are compared as sets, so their order and repeats do not matter: A, B against B, C, C
// gives added C and removed A. The section counts as changed when the mode is the same but the ids
// differ. Walking the sets also gives both lists a stable sorted order.
Json selection_mode_diff(const NormalizedPack& a, const NormalizedPack& b) {
    std::set<std::string> sa, sb;
    for (const QString& id : a.selection_ids) sa.insert(id.toStdString());
    for (const QString& id : b.selection_ids) sb.insert(id.toStdString());
    Json added = Json::array(), removed = Json::array();
    for (const std::string& id : sb)
        if (!sa.count(id)) added.push_back(id);
    for (const std::string& id : sa)
        if (!sb.count(id)) removed.push_back(id);
    Json out = Json::object();
    out["changed"] = a.selection_mode != b.selection_mode || !added.empty() || !removed.empty();
    out["before"] = qj(a.selection_mode);
    out["after"] = qj(b.selection_mode);
    out["added_clause_ids"] = added;
    out["removed_clause_ids"] = removed;
    return out;
}

// Key (UTF-8, so map order is code point order) to the clause that holds it last.
std::map<std::string, const NormalizedClause*> keyed(const NormalizedPack& p) {
    // Holds pointers into p.clauses, so the pack must outlive the map and its clause list must not
    // change meanwhile.
    std::map<std::string, const NormalizedClause*> m;
    for (size_t i = 0; i < p.clauses.size(); ++i)
        m[build_clause_key(p.clauses[i], static_cast<int>(i)).toStdString()] = &p.clauses[i];
    return m;
}

// Matches the clauses of both packs by key and sorts them into added, removed, changed and
// unchanged. A clause whose id was changed has a new key and so appears once as removed and once
// as added, not as changed. The lists come out in key order, because the maps are walked in that
// order.
Json clause_details_diff(const NormalizedPack& a, const NormalizedPack& b) {
    const auto ka = keyed(a), kb = keyed(b);
    Json added = Json::array(), removed = Json::array(), changed = Json::array();
    qint64 unchanged = 0;
    // No index is passed here, so a clause without id, number and title is shown as idx:unknown.
    const auto stub_name = [](const NormalizedClause& c) {
        return c.clause_id.isEmpty() ? build_clause_key(c) : c.clause_id;
    };
    for (const auto& [key, c] : kb)
        if (!ka.count(key)) added.push_back(stub(*c, stub_name(*c)));
    for (const auto& [key, c] : ka)
        if (!kb.count(key)) removed.push_back(stub(*c, stub_name(*c)));
    for (const auto& [key, old_c] : ka) {
        const auto it = kb.find(key);
        if (it == kb.end()) continue;
        const NormalizedClause& n = *it->second;
        // Four fields decide whether a clause changed, compared exactly. The clause number is not
        // among them, so a renumbered clause that keeps its id counts as unchanged. A change of
        // case, such as high to HIGH, does count as a change.
        const bool t = old_c->clause_title != n.clause_title, s = old_c->severity != n.severity,
                   ac = old_c->action_status != n.action_status, r = old_c->reason != n.reason;
        if (!(t || s || ac || r)) {
            ++unchanged;
            continue;
        }
        Json j = Json::object();
        // Without an id the map key stands in, for example "no:3", so that the entry can still be
        // told apart from others in the report.
        j["clause_id"] = old_c->clause_id.isEmpty() ? Json(key) : qj(old_c->clause_id);
        j["clause_title_before"] = qj(old_c->clause_title);
        j["clause_title_after"] = qj(n.clause_title);
        j["clause_title_changed"] = t;
        j["severity_before"] = qj(old_c->severity);
        j["severity_after"] = qj(n.severity);
        j["severity_changed"] = s;
        j["action_status_before"] = qj(old_c->action_status);
        j["action_status_after"] = qj(n.action_status);
        j["action_status_changed"] = ac;
        j["reason_before"] = qj(old_c->reason);
        j["reason_after"] = qj(n.reason);
        j["reason_changed"] = r;
        changed.push_back(j);
    }
    Json out = Json::object();
    out["added"] = added;
    out["removed"] = removed;
    out["changed"] = changed;
    out["unchanged_count"] = unchanged;
    return out;
}

// Copies the four metadata values as they are, without converting their type. Missing ones, or a
// meta that is not an object, give null, so the keys are present in the diff either way and the
// report can print a dash.
Json pack_side(const Json& meta, bool redacted) {
    Json j = Json::object();
    for (const char* k : {"id", "generated_at", "saved_by", "review_log_id"})
        j[k] = meta.is_object() && meta.contains(k) ? meta.at(k) : Json(nullptr);
    j["is_redacted"] = redacted;
    return j;
}
}  // namespace

// This and the next four functions compare one section alone and normalize both packs for it.
// compare_audit_packs does not use them; it normalizes once and calls the same inner functions.
Json compare_review_execution(const Json& o, const Json& n) {
    return review_execution_diff(normalize_audit_pack(o), normalize_audit_pack(n));
}
Json compare_action_summary(const Json& o, const Json& n) {
    return action_summary_diff(normalize_audit_pack(o), normalize_audit_pack(n));
}
Json compare_approval_summary(const Json& o, const Json& n) {
    return text_fields(normalize_audit_pack(o).approval, normalize_audit_pack(n).approval);
}
Json compare_selection_mode(const Json& o, const Json& n) {
    return selection_mode_diff(normalize_audit_pack(o), normalize_audit_pack(n));
}
Json compare_clause_details(const Json& o, const Json& n) {
    return clause_details_diff(normalize_audit_pack(o), normalize_audit_pack(n));
}

// Builds the complete diff, with pack_a as the old side and pack_b as the new one; swapping them
// turns added into removed and improved into worsened. The metadata is only copied into the result
// and has no effect on whether a difference is found.
Json compare_audit_packs(const Json& pack_a, const Json& pack_b, const Json& meta_a,
                         const Json& meta_b) {
    const NormalizedPack a = normalize_audit_pack(pack_a);
    const NormalizedPack b = normalize_audit_pack(pack_b);
    Json warnings = Json::array();
    // Redaction removes content, so equal fields need not mean equal sources. One text covers a
    // mixed pair and another covers two redacted packs; two full packs give an empty warning list.
    // A warning does not count as a difference in the summary.
    if (a.redacted != b.redacted)
        warnings.push_back("※注意: redacted pack と full pack を比較しています\n"
                           "差分が実際より少なく見える可能性があります");
    else if (a.redacted && b.redacted)
        warnings.push_back("※注意: 両方が redacted pack です\n"
                           "内部情報が非開示のため差分が実際より少なく見える可能性があります");
    const Json re = review_execution_diff(a, b);
    const Json as = action_summary_diff(a, b);
    const Json ap = text_fields(a.approval, b.approval);
    const Json sm = selection_mode_diff(a, b);
    const Json cd = clause_details_diff(a, b);

    // Counted over the changed clauses alone, so an added clause of HIGH severity does not count
    // as worsened, nor a removed one as improved.
    qint64 improved = 0, worsened = 0, resolved = 0, act_worse = 0;
    for (const Json& c : cd["changed"]) {
        if (c["severity_changed"].get<bool>()) {
            const int wb = severity_to_weight(text_rule(c["severity_before"]));
            const int wa = severity_to_weight(text_rule(c["severity_after"]));
            // HIGH to LOW goes from 3 to 1 and counts as improved. When the text changed but the
            // weight did not, as with high to HIGH, the clause is counted in neither group.
            if (wa < wb) ++improved;
            else if (wa > wb) ++worsened;
        }
        if (c["action_status_changed"].get<bool>()) {
            const QString before = text_rule(c["action_status_before"]);
            const QString after = text_rule(c["action_status_after"]);
            // Resolved is tested first, and the two cannot both hold, since accepted has the top
            // rank. A change such as open to reviewing is in neither count, so the two numbers
            // need not add up to the number of changed states.
            if (is_action_resolved(before, after)) ++resolved;
            else if (is_action_worsened(before, after)) ++act_worse;
        }
    }
    const qint64 added = static_cast<qint64>(cd["added"].size());
    const qint64 removed = static_cast<qint64>(cd["removed"].size());
    const qint64 changed = static_cast<qint64>(cd["changed"].size());
    Json summary = Json::object();
    // Covers the five sections. It can be true while the clause counts are all 0, for example when
    // only the model version differs.
    summary["has_any_diff"] = re["changed"].get<bool>() || as["changed"].get<bool>() ||
                              ap["changed"].get<bool>() || sm["changed"].get<bool>() ||
                              added > 0 || removed > 0 || changed > 0;
    summary["clause_added"] = added;
    summary["clause_removed"] = removed;
    summary["clause_changed"] = changed;
    summary["severity_improved"] = improved;
    summary["severity_worsened"] = worsened;
    summary["action_resolved"] = resolved;
    summary["action_worsened"] = act_worse;

    Json d = Json::object();
    d["pack_a"] = pack_side(meta_a, a.redacted);
    d["pack_b"] = pack_side(meta_b, b.redacted);
    d["warnings"] = warnings;
    d["review_execution_diff"] = re;
    d["action_summary_diff"] = as;
    d["approval_summary_diff"] = ap;
    d["selection_mode_diff"] = sm;
    d["clause_details_diff"] = cd;
    d["summary"] = summary;
    return d;
}

// Gives no value both when the record does not exist and when something fails; the log tells the
// two apart, as a missing row is not logged. The tables are set up before the session is opened.
std::optional<Json> load_audit_pack_by_id(qint64 record_id) {
    try {
        audit::ensure_engine_tables();
        auto s = SessionLocal();
        try {
            const auto text = util::scalar(
                s->db(), QStringLiteral("SELECT json_blob FROM audit_pack_records WHERE id = ?"),
                static_cast<long long>(record_id));
            if (!text) return std::nullopt;
            // Parsing is inside the inner try, so a stored text that cannot be parsed is logged
            // with its record id and handled like a failed query.
            return util::json_parse(text->toString());
        } catch (const std::exception& e) {
            qCCritical(lcPackDiff).noquote()
                << QStringLiteral("load_audit_pack_by_id DB 取得失敗: record_id=%1 %2")
                       .arg(record_id)
                       .arg(util::error_text(e));
            // The inner handler covers the query and the parsing and can name the record; the
            // outer one covers table setup and opening the session.
            return std::nullopt;
        }
    } catch (const std::exception& e) {
        qCCritical(lcPackDiff).noquote()
            << QStringLiteral("load_audit_pack_by_id 失敗: %1").arg(util::error_text(e));
        return std::nullopt;
    }
}

// Returns the older record first and the newer second, ready to be used as base and target. The
// code takes element 0 of the history as the newest. With a single record it goes in the second
// place and the first stays empty, so callers must check both. The values are the history entries'
// metadata, which hold no pack content.
std::pair<std::optional<Json>, std::optional<Json>> get_latest_two_audit_pack_records(
    const QString& case_id) {
    try {
        const auto history = get_audit_pack_history(case_id);
        if (history.empty()) return {std::nullopt, std::nullopt};
        if (history.size() == 1) return {std::nullopt, history[0].to_json()};
        return {history[1].to_json(), history[0].to_json()};
    } catch (const std::exception& e) {
        qCCritical(lcPackDiff).noquote()
            << QStringLiteral("get_latest_two_audit_pack_records 失敗: %1").arg(util::error_text(e));
        return {std::nullopt, std::nullopt};
    }
}

// The text that is hashed. Keys are sorted first, so two diffs with equal content give the same
// text even if their keys were added in a different order.
QString diff_json_text(const Json& diff_result) { return util::json_line(sorted_keys(diff_result)); }

// The hash covers the whole diff object, including the metadata of both sides and the warnings.
// The same content difference between records with other ids therefore has another hash. Adding a
// key to the diff also changes the hash.
QString compute_diff_hash(const Json& diff_result) { return sha256_hex(diff_json_text(diff_result)); }

// Made anew for each export. Its generated_at is the time of this call and is not part of the
// hashed diff, so exporting the same diff twice gives a different time but the same hash.
Json build_diff_integrity_block(const Json& d) {
    const Json& s = member(d, "summary");
    // Reads the id through nested lookups, so a diff without that side gives null instead of
    // failing.
    const auto id_of = [&](const char* side) {
        const Json& v = member(member(d, side), "id");
        return v.is_null() ? Json(nullptr) : v;
    };
    Json b = Json::object();
    b["generated_at"] =
        qj(audit::utc_now().toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss")) + QLatin1Char('Z'));
    b["base_record_id"] = id_of("pack_a");
    b["target_record_id"] = id_of("pack_b");
    b["hash_value"] = qj(compute_diff_hash(d));
    // A missing or non-boolean flag counts as no difference, and the counts below fall back to 0
    // in the same way.
    b["has_any_diff"] = member(s, "has_any_diff").is_boolean() && member(s, "has_any_diff").get<bool>();
    for (const char* k : {"clause_added", "clause_removed", "clause_changed", "action_resolved",
                          "action_worsened", "severity_improved", "severity_worsened"})
        b[k] = count_rule(member(s, k));
    return b;
}

// Formats a metadata value for the status table, with a dash for null or empty text. Unlike str
// below, it writes booleans as True and False and dumps other types as JSON text, so a value is
// not lost silently.
QString _fmt_meta_val(const Json& v) {
    if (v.is_null() || (v.is_string() && v.get<std::string>().empty())) return QStringLiteral("—");
    QString t;
    if (v.is_string()) t = QString::fromStdString(v.get<std::string>());
    else if (v.is_boolean()) t = v.get<bool>() ? QStringLiteral("True") : QStringLiteral("False");
    else if (v.is_number_integer()) t = QString::number(v.get<qint64>());
    else t = QString::fromStdString(v.dump());
    // A text of at least 16 characters with a T is shortened to minutes: 2000-01-02T03:04:05Z
    // becomes 2000-01-02 03:04.
    if (t.contains(QLatin1Char('T')) && t.size() >= 16) return t.left(16).replace(QLatin1Char('T'), QLatin1Char(' '));
    return t;
}

}  // namespace varrow::engine

// ---- reports -------------------------------------------------------------------------------

namespace varrow::engine {

namespace {

using util::escape_html;

// Text of a diff value for the reports. Null, fractional numbers and containers give empty text,
// which callers pass through dash where a visible mark is wanted.
QString str(const Json& v) {
    if (v.is_string()) return QString::fromStdString(v.get<std::string>());
    if (v.is_number_integer()) return QString::number(v.get<qint64>());
    if (v.is_boolean()) return v.get<bool>() ? QStringLiteral("true") : QStringLiteral("false");
    return {};
}
QString dash(const QString& s) { return s.isEmpty() ? QStringLiteral("—") : s; }
// Lets callers loop or take a size without a type check: a missing key or a value that is not an
// array gives a shared empty array. As with member, the reference depends on obj staying alive.
const Json& arr(const Json& obj, const char* key) {
    static const Json empty = Json::array();
    const Json& v = member(obj, key);
    return v.is_array() ? v : empty;
}
qint64 cnt(const Json& obj, const char* key) { return count_rule(member(obj, key)); }
// Strict on purpose of type: a number 1 or the text "true" reads as false, unlike truthy above.
bool flag(const Json& obj, const char* key) {
    const Json& v = member(obj, key);
    return v.is_boolean() && v.get<bool>();
}

// Matches exactly, including case, and returns an unknown value unchanged. A new state thus shows
// up in the report under its raw name instead of vanishing. The labels are read as UTF-8 because
// they hold Japanese text.
QString lookup(const QString& v, std::initializer_list<std::pair<const char*, const char*>> table) {
    for (const auto& [k, label] : table)
        if (v == QLatin1String(k)) return QString::fromUtf8(label);
    return v;
}
QString action_label(const QString& v) {
    return lookup(v, {{"open", "未対応"}, {"reviewing", "検討中"}, {"revise", "修正依頼"},
                      {"accepted", "許容"}, {"pending", "保留"}});
}
QString decision_label(const QString& v) {
    return lookup(v, {{"approved", "承認"}, {"conditional", "条件付き承認"}, {"rejected", "差戻し"}});
}
QString field_label(const QString& f) {
    return lookup(f, {{"open", "未対応 (open)"}, {"reviewing", "検討中 (reviewing)"},
                      {"revise", "修正依頼 (revise)"}, {"accepted", "許容 (accepted)"},
                      {"pending", "保留 (pending)"}, {"high_open", "HIGH未対応"},
                      {"high_revise", "HIGH修正依頼"}, {"approval_status", "承認判断"},
                      {"approval_conditions", "承認条件"}, {"residual_risk_note", "残存リスク"},
                      {"decision_note", "判断メモ"}, {"ruleset_version", "ルールセットバージョン"},
                      {"model_version", "モデルバージョン"}, {"prompt_hash", "プロンプトハッシュ"}});
}
QString mode_label(const QString& v) { return lookup(v, {{"auto", "自動"}, {"selected", "選択モード"}}); }
// Empty text needs its own case, because lookup would return it as it is and leave a blank cell.
QString status_label(const QString& v) {
    if (v.isEmpty()) return QStringLiteral("未設定");
    return lookup(v, {{"pending", "未確認"}, {"confirmed", "確認済み"}, {"approved", "承認済み"},
                      {"rejected", "差戻し"}});
}

// Builds the line that names one side, such as "#12  2000-01-02T03:04  [user]". Passing the three
// texts in one arg call fills them in a single pass, so a percent sign and digit inside a name are
// not taken for a place marker.
QString pack_header(const Json& side) {
    const Json& id = member(side, "id");
    const Json& by = member(side, "saved_by");
    return QStringLiteral("#%1  %2  [%3]")
        .arg(id.is_null() ? QStringLiteral("—") : str(id), str(member(side, "generated_at")).left(16),
             by.is_null() ? QStringLiteral("—") : str(by));
}
QString record_id(const Json& v) { return v.is_null() ? QStringLiteral("—") : str(v); }

const QString MD_MARK = QStringLiteral("　**[変更]**");
QString severity_mark(const QString& before, const QString& shown) {
    return severity_to_weight(shown) < severity_to_weight(before) ? QStringLiteral("↓改善")
                                                                  : QStringLiteral("↑悪化");
}
// Looks at the new state alone; callers use it only for a changed state, so the mark does not
// appear on a clause that was accepted before as well.
QString resolution_mark(const QString& after) {
    return after == QLatin1String("accepted") ? QStringLiteral("　✓対応完了") : QString();
}
QString cut(const QString& s, int n) { return first_chars(s, n); }
// A negative number brings its own minus sign, so only the plus has to be added: 3 gives (+3), -2
// gives (-2) and 0 gives (±0).
QString delta_text(qint64 d) {
    if (d > 0) return QStringLiteral("(+%1)").arg(d);
    if (d < 0) return QStringLiteral("(%1)").arg(d);
    return QStringLiteral("(±0)");
}
// Prefers the new title and falls back to the old one, so a clause whose title was removed still
// has a name in the report.
QString changed_title(const Json& c) {
    const QString after = str(member(c, "clause_title_after"));
    return after.isEmpty() ? str(member(c, "clause_title_before")) : after;
}
// Also decides the rank in the executive summary. A clause going from HIGH to LOW is placed as
// LOW; one whose severity was emptied keeps the place of its old severity.
QString shown_severity(const Json& c) {
    const QString after = str(member(c, "severity_after"));
    return after.isEmpty() ? str(member(c, "severity_before")) : after;
}
// The changed clauses by the weight of their shown severity, highest first, stable.
std::vector<Json> key_changes(const Json& d) {
    std::vector<Json> list;
    // Sorts copies, as the diff itself is read-only here and its order is part of what is hashed.
    // Clauses of equal weight stay in the key order that clause_details_diff gave them.
    for (const Json& c : arr(member(d, "clause_details_diff"), "changed")) list.push_back(c);
    std::stable_sort(list.begin(), list.end(), [](const Json& a, const Json& b) {
        return severity_to_weight(shown_severity(a)) > severity_to_weight(shown_severity(b));
    });
    return list;
}
// Returns a pointer into d, valid while d lives, or null when the field is absent. Diffs from
// compare_audit_packs contain the field even when it did not change, so the callers' fallback text
// is for diffs of another shape.
const Json* decision_field(const Json& d) {
    for (const Json& f : arr(member(d, "approval_summary_diff"), "fields"))
        if (str(member(f, "field")) == QLatin1String("approval_status")) return &f;
    return nullptr;
}

// The HTML functions below refer to these class names as plain strings, so a renamed class must be
// changed there too or the element loses its colour without an error. The status classes are built
// from the approval status value.
const char* const DIFF_CSS = R"(*, *::before, *::after { box-sizing: border-box; }
body { font-family: 'Hiragino Sans', 'Meiryo', 'Yu Gothic', sans-serif; font-size: 14px; line-height: 1.7; color: #1a1a1a; background: #fff; max-width: 960px; margin: 0 auto; padding: 32px 24px; }
h1 { font-size: 1.4rem; border-bottom: 2px solid #1e293b; padding-bottom: 6px; }
h2 { font-size: 1.1rem; border-bottom: 1px solid #cbd5e1; padding-bottom: 4px; margin-top: 28px; }
h3 { font-size: 1.0rem; margin-top: 16px; color: #374151; }
h4 { font-size: 0.95rem; margin-top: 10px; margin-bottom: 4px; color: #374151; }
table { border-collapse: collapse; width: 100%; margin: 8px 0; }
th, td { border: 1px solid #e2e8f0; padding: 6px 10px; text-align: left; }
th { background: #f1f5f9; font-weight: bold; }
.added { color: #10b981; font-weight: bold; }
.removed { color: #ef4444; font-weight: bold; }
.changed { color: #f59e0b; }
.improved { color: #3b82f6; }
.neutral { color: #6b7280; }
.warn-banner { background: #fef3c7; border: 1px solid #f59e0b; border-radius: 6px; padding: 10px 14px; margin: 12px 0; color: #92400e; }
.no-diff { background: #f0fdf4; border: 1px solid #86efac; border-radius: 6px; padding: 12px 16px; color: #166534; font-weight: bold; margin: 16px 0; }
footer { margin-top: 40px; border-top: 1px solid #e2e8f0; padding-top: 10px; color: #6b7280; font-size: 12px; }
.status-block { border-radius: 6px; padding: 12px 16px; margin: 16px 0; }
.status-block table { margin: 0; }
.status-pending { background: #f1f5f9; border-left: 4px solid #94a3b8; }
.status-confirmed { background: #dbeafe; border-left: 4px solid #3b82f6; }
.status-approved { background: #dcfce7; border-left: 4px solid #16a34a; }
.status-rejected { background: #fee2e2; border-left: 4px solid #dc2626; }
@media print {
  body { max-width: 100%; padding: 10mm; }
  h1, h2 { page-break-after: avoid; }
})";

// Returns the ten table rows without the heading lines, which _build_diff_status_markdown puts in
// front. The approval status goes through status_label and shows as not set when empty; the other
// values use _fmt_meta_val and show a dash.
QStringList status_rows_md(const Json& meta) {
    const auto v = [&](const char* k) { return _fmt_meta_val(member(meta, k)); };
    return {QStringLiteral("| Diff Record ID              | ") + v("id") + QStringLiteral(" |"),
            QStringLiteral("| 保存日時 (Saved At)          | ") + v("saved_at") + QStringLiteral(" |"),
            QStringLiteral("| 保存者 (Saved By)            | ") + v("saved_by") + QStringLiteral(" |"),
            QStringLiteral("| 承認状態 (Approval Status)   | **") +
                status_label(str(member(meta, "approval_status"))) + QStringLiteral("** |"),
            QStringLiteral("| 確認者 (Confirmed By)        | ") + v("confirmed_by") + QStringLiteral(" |"),
            QStringLiteral("| 確認日時 (Confirmed At)      | ") + v("confirmed_at") + QStringLiteral(" |"),
            QStringLiteral("| 確認メモ (Confirmation Note) | ") + v("confirmation_note") + QStringLiteral(" |"),
            QStringLiteral("| 承認者 (Approved By)         | ") + v("approved_by") + QStringLiteral(" |"),
            QStringLiteral("| 承認日時 (Approved At)       | ") + v("approved_at") + QStringLiteral(" |"),
            QStringLiteral("| 承認メモ (Approval Note)     | ") + v("approval_note") + QStringLiteral(" |")};
}

// Leaves body and html open; the callers close them after the footer. Title and style sheet are
// filled in by one arg call, so the percent signs in the style text are not searched for place
// markers.
QString html_head(const QString& title) {
    return QStringLiteral("<!DOCTYPE html>\n<html lang=\"ja\">\n<head>\n<meta charset=\"UTF-8\">\n"
                          "<meta name=\"viewport\" content=\"width=device-width, initial-scale=1.0\">\n"
                          "<title>%1</title>\n<style>\n%2\n</style>\n</head>\n<body>\n")
        .arg(escape_html(title), QString::fromUtf8(DIFF_CSS));
}
// Escapes the heading but inserts the cell content and class as given. Callers must escape the
// content first, which also lets them pass ready markup.
QString th_td(const QString& th, const QString& td_html, const QString& td_class = QString()) {
    return QStringLiteral("  <tr><th>%1</th><td%2>%3</td></tr>\n")
        .arg(escape_html(th),
             td_class.isEmpty() ? QString() : QStringLiteral(" class=\"%1\"").arg(td_class), td_html);
}
QString header_table(const Json& d, const Json& integrity) {
    QString h = QStringLiteral("<table>\n");
    h += th_td(QStringLiteral("基準版 (Base)"), escape_html(pack_header(member(d, "pack_a"))));
    h += th_td(QStringLiteral("比較版 (Target)"), escape_html(pack_header(member(d, "pack_b"))));
    h += th_td(QStringLiteral("生成日時"), escape_html(str(member(integrity, "generated_at"))));
    return h + QStringLiteral("</table>\n");
}
// Returns nothing at all when there are no warnings, so no empty section heading appears.
QString warnings_html(const Json& d) {
    const Json& w = arr(d, "warnings");
    if (w.empty()) return {};
    QString h = QStringLiteral("<h2>⚠ Warnings</h2>\n");
    for (const Json& x : w) h += QStringLiteral("<div class=\"warn-banner\">%1</div>\n").arg(escape_html(str(x)));
    return h;
}
QString change_cell(bool changed) {
    return changed ? QStringLiteral("<td class=\"changed\">変更</td>")
                   : QStringLiteral("<td class=\"neutral\">—</td>");
}

// The short Markdown layout: up to five leading clause changes, the approval decision and a brief
// integrity table. The status block appears only when record metadata is given. Parts are gathered
// as lines and joined at the end, so an empty entry stands for a blank line.
QString executive_markdown(const Json& d, const std::optional<Json>& meta, const Json& integrity) {
    const Json& s = member(d, "summary");
    QStringList L;
    L << QStringLiteral("# Audit Pack Diff Report — Executive Summary") << QString()
      << QStringLiteral("- **基準版 (Base)**: ") + pack_header(member(d, "pack_a"))
      << QStringLiteral("- **比較版 (Target)**: ") + pack_header(member(d, "pack_b"))
      << QStringLiteral("- **生成日時**: ") + str(member(integrity, "generated_at")) << QString();
    if (meta) L << _build_diff_status_markdown(*meta);
    if (!arr(d, "warnings").empty()) {
        L << QStringLiteral("## ⚠ Warnings") << QString();
        for (const Json& w : arr(d, "warnings")) L << QStringLiteral("> ") + str(w);
        L << QString();
    }
    L << QStringLiteral("## サマリー") << QString();
    // Goes by the overall flag and not by the counts, so a pack pair that differs only outside the
    // clauses still gets the list, with zeros in it. The resolved and worsened action counts
    // appear only in the full layout.
    if (!flag(s, "has_any_diff")) {
        L << QStringLiteral("**変更なし（完全一致）**");
    } else {
        L << QStringLiteral("- 条項追加: %1 件").arg(cnt(s, "clause_added"))
          << QStringLiteral("- 条項削除: %1 件").arg(cnt(s, "clause_removed"))
          << QStringLiteral("- 条項変更: %1 件").arg(cnt(s, "clause_changed"))
          << QStringLiteral("- 重要度改善: %1 件  /  悪化: %2 件")
                 .arg(cnt(s, "severity_improved"))
                 .arg(cnt(s, "severity_worsened"));
    }
    L << QString();
    const Json& cd = member(d, "clause_details_diff");
    const qint64 added = static_cast<qint64>(arr(cd, "added").size());
    const qint64 removed = static_cast<qint64>(arr(cd, "removed").size());
    const std::vector<Json> changes = key_changes(d);
    // The section is left out when no clause was added, removed or changed. The sizes are cast to
    // signed before adding, as the array and vector sizes are unsigned.
    if (added + removed + static_cast<qint64>(changes.size()) > 0) {
        L << QStringLiteral("## 主要な変更条項 (Key Changes)") << QString();
        // Shows at most five clauses, the heaviest first because key_changes sorted them. With
        // seven changes, five lines are printed and the line after the loop reports the other two.
        for (size_t i = 0; i < changes.size() && i < 5; ++i) {
            const Json& c = changes[i];
            const QString shown = shown_severity(c);
            QString sev = shown;
            if (flag(c, "severity_changed"))
                sev += QStringLiteral(" ") + severity_mark(str(member(c, "severity_before")), shown);
            L << QStringLiteral("- **[変更]** `%1` %2  (%3 / %4)")
                     .arg(str(member(c, "clause_id")), changed_title(c), sev,
                          action_label(str(member(c, "action_status_after"))));
        }
        if (changes.size() > 5)
            L << QStringLiteral("- ...他 %1 件（full 出力参照）").arg(changes.size() - 5);
        if (added > 0) L << QStringLiteral("- **[追加]** %1 件の条項が追加されました").arg(added);
        if (removed > 0) L << QStringLiteral("- **[削除]** %1 件の条項が削除されました").arg(removed);
        L << QString();
    }
    L << QStringLiteral("## 承認状態") << QString();
    if (const Json* f = decision_field(d)) {
        QString line = QStringLiteral("- 承認判断: %1 → %2")
                           .arg(dash(decision_label(str(member(*f, "before")))),
                                dash(decision_label(str(member(*f, "after")))));
        // The decision line is printed even when it did not change; the mark alone tells the two
        // cases apart.
        if (flag(*f, "changed")) line += MD_MARK;
        L << line;
    } else {
        L << QStringLiteral("- （変更なし）");
    }
    L << QString() << QStringLiteral("## 整合性情報 (Integrity)") << QString()
      << QStringLiteral("| 項目 | 値 |") << QStringLiteral("|------|-----|")
      << QStringLiteral("| 差分あり         | %1 |")
             .arg(flag(integrity, "has_any_diff") ? QStringLiteral("Yes") : QStringLiteral("No（完全一致）"))
      << QStringLiteral("| SHA-256 (先頭16) | %1… |").arg(str(member(integrity, "hash_value")).left(16))
      << QString();
    // The last entry is empty, so the text ends in a blank line after the table.
    return L.join(QLatin1Char('\n')) + QLatin1Char('\n');
}

// The same content as executive_markdown, with tables and colour classes. The two are written
// separately, so a change in selection, limit or order must be made in both.
QString executive_html(const Json& d, const std::optional<Json>& meta, const Json& integrity) {
    const QString title = QStringLiteral("Audit Pack Diff Report — Executive Summary");
    const Json& s = member(d, "summary");
    QString h = html_head(title) + QStringLiteral("<h1>%1</h1>\n").arg(escape_html(title));
    h += header_table(d, integrity);
    if (meta) h += _build_diff_status_html(*meta);
    h += warnings_html(d);
    h += QStringLiteral("<h2>サマリー</h2>\n");
    if (!flag(s, "has_any_diff")) {
        h += QStringLiteral("<div class=\"no-diff\">変更なし（完全一致）</div>\n");
    } else {
        h += QStringLiteral("<table>\n");
        h += th_td(QStringLiteral("条項追加"), QStringLiteral("%1 件").arg(cnt(s, "clause_added")), QStringLiteral("added"));
        h += th_td(QStringLiteral("条項削除"), QStringLiteral("%1 件").arg(cnt(s, "clause_removed")), QStringLiteral("removed"));
        h += th_td(QStringLiteral("条項変更"), QStringLiteral("%1 件").arg(cnt(s, "clause_changed")), "changed");
        h += th_td(QStringLiteral("重要度改善"), QStringLiteral("%1 件").arg(cnt(s, "severity_improved")), "improved");
        h += th_td(QStringLiteral("重要度悪化"), QStringLiteral("%1 件").arg(cnt(s, "severity_worsened")), "changed");
        h += QStringLiteral("</table>\n");
    }
    const Json& cd = member(d, "clause_details_diff");
    const qint64 added = static_cast<qint64>(arr(cd, "added").size());
    const qint64 removed = static_cast<qint64>(arr(cd, "removed").size());
    const std::vector<Json> changes = key_changes(d);
    if (added + removed + static_cast<qint64>(changes.size()) > 0) {
        h += QStringLiteral("<h2>主要な変更条項 (Key Changes)</h2>\n");
        if (!changes.empty()) {
            h += QStringLiteral("<table>\n  <tr><th>条項ID</th><th>タイトル</th><th>重要度</th>"
                                "<th>対応状況</th><th>変化</th></tr>\n");
            for (size_t i = 0; i < changes.size() && i < 5; ++i) {
                const Json& c = changes[i];
                const QString before = str(member(c, "severity_before"));
                const QString shown = shown_severity(c);
                QString sev = shown;
                // Stays neutral when the severity is the same; otherwise the weights decide
                // between the improved and changed colours.
                QString cls = QStringLiteral("neutral");
                if (flag(c, "severity_changed")) {
                    sev += QStringLiteral(" ") + severity_mark(before, shown);
                    cls = severity_to_weight(shown) < severity_to_weight(before) ? QStringLiteral("improved")
                                                                                 : QStringLiteral("changed");
                }
                // Texts from the diff are escaped before they are inserted. The class is not,
                // because it comes from the fixed words above.
                h += QStringLiteral("  <tr><td>%1</td><td>%2</td><td class=\"%3\">%4</td><td>%5</td>"
                                    "<td class=\"changed\">変更</td></tr>\n")
                         .arg(escape_html(str(member(c, "clause_id"))), escape_html(changed_title(c)), cls,
                              escape_html(sev),
                              escape_html(action_label(str(member(c, "action_status_after")))));
            }
            h += QStringLiteral("</table>\n");
        }
        if (changes.size() > 5)
            h += QStringLiteral("<p class=\"neutral\">...他 %1 件（full 出力参照）</p>\n").arg(changes.size() - 5);
        if (added > 0)
            h += QStringLiteral("<p class=\"added\">[+] %1 件の条項が追加されました</p>\n").arg(added);
        if (removed > 0)
            h += QStringLiteral("<p class=\"removed\">[−] %1 件の条項が削除されました</p>\n").arg(removed);
    }
    h += QStringLiteral("<h2>承認状態</h2>\n<table>\n  <tr><th>項目</th><th>基準版</th><th>比較版</th>"
                        "<th>変化</th></tr>\n");
    if (const Json* f = decision_field(d))
        h += QStringLiteral("  <tr><td>承認判断</td><td>%1</td><td>%2</td>%3</tr>\n")
                 .arg(escape_html(dash(decision_label(str(member(*f, "before"))))),
                      escape_html(dash(decision_label(str(member(*f, "after"))))),
                      change_cell(flag(*f, "changed")));
    else
        h += QStringLiteral("  <tr><td colspan=\"4\" class=\"neutral\">（変更なし）</td></tr>\n");
    h += QStringLiteral("</table>\n<h2>整合性情報 (Integrity)</h2>\n<table>\n");
    h += th_td(QStringLiteral("差分あり"), flag(integrity, "has_any_diff") ? QStringLiteral("Yes")
                                                                         : QStringLiteral("No（完全一致）"));
    h += th_td(QStringLiteral("SHA-256 (先頭16)"), str(member(integrity, "hash_value")).left(16) + QStringLiteral("…"));
    h += QStringLiteral("</table>\n<footer>\n<p>Audit Pack Diff Report — Executive Summary  /  Generated by "
                        "Varrow</p>\n</footer>\n</body>\n</html>\n");
    return h;
}

}  // namespace

// Returns lines rather than text, so both Markdown layouts can append them to their own list. The
// closing empty line separates the table from the next heading.
QStringList _build_diff_status_markdown(const Json& meta) {
    QStringList L{QStringLiteral("## Diff Record Status"), QString(), QStringLiteral("| 項目 | 値 |"),
                  QStringLiteral("|------|-----|")};
    L << status_rows_md(meta) << QString();
    return L;
}

// The HTML counterpart of the status table, shared by both HTML layouts. It wraps the table in a
// block coloured by approval status.
QString _build_diff_status_html(const Json& meta) {
    const QString status = str(member(meta, "approval_status"));
    // Only these four values have a style class. Another or an empty status takes the pending
    // colours, while the table still shows its own text. The check also keeps an unknown value out
    // of the class attribute, where it would be inserted unescaped.
    const bool known = status == QLatin1String("pending") || status == QLatin1String("confirmed") ||
                       status == QLatin1String("approved") || status == QLatin1String("rejected");
    const auto v = [&](const char* k) { return escape_html(_fmt_meta_val(member(meta, k))); };
    QString h = QStringLiteral("<h2>Diff Record Status</h2>\n<div class=\"status-block status-%1\">\n<table>\n")
                    .arg(known ? status : QStringLiteral("pending"));
    h += th_td(QStringLiteral("Diff Record ID"), v("id"));
    h += th_td(QStringLiteral("保存日時 (Saved At)"), v("saved_at"));
    h += th_td(QStringLiteral("保存者 (Saved By)"), v("saved_by"));
    h += th_td(QStringLiteral("承認状態 (Approval Status)"), escape_html(status_label(status)));
    h += th_td(QStringLiteral("確認者 (Confirmed By)"), v("confirmed_by"));
    h += th_td(QStringLiteral("確認日時 (Confirmed At)"), v("confirmed_at"));
    h += th_td(QStringLiteral("確認メモ (Confirmation Note)"), v("confirmation_note"));
    h += th_td(QStringLiteral("承認者 (Approved By)"), v("approved_by"));
    h += th_td(QStringLiteral("承認日時 (Approved At)"), v("approved_at"));
    h += th_td(QStringLiteral("承認メモ (Approval Note)"), v("approval_note"));
    return h + QStringLiteral("</table>\n</div>\n");
}

// Writes the executive layout when template_type is exactly "executive"; other values, including
// empty text, give the full layout. The integrity block is made first because both layouts print
// its time and hash.
QString export_diff_as_markdown(const Json& d, const std::optional<Json>& meta,
                                const QString& template_type, const QString& case_id) {
    const Json integrity = build_diff_integrity_block(d);
    if (template_type == QLatin1String("executive")) return executive_markdown(d, meta, integrity);
    const Json& s = member(d, "summary");
    QString cid = case_id;
    // An explicit case id wins over the one in the metadata; if both are missing, a dash is
    // printed.
    if (cid.isEmpty() && meta) cid = str(member(*meta, "case_id"));
    QStringList L;
    L << QStringLiteral("# Audit Pack Diff Report") << QString()
      << QStringLiteral("- **Case ID**: ") + dash(cid)
      << QStringLiteral("- **基準版 (Base Record)**: ") + pack_header(member(d, "pack_a"))
      << QStringLiteral("- **比較版 (Target Record)**: ") + pack_header(member(d, "pack_b"))
      << QStringLiteral("- **生成日時**: ") + str(member(integrity, "generated_at")) << QString();
    if (meta) L << _build_diff_status_markdown(*meta);
    if (!arr(d, "warnings").empty()) {
        L << QStringLiteral("## ⚠ Warnings") << QString();
        // Warnings may span two lines, so each line gets its own quote mark and the whole warning
        // stays in the quote block.
        for (const Json& w : arr(d, "warnings"))
            for (const QString& line : str(w).split(QLatin1Char('\n'))) L << QStringLiteral("> ") + line;
        L << QString();
    }
    L << QStringLiteral("## Summary") << QString();
    if (!flag(s, "has_any_diff")) {
        L << QStringLiteral("**変更なし（完全一致）**");
    } else {
        const std::pair<const char*, const char*> rows[] = {
            {"- 条項追加:    ", "clause_added"},       {"- 条項削除:    ", "clause_removed"},
            {"- 条項変更:    ", "clause_changed"},     {"- 重要度改善:  ", "severity_improved"},
            {"- 重要度悪化:  ", "severity_worsened"},  {"- 対応完了:    ", "action_resolved"},
            {"- 対応悪化:    ", "action_worsened"}};
        for (const auto& [label, key] : rows)
            L << QString::fromUtf8(label) + QString::number(cnt(s, key)) + QStringLiteral(" 件");
    }
    L << QString();

    L << QStringLiteral("## レビュー実行条件") << QString();
    for (const Json& f : arr(member(d, "review_execution_diff"), "fields")) {
        QString line = QStringLiteral("- %1: `%2` → `%3`")
                           .arg(field_label(str(member(f, "field"))), dash(str(member(f, "before"))),
                                dash(str(member(f, "after"))));
        if (flag(f, "changed")) line += MD_MARK;
        L << line;
    }
    L << QString() << QStringLiteral("## アクション集計") << QString();
    // Unlike the neighbouring sections this chains the arg calls, because the form that takes
    // several values at once accepts strings only and these are numbers.
    for (const Json& f : arr(member(d, "action_summary_diff"), "fields"))
        L << QStringLiteral("- %1: %2 → %3  %4")
                 .arg(field_label(str(member(f, "field"))))
                 .arg(cnt(f, "before"))
                 .arg(cnt(f, "after"))
                 .arg(delta_text(cnt(f, "delta")));
    L << QString() << QStringLiteral("## 承認状態") << QString();
    for (const Json& f : arr(member(d, "approval_summary_diff"), "fields")) {
        const QString field = str(member(f, "field"));
        const bool is_decision = field == QLatin1String("approval_status");
        // Only the approval decision is a fixed code with a label; the other fields are free text
        // and are shown as they are, in full length here.
        const auto shown = [&](const char* k) {
            const QString v = str(member(f, k));
            return dash(is_decision ? decision_label(v) : v);
        };
        QString line = QStringLiteral("- %1: %2 → %3").arg(field_label(field), shown("before"), shown("after"));
        if (flag(f, "changed")) line += MD_MARK;
        L << line;
    }
    const Json& sm = member(d, "selection_mode_diff");
    L << QString() << QStringLiteral("## 抽出モード") << QString();
    QString mode_line = QStringLiteral("- モード: %1 → %2")
                            .arg(mode_label(str(member(sm, "before"))), mode_label(str(member(sm, "after"))));
    if (flag(sm, "changed")) mode_line += MD_MARK;
    L << mode_line;
    const auto joined = [](const Json& list) {
        QStringList out;
        for (const Json& v : list) out << str(v);
        return out.join(QStringLiteral(", "));
    };
    // The id lists are printed only when they have entries, so an unchanged selection takes up the
    // single mode line.
    if (!arr(sm, "added_clause_ids").empty()) L << QStringLiteral("- [+選択追加] ") + joined(arr(sm, "added_clause_ids"));
    if (!arr(sm, "removed_clause_ids").empty())
        L << QStringLiteral("- [−選択削除] ") + joined(arr(sm, "removed_clause_ids"));
    L << QString();

    const Json& cd = member(d, "clause_details_diff");
    // Shared by added and removed clauses, which both come from stub and so have the same keys.
    const auto stub_line = [](const char* mark, const Json& c) {
        return QStringLiteral("- **%1** `%2` %3  (%4 / %5)")
            .arg(QString::fromUtf8(mark), str(member(c, "clause_id")), str(member(c, "clause_title")),
                 str(member(c, "severity")), action_label(str(member(c, "action_status"))));
    };
    L << QStringLiteral("## 条項差分") << QString() << QStringLiteral("### 追加条項") << QString();
    if (arr(cd, "added").empty()) L << QStringLiteral("なし");
    for (const Json& c : arr(cd, "added")) {
        L << stub_line("[+追加]", c);
        const QString reason = str(member(c, "reason"));
        // Shortened to 80 code points with no sign that text was cut. Removed clauses below are
        // listed without a reason.
        if (!reason.isEmpty()) L << QStringLiteral("  - 判断理由: ") + cut(reason, 80);
    }
    L << QString() << QStringLiteral("### 削除条項") << QString();
    if (arr(cd, "removed").empty()) L << QStringLiteral("なし");
    for (const Json& c : arr(cd, "removed")) L << stub_line("[−削除]", c);
    L << QString() << QStringLiteral("### 変更条項") << QString();
    if (arr(cd, "changed").empty()) L << QStringLiteral("なし");
    for (const Json& c : arr(cd, "changed")) {
        L << QStringLiteral("#### `%1` %2").arg(str(member(c, "clause_id")), changed_title(c));
        const QString sb = str(member(c, "severity_before")), sa = str(member(c, "severity_after"));
        // An unchanged severity is still printed, as context for the other changes of the clause.
        // State and reason lines below appear only when they changed.
        if (flag(c, "severity_changed"))
            L << QStringLiteral("- 重要度: `%1` → `%2`  %3").arg(sb, sa, severity_mark(sb, sa));
        else
            L << QStringLiteral("- 重要度: `%1` （変更なし）").arg(sb);
        if (flag(c, "action_status_changed"))
            L << QStringLiteral("- 対応状況: %1 → %2%3")
                     .arg(action_label(str(member(c, "action_status_before"))),
                          action_label(str(member(c, "action_status_after"))),
                          resolution_mark(str(member(c, "action_status_after"))));
        // An emptied or newly added reason is shown as a dash on the side where it is missing. Two
        // reasons that differ only after the first 80 code points print as equal lines, although
        // the change is real.
        if (flag(c, "reason_changed"))
            L << QStringLiteral("- 判断理由 (旧): ") + dash(cut(str(member(c, "reason_before")), 80))
              << QStringLiteral("- 判断理由 (新): ") + dash(cut(str(member(c, "reason_after")), 80));
    }
    L << QString();
    // Unchanged clauses are given as a number alone, since the diff keeps no list of them.
    if (cnt(cd, "unchanged_count") > 0)
        L << QStringLiteral("### 変更なし条項") << QString()
          << QStringLiteral("%1 件（省略）").arg(cnt(cd, "unchanged_count")) << QString();
    L << QStringLiteral("## 整合性情報 (Integrity)") << QString() << QStringLiteral("| 項目 | 値 |")
      << QStringLiteral("|------|-----|")
      << QStringLiteral("| 生成日時 | %1 |").arg(str(member(integrity, "generated_at")))
      << QStringLiteral("| 基準版 Record ID | %1 |").arg(record_id(member(integrity, "base_record_id")))
      << QStringLiteral("| 比較版 Record ID | %1 |").arg(record_id(member(integrity, "target_record_id")))
      << QStringLiteral("| 差分あり | %1 |")
             .arg(flag(integrity, "has_any_diff") ? QStringLiteral("Yes") : QStringLiteral("No (完全一致)"))
      << QStringLiteral("| SHA-256 (先頭16) | %1… |").arg(str(member(integrity, "hash_value")).left(16))
      << QString();
    return L.join(QLatin1Char('\n')) + QLatin1Char('\n');
}

// The full HTML page, section by section like the Markdown report. It takes no case id and so
// prints none. Values of the diff that hold free text are escaped at the point where they go into
// the markup, after any shortening, so that a cut cannot fall inside an entity.
QString export_diff_as_html(const Json& d, const std::optional<Json>& meta,
                            const QString& template_type) {
    const Json integrity = build_diff_integrity_block(d);
    if (template_type == QLatin1String("executive")) return executive_html(d, meta, integrity);
    const Json& s = member(d, "summary");
    const QString title = QStringLiteral("Audit Pack Diff Report");
    QString h = html_head(title) + QStringLiteral("<h1>%1</h1>\n").arg(title);
    h += header_table(d, integrity);
    if (meta) h += _build_diff_status_html(*meta);
    h += warnings_html(d);
    h += QStringLiteral("<h2>Summary</h2>\n");
    if (!flag(s, "has_any_diff")) {
        h += QStringLiteral("<div class=\"no-diff\">変更なし（完全一致）</div>\n");
    } else {
        // The third item is the style class. Resolved actions share the blue of improved severity,
        // and the two worsened counts share the amber of changed clauses.
        const std::tuple<const char*, const char*, const char*> rows[] = {
            {"条項追加", "clause_added", "added"},          {"条項削除", "clause_removed", "removed"},
            {"条項変更", "clause_changed", "changed"},      {"重要度改善", "severity_improved", "improved"},
            {"重要度悪化", "severity_worsened", "changed"}, {"対応完了", "action_resolved", "improved"},
            {"対応悪化", "action_worsened", "changed"}};
        h += QStringLiteral("<table>\n");
        for (const auto& [label, key, cls] : rows)
            h += th_td(QString::fromUtf8(label), QStringLiteral("%1 件").arg(cnt(s, key)), QString::fromLatin1(cls));
        h += QStringLiteral("</table>\n");
    }

    h += QStringLiteral("<h2>レビュー実行条件</h2>\n<table>\n  <tr><th>項目</th><th>基準版</th><th>比較版</th>"
                        "<th>変化</th></tr>\n");
    for (const Json& f : arr(member(d, "review_execution_diff"), "fields"))
        h += QStringLiteral("  <tr><td>%1</td><td>%2</td><td>%3</td>%4</tr>\n")
                 .arg(escape_html(field_label(str(member(f, "field")))), escape_html(dash(str(member(f, "before")))),
                      escape_html(dash(str(member(f, "after")))), change_cell(flag(f, "changed")));
    h += QStringLiteral("</table>\n<h2>アクション集計</h2>\n<table>\n  <tr><th>項目</th><th>基準版</th>"
                        "<th>比較版</th><th>増減</th></tr>\n");
    for (const Json& f : arr(member(d, "action_summary_diff"), "fields")) {
        const QString field = str(member(f, "field"));
        const qint64 delta = cnt(f, "delta");
        QString cell;
        if (delta < 0) {
            // A fall is good for the counts of work still to be done. Open going from 5 to 3 gives
            // -2 in the improved colour, while pending going from 2 to 1 gives -1 in the changed
            // colour.
            const bool good = field == QLatin1String("open") || field == QLatin1String("revise") ||
                              field == QLatin1String("high_open") || field == QLatin1String("high_revise");
            cell = QStringLiteral("<td class=\"%1\">%2</td>").arg(QString::fromLatin1(good ? "improved" : "changed")).arg(delta);
        } else if (delta > 0) {
            // For a rise only accepted is good, so more pending or reviewing clauses are coloured
            // as a plain change. The plus sign is written by hand, since numbers carry only a
            // minus.
            cell = QStringLiteral("<td class=\"%1\">+%2</td>")
                       .arg(QString::fromLatin1(field == QLatin1String("accepted") ? "improved" : "changed"))
                       .arg(delta);
        } else {
            cell = QStringLiteral("<td class=\"neutral\">±0</td>");
        }
        h += QStringLiteral("  <tr><td>%1</td><td>%2</td><td>%3</td>%4</tr>\n")
                 .arg(escape_html(field_label(field)))
                 .arg(cnt(f, "before"))
                 .arg(cnt(f, "after"))
                 .arg(cell);
    }
    h += QStringLiteral("</table>\n<h2>承認状態</h2>\n<table>\n  <tr><th>項目</th><th>基準版</th><th>比較版</th>"
                        "<th>変化</th></tr>\n");
    for (const Json& f : arr(member(d, "approval_summary_diff"), "fields")) {
        const QString field = str(member(f, "field"));
        const bool is_decision = field == QLatin1String("approval_status");
        const auto shown = [&](const char* k) {
            const QString v = str(member(f, k));
            if (is_decision) return dash(decision_label(v));
            if (v.isEmpty()) return QStringLiteral("—");
            // Measured in code points, the same unit that cut uses: a note of exactly 50 is shown
            // whole, and one of 51 shows its first 50 and an ellipsis. The Markdown report does
            // not shorten these fields.
            return v.toUcs4().size() > 50 ? cut(v, 50) + QStringLiteral("…") : v;
        };
        h += QStringLiteral("  <tr><td>%1</td><td>%2</td><td>%3</td>%4</tr>\n")
                 .arg(escape_html(field_label(field)), escape_html(shown("before")), escape_html(shown("after")),
                      change_cell(flag(f, "changed")));
    }
    const Json& sm = member(d, "selection_mode_diff");
    h += QStringLiteral("</table>\n<h2>抽出モード</h2>\n<table>\n");
    h += th_td(QStringLiteral("基準版"), escape_html(mode_label(str(member(sm, "before")))));
    // The colour is put on the new side only. It follows the section's flag, which is also set
    // when the mode is the same and only the selected ids differ.
    h += th_td(QStringLiteral("比較版"), escape_html(mode_label(str(member(sm, "after")))),
               flag(sm, "changed") ? QStringLiteral("changed") : QStringLiteral("neutral"));
    const auto joined = [](const Json& list) {
        QStringList out;
        for (const Json& v : list) out << str(v);
        return out.join(QStringLiteral(", "));
    };
    if (!arr(sm, "added_clause_ids").empty())
        h += th_td(QStringLiteral("[+選択追加]"), escape_html(joined(arr(sm, "added_clause_ids"))), QStringLiteral("added"));
    if (!arr(sm, "removed_clause_ids").empty())
        h += th_td(QStringLiteral("[−選択削除]"), escape_html(joined(arr(sm, "removed_clause_ids"))), QStringLiteral("removed"));
    h += QStringLiteral("</table>\n<h2>条項差分</h2>\n");

    const Json& cd = member(d, "clause_details_diff");
    h += QStringLiteral("<h3 class=\"added\">[+] 追加条項</h3>\n");
    if (arr(cd, "added").empty()) {
        h += QStringLiteral("<p class=\"neutral\">なし</p>\n");
    } else {
        h += QStringLiteral("<table>\n  <tr><th>条項ID</th><th>タイトル</th><th>重要度</th><th>対応状況</th>"
                            "<th>判断理由</th></tr>\n");
        // The order is cut first, escape second. The other way round, the limit could split an
        // escaped character and would count its markup as text.
        for (const Json& c : arr(cd, "added"))
            h += QStringLiteral("  <tr><td class=\"added\">%1</td><td>%2</td><td>%3</td><td>%4</td><td>%5</td></tr>\n")
                     .arg(escape_html(str(member(c, "clause_id"))), escape_html(str(member(c, "clause_title"))),
                          escape_html(str(member(c, "severity"))),
                          escape_html(action_label(str(member(c, "action_status")))),
                          escape_html(cut(str(member(c, "reason")), 80)));
        h += QStringLiteral("</table>\n");
    }
    h += QStringLiteral("<h3 class=\"removed\">[−] 削除条項</h3>\n");
    if (arr(cd, "removed").empty()) {
        h += QStringLiteral("<p class=\"neutral\">なし</p>\n");
    } else {
        h += QStringLiteral("<table>\n  <tr><th>条項ID</th><th>タイトル</th><th>重要度</th><th>対応状況</th></tr>\n");
        for (const Json& c : arr(cd, "removed"))
            h += QStringLiteral("  <tr><td class=\"removed\">%1</td><td>%2</td><td>%3</td><td>%4</td></tr>\n")
                     .arg(escape_html(str(member(c, "clause_id"))), escape_html(str(member(c, "clause_title"))),
                          escape_html(str(member(c, "severity"))),
                          escape_html(action_label(str(member(c, "action_status")))));
        h += QStringLiteral("</table>\n");
    }
    h += QStringLiteral("<h3 class=\"changed\">[△] 変更条項</h3>\n");
    if (arr(cd, "changed").empty()) h += QStringLiteral("<p class=\"neutral\">なし</p>\n");
    for (const Json& c : arr(cd, "changed")) {
        // Opens the list that is closed at the end of the loop body. The severity item is written
        // in both cases, so the list has at least one entry.
        h += QStringLiteral("<h4>%1  %2</h4>\n<ul>\n")
                 .arg(escape_html(str(member(c, "clause_id"))), escape_html(changed_title(c)));
        const QString sb = str(member(c, "severity_before")), sa = str(member(c, "severity_after"));
        if (flag(c, "severity_changed"))
            h += QStringLiteral("  <li>重要度: <span class=\"neutral\">%1</span> → <span class=\"%2\">%3</span>  %4</li>\n")
                     .arg(escape_html(sb),
                          QString::fromLatin1(severity_to_weight(sa) < severity_to_weight(sb) ? "improved" : "changed"),
                          escape_html(sa), severity_mark(sb, sa));
        else
            h += QStringLiteral("  <li class=\"neutral\">重要度: %1（変更なし）</li>\n").arg(escape_html(sb));
        if (flag(c, "action_status_changed")) {
            const QString after = str(member(c, "action_status_after"));
            // Only a change to accepted gets the improved colour; a step forward such as open to
            // reviewing is shown as a plain change. resolution_mark adds its tick under the same
            // condition.
            h += QStringLiteral("  <li>対応状況: %1 → <span class=\"%2\">%3%4</span></li>\n")
                     .arg(escape_html(action_label(str(member(c, "action_status_before")))),
                          QString::fromLatin1(after == QLatin1String("accepted") ? "improved" : "changed"),
                          escape_html(action_label(after)), resolution_mark(after));
        }
        if (flag(c, "reason_changed"))
            h += QStringLiteral("  <li>判断理由 (旧): <span class=\"neutral\">%1</span></li>\n"
                                "  <li>判断理由 (新): %2</li>\n")
                     .arg(escape_html(dash(cut(str(member(c, "reason_before")), 80))),
                          escape_html(dash(cut(str(member(c, "reason_after")), 80))));
        h += QStringLiteral("</ul>\n");
    }
    // Left out at 0, matching the Markdown report.
    if (cnt(cd, "unchanged_count") > 0)
        h += QStringLiteral("<p class=\"neutral\">変更なし条項: %1 件（省略）</p>\n").arg(cnt(cd, "unchanged_count"));
    h += QStringLiteral("<h2>整合性情報 (Integrity)</h2>\n<table>\n");
    h += th_td(QStringLiteral("生成日時"), escape_html(str(member(integrity, "generated_at"))));
    h += th_td(QStringLiteral("基準版 Record ID"), record_id(member(integrity, "base_record_id")));
    h += th_td(QStringLiteral("比較版 Record ID"), record_id(member(integrity, "target_record_id")));
    h += th_td(QStringLiteral("差分あり"), flag(integrity, "has_any_diff") ? QStringLiteral("Yes")
                                                                         : QStringLiteral("No（完全一致）"));
    h += th_td(QStringLiteral("SHA-256 (先頭16)"), str(member(integrity, "hash_value")).left(16) + QStringLiteral("…"));
    h += QStringLiteral("</table>\n<footer>\n<p>Audit Pack Diff Report  /  Generated by Varrow</p>\n</footer>\n"
                        "</body>\n</html>\n");
    return h;
}

// These five make the file's internal helpers callable from other files, so that labels, delta
// texts and shortening there match the reports. Change the wording in the inner functions, not
// here.
QString diff_action_label(const QString& action_status) { return action_label(action_status); }
QString diff_decision_label(const QString& decision) { return decision_label(decision); }
QString diff_field_label(const QString& field) { return field_label(field); }
QString diff_delta_text(qint64 delta) { return delta_text(delta); }
QString first_code_points(const QString& s, int n) { return first_chars(s, n); }

}  // namespace varrow::engine
