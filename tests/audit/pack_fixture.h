/*
 * Seeds an engine database with one reviewed contract and reads exported audit packs back through
 * separate programs. A case row comes first, then a review that carries its case id; the id
 * returned for that review ties reasons, snapshots and actions to it. Each seeding helper opens
 * its own session, so the helpers share nothing but those two ids, and a test can leave out or
 * repeat any row. The reading helpers return plain text, so a test compares an export with literal
 * strings.
 */
#pragma once
// An engine case with one detailed contract review (clause items, execution conditions, text
// snapshots, reasons, actions) for the audit pack tests, and the outside clients that check
// the exported files.
#include <QProcess>

#include "audit_fixture.h"
#include "engine/layer5_execution/audit_pack_builder.h"
#include "support/docx_inspect.h"
#include "support/pdf_text.h"

namespace varrow::testing {

class PackDbTest : public AuditDbTest {
  protected:
    // Fixed UTC times in May 2026 keep the seeded data independent of the machine's clock. The day
    // must be 1 to 31 and the hour 0 to 23, or Qt gives an invalid time; at(2, 10, 500) is
    // 2026-05-02 10:00:00.500.
    static QDateTime at(int day, int hour = 9, int ms = 0) {
        return QDateTime(QDate(2026, 5, day), QTime(hour, 0, 0, ms), Qt::UTC);
    }

    void add_case_row(const QString& rid, const QString& dept = QStringLiteral("法務部")) {
        auto s = engine::SessionLocal();
        engine::Case c;
        c.case_id = rid;
        c.case_name = QStringLiteral("業務委託契約");
        c.counterparty = QStringLiteral("株式会社テスト");
        c.department_name = dept;
        c.created_at = at(1, 8, 123);
        engine::insert_record(s->db(), c);
    }

    // The returned id is needed by the reason, snapshot and action helpers, so call this before
    // them.
    qint64 add_review(const QString& rid, const util::Json& items, const QDateTime& when,
                      bool with_execution = true) {
        auto s = engine::SessionLocal();
        engine::ContractReviewLog log;
        log.case_id = rid;
        log.reviewed_at = when;
        log.review_summary = util::json_line(util::Json{{"clause_items", items}});
        log.clause_count = static_cast<qint64>(items.size());
        // Fixed at 1 whatever severities the items carry, and no medium or low count is set.
        // Expected figures must follow these stored values rather than the items.
        log.high_count = 1;
        log.review_mode = QStringLiteral("standard");
        log.ruleset_version = QStringLiteral("2.1");
        const qint64 id = engine::insert_record(s->db(), log);
        // The execution row points at the log, so the log has to be inserted first to give the id.
        // Passing false leaves a review without execution conditions.
        if (with_execution) {
            engine::ReviewExecution x;
            x.review_log_id = id;
            x.model_version = QStringLiteral("gpt-test");
            x.prompt_hash = QStringLiteral("abc123");
            x.executed_at = when;
            engine::insert_record(s->db(), x);
        }
        return id;
    }
    void add_reason(qint64 log_id, const QString& clause, const QString& rule, const QString& sev,
                    const QString& src, const QString& reason, const QDateTime& when) {
        auto s = engine::SessionLocal();
        engine::ClauseReason r;
        r.review_log_id = log_id;
        r.clause_id = clause;
        r.rule_id = rule;
        r.severity = sev;
        r.source = src;
        r.reason = reason;
        // The span is built from the raw clause id, so clause c1 gives 第c1条.
        r.evidence_span = QStringLiteral("第") + clause + QStringLiteral("条");
        r.created_at = when;
        engine::insert_record(s->db(), r);
    }
    void add_snapshot(qint64 log_id, const QString& clause, const QString& text) {
        auto s = engine::SessionLocal();
        engine::ClauseTextSnapshot t;
        t.review_log_id = log_id;
        t.clause_id = clause;
        t.clause_text = text;
        engine::insert_record(s->db(), t);
    }
    void add_clause_action(const QString& rid, qint64 log_id, const QString& clause,
                           const QString& status) {
        auto s = engine::SessionLocal();
        engine::ClauseActionLog a;
        a.case_id = rid;
        a.review_log_id = log_id;
        a.clause_id = clause;
        a.action_status = status;
        engine::insert_record(s->db(), a);
    }

    // The standard fixture: c1 HIGH (snapshot text), c2 MEDIUM, c3 LOW; two reasons on c1.
    qint64 reviewed_case(const QString& rid, const QString& title1 = QStringLiteral("損害賠償")) {
        // The case row goes in before the review, and the review before the rows that need its id.
        // Only c1 gets a snapshot, reasons and an action; c2 and c3 exist only in the review's
        // items.
        add_case_row(rid);
        const util::Json items = util::Json::array(
            {util::Json{{"clause_id", "c1"}, {"clause_title", title1.toStdString()}, {"severity", "HIGH"},
                        {"reasoning", "上限なし"}, {"clause_text", "要約本文"}},
             util::Json{{"clause_id", "c2"}, {"severity", "MEDIUM"}, {"clause_text", "中"}},
             util::Json{{"clause_id", "c3"}, {"clause_title", "準拠法"}, {"severity", "LOW"}}});
        const qint64 id = add_review(rid, items, at(2, 10, 500));
        // This wording differs from the 要約本文 in the item's clause_text, so a test can tell which
        // of the two sources an export used.
        add_snapshot(id, "c1", QStringLiteral("第1条 損害賠償\n上限を定めない。"));
        add_reason(id, "c1", "R-LLM", "MEDIUM", "llm", "範囲が広い", at(2, 11));
        // One hour later than the first reason and of a higher severity, so order and severity can
        // both be told apart.
        add_reason(id, "c1", "R-RULE", "HIGH", "rule_engine", "上限条項なし", at(2, 12));
        add_clause_action(rid, id, "c1", "revise");
        return id;
    }

    // What xmllint's XPath gives on standard output (its notices on HTML5 element names go to
    // standard error).
    static QString xpath(const QString& html_file, const QString& expr) {
        QProcess p;
        p.start(QStringLiteral("xmllint"), {QStringLiteral("--html"), QStringLiteral("--xpath"), expr, html_file});
        p.waitForFinished(60000);
        return QString::fromUtf8(p.readAllStandardOutput()).trimmed();
    }
    // The PDF's text layer as written.
    static QString pdf_text(const QString& pdf) {
        // An empty text layer fails the test here, but the string is still returned and the
        // caller's own checks run too.
        const QString text = test::pdftotext(pdf);
        EXPECT_FALSE(text.isEmpty()) << "pdftotext read nothing from " << pdf.toStdString();
        return text;
    }

    QString sqlite_out(const QStringList& args) {
        // Trimming the output lets callers compare a value without the line break sqlite3 prints
        // after it.
        const test::ToolRun r = test::run_tool(QStringLiteral("sqlite3"), args);
        EXPECT_TRUE(r.started);
        return r.output.trimmed();
    }
};

}  // namespace varrow::testing
