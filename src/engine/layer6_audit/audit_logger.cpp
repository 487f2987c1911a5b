/*
 * Writes audit rows and hands back each row as the database holds it. Both log methods build a
 * record, insert it between begin and commit on the caller's session, and reload it by the id the
 * insert filled in. An evaluation also captures the rule file's text at that moment, while a
 * contract review is reduced to severity counts plus its full JSON text.
 */
#include "engine/layer6_audit/audit_logger.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLoggingCategory>

#include "engine/decision_memo/service.h"
#include "intake/config.h"
#include "util/errors.h"

Q_LOGGING_CATEGORY(lcAuditLogger, "engine.layer6_audit.audit_logger")

namespace varrow::engine {

namespace {

// A missing file gives "{}", but a file that exists and cannot be read raises, so a read failure
// is not recorded as an absence of rules.
QString read_snapshot(const QString& path) {
    if (!QFileInfo(path).isFile()) return QStringLiteral("{}");
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        throw util::Error(QStringLiteral("ルールファイルを読み込めません: %1 (%2)")
                              .arg(QDir::toNativeSeparators(path), f.errorString()));
    const QByteArray bytes = f.readAll();
    // readAll returns whatever it got before a failure, so the error state is checked to keep a
    // truncated snapshot out of the log.
    if (f.error() != QFileDevice::NoError)
        throw util::Error(QStringLiteral("ルールファイルを読み込めません: %1 (%2)")
                              .arg(QDir::toNativeSeparators(path), f.errorString()));
    return QString::fromUtf8(bytes);
}

// The match is exact and case-sensitive: "high" or a missing severity is counted nowhere, so the
// three counts can add up to less than clause_count.
qint64 count_severity(const util::Json& items, const char* severity) {
    qint64 n = 0;
    for (const util::Json& item : items) {
        if (!item.is_object() || !item.contains("severity")) continue;
        const util::Json& s = item["severity"];
        if (s.is_string() && s.get<std::string>() == severity) ++n;
    }
    return n;
}

// Raising on an empty result also protects front(), which is undefined on an empty list.
template <typename T>
T reload(Session& db, qint64 id) {
    auto rows = select_records<T>(db.db(), QStringLiteral("WHERE id = ?"), id);
    if (rows.empty())
        throw util::Error(QStringLiteral("書き込んだ行を読み戻せません (id=%1)").arg(id));
    return rows.front();
}

}  // namespace

QString default_audit_rules_path() {
    return QDir(intake::data_dir()).filePath(QStringLiteral("engine/layer3_rule/rules.yaml"));
}

AuditLogger::AuditLogger(Session& db_session, const QString& rules_path)
    : db_(db_session),
      rules_path_(rules_path.isEmpty() ? default_audit_rules_path() : rules_path) {}

AuditLog AuditLogger::log_case_evaluation(const QString& case_id,
                                          const QString& gateway_result_json) {
    AuditLog row;
    row.case_id = case_id;
    row.rules_snapshot = read_snapshot(rules_path_);
    // The insert and the update below share one transaction, so the row is not committed without
    // its result text.
    db_.begin();
    insert_record(db_.db(), row);
    // The result is kept as the caller's text, not re-serialised.
    util::exec(db_.db(), QStringLiteral("UPDATE audit_logs SET result_snapshot = ? WHERE id = ?"),
               gateway_result_json.isEmpty() ? QStringLiteral("{}") : gateway_result_json, row.id);
    db_.commit();
    return reload<AuditLog>(db_, row.id);
}

ContractReviewLog AuditLogger::log_contract_review(
    const QString& case_id, const util::Json& review_result, const QString& source_hint,
    const QString& actor_name, const QString& review_mode, const QString& ruleset_version) {
    util::Json items = util::Json::array();
    if (review_result.is_object() && review_result.contains("clause_items") &&
        review_result["clause_items"].is_array())
        items = review_result["clause_items"];
    ContractReviewLog row;
    row.case_id = case_id;
    // Availability defaults to true when the key is missing or holds a list or object. Null, 0 and
    // "" give false, while non-empty text gives true, even "false".
    row.llm_available = true;
    if (review_result.is_object() && review_result.contains("llm_available")) {
        const util::Json& v = review_result["llm_available"];
        if (v.is_boolean())
            row.llm_available = v.get<bool>();
        else if (v.is_number())
            row.llm_available = v.get<double>() != 0;
        else if (v.is_null())
            row.llm_available = false;
        else if (v.is_string())
            row.llm_available = !v.get<std::string>().empty();
    }
    row.clause_count = static_cast<qint64>(items.size());
    row.high_count = count_severity(items, "HIGH");
    row.medium_count = count_severity(items, "MEDIUM");
    row.low_count = count_severity(items, "LOW");
    row.source_hint = source_hint;
    row.actor_name = actor_name;
    row.review_mode = review_mode;
    row.ruleset_version = ruleset_version;
    row.review_summary = util::json_line(review_result);
    db_.begin();
    insert_record(db_.db(), row);
    db_.commit();
    ContractReviewLog stored = reload<ContractReviewLog>(db_, row.id);

    // Runs after the commit and the reload, so a failure here can neither undo the row nor change
    // what is returned.
    try {
        mark_decision_memo_stale(case_id, QStringLiteral("法務レビューが更新されました"));
    } catch (...) {
        // The review record stands whatever happens to the memo's mark.
    }
    return stored;
}

}  // namespace varrow::engine
