// The case screen at the default 1100×700 with long stored texts: an 80-character file name, a
// 300-character title and counterparty, eight history rows and a workflow step with a long
// name. Texts give way; every fixed field and button stays in the pane, in either font.
#include <QHeaderView>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QSplitter>
#include <QTextDocument>
#include <QTreeWidget>

#include "case_fixture.h"
#include "support/app_font.h"
#include "support/qt_print.h"
#include "support/screenshots.h"
#include "ui/case/file_row_widget.h"
#include "ui/shell/give_way_label.h"

namespace varrow::testing {
namespace {

const QString LONG_NAME =
    QStringLiteral("2026年度_業務委託基本契約書_株式会社テストホールディングス_最終確認版_法務レビュー反映済_v12.docx");
const QString LONG_STEP = QStringLiteral("法務部門による契約条項の詳細確認と修正案の作成（第二次）");

QString long_title() {
    QString t;
    while (t.size() < 300) t += QStringLiteral("業務委託基本契約の締結に関する依頼、");
    return t.left(300);
}

class DetailFit : public CaseScreenTest, public ::testing::WithParamInterface<QString> {
  protected:
    // A workflow case with the long texts and eight history rows.
    QString long_case() {
        attach_default_flow();
        const QString no = register_case(long_title(), LONG_NAME);
        intake::with_retry(cfg, [&](intake::Connection& db) {
            util::exec(db, QStringLiteral("UPDATE requests SET counterparty = ? WHERE request_id = ?"),
                       QString(120, QChar(u'株')), no);
            util::exec(db, QStringLiteral("UPDATE workflow_steps SET step_name = ?"), LONG_STEP);
        });
        const int have = static_cast<int>(intake::StatusRepo::list_by_request(cfg, no).size());
        for (int i = have; i < 8; ++i) {
            intake::StatusEntry e;
            e.request_id = no;
            e.old_status = QString(i % 2 ? "IN_REVIEW" : "RECEIVED");
            e.new_status = QString(i % 2 ? "RECEIVED" : "IN_REVIEW");
            e.changed_by = "法務 一郎";
            e.comment = QString("確認コメント %1 — 第%1条の表現を調整しました。").arg(i + 1).repeated(3);
            intake::StatusRepo::insert(cfg, e);
        }
        EXPECT_EQ(intake::StatusRepo::list_by_request(cfg, no).size(), 8u);
        return no;
    }

    // The widget lies within the viewport from left to right.
    static void expect_in_view(QWidget* w, QWidget* viewport, const char* what) {
        ASSERT_NE(w, nullptr) << what;
        const QRect r(w->mapTo(viewport, QPoint(0, 0)), w->size());
        EXPECT_GE(r.left(), 0) << what;
        EXPECT_LE(r.right(), viewport->width() - 1)
            << what << ": right edge " << r.right() << " of " << viewport->width();
    }

    // Everything of the left column stays inside the pane; file rows keep their fields.
    void expect_column_fits(ui::DetailFrame* f) {
        auto* canvas = child<QScrollArea>(f, "detail_left_canvas");
        QWidget* vp = canvas->viewport();
        EXPECT_LE(canvas->widget()->width(), vp->width());
        expect_in_view(child<QPushButton>(f, "detail_open_folder"), vp, "案件フォルダを開く");
        const auto rows = f->findChildren<ui::FileRowWidget*>("file_row");
        ASSERT_FALSE(rows.isEmpty());
        bool saw_long = false;
        for (ui::FileRowWidget* r : rows) {
            expect_in_view(r, vp, "file row");
            expect_in_view(r->open_button(), vp, "開く");
            if (r->fields().front().text != LONG_NAME) continue;
            saw_long = true;
            // Elided in the middle: both ends of the name still show, the whole in the tooltip.
            const QString shown = r->shown_name();
            EXPECT_NE(shown, LONG_NAME);
            EXPECT_TRUE(shown.contains(QStringLiteral("…"))) << shown.toStdString();
            EXPECT_TRUE(shown.startsWith(LONG_NAME.left(2))) << shown.toStdString();
            EXPECT_TRUE(shown.endsWith(LONG_NAME.right(2))) << shown.toStdString();
            EXPECT_EQ(r->toolTip(), LONG_NAME);
            EXPECT_TRUE(r->text().contains(QStringLiteral("by 営業 花子")));
        }
        EXPECT_TRUE(saw_long);
        for (ui::GiveWayLabel* l : canvas->widget()->findChildren<ui::GiveWayLabel*>()) {
            if (!l->isVisibleTo(f)) continue;
            expect_in_view(l, vp, qPrintable(l->objectName()));
            if (l->is_elided()) EXPECT_EQ(l->toolTip(), l->text()) << l->objectName().toStdString();
        }
    }

