#pragma once
// Both databases in a temporary folder with a reviewed engine case, for the approval summary
// and audit pack windows: saved packs, saved comparisons in a given review status, decisions,
// and the process-wide decision memory reset around each test.
#include "audit/pack_fixture.h"
#include "engine/layer1_intake/apps/approval_summary.h"
#include "engine/layer5_execution/audit_diff_record.h"
#include "engine/layer5_execution/audit_pack_diff.h"
#include "support/fake_clock.h"
#include "support/fake_prompter.h"

namespace varrow::testing {

// Parameterised cases carry their test name in a `name` field.
struct CaseName {
    template <class P>
    std::string operator()(const ::testing::TestParamInfo<P>& info) const {
        return info.param.name;
    }
};

class AuditWindowTest : public PackDbTest {
  protected:
    void SetUp() override {
        PackDbTest::SetUp();
        engine::remember_saved_decision(QStringLiteral("approved"), QString());
    }
    void TearDown() override {
        engine::remember_saved_decision(QStringLiteral("approved"), QString());
        PackDbTest::TearDown();
    }

    // A reviewed case whose HIGH clause c1 has no action yet (so it counts as open).
    qint64 open_high_case(const QString& rid) {
        add_case_row(rid);
        const util::Json items = util::Json::array(
            {util::Json{{"clause_id", "c1"}, {"clause_title", "損害賠償"}, {"severity", "HIGH"}},
             util::Json{{"clause_id", "c2"}, {"clause_title", "準拠法"}, {"severity", "LOW"}}});
        return add_review(rid, items, at(2, 10));
    }

    qint64 save_pack(const QString& rid, const QString& by = QString()) {
        const auto id = engine::save_audit_pack(rid, std::nullopt, by);
        EXPECT_TRUE(id.has_value());
        return id.value_or(0);
    }

    // A saved comparison of the case's two newest packs (saved here), reviewed to `status`
    // ("pending" leaves it as saved).
    qint64 save_comparison(const QString& rid, const QString& status) {
        save_pack(rid);
        save_pack(rid);
        const auto [base, target] = engine::get_latest_two_audit_pack_records(rid);
        EXPECT_TRUE(base && target);
        const qint64 a = (*base)["id"].get<qint64>();
        const qint64 b = (*target)["id"].get<qint64>();
        const util::Json diff = engine::compare_audit_packs(*engine::load_audit_pack_by_id(a),
                                                            *engine::load_audit_pack_by_id(b),
                                                            *base, *target);
        const auto id = engine::save_audit_pack_diff_record(rid, a, b, diff);
        EXPECT_TRUE(id.has_value());
        if (status == "confirmed" || status == "approved" || status == "rejected")
            EXPECT_TRUE(engine::mark_audit_pack_diff_confirmed(*id, QStringLiteral("確認者")));
        if (status == "approved" || status == "rejected")
            EXPECT_TRUE(engine::mark_audit_pack_diff_approved(*id, QStringLiteral("承認者"),
                                                              std::nullopt, status));
        return id.value_or(0);
    }

    std::size_t decision_count(const QString& rid) {
        return engine::load_approval_decision_logs(rid).size();
    }

    QString engine_status(const QString& rid) {
        auto s = engine::SessionLocal();
        SQLite::Statement st(s->db(), "SELECT status FROM cases WHERE case_id = ?");
        st.bind(1, rid.toStdString());
        return st.executeStep() ? util::col_text(st, 0) : QString();
    }
};

}  // namespace varrow::testing
