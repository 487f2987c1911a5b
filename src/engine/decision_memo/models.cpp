/*
 * Turns a decision memo into its stored JSON form and back, and reads loosely typed JSON members
 * as text. Writing builds one object from the document, with absent scores as null and the three
 * options as nested objects. Reading starts from a default document and overwrites a field only
 * when its key is present, so partial or older records still load. Once the texts are in, approval
 * lines are sifted out of the legal comment, and then the issues, options and time follow. Wrongly
 * typed values fall back or convert rather than raise an error.
 */
#include "engine/decision_memo/models.h"

#include <QStringList>

#include "engine/core/tables.h"
#include "util/stored_time.h"

namespace varrow::engine {

namespace {

MemoJson j(const QString& s) { return util::jstr(s); }

// Writes an absent score as null instead of 0, so take_opt_int can tell "not scored" from a real
// zero when the record is read back.
MemoJson opt_int(const std::optional<qint64>& v) { return v ? MemoJson(*v) : MemoJson(nullptr); }

MemoJson plan_dict(const OptionPlan& p) {
    MemoJson o = MemoJson::object();
    o["title"] = j(p.title);
    o["summary"] = j(p.summary);
    o["action"] = j(p.action);
    o["risk"] = j(p.risk);
    o["decision_point"] = j(p.decision_point);
    return o;
}

// A value that is not an object gives a blank plan; a missing or null member gives an empty text
// in an otherwise filled plan.
OptionPlan plan_from(const MemoJson& v) {
    OptionPlan p;
    if (!v.is_object()) return p;
    p.title = jtext(v, "title");
    p.summary = jtext(v, "summary");
    p.action = jtext(v, "action");
    p.risk = jtext(v, "risk");
    p.decision_point = jtext(v, "decision_point");
    return p;
}

// A missing key keeps the default already in `out`, while a key holding null overwrites it with an
// empty text. So a record without original_level stays "green", but one with a null there ends up
// empty.
void take_text(const MemoJson& d, const char* key, QString& out) {
    if (d.contains(key)) out = jtext(d, key);
}

// Fractions are cut toward zero, so 72.9 becomes 72, and null becomes 0. A missing key, a string
// or a boolean leaves the default in place, which matters for version_no because its default is 1.
void take_int(const MemoJson& d, const char* key, qint64& out) {
    if (!d.contains(key)) return;
    const MemoJson& v = d[key];
    if (v.is_number_integer())
        out = v.get<qint64>();
    else if (v.is_number())
        out = static_cast<qint64>(v.get<double>());
    else if (v.is_null())
        out = 0;
}

// Differs from take_int in its last branch: any present value that is not a number, null included,
// clears the score instead of keeping or zeroing it.
void take_opt_int(const MemoJson& d, const char* key, std::optional<qint64>& out) {
    if (!d.contains(key)) return;
    const MemoJson& v = d[key];
    if (v.is_number_integer())
        out = v.get<qint64>();
    else if (v.is_number())
        out = static_cast<qint64>(v.get<double>());
    else
        out = std::nullopt;
}

// Moves "承認理由:" and "承認条件:" lines out of a legal comment written by older versions.
void sift_approval_lines(DecisionMemoDocument& doc) {
    const QString trimmed = doc.legal_comment.trimmed();
    const QString reason_prefix = QStringLiteral("承認理由:");
    const QString cond_prefix = QStringLiteral("承認条件:");
    // Leaves at once when neither prefix occurs, so an ordinary comment keeps its blank lines and
    // outer spaces. Past this point blank lines are dropped and the text is trimmed.
    if (!trimmed.contains(reason_prefix) && !trimmed.contains(cond_prefix)) return;
    QStringList kept;
    for (const QString& line : trimmed.split(QLatin1Char('\n'))) {
        const QString t = line.trimmed();
        if (t.isEmpty()) continue;
        // The prefix must open the trimmed line. A line that merely mentions it further in gets
        // past the check above but is kept as comment text.
        if (t.startsWith(reason_prefix)) {
            // A reason read from its own key, or found on an earlier line, wins. The line leaves
            // the comment in either case, so the reason is not shown twice.
            if (doc.approval_reason.isEmpty())
                doc.approval_reason = t.mid(reason_prefix.size()).trimmed();
            continue;
        }
        if (t.startsWith(cond_prefix)) {
            if (doc.approval_conditions.isEmpty())
                doc.approval_conditions = t.mid(cond_prefix.size()).trimmed();
            continue;
        }
        kept << line;
    }
    const QString rest = kept.join(QLatin1Char('\n')).trimmed();
    // When only approval lines were present, a placeholder takes the place of the emptied comment.
    doc.legal_comment = rest.isEmpty() ? QStringLiteral("（法務コメントなし）") : rest;
}

}  // namespace

QString jtext(const MemoJson& obj, const char* key) {
    // Accepts values that are not objects, so callers can pass entries of a stored array without
    // checking them first.
    if (!obj.is_object() || !obj.contains(key)) return QString();
    const MemoJson& v = obj[key];
    if (v.is_string()) return QString::fromStdString(v.get<std::string>());
    if (v.is_null()) return QString();
    // Booleans are capitalised here, unlike the JSON spelling. Numbers, arrays and objects fall
    // through to their JSON text below.
    if (v.is_boolean()) return v.get<bool>() ? QStringLiteral("True") : QStringLiteral("False");
    return util::json_line(v);
}

MemoJson key_issue(const QString& issue, const QString& recommendation,
                   const QString& negotiation_room, const QString& comment, const QString& basis) {
    MemoJson o = MemoJson::object();
    o["issue"] = j(issue);
    o["recommendation"] = j(recommendation);
    o["negotiation_room"] = j(negotiation_room);
    o["comment"] = j(comment);
    o["basis"] = j(basis);
    return o;
}

QString memo_time_text(const QDateTime& t) {
    const QDateTime u = t.toUTC();
    QString s = util::date_time_text(u);
    const int ms = u.time().msec();
    // Milliseconds are scaled to microseconds and padded to six digits: 7 ms gives 7000 and so
    // ".007000". Without the padding it would read as ".7000", a different fraction.
    if (ms != 0) s += QStringLiteral(".%1").arg(ms * 1000, 6, 10, QLatin1Char('0'));
    return s;
}

MemoJson document_to_dict(const DecisionMemoDocument& d) {
    MemoJson o = MemoJson::object();
    o["case_id"] = j(d.case_id);
    o["case_name"] = j(d.case_name);
    o["counterparty"] = j(d.counterparty);
    o["department_name"] = j(d.department_name);
    o["requester_name"] = j(d.requester_name);
    o["contract_type"] = j(d.contract_type);
    o["summary_30s"] = j(d.summary_30s);
    o["background_override"] = j(d.background_override);
    o["department_comment"] = j(d.department_comment);
    o["legal_comment"] = j(d.legal_comment);
    o["approval_reason"] = j(d.approval_reason);
    o["approval_reason_category"] = j(d.approval_reason_category);
    // Anything but an array is stored as an empty array, the one shape _dict_to_document accepts
    // for this key.
    o["key_issues"] = d.key_issues.is_array() ? d.key_issues : MemoJson::array();
    o["recommended_plan"] = j(d.recommended_plan);
    o["option_a"] = plan_dict(d.option_a);
    o["option_b"] = plan_dict(d.option_b);
    o["option_c"] = plan_dict(d.option_c);
    o["negotiation_strategy"] = j(d.negotiation_strategy);
    o["original_score"] = d.original_score;
    o["original_level"] = j(d.original_level);
    o["sales_score"] = opt_int(d.sales_score);
    o["legal_score"] = opt_int(d.legal_score);
    o["best_possible_score"] = opt_int(d.best_possible_score);
    o["base_file_name"] = j(d.base_file_name);
    o["base_file_version"] = d.base_file_version;
    o["approval_status"] = j(d.approval_status);
    o["approval_conditions"] = j(d.approval_conditions);
    o["generated_at"] = j(memo_time_text(d.generated_at));
    o["version_no"] = d.version_no;
    return o;
}

QString document_to_json_text(const DecisionMemoDocument& doc) {
    return util::json_line(document_to_dict(doc));
}

// Never fails on odd input: a value that is not an object returns the default document. Keys it
// does not know are ignored.
DecisionMemoDocument _dict_to_document(const MemoJson& d) {
    DecisionMemoDocument doc;
    if (!d.is_object()) return doc;
    take_text(d, "case_id", doc.case_id);
    take_text(d, "case_name", doc.case_name);
    take_text(d, "counterparty", doc.counterparty);
    take_text(d, "department_name", doc.department_name);
    take_text(d, "requester_name", doc.requester_name);
    take_text(d, "contract_type", doc.contract_type);
    take_text(d, "summary_30s", doc.summary_30s);
    take_text(d, "background_override", doc.background_override);
    take_text(d, "department_comment", doc.department_comment);
    take_text(d, "legal_comment", doc.legal_comment);
    take_text(d, "recommended_plan", doc.recommended_plan);
    take_text(d, "negotiation_strategy", doc.negotiation_strategy);
    take_int(d, "original_score", doc.original_score);
    take_text(d, "original_level", doc.original_level);
    take_opt_int(d, "sales_score", doc.sales_score);
    take_opt_int(d, "legal_score", doc.legal_score);
    take_opt_int(d, "best_possible_score", doc.best_possible_score);
    take_text(d, "base_file_name", doc.base_file_name);
    take_int(d, "base_file_version", doc.base_file_version);
    take_text(d, "approval_status", doc.approval_status);
    take_text(d, "approval_reason", doc.approval_reason);
    take_text(d, "approval_reason_category", doc.approval_reason_category);
    take_text(d, "approval_conditions", doc.approval_conditions);
    take_int(d, "version_no", doc.version_no);

    // Must run after legal_comment, approval_reason and approval_conditions have been read. Run
    // earlier, it would find those two fields empty, and the later reads could overwrite what it
    // had moved.
    sift_approval_lines(doc);

    if (d.contains("key_issues") && d["key_issues"].is_array()) doc.key_issues = d["key_issues"];
    if (d.contains("option_a")) doc.option_a = plan_from(d["option_a"]);
    if (d.contains("option_b")) doc.option_b = plan_from(d["option_b"]);
    if (d.contains("option_c")) doc.option_c = plan_from(d["option_c"]);
    if (d.contains("generated_at")) {
        // If the stored time is missing or cannot be parsed, generated_at keeps the moment this
        // document object was created.
        if (const auto t = from_db_time(jtext(d, "generated_at"))) doc.generated_at = *t;
    }
    return doc;
}

}  // namespace varrow::engine
