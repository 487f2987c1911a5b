/*
 * Checks the snapshot files written for a request folder and the integrity check that reads one of
 * them back. write_files_snapshot stores a hash per file of the request area as a baseline;
 * check_integrity hashes the area again and reports the differences, or gives no value when there
 * is no usable baseline. The other writers produce JSON or text summaries, which are compared here
 * character by character once their time stamp has been checked and replaced.
 */
#include "intake/snapshot.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>

#include "intake/folder_manager.h"
#include "intake/integrity.h"
#include "platform/line_ends.h"
#include "support/intake_fixture.h"
#include "support/qt_print.h"
#include "util/logging.h"

using namespace varrow::intake;
using varrow::testing::TempConfigTest;

namespace {

// The writers use the platform's line break, so expected texts are joined with the same one and
// hold on each system.
const QString NL = varrow::platform::native_line_break();

class SnapshotTest : public TempConfigTest {
  protected:
    void SetUp() override {
        // The base class comes first, because creating the folder below needs the cfg it prepares.
        TempConfigTest::SetUp();
        folder = create_request_folder(cfg, "VQ-2026-000007", "NDA", "ACME");
        area = get_area_path(folder, AREA_REQUEST);
    }
    // Creates missing subfolders and replaces an existing file, since opening with WriteOnly
    // truncates it. The file is closed on return, so its content is on disk for the next scan.
    void put(const QString& rel, const QByteArray& content) const {
        const QString p = area + "/" + rel;
        QDir().mkpath(QFileInfo(p).absolutePath());
        QFile f(p);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(content);
    }
    QString text_of(const QString& p) const {
        // Opened without the Text flag, so line breaks arrive as they are stored and a wrong kind
        // fails the comparison.
        QFile f(p);
        EXPECT_TRUE(f.open(QIODevice::ReadOnly));
        return QString::fromUtf8(f.readAll());
    }
    // The file's text with its time stamp replaced by "<now>" after checking its form.
    QString stamped(const QString& p, const QString& key) const {
        QString t = text_of(p);
        // The key is escaped since it is literal text. The pattern ends at whole seconds, so a
        // fraction would stay behind after <now> and fail the comparison.
        const QRegularExpression re(QRegularExpression::escape(key) +
                                    R"(\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d)");
        EXPECT_TRUE(t.contains(re)) << t;
        t.replace(re, key + "<now>");
        return t;
    }
    // Status and eta_mode keep their defaults, which appear as RECEIVED and fixed in the expected
    // files. The quotes in the note make the JSON writer escape something.
    Request sample() const {
        Request r;
        r.request_id = "VQ-2026-000007";
        r.title = "秘密保持契約の締結";
        r.contract_type = "nda";
        r.counterparty = "株式会社エイシーエムイー";
        r.requester_name = "山田";
        r.requester_dept = "営業一部";
        r.eta_date = QDate(2026, 5, 13);
        r.is_sensitive = true;
        r.folder_path = folder;
        r.note = "急ぎ \"至急\"";
        return r;
    }

    QString folder;
    QString area;
};

}  // namespace

TEST_F(SnapshotTest, ScanComparesOnlyTheFilesDirectlyInTheArea) {
    put("a.pdf", "one");
    put("b.pdf", "two");
    put("sub/hidden.pdf", "ignored");
    write_files_snapshot(folder);

    put("b.pdf", "two, changed");
    // Files are compared by name, so a rename counts as one file removed and one added, although
    // the content is unchanged.
    ASSERT_TRUE(QFile::rename(area + "/a.pdf", area + "/renamed.pdf"));
    put("c.docx", "three");
    put("sub/new.pdf", "still ignored");

    varrow::util::LogCapture log;
    const auto diff = check_integrity(folder);
    ASSERT_TRUE(diff.has_value());
    // Sorted by name, not in the order in which the files were created.
    EXPECT_EQ(diff->added, (QStringList{"c.docx", "renamed.pdf"}));
    EXPECT_EQ(diff->removed, QStringList{"a.pdf"});
    EXPECT_EQ(diff->modified, QStringList{"b.pdf"});
    EXPECT_EQ(diff->summary(), "追加: c.docx\n追加: renamed.pdf\n削除: a.pdf\n変更: b.pdf");
    EXPECT_TRUE(log.contains(
        QStringLiteral("[WARNING] integrity: 改ざん検知 [%1]: added=2, removed=1, modified=1")
            .arg(folder)));
    // The check writes nothing: the same difference is found again.
    EXPECT_EQ(check_integrity(folder)->summary(), diff->summary());
}

