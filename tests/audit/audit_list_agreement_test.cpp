// The audit list reads every case's evidence at once; each of its rows must show the flags, the
// warning count, the decision result and the state that compute_audit_for_case gives for that
// case alone, also when a table of either database cannot be read.
#include <gtest/gtest.h>

#include "audit/audit_service.h"
#include "audit_fixture.h"
#include "support/param_names.h"

namespace varrow::testing {
namespace {

using namespace audit;
const QString RA = QStringLiteral("READY_FOR_APPROVAL");

struct Breakage {
    const char* name;
    const char* intake_table;  // dropped from the intake database, or null
    const char* engine_table;  // dropped from the engine database, or null
    bool engine_unreachable = false;
};
void PrintTo(const Breakage& b, std::ostream* os) { print_case_name(b, os); }

class AuditListAgreement : public AuditDbTest, public ::testing::WithParamInterface<Breakage> {
  protected:
    void add_diff_record(const QString& rid) {
        auto s = engine::SessionLocal();
        engine::AuditPackDiffRecord r;
        r.case_id = rid;
        r.diff_json_blob = QStringLiteral("{}");
        engine::insert_record(s->db(), r);
    }
    void set_sensitive(const QString& rid) {
        intake_exec(QStringLiteral("UPDATE requests SET is_sensitive = 1 WHERE request_id = ?"), rid);
    }
    void attach_workflow(const QString& rid) {
        intake_exec(QStringLiteral("INSERT OR IGNORE INTO workflow_templates (template_key, name) "
                                   "VALUES ('wf', 'wf')"));
        intake_exec(QStringLiteral("INSERT INTO case_workflow_instances (case_id, template_id) "
                                   "SELECT r.id, t.id FROM requests r, workflow_templates t "
                                   "WHERE r.request_id = ? AND t.template_key = 'wf'"),
                    rid);
    }

