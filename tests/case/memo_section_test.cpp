// The risk summary, the memo section and the context pane on the real case screen, offscreen:
// what each role sees, the memo's generation, re-creation, finalisation and export (with the
// audit event and its retry), the background placeholder, the engine database missing, the
// pane's contents and its re-wrapping.
#include <QApplication>
#include <QDate>
#include <QFocusEvent>
#include <QGroupBox>
#include <QLabel>
#include <QPlainTextEdit>
#include <QRegularExpression>
#include <QComboBox>
#include <QLineEdit>
#include <QScrollArea>
#include <QSplitter>
#include <ostream>

#include "case_fixture.h"
#include "engine/core/gateway_actions.h"
#include "engine/decision_memo/service.h"
#include "engine/integrations/tamblin_bridge.h"
#include "intake/repository.h"
#include "support/docx_inspect.h"
#include "support/fake_clock.h"
#include "support/param_names.h"
#include "support/scoped_env.h"
#include "ui/case/case_services.h"
#include "ui/case/detail_frame_sections.h"
#include "ui/case/memo_section_model.h"
#include "ui/case/new_request_frame.h"
#include "ui/shell/wrap_label.h"

namespace varrow::testing {
namespace {

using MS = ui::MemoSectionModel;

// A stored result: orange 58 with two tags whose checks the shipped rule file knows.
const char* const GATEWAY = R"({"schema_version": "1.0", "score": 58, "level": "orange",
  "detected_tag_details": [
    {"key": "data_handling", "label": "個人情報・機密情報の取扱い", "priority": 85},
    {"key": "template_theirs", "label": "相手方ひな形", "priority": 70}],
  "summary": {"risk_points": ["相手方ひな形です"]},
  "decision_support": {"next_actions": [], "checks": [
    {"tag": "template_theirs", "id": "template_theirs.redlines_reflected",
     "label": "修正が反映された", "score_delta": -8, "remove_tags": ["template_theirs"],
     "needs_fact_check": false}]}})";
// Must equal the check id inside GATEWAY: the sales declaration is saved under this key and has to
// meet the check of the stored result.
const QString CHECK = QStringLiteral("template_theirs.redlines_reflected");

// Fixture for the tests that drive the real detail screen. A test registers a case, logs in, opens
// the frame in a screen role, presses widgets by object name, then compares label texts with the
// rows in the intake and engine databases. The login role and the screen role are given
// separately, so a test can combine them freely.
class MemoSection : public CaseScreenTest {
  protected:
    // A request with its engine case, as the form leaves it (engine contract-file row too).
    QString make_case(const QString& gateway = QString::fromUtf8(GATEWAY),
                      const QString& title = QStringLiteral("秘密保持契約")) {
        // The request comes first because its number is the key under which the engine case is
        // added. An empty gateway string stands for a case without a stored result.
        const QString no = register_case(title);
        add_engine_case(no, gateway);
        return no;
    }
    void TearDown() override {
        // The configuration loaded by cache_config() is process-wide state. It is dropped here,
        // before the base class cleans up, so that the next test does not start with this test's
        // paths.
        intake::reset_config_state_for_tests();
        CaseScreenTest::TearDown();
    }
    // Makes the test's configuration the process's own, as at start-up: the contract-file
    // diagnostics read the intake database through it.
    void cache_config() {
        const QString file = path("tamblin_config.yaml");
        QFile f(file);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(QStringLiteral("storage_root_general: \"%1\"\nstorage_root_legal_only: \"%2\"\n"
                               "db_path: \"%3\"\nlegal_users:\n  - legal1\n")
                    .arg(cfg.storage_root_general, cfg.storage_root_legal_only,
                         cfg.resolved_db_path())
                    .toUtf8());
        // Closing writes out the buffered text. load_config() opens the same path two lines below
        // and would otherwise risk reading an incomplete file.
        f.close();
        // The state is reset before loading, so the configuration comes from the file just written
        // and not from an earlier load.
        intake::reset_config_state_for_tests();
        intake::load_config(file, true, false);
    }
    // Gives null when the current frame is of another type, which is why callers assert on the
    // result before using it. A rebuilt screen is a new object, so the pointer has to be fetched
    // again after reopening.
    ui::DetailFrame* frame(ui::App& app) {
        return dynamic_cast<ui::DetailFrame*>(app.current_frame());
    }
    static QString text(QWidget* f, const char* name) {
        auto* l = f->findChild<QLabel*>(QString::fromUtf8(name));
        return l ? l->text() : QStringLiteral("<none>");
    }
    // Tests existence in the widget tree, not visibility: a hidden widget counts as present, and
    // so does one that waits for deferred deletion.
    static bool has(QWidget* f, const char* name) {
        return f->findChild<QWidget*>(QString::fromUtf8(name)) != nullptr;
    }
    // False for a missing button as well as for a disabled one. Where the difference matters,
    // combine it with has().
    static bool enabled(QWidget* f, const char* name) {
        auto* b = f->findChild<QPushButton*>(QString::fromUtf8(name));
        return b && b->isEnabled();
    }
    // The texts of the drawn preview's heading rows and lines, in order.
    static QStringList preview_texts(ui::DetailFrame* f) {
        // One pass over all labels, filtered by name, keeps headings and lines interleaved as they
        // stand in the pane. Two searches by name would return two separate lists. Without a
        // content widget the list is empty.
        QStringList out;
        QWidget* content = f->findChild<QWidget*>("ctx_content");
        if (!content) return out;
        for (QLabel* l : content->findChildren<QLabel*>())
            if (l->objectName() == "ringi_heading" || l->objectName() == "ringi_line")
                out << l->text();
        return out;
    }
    // Delivers the focus event directly, so the handler has run by the time this returns and the
    // test does not depend on the offscreen window being active. The event lives on the stack,
    // which suits sendEvent() because it takes no ownership.
    static void focus(QWidget* w, QEvent::Type type) {
        QFocusEvent e(type, Qt::OtherFocusReason);
        QApplication::sendEvent(w, &e);
    }
    // Carries out pending deleteLater() calls at once. Until then a replaced widget is still a
    // child of the frame, and has() or findChildren() would go on finding it.
    void flush() { QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete); }
};

