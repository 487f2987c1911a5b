// Our writers on a volume that has no room left: each reports the failure, the file it was
// to replace keeps its old bytes, and no empty, partial or temporary file is left. The volume
// is a small tmpfs mounted for the test; where mounting is not allowed the tests are skipped.
// Built on Linux only (the build takes every *_linux_test.cpp there alone).
#include <gtest/gtest.h>

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <functional>

#include "intake/config.h"
#include "intake/eula_manager.h"
#include "intake/folder_manager.h"
#include "intake/integrity.h"
#include "intake/request_intake_service.h"
#include "intake/snapshot.h"
#include "registration_fixture.h"
#include "support/scoped_env.h"
#include "util/checked_write.h"
#include "util/json_text.h"

#include <sys/mount.h>
#include <sys/statvfs.h>

using namespace varrow::intake;
using varrow::testing::IntakeDbTest;

namespace {

constexpr qint64 PAGE = 4096;

// Every file below root, relative, sorted, with its size.
QStringList files_with_sizes(const QString& root) {
    QStringList out;
    QDirIterator it(root, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        it.next();
        out << QStringLiteral("%1 %2")
                   .arg(QDir(root).relativeFilePath(it.filePath()))
                   .arg(it.fileInfo().size());
    }
    out.sort();
    return out;
}

QByteArray read_all(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// A tmpfs of the given size mounted on `path` for the object's lifetime.
class SmallVolume {
  public:
    SmallVolume(const QString& path, qint64 bytes) : path_(path) {
        QDir().mkpath(path);
        const QByteArray opts = "size=" + QByteArray::number(bytes);
        mounted_ =
            ::mount("tmpfs", path.toLocal8Bit().constData(), "tmpfs", 0, opts.constData()) == 0;
    }
    ~SmallVolume() {
        if (mounted_) ::umount2(path_.toLocal8Bit().constData(), MNT_DETACH);
    }
    bool mounted() const { return mounted_; }
    qint64 free_bytes() const {
        struct statvfs st {};
        if (::statvfs(path_.toLocal8Bit().constData(), &st) == 0)
            return static_cast<qint64>(st.f_bavail) * static_cast<qint64>(st.f_frsize);
        return 0;
    }
    // Takes every byte that is left.
    void fill() const {
        QFile f(QDir(path_).filePath("filler"));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Unbuffered));
        const QByteArray block(PAGE, 'f');
        while (f.write(block) == block.size()) {
        }
        ASSERT_EQ(free_bytes(), 0);
    }

  private:
    QString path_;
    bool mounted_ = false;
};

#define REQUIRE_MOUNTED(volume) \
    if (!(volume).mounted())    \
    GTEST_SKIP() << "cannot mount a tmpfs here (needs root on Linux): skipped"

class FullDiskTest : public IntakeDbTest {};

}  // namespace

