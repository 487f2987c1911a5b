// Uploads' copies recorded as pending until their file rows commit, and the clean-up of those
// whose upload is certainly over.
#include "intake/pending_copies.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QProcess>
#include <QSysInfo>

#include "intake/folder_manager.h"
#include "intake/repository.h"
#include "registration_fixture.h"
#include "util/json_text.h"
#include "util/logging.h"
#include "util/stored_time.h"

using namespace varrow;
using namespace varrow::intake;

namespace {

class PendingCopiesTest : public varrow::testing::IntakeDbTest {
  protected:
    void SetUp() override {
        IntakeDbTest::SetUp();
        area = QDir(cfg.storage_root_general).filePath("VQ-2026-000001_NDA/00_Request");
        ASSERT_TRUE(QDir().mkpath(area));
        source = make_file("src/contract.docx", "契約書の中身");
        Request r;
        r.request_id = "VQ-2026-000001";
        RequestRepo::insert(cfg, r);
    }
    // A copy left in the area with its pending record, as an upload killed before its commit
    // leaves it.
    QString leave_copy(const QString& name, const QString& host, qint64 pid,
                       const QDateTime& recorded) {
        const QString p = QDir(area).filePath(name);
        QFile f(p);
        EXPECT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("copy");
        f.close();
        write_record(p, host, pid, recorded);
        return p;
    }
    void write_record(const QString& stored_path, const QString& host, qint64 pid,
                      const QDateTime& recorded, const QString& request_id = "VQ-2026-000001") {
        util::Json j = util::Json::object();
        j["request_id"] = request_id.toStdString();
        j["stored_path"] = stored_path.toStdString();
        j["host"] = host.toStdString();
        j["pid"] = pid;
        j["created_at"] = util::date_time_text(recorded).toStdString();
        make_file(QStringLiteral("general/%1/%2.%3.json")
                      .arg(PENDING_COPIES_DIR_NAME, request_id, QString::number(++records_made)),
                  util::json_line(j).toUtf8());
    }
    // The recorded copies, by the path each names, in the records' name order.
    QStringList recorded() const {
        QStringList out;
        const QDir d(QDir(cfg.storage_root_general).filePath(PENDING_COPIES_DIR_NAME));
        for (const QString& name : d.entryList({"*.json"}, QDir::Files, QDir::Name)) {
            QFile f(d.filePath(name));
            EXPECT_TRUE(f.open(QIODevice::ReadOnly));
            out << QString::fromStdString(util::json_parse(QString::fromUtf8(f.readAll()))
                                              .at("stored_path")
                                              .get<std::string>());
        }
        return out;
    }
    void add_file_row(const QString& stored_path) {
        FileRecord f;
        f.request_id = "VQ-2026-000001";
        f.original_name = f.stored_name = QFileInfo(stored_path).fileName();
        f.stored_path = stored_path;
        f.area = AREA_REQUEST;
        FileRepo::insert(cfg, f);
    }
    // The id of a process of this computer that has ended.
    static qint64 ended_pid() {
        QProcess p;
        p.start("true", QStringList{});
        EXPECT_TRUE(p.waitForStarted());
        const qint64 pid = p.processId();
        EXPECT_TRUE(p.waitForFinished());
        return pid;
    }