// ---- the guide's create button, the draft's preview, the final memo and its export (the road
// from the form through these steps is in road_test.cpp)

TEST_F(MemoSection, DraftFinalAndExport) {
    const QString no = make_case(QString::fromUtf8(GATEWAY), "秘密保持契約の締結");
    ui::App app(cfg, false);
    login(app, "sales1", "営業 花子", "requester");
    // The last argument opens the context pane on the guide shown after registration, so the test
    // starts where the form leaves the user.
    app.show_detail(no, QStringLiteral("sales"), QStringLiteral("post_create_guide"));
    ui::DetailFrame* f = frame(app);
    ASSERT_NE(f, nullptr);
    EXPECT_EQ(f->_role(), "sales");
    EXPECT_EQ(f->ctx_title(), "案件を登録しました");
    EXPECT_EQ(text(f, "ctx_guide_heading"), "案件を登録しました");
    EXPECT_EQ(text(f, "memo_not_created"), "未作成");
    EXPECT_FALSE(enabled(f, "memo_finalize"));
    EXPECT_FALSE(enabled(f, "memo_export"));

    click(f, "ctx_guide_memo");
    // The guide's widgets must be gone before the check below that its heading is absent.
    flush();
    EXPECT_EQ(text(f, "memo_message"), "稟議書を生成しました（下書き）");
    // Version and status are joined into one string per row, so comparing with a one-element list
    // also proves that exactly one memo row exists.
    EXPECT_EQ(engine_sql("SELECT version_no||'|'||status FROM case_decision_memos"),
              QStringList{"1|draft"});
    EXPECT_EQ(f->ctx_kind(), "ringi");
    EXPECT_EQ(f->ctx_title(), "稟議書プレビュー");
    EXPECT_EQ(text(f, "ctx_ringi_badge"), " 下書き ");
    const QStringList shown = preview_texts(f);
    EXPECT_TRUE(shown.contains("【件名】"));
    EXPECT_TRUE(shown.contains("秘密保持契約の締結")) << shown.join(" | ").toStdString();
    EXPECT_FALSE(shown.contains("【参考：システム分析】"));
    EXPECT_FALSE(has(f, "ctx_guide_heading"));
    EXPECT_TRUE(enabled(f, "memo_finalize"));
    EXPECT_TRUE(enabled(f, "memo_export"));

    click(f, "memo_finalize");
    EXPECT_EQ(text(f, "memo_message"), "確定版にしました");
    EXPECT_EQ(engine_sql("SELECT status||'|'||updated_by FROM case_decision_memos"),
              QStringList{"final|営業 花子"});
    // Finalising uses up the draft, so its button goes off, while export works for a draft and for
    // a final memo alike.
    EXPECT_FALSE(enabled(f, "memo_finalize"));
    EXPECT_TRUE(enabled(f, "memo_export"));

    click(f, "memo_export");
    const QString name =
        QStringLiteral("稟議書_%1_%2.docx").arg(no, QDate::currentDate().toString("yyyyMMdd"));
    EXPECT_EQ(text(f, "memo_message"), "稟議書出力完了: " + name);
    const auto req = intake::RequestRepo::get_by_request_id(cfg, no);
    const QString docx = QDir(req->folder_path).filePath(name);
    ASSERT_TRUE(QFile::exists(docx));
    // The desktop is asked to open the folder that holds the document, not the document itself.
    EXPECT_EQ(desktop.opened_paths, QStringList{QFileInfo(docx).absolutePath()});
    // In SQLite, joining with NULL makes the whole string NULL, so the absent retry key is turned
    // into "-". The expected "-" shows that the first write succeeded, and the closing "1" that
    // the row carries a user id.
    EXPECT_EQ(intake_sql("SELECT json_extract(event_detail_json,'$.export_type')||'|'||"
                         "json_extract(event_detail_json,'$.request_id')||'|'||"
                         "json_extract(event_detail_json,'$.role')||'|'||"
                         "json_extract(event_detail_json,'$.status')||'|'||"
                         "IFNULL(json_extract(event_detail_json,'$.retry'),'-')||'|'||"
                         "(user_id IS NOT NULL) FROM auth_audit_logs "
                         "WHERE event_type='export_executed'"),
              QStringList{"ringi_docx|" + no + "|sales|RECEIVED|-|1"});

    // The real client opens the file.
    if (QStandardPaths::findExecutable("soffice").isEmpty()) GTEST_SKIP() << "LibreOffice (soffice) is not installed";
    const auto conv = test::office_convert({docx}, "pdf", path("lo"), path("lo_profile"));
    ASSERT_EQ(conv.exit_code, 0) << conv.output.toStdString();
    // The final "-" makes pdftotext write to standard output, from where the text is taken for the
    // checks below.
    const auto pdf = test::run_tool("pdftotext", {"-enc", "UTF-8", path("lo/" + QFileInfo(name)
                                                                                .completeBaseName() +
                                                                            ".pdf"),
                                                  "-"});
    ASSERT_EQ(pdf.exit_code, 0) << pdf.output.toStdString();
    QString flat = pdf.output;
    // Text extracted from a PDF is broken wherever the layout wraps, even inside a Japanese title.
    // Removing all whitespace lets the title be found as one run.
    flat.remove(QRegularExpression("\\s"));
    EXPECT_TRUE(flat.contains("秘密保持契約の締結")) << flat.left(400).toStdString();
    EXPECT_TRUE(flat.contains(no));
}

