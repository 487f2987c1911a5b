/*
 * Builds audit packs as JSON, stores them directly as records, and drives the widgets of the
 * windows that compare them. The base and target packs form a pair whose differences are known, so
 * expected counts can be worked out by hand. Storing skips the pack builder, which lets a test put
 * any value into any entry. A test adds its packs first and then opens a window on them; after a
 * close it must call settle() before it checks that the window has gone.
 */
#pragma once
// Saved audit packs written straight into the engine database (so two saves can differ in any
// entry), and helpers that find and press the comparison windows' widgets.
#include <QApplication>
#include <QPushButton>
#include <QTest>

#include "audit/pack_fixture.h"
#include "engine/layer5_execution/audit_diff_export.h"
#include "engine/layer5_execution/audit_pack_diff.h"
#include "support/fake_prompter.h"

namespace varrow::testing {

using util::Json;

// There is always one reason entry, even when its text is empty, so the reasons array itself is
// never missing or empty.
inline Json diff_clause(const char* id, const char* title, const char* sev, const char* action,
                   const char* reason = "") {
    return Json{{"clause_id", id},
                {"clause_title", title},
                {"severity", sev},
                {"action_status", action},
                {"reasons", Json::array({Json{{"reason", reason}}})}};
}
// Sets no prompt_hash and no redacted flag; comparisons therefore see the first as missing and the
// pack as a full one.
inline Json diff_pack(Json clauses, const char* decision = "conditional",
                 const char* conditions = "") {
    return Json{{"review_execution", {{"ruleset_version", "2.1"}, {"model_version", "m1"}}},
                {"action_summary", {{"open", 2}, {"revise", 1}, {"accepted", 0}}},
                {"approval_summary",
                 {{"approval_status", decision}, {"approval_conditions", conditions}}},
                {"selection_mode", "auto"},
                {"clause_details", std::move(clauses)}};
}
// The older pack: three clauses, a conditional decision.
inline Json base_pack() {
    // The clauses hold two open and one revise action, in step with the default action_summary of
    // 2, 1 and 0.
    return diff_pack(Json::array({diff_clause("c1", "損害賠償", "HIGH", "open", "上限なし"),
                             diff_clause("c2", "秘密保持", "MEDIUM", "revise"),
                             diff_clause("c3", "準拠法", "LOW", "open")}));
}
// The newer pack: c1 improved and accepted, c2 removed, c4 added, approved, a redacted copy.
inline Json target_pack() {
    Json p = diff_pack(Json::array({diff_clause("c1", "損害賠償", "LOW", "accepted", "上限を設定"),
                               diff_clause("c3", "準拠法", "LOW", "open"),
                               diff_clause("c4", "反社会的勢力の排除", "MEDIUM", "open", "条項なし")}),
                  "approved");
    // Replaces the whole summary that diff_pack filled in. It is set by hand and not counted from
    // the clauses, so it must be kept in step by whoever changes them.
    p["action_summary"] = Json{{"open", 1}, {"revise", 0}, {"accepted", 1}};
    p["redacted"] = true;
    return p;
}

class DiffWindowTest : public PackDbTest {
  protected:
    // Returns the record id, which a comparison needs to name its two sides. Different days give
    // the saves a clear order.
    qint64 add_pack(const QString& case_id, const Json& p, int day,
                    const QString& saved_by = QStringLiteral("監査 太郎")) {
        auto s = engine::SessionLocal();
        engine::AuditPackRecord r;
        r.case_id = case_id;
        r.generated_at = at(day, 9, 250);
        const QString text = util::json_line(p);
        r.json_blob = text.toStdString();
        // The hash is taken from the same text that is stored, so the record is consistent. A
        // changed blob needs a new hash.
        r.hash_value = engine::sha256_hex(text);
        r.saved_by = saved_by;
        return engine::insert_record(s->db(), r);
    }

    // A missing widget fails the test and gives null, so callers that go on must check the
    // pointer.
    template <typename W = QWidget>
    static W* child(QWidget* root, const char* name) {
        W* w = root->findChild<W*>(QString::fromLatin1(name));
        EXPECT_NE(w, nullptr) << name;
        return w;
    }
    static void click(QWidget* root, const char* name) {
        auto* b = child<QPushButton>(root, name);
        ASSERT_NE(b, nullptr);
        // Qt ignores click() on a disabled button, so without this check the press would silently
        // do nothing. A failed assertion leaves only this helper; the calling test runs on.
        ASSERT_TRUE(b->isEnabled()) << name;
        b->click();
    }
    // Windows close with deleteLater.
    static void settle() {
        // Deletes are sent first by hand, because processEvents does not handle them by itself
        // here; the second call then works off what the deletions have queued.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QApplication::processEvents();
    }
};

}  // namespace varrow::testing
