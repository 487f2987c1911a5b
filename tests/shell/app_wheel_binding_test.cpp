// The application-wide wheel binding: the delta rule, which area scrolls when two windows
// hold a binding, and that nothing is taken once they are gone.
#include "ui/shell/app_wheel_binding.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QLabel>
#include <QScrollArea>
#include <QScrollBar>
#include <QWheelEvent>

#include <memory>
#include "support/param_names.h"

using varrow::ui::AppWheelBinding;

namespace {

struct DeltaCase {
    const char* name;
    int delta;
    int units;
};
// GoogleTest finds this by argument-dependent lookup when it prints a parameter, so it has to stay
// in the same namespace as DeltaCase.
void PrintTo(const DeltaCase& c, std::ostream* os) { varrow::testing::print_case_name(c, os); }

class WheelDelta : public testing::TestWithParam<DeltaCase> {};

TEST_P(WheelDelta, MinusDeltaOver120TruncatedTowardZero) {
    // Worked through: 180 / 120 = 1.5 is cut to 1 and negated to -1, while 60 and -60 both end at
    // 0.
    EXPECT_EQ(AppWheelBinding::units_for_delta(GetParam().delta), GetParam().units);
}

INSTANTIATE_TEST_SUITE_P(Steps, WheelDelta,
                         testing::Values(DeltaCase{"OneStepAwayScrollsUp", 120, -1},
                                         DeltaCase{"TwoStepsTowardScrollDown", -240, 2},
                                         DeltaCase{"HalfStepNothing", 60, 0},
                                         DeltaCase{"HalfStepTowardNothing", -60, 0},
                                         DeltaCase{"OneAndAHalfIsOne", 180, -1}),
                         [](const auto& info) { return std::string(info.param.name); });

// A scroll area with tall content, scrolled to the middle.
std::unique_ptr<QScrollArea> tall_area() {
    auto area = std::make_unique<QScrollArea>();
    auto* content = new QLabel("x");
    content->setFixedSize(100, 5000);
    // The scroll area takes ownership of the label here, so the plain new needs no matching
    // delete.
    area->setWidget(content);
    area->resize(200, 200);
    // The range must be set before the value, because setValue clamps to the current range.
    area->verticalScrollBar()->setRange(0, 4800);
    area->verticalScrollBar()->setSingleStep(20);
    area->verticalScrollBar()->setValue(1000);
    return area;
}

bool send_wheel(QWidget* target, int delta) {
    QWheelEvent ev(QPointF(5, 5), QPointF(5, 5), QPoint(), QPoint(0, delta), Qt::NoButton,
                   Qt::NoModifier, Qt::NoScrollPhase, false);
    // Delivery is synchronous, so the event can live on the stack and callers can read the scroll
    // bars right after the call.
    QApplication::sendEvent(target, &ev);
    return ev.isAccepted();
}

TEST(AppWheelBinding, NewestBindingScrollsAndHandsBackWhenDestroyed) {
    auto lower = tall_area();
    auto upper = tall_area();
    QLabel elsewhere("unrelated widget");
    // Order of construction matters: the binding made last is the one expected to be active.
    auto lower_binding = std::make_unique<AppWheelBinding>(lower.get());
    auto upper_binding = std::make_unique<AppWheelBinding>(upper.get());
    EXPECT_EQ(AppWheelBinding::active(), upper_binding.get());

    // The event goes to a widget outside both areas. -240 gives 2 units, and at a single step of
    // 20 that moves 1000 to 1040.
    send_wheel(&elsewhere, -240);
    EXPECT_EQ(upper->verticalScrollBar()->value(), 1040);
    EXPECT_EQ(lower->verticalScrollBar()->value(), 1000) << "only the top binding scrolls";

    upper_binding.reset();
    // With the upper binding gone the lower one takes over: 120 gives -1 unit, so 1000 becomes 980
    // and the upper area stays at 1040.
    send_wheel(&elsewhere, 120);
    EXPECT_EQ(lower->verticalScrollBar()->value(), 980);
    EXPECT_EQ(upper->verticalScrollBar()->value(), 1040);

    lower_binding.reset();
    EXPECT_EQ(AppWheelBinding::active(), nullptr);
    send_wheel(&elsewhere, 120);
    EXPECT_EQ(lower->verticalScrollBar()->value(), 980) << "no binding left: nothing scrolls";
}

TEST(AppWheelBinding, BindingDiesWithItsWindowAndSurvivesItsAreaGoingFirst) {
    auto area = tall_area();
    {
        QWidget window;
        // The window owns this binding as its parent and deletes it at the end of the block, while
        // the area lives on for the second half.
        new AppWheelBinding(area.get(), &window);
        ASSERT_NE(AppWheelBinding::active(), nullptr);
    }
    EXPECT_EQ(AppWheelBinding::active(), nullptr);

    AppWheelBinding binding(area.get());
    area.reset();  // the area went before the binding: wheel events pass untouched
    QLabel elsewhere("x");
    send_wheel(&elsewhere, 120);
    EXPECT_EQ(binding.area(), nullptr);
}

}  // namespace