    // Every flag raised by some case and missing from others.
    void seed_varied_cases() {
        const QDateTime t0 = fixed_utc().addDays(-9);
        // Received, one file, nothing else: only the missing memo.
        add_request("VQ-01", "RECEIVED");
        add_history("VQ-01", std::nullopt, "RECEIVED", local_text(-9 * 86400));
        add_history("VQ-01", QString(""), "COMPLETED", local_text(-9 * 86400 + 60));
        add_file("VQ-01", "a.docx");
        add_engine_case("VQ-01");
        // Two file rows and no comparison record; an exception transition; a formal review.
        add_request("VQ-02", "IN_REVIEW");
        add_history("VQ-02", std::nullopt, "RECEIVED", local_text(-8 * 86400));
        add_history("VQ-02", "RECEIVED", "READY_FOR_APPROVAL", local_text(-7 * 86400));
        add_history("VQ-02", "COMPLETED", "REQUESTER_WAITING", local_text(-6 * 86400));
        // The same exception again, and one from a status the rules do not know.
        add_history("VQ-02", "COMPLETED", "REQUESTER_WAITING", local_text(-6 * 86400 + 60));
        add_history("VQ-02", "ARCHIVED", "IN_REVIEW", local_text(-6 * 86400 + 120));
        add_file("VQ-02", "a.docx");
        add_file("VQ-02", "b.docx", "legal_revision");
        add_engine_case("VQ-02");
        {
            auto s = engine::SessionLocal();
            engine::ContractReviewLog r;
            r.case_id = "VQ-02";
            engine::insert_record(s->db(), r);
        }
        attach_workflow("VQ-02");
        // Ready with a stale newest memo (an older fresh one, a newer discarded one).
        add_request("VQ-03", RA);
        add_history("VQ-03", "LEGAL_MANAGER_REVIEW", RA, local_text(-5 * 86400));
        add_engine_case("VQ-03");
        add_memo("VQ-03", 1, "final");
        add_memo("VQ-03", 2, "final", true, "更新");
        add_memo("VQ-03", 3, "discarded");
        set_sensitive("VQ-03");
        // Completed, fine memo, conditional then approval, compared files.
        add_request("VQ-04", "COMPLETED");
        add_history("VQ-04", RA, "COMPLETED", local_text(-4 * 86400));
        for (int v = 1; v <= 3; ++v) add_file("VQ-04", QStringLiteral("v%1.docx").arg(v), "original", v);
        add_engine_case("VQ-04");
        add_memo("VQ-04", 1, "final");
        add_decision("VQ-04", "conditional", t0);
        add_decision("VQ-04", "approved", t0.addSecs(60));
        add_diff_record("VQ-04");
        attach_workflow("VQ-04");
        // Completed without memo; the newest decision conditional.
        add_request("VQ-05", "COMPLETED");
        add_decision("VQ-05", "approved", t0);
        add_decision("VQ-05", "conditional", t0.addSecs(60), "条件");
        // Waiting four days, returned twice, sensitive, with a draft memo.
        add_request("VQ-06", "REQUESTER_WAITING", "開発部", "鈴木", "nda",
                    fixed_utc().addDays(-4).toLocalTime().toString("yyyy-MM-ddTHH:mm:ss"));
        add_history("VQ-06", RA, "REQUESTER_WAITING", local_text(-3 * 86400));
        add_history("VQ-06", "LEGAL_MANAGER_REVIEW", "IN_REVIEW", local_text(-2 * 86400));
        add_history("VQ-06", RA, "IN_REVIEW", local_text(-86400));
        add_memo("VQ-06", 1, "draft");
        set_sensitive("VQ-06");
        // Waiting only two days: no long stay; a workflow case; a stale memo.
        add_request("VQ-07", "LEGAL_QUESTION", "開発部", "鈴木", "nda",
                    fixed_utc().addDays(-2).toLocalTime().toString("yyyy-MM-ddTHH:mm:ss"));
        add_memo("VQ-07", 1, "draft");
        add_memo("VQ-07", 1, "draft", true, "再生成");  // the same version: the newer row counts
        attach_workflow("VQ-07");
        // Waits around the three days, and in the future: each judged as the case alone does.
        const std::pair<const char*, qint64> waits[] = {
            {"VQ-10", 3 * 86400 - 1}, {"VQ-11", 3 * 86400},   {"VQ-12", 86400},
            {"VQ-13", 5 * 86400},     {"VQ-14", 40 * 86400},  {"VQ-15", -2 * 86400}};
        for (const auto& [rid, secs] : waits)
            add_request(QString::fromLatin1(rid), "LEGAL_QUESTION", "開発部", "鈴木", "nda",
                        local_text(-secs, "yyyy-MM-ddTHH:mm:ss"));
        // An empty decision code, and two decisions at the same moment (the later row counts).
        add_request("VQ-08", "IN_REVIEW");
        add_decision("VQ-08", "", t0);
        add_request("VQ-09", "COMPLETED");
        add_memo("VQ-09", 1, "final");
        add_decision("VQ-09", "approved", t0);
        add_decision("VQ-09", "conditional", t0);
        add_decision("VQ-09", "rejected", t0.addSecs(-60));
    }