TEST_F(MemoSection, AFailedFirstAuditWriteIsRetriedOnceWithRetryTrue) {
    const QString no = make_case();
    // The first write (without "retry") fails; the retried one passes.
    intake::with_retry(cfg, [](intake::Connection& db) {
        // The trigger aborts an export event whose JSON has no "retry" key and lets others
        // through. The first insert therefore fails, and the second passes only because the retry
        // marks itself.
        util::exec(db, QStringLiteral(
                           "CREATE TRIGGER fail_first BEFORE INSERT ON auth_audit_logs "
                           "WHEN NEW.event_type='export_executed' AND "
                           "json_extract(NEW.event_detail_json,'$.retry') IS NULL "
                           "BEGIN SELECT RAISE(ABORT,'locked for the test'); END"));
    });
    ui::App app(cfg, false);
    login(app, "sales1", "営業 花子", "requester");
    ui::DetailFrame* f = open(app, no, "sales");
    ASSERT_NE(f, nullptr);
    std::vector<int> waits;
    // Replaces the real wait with a recorder, so the test runs without delay and can check how
    // often and how long the model would have slept. It must be set before the export is pressed.
    f->memo_section().model->sleep_ms = [&](int ms) { waits.push_back(ms); };
    click(f, "memo_create");
    click(f, "memo_export");
    EXPECT_TRUE(text(f, "memo_message").startsWith("稟議書出力完了: "));
    EXPECT_EQ(waits, std::vector<int>{300});
    // json_extract() gives a JSON true as 1, hence "1|sales". The single row shows that the failed
    // attempt left nothing behind.
    EXPECT_EQ(intake_sql("SELECT json_extract(event_detail_json,'$.retry')||'|'||"
                         "json_extract(event_detail_json,'$.role') FROM auth_audit_logs "
                         "WHERE event_type='export_executed'"),
              QStringList{"1|sales"});
    EXPECT_EQ(desktop.opened_paths.size(), 1);

    // Both writes failing: the export still stands, no row.
    intake::with_retry(cfg, [](intake::Connection& db) {
        // This trigger has no condition on "retry", so it stops the second attempt too. The
        // earlier trigger stays in place beside it.
        util::exec(db, QStringLiteral("CREATE TRIGGER fail_all BEFORE INSERT ON auth_audit_logs "
                                      "WHEN NEW.event_type='export_executed' "
                                      "BEGIN SELECT RAISE(ABORT,'locked'); END"));
    });
    click(f, "memo_export");
    EXPECT_TRUE(text(f, "memo_message").startsWith("稟議書出力完了: "));
    // One wait from the first export and one from this one make two: after a failed retry the
    // model gives up and does not loop.
    EXPECT_EQ(waits.size(), 2u);
    EXPECT_EQ(intake_sql("SELECT COUNT(*) FROM auth_audit_logs WHERE event_type='export_executed'"),
              QStringList{"1"});
}