    // As tall as its rows, every row whole, no scroll bar of its own.
    static void expect_history_whole(ui::DetailFrame* f) {
        auto* tree = child<QTreeWidget>(f, "detail_history");
        ASSERT_EQ(tree->topLevelItemCount(), 8);
        EXPECT_FALSE(tree->verticalScrollBar()->isVisible());
        EXPECT_FALSE(tree->horizontalScrollBar()->isVisible());
        for (int i = 0; i < 8; ++i) {
            const QRect r = tree->visualItemRect(tree->topLevelItem(i));
            EXPECT_GT(r.height(), 0) << "row " << i;
            EXPECT_LE(r.bottom(), tree->viewport()->height() - 1) << "row " << i;
        }
        // Not taller than its rows either.
        const QRect last = tree->visualItemRect(tree->topLevelItem(7));
        EXPECT_LE(tree->viewport()->height() - last.bottom(), last.height());
    }

    ui::DetailFrame* show(ui::App& app, const QString& no, const QString& role) {
        app.resize(1100, 700);
        app.show();
        ui::DetailFrame* f = open(app, no, role);
        for (int i = 0; i < 5; ++i) QApplication::processEvents();
        QTest::qWait(120);  // the sash and wrap timers
        QApplication::processEvents();
        return f;
    }

    // The sash dragged to the left pane's least width: still nothing leaves the pane.
    void squeeze_left(ui::DetailFrame* f) {
        auto* paned = child<QSplitter>(f, "detail_paned");
        paned->setSizes({0, paned->width()});
        QApplication::processEvents();
        QTest::qWait(120);
        EXPECT_EQ(paned->sizes().front(), 520);
        expect_column_fits(f);
    }

    // The long case on the screen of one user, its left column checked.
    ui::DetailFrame* open_checked(ui::App& app, const QString& no, const QString& login_id,
                                  const QString& name, const QString& role,
                                  const QString& screen_role) {
        login(app, login_id, name, role);
        ui::DetailFrame* f = show(app, no, screen_role);
        if (f) expect_column_fits(f);
        return f;
    }