TEST_F(FullDiskTest, WritersReportTheFailureAndKeepWhatWasThere) {
    SmallVolume volume(path("volume"), 256 * 1024);
    REQUIRE_MOUNTED(volume);
    const QString root = path("volume");
    const QString folder = QDir(root).filePath("case");
    QDir().mkpath(folder + "/90_Log");
    QDir().mkpath(folder + "/00_Request");
    QFile(folder + "/00_Request/a.pdf").open(QIODevice::WriteOnly);
    const QString home = QDir(root).filePath("home");
    varrow::testing::ScopedEnv appdata("APPDATA", home);
    varrow::testing::ScopedEnv home_var("HOME", home);

    Request req;
    req.request_id = "VQ-2026-000001";
    req.title = QString(2000, u'長');  // more than a page, so a rewrite needs new room
    req.status = Status::RECEIVED;
    std::vector<RequestItem> items(1);
    items[0].item_label = QString(2000, u'項');

    struct Writer {
        const char* name;
        QString target;
        std::function<void()> write;
    };
    const Writer replacing[] = {
        {"meta snapshot", folder + "/90_Log/meta_snapshot.json",
         [&] { write_meta_snapshot(folder, req); }},
        {"files snapshot", folder + "/90_Log/request_files_snapshot.json",
         [&] { write_files_snapshot(folder); }},
        {"checklist", folder + "/90_Log/提出物チェックリスト.txt",
         [&] { write_checklist_txt(folder, req, items); }},
        {"consent record", get_consent_path(), [] { save_consent(); }},
        {"checked write helper", QDir(root).filePath("plain.bin"),
         [&] {
             const auto w = varrow::util::write_file_replacing(QDir(root).filePath("plain.bin"),
                                                               QByteArray(3 * PAGE, 'p'));
             if (!w.ok) throw varrow::util::Error(w.error);
         }},
    };
    std::map<QString, QByteArray> before;
    for (const Writer& w : replacing) {
        SCOPED_TRACE(w.name);
        ASSERT_NO_THROW(w.write());
        before[w.target] = read_all(w.target);
        ASSERT_FALSE(before[w.target].isEmpty());
    }
    const QStringList listing = files_with_sizes(root);

    // A new configuration file, a final snapshot and a file written without replacing are
    // to appear only whole.
    const QString config_target = QDir(root).filePath("conf/tamblin_config.yaml");
    try {
        load_config(config_target, true, false);  // records where the save goes
    } catch (const ConfigError&) {
    }
    const Writer creating[] = {
        {"configuration", config_target, [&] { save_config(cfg); }},
        {"final snapshot", folder + "/90_Log/final_snapshot.json",
         [&] { write_final_snapshot(folder, req, items); }},
        {"checked write helper, new only", QDir(root).filePath("new.bin"),
         [&] {
             const auto w = varrow::util::write_file_new_only(QDir(root).filePath("new.bin"),
                                                              QByteArray(10, 'n'));
             if (!w.ok) throw varrow::util::Error(w.error);
         }},
    };

    volume.fill();
    for (const Writer& w : replacing) {
        SCOPED_TRACE(w.name);
        try {
            w.write();
            ADD_FAILURE() << "reported success on a full disk";
        } catch (const std::exception& e) {
            EXPECT_TRUE(QString::fromUtf8(e.what()).contains(QFileInfo(w.target).fileName()))
                << e.what();
        }
        EXPECT_EQ(read_all(w.target), before[w.target]);
    }
    for (const Writer& w : creating) {
        SCOPED_TRACE(w.name);
        EXPECT_ANY_THROW(w.write());
        EXPECT_FALSE(QFileInfo::exists(w.target));
    }
    // Nothing new and nothing shortened: the listing is what it was, plus the filler.
    QStringList after = files_with_sizes(root);
    after.removeIf([](const QString& line) { return line.startsWith("filler "); });
    EXPECT_EQ(after, listing);
}

TEST_F(FullDiskTest, RegistrationWithRoomForTheCopiesButNotTheLogIsNoPlainSuccess) {
    SmallVolume volume(path("volume"), 1024 * 1024);
    REQUIRE_MOUNTED(volume);
    cfg.storage_root_general = path("volume");
    // The staging lock takes one page; the copy takes all the rest.
    const QByteArray content(volume.free_bytes() - PAGE, 'c');
    const QString src = make_file("src/contract.pdf", content);

    IntakeRequest req;
    req.type_key = "nda";
    req.type_label = "秘密保持契約";
    req.title = "満杯";
    req.attached_files = {src};
    try {
        register_request(req, cfg, "op", QDate(2026, 5, 1));
        FAIL() << "a registration without its log files reported success";
    } catch (const RegisteredWithoutLogError& e) {
        EXPECT_EQ(e.request_id(), "VQ-2026-000001");
        EXPECT_TRUE(e.message().startsWith("依頼 VQ-2026-000001 は登録されましたが、")) << e.what();
    }
    // The request stands with its whole copy; the log files are missing rather than empty.
    EXPECT_EQ(count("requests"), 1);
    const QString folder = cfg.storage_root_general + "/VQ-2026-000001_秘密保持契約";
    EXPECT_EQ(read_all(folder + "/00_Request/contract.pdf"), content);
    QStringList logs = files_with_sizes(folder + "/90_Log");
    EXPECT_LT(logs.size(), 3) << logs.join(", ").toStdString();
    for (const QString& line : logs) EXPECT_FALSE(line.endsWith(" 0")) << line.toStdString();
    EXPECT_FALSE(load_snapshot(folder + "/90_Log").has_value());
    // The staging folder went with the registration.
    EXPECT_FALSE(QFileInfo::exists(cfg.storage_root_general + "/.staging"));
}