TEST_F(MemoSection, RefusalsInTheMessageLine) {
    // Needed before the export further down, whose contract-file diagnostics find the intake
    // database through the process configuration and not through the test's cfg.
    cache_config();
    const QString no = make_case();
    ui::App app(cfg, false);
    login(app, "sales1", "営業 花子", "requester");
    ui::DetailFrame* f = open(app, no, "sales");
    ASSERT_NE(f, nullptr);
    // Nothing to re-create, finalise or export yet.
    click(f, "memo_recreate");
    EXPECT_EQ(text(f, "memo_message"),
              "稟議書がまだありません。「稟議書作成」から作成してください。");
    // The button is disabled while there is no memo, so a click would not reach the handler.
    // Calling it directly shows that the handler checks for itself and does not rely on the button
    // state.
    f->_on_decision_memo_finalize();
    EXPECT_EQ(text(f, "memo_message"), "確定可能な下書きがありません");
    f->_on_decision_memo_export();
    EXPECT_EQ(text(f, "memo_message"), "稟議書がまだありません");
    EXPECT_TRUE(engine_sql("SELECT id FROM case_decision_memos").isEmpty());

    // "稟議書作成" is never disabled: a second press makes v2 and supersedes v1.
    click(f, "memo_create");
    click(f, "memo_recreate");
    // Versions count up per creation, and at most the newest stays a draft: after two presses
    // version 1 is superseded and version 2 can be finalised.
    EXPECT_EQ(engine_sql("SELECT version_no||'|'||status FROM case_decision_memos ORDER BY id"),
              (QStringList{"1|superseded", "2|draft"}));
    click(f, "memo_finalize");
    click(f, "memo_finalize");  // disabled now; the handler answers the same
    f->_on_decision_memo_finalize();
    EXPECT_EQ(text(f, "memo_message"), "確定可能な下書きがありません");

    // An export refused by the contract-file diagnostics: no event, no folder.
    const auto files = intake::FileRepo::list_by_request(cfg, no);
    // Only the file on disk is removed and its database row stays. The diagnostics then meet a
    // registered contract file that does not exist, and the export stops before anything is opened
    // or logged.
    ASSERT_TRUE(QFile::remove(files.front().stored_path));
    click(f, "memo_export");
    EXPECT_EQ(text(f, "memo_message"), "稟議書出力失敗");
    EXPECT_TRUE(desktop.opened_paths.isEmpty());
    EXPECT_TRUE(intake_sql("SELECT id FROM auth_audit_logs WHERE event_type='export_executed'")
                    .isEmpty());
}

// The screen is opened in the sales role by an auditor. The layout follows the screen role, so the
// editor and the create button are there, while the right to change data follows the login.
TEST_F(MemoSection, WithoutTheRequesterRoleNothingIsEdited) {
    const QString no = make_case();
    intake::RequestRepo::update_ringi_background(cfg, no, "保存済みの背景");
    ui::App app(cfg, false);
    login(app, "audit1", "監査 三郎", "auditor");
    ui::DetailFrame* f = open(app, no, "sales");
    ASSERT_NE(f, nullptr);
    EXPECT_EQ(text(f, "memo_heading"), "稟議書");
    auto* area = child<QPlainTextEdit>(f, "memo_bg_text");
    ASSERT_NE(area, nullptr);
    EXPECT_EQ(area->toPlainText(), "保存済みの背景");
    click(f, "memo_create");
    EXPECT_EQ(text(f, "memo_message"), "編集権限がありません");
    f->_on_decision_memo_finalize();
    EXPECT_EQ(text(f, "memo_message"), "編集権限がありません");
    // Focus in, change, focus out is the sequence that saves the background for a requester. Here
    // the same steps must leave the stored text as it was.
    focus(area, QEvent::FocusIn);
    area->setPlainText("書き換え");
    focus(area, QEvent::FocusOut);
    EXPECT_EQ(intake_sql("SELECT ringi_background FROM requests"), QStringList{"保存済みの背景"});
    EXPECT_TRUE(engine_sql("SELECT id FROM case_decision_memos").isEmpty());
    // The guide's create action presses the same button: the same refusal.
    f->_show_post_create_guide();
    click(f, "ctx_guide_memo");
    EXPECT_EQ(text(f, "memo_message"), "編集権限がありません");
}