    void break_as_asked(const Breakage& b) {
        if (b.intake_table)
            intake_exec(QStringLiteral("DROP TABLE %1").arg(QLatin1String(b.intake_table)));
        if (b.engine_table) {
            auto s = engine::SessionLocal();
            s->db().exec(std::string("DROP TABLE ") + b.engine_table);
        }
        if (b.engine_unreachable) make_engine_unreachable();
    }
};

TEST_P(AuditListAgreement, EachRowShowsWhatTheCaseAloneGives) {
    seed_varied_cases();
    break_as_asked(GetParam());
    const std::vector<AuditCaseInfo> listed = list_audit_cases(cfg);
    ASSERT_EQ(listed.size(), 15u);
    QSet<QString> flags_seen;
    for (const AuditCaseInfo& info : listed) {
        const QString& id = info.request.request_id;
        SCOPED_TRACE(id.toStdString());
        const AuditResult alone = compute_audit_for_case(cfg, id);
        EXPECT_EQ(info.flags, alone.flags);
        EXPECT_EQ(info.warning_count, static_cast<int>(alone.warnings.size()));
        EXPECT_EQ(info.decision_result, alone.decision_result);
        EXPECT_EQ(info.has_exception,
                  std::any_of(alone.flags.begin(), alone.flags.end(), _is_severe_flag));
        EXPECT_EQ(info.audit_status, audit_state(alone.flags, alone.warnings.size()));
        for (const QString& f : info.flags) flags_seen.insert(f);
    }
    // Unbroken, the fixture raises every flag the per-case results know somewhere and leaves
    // each unset somewhere ("承認後更新" is in the vocabulary but raised by no rule).
    if (std::string(GetParam().name) == "nothing_broken") {
        for (const auto& [flag, severity] : FLAG_SEVERITY) {
            if (flag == FLAG_POST_APPROVAL_UPD) continue;
            EXPECT_TRUE(flags_seen.contains(flag)) << flag.toStdString();
            EXPECT_TRUE(std::any_of(listed.begin(), listed.end(), [&](const AuditCaseInfo& c) {
                return !c.flags.contains(flag);
            })) << flag.toStdString();
        }
    }
}

// The cards' counts read with the list give what the separate count gives, also when a table
// cannot be read; each row's action status is the one the engine case alone gives.
TEST_P(AuditListAgreement, CountsReadWithTheListAgreeWithTheSeparateCount) {
    seed_varied_cases();
    add_gateway_action("VQ-03", "c1", "done_declared", "pending");  // sales declared
    add_gateway_action("VQ-04", "c1", "done_declared", "pending");
    add_gateway_action("VQ-04", "c2", "done_declared", "accepted");  // legal confirmed
    add_gateway_action("VQ-05", "c1", "done_declared", "pending");  // no engine case
    add_gateway_action("VQ-02", "c1", "pending", "pending");
    add_decision("VQ-99", "conditional", fixed_utc());  // a conditional case outside the list
    break_as_asked(GetParam());

    const AuditSummaryCounts alone = compute_audit_summary_counts(cfg);
    const AuditListing listing = list_audit_cases_with_counts(cfg);
    const AuditSummaryCounts& shared = listing.counts;
    EXPECT_EQ(shared.total, alone.total);
    EXPECT_EQ(shared.warning, alone.warning);
    EXPECT_EQ(shared.exception, alone.exception);
    EXPECT_EQ(shared.conditional, alone.conditional);
    EXPECT_EQ(shared.stale, alone.stale);
    EXPECT_EQ(shared.long_stay, alone.long_stay);
    EXPECT_EQ(shared.completed, alone.completed);
    EXPECT_EQ(shared.active, alone.active);
    EXPECT_EQ(shared.legal_unconfirmed, alone.legal_unconfirmed);
    for (const AuditCaseInfo& info : listing.cases) {
        const QString& id = info.request.request_id;
        EXPECT_EQ(info.action_status, _bulk_action_status({id}).at(id)) << id.toStdString();
    }
    if (std::string(GetParam().name) == "nothing_broken") {
        // The fixture gives every count something to count, short of the whole list.
        for (int n : {shared.warning, shared.exception, shared.conditional, shared.stale,
                      shared.long_stay, shared.completed, shared.active, shared.legal_unconfirmed}) {
            EXPECT_GT(n, 0);
            EXPECT_LT(n, shared.total);
        }
        const auto has = [&](const QString& id, const QString& code) {
            return std::any_of(listing.cases.begin(), listing.cases.end(), [&](const auto& c) {
                return c.request.request_id == id && c.action_status == code;
            });
        };
        EXPECT_TRUE(has("VQ-03", ACTION_SALES_DECLARED));
        EXPECT_TRUE(has("VQ-04", ACTION_LEGAL_CONFIRMED));
        EXPECT_TRUE(has("VQ-05", ACTION_NONE));
    }
}

const Breakage BREAKAGES[] = {
    {"nothing_broken", nullptr, nullptr},
    {"history_unreadable", "status_history", nullptr},
    {"files_unreadable", "files", nullptr},
    {"reviews_unreadable", nullptr, "contract_review_logs"},
    {"memos_unreadable", nullptr, "case_decision_memos"},
    {"decisions_unreadable", nullptr, "approval_decision_logs"},
    {"comparisons_unreadable", nullptr, "audit_pack_diff_records"},
    {"actions_unreadable", nullptr, "case_gateway_actions"},
    {"engine_cases_unreadable", nullptr, "cases"},
    {"engine_unreachable", nullptr, nullptr, true},
};
INSTANTIATE_TEST_SUITE_P(Tables, AuditListAgreement, ::testing::ValuesIn(BREAKAGES),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace varrow::testing
