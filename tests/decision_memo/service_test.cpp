// Memo versions, stale marks, readiness, the review record and the integrity gate.
#include "engine/decision_memo/service.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QProcess>
#include <QRegularExpression>
#include <QThread>

#include "engine/decision_memo/models.h"
#include "memo_fixture.h"
#include "util/logging.h"

using namespace varrow::engine;
using varrow::util::Json;

namespace {

class MemoServiceTest : public varrow::testing::MemoDbTest {
  protected:
    // EXPECT does not stop the test, so a failed generation is reported here and returns 0 instead
    // of reading an empty memo_id.
    qint64 generate(const QString& id, const QString& background = QString()) {
        const GenerateMemoResult r = generate_decision_memo(id, nullptr, "山田", background);
        EXPECT_TRUE(r.ok) << r.error;
        return r.memo_id.value_or(0);
    }
    // One row per memo, oldest version first. "1|draft|0|" is version 1, a draft, not stale, with
    // the empty reason after the last bar.
    QStringList versions(const QString& id) {
        return engine_rows(
            QStringLiteral("SELECT version_no, status, is_stale, stale_reason FROM "
                           "case_decision_memos WHERE case_id = '%1' ORDER BY version_no")
                .arg(id));
    }
};

TEST_F(MemoServiceTest, GenerationNumbersSupersedesAndStoresDocumentAndPreview) {
    const QString id = make_case();
    const GenerateMemoResult first = generate_decision_memo(id, nullptr, "山田", "背景\n目的");
    ASSERT_TRUE(first.ok) << first.error;
    // The warnings are an optional list. An empty list means there was nothing to warn about,
    // unlike the missing value that a failed insert leaves.
    EXPECT_EQ(first.warnings, QStringList{});
    // A background of several lines is split, and each line is indented by two spaces in the
    // preview.
    EXPECT_TRUE(first.preview.contains("【背景・目的】\n  背景\n  目的\n"));
    generate(id);
    // The second memo's id is taken as the first plus one, which holds because nothing else
    // inserts memos in this test.
    ASSERT_TRUE(finalize_decision_memo(*first.memo_id + 1, nullptr, "法務"));
    const qint64 third = generate(id);
    // Generating supersedes an earlier draft but leaves a final memo alone: version 2 replaced
    // draft 1, while version 3 stands beside final 2.
    EXPECT_EQ(versions(id), (QStringList{"1|superseded|0|", "2|final|0|", "3|draft|0|"}));

    const auto latest = get_latest_decision_memo(id);
    ASSERT_TRUE(latest.has_value());
    EXPECT_EQ(latest->id, third);
    EXPECT_EQ(latest->version_no, 3);
    EXPECT_EQ(latest->generated_by, "山田");
    EXPECT_EQ(latest->based_on_case_status, "RECEIVED");
    EXPECT_TRUE(latest->based_on_contract_file_id.has_value());
    // The fraction is optional, but when present it must have six digits.
    EXPECT_TRUE(QRegularExpression(R"(^\d{4}-\d\d-\d\d \d\d:\d\d:\d\d(\.\d{6})?$)")
                    .match(latest->created_at)
                    .hasMatch())
        << latest->created_at;
    // Parsing the stored JSON and writing it out again must give the same text, so a field lost or
    // reordered on either side shows up in the comparison below.
    const DecisionMemoDocument doc =
        _dict_to_document(Json::parse(latest->memo_json.toStdString()));
    EXPECT_EQ(doc.version_no, 3);
    EXPECT_EQ(doc.case_id, id);
    EXPECT_EQ(doc.base_file_name, "契約書.pdf");
    EXPECT_EQ(latest->memo_json, document_to_json_text(doc));
    EXPECT_TRUE(latest->preview_text.contains("【参考：システム分析】"));
}

TEST_F(MemoServiceTest, StaleMarksGoToTheNewestFinalOnly) {
    const QString id = make_case();
    generate(id);
    // With no final memo there is nothing to mark: the call returns false and the draft row is
    // unchanged.
    EXPECT_FALSE(mark_decision_memo_stale(id, "理由"));  // drafts only
    EXPECT_EQ(versions(id), QStringList{"1|draft|0|"});

    const qint64 v2 = generate(id);
    finalize_decision_memo(v2);
    // The rows are now 1 superseded, 2 final and 3 draft, so the mark has to skip the newest row
    // and land on version 2.
    const qint64 v3 = generate(id);
    varrow::util::LogCapture log;
    EXPECT_TRUE(mark_decision_memo_stale(id, "契約書ファイルが再提出されました"));
    EXPECT_TRUE(log.contains(
        QStringLiteral("Decision Memo stale 化: case_id=%1 reason=契約書ファイルが再提出されました")
            .arg(id)));
    EXPECT_FALSE(get_latest_decision_memo(id)->is_stale);  // the newer draft hides it
    finalize_decision_memo(v3);
    // Finalising version 3 neither demotes version 2 nor removes its mark; two final rows coexist.
    EXPECT_EQ(versions(id),
              (QStringList{"1|superseded|0|", "2|final|1|契約書ファイルが再提出されました",
                           "3|final|0|"}));
    // Finalising again clears a mark.
    mark_decision_memo_stale(id, "再");
    finalize_decision_memo(v3);
    EXPECT_FALSE(get_latest_decision_memo(id)->is_stale);
    // An unknown memo id returns false instead of throwing.
    EXPECT_FALSE(finalize_decision_memo(9999));
    EXPECT_FALSE(get_latest_decision_memo("VQ-NONE").has_value());
}

TEST_F(MemoServiceTest, ManyCasesReadAsOneCaseAtATime) {
    // The four cases cover no memo, a draft only, a stale final, and a final hidden by a newer
    // draft.
    const QString none = make_case(), draft = make_case(), stale = make_case(), newer = make_case();
    generate(draft);
    finalize_decision_memo(generate(stale));
    mark_decision_memo_stale(stale, "契約書ファイルが再提出されました");
    finalize_decision_memo(generate(newer));
    generate(newer);
    // An unknown number and a repeated one are included on purpose. The result needs one slot per
    // input in the same order, so draft fills slots 1 and 5.
    const QStringList ids = {none, draft, stale, newer, "VQ-NONE", draft};
    const auto many = get_latest_decision_memos(ids);
    ASSERT_EQ(many.size(), static_cast<size_t>(ids.size()));
    // Flattens a memo to text so that one comparison covers both its presence and its fields.
    const auto text = [](const std::optional<LatestMemo>& m) {
        return m ? QStringLiteral("%1|%2|%3|%4|%5")
                       .arg(m->id)
                       .arg(m->version_no)
                       .arg(m->status)
                       .arg(m->is_stale)
                       .arg(m->stale_reason)
                 : QStringLiteral("<none>");
    };
    for (qsizetype i = 0; i < ids.size(); ++i)
        EXPECT_EQ(text(many[static_cast<size_t>(i)]), text(get_latest_decision_memo(ids[i])))
            << ids[i].toStdString();
    // These fixed expectations matter because the loop only proves that the two lookups agree, not
    // that they are right.
    EXPECT_TRUE(many[2]->is_stale);
    EXPECT_EQ(many[3]->status, "draft");
    EXPECT_TRUE(get_latest_decision_memos({}).empty());
}

TEST_F(MemoServiceTest, ReadinessBlocksOnlyOnMissingContractFiles) {
    // Without any contract-file row: blocked, even with a memo.
    TamblinCaseInput bare;
    // Registered straight with the engine, without make_case, because make_case would add a
    // contract-file row.
    bare.request_id = "VQ-BARE";
    bare.case_name = "ファイルなし";
    receive_tamblin_case_auto(bare);
    generate("VQ-BARE");
    ReadinessResult r = validate_ready_for_approval("VQ-BARE");
    EXPECT_FALSE(r.ok);
    EXPECT_EQ(r.errors, QStringList{"契約書ファイルが登録されていません"});

    const QString id = make_case();
    r = validate_ready_for_approval(id);
    EXPECT_TRUE(r.ok);
    // A missing memo warns but leaves ok true.
    EXPECT_EQ(r.warnings,
              QStringList{"決裁資料が未作成です（決裁者が不足と判断した場合は差戻しされます）"});
    const qint64 memo = generate(id);
    r = validate_ready_for_approval(id);
    EXPECT_TRUE(r.ok);
    EXPECT_EQ(r.warnings, QStringList{});  // a draft neither blocks nor warns
    finalize_decision_memo(memo);
    // An empty reason gives the short warning without brackets. Marking the same memo again
    // replaces the reason, which then appears in brackets.
    mark_decision_memo_stale(id, "");
    EXPECT_EQ(validate_ready_for_approval(id).warnings,
              QStringList{"決裁資料が最新ではありません"});
    mark_decision_memo_stale(id, "法務修正版が返却されました");
    EXPECT_EQ(validate_ready_for_approval(id).warnings,
              QStringList{"決裁資料が最新ではありません（法務修正版が返却されました）"});
}

TEST_F(MemoServiceTest, GateRefusesGenerationWhenTheLatestFileIsGone) {
    const QString id = make_case();
    // The stored path is read from the row so that the test deletes the very file the gate looks
    // for.
    const QString stored = engine_rows(QStringLiteral("SELECT file_path FROM case_contract_files "
                                                      "WHERE case_id = '%1'")
                                           .arg(id))
                               .value(0);
    // An older version whose file is gone too: a warning, counted.
    add_contract_file(id, 0, path("gone/old.pdf"));
    ASSERT_TRUE(QFile::remove(stored));
    // The missing latest file blocks generation, while the missing version 0 file only adds a
    // warning ending in its count of one. Both are reported together, and no memo row is written.
    const GenerateMemoResult g = generate_decision_memo(id);
    EXPECT_FALSE(g.ok);
    EXPECT_FALSE(g.memo_id.has_value());
    EXPECT_EQ(g.error,
              "最新版の契約書ファイルの保存先を確認できません。管理者に確認してください。");
    EXPECT_EQ(g.warnings, QStringList{"履歴版の契約書ファイルの保存先を確認できない行があります。"
                                      "管理者に確認してください。（1件）"});
    EXPECT_EQ(versions(id), QStringList{});
    // Readiness reports the same missing file as an error, so approval is blocked with the same
    // text.
    const ReadinessResult r = validate_ready_for_approval(id);
    EXPECT_FALSE(r.ok);
    EXPECT_EQ(
        r.errors,
        QStringList{"最新版の契約書ファイルの保存先を確認できません。管理者に確認してください。"});
}

TEST_F(MemoServiceTest, FailedGenerationStoresNothing) {
    const QString id = make_case();
    generate(id);
    // The trigger aborts inserts but lets updates through. The older draft can therefore be
    // superseded before the new row fails, which is the half-finished state the rollback has to
    // undo.
    engine_exec(
        "CREATE TRIGGER fail_memo BEFORE INSERT ON case_decision_memos "
        "BEGIN SELECT RAISE(ABORT, 'forced memo failure'); END");
    varrow::util::LogCapture log;
    const GenerateMemoResult g = generate_decision_memo(id);
    EXPECT_FALSE(g.ok);
    // The warnings are missing here, not empty, which separates this failure from a refusal by the
    // gate.
    EXPECT_FALSE(g.warnings.has_value());
    EXPECT_TRUE(g.error.contains("forced memo failure")) << g.error;
    EXPECT_TRUE(log.contains("稟議メモ生成失敗: "));
    // The supersede of the older draft was rolled back with the insert.
    EXPECT_EQ(versions(id), QStringList{"1|draft|0|"});
}

TEST_F(MemoServiceTest, ReviewRecordIsWrittenOncePerVersionAndCanApprove) {
    const ReviewRecordResult none = record_review_for_latest_version("VQ-NONE");
    EXPECT_FALSE(none.ok);
    EXPECT_EQ(none.error, "契約書ファイルが登録されていません");

    const QString id = make_case();
    const ReviewCheckResult before = validate_review_done(id);
    EXPECT_FALSE(before.ok);
    EXPECT_EQ(before.errors,
              QStringList{"最新版 契約書.pdf (v1) が未レビューです\n"
                          "  → 次アクション: 法務担当がこの版をレビューしてください"});
    // The empty summary is replaced by a default text, and the last argument also records an
    // approval for the case.
    const ReviewRecordResult a = record_review_for_latest_version(id, "法務", "", true);
    ASSERT_TRUE(a.ok) << a.error;
    EXPECT_EQ(a.version_no, 1);
    EXPECT_EQ(a.file_name, "契約書.pdf");
    // A second record for the same version returns the first log's id. Its summary is discarded,
    // as the single row below shows.
    const ReviewRecordResult b = record_review_for_latest_version(id, "法務", "二回目");
    EXPECT_EQ(b.review_log_id, a.review_log_id);
    // The final 1 is the result of IS NULL: a manual review stores no ruleset version.
    EXPECT_EQ(
        engine_rows("SELECT actor_name, review_summary, review_mode, review_target_version_no, "
                    "file_name_snapshot, ruleset_version IS NULL FROM contract_review_logs"),
        QStringList{"法務|法務担当者レビュー完了|manual|1|契約書.pdf|1"});
    // The contract-file row points back at its review log, so the link can be followed from either
    // side.
    EXPECT_EQ(engine_rows(QStringLiteral(
                              "SELECT review_log_id FROM case_contract_files WHERE case_id = '%1'")
                              .arg(id)),
              QStringList{QString::number(*a.review_log_id)});
    EXPECT_EQ(engine_rows("SELECT approval_status, decision_note, latest_review_log_id FROM "
                          "case_review_summaries"),
              QStringList{"approved|一人法務モードで法務責任者が最新版確認|" +
                          QString::number(*a.review_log_id)});
    EXPECT_TRUE(validate_review_done(id).ok);
    // The approval flows into the next memo.
    generate(id);
    // Generation reads the approval that the review call stored, which ties the two steps together
    // through the database.
    EXPECT_TRUE(get_latest_decision_memo(id)->preview_text.contains("  決裁結果: 承認"));
}

TEST_F(MemoServiceTest, ALoggedInUserIsRecordedWhateverTheCallerPasses) {
    const QString id = make_case();
    // While a session is set, its user replaces the names passed in: the one generate() passes as
    // well as the false one given below.
    varrow::access::set_current_session(varrow::testing::make_session(7, {"legal"}));
    const qint64 memo = generate(id);
    ASSERT_TRUE(finalize_decision_memo(memo, nullptr, "偽名"));
    ASSERT_TRUE(record_review_for_latest_version(id, "偽名").ok);
    // Cleared so that the session does not carry over into later tests.
    varrow::access::clear_current_session();
    EXPECT_EQ(engine_rows("SELECT generated_by, updated_by FROM case_decision_memos"),
              QStringList{"利用者7|利用者7"});
    EXPECT_EQ(engine_rows("SELECT actor_name FROM contract_review_logs"), QStringList{"利用者7"});
}

TEST_F(MemoServiceTest, ReviewCheckAcceptsARowLinkedByFileId) {
    const QString id = make_case();
    const qint64 file_id = add_contract_file(id, 2, path("src/1.pdf"), "第2版.pdf");
    // The log names version 7 although the file is version 2. The version numbers cannot match, so
    // the check can pass only through the file id.
    engine_exec(QStringLiteral("INSERT INTO contract_review_logs (case_id, case_contract_file_id, "
                               "review_target_version_no) VALUES ('%1', %2, 7)")
                    .arg(id)
                    .arg(file_id));
    EXPECT_TRUE(validate_review_done(id).ok);
}

// ---------------------------------------------------------------------------------------------
// Two processes register the same request and generate memos for it at the same moment.

const char* const RACE_DIR = "VARROW_MEMO_RACE_DIR";
// Two processes make 20 memos each, so the parent expects versions 1 to 40.
constexpr int MEMOS_PER_PROCESS = 20;

// The child half of the race, run from the same test binary. In an ordinary run the variable is
// unset and the test skips itself. In a child it opens the parent's databases, then polls for the
// file "go" so that both children start together.
TEST(MemoRace, Child) {
    const QString dir = qEnvironmentVariable(RACE_DIR);
    if (dir.isEmpty()) GTEST_SKIP() << "runs only as a child of TwoProcessesNeverShareAVersion";
    // The engine store is reset before db_path changes, so that the work below uses the parent's
    // database and not one opened earlier.
    varrow::engine::reset_engine_store_for_tests();
    varrow::engine::config().db_path = QDir(dir).filePath("db/varrow.db");
    varrow::intake::load_config(QDir(dir).filePath("tamblin_config.yaml"), true, false);
    while (!QFile::exists(QDir(dir).filePath("go"))) QThread::msleep(2);
    TamblinCaseInput in;
    in.request_id = qEnvironmentVariable("VARROW_MEMO_RACE_CASE");
    in.case_name = "競合";
    // Both children register the same number, so one of them must get DuplicateCaseError. That is
    // an expected outcome: the loser reports it and goes on to generate memos for the same case.
    try {
        receive_tamblin_case_auto(in);
        std::printf("REGISTERED\n");
    } catch (const DuplicateCaseError& e) {
        std::printf("DUPLICATE %s\n", e.message().toStdString().c_str());
    }
    for (int i = 0; i < MEMOS_PER_PROCESS; ++i) {
        const GenerateMemoResult r = generate_decision_memo(in.request_id);
        EXPECT_TRUE(r.ok) << r.error.toStdString();
    }
    std::fflush(stdout);
}

TEST_F(MemoServiceTest, TwoProcessesNeverShareAVersion) {
    // A process that has the variable set is itself a child and must not start more children.
    if (!qEnvironmentVariableIsEmpty(RACE_DIR)) GTEST_SKIP();
    const QString id = "VQ-RACE";
    std::vector<std::unique_ptr<QProcess>> children;
    for (int i = 0; i < 2; ++i) {
        auto p = std::make_unique<QProcess>();
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(RACE_DIR, dir.path());
        env.insert("VARROW_MEMO_RACE_CASE", id);
        env.insert("APP_ENV", "test");
        env.insert("QT_LOGGING_RULES", "*.info=false");
        p->setProcessEnvironment(env);
        p->start(QCoreApplication::applicationFilePath(), {"--gtest_filter=MemoRace.Child"});
        ASSERT_TRUE(p->waitForStarted());
        children.push_back(std::move(p));
    }
    // Gives both children time to reach the waiting loop. A slower child still works, since it
    // finds the file already there, but the two overlap less.
    QThread::msleep(300);
    QFile go(path("go"));
    ASSERT_TRUE(go.open(QIODevice::WriteOnly));
    go.close();
    QString outputs;
    for (auto& p : children) {
        ASSERT_TRUE(p->waitForFinished(120000));
        const QString out = QString::fromUtf8(p->readAllStandardOutput());
        // A failed EXPECT in the child makes its exit code nonzero, so its errors surface here
        // with its output.
        EXPECT_EQ(p->exitCode(), 0) << out << QString::fromUtf8(p->readAllStandardError());
        outputs += out;
    }
    // Exactly one process may register the case, and the other must report the duplicate with the
    // standard message.
    EXPECT_EQ(outputs.count("REGISTERED"), 1) << outputs;
    EXPECT_EQ(outputs.count(QStringLiteral("DUPLICATE ") + duplicate_case_message(id)), 1)
        << outputs;
    // A repeated or skipped version number would break this list. Versions 1 to 39 must each have
    // been superseded by the next, whichever process wrote it, leaving 40 as the only draft.
    QStringList expected;
    for (int v = 1; v <= 2 * MEMOS_PER_PROCESS; ++v)
        expected << QStringLiteral("%1|%2|0|")
                        .arg(v)
                        .arg(v == 2 * MEMOS_PER_PROCESS ? "draft" : "superseded");
    EXPECT_EQ(versions(id), expected);
}

}  // namespace
