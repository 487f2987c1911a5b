// Screenshots of the comparison window and its history window for review, written only when
// VARROW_SHOTS_DIR names a folder (run under Xvfb); each shot must be written.
#include <QScrollArea>
#include <QScrollBar>

#include "audit_pack_diff_fixture.h"
#include "engine/layer5_execution/audit_diff_record.h"
#include "ui/audit/audit_pack_diff_window.h"
#include "support/screenshots.h"

namespace varrow::testing {
namespace {

// Renders three pictures from one small scene: the comparison window on opening, the same window
// scrolled to its end, and the history window it opens. Four records of the same comparison are
// saved and reviewed straight through the engine, without clicks, before the history is opened, so
// its list loads them in their final states.
class DiffShots : public DiffWindowTest {
  protected:
    void SetUp() override {
        // GTEST_SKIP returns from SetUp at this point, so the base fixture is not set up and the
        // test body does not run.
        if (shots_dir().isEmpty()) GTEST_SKIP() << "VARROW_SHOTS_DIR not set";
        DiffWindowTest::SetUp();
        engine::init_db();
    }
    static void shot(QWidget* w, const QString& name) { save_shot(w, name); }
};

TEST_F(DiffShots, ComparisonAndHistory) {
    const QString rid = QStringLiteral("VQ-2026-0042");
    add_pack(rid, base_pack(), 2);
    add_pack(rid, target_pack(), 3, QStringLiteral("監査 花子"));
    auto* w = new ui::audit_windows::AuditPackDiffWindow(nullptr, rid);
    shot(w, "audit-diff-window.png");

    const Json d = *w->current_diff();
    const QString names[] = {QStringLiteral("確認 一郎"), QStringLiteral("承認 次郎"),
                             QStringLiteral("差戻し 三郎")};
    std::vector<qint64> ids;
    // The four records end up one per state: ids[0] stays as saved, ids[1] is confirmed, ids[2]
    // confirmed and then approved, ids[3] rejected without a confirmation.
    for (int i = 0; i < 4; ++i)
        ids.push_back(*engine::save_audit_pack_diff_record(rid, 1, 2, d, QStringLiteral("保存者")));
    ASSERT_TRUE(engine::mark_audit_pack_diff_confirmed(ids[1], names[0]));
    ASSERT_TRUE(engine::mark_audit_pack_diff_confirmed(ids[2], names[0]));
    ASSERT_TRUE(engine::mark_audit_pack_diff_approved(ids[2], names[1]));
    ASSERT_TRUE(engine::mark_audit_pack_diff_approved(ids[3], names[2], std::nullopt,
                                                      QStringLiteral("rejected")));
    w->_set_current_diff_record_id(ids[2]);
    QScrollBar* bar = w->result_area()->verticalScrollBar();
    // The first shot had the area at its start; this one takes the end of the result.
    bar->setValue(bar->maximum());
    shot(w, "audit-diff-window-clauses.png");
    auto* h = w->open_history();
    shot(h, "audit-diff-history.png");
    delete w;
}

}  // namespace
}  // namespace varrow::testing
