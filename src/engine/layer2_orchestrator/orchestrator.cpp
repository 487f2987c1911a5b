/*
 * Creates cases, runs contract reviews on them, moves them between statuses and has their
 * documents generated. Rating, clause review and LLM advice are computed first, and the row is
 * then written in a short transaction of its own, so no write transaction stays open during the
 * slow calls. Failures of these main writes roll back and reach the caller. The evidence rows of a
 * review come last, hang on the id of its audit log, and are only logged when they fail. Results
 * are read back from the database before they are returned.
 */
#include "engine/layer2_orchestrator/orchestrator.h"

#include <QDate>
#include <QDir>
#include <QLoggingCategory>
#include <QRandomGenerator>
#include <algorithm>

#include "engine/core/settings.h"
#include "engine/core/statuses.h"
#include "engine/core/text_enum.h"
#include "engine/layer3_rules/tag_condition.h"
#include "engine/layer6_audit/audit_logger.h"
#include "review/layer3_rule/gateway_rules.h"
#include "review/layer3_rule/risk_engine.h"
#include "review/layer4_reasoning/contract_review_agent.h"
#include "review/layer5_execution/beginner_navigator.h"
#include "review/layer5_execution/handover_generator.h"
#include "review/layer5_execution/memo_generator.h"
#include "review/layer5_execution/navigation_generator.h"
#include "review/layer5_execution/report_generator.h"
#include "util/sql.h"
#include "util/sql_errors.h"

Q_LOGGING_CATEGORY(lcOrchestrator, "engine.layer2_orchestrator.orchestrator")

