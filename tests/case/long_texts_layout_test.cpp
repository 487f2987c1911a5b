// The case screens at the default 1100×700, in either font, filled with the longest texts users
// write — display names of 60 characters, login ids of 40, departments of 60, a 500-character
// title holding a pasted address (also one of Latin letters with no blank), a 150-character
// counterparty, 80- and 120-character file names, step names of 40, 30-character comments and
// 12 history rows — are checked
// by the layout check: nothing on them is cut, in every role layout, with the sash at its least,
// on the auditor's screen and in the dialogs the case screen opens.
#include <QApplication>
#include <QLabel>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QSet>
#include <QHeaderView>
#include <QSplitter>
#include <QTreeWidget>
#include <tuple>

#include "case_fixture.h"
#include "support/app_font.h"
#include "support/layout_check.h"
#include "support/long_texts.h"
#include "support/param_names.h"
#include "support/screenshots.h"
#include "ui/case/approval_decision_dialog.h"
#include "ui/case/audit_detail_frame.h"
#include "ui/case/common_action_dialog.h"
#include "ui/case/file_row_widget.h"
#include "ui/case/return_to_step_dialog.h"
#include "ui/case/workflow_override_dialog.h"
#include "ui/shell/give_way_controls.h"
#include "ui/shell/give_way_label.h"

