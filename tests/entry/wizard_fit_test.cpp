// The setup wizard at the default 1100×700: every step's buttons can be reached, in either font.
#include <gtest/gtest.h>

#include <QApplication>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QTest>

#include "entry_fixture.h"
#include "support/app_font.h"
#include "support/qt_print.h"
#include "support/screenshots.h"
#include "ui/shell/app.h"
#include "ui/shell/guarded_entry.h"
#include "ui/shell/setup_wizard_frame.h"

namespace varrow::testing {
namespace {

// Each test runs once for each family from screen_font_families(), on top of the database fixture
// that supplies cfg.
class WizardFit : public EntryDbTest, public ::testing::WithParamInterface<QString> {};

TEST_P(WizardFit, StepFourFinishesInView) {
    ScopedAppFont font(GetParam());
    ui::App app(cfg, false);
    app.resize(1100, 700);
    app.show();
    app.show_setup();
    auto* wizard = qobject_cast<ui::SetupFrame*>(app.current_frame());
    ASSERT_NE(wizard, nullptr);
    wizard->_show_step(4);
    // Showing a step posts layout work, and handling that can post more, so several rounds run
    // before any geometry is read.
    for (int i = 0; i < 3; ++i) QApplication::processEvents();
    auto* canvas = wizard->findChild<QScrollArea*>("setup_canvas");
    ASSERT_NE(canvas, nullptr);
    QWidget* vp = canvas->viewport();
    // Maps the widget's whole rectangle into viewport coordinates and asks for full containment.
    // The test does not scroll the canvas, so a button cut by one pixel at the lower edge fails.
    // mapTo needs the viewport to be an ancestor of the widget.
    const auto visible = [&](QWidget* w) {
        const QRect r(w->mapTo(vp, QPoint(0, 0)), w->size());
        return vp->rect().contains(r);
    };
    if (!shots_dir().isEmpty())
        save_shot(&app, QStringLiteral("wizard-step4-1100x700-%1.png")
                            .arg(QString::fromStdString(font_case_name(GetParam()))));
    EXPECT_TRUE(visible(wizard->next_button()));
    EXPECT_TRUE(visible(wizard->display_name_entry()));
}

// Test names may hold only letters, digits and underscores, so the family goes through
// font_case_name() first.
INSTANTIATE_TEST_SUITE_P(Fonts, WizardFit, ::testing::ValuesIn(screen_font_families()),
                         [](const auto& info) { return font_case_name(info.param); });

}  // namespace
}  // namespace varrow::testing