namespace varrow::engine {

namespace {

const Json& item_member(const Json& item, const char* key) {
    // A shared null stands in for a missing member or a non-object item, so callers can test the
    // type without checking for presence. Otherwise the reference points into `item` and lives
    // only as long as it does.
    static const Json none;
    if (!item.is_object()) return none;
    auto it = item.find(key);
    return it == item.end() ? none : *it;
}

// A member as text: texts as they are, null as "", other values in their JSON form.
QString item_text(const Json& item, const char* key) {
    const Json& v = item_member(item, key);
    if (v.is_string()) return QString::fromStdString(v.get<std::string>());
    if (v.is_null()) return QString();
    return util::json_line(v);
}

// Commits the staged rows of one saver in its own write transaction; a unique clash is ignored
// silently when `quiet_clash`, every other failure is logged with `warning`.
template <typename Write>
void save_rows(Session& db, bool quiet_clash, const char* warning, Write write) {
    try {
        db.begin();
        write();
        db.commit();
    } catch (const SQLite::Exception& e) {
        // SQLite::Exception is itself a std::exception, so this handler has to come first for the
        // clash test to be reached. The rollback drops every row of the batch, also when the clash
        // is ignored silently.
        db.rollback();
        if (!(quiet_clash && util::is_unique_clash(e)))
            qCWarning(lcOrchestrator).noquote() << QString::fromUtf8(warning).arg(e.what());
    } catch (const std::exception& e) {
        db.rollback();
        qCWarning(lcOrchestrator).noquote() << QString::fromUtf8(warning).arg(e.what());
    }
}

const QString ADVICE_SYSTEM_PROMPT = QStringLiteral(
    "あなたは優秀な法務アシスタントです。以下の案件情報をもとに、想定される法的リスクと推奨アクショ"
    "ンを簡潔（200文字程度）に回答してください。");

// The columns create_case sets itself; a caller may not name them.
const QStringList OWN_COLUMNS = {
    "id", "case_id", "case_name", "status", "gateway_answers", "gateway_result", "llm_advice"};

// Throws unless each name is a declared column of cases that create_case does not set itself. The
// names later go into the SQL text, where they cannot be bound as parameters, so this check has to
// run before the updates.
void check_columns(const Json& columns) {
    if (!columns.is_object())
        throw OrchestratorError(QStringLiteral("追加の列は列名と値の対応で指定してください。"));
    const QStringList declared = table_def(QStringLiteral("cases")).column_names();
    for (auto it = columns.begin(); it != columns.end(); ++it) {
        const QString name = QString::fromStdString(it.key());
        if (OWN_COLUMNS.contains(name))
            throw OrchestratorError(
                QStringLiteral("列 '%1' は create_case が設定するため指定できません。").arg(name));
        if (!declared.contains(name))
            throw OrchestratorError(QStringLiteral("cases に列 '%1' はありません。").arg(name));
    }
}

// Binds by JSON type so SQLite stores a matching value: null as NULL, true as 1, numbers and texts
// as they are. Arrays and objects are stored as their JSON text.
void bind_json(SQLite::Statement& st, int index, const Json& v) {
    if (v.is_null())
        st.bind(index);
    else if (v.is_boolean())
        st.bind(index, v.get<bool>() ? 1 : 0);
    else if (v.is_number_integer() || v.is_number_unsigned())
        util::bind_value(st, index, static_cast<long long>(v.get<std::int64_t>()));
    else if (v.is_number_float())
        st.bind(index, v.get<double>());
    else if (v.is_string())
        st.bind(index, v.get<std::string>());
    else
        st.bind(index, util::json_line(v).toStdString());
}

// The answer keys listed under `key` of the answers, as texts.
QStringList answer_list(const Json& answers, const char* key) {
    // A missing key or a value that is not a list gives an empty list. An entry that is not a text
    // is kept in JSON form, so 3 becomes "3".
    QStringList out;
    const Json& list = item_member(answers, key);
    if (list.is_array())
        for (const Json& v : list)
            out << (v.is_string() ? QString::fromStdString(v.get<std::string>())
                                  : util::json_line(v));
    return out;
}

// Derived answers fill only the keys the answers lack: what the user answered always wins.
Json merged_answers(const Json& answers, const Json& review_document) {
    Json merged = answers.is_object() ? answers : Json::object();
    const Json& derived = item_member(review_document, "derived_gateway_answers");
    if (derived.is_object())
        for (auto it = derived.begin(); it != derived.end(); ++it)
            if (!merged.contains(it.key())) merged[it.key()] = it.value();
    return merged;
}

Json guides_json(const QList<review::GuideEntry>& guides) {
    Json out = Json::array();
    for (const auto& g : guides) {
        Json entry = Json::object();
        entry["tag_key"] = g.tag_key.toStdString();
        entry["title"] = g.title.toStdString();
        entry["description"] = g.description.toStdString();
        // The tips list is written even when a guide has none, so readers find an array in every
        // entry.
        Json tips = Json::array();
        for (const Json& tip : g.tips) tips.push_back(tip);
        entry["tips"] = std::move(tips);
        out.push_back(std::move(entry));
    }
    return out;
}

// Every given answer as "key: value", the value in its plain text form, joined by ", ".
QString advice_user_text(const Json& answers) {
    QStringList parts;
    for (auto it = answers.begin(); it != answers.end(); ++it)
        parts << QString::fromStdString(it.key()) + QStringLiteral(": ") +
                     cond_text_form(CondValue::from_json(it.value()));
    return parts.join(QStringLiteral(", "));
}

// The clause review agent over the shipped prompts, asking gateways of the factory.
review::ContractReviewAgent review_agent(const review::LLMGatewayFactory& factory) {
    const QDir prompts(review::ContractReviewAgent::default_prompts_dir());
    return review::ContractReviewAgent(
        prompts.filePath(QStringLiteral("clause_review.yaml")),
        prompts.filePath(QStringLiteral("clause_review_detail.yaml")), factory);
}

// One evidence saver: whatever escapes it is logged and the review goes on.
template <typename Save>
void guarded(const char* warning, Save save) {
    // The savers already handle failures of their own transaction through save_rows. This outer
    // catch covers what happens before that, such as building the rows or fetching the prompt
    // hash.
    try {
        save();
    } catch (const std::exception& e) {
        qCWarning(lcOrchestrator).noquote() << QString::fromUtf8(warning).arg(util::error_text(e));
    }
}

}  // namespace

QString CaseOrchestrator::generate_case_id() {
    // The bound is exclusive, so n runs from 0 to 65535 and fits four hex digits. 255 is padded to
    // "00ff", and toUpper makes the id end in "-00FF".
    const quint32 n = QRandomGenerator::global()->bounded(0x10000u);
    return QStringLiteral("VQ-%1-%2")
        .arg(QDate::currentDate().toString(QStringLiteral("yyyyMMdd")))
        .arg(n, 4, 16, QLatin1Char('0'))
        .toUpper();
}

CaseOrchestrator::CaseOrchestrator(Session& db, review::LLMGatewayFactory gateway_factory)
    : db_(db),
      gateway_factory_(gateway_factory ? std::move(gateway_factory)
                                       : review::LLMGateway::default_factory()) {}

Case CaseOrchestrator::create_case(const QString& case_name, const Json& gateway_answers,
                                   const QString& contract_text, const Json& columns) {
    // Null is accepted and means the same as an empty map: a case without answers, which is stored
    // but not rated.
    if (!gateway_answers.is_null() && !gateway_answers.is_object())
        throw OrchestratorError(QStringLiteral("gateway_answers は対応表で指定してください。"));
    // Runs before rating and LLM calls, so a wrong column name fails the call before any work is
    // done or stored.
    check_columns(columns);

    const QString case_id = generate_case_id();
    const bool answered = gateway_answers.is_object() && !gateway_answers.empty();
    Json result = Json::object();
    QString advice;
    if (answered) {
        // This rating sees only what the user answered. The risk assessment further down also
        // takes in answers derived from the contract text.
        const auto rating = review::GatewayRuleEvaluator().evaluate(
            gateway_answers, answer_list(gateway_answers, "unknown_items"),
            answer_list(gateway_answers, "uncertain_items"));
        QStringList keys;
        Json tags = Json::array();
        for (const auto& tag : rating.active_tags) {
            keys << tag.key;
            tags.push_back(
                Json{{"key", tag.key.toStdString()}, {"label", tag.label.toStdString()}});
        }
        const auto guides = review::BeginnerNavigator().get_guides_for_tags(keys);
        // Stays an empty object when the contract text is blank. No answers are derived then, and
        // contract_review is stored as {}.
        Json review_document = Json::object();
        if (!contract_text.trimmed().isEmpty())
            review_document = review::ContractReviewAgent::to_dict(
                review_agent(gateway_factory_).review(contract_text));
        const auto risk =
            review::RiskEngine().evaluate(merged_answers(gateway_answers, review_document));

        result["score"] = rating.score;
        result["level"] = code(rating.level).toStdString();
        result["active_tags"] = std::move(tags);
        result["check_guides"] = guides_json(guides);
        result["risk_assessment"] = review::RiskEngine::to_dict(risk);
        result["contract_review"] = std::move(review_document);

        // Asked before the transaction opens, so waiting for the model does not hold a write lock
        // on the database.
        advice = gateway_factory_()->generate_advice(ADVICE_SYSTEM_PROMPT,
                                                     advice_user_text(gateway_answers));
    }

    Case row;
    row.case_id = case_id;
    row.case_name = case_name;
    // Only real advice earns the advanced status. Empty advice or a fallback text leaves the case
    // at RECEIVED, though the fallback text is still stored in llm_advice.
    row.status = !advice.isEmpty() && !review::is_llm_fallback(advice)
                     ? QStringLiteral("AI_ADVICE_GENERATED")
                     : QStringLiteral("RECEIVED");
    row.gateway_answers = answered ? gateway_answers : Json::object();
    row.gateway_result = result;
    row.llm_advice = advice;
    // The insert and the extra columns share one transaction, so a column that fails to update
    // also removes the new case. The updates find the row by row.id, so the insert has to come
    // first.
    db_.begin();
    try {
        insert_record(db_.db(), row);
        for (auto it = columns.begin(); it != columns.end(); ++it) {
            // The name was checked against the declared columns above.
            SQLite::Statement st(db_.db(),
                                 QStringLiteral("UPDATE cases SET \"%1\" = ? WHERE id = ?")
                                     .arg(QString::fromStdString(it.key()))
                                     .toStdString());
            bind_json(st, 1, it.value());
            util::bind_value(st, 2, static_cast<long long>(row.id));
            st.exec();
        }
        db_.commit();
    } catch (...) {
        db_.rollback();
        throw;
    }

    // Logged after the commit, so a rolled back case leaves no evaluation entry. A case without
    // answers is logged with an empty result text.
    AuditLogger(db_).log_case_evaluation(case_id, answered ? util::json_line(result) : QString());

    if (answered) {
        const QString folder =
            QDir(QDir(config().storage_root).filePath(QStringLiteral("cases"))).filePath(case_id);
        // The report comes before the update, so folder_path is set only once the generator has
        // returned. If it throws, the case is already committed and stays stored without that
        // folder path.
        review::ReportGenerator(folder).generate(case_id, case_name, gateway_answers, result);
        db_.begin();
        try {
            util::exec(
                db_.db(),
                QStringLiteral("UPDATE cases SET folder_path = ?, updated_at = ? WHERE id = ?"),
                folder, utc_now_text(), row.id);
            db_.commit();
        } catch (...) {
            db_.rollback();
            throw;
        }
    }
    // Read again because `row` lacks the extra columns and the folder path, which were written by
    // separate updates.
    return find_case(case_id);
}

Case CaseOrchestrator::run_contract_review(const QString& case_id, const QString& contract_text,
                                           const QString& source_hint, bool force_no_llm,
                                           const QString& review_mode,
                                           const QString& ruleset_version) {
    if (contract_text.trimmed().isEmpty())
        throw OrchestratorError(QStringLiteral("contract_text が空です。"));
    // The case is looked up before the review starts, so an unknown id fails without asking the
    // model.
    auto found = select_records<Case>(db_.db(), QStringLiteral("WHERE case_id = ?"), case_id);
    if (found.empty())
        throw OrchestratorError(QStringLiteral("案件が見つかりません: %1").arg(case_id));
    const Case c = found.front();

    const Json review_document = review::ContractReviewAgent::to_dict(
        review_agent(gateway_factory_).review(contract_text, force_no_llm, review_mode));
    // The stored answers are merged with those derived from this text, so a review can raise risks
    // the intake did not cover. The stored answers themselves are not changed.
    const auto risk =
        review::RiskEngine().evaluate(merged_answers(c.gateway_answers, review_document));

    // Starts from the stored result so that score, level, active_tags and check_guides survive.
    // Only the review and the risk assessment are replaced, and a stored value that is not a map
    // is started afresh.
    Json result = c.gateway_result.is_object() ? c.gateway_result : Json::object();
    result["contract_review"] = review_document;
    result["risk_assessment"] = review::RiskEngine::to_dict(risk);
    db_.begin();
    try {
        util::exec(
            db_.db(),
            QStringLiteral("UPDATE cases SET gateway_result = ?, updated_at = ? WHERE id = ?"),
            util::json_line(result), utc_now_text(), c.id);
        db_.commit();
    } catch (...) {
        db_.rollback();
        throw;
    }

    // Written after the case row is committed. The id of this log ties the execution, snapshot and
    // reason rows below to this review, so it has to exist first.
    const ContractReviewLog log = AuditLogger(db_).log_contract_review(
        case_id, review_document, source_hint, QStringLiteral("system"), review_mode,
        ruleset_version);

    const Json& items = item_member(review_document, "clause_items");
    const Json& available = item_member(review_document, "llm_available");
    // Only a real boolean true counts. A missing flag or one of another type marks the reasons as
    // fallback.
    const bool llm_available = available.is_boolean() && available.get<bool>();
    // Each saver has its own guard, so a failure in one does not keep the next from running, and
    // the review result is returned either way.
    guarded("review_executions 保存呼び出し失敗（無視）: %1", [&] {
        _save_review_execution(db_, log.id, ruleset_version, force_no_llm, review_mode);
    });
    guarded("clause_text_snapshots 保存呼び出し失敗（無視）: %1",
            [&] { _save_clause_text_snapshots(db_, log.id, items); });
    guarded("clause_reasons 保存呼び出し失敗（無視）: %1",
            [&] { _save_clause_reasons(db_, log.id, items, llm_available); });
    return find_case(case_id);
}

Case CaseOrchestrator::find_case(const QString& case_id) {
    auto rows = select_records<Case>(db_.db(), QStringLiteral("WHERE case_id = ?"), case_id);
    if (rows.empty())
        throw OrchestratorError(QStringLiteral("Case with ID %1 not found.").arg(case_id));
    return rows.front();
}

QString CaseOrchestrator::generate_decision_memo(const QString& case_id,
                                                 const QString& output_dir) {
    // Loading the case first makes an unknown id throw before the generator is called. The
    // handover and navigation documents work the same way.
    const Case c = find_case(case_id);
    return review::MemoGenerator().generate_memo(c, output_dir);
}

QString CaseOrchestrator::generate_handover_doc(const QString& case_id, const QString& output_dir) {
    const Case c = find_case(case_id);
    return review::HandoverGenerator().generate_handover(c, output_dir);
}

QString CaseOrchestrator::generate_navigation_doc(const QString& case_id, const QString& output_dir,
                                                  const QString& doc_path) {
    const Case c = find_case(case_id);
    return review::NavigationGenerator().generate_navigation(c, output_dir, doc_path);
}

Case CaseOrchestrator::update_case_status(const QString& case_id, const QString& new_status,
                                          const QString& cancel_reason, const QString& action,
                                          const QString& reject_reason) {
    // Checked before the transaction opens, since a code outside CaseStatus needs no look at the
    // database.
    if (!from_code<CaseStatus>(new_status))
        throw OrchestratorError(QStringLiteral("未知のステータスです: '%1'").arg(new_status));
    db_.begin();
    try {
        // The old status is read inside the transaction that changes it, so the transition check,
        // the update and the log entry belong to the same unit.
        auto rows = select_records<Case>(db_.db(), QStringLiteral("WHERE case_id = ?"), case_id);
        if (rows.empty())
            throw OrchestratorError(QStringLiteral("Case with ID %1 not found.").arg(case_id));
        const QString old_status = rows.front().status;
        if (!is_valid_transition(old_status, new_status))
            throw OrchestratorError(
                QStringLiteral("無効な遷移です: %1 → %2").arg(old_status, new_status));
        // Only the columns this change owns are written; the rest of the row stays as stored.
        if (new_status == QLatin1String("CANCELLED")) {
            // A reason of spaces only counts as missing. The throw passes through the catch below,
            // so the transaction is closed and the case keeps its status.
            if (cancel_reason.trimmed().isEmpty())
                throw OrchestratorError(
                    QStringLiteral("取消理由は必須です（cancel_reason を指定してください）。"));
            util::exec(db_.db(),
                       QStringLiteral("UPDATE cases SET cancel_reason = ?, cancelled_at = ? "
                                      "WHERE case_id = ?"),
                       cancel_reason, utc_now_text(), case_id);
        }
        // Depends on the argument, not on the new status: an empty text leaves an earlier
        // reject_reason in place.
        if (!reject_reason.isEmpty())
            util::exec(db_.db(),
                       QStringLiteral("UPDATE cases SET reject_reason = ? WHERE case_id = ?"),
                       reject_reason, case_id);
        util::exec(db_.db(),
                   QStringLiteral("UPDATE cases SET status = ?, updated_at = ? WHERE case_id = ?"),
                   new_status, utc_now_text(), case_id);
        // The log row commits together with the status, so neither a change without its entry nor
        // an entry without its change can remain. Without an action name, the new status code is
        // recorded as the action.
        CaseTransitionLog log;
        log.case_id = case_id;
        log.from_status = old_status;
        log.to_status = new_status;
        log.action = action.isEmpty() ? new_status : action;
        log.actor_name = QStringLiteral("system");
        log.reason = cancel_reason;
        log.source = QStringLiteral("orchestrator");
        insert_record(db_.db(), log);
        db_.commit();
    } catch (...) {
        db_.rollback();
        throw;
    }
    return select_records<Case>(db_.db(), QStringLiteral("WHERE case_id = ?"), case_id).front();
}

QString _extract_evidence_span(const QString& clause_text, const QString& rule_id) {
    if (clause_text.isEmpty() || rule_id.isEmpty()) return QString();
    try {
        // Code points, so that a character outside the BMP counts once and is never halved.
        const QList<uint> text = clause_text.toUcs4();
        // The order of the keyword list decides, not the position in the clause: the first keyword
        // found anywhere supplies the span.
        for (const QString& keyword : review::weight_rule_keywords(rule_id)) {
            const QList<uint> kw = keyword.toUcs4();
            const auto hit = std::search(text.begin(), text.end(), kw.begin(), kw.end());
            if (hit == text.end()) continue;
            const qsizetype at = hit - text.begin();
            // Keeps up to 10 characters before the keyword and 40 after it, cut at the ends of the
            // text. A 2-character keyword at 25 in a text of 200 gives 15 to 67, and one at
            // position 4 starts from 0. The ellipses are added even where nothing was cut.
            const qsizetype from = std::max<qsizetype>(0, at - 10);
            const qsizetype to = std::min<qsizetype>(text.size(), at + kw.size() + 40);
            return QStringLiteral("…") +
                   QString::fromUcs4(reinterpret_cast<const char32_t*>(text.constData() + from),
                                     to - from) +
                   QStringLiteral("…");
        }
    } catch (const std::exception&) {
        // Evidence is a help to the reader; without it the reason row still stands.
    }
    return QString();
}

namespace {

// One row per clause item with a `clause_id`, filled by `fill`, all committed together.
template <typename Row, typename Fill>
int save_item_rows(Session& db, qint64 review_log_id, const Json& clause_items, bool quiet_clash,
                   const char* warning, Fill fill) {
    // All rows are built before the transaction opens, so an exception from `fill` escapes with
    // nothing written.
    std::vector<Row> rows;
    if (clause_items.is_array())
        for (const Json& item : clause_items) {
            Row row;
            row.review_log_id = review_log_id;
            row.clause_id = item_text(item, "clause_id");
            if (row.clause_id.isEmpty()) continue;
            fill(row, item);
            rows.push_back(std::move(row));
        }
    if (!rows.empty())
        save_rows(db, quiet_clash, warning, [&] {
            for (auto& row : rows) insert_record(db.db(), row);
        });
    // Counts the rows built, not the rows stored: save_rows swallows a failed commit, and the
    // number stays the same.
    return static_cast<int>(rows.size());
}

}  // namespace

int _save_clause_text_snapshots(Session& db, qint64 review_log_id, const Json& clause_items) {
    // Clashes are quiet here, so saving snapshots that already exist logs nothing. One clashing
    // row still rolls back the whole batch.
    return save_item_rows<ClauseTextSnapshot>(
        db, review_log_id, clause_items, true, "clause_text_snapshots 保存失敗（無視）: %1",
        [](ClauseTextSnapshot& row, const Json& item) {
            row.clause_title = item_text(item, "clause_title");
            row.clause_text = item_text(item, "clause_text");
        });
}

void _save_clause_reasons(Session& db, qint64 review_log_id, const Json& clause_items,
                          bool llm_available) {
    save_item_rows<ClauseReason>(
        db, review_log_id, clause_items, false, "clause_reasons 保存失敗（無視）: %1",
        [&](ClauseReason& row, const Json& item) {
            const QString flag = item_text(item, "risk_flag");
            QString severity = item_text(item, "severity");
            if (severity.isEmpty()) severity = QStringLiteral("NONE");
            // Without a risk flag the rule id is made from the severity: "HIGH" gives "llm_high",
            // and a missing severity becomes "NONE" and gives "llm_none".
            row.rule_id = flag.isEmpty() ? QStringLiteral("llm_") + severity.toLower() : flag;
            row.severity = severity;
            row.source = llm_available ? QStringLiteral("llm") : QStringLiteral("fallback");
            row.reason = item_text(item, "reasoning");
            // Passes the flag and not row.rule_id, because the made-up "llm_" ids are not rule
            // names. An empty flag gives an empty span at once.
            row.evidence_span = _extract_evidence_span(item_text(item, "clause_text"), flag);
        });
}

void _save_review_execution(Session& db, qint64 review_log_id, const QString& ruleset_version,
                            bool force_no_llm, const QString& review_mode) {
    ReviewExecution row;
    row.review_log_id = review_log_id;
    row.ruleset_version = ruleset_version;
    // With the LLM switched off, model_version and prompt_hash stay unset, so the row does not
    // name a model that was not asked.
    if (!force_no_llm) {
        // Read from the environment when the row is saved, with the built-in default model when
        // the variable is unset or empty.
        const QString model = qEnvironmentVariable("LLM_MODEL");
        row.model_version = model.isEmpty() ? review::LLM_DEFAULT_MODEL : model;
        const QString hash = review::ContractReviewAgent().get_prompt_hash(review_mode);
        if (!hash.isEmpty()) row.prompt_hash = hash;
    }
    // A unique clash is ignored silently, so an execution row already stored stays as it is.
    save_rows(db, true, "review_executions 保存失敗（無視）: %1",
              [&] { insert_record(db.db(), row); });
}

}  // namespace varrow::engine