// The placeholder is real text inside the editor, told apart by a flag and by comparison. The test
// follows it through focus changes, saving and generation, since a mix-up would put the hint into
// the memo.
TEST_F(MemoSection, BackgroundPlaceholderIsNeverStored) {
    const QString no = make_case();
    ui::App app(cfg, false);
    login(app, "sales1", "営業 花子", "requester");
    ui::DetailFrame* f = open(app, no, "sales");
    ASSERT_NE(f, nullptr);
    auto* area = child<QPlainTextEdit>(f, "memo_bg_text");
    ASSERT_NE(area, nullptr);
    EXPECT_EQ(area->toPlainText(), MS::RINGI_BG_PLACEHOLDER);
    EXPECT_TRUE(f->memo_section()._ringi_bg_placeholder_active);
    // Readers of the background must go through this getter, because toPlainText() would return
    // the hint while the placeholder is shown.
    EXPECT_EQ(f->_ringi_bg_get_real(), "");

    focus(area, QEvent::FocusIn);
    EXPECT_EQ(area->toPlainText(), "");
    EXPECT_FALSE(f->memo_section()._ringi_bg_placeholder_active);
    // Typing exactly the placeholder counts as empty: placeholder back, empty stored.
    area->setPlainText("  " + MS::RINGI_BG_PLACEHOLDER + " ");
    // The typed text differs from the placeholder by surrounding spaces only, and the flag is off
    // at this point, so the empty answer comes from comparing the trimmed text.
    EXPECT_EQ(f->_ringi_bg_get_real(), "");
    focus(area, QEvent::FocusOut);
    EXPECT_TRUE(f->memo_section()._ringi_bg_placeholder_active);
    // The brackets and the "<null>" marker tell an empty string from NULL: "[]" means that an
    // empty text was really stored, where an untouched NULL would read "[<null>]".
    EXPECT_EQ(intake_sql("SELECT '['||IFNULL(ringi_background,'<null>')||']' FROM requests"),
              QStringList{"[]"});

    // Typed and not yet saved: it reaches the preview's background section.
    focus(area, QEvent::FocusIn);
    area->setPlainText("新規取引先との共同開発のため");
    click(f, "memo_create");
    EXPECT_TRUE(preview_texts(f).contains("新規取引先との共同開発のため"))
        << preview_texts(f).join(" | ").toStdString();
    area->setPlainText("まだ保存していない説明");
    // Redraws the preview from the text now in the editor. No focus-out has been sent since the
    // change, so nothing is saved, and the database below still holds the text used at generation.
    f->_show_ringi_in_context();
    EXPECT_TRUE(preview_texts(f).contains("まだ保存していない説明"));
    // Generation saved the text it used.
    EXPECT_EQ(intake_sql("SELECT ringi_background FROM requests"),
              QStringList{"新規取引先との共同開発のため"});

    // 5,000 characters are stored and generated whole.
    const QString big = QString(5000, QChar(0x8a9e));
    area->setPlainText(big);
    focus(area, QEvent::FocusOut);
    // SQLite's length() counts characters, not bytes. The character used takes three bytes in
    // UTF-8, so the 15,000 stored bytes still give 5000.
    EXPECT_EQ(intake_sql("SELECT length(ringi_background) FROM requests"), QStringList{"5000"});
    click(f, "memo_create");
    EXPECT_EQ(text(f, "memo_message"), "稟議書を生成しました（下書き）");
    const auto memo = engine::get_latest_decision_memo(no);
    ASSERT_TRUE(memo);
    // Searching for the whole run proves that the generated text neither cuts it nor inserts a
    // line break into it.
    EXPECT_TRUE(memo->preview_text.contains(big));
}

// ---- what each role sees

TEST_F(MemoSection, LegalReadsAndTheApproverIsWarnedOfAStaleMemo) {
    // The title carries markup on purpose: the summary label has to show the tags literally, which
    // the text format check below confirms.
    const QString no = make_case(QString::fromUtf8(GATEWAY), "<b>x</b> 契約");
    const auto g = engine::generate_decision_memo(no);
    ASSERT_TRUE(g.ok) << g.error.toStdString();
    ASSERT_TRUE(engine::finalize_decision_memo(*g.memo_id));
    ui::App app(cfg, false);

    login(app, "legal1", "法務 一郎", "legal");
    ui::DetailFrame* f = open(app, no, "legal");
    ASSERT_NE(f, nullptr);
    EXPECT_EQ(text(f, "memo_heading"), "稟議書（参照用）");
    EXPECT_EQ(text(f, "memo_badge"), " 確定済 ");
    EXPECT_EQ(text(f, "memo_version"), "版: 1");
    EXPECT_EQ(text(f, "memo_summary"), "<b>x</b> 契約");
    EXPECT_EQ(child<QLabel>(f, "memo_summary")->textFormat(), Qt::PlainText);  // D54
    EXPECT_TRUE(has(f, "memo_open_preview"));
    // These are the editing controls and the warnings. For legal they must not exist at all, which
    // is stricter than being disabled.
    for (const char* absent : {"memo_bg_text", "memo_create", "memo_recreate", "memo_finalize",
                               "memo_export", "memo_stale", "memo_approver_stale"})
        EXPECT_FALSE(has(f, absent)) << absent;
    app.logout();

    login(app, "boss", "決裁 太郎", "approver");
    f = open(app, no, "approver");
    EXPECT_EQ(text(f, "memo_heading"), "稟議書（承認判断資料）");
    EXPECT_FALSE(has(f, "memo_stale"));
    EXPECT_FALSE(has(f, "memo_approver_stale"));
    // Staleness is set in the database behind the open screen. The frame is therefore opened again
    // to build the section from the new state.
    ASSERT_TRUE(engine::mark_decision_memo_stale(no, "法務修正版が返却されました"));
    f = open(app, no, "approver");
    EXPECT_EQ(text(f, "memo_stale"), "⚠ 要再作成");
    EXPECT_EQ(text(f, "memo_stale_reason"), "  理由: 法務修正版が返却されました");
    EXPECT_EQ(text(f, "memo_approver_stale"),
              "⚠ 稟議書が最新ではありません。営業担当者に再作成を依頼してください。");
    click(f, "memo_open_preview");
    EXPECT_EQ(text(f, "ctx_ringi_stale"), "⚠ 要再作成");
}

