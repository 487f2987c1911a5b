/*
 * Checks how case folders and the files in them are named, created, filled and located, mostly on
 * real files in a temporary directory. Names are first made valid and cut to a path budget;
 * folders are then created under the storage root chosen by sensitivity, and files are copied in
 * under free names while being hashed. The tests on names need no disk, while those on FolderTest
 * take their storage roots and scratch paths from the shared fixture. Several tests also check
 * that a refused operation leaves nothing behind.
 */
#include "intake/folder_manager.h"

#include <gtest/gtest.h>

#include <QCryptographicHash>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include "support/intake_fixture.h"
#include "support/qt_print.h"

using namespace varrow::intake;
using varrow::testing::TempConfigTest;

namespace {

// Creates missing parent folders, replaces existing content and returns the path, so a call can
// stand where a source path is needed. It uses EXPECT because ASSERT does not compile in a
// function that returns a value. The file is closed on return, so the content is on disk for the
// caller.
QString write(const QString& path, const QByteArray& content) {
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile f(path);
    EXPECT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(content);
    return path;
}

QByteArray read(const QString& path) {
    QFile f(path);
    EXPECT_TRUE(f.open(QIODevice::ReadOnly));
    return f.readAll();
}

}  // namespace

TEST(SanitizeFilename, SafeFormsOfNames) {
    struct Case {
        QString in;
        int max_len;
        QString out;
    };
    // Trailing blanks and dots always go, but trailing underscores go only after a cut: "<>:"
    // stays "___", while "abcdefghij_. xyz" cut to 12 is "abcdefghij_." and ends as "abcdefghij".
    // A reserved name is recognised by the part before the first dot, ignoring case and trailing
    // blanks, and the underscore is put before that dot.
    const Case cases[] = {
        {"a<b>c:d\"e/f\\g|h?i*j", 60, "a_b_c_d_e_f_g_h_i_j"},
        {QStringLiteral("tab\there\x01x"), 60, "tab_here_x"},
        {QStringLiteral("  株式会社\u3000\u3000 山田   商事  "), 60,
         QStringLiteral("株式会社 山田 商事")},
        {"report...", 60, "report"},
        {"name . .", 60, "name"},
        {"<>:", 60, "___"},
        {"abcdefghij_. xyz", 12, "abcdefghij"},
        {"", 60, "_"},
        {"...", 60, "_"},
        // Reserved device names keep working as file names on Windows.
        {"CON", 60, "CON_"},
        {"con.txt", 60, "con_.txt"},
        {"Com1.tar.gz", 60, "Com1_.tar.gz"},
        {"lpt9", 60, "lpt9_"},
        {"COM0", 60, "COM0"},
        {"CONSOLE", 60, "CONSOLE"},
        {"nul .pdf", 60, "nul _.pdf"},
        // Invisible controls and direction marks cannot disguise an extension.
        {QStringLiteral("invoice\u202Efdp.exe"), 60, "invoice_fdp.exe"},
        {QStringLiteral("a\u200Eb\u200Fc\u202Ad\u202Be\u202Cf\u202Dg"), 60, "a_b_c_d_e_f_g"},
        {QStringLiteral("\u2066x\u2067y\u2068z\u2069"), 60, "_x_y_z_"},
        {QStringLiteral("del\x7f c1\u0080\u0085\u009f"), 60, "del_ c1___"},
        // Neighbours of the mapped ranges stay.
        {QStringLiteral("\u00a0nbsp\u00a1\u200d\u2065\u206a"), 60,
         QStringLiteral("nbsp\u00a1\u200d\u2065\u206a")},
    };
    for (const Case& c : cases) EXPECT_EQ(sanitize_filename(c.in, c.max_len), c.out) << c.in;
}

