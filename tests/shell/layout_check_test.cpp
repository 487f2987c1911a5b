// The layout check the screen tests run: small windows, each cut in one way, are reported with
// the widget, its text, its place and the reason; the same windows laid out soundly are not.
#include "support/layout_check.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QDialog>
#include <QPlainTextEdit>
#include <QFrame>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QScrollArea>
#include <QTest>
#include <QTreeWidget>
#include <QVBoxLayout>
#include <functional>
#include <memory>

#include "support/param_names.h"
#include "ui/shell/cell_text.h"
#include "ui/shell/give_way_label.h"
#include "ui/shell/wrap_label.h"

namespace {

using varrow::test::check_layout;
using varrow::test::describe_problems;
using varrow::test::LayoutProblem;

// Has no spaces, but Japanese text may wrap between characters, so a word-wrapping label can still
// break it.
const QString LONG_NAME = QStringLiteral("経営企画本部事業戦略部第二グループ担当課長代理山本一郎");
// Its long run of one letter offers no place to wrap, so plain word wrap can't fit it into a
// narrow label.
const QString PASTED = QStringLiteral("https://example.com/contracts/2026/aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa");

// One window and the verdict expected for it. The build function gets an empty window and adds the
// content; exactly one problem is expected, or none when the reason is empty.
struct Case {
    std::string name;
    // Builds the window's content; the widget to look at is named "probe".
    std::function<void(QWidget*)> build;
    QString reason;  // the start of the reason reported for "probe"; empty: nothing is reported
};

// GoogleTest finds this by the namespace of its argument, so it must stay beside Case. Without it
// a failing case would be printed as raw bytes.
void PrintTo(const Case& c, std::ostream* os) { varrow::testing::print_case_name(c, os); }

// The parent owns the label, so callers keep the pointer only to adjust it.
QLabel* label(QWidget* parent, const QString& text) {
    auto* l = new QLabel(text, parent);
    l->setObjectName(QStringLiteral("probe"));
    return l;
}

// A scroll area 300 wide holding a 600-wide canvas with a button at its right end.
void wide_canvas(QWidget* w, Qt::ScrollBarPolicy horizontal) {
    auto* area = new QScrollArea(w);
    area->setGeometry(0, 0, 300, 150);
    area->setHorizontalScrollBarPolicy(horizontal);
    auto* canvas = new QWidget;
    canvas->setFixedSize(600, 100);
    auto* b = new QPushButton(QStringLiteral("開く"), canvas);
    b->setObjectName(QStringLiteral("probe"));
    // Spans 480 to 580 on the canvas, wholly to the right of the 300 visible pixels, so only
    // scrolling can reach it.
    b->setGeometry(480, 10, 100, 30);
    // The scroll area takes ownership of the canvas, which is why that was created without a
    // parent.
    area->setWidget(canvas);
}

// Most cuts stand next to a sound twin that changes one thing, so a check that reports too much
// fails as surely as one that reports too little. The table is filled before main runs, so no
// widget may be created in it directly: the lambdas put that off until the test has its
// application object.
const Case CASES[] = {
    {"CutSingleLineLabel",
     [](QWidget* w) { label(w, LONG_NAME)->setGeometry(10, 10, 60, 24); },
     QStringLiteral("text wider than label")},
    {"WholeSingleLineLabel",
     [](QWidget* w) { label(w, QStringLiteral("依頼者"))->setGeometry(10, 10, 120, 24); },
     {}},
    {"LabelTooLowForItsLine",
     [](QWidget* w) { label(w, QStringLiteral("依頼者"))->setGeometry(10, 10, 120, 5); },
     QStringLiteral("text taller than label")},
    {"GivingLabelMeasuredByWhatItDraws",
     [](QWidget* w) {
         // Far too narrow for the name, yet nothing may be reported: this label shortens what it
         // draws, and the check has to measure the drawn text, not the full one.
         auto* g = new varrow::ui::GiveWayLabel(Qt::ElideRight, w);
         g->setObjectName(QStringLiteral("probe"));
         g->setText(LONG_NAME);
         g->setGeometry(10, 10, 90, 24);
     },
     {}},
    {"RichTextLabelCut",
     [](QWidget* w) {
         // The same width as the plain label's case, with markup around the name, so rich text has
         // to be measured too.
         label(w, QStringLiteral("<b>") + LONG_NAME + QStringLiteral("</b>"))->setGeometry(10, 10, 60, 24);
     },
     QStringLiteral("text wider than label")},
    {"SqueezedWrapLabel",
     [](QWidget* w) {
         // Wrapping is on, but the doubled name needs several lines at 120 wide and 24 pixels hold
         // about one, so the height is what fails.
         QLabel* l = label(w, LONG_NAME + LONG_NAME);
         l->setWordWrap(true);
         l->setGeometry(10, 10, 120, 24);
     },
     QStringLiteral("wrapped text taller than label")},
    {"WrapLabelWithRoomForEveryLine",
     [](QWidget* w) {
         QLabel* l = label(w, LONG_NAME + LONG_NAME);
         l->setWordWrap(true);
         // The same text and width as the squeezed label, at the height the label itself asks for.
         l->setGeometry(10, 10, 120, l->heightForWidth(120));
     },
     {}},
    {"WrapLabelWithAnUnbreakableWord",
     [](QWidget* w) {
         QLabel* l = label(w, PASTED);
         l->setWordWrap(true);
         // 200 high leaves ample room, so only the width can be at fault.
         l->setGeometry(10, 10, 120, 200);
     },
     QStringLiteral("text wider than label")},
    {"WrapLabelBreaksAPastedAddressInsideTheWord",
     [](QWidget* w) {
         // The same text and width as the case before; this label can break inside the word, so it
         // needs only the height it asks for.
         auto* l = new varrow::ui::WrapLabel(w, 120);
         l->setObjectName(QStringLiteral("probe"));
         l->setText(PASTED);
         l->setGeometry(10, 10, 120, l->heightForWidth(120));
     },
     {}},
    {"ButtonOutsideViewportWithoutScrollBar",
     [](QWidget* w) { wide_canvas(w, Qt::ScrollBarAlwaysOff); },
     QStringLiteral("outside viewport")},
    {"ButtonReachedByTheScrollBar",
     [](QWidget* w) { wide_canvas(w, Qt::ScrollBarAsNeeded); },
     {}},
    {"EntryOutsideItsFrame",
     [](QWidget* w) {
         auto* frame = new QFrame(w);
         frame->setObjectName(QStringLiteral("holder"));
         frame->setGeometry(10, 10, 200, 60);
         auto* e = new QLineEdit(QStringLiteral("山本"), frame);
         e->setObjectName(QStringLiteral("probe"));
         // Runs from 150 to 250 in a frame 200 wide, so the frame cuts off the last 50 pixels. In
         // the window it ends at 260 of 400, so the parent is what clips it, not the window.
         e->setGeometry(150, 10, 100, 24);
     },
     QStringLiteral("outside parent (holder)")},
    {"ButtonTooNarrowForItsText",
     [](QWidget* w) {
         auto* b = new QPushButton(QStringLiteral("案件フォルダを開く"), w);
         b->setObjectName(QStringLiteral("probe"));
         b->setGeometry(10, 10, 40, 30);
     },
     QStringLiteral("text wider than button")},
    {"ButtonAtItsOwnSize",
     [](QWidget* w) {
         auto* b = new QPushButton(QStringLiteral("案件フォルダを開く"), w);
         b->setObjectName(QStringLiteral("probe"));
         b->move(10, 10);
         // The button's own size hint, so the case holds whatever font and style are in use.
         b->resize(b->sizeHint());
     },
     {}},
    {"HiddenWidgetIsNotLookedAt",
     [](QWidget* w) {
         QLabel* l = label(w, LONG_NAME);
         l->setGeometry(10, 10, 20, 24);
         // At 20 wide the label would be reported if it were seen. A child hidden explicitly stays
         // hidden when its window is shown later.
         l->hide();
     },
     {}},
};

class LayoutCheck : public ::testing::TestWithParam<Case> {};

// Builds the window, shows it and runs the check once. A sound case ends at the empty list; a cut
// one goes on to test each field of the single problem and then the printed line.
TEST_P(LayoutCheck, ReportsWhatIsCut) {
    const Case& c = GetParam();
    auto window = std::make_unique<QWidget>();
    window->resize(400, 300);
    c.build(window.get());
    window->show();
    // Showing a window leaves layout and paint events queued; they must be handled before sizes
    // are measured.
    QApplication::processEvents();

    const std::vector<LayoutProblem> problems = check_layout(window.get());
    if (c.reason.isEmpty()) {
        EXPECT_TRUE(problems.empty()) << describe_problems(problems).toStdString();
        return;
    }
    // Exactly one: a cut must not be reported under two reasons, nor draw in a neighbour. ASSERT
    // stops the test here, because front() of an empty vector is undefined.
    ASSERT_EQ(problems.size(), 1u) << describe_problems(problems).toStdString();
    const LayoutProblem& p = problems.front();
    auto* probe = window->findChild<QWidget*>(QStringLiteral("probe"));
    EXPECT_EQ(p.widget, QStringLiteral("probe"));
    EXPECT_TRUE(p.reason.startsWith(c.reason)) << p.reason.toStdString();
    // The place is given in window coordinates, not the parent's. The entry at 150,10 in a frame
    // at 10,10 is expected at 160,20, sized 100 by 24.
    EXPECT_EQ(p.geometry, QRect(probe->mapTo(window.get(), QPoint(0, 0)), probe->size()));
    EXPECT_FALSE(p.text.isEmpty());
    // The failure line names the widget, its text and its reason.
    const QString line = describe_problems(problems);
    EXPECT_TRUE(line.contains(QStringLiteral("probe"))) << line.toStdString();
    // Only the first four characters are looked for, so a line that shortens a long text still
    // passes.
    EXPECT_TRUE(line.contains(p.text.left(4))) << line.toStdString();
    EXPECT_TRUE(line.contains(c.reason)) << line.toStdString();
}

// The case names become part of the test names, so they must be unique and made of letters, digits
// and underscores.
INSTANTIATE_TEST_SUITE_P(Windows, LayoutCheck, ::testing::ValuesIn(CASES),
                         [](const auto& info) { return info.param.name; });

// A widget without a name is named by its class and the holders up to a named one.
TEST(LayoutCheckNames, UnnamedWidgetIsNamedByItsHolders) {
    QWidget window;
    // The only name in this window. The expected path starts at the label's class, passes the
    // unnamed frame and stops here.
    window.setObjectName(QStringLiteral("win"));
    window.resize(300, 200);
    auto* frame = new QFrame(&window);
    frame->setGeometry(0, 0, 300, 200);
    auto* l = new QLabel(LONG_NAME, frame);
    l->setGeometry(5, 5, 30, 20);
    window.show();
    QApplication::processEvents();
    const auto problems = check_layout(&window);
    ASSERT_EQ(problems.size(), 1u) << describe_problems(problems).toStdString();
    EXPECT_EQ(problems.front().widget, QStringLiteral("QLabel < QFrame < win"));
    EXPECT_EQ(problems.front().text, LONG_NAME);
}

// ---------------------------------------------------------------- tables and lists

namespace item_views {

using varrow::ui::show_cells_whole;

// Stands for a value of fixed form: it fits the 150 pixels that list() gives its column, but not
// 60.
const QString DATE = QStringLiteral("2026-12-27 10:30");

// A two-column list named "probe" at 0,0 in a 300×200 window: a name column `first` wide and a
// date column; each row a name and a date.
QTreeWidget* list(QWidget* w, int first, const QStringList& names, const QString& heading = QStringLiteral("名前")) {
    auto* t = new QTreeWidget(w);
    t->setObjectName(QStringLiteral("probe"));
    t->setGeometry(0, 0, 300, 200);
    // Without the space for branch marks, the first column's whole width is left to its text.
    t->setRootIsDecorated(false);
    t->setHeaderLabels({heading, QStringLiteral("日時")});
    // Otherwise the last column would stretch to the view's edge and not keep the 150 set below.
    t->header()->setStretchLastSection(false);
    t->setColumnWidth(0, first);
    t->setColumnWidth(1, 150);
    // An item created with the tree as its parent adds itself as a row and belongs to the tree.
    for (const QString& n : names) new QTreeWidgetItem(t, {n, DATE});
    return t;
}

// Like Case, but a view can be cut in several places, so the place within it is expected as well.
// Both strings are filled or both are empty.
struct ViewCase {
    std::string name;
    std::function<void(QWidget*)> build;
    QString where;   // what follows "probe" in the problem's widget; empty: nothing is reported
    QString reason;  // the start of its reason
};

void PrintTo(const ViewCase& c, std::ostream* os) { varrow::testing::print_case_name(c, os); }

// The widths decide the cases: 80 + 150 = 230 fits the 300 wide view, so just the cell is cut,
// while 200 + 150 = 350 runs past it. Cells are named by row, then column, so "cell 0,1" is the
// date of the first row.
const ViewCase VIEW_CASES[] = {
    {"CellCutWithoutATooltip", [](QWidget* w) { list(w, 80, {LONG_NAME}); },
     QStringLiteral(" cell 0,0"), QStringLiteral("cell cut without a tooltip")},
    {"CutCellWithItsWholeTextAsTooltip",
     [](QWidget* w) { show_cells_whole(list(w, 80, {LONG_NAME})); }, {}, {}},
    {"CellWithATooltipOfItsOwn",
     [](QWidget* w) { list(w, 80, {LONG_NAME})->topLevelItem(0)->setToolTip(0, LONG_NAME); }, {}, {}},
    {"FixedFormValueCutEvenWithATooltip",
     [](QWidget* w) {
         QTreeWidget* t = list(w, 80, {QStringLiteral("山本")});
         show_cells_whole(t, false);
         // Narrowed after the tooltips were set. The short name still fits its 80 pixels, so the
         // date is the only cell cut, and a tooltip does not excuse a date.
         t->setColumnWidth(1, 60);
     },
     QStringLiteral(" cell 0,1"), QStringLiteral("fixed-form value cut")},
    {"HeadingCut", [](QWidget* w) { list(w, 40, {}, QStringLiteral("instance.status")); },
     QStringLiteral(" heading 0"), QStringLiteral("heading wider than its column")},
    {"ColumnBeyondAViewThatCannotScroll",
     [](QWidget* w) {
         QTreeWidget* t = list(w, 200, {QStringLiteral("山本")});
         // With the columns 350 wide in a 300 wide view and no scroll bar, the end of the second
         // column can't be reached. The next case has the same widths and a bar, and is sound.
         t->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
     },
     QStringLiteral(" column 1"), QStringLiteral("column outside the view's reach")},
    {"ColumnReachedByTheScrollBar", [](QWidget* w) { list(w, 200, {QStringLiteral("山本")}); }, {}, {}},
    {"ListRowCutWithoutATooltip",
     [](QWidget* w) {
         auto* l = new QListWidget(w);
         l->setObjectName(QStringLiteral("probe"));
         l->setGeometry(0, 0, 150, 100);
         // With the bar off, the name can't be scrolled into view either; a row of a plain list is
         // named as column 0.
         l->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
         l->addItem(LONG_NAME);
     },
     QStringLiteral(" cell 0,0"), QStringLiteral("cell cut without a tooltip")},
};

class ItemViewCheck : public ::testing::TestWithParam<ViewCase> {};

TEST_P(ItemViewCheck, ReportsWhatIsCutInCellsAndHeadings) {
    const ViewCase& c = GetParam();
    auto window = std::make_unique<QWidget>();
    window->resize(400, 300);
    c.build(window.get());
    window->show();
    // Item views put off part of their layout, and handling one event can post another. Several
    // rounds let the columns settle before they are measured.
    for (int i = 0; i < 3; ++i) QApplication::processEvents();

    const std::vector<LayoutProblem> problems = check_layout(window.get());
    if (c.reason.isEmpty()) {
        EXPECT_TRUE(problems.empty()) << describe_problems(problems).toStdString();
        return;
    }
    ASSERT_EQ(problems.size(), 1u) << describe_problems(problems).toStdString();
    // Gives, for example, "probe cell 0,0": the view's name followed by the place within it.
    EXPECT_EQ(problems.front().widget, QStringLiteral("probe") + c.where);
    EXPECT_TRUE(problems.front().reason.startsWith(c.reason)) << problems.front().reason.toStdString();
    EXPECT_FALSE(problems.front().text.isEmpty());
}

INSTANTIATE_TEST_SUITE_P(Views, ItemViewCheck, ::testing::ValuesIn(VIEW_CASES),
                         [](const auto& info) { return info.param.name; });

}  // namespace item_views

// The reasons found for the widget named "probe".
QStringList reasons_for_probe(const QWidget* window) {
    // The name must match exactly, so problems of a view's cells, such as "probe cell 0,0", and
    // those of other widgets are left out.
    QStringList out;
    for (const LayoutProblem& p : check_layout(window))
        if (p.widget == QStringLiteral("probe")) out << p.reason;
    return out;
}

// False for an empty list. Used where the widget may have other problems besides the one looked
// for.
bool any_starts_with(const QStringList& reasons, const QString& start) {
    for (const QString& r : reasons)
        if (r.startsWith(start)) return true;
    return false;
}

// A dialog whose scrolling body is wider than its view, and the same body in a screen (whose
// canvas may scroll sideways) and wrapped to the view.
TEST(LayoutCheckDialogs, BodyScrollingSidewaysIsReportedInADialogOnly) {
    // Builds the same content in each of the three windows, so that only the kind of window and
    // the "wide" flag differ.
    const auto build = [](QWidget* window, bool wide) {
        window->resize(300, 200);
        auto* area = new QScrollArea(window);
        area->setObjectName(QStringLiteral("probe"));
        area->setGeometry(0, 0, 300, 200);
        // The body follows the view's width, but never below its own minimum. With 600 set below
        // in a 300 wide view a horizontal bar appears; without it the wrapping label lets the body
        // fit.
        area->setWidgetResizable(true);
        auto* body = new QWidget;
        auto* l = new QLabel(LONG_NAME + LONG_NAME, body);
        l->setWordWrap(!wide);
        auto* box = new QVBoxLayout(body);
        box->addWidget(l);
        if (wide) body->setMinimumWidth(600);
        area->setWidget(body);
        window->show();
        QApplication::processEvents();
    };
    QDialog dialog;
    build(&dialog, true);
    EXPECT_TRUE(any_starts_with(reasons_for_probe(&dialog),
                                QStringLiteral("horizontal scroll bar in a dialog body")))
        << describe_problems(check_layout(&dialog)).toStdString();
    // A plain window, not a QDialog, with the same wide body: sideways scrolling is accepted
    // there.
    QWidget screen;
    build(&screen, true);
    EXPECT_TRUE(reasons_for_probe(&screen).isEmpty());
    QDialog wrapped;
    build(&wrapped, false);
    EXPECT_TRUE(reasons_for_probe(&wrapped).isEmpty())
        << describe_problems(check_layout(&wrapped)).toStdString();
}

// Texts drawn over each other are reported; labels whose boxes meet but whose texts do not
// are not.
TEST(LayoutCheckOverlaps, TextsDrawnOverEachOther) {
    QWidget window;
    window.resize(400, 200);
    QLabel* a = label(&window, QStringLiteral("依頼者"));
    a->setGeometry(10, 10, 200, 24);
    auto* b = new QLabel(QStringLiteral("山本"), &window);
    b->setObjectName(QStringLiteral("neighbour"));
    // Starts 20 pixels into the first label, within the width of its three characters, so the two
    // texts cross.
    b->setGeometry(30, 10, 100, 24);
    window.show();
    QApplication::processEvents();
    const QStringList over = reasons_for_probe(&window);
    // The test looks only at problems of "probe", so the overlap must be reported on the first
    // label, with the other named in the reason.
    ASSERT_EQ(over.size(), 1) << over.join(QLatin1Char('\n')).toStdString();
    EXPECT_TRUE(over.front().startsWith(QStringLiteral("overlaps neighbour \"山本\"")))
        << over.front().toStdString();

    // The boxes still share the 60 pixels from 150 to 210, so a check that compared boxes alone
    // would report this.
    b->setGeometry(150, 10, 100, 24);  // inside a's box, right of its text
    QApplication::processEvents();
    EXPECT_TRUE(reasons_for_probe(&window).isEmpty());
}

// A text area whose bottom line is covered, as its viewport covers it at 125 % or 150 %.
TEST(LayoutCheckFrames, FrameWithoutItsBottomLine) {
    QWidget window;
    window.resize(300, 200);
    auto* text = new QPlainTextEdit(&window);
    text->setObjectName(QStringLiteral("probe"));
    text->setGeometry(10, 10, 200, 80);
    window.show();
    QApplication::processEvents();
    // The untouched text area must pass first; otherwise the report below could come from the
    // frame itself and not from the cover.
    EXPECT_TRUE(reasons_for_probe(&window).isEmpty())
        << describe_problems(check_layout(&window)).toStdString();

    auto* cover = new QWidget(text);
    // A plain QWidget paints no background of its own, so without this the frame's line would show
    // through.
    cover->setAutoFillBackground(true);
    // Covers the two lowest rows, 78 and 79 of 80, for 180 of the 200 pixels. A stretch of the
    // line stays visible at the right, and the frame must be reported all the same.
    cover->setGeometry(0, text->height() - 2, text->width() - 20, 2);
    // A child added to a window already on screen stays hidden until it is shown itself.
    cover->show();
    QApplication::processEvents();
    const QStringList reasons = reasons_for_probe(&window);
    ASSERT_EQ(reasons.size(), 1);
    EXPECT_TRUE(reasons.front().startsWith(QStringLiteral("frame drawn without its bottom line")))
        << reasons.front().toStdString();
}

}  // namespace
