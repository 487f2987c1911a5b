// The comparison window opened from the audit pack window: both bind the application's wheel,
// the one on top scrolls, and when it closes the one below scrolls again.
#include <gtest/gtest.h>

#include <QScrollArea>
#include <QScrollBar>
#include <QWheelEvent>

#include "audit_pack_diff_fixture.h"
#include "ui/audit/audit_pack_diff_window.h"
#include "ui/audit/audit_pack_window.h"
#include "ui/shell/app_wheel_binding.h"

namespace varrow::testing {
namespace {

using namespace ui::audit_windows;

class DiffWindowStack : public DiffWindowTest {};

void wheel_over(QWidget* target, int delta) {
    QWheelEvent ev(QPointF(5, 5), QPointF(5, 5), QPoint(), QPoint(0, delta), Qt::NoButton,
                   Qt::NoModifier, Qt::NoScrollPhase, false);
    QApplication::sendEvent(target, &ev);
}

TEST_F(DiffWindowStack, TheTopWindowScrollsAndTheOneBelowAfterItCloses) {
    const QString rid = QStringLiteral("VQ-31");
    reviewed_case(rid);
    add_pack(rid, base_pack(), 2);
    add_pack(rid, target_pack(), 3);
    FakePrompter p;

    auto* pack = new AuditPackWindow(nullptr, rid);
    pack->resize(640, 320);
    pack->show();
    click(pack, "openDiff");
    auto* diff = pack->findChild<AuditPackDiffWindow*>();
    ASSERT_NE(diff, nullptr);
    QPointer<AuditPackDiffWindow> diff_alive(diff);
    diff->resize(700, 500);
    QApplication::processEvents();

    QScrollBar* top = diff->result_area()->verticalScrollBar();
    QScrollBar* below = pack->scroll_area()->verticalScrollBar();
    ASSERT_GT(top->maximum(), top->singleStep());
    ASSERT_GT(below->maximum(), below->singleStep());
    EXPECT_EQ(ui::AppWheelBinding::active()->area(), diff->result_area());

    // A turn over the audit pack window still scrolls the comparison on top.
    wheel_over(pack, -120);
    EXPECT_EQ(top->value(), top->singleStep());
    EXPECT_EQ(below->value(), 0);

    diff->close();
    settle();
    ASSERT_TRUE(diff_alive.isNull());
    EXPECT_EQ(ui::AppWheelBinding::active()->area(), pack->scroll_area());
    wheel_over(pack, -120);
    EXPECT_EQ(below->value(), below->singleStep());

    delete pack;
    EXPECT_EQ(ui::AppWheelBinding::active(), nullptr);
}

}  // namespace
}  // namespace varrow::testing
