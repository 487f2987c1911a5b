// The legal home's list at the default 1100×700: request numbers, the new-file mark and the
// return flag show whole in either font; the columns that stretch take the room beyond.
#include <gtest/gtest.h>

#include <QHeaderView>
#include <QTableView>

#include "home_fixture.h"
#include "support/app_font.h"
#include "support/qt_print.h"
#include "support/screenshots.h"
#include "ui/home/case_table.h"
#include "ui/home/home_frames.h"
#include "ui/home/inline_list.h"
#include "ui/shell/app.h"

namespace varrow::testing {
namespace {

// Opens the application window as a legal user over a seeded case list and measures the columns
// whose fits_text is set, once per font family supplied by the instantiation at the end. The cases
// are stored before the window is built and the user's session starts, and pending events run
// before measuring so that the layout has settled. Each measured column must be at least as wide
// as its widest cell, its own set width and its heading.
class ListColumns : public HomeDbTest, public ::testing::WithParamInterface<QString> {};

TEST_P(ListColumns, IdentifiersAndFixedLabelsShowWhole) {
    ScopedAppFont font(GetParam());
    Case c{QStringLiteral("VQ-2026-000108"), intake::Status::IN_REVIEW};
    c.unread = true;
    c.updated_order = 100;  // first in the list
    add_case(c);
    add_history(c.number, intake::Status::REQUESTER_WAITING, intake::Status::IN_REVIEW,
                QStringLiteral("revised_file"));
    // The number is padded to six digits, so these run from VQ-2026-000100 to VQ-2026-000107, just
    // below the case added above.
    for (int n = 100; n < 108; ++n)
        add_case({QStringLiteral("VQ-2026-%1").arg(n, 6, 10, QLatin1Char('0')),
                  intake::Status::RECEIVED, QString(40, QChar(u'件'))});
    ui::App app(cfg, false);
    app.resize(1100, 700);
    const access::UserSession s = add_user("legal1", "法務 一郎", {{"legal", std::nullopt}});
    access::set_current_session(s);
    app.after_login(s);
    app.show();
    auto* home = dynamic_cast<ui::CardHomeFrame*>(app.current_frame());
    ASSERT_NE(home, nullptr);
    QApplication::processEvents();
    QTableView* view = home->list()->findChild<QTableView*>();
    ASSERT_NE(view, nullptr);
    const auto& cols = home->list()->model()->columns();
    bool flag_seen = false;
    for (int i = 0; i < static_cast<int>(cols.size()); ++i) {
        if (!cols[i].fits_text) continue;
        // Qt's own measure of the widest cell, margins included.
        EXPECT_GE(view->columnWidth(i), static_cast<QAbstractItemView*>(view)->sizeHintForColumn(i)) << cols[i].id.toStdString();
        EXPECT_GE(view->columnWidth(i), cols[i].width) << cols[i].id.toStdString();
        // Checked apart from the cells because sizeHintForColumn does not count the header.
        EXPECT_GE(view->columnWidth(i), view->horizontalHeader()->sectionSizeHint(i))
            << "heading of " << cols[i].id.toStdString();
        for (const auto& r : home->list()->model()->rows())
            flag_seen |= cols[i].id == "flag" && r.values[i].startsWith("再送あり");
    }
    // Also fails if the flag column loses fits_text, because the loop skips such columns before it
    // reads their rows. Without the flag text present, the width checks would prove nothing about
    // it.
    EXPECT_TRUE(flag_seen);
    if (!shots_dir().isEmpty())
        save_shot(&app, QStringLiteral("legal-home-list-1100x700-%1.png")
                            .arg(QString::fromStdString(font_case_name(GetParam()))));
}

INSTANTIATE_TEST_SUITE_P(Fonts, ListColumns, ::testing::ValuesIn(screen_font_families()),
                         [](const auto& info) { return font_case_name(info.param); });

}  // namespace
}  // namespace varrow::testing