TEST_F(MemoSection, PreviewLeavesOutSectionsByRole) {
    const QString no = make_case();
    // The approval comment is recorded before the memo is generated, so that the memo can take it
    // in. The sales preview then shows it, while the approver's preview of the same memo leaves it
    // out.
    ui::_sync_approval_log(no, "approved", "問題ありません", "決裁 太郎");
    ASSERT_TRUE(engine::generate_decision_memo(no).ok);
    ui::App app(cfg, false);
    login(app, "sales1", "営業 花子", "requester");
    ui::DetailFrame* f = open(app, no, "sales");
    click(f, "memo_open_preview");
    QStringList shown = preview_texts(f);
    EXPECT_TRUE(shown.contains("【決裁者コメント】")) << shown.join(" | ").toStdString();
    EXPECT_FALSE(shown.contains("【参考：システム分析】"));
    EXPECT_TRUE(shown.contains("【主なリスクと対応】"));
    app.logout();

    login(app, "boss", "決裁 太郎", "approver");
    f = open(app, no, "approver");
    click(f, "memo_open_preview");
    shown = preview_texts(f);
    EXPECT_TRUE(shown.contains("【件名】"));
    EXPECT_FALSE(shown.contains("【決裁者コメント】"));
    EXPECT_FALSE(shown.contains("【参考：システム分析】"));
    // A risk line with the score is bold amber, the others plain.
    QWidget* content = f->findChild<QWidget*>("ctx_content");
    int scored = 0;
    // Boldness must match in both directions: the line with the score is bold and no other line
    // is. The count afterwards ensures that the loop really met one such line.
    for (QLabel* l : content->findChildren<QLabel*>("ringi_line")) {
        const bool score_line = l->text().contains("リスクスコア");
        scored += score_line;
        EXPECT_EQ(l->font().bold(), score_line) << l->text().toStdString();
    }
    EXPECT_EQ(scored, 1);
}

// ---- the risk summary for stored results

struct RiskCase {
    // Also becomes the suffix of the generated test name, so it may hold only letters, digits and
    // underscores and must be unique in the suite.
    const char* name;
    QString stored;        // gateway_result_json ("" : none)
    bool heading;          // "リスク概要" shows
    QString band;          // "" : no band
    QString tags;          // "" : no tag line
};

// GoogleTest finds this through the namespace of the type and prints the case name on failure.
// Without it the parameter would appear as raw bytes.
void PrintTo(const RiskCase& c, std::ostream* os) { *os << c.name; }

class RiskResults : public MemoSection, public ::testing::WithParamInterface<RiskCase> {};

TEST_P(RiskResults, SectionFollowsTheStoredResult) {
    const auto& c = GetParam();
    const QString no = make_case(c.stored);
    ui::App app(cfg, false);
    login(app, "legal1", "法務 一郎", "legal");
    ui::DetailFrame* f = open(app, no, "legal");
    ASSERT_NE(f, nullptr);
    bool heading = false;
    for (QLabel* l : f->findChildren<QLabel*>()) heading |= l->text() == "リスク概要";
    EXPECT_EQ(heading, c.heading);
    // The stored result leads to one of three states. With a band the card button shows; with a
    // heading but no band the "no data" text shows; with neither, both are absent. For {"foo": 1}
    // the heading is false and the band empty, so both expectations come out false.
    EXPECT_EQ(has(f, "risk_no_result"), c.heading && c.band.isEmpty());
    EXPECT_EQ(has(f, "risk_open_card"), !c.band.isEmpty());
    if (!c.band.isEmpty()) EXPECT_EQ(text(f, "risk_band"), c.band);
    if (!c.tags.isEmpty()) EXPECT_EQ(text(f, "risk_tags"), c.tags);
    if (c.heading && c.band.isEmpty())
        EXPECT_EQ(text(f, "risk_no_result"),
                  "リスク診断データがまだありません。\nHarnox でリスク評価を実施すると、ここに診断結果が表示されます。");
}

// The level is shown in capitals even when it is an unusual one such as purple. The tag line names
// the first three labels and counts the rest: five tags give three names and 5 - 3 = 2 in the
// suffix.
INSTANTIATE_TEST_SUITE_P(
    Stored, RiskResults,
    ::testing::Values(
        RiskCase{"none", "", true, "", ""},
        RiskCase{"empty_object", "{}", true, "", ""},
        RiskCase{"unreadable_json_counts_as_none", "{score: oops", true, "", ""},
        RiskCase{"unparsable_result_shows_nothing", R"({"foo": 1})", false, "", ""},
        RiskCase{"level_purple", R"({"score": 12, "level": "purple"})", true, " PURPLE  12点 ", ""},
        RiskCase{"five_tags",
                 R"({"score": 77, "level": "red", "detected_tag_details": [
                   {"key":"a","label":"甲"},{"key":"b","label":"乙"},{"key":"c","label":"丙"},
                   {"key":"d","label":"丁"},{"key":"e","label":"戊"}]})",
                 true, " RED  77点 ", "甲 / 乙 / 丙 他2件"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(MemoSection, AdoptingACheckInTheCardUpdatesTheSummaryInPlace) {
    const QString no = make_case();
    // The declaration is stored before the screen opens, so the summary starts as handled by sales
    // but not yet confirmed by legal.
    ASSERT_TRUE(engine::save_sales_actions(no, {{CHECK, "done_declared"}}));
    ui::App app(cfg, false);
    login(app, "legal1", "法務 一郎", "legal");
    ui::DetailFrame* f = open(app, no, "legal");
    ASSERT_NE(f, nullptr);
    EXPECT_EQ(text(f, "risk_band"), " ORANGE  58点 ");
    EXPECT_EQ(text(f, "risk_action_status"), "  対応状況: ● 営業対応済（法務未確認）  ");
    const QString before = text(f, "risk_improvement");
    EXPECT_TRUE(before.startsWith("→ 営業")) << before.toStdString();
    EXPECT_FALSE(before.contains("法務"));

    click(f, "risk_open_card");
    EXPECT_EQ(f->ctx_kind(), "diagnostic");
    EXPECT_EQ(f->ctx_title(), "診断カード");
    QWidget* card = f->findChild<QWidget*>("ctx_card");
    ASSERT_NE(card, nullptr);
    // The card's verdict button for the check.
    QPushButton* accept = nullptr;
    // The verdict button is found by its caption within the card, so buttons elsewhere on the
    // screen cannot match.
    for (auto* b : card->findChildren<QPushButton*>())
        if (b->text().contains("法務承認")) accept = b;
    ASSERT_NE(accept, nullptr);
    accept->click();
    EXPECT_EQ(text(f, "risk_action_status"), "  対応状況: ✔ 法務確認済  ");
    EXPECT_TRUE(text(f, "risk_improvement").contains(" / 法務"))
        << text(f, "risk_improvement").toStdString();
    // The same frame object is still current, so the new texts come from updated labels and not
    // from a reopened screen.
    EXPECT_EQ(f, frame(app));  // no rebuild
}

