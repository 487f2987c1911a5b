// The auditor's case screen: its tables of marks, colours, labels and cuts, and the screen built
// offscreen from both databases.
#include <QApplication>
#include <QBrush>
#include <QLabel>
#include <QScrollBar>
#include <QTableView>

#include "audit/audit_service.h"
#include "case_fixture.h"
#include "ui/shell/give_way_label.h"
#include "engine/core/settings.h"
#include "ui/case/audit_detail_frame.h"
#include "ui/case/audit_detail_model.h"
#include "ui/home/case_table.h"
#include "ui/shell/theme.h"

namespace varrow::testing {
namespace {

namespace th = ui::theme;
using M = ui::AuditDetailModel;

// The last pair holds a word that is none of the known flags: an unrecognised flag gets the
// neutral colour, the same as the two mild flags above it, so a new flag stays grey until it is
// given a colour.
TEST(AuditDetailModel, FlagBadgeColoursFollowSeverity) {
    const std::vector<std::pair<QString, QString>> cases = {
        {"WARNING進行", th::CLR_STATUS_DANGER},  {"例外遷移", th::CLR_STATUS_DANGER},
        {"差戻しあり", th::CLR_STATUS_DANGER},   {"条件付承認", th::CLR_STATUS_INFO},
        {"決裁資料STALE", th::CLR_STATUS_WARN},  {"承認後更新", th::CLR_STATUS_WARN},
        {"差分未確認", th::CLR_STATUS_WARN},     {"決裁資料未作成", th::CLR_STATUS_NEUTRAL},
        {"長期滞留", th::CLR_STATUS_NEUTRAL},    {"未定義フラグ", th::CLR_STATUS_NEUTRAL},
    };
    for (const auto& [flag, colour] : cases)
        EXPECT_EQ(M::flag_background(flag), colour) << flag.toStdString();
}

// audit_state weighs two inputs: the flags and the number of warnings. A severe flag decides the
// result first, then a count above zero gives the warning state, and otherwise the case reads as
// normal.
TEST(AuditDetailModel, AuditStateTakesTheGravestFinding) {
    struct Case {
        const char* name;
        QStringList flags;
        size_t warnings;
        QString text, colour;
    };
    // In the first row the count of 2 alone would give "warningあり", but the returned flag outranks
    // it. In the fourth row a flag is present with a count of 0 and the state is still "正常", so a
    // flag that is not severe does not raise the state by itself.
    const std::vector<Case> cases = {
        {"returned", {"差戻しあり", "決裁資料未作成"}, 2, "例外あり", th::CLR_STATUS_DANGER},
        {"memo missing only", {"決裁資料未作成"}, 1, "warningあり", th::CLR_STATUS_WARN},
        {"conditional is not severe", {"条件付承認"}, 1, "warningあり", th::CLR_STATUS_WARN},
        {"unknown flag is not severe", {"未定義フラグ"}, 0, "正常", th::CLR_STATUS_OK},
        {"nothing found", {}, 0, "正常", th::CLR_STATUS_OK},
    };
    for (const Case& c : cases) {
        const auto s = M::audit_state(c.flags, c.warnings);
        EXPECT_EQ(s.mark, c.text) << c.name;
        EXPECT_EQ(s.colour, c.colour) << c.name;
    }
}

TEST(AuditDetailModel, ChecklistMarks) {
    EXPECT_EQ(M::_check_mark(true).mark, "○");
    EXPECT_EQ(M::_check_mark(true).colour, th::CLR_STATUS_OK);
    EXPECT_EQ(M::_check_mark(false).mark, "×");
    EXPECT_EQ(M::_check_mark(false).colour, th::CLR_STATUS_DANGER);
    // An absent value means the point could not be determined. It must stay distinct from false,
    // which is a definite failure with a red mark.
    EXPECT_EQ(M::_check_mark(std::nullopt).mark, "—");
    EXPECT_EQ(M::_check_mark(std::nullopt).colour, th::CLR_STATUS_NEUTRAL);

    struct Case {
        std::optional<QString> level;
        QString mark, colour, note;
    };
    // "partial" is not a known level and gets the same mark and note as an absent one, so an
    // unexpected value reads as undetermined, neither passed nor failed.
    const std::vector<Case> cases = {
        {"formal", "○", th::CLR_STATUS_OK, "正式記録あり"},
        {"substantive", "△", th::CLR_STATUS_WARN, "実質成立（正式記録なし）"},
        {"none", "×", th::CLR_STATUS_DANGER, "法務確認痕跡なし"},
        {"partial", "—", th::CLR_STATUS_NEUTRAL, "判定不能"},
        {std::nullopt, "—", th::CLR_STATUS_NEUTRAL, "判定不能"},
    };
    for (const Case& c : cases) {
        const auto m = M::_review_level_mark(c.level);
        const std::string name = c.level.value_or("(absent)").toStdString();
        EXPECT_EQ(m.mark, c.mark) << name;
        EXPECT_EQ(m.colour, c.colour) << name;
        EXPECT_EQ(m.note, c.note) << name;
    }
    // The seven rows in order, an undetermined one as "—".
    audit::AuditChecklist c;
    // Three fields are set, one for each kind of mark: true gives "○", "substantive" gives "△" and
    // false gives "×". The other four keep their defaults and must come out as "—".
    c.has_contract_file = true;
    c.review_level = "substantive";
    c.has_decision_memo = false;
    QStringList labels, marks;
    for (const auto& line : M::checklist(c)) {
        labels << line.label;
        marks << line.mark.mark;
    }
    // The lists are compared as wholes, so a row that is added, dropped or moved fails here. Marks
    // and labels are collected in the same loop and therefore pair up by position.
    EXPECT_EQ(labels, (QStringList{"契約ファイル存在", "法務レビュー", "決裁資料作成済",
                                   "決裁資料staleなし", "差分確認済", "決裁承認済",
                                   "条件付承認の対応完了"}));
    EXPECT_EQ(marks, (QStringList{"○", "△", "×", "—", "—", "—", "—"}));
}

TEST(AuditDetailModel, FileKindLabelsAndCuts) {
    // Two kinds share the label "法務修正版", so a label cannot be turned back into its kind. A kind
    // without an entry, here "supplement", is returned unchanged.
    const std::vector<std::pair<QString, QString>> kinds = {
        {"original", "営業提出原本"},   {"legal_revision", "法務修正版"},
        {"counterparty", "相手方再提示"}, {"formatted", "整形済み"},
        {"incoming_draft", "初回提出版"}, {"legal_redline", "法務修正版"},
        {"resubmit", "再提出版"},         {"supplement", "supplement"},
    };
    for (const auto& [kind, label] : kinds) EXPECT_EQ(M::kind_label(kind), label) << kind.toStdString();

    // The limit is 40 characters before the ellipsis. Exactly 40 pass untouched, while 41 become
    // the first 40 plus "…", so a cut text is itself 41 characters long.
    const QString forty(40, QChar(u'あ'));
    EXPECT_EQ(M::cut(forty), forty);
    EXPECT_EQ(M::cut(forty + "い"), forty + "…");
    EXPECT_EQ(M::cut(""), "");
}

TEST(AuditDetailModel, TableRowsAndTheirColours) {
    // This warning sets neither resolved nor proceeded, which the row shows as "未解消" and "—". The
    // second one sets both but has no detection time, so the dash moves to that column.
    audit::AuditWarning returned;
    returned.category = "差戻しあり";
    returned.description = "差戻し: 決裁待ち → 営業回答待ち";
    returned.detected_at = "2026-05-01 11:00";
    returned.actor = "法務一郎";
    audit::AuditWarning memo;
    memo.category = "決裁資料未作成";
    memo.resolved = true;
    memo.resolved_at = "2026-05-02 09:00";
    memo.proceeded = true;
    const auto w = M::warnings_table({returned, memo});
    ASSERT_EQ(w.rows.size(), 2u);
    EXPECT_EQ(w.rows[0].values, (QStringList{"差戻しあり", "差戻し: 決裁待ち → 営業回答待ち",
                                             "2026-05-01 11:00", "未解消", "—", "法務一郎"}));
    EXPECT_EQ(w.rows[0].foreground, th::CLR_STATUS_DANGER);
    // mid(2, 3) takes columns 2 to 4: detection time, resolution and whether the case went ahead
    // anyway. The resolution time is put in brackets after the word.
    EXPECT_EQ(w.rows[1].values.mid(2, 3), (QStringList{"—", "解消済 (2026-05-02 09:00)", "⚠ あり"}));
    // The row colour is not the badge colour: flag_background gives this same category the neutral
    // colour, but its table row is drawn in the warning colour.
    EXPECT_EQ(w.rows[1].foreground, th::CLR_STATUS_WARN);
    // This cap is what TwelveWarningsShowEightRowsAtATime measures again on the real view, so the
    // two numbers must change together.
    EXPECT_EQ(w.max_rows, 8);
    EXPECT_EQ(M::warnings_table({}).empty_text, "warning / 例外はありません");

    // The event with the exception marker in its name gets the danger colour. The plain one has no
    // foreground at all, which is different from a neutral colour.
    audit::AuditTimelineEvent exc{"2026-05-01 10:00", "差戻し【例外遷移】", "a", QString(41, 'x'), ""};
    audit::AuditTimelineEvent plain{"2026-05-01 11:00", "受付", "b", "short", "v1"};
    const auto t = M::timeline_table({exc, plain});
    // The cut text stands in column 4 although it is the fourth value of the initialiser, so the
    // columns do not follow the order of the struct's fields.
    EXPECT_EQ(t.rows[0].values[4], QString(40, 'x') + "…");
    EXPECT_EQ(t.rows[0].foreground, th::CLR_STATUS_DANGER);
    EXPECT_FALSE(t.rows[1].foreground.has_value());
    EXPECT_EQ(t.max_rows, 10);

    // The time has seconds and a fraction, and the table keeps it to the minute: "2026-05-01
    // 09:00:00.123456" becomes "2026-05-01 09:00". An empty previous status turns into "—", while
    // an empty comment stays empty.
    audit::AuditTransitionLog first{"2026-05-01 09:00:00.123456", "営業", "", "RECEIVED", "", false};
    // The final true makes the row an exception, with its word in column 4 and the danger colour.
    // The comment of 45 characters shows that the 40-character cut applies in this table too.
    audit::AuditTransitionLog odd{"2026-05-01 10:00:00", "法務", "RECEIVED", "COMPLETED",
                                  QString(45, 'c'), true};
    const auto s = M::status_table({first, odd});
    EXPECT_EQ(s.rows[0].values, (QStringList{"2026-05-01 09:00", "営業", "—",
                                             intake::Status::label("RECEIVED"), "通常", ""}));
    EXPECT_EQ(s.rows[1].values[4], "例外");
    EXPECT_EQ(s.rows[1].values[5], QString(40, 'c') + "…");
    EXPECT_EQ(s.rows[1].foreground, th::CLR_STATUS_DANGER);

    audit::AuditFileLog f;
    f.version = 2;
    // A kind without a label is used on purpose: the row shows it unchanged, as kind_label does.
    f.kind = "supplement";
    f.file_name = "memo.pdf";
    f.area = "00_Request";
    f.uploaded_at = "2026-05-01 12:34:56";
    f.uploaded_by = "営業";
    EXPECT_EQ(M::file_table({f}).rows[0].values,
              (QStringList{"v2", "supplement", "memo.pdf", "00_Request", "2026-05-01 12:34", "営業"}));

    // "other" has no translation and passes through as it is. The reason is one character over the
    // limit, and the empty last value stays empty where other tables would put a dash.
    audit::AuditApprovalLog a{"2026-05-03 10:00", "条件付き承認", "other", QString(41, 'r'), "決裁",
                              ""};
    EXPECT_EQ(M::approval_table({a}).rows[0].values,
              (QStringList{"2026-05-03 10:00", "条件付き承認", "other", QString(40, 'r') + "…",
                           "決裁", ""}));
}

// Cases are prepared in the databases first and the App is opened on them afterwards.
// register_case clears the session when it ends, so each test logs the auditor in before it opens
// the screen.
class AuditDetailScreen : public CaseScreenTest {
  protected:
    // Writes the history row directly, which lets a test choose the time of the change. It does
    // not touch the request's own status; a caller that needs the two to agree must also call
    // set_status.
    void add_history(const QString& no, const std::optional<QString>& from, const QString& to,
                     const QString& at) {
        intake::with_retry(cfg, [&](intake::Connection& db) {
            util::exec(db,
                       QStringLiteral("INSERT INTO status_history (request_id, old_status, "
                                      "new_status, changed_by, comment, changed_at) VALUES (?, ?, "
                                      "?, '法務 一郎', '', ?)"),
                       no, from, to, at);
        });
    }
    // A case moved to approval and returned `returns` times; it ends waiting for sales.
    QString returned_case(int returns, const QString& title = QStringLiteral("秘密保持契約")) {
        const QString no = register_case(title);
        for (int i = 0; i < returns; ++i) {
            // Each round gets its own day, padded to two digits: i = 0 gives "2026-05-02 " and i =
            // 11 gives "2026-05-13 ". The trailing space separates the day from the time added
            // below. Up to 30 returns stay inside May.
            const QString day = QStringLiteral("2026-05-%1 ").arg(i + 2, 2, 10, QChar('0'));
            add_history(no, "RECEIVED", "IN_REVIEW", day + "09:00:00");
            add_history(no, "IN_REVIEW", "READY_FOR_APPROVAL", day + "10:00:00");
            add_history(no, "READY_FOR_APPROVAL", "REQUESTER_WAITING", day + "11:00:00");
        }
        // The inserted rows left the request's status as the registration set it. This brings it
        // into line with the last move of the final round.
        set_status(no, intake::Status::REQUESTER_WAITING);
        return no;
    }
    // If another frame is current the cast gives null, and EXPECT_NE records that without stopping
    // the test. Callers therefore assert on the pointer before they use it.
    ui::AuditDetailFrame* open_audit(ui::App& app, const QString& no) {
        app.show_audit_detail(no);
        auto* f = dynamic_cast<ui::AuditDetailFrame*>(app.current_frame());
        EXPECT_NE(f, nullptr);
        return f;
    }
    // The auditor's screen for a case, shown in the default window.
    ui::AuditDetailFrame* show_in_default_window(ui::App& app, const QString& no) {
        app.resize(1100, 700);
        login(app, "aud1", "監査 花子", "auditor");
        auto* f = open_audit(app, no);
        app.show();
        // Runs the pending show and layout events. Sizes read before this point need not be the
        // ones the window ends up with, and the callers measure rows and label positions.
        QApplication::processEvents();
        return f;
    }
    // A label that is not found yields a text naming it, so the comparison fails with a readable
    // message and no null pointer is followed.
    static QString text_of(QWidget* f, const QString& name) {
        auto* l = f->findChild<QLabel*>(name);
        return l ? l->text() : QStringLiteral("<missing %1>").arg(name);
    }
};

TEST_F(AuditDetailScreen, ReturnedCaseShowsAnExceptionOnARedBadge) {
    // The title contains markup on purpose. The summary must show the tags as characters, which is
    // why both the text and the PlainText format are checked below.
    const QString no = returned_case(1, "<b>契約</b>");
    ui::App app(cfg, false);
    login(app, "aud1", "監査 花子", "auditor");
    auto* f = open_audit(app, no);
    ASSERT_NE(f, nullptr);
    EXPECT_EQ(text_of(f, "audit_value_案件ID"), no);
    auto* title = f->findChild<QLabel*>("audit_value_案件名");
    ASSERT_NE(title, nullptr);
    EXPECT_EQ(title->text(), "<b>契約</b>");
    EXPECT_EQ(title->textFormat(), Qt::PlainText);
    EXPECT_EQ(text_of(f, "audit_value_契約種別"), cfg.contract_type_label("nda"));
    // register_case gives no department, and an empty value is shown as a dash. The decision
    // result below is a dash because nothing has been decided yet.
    EXPECT_EQ(text_of(f, "audit_value_申請部門"), "—");
    EXPECT_EQ(text_of(f, "audit_value_ステータス"), intake::Status::label("REQUESTER_WAITING"));
    EXPECT_EQ(text_of(f, "audit_value_決裁結果"), "—");
    auto* state = f->findChild<QLabel*>("audit_value_監査状態");
    ASSERT_NE(state, nullptr);
    EXPECT_EQ(state->text(), "例外あり");
    EXPECT_TRUE(state->styleSheet().contains(th::CLR_STATUS_DANGER));
    auto* badge = f->findChild<QLabel*>("audit_flag_差戻しあり");
    ASSERT_NE(badge, nullptr);
    // The text has a space on either side as padding, but the object name uses the bare flag, so
    // the badge is looked up without them.
    EXPECT_EQ(badge->text(), " 差戻しあり ");
    EXPECT_EQ(badge->property("badge_background").toString(), th::CLR_STATUS_DANGER);

    auto* warnings = f->findChild<QTableView*>("audit_warnings");
    ASSERT_NE(warnings, nullptr);
    const QAbstractItemModel* m = warnings->model();
    // The row is searched by its category because its position is not part of the rule. The flag
    // starts as false, so a missing row fails the test just as a wrong colour does.
    bool red_return = false;
    for (int r = 0; r < m->rowCount(); ++r)
        if (m->index(r, 0).data().toString() == "差戻しあり")
            red_return = m->index(r, 0).data(Qt::ForegroundRole).value<QBrush>().color() ==
                         QColor(th::CLR_STATUS_DANGER);
    EXPECT_TRUE(red_return);

    // The registration's history row has no previous status.
    auto* status = f->findChild<QTableView*>("audit_status_history");
    ASSERT_NE(status, nullptr);
    const QAbstractItemModel* sm = status->model();
    int first = -1;
    for (int r = 0; r < sm->rowCount(); ++r)
        if (sm->index(r, 3).data().toString() == intake::Status::label("RECEIVED")) first = r;
    // Stops the test if no row matched, since -1 would make the lookups below read an invalid
    // index. The match is unique: the rows from returned_case lead to other statuses, so the
    // registration alone has RECEIVED as its new status.
    ASSERT_GE(first, 0);
    EXPECT_EQ(sm->index(first, 2).data().toString(), "—");
    EXPECT_EQ(sm->index(first, 4).data().toString(), "通常");
    // The registered .docx is in the file history; no approval yet.
    auto* files = f->findChild<QTableView*>("audit_file_history");
    ASSERT_NE(files, nullptr);
    EXPECT_EQ(files->model()->index(0, 2).data().toString(), "draft.docx");
    // With no rows, the table's place is taken by a label named after the table with "_empty"
    // added.
    EXPECT_EQ(text_of(f, "audit_approval_history_empty"), "承認履歴なし");

    // The back link leads to the auditor's home.
    click(f, "audit_back");
    EXPECT_EQ(app.current_frame()->objectName(), "home_auditor");
}

TEST_F(AuditDetailScreen, TwelveWarningsShowEightRowsAtATime) {
    // Each of the twelve rounds ends in one return, and each return is a warning of its own: they
    // are not merged into a single row.
    const QString no = returned_case(12);
    ui::App app(cfg, false);
    auto* f = show_in_default_window(app, no);
    ASSERT_NE(f, nullptr);
    auto* view = f->findChild<QTableView*>("audit_warnings");
    ASSERT_NE(view, nullptr);
    int returns = 0;
    for (int r = 0; r < view->model()->rowCount(); ++r)
        returns += view->model()->index(r, 0).data().toString() == "差戻しあり";
    EXPECT_EQ(returns, 12);
    // The integer division drops a partly visible row, so this counts whole rows. It relies on the
    // rows being as high as row 0.
    EXPECT_EQ(view->viewport()->height() / view->rowHeight(0), 8);
    // A range above zero means the view can scroll, which is how the rows beyond the eighth are
    // reached.
    EXPECT_GT(view->verticalScrollBar()->maximum(), 0);
    // The timeline holds the 37 history rows and the file: ten show.
    auto* timeline = f->findChild<QTableView*>("audit_timeline");
    ASSERT_NE(timeline, nullptr);
    // Twelve rounds of three moves give 36 history rows, and the registration adds the 37th. The
    // table is thus far beyond its cap of ten.
    EXPECT_EQ(timeline->viewport()->height() / timeline->rowHeight(0), 10);
}

TEST_F(AuditDetailScreen, ALongTitleGivesWayInTheSummary) {
    const QString title = QString(300, QChar(u'件'));
    const QString no = register_case(title);
    ui::App app(cfg, false);
    auto* f = show_in_default_window(app, no);
    ASSERT_NE(f, nullptr);
    auto* value = f->findChild<ui::GiveWayLabel*>("audit_value_案件名");
    ASSERT_NE(value, nullptr);
    // text() must return the full 300 characters even while the label draws a shortened form, and
    // the tooltip carries the full title for the reader.
    EXPECT_EQ(value->text(), title);
    EXPECT_TRUE(value->is_elided());
    EXPECT_EQ(value->toolTip(), title);
    EXPECT_LE(f->width(), app.width());
    // Maps the label's right edge into the frame's coordinates. The label may be elided and still
    // be laid out too wide, which this check would catch.
    EXPECT_LE(value->mapTo(f, QPoint(value->width(), 0)).x(), f->width());
}

TEST_F(AuditDetailScreen, MissingEngineLeavesDashesAndEmptyTables) {
    const QString no = register_case();
    // The fixture has already set up an engine database, so that store is dropped before the path
    // is pointed into a folder that the test does not create.
    engine::reset_engine_store_for_tests();
    engine::config().db_path = path("missing/dir/varrow.db");
    ui::App app(cfg, false);
    login(app, "aud1", "監査 花子", "auditor");
    auto* f = open_audit(app, no);
    ASSERT_NE(f, nullptr);
    // The two marks that depend on the engine become undetermined, not failed. The contract file
    // is known from the intake database and keeps its "○".
    EXPECT_EQ(text_of(f, "check_mark_決裁資料作成済"), "—");
    EXPECT_EQ(text_of(f, "check_mark_決裁承認済"), "—");
    EXPECT_EQ(text_of(f, "check_mark_契約ファイル存在"), "○");
    EXPECT_EQ(text_of(f, "audit_approval_history_empty"), "承認履歴なし");
    EXPECT_EQ(text_of(f, "audit_warnings_empty"), "warning / 例外はありません");
    // Without the engine there are no findings to count, so the state falls through to the normal
    // one.
    EXPECT_EQ(text_of(f, "audit_value_監査状態"), "正常");
}

TEST_F(AuditDetailScreen, UnknownCaseShowsOnlyTheMessage) {
    ui::App app(cfg, false);
    login(app, "aud1", "監査 花子", "auditor");
    // No case is registered in this test, so the number cannot exist. The frame still opens and
    // carries the message itself, unlike a failed build, which prompts and goes home.
    auto* f = open_audit(app, "VQ-2026-999999");
    ASSERT_NE(f, nullptr);
    EXPECT_EQ(text_of(f, "audit_not_found"), "案件が見つかりません");
    EXPECT_EQ(f->findChild<QWidget*>("audit_back"), nullptr);
    EXPECT_EQ(f->findChild<QWidget*>("audit_summary"), nullptr);
}

TEST_F(AuditDetailScreen, AScreenThatCannotBeBuiltShowsTheErrorAndGoesHome) {
    const QString no = register_case();
    // Renaming the table makes the query for the case fail, where an unknown number would merely
    // find nothing. It is done after the registration, which needs the table.
    intake::with_retry(cfg, [](intake::Connection& db) { util::exec(db, "ALTER TABLE requests RENAME TO requests_gone"); });
    ui::App app(cfg, false);
    login(app, "aud1", "監査 花子", "auditor");
    app.show_audit_detail(no);
    QApplication::processEvents();
    ASSERT_GE(prompts.count(FakePrompter::Kind::Error), 1);
    // The line break belongs to the expected text: the message is followed by a further line.
    EXPECT_TRUE(prompts.log().join("\n").contains("案件を開けませんでした。\n"))
        << prompts.log().join(" // ").toStdString();
    EXPECT_EQ(app.current_frame()->objectName(), "home_auditor");
}

}  // namespace
}  // namespace varrow::testing