    QString area;
    QString source;
    int records_made = 0;
    const QDateTime now = QDateTime::currentDateTime();
};

// A copy is recorded from before its first byte to the commit of its row; a failed upload takes
// both the copy and the record away; an upload whose record a clean-up took fails, writing no
// row.
TEST_F(PendingCopiesTest, RecordLastsFromTheCopyToTheCommitOfItsRow) {
    int recorded_when_placed = -1;
    copy_file_hashed(source, area, 240, [&](const QString& p) {
        recorded_when_placed = static_cast<int>(QFileInfo(p).size());
    });
    EXPECT_EQ(recorded_when_placed, 0) << "the hook runs before a byte is written";

    const PendingCopy committed(cfg, "VQ-2026-000001", source, area, 240);
    EXPECT_EQ(recorded(), QStringList{committed.copy().stored_path});
    with_retry(cfg, [&](Connection& db) {
        FileRecord f;
        f.request_id = "VQ-2026-000001";
        f.original_name = f.stored_name = committed.copy().stored_name;
        f.stored_path = committed.copy().stored_path;
        f.area = AREA_REQUEST;
        FileRepo::insert(db, f);
        committed.confirm(db);
    });
    committed.settle();
    EXPECT_TRUE(recorded().isEmpty());
    EXPECT_TRUE(QFileInfo::exists(committed.copy().stored_path));

    const PendingCopy failed(cfg, "VQ-2026-000001", source, area, 240);
    failed.discard();
    EXPECT_FALSE(QFileInfo::exists(failed.copy().stored_path));
    EXPECT_TRUE(recorded().isEmpty());

    // A clean-up took the copy for abandoned: the upload's transaction rolls back.
    const PendingCopy taken(cfg, "VQ-2026-000001", source, area, 240);
    QDir(QDir(cfg.storage_root_general).filePath(PENDING_COPIES_DIR_NAME)).removeRecursively();
    EXPECT_THROW(with_retry(cfg,
                            [&](Connection& db) {
                                util::exec(db,
                                           "INSERT INTO audit_log (request_id, action, actor) "
                                           "VALUES ('VQ-2026-000001', 'FILE_UPLOAD', 'x')");
                                taken.confirm(db);
                            }),
                 FileSystemError);
    EXPECT_EQ(count("audit_log"), 0) << "the transaction rolled back";

    // Outside the storage roots, where no clean-up looks, the copy goes unrecorded.
    const PendingCopy outside(cfg, "VQ-2026-000001", source, path("elsewhere"), 240);
    EXPECT_TRUE(QFileInfo::exists(outside.copy().stored_path));
    EXPECT_TRUE(recorded().isEmpty());
    with_retry(cfg, [&](Connection& db) { outside.confirm(db); });
}

// Which copies the clean-up removes: those whose upload is certainly over and that no row
// names. A fresh copy of another computer, one of this computer's running process, a copy with
// its row and a file the system never recorded stay.
TEST_F(PendingCopiesTest, CleanUpRemovesOnlyCopiesWhoseUploadIsCertainlyOver) {
    const QString here = QSysInfo::machineHostName();
    const qint64 me = QCoreApplication::applicationPid();
    const struct {
        const char* name;
        QString host;
        qint64 pid;
        qint64 age_secs;
        bool with_row;
        bool removed;
    } cases[] = {
        {"killed_here.docx", here, ended_pid(), 60, false, true},
        {"other_pc_old.docx", "other-pc", me, PENDING_COPY_LIMIT_SECS + 60, false, true},
        {"mine_old.docx", here, me, PENDING_COPY_LIMIT_SECS + 60, false, true},
        {"other_pc_fresh.docx", "other-pc", me, PENDING_COPY_LIMIT_SECS - 60, false, false},
        {"mine_running.docx", here, me, 60, false, false},
        {"with_its_row.docx", "other-pc", me, PENDING_COPY_LIMIT_SECS + 60, true, false},
    };
    for (const auto& c : cases) {
        const QString p = leave_copy(c.name, c.host, c.pid, now.addSecs(-c.age_secs));
        if (c.with_row) add_file_row(p);
    }
    const QString by_hand = make_file("general/VQ-2026-000001_NDA/00_Request/by_hand.docx", "x");

    util::LogCapture log;
    EXPECT_EQ(remove_abandoned_copies(cfg, QString("VQ-2026-000002"), now), 0) << "another case";
    EXPECT_EQ(remove_abandoned_copies(cfg, QString("VQ-2026-000001"), now), 3);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(QFileInfo::exists(QDir(area).filePath(c.name)), !c.removed);
        EXPECT_EQ(log.contains(QString("登録されなかったコピーを削除しました: ") +
                               QDir::toNativeSeparators(QDir(area).filePath(c.name))),
                  c.removed)
            << log.lines().join("\n");
    }
    EXPECT_TRUE(QFileInfo::exists(by_hand));
    // The copies that may still commit keep their records; the row's record went with the rest.
    EXPECT_EQ(recorded(), (QStringList{QDir(area).filePath("other_pc_fresh.docx"),
                                       QDir(area).filePath("mine_running.docx")}));

    // An hour later the start's pass takes what is left, whatever the case.
    EXPECT_EQ(remove_abandoned_copies(cfg, std::nullopt, now.addSecs(PENDING_COPY_LIMIT_SECS)), 2);
    EXPECT_TRUE(recorded().isEmpty());
    EXPECT_TRUE(QFileInfo::exists(by_hand));
    EXPECT_TRUE(QFileInfo::exists(QDir(area).filePath("with_its_row.docx")));
}

// A record that names a path outside the storage roots never removes what is there.
TEST_F(PendingCopiesTest, CleanUpTouchesNothingOutsideTheStorageRoots) {
    const QString outside = make_file("elsewhere/keep.docx", "x");
    write_record(outside, "other-pc", 1, now.addDays(-30));
    EXPECT_EQ(remove_abandoned_copies(cfg), 0);
    EXPECT_TRUE(QFileInfo::exists(outside));
    EXPECT_TRUE(recorded().isEmpty());
}

}  // namespace
