// The login card and every step of the setup wizard at the default 1100×700, in either font,
// filled with the longest texts users write: the layout check finds nothing cut.
#include <gtest/gtest.h>

#include <QApplication>
#include <QLabel>
#include <QTest>
#include <functional>
#include <tuple>

#include "entry_fixture.h"
#include "support/app_font.h"
#include "support/layout_check.h"
#include "support/long_texts.h"
#include "support/param_names.h"
#include "support/screenshots.h"
#include "ui/shell/app.h"
#include "ui/shell/guarded_entry.h"
#include "ui/shell/login_frame.h"
#include "ui/shell/setup_wizard_frame.h"

namespace varrow::testing {
namespace {

namespace lt = long_texts;

// The shown texts of the wizard's error band that users' input can lengthen.
QString taken_login_message() {
    return QStringLiteral("ログインID「%1」は既に使用されています。別のIDを指定してください。")
        .arg(lt::LOGIN_ID);
}

// One screen state to check. The company name goes into the configuration before the window is
// built, and show runs once the window is visible; the name labels the test and its screenshot.
struct EntryCase {
    std::string name;
    QString company;                         // the configuration's company name
    std::function<void(ui::App&)> show;      // shows and fills the screen
};

// GoogleTest finds this by argument lookup, so it has to stay in the namespace of EntryCase.
// Without it a failing case would be printed as raw bytes.
void PrintTo(const EntryCase& c, std::ostream* os) { print_case_name(c, os); }

void login(ui::App& app) { app.show_login(); }

// Jumps straight to a step without filling in the earlier ones. The result is null when the
// current frame is not the wizard, so callers test it before touching a field.
ui::SetupFrame* wizard_at(ui::App& app, int step) {
    app.show_setup();
    auto* w = qobject_cast<ui::SetupFrame*>(app.current_frame());
    if (w) w->_show_step(step);
    return w;
}

const EntryCase CASES[] = {
    {"LoginWithoutCompany", QString(), login},
    {"LoginWithCompanyOf200", lt::company(), login},
    {"LoginWithLatinCompanyOf200", lt::company_latin(), login},
    {"LoginRefused", lt::company(),
     [](ui::App& app) {
         app.show_login();
         auto* f = qobject_cast<ui::LoginFrame*>(app.current_frame());
         // The refusal is put into the band directly, so the case needs no account and no failed
         // sign-ins.
         if (f) f->_set_error(QStringLiteral("アカウントがロックされています。しばらく時間を置いて"
                                             "から再度お試しください。"));
     }},
    {"WizardStorage", QString(),
     [](ui::App& app) {
         ui::SetupFrame* w = wizard_at(app, 1);
         if (!w) return;
         // The long path fills the entry and the band at once, so the check sees both at their
         // longest together.
         w->general_entry()->setText(QStringLiteral("/srv/share/") + lt::title_latin());
         w->_set_error(QStringLiteral("一般案件フォルダに書き込めません: /srv/share/") +
                       lt::title_latin());
     }},
    {"WizardCompany", QString(),
     [](ui::App& app) {
         ui::SetupFrame* w = wizard_at(app, 2);
         if (w) w->company_entry()->setText(lt::company());
     }},
    {"WizardDepartments", QString(),
     [](ui::App& app) {
         ui::SetupFrame* w = wizard_at(app, 3);
         if (!w) return;
         w->_add_dept_checkbox(QStringLiteral("long_1"), lt::DEPARTMENT, true);
         w->_add_dept_checkbox(QStringLiteral("long_2"), lt::sized(lt::DEPARTMENT, 39), false);
     }},
    {"WizardAdministrator", QString(),
     [](ui::App& app) {
         ui::SetupFrame* w = wizard_at(app, 4);
         if (!w) return;
         w->display_name_entry()->setText(lt::DISPLAY_NAME);
         w->login_id_entry()->setText(lt::LOGIN_ID);
         w->_set_error(taken_login_message());
     }},
};

class EntryLayout : public EntryDbTest,
                    public ::testing::WithParamInterface<std::tuple<EntryCase, QString>> {};

TEST_P(EntryLayout, NothingIsCut) {
    const auto& [c, family] = GetParam();
    ScopedAppFont font(family);
    // Has to precede the App, which builds its screens from this configuration.
    cfg.company_name = c.company;
    ui::App app(cfg, false);
    app.resize(1100, 700);
    app.show();
    c.show(app);
    // Qt posts layout requests as events, and handling one can post another. Several rounds let
    // wrapped labels and their parents settle before anything is measured.
    for (int i = 0; i < 3; ++i) QApplication::processEvents();
    ASSERT_NE(app.current_frame(), nullptr);
    const auto problems = test::check_layout(&app);
    EXPECT_TRUE(problems.empty()) << test::describe_problems(problems).toStdString();
    // Reached even when the layout expectation fails, since EXPECT does not leave the test, so a
    // picture of the faulty screen is taken too.
    shot_of_case(&app, QStringLiteral("entry"), QString::fromStdString(c.name), family);
}

// Runs the eight cases once per font family; CaseAndFontName builds the test name from both parts.
INSTANTIATE_TEST_SUITE_P(Screens, EntryLayout,
                         ::testing::Combine(::testing::ValuesIn(CASES),
                                            ::testing::ValuesIn(screen_font_families())), CaseAndFontName());

// The company name is shown whole, centred, on as many lines as it needs, as written.
TEST_F(EntryDbTest, LoginCardWrapsTheWholeCompanyNameCentred) {
    // The third name contains markup and an ampersand; both must appear literally, which is why
    // the label's format has to be plain text.
    for (const QString& name : {lt::company(), lt::company_latin(), QStringLiteral("<b>A&B</b>")}) {
        SCOPED_TRACE(name.toStdString());
        cfg.company_name = name;
        ui::App app(cfg, false);
        app.resize(1100, 700);
        app.show();
        // No user is stored here, and an App without users opens on the setup wizard, so the login
        // card is asked for explicitly.
        app.show_login();
        QApplication::processEvents();
        auto* label = app.current_frame()->findChild<QLabel*>("company_name");
        ASSERT_NE(label, nullptr);
        EXPECT_EQ(label->text(), name);
        EXPECT_EQ(label->textFormat(), Qt::PlainText);
        EXPECT_TRUE(label->alignment() & Qt::AlignHCenter);
        const int line = label->fontMetrics().height();
        // Applies to the two 200-character names; the short markup name fits on fewer lines.
        if (name.size() == 200) EXPECT_GE(label->height(), 4 * line);
        auto* product = app.current_frame()->findChild<QLabel*>("product_name");
        ASSERT_NE(product, nullptr);
        // y + height - 1 is the label's last pixel row. A label at 40 with height 80 ends on row
        // 119, so the product name may start at 120 but not overlap.
        EXPECT_GT(product->y(), label->y() + label->height() - 1);
    }
}

}  // namespace
}  // namespace varrow::testing
