// The card's widgets offscreen: what build_rich_card builds for each role, that the widgets
// follow the model, and the window that scrolls.
#include "ui/risk/risk_card_widget.h"

#include <gtest/gtest.h>

#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QTest>
#include <QVBoxLayout>

#include "engine/layer3_rules/gateway_runtime.h"
#include "risk_card_fixture.h"
#include "support/fake_desktop_services.h"
#include "support/fake_prompter.h"

using namespace varrow;
using namespace varrow::ui::risk;
using util::Json;
using varrow::testing::CHK_DATA;
using varrow::testing::sample_result;

namespace {

// Adds lookup by object name on top of the shared risk card fixture. host serves as the parent in
// the tests that need a single card; a card built there is its child and is destroyed with it.
class RiskCardWidgetTest : public varrow::testing::RiskCardTest {
  protected:
    // Searches all descendants, not just direct children, and returns the first match. The check
    // is non-fatal because an ASSERT needs a function returning void, so a miss is reported by
    // name and the caller still gets the null pointer.
    template <typename T = QWidget>
    T* find(QWidget* in, const QString& name) {
        T* w = in->findChild<T*>(name);
        EXPECT_NE(w, nullptr) << name;
        return w;
    }
    // Falls back to an empty string when the label is missing, so the comparison in the test fails
    // as well instead of dereferencing null.
    QString text(QWidget* in, const QString& name) {
        auto* l = find<QLabel>(in, name);
        return l ? l->text() : QString();
    }
    QWidget host;
};

TEST_F(RiskCardWidgetTest, NothingIsBuiltFromDataThatIsNoNonEmptyMap) {
    // A null, an empty map, a non-empty array and a JSON string that merely holds the characters
    // {}: the last one is not parsed, so it counts as text and not as a map.
    for (const Json& bad : {Json(), Json::object(), Json::array({1}), Json("{}")}) {
        EXPECT_EQ(build_rich_card(&host, bad, CASE, "sales"), nullptr) << bad.dump();
        // A refusal has to come before the first widget is created. The same host is used for all
        // four inputs, so anything left behind would also show up in the later rounds.
        EXPECT_TRUE(host.findChildren<QWidget*>().isEmpty());
    }
}

TEST_F(RiskCardWidgetTest, ControlsPerRoleAndPlainText) {
    Json r = sample_result();
    // Markup in the data tells plain text from rich text: a label that interpreted it would drop
    // the tags and show bold characters.
    r["detected_tag_details"][0]["label"] = "<b>太字</b>";
    // Each card fills the layout of its parent, so the two roles get separate hosts.
    QWidget sales_host, legal_host;
    RiskCardFrame* sales = build_rich_card(&sales_host, r, CASE, "sales");
    RiskCardFrame* legal = build_rich_card(&legal_host, r, CASE, "legal");
    ASSERT_TRUE(sales && legal);
    EXPECT_EQ(sales_host.layout()->indexOf(sales), 0);  // it fills its parent
    EXPECT_NE(sales->findChild<QPushButton*>("salesSave"), nullptr);
    EXPECT_EQ(sales->findChild<QPushButton*>("verdict_accepted"), nullptr);
    EXPECT_EQ(legal->findChild<QPushButton*>("salesSave"), nullptr);
    // Every check block reuses the same object names, so the number of matches is the number of
    // blocks: three checks in the sample give three reject buttons and three comment fields.
    EXPECT_EQ(legal->findChildren<QPushButton*>("verdict_rejected").size(), 3);
    EXPECT_EQ(legal->findChildren<QLineEdit*>("legalComment").size(), 3);
    for (QLabel* l : sales->findChildren<QLabel*>())
        EXPECT_EQ(l->textFormat(), Qt::PlainText) << l->text();
    // The format check above would also pass if the label had been left out, so one label must
    // carry the whole line with its tags intact.
    bool shown_literally = false;
    for (QLabel* l : sales->findChildren<QLabel*>())
        shown_literally |= l->text() == "  • <b>太字</b> (data_handling)";
    EXPECT_TRUE(shown_literally);
}

TEST_F(RiskCardWidgetTest, TickSaveAndEvidenceUpdateTheCard) {
    varrow::testing::FakePrompter prompter;
    varrow::testing::FakeDesktopServices desktop;
    QStringList saved;
    // The callback collects what the card announces; it is compared at the end, so an extra
    // announcement from the tick or the file choice would fail the test too.
    RiskCardFrame* card = build_rich_card(&host, sample_result(), CASE, "sales", {},
                                          [&](const QString& v) { saved << v; });
    ASSERT_NE(card, nullptr);
    // Names such as tick and comment repeat in each block, so the lookups below start from the
    // first block and not from the card.
    QWidget* block = find(card, "riskCheck0");
    // Ticking alone has to move the header and the projection, before anything is saved.
    find<QCheckBox>(block, "tick")->setChecked(true);
    EXPECT_EQ(text(card, "riskHeaderScore"), "ORANGE（要注意）   52点");
    EXPECT_EQ(text(card, "riskProjection"), "営業見込み: 52点 → ORANGE（要注意）");

    // The answer is queued before the click, because the file prompt is asked for and answered
    // while the click is being handled.
    prompter.files.push_back(source_file("p/見積書.xlsx", "x"));
    QTest::mouseClick(find<QPushButton>(block, "chooseFile"), Qt::LeftButton);
    EXPECT_EQ(prompter.last().title, "証憑ファイルを選択");
    EXPECT_EQ(text(block, "evidence"), "証憑: 見積書.xlsx");
    QTest::mouseClick(find<QLabel>(block, "evidence"), Qt::LeftButton);
    ASSERT_EQ(desktop.opened_paths.size(), 1);
    // The path opened lies in the evidence folder of this check, not in the folder p the file was
    // picked from.
    EXPECT_TRUE(desktop.opened_paths[0].endsWith("/evidence/" + CHK_DATA + "/見積書.xlsx"));

    find<QLineEdit>(block, "comment")->setText("済み");
    QTest::mouseClick(find<QPushButton>(card, "salesSave"), Qt::LeftButton);
    EXPECT_EQ(text(card, "salesMessage"), "保存しました");
    EXPECT_EQ(saved, QStringList{"sales_saved"});
    EXPECT_EQ(stored(CHK_DATA, "sales_comment"), "済み");
}

TEST_F(RiskCardWidgetTest, VerdictButtonsShowTheirOutcome) {
    login({"legal"});
    RiskCardFrame* card = build_rich_card(&host, sample_result(), CASE, "legal");
    ASSERT_NE(card, nullptr);
    QWidget* block = find(card, "riskCheck0");
    QTest::mouseClick(find<QPushButton>(block, "verdict_accepted"), Qt::LeftButton);
    // The refusal is shown in the block's own message label, and the card stays usable for the
    // second attempt.
    EXPECT_EQ(text(block, "legalMessage"), "保存失敗");  // nothing declared yet
    // The declaration goes straight to the engine while the card is already built, so the next
    // click has to work from the stored state and not from what was read at construction.
    ASSERT_TRUE(engine::save_sales_actions(CASE, {{CHK_DATA, "done_declared"}}));
    find<QLineEdit>(block, "legalComment")->setText("証憑不足");
    QTest::mouseClick(find<QPushButton>(block, "verdict_need_more_evidence"), Qt::LeftButton);
    EXPECT_EQ(text(block, "legalMessage"),
              "要追加証憑として保存しました / 現時点ではスコア反映なし");
    EXPECT_EQ(text(block, "badge"), "[要追加証憑]");
    EXPECT_EQ(text(block, "legalNote"), "法務コメント: 証憑不足");
}

TEST_F(RiskCardWidgetTest, WindowScrollsTheCardAndShowsANoticeForBadData) {
    QWidget master;
    Json r = sample_result();
    // Extra points make the content taller than the window, which the scroll assertion below
    // depends on.
    for (int i = 0; i < 6; ++i) r["summary"]["risk_points"].push_back("追加のリスクポイント");
    // Asks of several lengths, so some wrap to more lines at their width than the column's.
    for (int n : {40, 46, 52, 85, 95, 105, 130}) {
        // Taken as a copy, because push_back on the same array may reallocate and would invalidate
        // a reference. Entry 0 keeps its own text, since the new ones are appended.
        Json a = r["decision_support"]["next_actions"][0];
        a["ask"] = QString(n, QChar(0x6761)).toStdString();
        r["decision_support"]["next_actions"].push_back(a);
    }
    RiskCardWindow* w = open_gateway_card_toplevel(&master, r, text::WINDOW_TITLE, CASE, "legal");
    ASSERT_NE(w->card(), nullptr);
    EXPECT_EQ(w->size(), QSize(640, 720));
    EXPECT_EQ(w->windowTitle(), "Harnox 診断カード");
    auto* scroll = find<QScrollArea>(w, "riskCardScroll");
    // Geometry is settled by queued layout events; until they run, the scroll range and the label
    // heights say nothing.
    QApplication::processEvents();
    // The vertical bar has to be needed here, because it takes width from the viewport and so
    // makes the width checks below the harder case.
    ASSERT_GT(scroll->verticalScrollBar()->maximum(), 0);
    // The card fits the area's width, so nothing is cut off at the right, and every wrapped
    // text gets the height of its lines.
    EXPECT_LE(w->card()->minimumSizeHint().width(), scroll->viewport()->width());
    EXPECT_LE(w->card()->width(), scroll->viewport()->width());
    // Hidden labels are skipped, as layouts give them no place. For the rest, heightForWidth tells
    // how tall the text is once wrapped at the width the label really got.
    for (QLabel* l : w->card()->findChildren<QLabel*>())
        if (l->wordWrap() && l->isVisible())
            EXPECT_GE(l->height(), l->heightForWidth(l->width())) << l->text();
    w->close();

    // An empty map yields a window with a notice and a null card, so callers have to test card()
    // before using it.
    RiskCardWindow* bad = open_gateway_card_toplevel(&master, Json::object());
    EXPECT_EQ(bad->card(), nullptr);
    EXPECT_EQ(text(bad, "riskCardNotice"),
              "診断結果データを表示できませんでした。\nデータ形式が不正か、情報が不足しています。");
    bad->close();
}

}  // namespace