namespace varrow::testing {
namespace {

using intake::Status;

// Names as an enterprise directory writes them, and the other longest texts users write.
const QString LONG_PERSON = long_texts::DISPLAY_NAME;
const QString LONGER_PERSON = LONG_PERSON + QStringLiteral("（兼務）");
const QString LONG_LOGIN = long_texts::LOGIN_ID;
const QString LONG_DEPT = long_texts::DEPARTMENT;
const QString JAPANESE_TITLE = long_texts::title();
const QString LATIN_TITLE = long_texts::title_latin();
const QString LONG_COUNTERPARTY = long_texts::counterparty();
const QString COMMENT_30 = long_texts::COMMENT;
const QString LONG_STEP = long_texts::STEP_NAME;

// A file name of 80 characters ending in its extension, told apart by its first letter.
QString file_name_80(const QString& lead) {
    return long_texts::sized(lead + QStringLiteral("_業務委託基本契約書_株式会社テストホールディングス_最終確認版"), 75) +
           QStringLiteral(".docx");
}

enum class Flow { NONE, REVIEW_STEP, APPROVAL_STEP, FINAL_STEP };
enum class Title { JAPANESE, LATIN };

struct LayoutCase {
    std::string name;
    QString viewer;       // the role code of the user who looks
    QString screen_role;  // what the caller passes to the case screen
    QString status;
    Flow flow = Flow::NONE;
    Title title = Title::JAPANESE;
    bool sash_at_least = false;
};

void PrintTo(const LayoutCase& c, std::ostream* os) { print_case_name(c, os); }

const LayoutCase REQUESTER = {"requester", "requester", "sales", Status::REQUESTER_WAITING};
const LayoutCase LEGAL = {"legal", "legal", "legal", Status::IN_REVIEW};

const LayoutCase CASES[] = {
    {"Requester", "requester", "sales", Status::REQUESTER_WAITING},
    {"RequesterPastedTitle", "requester", "sales", Status::REQUESTER_WAITING, Flow::NONE,
     Title::LATIN},
    {"RequesterSashAtLeast", "requester", "sales", Status::REQUESTER_WAITING, Flow::NONE,
     Title::JAPANESE, true},
    {"LegalStaff", "legal", "legal", Status::IN_REVIEW},
    {"LegalStaffPastedTitle", "legal", "legal", Status::IN_REVIEW, Flow::NONE, Title::LATIN},
    {"LegalStaffSashAtLeast", "legal", "legal", Status::IN_REVIEW, Flow::NONE, Title::JAPANESE,
     true},
    {"LegalStaffWorkflowReview", "legal", "legal", Status::IN_REVIEW, Flow::REVIEW_STEP},
    {"LegalStaffBlockedByAnotherStep", "legal", "legal", Status::LEGAL_MANAGER_REVIEW,
     Flow::APPROVAL_STEP},
    {"LegalManager", "legal_manager", "legal_manager", Status::LEGAL_MANAGER_REVIEW},
    {"LegalManagerIntermediateApproval", "legal_manager", "legal_manager",
     Status::LEGAL_MANAGER_REVIEW, Flow::APPROVAL_STEP},
    {"LegalManagerSashAtLeast", "legal_manager", "legal_manager", Status::LEGAL_MANAGER_REVIEW,
     Flow::APPROVAL_STEP, Title::JAPANESE, true},
    {"Approver", "approver", "approver", Status::READY_FOR_APPROVAL},
    {"ApproverFinalStep", "approver", "approver", Status::READY_FOR_APPROVAL, Flow::FINAL_STEP},
    {"ApproverSashAtLeast", "approver", "approver", Status::READY_FOR_APPROVAL, Flow::NONE,
     Title::JAPANESE, true},
    {"Administrator", "system_admin", "sales", Status::IN_REVIEW},
};

class LongTexts : public CaseScreenTest {
  protected:
    // The request with every long text: its files (one of them missing on disk, so its storage
    // badge shows), twelve history rows and a return note, by people with long names.
    QString long_case(Flow flow, Title title, const QString& status) {
        if (flow != Flow::NONE) attach_default_flow();
        requester_ = add_user(QStringLiteral("sales1"), LONG_PERSON, {{"requester", std::nullopt}});
        users_.emplace(requester_->login_id, *requester_);
        const QString no = register_case(QStringLiteral("短い件名"), file_name_80(QStringLiteral("A")));
        intake::with_retry(cfg, [&](intake::Connection& db) {
            util::exec(db,
                       QStringLiteral("UPDATE requests SET title = ?, counterparty = ?, "
                                      "requester_name = ?, requester_dept = ?, note = ?, status = ? "
                                      "WHERE request_id = ?"),
                       title == Title::LATIN ? LATIN_TITLE : JAPANESE_TITLE, LONG_COUNTERPARTY,
                       LONG_PERSON, LONG_DEPT, COMMENT_30, status, no);
            util::exec(db, QStringLiteral("UPDATE files SET uploaded_by = ?"), LONG_PERSON);
            util::exec(db, QStringLiteral("UPDATE workflow_steps SET step_name = ?"), LONG_STEP);
            util::exec(db, QStringLiteral("UPDATE workflow_templates SET name = ?"),
                       long_texts::FLOW_TEMPLATE);
        });
        const auto req = intake::RequestRepo::get_by_request_id(cfg, no);
        const auto add_file = [&](const QString& name, const QString& area, const QString& kind,
                                  const QString& by, bool on_disk) {
            intake::FileRecord f;
            f.request_id = no;
            f.original_name = name;
            f.stored_name = name;
            f.stored_path = on_disk ? write_file(name.left(8) + QStringLiteral(".docx"), 4096)
                                    : path(QStringLiteral("gone-") + name.left(4));
            f.area = area;
            f.kind = kind;
            f.file_size = 4096;
            f.uploaded_by = by;
            f.uploaded_at = QDateTime(QDate(2026, 12, 1), QTime(9, 30));
            return intake::FileRepo::insert(cfg, f);
        };
        const qint64 revision = add_file(file_name_80(QStringLiteral("B")), intake::AREA_LEGAL_RETURN,
                                         intake::FileKind::LEGAL_REVISION, LONG_LOGIN, true);
        add_file(file_name_80(QStringLiteral("C")), intake::AREA_REQUEST, intake::FileKind::SUPPLEMENT,
                 LONGER_PERSON, false);
        // Twelve rows, the last one the return that the requester now answers.
        const int have = static_cast<int>(intake::StatusRepo::list_by_request(cfg, no).size());
        for (int i = have; i < 12; ++i) {
            intake::StatusEntry e;
            e.request_id = no;
            const bool last = i == 11;
            e.old_status = QString(last || i % 2 ? Status::IN_REVIEW : Status::RECEIVED);
            e.new_status = QString(last ? Status::REQUESTER_WAITING
                                        : (i % 2 ? Status::RECEIVED : Status::IN_REVIEW));
            e.changed_by = i % 3 == 0 ? LONG_LOGIN : LONGER_PERSON;
            e.comment = COMMENT_30;
            e.changed_at = QDateTime(QDate(2026, 12, 1), QTime(10, i));
            intake::StatusRepo::insert(cfg, e);
        }
        intake::ReturnNote note;
        note.request_id = no;
        note.body = COMMENT_30;
        note.author = LONGER_PERSON;
        note.target_file_id = revision;
        note.created_at = QDateTime(QDate(2026, 12, 1), QTime(11, 0));
        intake::ReturnNoteRepo::insert(cfg, note);
        const QString step_key = flow == Flow::REVIEW_STEP     ? QStringLiteral("legal_review")
                                 : flow == Flow::APPROVAL_STEP ? QStringLiteral("legal_manager")
                                 : flow == Flow::FINAL_STEP    ? QStringLiteral("approver")
                                                               : QString();
        if (!step_key.isEmpty())
            intake::with_retry(cfg, [&](intake::Connection& db) {
                util::exec(db,
                           QStringLiteral("UPDATE case_workflow_instances SET current_step_id = "
                                          "(SELECT s.id FROM workflow_steps s WHERE s.step_key = ? "
                                          "AND s.template_id = case_workflow_instances.template_id) "
                                          "WHERE case_id = ?"),
                           step_key, req->id);
            });
        EXPECT_EQ(intake::StatusRepo::list_by_request(cfg, no).size(), 12u);
        return no;
    }

