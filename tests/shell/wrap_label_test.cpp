// A wrap label asks for no more than its text needs and its wrap length allow, lets its layout
// give it less, and then takes the lines it needs at that width — also for a pasted address
// with no blank, which it breaks inside the word.
#include "ui/shell/wrap_label.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QGridLayout>
#include <QLabel>
#include <QWidget>

#include "support/layout_check.h"

namespace {

using varrow::ui::WrapLabel;

const QString LONG_TEXT = QString(6, QChar(0x3042)).repeated(20);  // 120 wide characters
const QString PASTED =
    QStringLiteral("https://contracts.example.co.jp/") + QString(120, QLatin1Char('a'));

TEST(WrapLabel, AsksForItsTextUpToTheWrapLength) {
    WrapLabel short_text(nullptr, 480);
    short_text.setText(QStringLiteral("はい"));
    EXPECT_EQ(short_text.sizeHint().width(),
              short_text.fontMetrics().horizontalAdvance(QStringLiteral("はい")));
    WrapLabel long_text(nullptr, 480);
    long_text.setText(LONG_TEXT);
    EXPECT_EQ(long_text.sizeHint().width(), 480);
    // A few characters wide at least; narrower, it takes more lines.
    EXPECT_LT(long_text.minimumSizeHint().width(), 100);
    EXPECT_GT(long_text.heightForWidth(200), long_text.heightForWidth(400));
    // Wider than its wrap length it still wraps at the wrap length.
    EXPECT_EQ(long_text.heightForWidth(900), long_text.heightForWidth(480));
}

TEST(WrapLabel, BreaksAPastedAddressInsideTheWord) {
    WrapLabel l(nullptr, 300);
    l.setText(PASTED);
    const QSize s = l.text_size(200);
    EXPECT_LE(s.width(), 200);
    EXPECT_GE(s.height(), 3 * l.fontMetrics().height());
    EXPECT_LT(l.minimumSizeHint().width(), 100);
}

// In the value column of a form that starts far in, wrap labels of the whole canvas's wrap length
// leave the window as narrow as its labels allow, and nothing is cut.
TEST(WrapLabel, ValueColumnFitsAWindowNarrowerThanTheWrapLength) {
    QWidget window;
    auto* grid = new QGridLayout(&window);
    for (const QString& text : {LONG_TEXT, PASTED}) {
        auto* key = new QLabel(QStringLiteral("外部締切日の項目名:"));
        key->setMinimumWidth(200);
        auto* value = new WrapLabel(nullptr, 1000);
        value->setText(text);
        const int row = grid->rowCount();
        grid->addWidget(key, row, 0);
        grid->addWidget(value, row, 1);
    }
    EXPECT_LT(window.minimumSizeHint().width(), 420);
    window.resize(500, window.heightForWidth(500));
    window.show();
    QApplication::processEvents();
    const auto problems = varrow::test::check_layout(&window);
    EXPECT_TRUE(problems.empty()) << varrow::test::describe_problems(problems).toStdString();
}

}  // namespace