TEST(BuildFolderName, KeepsWithinTheBudget) {
    const QString rid = QStringLiteral("VQ-2026-000042");
    // Root of 100: 240 - 100 - 1 - 58 = 81 characters for the name.
    const QString p70(70, u'P');
    const QString t30(30, u'T');
    EXPECT_EQ(build_folder_name(rid, "NDA", "ACME", 240, 100), rid + "_NDA_ACME");
    // The id takes 14 of the 81 characters, the label 30 and the two separators 2, which leaves 35
    // for the counterparty.
    EXPECT_EQ(build_folder_name(rid, t30, p70, 240, 100),
              rid + "_" + t30 + "_" + QString(35, u'P'));
    // The counterparty is capped at 40 before the budget, the label at 30.
    EXPECT_EQ(build_folder_name(rid, QString(35, u'T'), p70, 400, 10),
              rid + "_" + QString(30, u'T') + "_" + QString(40, u'P'));
    // An empty counterparty drops its separator too.
    EXPECT_EQ(build_folder_name(rid, "NDA", "", 240, 100), rid + "_NDA");
    // Forbidden characters become underscores; they are stripped only where a name is cut.
    EXPECT_EQ(build_folder_name(rid, "NDA", "<>", 240, 100), rid + "_NDA___");
    // A cut that ends in blanks, dots or underscores loses them.
    EXPECT_EQ(build_folder_name(rid, "NDA", "abcd._efghij", 240, 240 - 1 - 58 - 25),
              rid + "_NDA_abcd");
    // No room for the counterparty: the label is cut instead; no room for that either: R.
    EXPECT_EQ(build_folder_name(rid, "秘密保持契約書の締結", p70, 240, 240 - 1 - 58 - 21),
              rid + "_秘密保持契約");
    // A root so long that fewer than 20 remain still builds for 20.
    EXPECT_EQ(build_folder_name(rid, "NDA", "ACME", 240, 230), rid + "_NDA");
    // After the 14-character id and a separator, 5 of the 20 characters remain, so the
    // seven-character label is cut to five.
    EXPECT_EQ(build_folder_name(rid, "秘密保持契約書", "ACME", 240, 230), rid + "_秘密保持契");
    // A 15-character id leaves 4 characters after the separator. That is too few for a label, so
    // even the three-letter one is dropped; the id itself is not cut.
    EXPECT_EQ(build_folder_name("VQ-2026-0000042", "NDA", "X", 240, 230), "VQ-2026-0000042");
}

TEST(FileExtension, LastSuffixInLowerCase) {
    EXPECT_EQ(lower_extension("Contract.PDF"), ".pdf");
    EXPECT_EQ(lower_extension("a.tar.GZ"), ".gz");
    // A dot at the very start marks a hidden file, not an extension.
    EXPECT_EQ(lower_extension(".bashrc"), "");
    EXPECT_EQ(lower_extension("noext"), "");
}

// Gives these tests a suite name of their own; cfg and path() come from the base fixture.
class FolderTest : public TempConfigTest {};

TEST_F(FolderTest, CreatesTheCaseFolderUnderTheRootOfItsSensitivity) {
    const CreatedFolder f =
        create_request_folder_tracked(cfg, "VQ-2026-000001", "秘密保持契約", "ACME", false);
    EXPECT_EQ(f.path, QDir::toNativeSeparators(cfg.storage_root_general +
                                               "/VQ-2026-000001_秘密保持契約_ACME"));
    QStringList areas = QDir(f.path).entryList(QDir::Dirs | QDir::NoDotAndDotDot, QDir::Name);
    EXPECT_EQ(areas, (QStringList{"00_Request", "10_Legal_Working", "20_Legal_Return", "90_Log"}));
    // The case folder and its four areas; the storage root is not counted.
    EXPECT_EQ(f.created_dirs.size(), 5);

    // An existing folder is used as it is and reported as not made by this call.
    const CreatedFolder again =
        create_request_folder_tracked(cfg, "VQ-2026-000001", "秘密保持契約", "ACME", false);
    EXPECT_EQ(again.path, f.path);
    EXPECT_TRUE(again.created_dirs.isEmpty());

    const QString sensitive = create_request_folder(cfg, "VQ-2026-000002", "NDA", "", true);
    // The returned path uses native separators, so both sides go through QFileInfo before they are
    // compared.
    EXPECT_EQ(QFileInfo(sensitive).absolutePath(),
              QFileInfo(cfg.storage_root_legal_only).absoluteFilePath());
}