    // Lets the screen lay out: the sash and wrap timers run.
    static void settle() {
        for (int i = 0; i < 5; ++i) QApplication::processEvents();
        QTest::qWait(150);
        QApplication::processEvents();
    }

    static void expect_whole(const QWidget* w, const std::string& what) {
        const auto problems = varrow::test::check_layout(w);
        EXPECT_TRUE(problems.empty())
            << what << ":\n" << varrow::test::describe_problems(problems).toStdString();
    }

    // The long case of the layout, on the screen of its viewer.
    ui::DetailFrame* open_long(ui::App& app, const LayoutCase& c) {
        return show_case(app, c, long_case(c.flow, c.title, c.status));
    }

    // Scrolls the widget into the canvas's view, then checks the screen there.
    void whole_around(ui::DetailFrame* f, QWidget* target, const std::string& what) {
        child<QScrollArea>(f, "detail_left_canvas")->ensureWidgetVisible(target);
        settle();
        expect_whole(f, what);
    }

    // A screenshot named by its stem and the font, when screenshots are wanted.
    static void shot(QWidget* w, const QString& stem, const QString& family) {
        if (!shots_dir().isEmpty())
            save_shot(w, stem + QStringLiteral("-") + QString::fromStdString(font_case_name(family)) +
                             QStringLiteral(".png"));
    }