TEST_F(MemoSection, EngineDatabaseMissing) {
    const QString no = register_case();
    // Drops the engine store in use, so that the next access goes by the DB_PATH set below. Only
    // the request is registered here, without an engine case.
    engine::reset_engine_store_for_tests();
    ScopedEnv env("DB_PATH", path("missing/dir/varrow.db"));
    // Ensures that even the parent directory is absent when the app first turns to the database.
    QDir(path("missing")).removeRecursively();
    ui::App app(cfg, false);
    login(app, "sales1", "営業 花子", "requester");
    ui::DetailFrame* f = open(app, no, "sales");
    ASSERT_NE(f, nullptr);
    EXPECT_TRUE(has(f, "risk_no_result"));
    EXPECT_EQ(text(f, "memo_not_created"), "未作成");
    EXPECT_FALSE(enabled(f, "memo_finalize"));
    EXPECT_FALSE(enabled(f, "memo_export"));
    click(f, "memo_create");
    EXPECT_TRUE(text(f, "memo_message").startsWith("生成失敗: ")) << text(f, "memo_message").toStdString();
    f->_show_post_create_guide();
    // Each way into the pane must cope with the missing database: the card gives an error line,
    // and the preview says that no memo exists.
    click(f, "ctx_guide_card");
    EXPECT_EQ(text(f, "ctx_error"),
              "診断データを取得できませんでした。\n左ペインのリスク概要から再度お試しください。");
    f->_show_ringi_in_context();
    EXPECT_EQ(text(f, "ctx_ringi_none"),
              "稟議書が未作成です。\n左側の「稟議書作成」から作成してください。");
    // The store state belongs to the missing path, so it is cleared again before other tests use
    // the engine.
    engine::reset_engine_store_for_tests();
}

// ---- the context pane

TEST_F(MemoSection, PaneContentsCloseReloadAndGuide) {
    const QString no = make_case("");
    ui::App app(cfg, false);
    login(app, "legal1", "法務 一郎", "legal");
    ui::DetailFrame* f = open(app, no, "legal");
    ASSERT_NE(f, nullptr);
    EXPECT_EQ(f->ctx_title(), "コンテキスト");
    EXPECT_EQ(text(f, "ctx_placeholder_heading"), "案件判断に必要な情報を表示");
    f->_reload_context();  // nothing on the placeholder
    EXPECT_EQ(text(f, "ctx_placeholder_heading"), "案件判断に必要な情報を表示");

    f->_show_post_create_guide();
    f->_reload_context();
    EXPECT_TRUE(has(f, "ctx_guide_heading"));
    // No result: one red line per press, the guide stays.
    click(f, "ctx_guide_card");
    click(f, "ctx_guide_card");
    EXPECT_EQ(f->findChildren<QLabel*>("ctx_error").size(), 2);
    EXPECT_TRUE(has(f, "ctx_guide_heading"));
    // Not the sales screen: no memo button to press.
    click(f, "ctx_guide_memo");
    EXPECT_TRUE(prompts.log().contains(
        "エラー|現在のロールでは稟議書を作成できません。\n営業担当者でログインし直してください。"))
        << prompts.log().join(" // ").toStdString();
    EXPECT_TRUE(engine_sql("SELECT id FROM case_decision_memos").isEmpty());
    // The close control is a label, not a button, so it needs a real mouse event. The reload
    // control is pressed in the same way.
    QTest::mouseClick(child<QLabel>(f, "ctx_close"), Qt::LeftButton);
    flush();
    EXPECT_EQ(f->ctx_title(), "コンテキスト");
    EXPECT_FALSE(has(f, "ctx_guide_heading"));
    EXPECT_FALSE(has(f, "ctx_error"));

    // The card shows the stored result again on reload, without reading it anew.
    f->_show_diagnostic_in_context(util::Json::parse(GATEWAY));
    EXPECT_TRUE(has(f, "ctx_card"));
    // Changes the stored score from 58 to 5 behind the pane. Seeing 58 after the reload proves
    // that the pane redraws the data it holds.
    engine_sql("UPDATE cases SET gateway_result_json='{\"score\": 5, \"level\": \"green\"}'");
    QTest::mouseClick(child<QLabel>(f, "ctx_reload"), Qt::LeftButton);
    flush();
    EXPECT_EQ(f->ctx_data()->at("score"), 58);
    // Counted after the flush, so the old card has been deleted: a reload replaces the card and
    // does not add a second one.
    EXPECT_EQ(f->findChildren<QWidget*>("ctx_card").size(), 1);
    // A result the card cannot show.
    f->_show_diagnostic_in_context(util::Json::array());
    EXPECT_EQ(text(f, "ctx_error"), "診断結果データを表示できませんでした。");
    f->_show_ringi_in_context();
    EXPECT_EQ(f->ctx_kind(), "ringi");
    EXPECT_TRUE(has(f, "ctx_ringi_none"));
    QTest::mouseClick(child<QLabel>(f, "ctx_close"), Qt::LeftButton);
    EXPECT_EQ(f->ctx_kind(), "");
}