    void maybe_shot(ui::App& app, ui::DetailFrame* f, const QString& name) {
        if (shots_dir().isEmpty()) return;
        const QString suffix = QStringLiteral("-") + QString::fromStdString(font_case_name(GetParam()));
        save_shot(&app, name + suffix + QStringLiteral(".png"));
        auto* canvas = child<QScrollArea>(f, "detail_left_canvas");
        if (QWidget* hist = f->findChild<QWidget*>("detail_history")) canvas->ensureWidgetVisible(hist);
        save_shot(&app, name + suffix + QStringLiteral("-history.png"));
    }
};

TEST_P(DetailFit, LegalStaffSeesEveryButtonAndTheWholeHistory) {
    ScopedAppFont font(GetParam());
    ui::App app(cfg, false);
    ui::DetailFrame* f = open_checked(app, long_case(), "legal1", "法務 一郎", "legal", "legal");
    ASSERT_NE(f, nullptr);
    expect_history_whole(f);
    // The header of a workflow case: the step label gives way, the folder button stays.
    auto* step = f->findChild<ui::GiveWayLabel*>("detail_wf_step");
    ASSERT_NE(step, nullptr);
    EXPECT_TRUE(step->text().contains(LONG_STEP));
    expect_in_view(child<QPushButton>(f, "detail_open_folder"),
                   child<QScrollArea>(f, "detail_left_canvas")->viewport(), "header");
    // The current contract's box keeps its two buttons.
    QWidget* box = f->findChild<QWidget*>("detail_current_contract");
    ASSERT_NE(box, nullptr);
    for (QPushButton* b : box->findChildren<QPushButton*>())
        expect_in_view(b, child<QScrollArea>(f, "detail_left_canvas")->viewport(), "box button");

    // The status comment has its thirty characters, and the row's button stays in the footer.
    auto* comment = child<QLineEdit>(f, "detail_status_comment");
    EXPECT_GE(comment->width(), comment->fontMetrics().horizontalAdvance(QString(30, '0')));
    auto* footer = f->findChild<QWidget*>("detail_footer");
    expect_in_view(child<QPushButton>(f, "detail_change_status"), footer, "ステータスを変更");
    expect_in_view(comment, footer, "comment");
    maybe_shot(app, f, "case-legal-long-1100x700");
    squeeze_left(f);
}

TEST_P(DetailFit, RequesterSeesEveryButtonAndTheWholeHistory) {
    ScopedAppFont font(GetParam());
    ui::App app(cfg, false);
    ui::DetailFrame* f =
        open_checked(app, long_case(), "sales1", "営業 花子", "requester", "sales");
    ASSERT_NE(f, nullptr);
    expect_history_whole(f);
    expect_in_view(child<QPushButton>(f, "sales_active_file_open"),
                   child<QScrollArea>(f, "detail_left_canvas")->viewport(), "active file 開く");
    maybe_shot(app, f, "case-sales-long-1100x700");
    squeeze_left(f);
}

TEST_P(DetailFit, ApproverSeesTheHeaderWhole) {
    ScopedAppFont font(GetParam());
    const QString no = long_case();
    set_status(no, intake::Status::READY_FOR_APPROVAL);
    ui::App app(cfg, false);
    ui::DetailFrame* f = open_checked(app, no, "boss", "決裁 太郎", "approver", "approver");
    ASSERT_NE(f, nullptr);
    maybe_shot(app, f, "case-approver-long-1100x700");
}

// A row cut at one width and then another shows the name cut for the width it has now; wide
// again, it shows the whole name and drops the tooltip.
TEST(FileRowGiveWay, FollowsEachWidthAndComesBackWhole) {
    ui::FileRowWidget row({{LONG_NAME}, {QStringLiteral("2026-01-05 10:00")}}, QStringLiteral("開く"));
    const int full = row.sizeHint().width();
    ASSERT_LT(row.minimumSizeHint().width(), full);
    row.show();  // a hidden row gets its resize only when shown
    row.resize(full - 120, row.sizeHint().height());
    const QString wider = row.shown_name();
    EXPECT_TRUE(wider.contains(QStringLiteral("…"))) << wider.toStdString();
    EXPECT_EQ(row.toolTip(), LONG_NAME);
    row.resize(row.minimumSizeHint().width(), row.sizeHint().height());
    const QString narrower = row.shown_name();
    EXPECT_LT(narrower.size(), wider.size()) << narrower.toStdString();
    EXPECT_EQ(row.toolTip(), LONG_NAME);
    row.resize(full, row.sizeHint().height());
    EXPECT_EQ(row.shown_name(), LONG_NAME);
    EXPECT_TRUE(row.toolTip().isEmpty());
}

// A cut text that looks like markup is shown in the tooltip as written, in a label and in a file
// row alike; shown whole again, neither keeps a tooltip.
TEST(GiveWayTooltip, MarkupLookingTextShowsAsWritten) {
    const QString text = QStringLiteral("<b>契約</b>_") + LONG_NAME;
    const auto reads_as = [](const QString& tip) {
        QTextDocument doc;
        doc.setHtml(tip);
        return doc.toPlainText();
    };
    ui::GiveWayLabel label;
    label.setText(text);
    label.show();
    label.resize(label.minimumSizeHint().width(), label.sizeHint().height());
    ASSERT_TRUE(label.is_elided());
    EXPECT_EQ(reads_as(label.toolTip()), text);
    label.resize(label.sizeHint());
    EXPECT_FALSE(label.is_elided());
    EXPECT_TRUE(label.toolTip().isEmpty());

    ui::FileRowWidget row({{text}, {QStringLiteral("2026-01-05 10:00")}}, QStringLiteral("開く"));
    row.show();
    row.resize(row.minimumSizeHint().width(), row.sizeHint().height());
    ASSERT_NE(row.shown_name(), text);
    EXPECT_EQ(reads_as(row.toolTip()), text);
    row.resize(row.sizeHint());
    EXPECT_TRUE(row.toolTip().isEmpty());
}

INSTANTIATE_TEST_SUITE_P(Fonts, DetailFit, ::testing::ValuesIn(screen_font_families()),
                         [](const auto& info) { return font_case_name(info.param); });

}  // namespace
}  // namespace varrow::testing