TEST_F(FolderTest, RefusesAPathThatCannotBeKeptShortBeforeMakingAnything) {
    // This one path segment already uses 200 characters, so the folder name falls back to its
    // minimum budget of 20. ACME no longer fits, which is why the expected path ends in "_NDA"
    // before the area.
    cfg.storage_root_general = path(QString(200, u'r'));
    // 10_Legal_Working is the longest area name, so its path decides whether the folder fits, and
    // its length is the one reported.
    const QString expected_path = cfg.storage_root_general + "/VQ-2026-000001_NDA/10_Legal_Working";
    try {
        create_request_folder(cfg, "VQ-2026-000001", "NDA", "ACME");
        FAIL() << "no error";
    } catch (const PathTooLongError& e) {
        EXPECT_EQ(
            e.message(),
            QStringLiteral("パスが長すぎます (%1 文字)。件名または相手方名を短くしてください。")
                .arg(expected_path.size()));
    }
    // Even the root is absent, so the length check must come before the first directory is made.
    EXPECT_FALSE(QFileInfo::exists(cfg.storage_root_general));
}

TEST_F(FolderTest, CopiesUnderFreeSafeNamesWithHashAndTimes) {
    const QString area = path("case/00_Request");
    // The blanks and dots before the extension are there to be trimmed, and the capitals to be
    // lowered: the stored name is "Contract Draft.pdf".
    const QString src = write(path("src/Contract Draft .. .PDF"), "abc");
    // A time three days back cannot be mistaken for the moment of copying. The comparison below
    // uses whole seconds, so file systems with coarser times pass as well.
    const QDateTime mtime = QDateTime::currentDateTime().addDays(-3).addMSecs(-250);
    {
        // setFileTime needs an open file, and it has to follow the write, which sets the
        // modification time itself.
        QFile f(src);
        ASSERT_TRUE(f.open(QIODevice::ReadWrite));
        ASSERT_TRUE(f.setFileTime(mtime, QFileDevice::FileModificationTime));
    }

    const CopyResult first = copy_file_hashed(src, area, 240);
    EXPECT_EQ(first.stored_name, "Contract Draft.pdf");
    EXPECT_TRUE(first.created_dest_dir);
    EXPECT_EQ(first.sha256, "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
    EXPECT_EQ(first.size, 3);
    EXPECT_EQ(read(first.stored_path), "abc");
    EXPECT_EQ(QFileInfo(first.stored_path).lastModified().toSecsSinceEpoch(),
              mtime.toSecsSinceEpoch());

    const auto [name2, path2] = copy_file_safe(src, area, 240);
    EXPECT_EQ(name2, "Contract Draft_1.pdf");
    EXPECT_EQ(read(first.stored_path), "abc");  // never overwritten
    EXPECT_EQ(path2, QDir::toNativeSeparators(area) + QDir::separator() + name2);
}

TEST_F(FolderTest, CutsALongNameToTheBudgetKeepingTheExtension) {
    const QString area = path("a");
    const QString src = write(path(QString(70, u'x') + ".docx"), "x");
    // Leaves 30 characters after the folder and its separator. ".docx" takes 5 of them, so 25 of
    // the 70 x's remain.
    const int max_path = static_cast<int>(area.size()) + 1 + 30;
    const auto [name, full] = copy_file_safe(src, area, max_path);
    EXPECT_EQ(name, QString(25, u'x') + ".docx");
    EXPECT_EQ(full.size(), max_path);
}

TEST_F(FolderTest, GivesUpAfterSuffix999) {
    const QString area = path("busy");
    const QString src = write(path("src/f.txt"), "new");
    write(area + "/f.txt", "old");
    // Together with f.txt this occupies 1000 names, so no suffix up to 999 is free.
    for (int n = 1; n <= 999; ++n) write(area + QStringLiteral("/f_%1.txt").arg(n), "old");
    try {
        copy_file_safe(src, area);
        FAIL() << "no error";
    } catch (const FileSystemError& e) {
        EXPECT_EQ(e.message(), QStringLiteral("ファイル名の衝突回避に失敗しました。"));
    }
    // Still 1000 files: the failed copy added none.
    EXPECT_EQ(QDir(area).entryList(QDir::Files).size(), 1000);
}

TEST_F(FolderTest, HashesLargeFilesInChunksLikeAnIndependentDigest) {
    // The odd length is no multiple of a power-of-two chunk, so the last read is a short one.
    QByteArray data(3 * 1024 * 1024 + 17, '\0');
    // The i / 7 term stretches the pattern's period from 256 bytes to 1792. No power of two is a
    // multiple of that, so neighbouring chunks of such a size differ and swapping them would
    // change the digest.
    for (int i = 0; i < data.size(); ++i) data[i] = static_cast<char>((i * 131 + i / 7) & 0xff);
    const QString src = write(path("big.bin"), data);
    const QString expected =
        QString::fromLatin1(QCryptographicHash::hash(data, QCryptographicHash::Sha256).toHex());
    EXPECT_EQ(compute_sha256(src), expected);
    const CopyResult c = copy_file_hashed(src, path("dst"));
    // The digest made while copying must equal both the stand-alone one and Qt's digest over the
    // whole buffer.
    EXPECT_EQ(c.sha256, expected);
    EXPECT_EQ(c.size, data.size());
    EXPECT_EQ(read(c.stored_path), data);
    EXPECT_EQ(compute_sha256(write(path("empty.txt"), "")),
              "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
    EXPECT_THROW(compute_sha256(path("missing.txt")), FileSystemError);
}

TEST_F(FolderTest, AMissingSourceLeavesNoFolderOrFileBehind) {
    // The destination folder does not exist beforehand, so a failed copy must either not create it
    // or remove it again.
    EXPECT_THROW(copy_file_hashed(path("nope.pdf"), path("dst")), FileSystemError);
    EXPECT_FALSE(QFileInfo::exists(path("dst")));
}

TEST_F(FolderTest, OpensOnlyFoldersInsideAStorageRoot) {
    const QString inside = create_request_folder(cfg, "VQ-2026-000001", "NDA", "");
    QDir().mkpath(path("elsewhere"));
    EXPECT_TRUE(is_inside_storage_root(cfg, inside));
    EXPECT_TRUE(is_inside_storage_root(cfg, get_area_path(inside, AREA_LOG)));
    // The root itself does not count as inside; a folder has to lie below it.
    EXPECT_FALSE(is_inside_storage_root(cfg, cfg.storage_root_general));
    EXPECT_FALSE(is_inside_storage_root(cfg, path("elsewhere")));
    // As text this path begins with the storage root, so a plain prefix comparison would accept
    // it; the ".." parts have to be resolved first.
    EXPECT_FALSE(is_inside_storage_root(cfg, inside + "/../../elsewhere"));
    EXPECT_FALSE(is_inside_storage_root(cfg, inside + "/missing"));
    // The link lies below the root by name but points outside it, so the answer must depend on the
    // link's target.
    ASSERT_TRUE(QFile::link(path("elsewhere"), cfg.storage_root_general + "/link"));
    EXPECT_FALSE(is_inside_storage_root(cfg, cfg.storage_root_general + "/link"));

    EXPECT_THROW(open_folder_in_explorer(cfg, path("elsewhere")), FileSystemError);
}