TEST_F(SnapshotTest, NoBaselineOrABrokenOneGivesNoCheck) {
    put("a.pdf", "one");
    // No value means that no check was possible, which callers must keep apart from a difference
    // with nothing in it.
    EXPECT_FALSE(check_integrity(folder).has_value());

    const QString baseline = get_area_path(folder, AREA_LOG) + "/" + SNAPSHOT_FILENAME;
    // The first text is no JSON at all, the second is valid JSON but not an object. Both are
    // logged and treated like a missing baseline.
    for (const QByteArray& broken : {QByteArray("{not json"), QByteArray("[1, 2]")}) {
        QFile f(baseline);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write(broken);
        f.close();
        varrow::util::LogCapture log;
        EXPECT_FALSE(check_integrity(folder).has_value()) << broken.constData();
        EXPECT_TRUE(log.contains(QStringLiteral("スナップショット読み込み失敗: ") + baseline));
    }

    QFile f(baseline);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    // An object without "files" is a usable baseline that lists nothing, so each file present
    // counts as added.
    f.write(R"({"snapshot_at": "2026-01-01T00:00:00"})");
    f.close();
    EXPECT_EQ(check_integrity(folder)->added, QStringList{"a.pdf"});
}

TEST(IntegrityDiff, SortsByCodePoint) {
    // U+1D11E comes after U+FF5E by code point, although its UTF-16 form sorts first.
    const QString clef = QString::fromUcs4(U"\U0001D11E.txt");
    const QString tilde = QString::fromUcs4(U"\uFF5E.txt");
    FileHashes now;
    now[clef] = "1";
    now[tilde] = "2";
    now["a.txt"] = "3";
    // In UTF-16 the clef starts with the unit D834, which is below FF5E, so a plain QString
    // comparison would put it before the tilde.
    EXPECT_EQ(diff_snapshots({}, now).added, (QStringList{"a.txt", tilde, clef}));
}

TEST_F(SnapshotTest, MetaSnapshotHasTheMembersInOrderAndNoFinalBreak) {
    const QString p = write_meta_snapshot(folder, sample());
    EXPECT_EQ(p, get_area_path(folder, AREA_LOG) + "/meta_snapshot.json");
    // Compared as text and not parsed, because the order of the members is part of the format; a
    // QJsonObject would sort them by key. Missing values are written as null and not left out.
    const QString expected = QStringList{"{",
                                         R"(  "request_id": "VQ-2026-000007",)",
                                         R"(  "title": "秘密保持契約の締結",)",
                                         R"(  "contract_type": "nda",)",
                                         R"(  "counterparty": "株式会社エイシーエムイー",)",
                                         R"(  "requester_name": "山田",)",
                                         R"(  "requester_dept": "営業一部",)",
                                         R"(  "status": "RECEIVED",)",
                                         R"(  "status_label": "受付",)",
                                         R"(  "eta_mode": "fixed",)",
                                         R"(  "eta_date": "2026-05-13",)",
                                         R"(  "eta_relative_days": null,)",
                                         R"(  "external_deadline": null,)",
                                         R"(  "is_sensitive": true,)",
                                         R"(  "has_dpa": false,)",
                                         QStringLiteral(R"(  "folder_path": "%1",)").arg(folder),
                                         R"(  "note": "急ぎ \"至急\"",)",
                                         R"(  "snapshot_at": "<now>")",
                                         "}"}
                                 .join(NL);
    EXPECT_EQ(stamped(p, R"("snapshot_at": ")"), expected);
}

