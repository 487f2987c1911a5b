/*
 * Gathers what a decision memo needs for one case from database rows, the stored gateway result
 * and the recorded check actions. The entry point runs a fixed series of steps that fill one
 * shared input record, each with its own part. The order matters for scoring, which needs the tags
 * and original score from the gateway step and the actions from the checks step. A step that
 * throws is logged and passed over, so the caller gets a partly filled record rather than an
 * exception. The JSON is read leniently, with older layouts tried when the preferred member is
 * absent or empty.
 */
#include "engine/decision_memo/mapper.h"

#include <QLoggingCategory>
#include <cmath>

#include "engine/core/tables.h"
#include "engine/layer1_intake/apps/risk_card_service.h"
#include "engine/layer3_rules/gateway_runtime.h"
#include "util/errors.h"
#include "util/sql.h"

Q_LOGGING_CATEGORY(lcMemoMapper, "engine.decision_memo.mapper")

namespace varrow::engine {

namespace {

using J = MemoJson;

// A member holding null counts as present here; use member() where null should be treated as
// absent.
bool has(const J& o, const char* key) { return o.is_object() && o.contains(key); }

// A member that is present and not null.
const J* member(const J& o, const char* key) {
    if (!has(o, key) || o[key].is_null()) return nullptr;
    // Points into `o` without copying, so the result is valid only while that object lives
    // unchanged.
    return &o[key];
}

// Null, "", [], {}, false and 0 all count as empty. map_gateway() uses this to pass over a tag
// list that is present but has nothing in it.
bool non_empty(const J& v) {
    if (v.is_null()) return false;
    if (v.is_string()) return !v.get<std::string>().empty();
    if (v.is_array() || v.is_object()) return !v.empty();
    if (v.is_boolean()) return v.get<bool>();
    if (v.is_number()) return v.get<double>() != 0;
    return true;
}

// Reads a whole number from loosely typed JSON: 72.9 gives 72, true gives 1, " 72 " gives 72. Text
// such as "72.5" or "high" gives nullopt, as do null, arrays and objects.
std::optional<qint64> to_int(const J& v) {
    if (v.is_number_integer()) return v.get<qint64>();
    if (v.is_number_float()) {
        const double d = v.get<double>();
        // Converting NaN or infinity to an integer is undefined in C++, so they are turned away
        // before the cast.
        if (!std::isfinite(d)) return std::nullopt;
        return static_cast<qint64>(d);  // toward zero
    }
    if (v.is_boolean()) return v.get<bool>() ? 1 : 0;
    if (v.is_string()) {
        bool ok = false;
        const qint64 n = QString::fromStdString(v.get<std::string>()).trimmed().toLongLong(&ok);
        if (ok) return n;
    }
    return std::nullopt;
}

// Strings come back without JSON quotes and null as empty text; other values are serialised, so a
// numeric key still yields usable text.
QString text_of(const J& v) {
    if (v.is_string()) return QString::fromStdString(v.get<std::string>());
    if (v.is_null()) return QString();
    return util::json_line(v);
}

// Brings both tag forms to one shape: "x" becomes an object with key and label "x", objects pass
// unchanged, and anything else is dropped. Code reading `active_tags` afterwards can rely on its
// entries being objects.
J normalise_tags(const J& raw) {
    J out = J::array();
    if (!raw.is_array()) return out;
    for (const J& t : raw) {
        if (t.is_object()) {
            out.push_back(t);
        } else if (t.is_string() && !t.get<std::string>().empty()) {
            J e = J::object();
            e["key"] = t;
            e["label"] = t;
            out.push_back(e);
        }
    }
    return out;
}

void map_case(DecisionMemoInput& in, Session& db) {
    auto rows = select_records<Case>(db.db(), QStringLiteral("WHERE case_id = ?"), in.case_id);
    // Without a case row the fields keep their defaults, and the later steps still run on the case
    // id alone.
    if (rows.empty()) return;
    const Case& c = rows.front();
    in.case_name = c.case_name;
    in.counterparty = c.counterparty;
    in.department_name = c.department_name;
    in.requester_name = c.requester_name;
    in.legal_comment_for_sales = c.legal_comment_for_sales;
    in.legal_action_type = c.legal_action_type.value_or(QString());
    in.contract_type = c.contract_type.isEmpty() ? QStringLiteral("unknown") : c.contract_type;
    in.case_status = c.status;
    in.created_at = c.created_at;
    in.updated_at = c.updated_at;
}

// Takes score, level, tags, actions and checks from the gateway result. Each is looked up in
// several places, the preferred one first. With no stored result the original score stays unset,
// which also keeps map_scores() from computing anything.
void map_gateway(DecisionMemoInput& in, Session& db) {
    const std::optional<QString> source = live_gateway_result_text(db, in.case_id);
    if (!source) return;
    const J doc = util::json_parse(*source);
    if (!doc.is_object()) return;
    // Substituting an empty object for a missing or mistyped section lets the lookups below run
    // without further type tests.
    const J context =
        has(doc, "context") && doc["context"].is_object() ? doc["context"] : J::object();
    const J risk = has(doc, "risk_assessment") && doc["risk_assessment"].is_object()
                       ? doc["risk_assessment"]
                       : J::object();

    // 1. score
    J score = has(context, "score") ? context["score"] : (has(doc, "score") ? doc["score"] : J());
    // The choice above goes by presence, not value: a null score in the context is taken over a
    // score of 60 at the top level, and the search then moves on to the risk assessment.
    if (score.is_null() && has(risk, "risk_score")) score = risk["risk_score"];
    // A score that can't be read as a number stays unset, which is distinct from a real 0.
    in.original_score = score.is_null() ? std::nullopt : to_int(score);

    // 2. level
    J level = has(context, "level") ? context["level"] : (has(doc, "level") ? doc["level"] : J());
    QString level_text = level.is_null() ? QString() : text_of(level);
    // This source is lower-cased because levels are compared with lower-case codes when the memo
    // is built; "HIGH" becomes "high". The other two sources are taken as written.
    if (level_text.isEmpty() && has(risk, "risk_level"))
        level_text = text_of(risk["risk_level"]).toLower();
    in.original_level = level_text.isEmpty() ? QStringLiteral("green") : level_text;

    // 3. tags
    J tags;
    // The first non-empty candidate is used whole and the lists are not merged. An empty array in
    // the context therefore doesn't hide the details further down.
    for (const J* cand : {member(context, "active_tags"), member(doc, "detected_tag_details"),
                          member(doc, "active_tags")}) {
        if (cand && non_empty(*cand)) {
            tags = *cand;
            break;
        }
    }
    // Last resort: derive tags from the matched rules. A rule without a key is skipped, since
    // later steps identify tags by key.
    if (tags.is_null()) {
        tags = J::array();
        if (const J* rules = member(risk, "matched_rules"); rules && rules->is_array()) {
            for (const J& r : *rules) {
                if (!r.is_object()) continue;
                const QString key = has(r, "key") ? text_of(r["key"]) : QString();
                if (key.isEmpty()) continue;
                QString label = has(r, "description") ? text_of(r["description"]) : QString();
                // Only an absent description is replaced by the key. One that is present but empty
                // stays an empty label.
                if (!has(r, "description")) label = key;
                J e = J::object();
                e["key"] = util::jstr(key);
                e["label"] = util::jstr(label);
                tags.push_back(e);
            }
        }
    }
    in.active_tags = normalise_tags(tags);

    // 4. decision support
    const J support = has(doc, "decision_support") && doc["decision_support"].is_object()
                          ? doc["decision_support"]
                          : J::object();
    // Only the outer array is checked. Entries are copied as they are, and build_document() throws
    // on one that is not an object.
    if (const J* a = member(support, "next_actions"); a && a->is_array()) in.next_actions = *a;
    if (const J* c = member(support, "checks"); c && c->is_array()) in.checks = *c;

    // 5. older check guides
    if (in.checks.empty()) {
        // Flattens the guides into the same shape as `checks`: every tip with an id becomes one
        // check carrying its guide's tag. A guide with tag "t" and tips 1 and 2 gives two checks,
        // both tagged "t". It runs only when no checks were found, so the two sources don't mix.
        if (const J* guides = member(support, "check_guides"); guides && guides->is_array()) {
            for (const J& g : *guides) {
                if (!g.is_object()) continue;
                const J* tips = member(g, "tips");
                if (!tips || !tips->is_array()) continue;
                const QString tag =
                    has(g, "tag_key") ? text_of(g["tag_key"]) : QStringLiteral("default");
                for (const J& tip : *tips) {
                    if (!tip.is_object()) continue;
                    const QString id = has(tip, "id") ? text_of(tip["id"]) : QString();
                    // The id is what ties a check to its recorded actions, so a tip without one is
                    // no use as a check.
                    if (id.isEmpty()) continue;
                    J check = J::object();
                    check["id"] = util::jstr(id);
                    check["label"] =
                        util::jstr(has(tip, "action") ? text_of(tip["action"]) : QString());
                    check["tag"] = util::jstr(tag);
                    check["advice"] =
                        util::jstr(has(tip, "advice") ? text_of(tip["advice"]) : QString());
                    in.checks.push_back(check);
                }
            }
        }
    }

    // 6. best possible score
    if (const J* sim = member(support, "score_simulation"); sim && sim->is_object()) {
        if (const J* best = member(*sim, "best_possible_score"))
            in.best_possible_score = to_int(*best);
    }
}

void map_checks(DecisionMemoInput& in) {
    // Loaded by case id, without the session the other steps share. If this throws, both counts
    // stay as they were.
    in.gateway_actions = load_actions(in.case_id);
    for (const GatewayCheckRecord& r : in.gateway_actions) {
        if (r.sales_status == SalesStatus::DONE_DECLARED) ++in.declared_count;
        if (r.legal_status == LegalStatus::ACCEPTED) ++in.accepted_count;
    }
}

// Works out two scores from the same original score and tags: the sales estimate from checks
// declared done, and the legal score from checks adopted for scoring. Adoption is a flag of its
// own, so the accepted count doesn't tell how many checks enter the legal score.
void map_scores(DecisionMemoInput& in) {
    QStringList tag_keys;
    for (const J& t : in.active_tags) {
        const QString k = has(t, "key") ? text_of(t["key"]) : QString();
        if (!k.isEmpty()) tag_keys << k;
    }
    QStringList declared, adopted;
    for (const GatewayCheckRecord& r : in.gateway_actions) {
        if (r.sales_status == SalesStatus::DONE_DECLARED) declared << r.check_id;
        if (r.is_adopted_for_scoring) adopted << r.check_id;
    }
    // Both calculations start from the original score, so without it the two results stay unset.
    if (!in.original_score) return;
    const J score(*in.original_score);
    if (!declared.isEmpty()) {
        // Each calculation has its own guard, so a failure in one leaves only that score unset and
        // the other still runs. An unset legal score makes the memo fall back to the original one.
        try {
            const J r = simulate_score(score, tag_keys, declared);
            if (has(r, "projected_score")) in.sales_score = to_int(r["projected_score"]);
        } catch (...) {
        }
    }
    if (!adopted.isEmpty()) {
        try {
            const J r = calculate_confirmed_score(score, tag_keys, adopted);
            if (has(r, "confirmed_score")) in.legal_score = to_int(r["confirmed_score"]);
        } catch (...) {
        }
    }
}

void map_contract_file(DecisionMemoInput& in, Session& db) {
    // Among rows sharing the highest version, the newest row wins.
    auto rows = select_records<CaseContractFile>(
        db.db(), QStringLiteral("WHERE case_id = ? ORDER BY version_no DESC, id DESC LIMIT 1"),
        in.case_id);
    if (rows.empty()) return;
    in.active_file_name = rows.front().file_name;
    in.active_file_id = rows.front().id;
    in.active_file_version = rows.front().version_no;
}

// Supplies the current approval status, conditions and note; the reason and its category come from
// the decision log instead.
void map_review_summary(DecisionMemoInput& in, Session& db) {
    auto rows =
        select_records<CaseReviewSummary>(db.db(), QStringLiteral("WHERE case_id = ?"), in.case_id);
    if (rows.empty()) return;
    in.approval_status = rows.front().approval_status;
    in.approval_conditions = rows.front().approval_conditions;
    in.approval_decision_note = rows.front().decision_note;
}

void map_approval_logs(DecisionMemoInput& in, Session& db) {
    // Newest first, with the higher id winning between equal timestamps. The code below relies on
    // this order when it takes the first entry as the latest decision.
    SQLite::Statement st(db.db(),
                         "SELECT decision, reason_category, reason, user, timestamp "
                         "FROM approval_decision_logs WHERE case_id = ? "
                         "ORDER BY timestamp DESC, id DESC");
    util::bind_all(st, in.case_id);
    J logs = J::array();
    while (st.executeStep()) {
        J e = J::object();
        e["decision"] = util::jstr(util::col_text(st, 0));
        e["reason_category"] = util::jstr(util::col_text(st, 1));
        e["reason"] = util::jstr(util::col_text(st, 2));
        e["user"] = util::jstr(util::col_text(st, 3));
        e["timestamp"] = util::jstr(util::col_text(st, 4));
        logs.push_back(e);
    }
    in.approval_logs = logs;
    // The full history is kept above, but the memo's reason and category come from the latest
    // entry alone, even if that entry left them blank and an older one did not.
    if (!logs.empty()) {
        in.approval_reason_category = text_of(logs[0]["reason_category"]);
        in.approval_reason = text_of(logs[0]["reason"]);
    }
}

// Runs one step and turns a std::exception into a debug message. The steps write directly into the
// shared record, so values set before the throw remain; nothing is rolled back.
template <typename F>
void step(const char* name, F&& f) {
    try {
        f();
    } catch (const std::exception& e) {
        qCDebug(lcMemoMapper).noquote() << QStringLiteral("DecisionMemoInput %1 読込失敗: %2")
                                               .arg(QLatin1String(name), util::error_text(e));
    }
}

}  // namespace

DecisionMemoInput build_decision_memo_input(const QString& case_id, Session* db) {
    DecisionMemoInput in;
    in.case_id = case_id;
    // Holds the session only when the caller passed none, and closes its lifetime on return. A
    // session passed in is borrowed and stays the caller's.
    std::unique_ptr<Session> own;
    if (!db) {
        try {
            own = SessionLocal();
        } catch (const std::exception& e) {
            qCWarning(lcMemoMapper).noquote()
                << QStringLiteral("DB セッション生成失敗\n") + util::error_text(e);
            // Without a session no step can run, so the record goes back with only the case id
            // filled in.
            return in;
        }
        db = own.get();
    }
    try {
        // The gateway and checks steps must come before map_scores(), which reads their results.
        // The remaining steps depend on nothing but the case id and the session.
        step("case", [&] { map_case(in, *db); });
        step("gateway", [&] { map_gateway(in, *db); });
        step("checks", [&] { map_checks(in); });
        map_scores(in);
        step("contract_file", [&] { map_contract_file(in, *db); });
        step("review_summary", [&] { map_review_summary(in, *db); });
        step("approval_logs", [&] { map_approval_logs(in, *db); });
    } catch (const std::exception& e) {
        qCWarning(lcMemoMapper).noquote()
            << QStringLiteral("DecisionMemoInput 構築で予期しないエラー\n") + util::error_text(e);
    }
    return in;
}

}  // namespace varrow::engine