TEST_F(MemoSection, ResizingRewrapsTheCardAndTheLeftPane) {
    const QString no = make_case();
    // Declared before the app, so it is destroyed after it and outlives the timers of the app's
    // widgets.
    FakeClock fake;  // the debounce timers fire as the test moves time on
    ui::App app(cfg, false);
    app.resize(1400, 900);
    login(app, "legal1", "法務 一郎", "legal");
    app.show();
    ui::DetailFrame* f = open(app, no, "legal");
    ASSERT_NE(f, nullptr);
    // Layout comes first, as it sets off the resize handling, and only then does time pass the
    // debounce. In the other order the widths would still be the old ones.
    QApplication::processEvents();
    fake.advance(100);
    auto* paned = child<QSplitter>(f, "detail_paned");
    EXPECT_EQ(paned->sizes().value(0), ui::DetailModel::compute_sash_position(paned->width()));
    click(f, "risk_open_card");
    QWidget* card = f->findChild<QWidget*>("ctx_card");
    ASSERT_NE(card, nullptr);
    const int wrap = f->_ctx_wrap();
    // The wrap width is the viewport less 86 pixels, but at least 280: a viewport of 380 gives
    // 294, while 360 would give 274 and is raised to 280.
    EXPECT_EQ(wrap, std::max(280, child<QScrollArea>(f, "ctx_canvas")->viewport()->width() - 86));
    int at_wrap = 0;
    for (QLabel* l : card->findChildren<QLabel*>()) {
        // Labels in the card either have a small wrap length of their own, below 400, or follow
        // the pane exactly. A larger value that differs from the pane's would be left over from
        // another width.
        EXPECT_TRUE(ui::wrap_length_of(l) < 400 || ui::wrap_length_of(l) == wrap)
            << l->text().toStdString();
        at_wrap += ui::wrap_length_of(l) == wrap;
    }
    EXPECT_GT(at_wrap, 0);
    for (QLineEdit* e : card->findChildren<QLineEdit*>()) EXPECT_LE(ui::entry_width_chars(e), 35);

    // Labels of the left pane follow its width, after the debounce.
    const int wide_left = ui::wrap_length_of(child<QLabel>(f, "risk_tags"));
    EXPECT_EQ(wide_left, f->_left_wrap());
    app.resize(1100, 700);
    QApplication::processEvents();
    fake.advance(79);  // still within the debounce
    EXPECT_EQ(ui::wrap_length_of(child<QLabel>(f, "risk_tags")), wide_left);
    // The 79 ms before plus this one make 80, the moment at which the delayed re-wrap has to
    // happen.
    fake.advance(1);
    const int left = f->_left_wrap();
    EXPECT_LT(left, wide_left);
    // Same scheme as the pane, with 60 pixels of margin and a floor of 260: a viewport of 500
    // gives 440, and one of 300 gives 260 instead of 240.
    EXPECT_EQ(left, std::max(260, child<QScrollArea>(f, "detail_left_canvas")->viewport()->width() - 60));
    EXPECT_EQ(ui::wrap_length_of(child<QLabel>(f, "risk_tags")), left);
    EXPECT_EQ(paned->sizes().value(0), ui::DetailModel::compute_sash_position(paned->width()));

    // At the pane's narrowest the card still fits its width.
    app.resize(900, 700);
    QApplication::processEvents();
    fake.advance(100);
    // Events are processed a second time because the re-wrap done by the timer changes size hints,
    // and the layout has to settle before it is measured.
    QApplication::processEvents();
    auto* viewport = child<QScrollArea>(f, "ctx_canvas")->viewport();
    EXPECT_LE(viewport->width(), 380);
    // The card's minimum width must not exceed the viewport, or its right edge would be cut off or
    // need sideways scrolling.
    EXPECT_LE(card->minimumSizeHint().width(), viewport->width());
}

}  // namespace
}  // namespace varrow::testing