TEST_F(SnapshotTest, FilesSnapshotOfAnEmptyAreaHoldsAnEmptyMap) {
    const QString p = write_files_snapshot(folder);
    // The map is present even when there are no files, so a baseline of an empty area differs from
    // a broken one.
    const QStringList empty_map = {"{", R"(  "files": {},)", R"(  "snapshot_at": "<now>")", "}"};
    EXPECT_EQ(stamped(p, R"("snapshot_at": ")"), empty_map.join(NL));
    put("x.pdf", "abc");
    write_files_snapshot(folder);
    // The expected value is the SHA-256 of "abc". The second write went to the same path, so p now
    // shows the new baseline.
    EXPECT_TRUE(text_of(p).contains(
        R"("x.pdf": "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad")"));
}

TEST_F(SnapshotTest, ChecklistTextListsItemsWithHintsAndTheFooter) {
    std::vector<RequestItem> items(2);
    items[0].item_label = "契約書ドラフト";
    items[0].is_submitted = true;
    items[0].help_text = "最新版を添付";
    // Left unsubmitted, so it gets the empty box, and without a help text, so no hint line follows
    // it.
    items[1].item_label = "会社概要";
    items[1].is_required = false;
    const QString rule(40, QChar(0x2500));
    const QString head = QStringList{"案件番号: VQ-2026-000007",
                                     "件名: 秘密保持契約の締結",
                                     "契約類型: nda",
                                     "相手方: 株式会社エイシーエムイー",
                                     "依頼者: 山田 (営業一部)",
                                     "ステータス: 受付",
                                     "更新日時: <now>",
                                     "",
                                     rule,
                                     "提出物チェックリスト",
                                     rule}
                             .join(NL);
    // The leading empty string gives the blank line above the rule, and the two at the end give
    // two closing line breaks.
    const QString foot =
        QStringList{"",
                    rule,
                    "※ このファイルはシステムが自動生成した補助用サマリです。",
                    "  正式なデータはアプリケーション (DB / JSON) を参照してください。",
                    "",
                    ""}
            .join(NL);
    const QString p = write_checklist_txt(folder, sample(), items);
    EXPECT_EQ(p, get_area_path(folder, AREA_LOG) + "/提出物チェックリスト.txt");
    EXPECT_EQ(stamped(p, "更新日時: "), head + NL + "  ☑ 【必須】 契約書ドラフト" + NL +
                                            "      ヒント: 最新版を添付" + NL +
                                            "  ☐ 【任意】 会社概要" + NL + foot);

    // Unlike the final snapshot, the checklist may be written again. Without items the head is
    // followed directly by the footer.
    write_checklist_txt(folder, sample(), {});
    EXPECT_EQ(stamped(p, "更新日時: "), head + NL + foot);
}

TEST_F(SnapshotTest, FinalSnapshotIsWrittenOnce) {
    put("a.pdf", "abc");
    std::vector<RequestItem> items(1);
    items[0].item_key = "draft";
    items[0].item_label = "ドラフト";
    // The sample request still has the status RECEIVED, yet the file says COMPLETED: the writer
    // records the completion itself and does not copy the status.
    const QString p = write_final_snapshot(folder, sample(), items);
    const QString first = stamped(p, R"("completed_at": ")");
    const QStringList expected = {
        "{",
        R"(  "request_id": "VQ-2026-000007",)",
        R"(  "title": "秘密保持契約の締結",)",
        R"(  "contract_type": "nda",)",
        R"(  "counterparty": "株式会社エイシーエムイー",)",
        R"(  "requester_name": "山田",)",
        R"(  "status": "COMPLETED",)",
        R"(  "completed_at": "<now>",)",
        R"(  "checklist": [)",
        "    {",
        R"(      "key": "draft",)",
        R"(      "label": "ドラフト",)",
        R"(      "required": true,)",
        R"(      "submitted": false)",
        "    }",
        "  ],",
        R"(  "files_sha256": {)",
        R"(    "a.pdf": "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad")",
        "  }",
        "}"};
    EXPECT_EQ(first, expected.join(NL));

    // With a further file in the area a second snapshot would have different hashes, so the
    // unchanged text below proves that nothing was rewritten.
    put("b.pdf", "later");
    const QString before = text_of(p);
    try {
        write_final_snapshot(folder, sample(), items);
        FAIL() << "no error";
    } catch (const FinalSnapshotExistsError& e) {
        // The error names the full path of the file that is in the way.
        EXPECT_EQ(e.message(), "final_snapshot.json は既に存在します: " + p);
    }
    EXPECT_EQ(text_of(p), before);
}

TEST_F(SnapshotTest, WritersMakeTheLogAreaWhenItIsMissing) {
    // Removes the area that SetUp created, so the writer has to make the directory before it can
    // open its file.
    ASSERT_TRUE(QDir(get_area_path(folder, AREA_LOG)).removeRecursively());
    EXPECT_TRUE(QFileInfo::exists(write_meta_snapshot(folder, sample())));
}
