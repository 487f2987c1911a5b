// The rule every table and list shows its cells by: a cut cell has its whole text as tooltip, a
// file name is shortened in its middle, a right-to-left text at its own end; columns are at
// least their heading and their widest fixed-form value; columns that give way stay in view.
#include "ui/shell/cell_text.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QHeaderView>
#include <QTreeWidget>
#include <memory>
#include <numeric>

#include "support/app_font.h"
#include "support/layout_check.h"
#include "support/param_names.h"
#include "support/screenshots.h"

namespace varrow::testing {
namespace {

using ui::CellTextDelegate;

const QString LONG_NAME = QStringLiteral("経営企画本部事業戦略部第二グループ担当課長代理山本一郎太郎丸");
const QString ARABIC = QStringLiteral("عقد الخدمات الاستشارية للشركة العربية المتحدة للتجارة");

struct FormCase {
    std::string name;
    QString text;
    bool fixed;
};

void PrintTo(const FormCase& c, std::ostream* os) { print_case_name(c, os); }

const FormCase FORMS[] = {
    {"Date", QStringLiteral("2026-12-27"), true},
    {"DateAndTime", QStringLiteral("2026-12-27 10:30"), true},
    {"DateAndTimeWithSeconds", QStringLiteral("2026-12-27 10:30:05"), true},
    {"Time", QStringLiteral("9:05"), true},
    {"IsoTimestamp", QStringLiteral("2026-12-27T20:49:03.503000"), true},
    {"RequestNumber", QStringLiteral("VQ-2026-000123"), true},
    {"OverdueMarkBeforeADate", QStringLiteral("⚠ 2026-01-05"), true},
    {"Count", QStringLiteral("12"), true},
    {"Empty", QString(), false},
    {"RelativeDeadline", QStringLiteral("解消後 3 営業日以内"), false},
    {"Dash", QStringLiteral("—"), false},
    {"CapitalsWithoutHyphen", QStringLiteral("VQ2026"), false},
    {"DateWithWeekday", QStringLiteral("2026-12-27（月）"), false},
    {"Name", QStringLiteral("山本 一郎"), false},
    {"EndsInSeparator", QStringLiteral("2026-"), false},
    {"LetterBetweenDigits", QStringLiteral("2026-12-27X10:30"), false},
};

class FixedForm : public ::testing::TestWithParam<FormCase> {};

TEST_P(FixedForm, TellsValuesReadWholeFromText) {
    EXPECT_EQ(ui::is_fixed_form(GetParam().text), GetParam().fixed) << GetParam().text.toStdString();
}

INSTANTIATE_TEST_SUITE_P(Texts, FixedForm, ::testing::ValuesIn(FORMS),
                         [](const auto& info) { return info.param.name; });

// The delegate's option for a cell, as it draws it.
class OptionOf : public CellTextDelegate {
  public:
    using CellTextDelegate::initStyleOption;
};

// A list of two columns, 120 and 160 wide, shown in a window of its own.
std::unique_ptr<QTreeWidget> shown_list(const QStringList& row, bool rule = true) {
    auto t = std::make_unique<QTreeWidget>();
    t->setRootIsDecorated(false);
    t->setHeaderLabels({QStringLiteral("名前"), QStringLiteral("ファイル")});
    t->header()->setStretchLastSection(false);
    if (rule) ui::show_cells_whole(t.get());
    t->setColumnWidth(0, 120);
    t->setColumnWidth(1, 160);
    new QTreeWidgetItem(t.get(), row);
    t->resize(400, 200);
    t->show();
    for (int i = 0; i < 3; ++i) QApplication::processEvents();
    return t;
}

// The tooltip shown when the pointer rests on the cell of the first row; empty when none shows.
QString tooltip_at(QTreeWidget* t, int column) {
    return test::layout_detail::tooltip_of_cell(t, t->model()->index(0, column));
}

class CellText : public ::testing::TestWithParam<QString> {};

TEST_P(CellText, ACutCellShowsItsWholeTextAsTooltipAndAWholeOneNone) {
    ScopedAppFont font(GetParam());
    auto t = shown_list({LONG_NAME, QStringLiteral("a.docx")});
    EXPECT_EQ(tooltip_at(t.get(), 0), LONG_NAME);
    EXPECT_TRUE(tooltip_at(t.get(), 1).isEmpty());
    // A cell's own tooltip stands.
    t->topLevelItem(0)->setToolTip(1, QStringLiteral("全文"));
    EXPECT_EQ(tooltip_at(t.get(), 1), QStringLiteral("全文"));
    // Without the rule the cut cell has none: what the rule mends.
    auto plain = shown_list({LONG_NAME, QStringLiteral("a.docx")}, false);
    EXPECT_TRUE(tooltip_at(plain.get(), 0).isEmpty());
}

TEST_P(CellText, ATextThatLooksLikeMarkupShowsAsWritten) {
    ScopedAppFont font(GetParam());
    const QString markup = QStringLiteral("<b>") + LONG_NAME + QStringLiteral("</b>");
    auto t = shown_list({markup, QString()});
    const QString tip = tooltip_at(t.get(), 0);
    EXPECT_TRUE(tip.contains(QStringLiteral("&lt;b&gt;"))) << tip.toStdString();
}

TEST_P(CellText, FileNamesGiveWayInTheirMiddleOtherTextsAtTheirEnd) {
    ScopedAppFont font(GetParam());
    auto t = shown_list({LONG_NAME, LONG_NAME + QStringLiteral(".docx")});
    OptionOf delegate;
    delegate.set_file_name_column(1);
    QStyleOptionViewItem opt;
    opt.initFrom(t.get());
    delegate.initStyleOption(&opt, t->model()->index(0, 1));
    EXPECT_EQ(opt.textElideMode, Qt::ElideMiddle);
    EXPECT_EQ(opt.direction, Qt::LeftToRight);
    // A file name in a right-to-left script too: it keeps the screen's direction.
    t->topLevelItem(0)->setText(1, ARABIC + QStringLiteral(".docx"));
    delegate.initStyleOption(&opt, t->model()->index(0, 1));
    EXPECT_EQ(opt.textElideMode, Qt::ElideMiddle);
    EXPECT_EQ(opt.direction, Qt::LeftToRight);
    delegate.initStyleOption(&opt, t->model()->index(0, 0));
    EXPECT_EQ(opt.textElideMode, Qt::ElideRight);
    // The shown file name keeps its extension.
    const QString shown = opt.fontMetrics.elidedText(LONG_NAME + QStringLiteral(".docx"), Qt::ElideMiddle, 150);
    EXPECT_TRUE(shown.endsWith(QStringLiteral(".docx"))) << shown.toStdString();
}

// A right-to-left text is laid out right to left, so its "…" falls at its own end, on the left;
// it keeps its column's side.
TEST_P(CellText, RightToLeftTextIsShortenedAtItsOwnEnd) {
    ScopedAppFont font(GetParam());
    auto t = shown_list({ARABIC, QStringLiteral("x")});
    OptionOf delegate;
    QStyleOptionViewItem opt;
    opt.initFrom(t.get());
    opt.rect = t->visualRect(t->model()->index(0, 0));
    delegate.initStyleOption(&opt, t->model()->index(0, 0));
    EXPECT_EQ(opt.direction, Qt::RightToLeft);
    EXPECT_EQ(opt.textElideMode, Qt::ElideRight);
    EXPECT_TRUE(opt.displayAlignment & Qt::AlignAbsolute);
    EXPECT_TRUE(opt.displayAlignment & Qt::AlignLeft);
    EXPECT_TRUE(delegate.elides(opt, t->model()->index(0, 0)));
    EXPECT_EQ(tooltip_at(t.get(), 0), ARABIC);
    if (!shots_dir().isEmpty()) {
        // For review: Arabic, a file name mixing scripts, and Japanese, each cut in its column.
        QTreeWidget shown;
        shown.setRootIsDecorated(false);
        shown.setHeaderLabels({QStringLiteral("名前"), QStringLiteral("ファイル")});
        ui::show_cells_whole(&shown)->set_file_name_column(1);
        shown.setColumnWidth(0, 200);
        new QTreeWidgetItem(&shown, {ARABIC, QStringLiteral("عقد_계약서_Zoë_Brontë_最終版_🙂_final_version.docx")});
        new QTreeWidgetItem(&shown, {LONG_NAME, LONG_NAME + QStringLiteral(".docx")});
        shown.resize(480, 120);
        shot_of_case(&shown, QStringLiteral("cell-text"), QStringLiteral("right-to-left"), GetParam());
    }
}

// A date column made narrower than its value, and a column narrower than its heading, are
// raised to them once the rows are in, in the view's font.
TEST_P(CellText, ColumnsAreRaisedToTheirHeadingAndWidestFixedFormValue) {
    ScopedAppFont font(GetParam());
    QTreeWidget t;
    t.setRootIsDecorated(false);
    t.setHeaderLabels({QStringLiteral("最終ログイン"), QStringLiteral("instance.status")});
    t.header()->setStretchLastSection(false);
    ui::show_cells_whole(&t);
    t.setColumnWidth(0, 40);
    t.setColumnWidth(1, 30);
    t.resize(500, 200);
    t.show();
    for (const char* when : {"2026-12-27 10:30", "2026-01-01 08:08"})
        new QTreeWidgetItem(&t, {QString::fromLatin1(when), QStringLiteral("in_progress")});
    for (int i = 0; i < 3; ++i) QApplication::processEvents();
    const int date = t.fontMetrics().horizontalAdvance(QStringLiteral("2026-12-27 10:30"));
    EXPECT_GT(t.columnWidth(0), date);
    EXPECT_GE(t.columnWidth(0), static_cast<QAbstractItemView&>(t).sizeHintForColumn(0));
    EXPECT_GE(t.columnWidth(1), t.header()->sectionSizeHint(1));
    // A bigger font raises them again.
    QFont big = t.font();
    big.setPointSize(big.pointSize() * 2);
    t.setFont(big);
    for (int i = 0; i < 3; ++i) QApplication::processEvents();
    EXPECT_GE(t.columnWidth(0), static_cast<QAbstractItemView&>(t).sizeHintForColumn(0));
}

INSTANTIATE_TEST_SUITE_P(Fonts, CellText, ::testing::ValuesIn(screen_font_families()),
                         [](const auto& info) { return font_case_name(info.param); });

struct RoomCase {
    std::string name;
    int width;  // the list's width
};

void PrintTo(const RoomCase& c, std::ostream* os) { print_case_name(c, os); }

class GiveWay : public ::testing::TestWithParam<std::tuple<RoomCase, QString>> {};

// Five columns wanting 660 px, the last taking the rest: in any room every column is in view
// and none is below its heading or its widest time; with room enough the first four keep
// their widths and the last takes what is left.
TEST_P(GiveWay, EveryColumnStaysInViewAndNoneGoesBelowItsFloor) {
    const auto& [room, family] = GetParam();
    ScopedAppFont font(family);
    QTreeWidget t;
    t.setRootIsDecorated(false);
    t.setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    t.setHeaderLabels({QStringLiteral("日時"), QStringLiteral("変更前"), QStringLiteral("変更後"),
                       QStringLiteral("操作者"), QStringLiteral("コメント（概要）")});
    ui::show_cells_whole(&t, false);
    const std::vector<int> wanted{140, 120, 120, 80, 200};
    ui::give_way_columns(&t, wanted, 4);
    new QTreeWidgetItem(&t, {QStringLiteral("2026-12-01 10:11"), QStringLiteral("確認中（追加情報待ち）"),
                             QStringLiteral("受付"), QString(60, QLatin1Char('M')), LONG_NAME});
    t.resize(room.width, 200);
    t.show();
    for (int i = 0; i < 3; ++i) QApplication::processEvents();
    int total = 0;
    for (int c = 0; c < 5; ++c) {
        total += t.columnWidth(c);
        EXPECT_GE(t.columnWidth(c), t.header()->sectionSizeHint(c)) << c;
    }
    EXPECT_GE(t.columnWidth(0), static_cast<QAbstractItemView&>(t).sizeHintForColumn(0));
    EXPECT_LE(total, t.viewport()->width());
    const int want = std::accumulate(wanted.begin(), wanted.end(), 0);
    if (t.viewport()->width() >= want) {
        for (int c = 0; c < 4; ++c) EXPECT_EQ(t.columnWidth(c), wanted[static_cast<size_t>(c)]) << c;
        EXPECT_EQ(total, t.viewport()->width()) << "the comment takes the rest";
    } else {
        EXPECT_GE(total, t.viewport()->width() - 1) << "the room is used";
    }
}

const RoomCase ROOMS[] = {{"Narrow", 430}, {"Middle", 548}, {"Wide", 646}, {"Wider", 900}};

INSTANTIATE_TEST_SUITE_P(Rooms, GiveWay,
                         ::testing::Combine(::testing::ValuesIn(ROOMS),
                                            ::testing::ValuesIn(screen_font_families())),
                         CaseAndFontName());

}  // namespace
}  // namespace varrow::testing