    ui::DetailFrame* show_case(ui::App& app, const LayoutCase& c, const QString& no) {
        login(app, c.viewer == "requester" ? QStringLiteral("sales1") : QStringLiteral("viewer"),
              c.viewer == "requester" ? LONG_PERSON : LONGER_PERSON, c.viewer);
        app.resize(1100, 700);
        app.show();
        ui::DetailFrame* f = open(app, no, c.screen_role);
        settle();
        if (f && c.sash_at_least) {
            auto* paned = child<QSplitter>(f, "detail_paned");
            paned->setSizes({0, paned->width()});
            settle();
        }
        return f;
    }
};

class CaseScreenLongTexts : public LongTexts,
                            public ::testing::WithParamInterface<std::tuple<LayoutCase, QString>> {};

TEST_P(CaseScreenLongTexts, NothingIsCut) {
    const auto& [c, family] = GetParam();
    ScopedAppFont font(family);
    const QString no = long_case(c.flow, c.title, c.status);
    ui::App app(cfg, false);
    ui::DetailFrame* f = show_case(app, c, no);
    ASSERT_NE(f, nullptr);
    expect_whole(f, c.name);
    if (!shots_dir().isEmpty()) {
        const QString name = QString::fromStdString("case-" + c.name + "-" + font_case_name(family));
        save_shot(&app, name + QStringLiteral(".png"));
        auto* canvas = child<QScrollArea>(f, "detail_left_canvas");
        canvas->verticalScrollBar()->setValue(canvas->verticalScrollBar()->maximum());
        save_shot(&app, name + QStringLiteral("-end.png"));
    }
}

INSTANTIATE_TEST_SUITE_P(
    Layouts, CaseScreenLongTexts,
    ::testing::Combine(::testing::ValuesIn(CASES), ::testing::ValuesIn(screen_font_families())),
    [](const auto& info) {
        return std::get<0>(info.param).name + "_" + font_case_name(std::get<1>(info.param));
    });

class FontLongTexts : public LongTexts, public ::testing::WithParamInterface<QString> {};

// The names on the screen give way, each with its whole text in its tooltip; the buttons keep
// their width.
TEST_P(FontLongTexts, NamesGiveWayWithTheirWholeTextInTheTooltip) {
    ScopedAppFont font(GetParam());
    ui::App app(cfg, false);
    ui::DetailFrame* f = open_long(app, LEGAL);
    ASSERT_NE(f, nullptr);
    auto* requester = f->findChild<ui::GiveWayLabel*>("meta_依頼者");
    ASSERT_NE(requester, nullptr);
    EXPECT_EQ(requester->text(), LONG_PERSON + QStringLiteral(" (") + LONG_DEPT + QStringLiteral(")"));
    if (requester->is_elided()) EXPECT_EQ(requester->toolTip(), requester->text());
    bool saw_uploader = false;
    for (ui::FileRowWidget* r : f->findChildren<ui::FileRowWidget*>("file_row")) {
        for (size_t i = 0; i < r->fields().size(); ++i) {
            const QString whole = r->fields()[i].text;
            if (!whole.startsWith(QStringLiteral("by ")) || !whole.contains(LONGER_PERSON)) continue;
            saw_uploader = true;
            ASSERT_NE(r->shown(i), whole) << "the uploader gives way";
            EXPECT_TRUE(r->shown(i).endsWith(QStringLiteral("…"))) << r->shown(i).toStdString();
            EXPECT_TRUE(r->toolTip().contains(whole)) << r->toolTip().toStdString();
        }
        EXPECT_EQ(r->open_button()->width(), r->open_button()->sizeHint().width());
    }
    EXPECT_TRUE(saw_uploader);
    const auto uploaders = f->findChildren<ui::GiveWayLabel*>("unread_uploader");
    ASSERT_FALSE(uploaders.isEmpty());
    for (ui::GiveWayLabel* l : uploaders)
        if (l->is_elided()) EXPECT_EQ(l->toolTip(), l->text());
}

// D84: twelve rows show eight at a time with a scroll bar of the list's own, opened at the
// newest row.
TEST_P(FontLongTexts, HistoryOfTwelveRowsScrollsAndOpensAtTheNewest) {
    ScopedAppFont font(GetParam());
    ui::App app(cfg, false);
    ui::DetailFrame* f = open_long(app, REQUESTER);
    ASSERT_NE(f, nullptr);
    auto* tree = child<QTreeWidget>(f, "detail_history");
    ASSERT_EQ(tree->topLevelItemCount(), 12);
    EXPECT_TRUE(tree->verticalScrollBar()->isVisible());
    EXPECT_GT(tree->verticalScrollBar()->maximum(), 0);
    EXPECT_EQ(tree->verticalScrollBar()->value(), tree->verticalScrollBar()->maximum());
    const auto shown = [tree](int i) {
        const QRect r = tree->visualItemRect(tree->topLevelItem(i));
        return r.height() > 0 && r.top() >= 0 && r.bottom() <= tree->viewport()->height() - 1;
    };
    EXPECT_TRUE(shown(11)) << "the newest row is in view";
    EXPECT_FALSE(shown(0));
    int whole = 0;
    for (int i = 0; i < 12; ++i) whole += shown(i);
    EXPECT_EQ(whole, 8);
    whole_around(f, tree, "history in view");
    shot(&app, QStringLiteral("case-history-12-rows"), GetParam());
}

// The status history at the sash's least, default and most: every column is in view and none
// below its heading or its widest time; each cut cell shows its whole text as its tooltip, and
// the comment summary the whole comment.
TEST_P(FontLongTexts, HistoryKeepsEveryColumnInViewAtEverySashPosition) {
    ScopedAppFont font(GetParam());
    const QString no = long_case(Flow::NONE, Title::JAPANESE, Status::IN_REVIEW);
    const QString latin_operator = long_texts::sized(QStringLiteral("Bartholomew"), 60);
    const QString long_comment = long_texts::sized(COMMENT_30, 45) + QStringLiteral("\n") + COMMENT_30;
    for (int i = 0; i < 2; ++i) {
        intake::StatusEntry e;
        e.request_id = no;
        e.old_status = QString(i == 0 ? Status::IN_REVIEW : Status::LEGAL_QUESTION);
        e.new_status = QString(i == 0 ? Status::LEGAL_QUESTION : Status::IN_REVIEW);
        e.changed_by = latin_operator;
        e.comment = long_comment;
        e.changed_at = QDateTime(QDate(2026, 12, 2), QTime(9, i));
        intake::StatusRepo::insert(cfg, e);
    }
    ui::App app(cfg, false);
    ui::DetailFrame* f = show_case(app, LEGAL, no);
    ASSERT_NE(f, nullptr);
    auto* paned = child<QSplitter>(f, "detail_paned");
    auto* tree = child<QTreeWidget>(f, "detail_history");
    const int whole = paned->width();
    const struct {
        const char* name;
        QList<int> sizes;  // empty: as the screen opens
    } sashes[] = {{"default", {}}, {"least", {0, whole}}, {"most", {whole, 0}}};
    QSet<int> viewports;
    for (const auto& sash : sashes) {
        if (!sash.sizes.isEmpty()) paned->setSizes(sash.sizes);
        settle();
        const std::string where = std::string("sash at its ") + sash.name;
        viewports.insert(tree->viewport()->width());
        int total = 0;
        for (int c = 0; c < tree->columnCount(); ++c) {
            total += tree->columnWidth(c);
            EXPECT_GE(tree->columnWidth(c), tree->header()->sectionSizeHint(c)) << where << ", column " << c;
        }
        EXPECT_GE(tree->columnWidth(0), static_cast<QAbstractItemView*>(tree)->sizeHintForColumn(0)) << where;
        EXPECT_LE(total, tree->viewport()->width()) << where;
        // The two newest rows, in view as the list opens at the newest.
        const int rows = tree->topLevelItemCount();
        for (int r = rows - 2; r < rows; ++r) {
            const QModelIndex operator_cell = tree->model()->index(r, 3);
            ASSERT_GT(tree->visualRect(operator_cell).height(), 0) << where;
            EXPECT_EQ(test::layout_detail::tooltip_of_cell(tree, operator_cell), latin_operator) << where;
            EXPECT_EQ(test::layout_detail::tooltip_of_cell(tree, tree->model()->index(r, 4)), long_comment)
                << where;
        }
        whole_around(f, tree, where);
        shot(&app, QStringLiteral("case-history-sash-") + QLatin1String(sash.name), GetParam());
    }
    EXPECT_EQ(viewports.size(), 3) << "three sash positions, three widths";
}

// The resubmission form with a long file chosen: its name gives way, "選択…" stays in view.
TEST_P(FontLongTexts, ResubmissionFormKeepsThePickerInView) {
    ScopedAppFont font(GetParam());
    ui::App app(cfg, false);
    ui::DetailFrame* f = open_long(app, REQUESTER);
    ASSERT_NE(f, nullptr);
    const QString chosen = file_name_80(QStringLiteral("再提出"));
    prompts.files.push_back(write_file(chosen));
    f->_pick_sales_resubmit_file();
    settle();
    auto* label = f->findChild<ui::GiveWayLabel*>("resubmit_file_label");
    ASSERT_NE(label, nullptr);
    EXPECT_EQ(label->text(), chosen);
    whole_around(f, child<QPushButton>(f, "resubmit_pick"), "resubmission form");
    EXPECT_TRUE(label->is_elided());
    EXPECT_EQ(label->toolTip(), chosen);
    shot(&app, QStringLiteral("case-resubmit-long-file"), GetParam());
}

// The auditor's own case screen.
TEST_P(FontLongTexts, AuditorsCaseScreen) {
    ScopedAppFont font(GetParam());
    const QString no = long_case(Flow::NONE, Title::JAPANESE, Status::IN_REVIEW);
    ui::App app(cfg, false);
    login(app, QStringLiteral("aud1"), LONGER_PERSON, QStringLiteral("auditor"));
    app.resize(1100, 700);
    app.show();
    app.show_audit_detail(no);
    settle();
    auto* f = dynamic_cast<ui::AuditDetailFrame*>(app.current_frame());
    ASSERT_NE(f, nullptr);
    expect_whole(f, "auditor's case screen");
    shot(&app, QStringLiteral("case-auditor"), GetParam());
}

// The dialogs the case screen opens, over the long case.
// On a workflow case at legal's review step: the action button's common action dialog, and the
// return form's return-to-step dialog.
TEST_P(FontLongTexts, CommonActionAndReturnToStepDialogs) {
    ScopedAppFont font(GetParam());
    ui::App app(cfg, false);
    ui::DetailFrame* f =
        open_long(app, {"legal", "legal", "legal", Status::IN_REVIEW, Flow::REVIEW_STEP});
    ASSERT_NE(f, nullptr);
    click(f, "action_legal_forward_to_manager");
    auto* d = open_dialog<ui::CommonActionDialog>();
    ASSERT_NE(d, nullptr);
    settle();
    expect_whole(d, "common action dialog");
    shot(d, QStringLiteral("dialog-common-action"), GetParam());
    // A file of 120 characters in four scripts: its name gives way in the middle, keeping its
    // extension, and the preview's "添付:" line wraps inside the box.
    const QString chosen = long_texts::file_name();
    d->choose_file(path(chosen));  // never opened: only its name is shown
    settle();
    auto* label = d->findChild<ui::GiveWayLabel*>("action_file_label");
    ASSERT_NE(label, nullptr);
    EXPECT_EQ(label->text(), chosen);
    EXPECT_TRUE(label->is_elided());
    EXPECT_TRUE(label->shown_text().endsWith(QStringLiteral(".docx"))) << label->shown_text().toStdString();
    EXPECT_TRUE(label->shown_text().contains(QStringLiteral("…")));
    EXPECT_EQ(label->toolTip(), chosen);
    EXPECT_TRUE(d->preview_text().contains(QStringLiteral("添付: ") + chosen));
    expect_whole(d, "common action dialog with a long file");
    shot(d, QStringLiteral("dialog-common-action-long-file"), GetParam());
    d->close();

    ASSERT_TRUE(f->set_return_memo(COMMENT_30));
    prompts.files.push_back(write_file(file_name_80(QStringLiteral("返却"))));
    f->_pick_return_file();
    ASSERT_TRUE(f->_try_workflow_return());
    auto* r = open_dialog<ui::ReturnToStepDialog>();
    ASSERT_NE(r, nullptr);
    settle();
    expect_whole(r, "return-to-step dialog");
    shot(r, QStringLiteral("dialog-return-to-step"), GetParam());
    r->close();
}

// On a workflow case at the legal manager's step, his decision button opens the approval
// decision dialog; rejecting shows the step picker.
TEST_P(FontLongTexts, ApprovalDecisionDialog) {
    ScopedAppFont font(GetParam());
    ui::App app(cfg, false);
    ui::DetailFrame* f = open_long(app, {"lm", "legal_manager", "legal_manager",
                                         Status::LEGAL_MANAGER_REVIEW, Flow::APPROVAL_STEP});
    ASSERT_NE(f, nullptr);
    click(f, "decision_dialog_button");
    auto* d = open_dialog<ui::ApprovalDecisionDialog>();
    ASSERT_NE(d, nullptr);
    settle();
    expect_whole(d, "approval decision dialog");
    // The step's whole name reads in its line, which wraps within the body.
    auto* step_line = d->findChild<QLabel*>("decide_step_line");
    ASSERT_NE(step_line, nullptr);
    EXPECT_TRUE(step_line->text().endsWith(LONG_STEP)) << step_line->text().toStdString();
    auto* reason = d->findChild<QWidget*>("decide_reason");
    auto* condition = d->findChild<QWidget*>("decide_condition");
    auto* body = d->findChild<QScrollArea*>();
    ASSERT_TRUE(reason && condition && body);
    for (const QWidget* typed : {reason, condition})
        EXPECT_LE(typed->mapTo(body->viewport(), QPoint(typed->width(), 0)).x(),
                  body->viewport()->width())
            << typed->objectName().toStdString() << " stays in view";
    d->set_decision("reject");
    d->set_reason(COMMENT_30);
    settle();
    expect_whole(d, "approval decision dialog, rejecting");
    for (auto* candidate : d->findChildren<ui::GiveWayRadioButton*>())
        if (candidate->is_elided()) EXPECT_EQ(candidate->toolTip(), candidate->whole_text());
    shot(d, QStringLiteral("dialog-approval-decision"), GetParam());
    d->close();
}

TEST_P(FontLongTexts, WorkflowOverrideDialog) {
    ScopedAppFont font(GetParam());
    workflow::OverrideInfo info;
    info.instance_id = 4;
    info.current_step_id = 9;
    info.current_step_key = QStringLiteral("legal_review_") + LONG_LOGIN;
    info.current_step_type = QStringLiteral("review");
    info.instance_status = QStringLiteral("in_progress");
    info.expected_status = Status::IN_REVIEW;
    ui::WorkflowOverrideDialog d(nullptr, info, Status::IN_REVIEW, Status::COMPLETED);
    d.show();
    settle();
    expect_whole(&d, "workflow override dialog");
    shot(&d, QStringLiteral("dialog-workflow-override"), GetParam());
}

INSTANTIATE_TEST_SUITE_P(Fonts, FontLongTexts, ::testing::ValuesIn(screen_font_families()),
                         [](const auto& info) { return font_case_name(info.param); });

}  // namespace
}  // namespace varrow::testing
