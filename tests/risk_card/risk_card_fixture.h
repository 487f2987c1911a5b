#pragma once
// An engine database and a working folder of its own for the risk card, a sample gateway result
// in the stored layout, and sessions of a chosen role.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>

#include "access/auth_service.h"
#include "engine/engine_fixture.h"
#include "support/qt_print.h"
#include "util/json_text.h"

namespace varrow::testing {

// A stored result: score 58 (orange), two active tags, next actions out of priority order and
// checks against the shipped rule file, plus one check without an id and one without a label.
inline util::Json sample_result() {
    return util::Json::parse(R"({
      "schema_version": "1.0", "score": 58, "level": "orange", "level_label": "ORANGE（要注意）",
      "detected_tags": ["data_handling", "template_theirs"],
      "detected_tag_details": [
        {"key": "data_handling", "label": "個人情報・機密情報の取扱い", "priority": 85},
        {"key": "template_theirs", "label": "相手方ひな形", "priority": 70}],
      "critical_override": false,
      "summary": {"risk_points": ["相手方ひな形のため、当社に不利な条項が含まれる可能性があります"]},
      "decision_support": {
        "next_actions": [
          {"tag": "template_theirs", "title": "ひな形の修正", "priority": 70, "ask": "主要条項を修正",
           "fallback": "", "evidence": ["メール"], "clause_targets": []},
          {"tag": "data_handling", "title": "", "priority": 85, "ask": "安全管理措置を確認",
           "fallback": "誓約書で代替", "evidence": [], "clause_targets": []}],
        "checks": [
          {"tag": "data_handling", "id": "data_handling.protection_clauses_agreed",
           "label": "安全管理措置の条項を入れた", "score_delta": -6,
           "remove_tags": ["data_handling"], "needs_fact_check": true},
          {"tag": "template_theirs", "id": "template_theirs.redlines_reflected",
           "label": "修正が反映された", "score_delta": -8, "remove_tags": ["template_theirs", "gone_tag"],
           "needs_fact_check": false},
          {"tag": "template_theirs", "id": "", "label": "idのないチェック", "score_delta": -3},
          {"tag": "template_theirs", "id": "no_label", "label": "", "score_delta": -3},
          {"tag": "data_handling", "id": "data_handling.data_scope_identified",
           "label": "項目を特定した", "score_delta": 0, "remove_tags": [], "needs_fact_check": false}],
        "score_simulation": {"original_score": 58, "best_possible_score": 30,
                             "best_possible_level": "yellow"}}})");
}

inline const QString CHK_DATA = QStringLiteral("data_handling.protection_clauses_agreed");
inline const QString CHK_TEMPLATE = QStringLiteral("template_theirs.redlines_reflected");
inline const QString CHK_SCOPE = QStringLiteral("data_handling.data_scope_identified");

class RiskCardTest : public EngineDbTest {
  protected:
    void SetUp() override {
        EngineDbTest::SetUp();
        ASSERT_TRUE(work.isValid());
        previous_dir = QDir::currentPath();
        QDir::setCurrent(work.path());
        add_case(CASE);
    }
    void TearDown() override {
        access::clear_current_session();
        QDir::setCurrent(previous_dir);
        EngineDbTest::TearDown();
    }
    static void login(const QStringList& roles, const QString& name = QStringLiteral("山田 花子")) {
        access::UserSession s;
        s.user_id = 7;
        s.login_id = QStringLiteral("yamada");
        s.display_name = name;
        s.role_codes = roles;
        s.primary_role = roles.value(0);
        access::set_current_session(s);
    }
    // A file in the temporary folder (outside the working folder) with the given bytes.
    QString source_file(const QString& relative, const QByteArray& bytes) {
        const QString p = path(relative);
        QDir().mkpath(QFileInfo(p).path());
        QFile f(p);
        EXPECT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write(bytes);
        return p;
    }
    // A column of the check's stored row.
    QString stored(const QString& check_id, const QString& column) {
        auto s = engine::SessionLocal();
        const auto v = util::scalar(
            s->db(),
            QStringLiteral("SELECT %1 FROM case_gateway_actions WHERE case_id = ? AND check_id = ?")
                .arg(column),
            CASE, check_id);
        return v ? v->toString() : QStringLiteral("<no row>");
    }

    QTemporaryDir work;
    QString previous_dir;
    const QString CASE = QStringLiteral("VQ-2026-000042");
};

}  // namespace varrow::testing
