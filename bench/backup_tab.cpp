// Interface responsiveness during a full backup run through the administrator's job slot: the
// longest gap between ticks of a 10 ms timer while the backup runs, against the longest gap of
// the same timer measured idle in the same run.
// Usage: bench_backup_tab [megabytes of case files, default 1024]
#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>
#include <QTimer>
#include <algorithm>
#include <cstdio>

#include "intake/backup.h"
#include "intake/config.h"
#include "intake/db.h"
#include "ui/admin/admin_jobs.h"

using namespace varrow;

namespace {

// Runs the event loop until done() is true (or for ms when done is empty) and answers the
// longest gap between ticks of a 10 ms timer.
qint64 longest_gap(const std::function<bool()>& done, int ms) {
    QElapsedTimer clock;
    clock.start();
    qint64 last = 0, worst = 0;
    QTimer tick;
    tick.setInterval(10);
    QEventLoop loop;
    QObject::connect(&tick, &QTimer::timeout, [&] {
        const qint64 now = clock.elapsed();
        worst = std::max(worst, now - last);
        last = now;
        if (done ? done() : now >= ms) loop.quit();
    });
    tick.start();
    loop.exec();
    return worst;
}

}  // namespace

int main(int argc, char** argv) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    const qint64 mb = argc > 1 ? QString(argv[1]).toLongLong() : 1024;
    QTemporaryDir dir;
    const QString general = dir.filePath("general"), legal = dir.filePath("legal_only");
    QDir().mkpath(general);
    QDir().mkpath(legal);
    const QString conf = dir.filePath("tamblin_config.yaml");
    QFile cf(conf);
    cf.open(QIODevice::WriteOnly);
    cf.write(("storage_root_general: " + general + "\nstorage_root_legal_only: " + legal +
              "\nlegal_users: [legal1]\n")
                 .toUtf8());
    cf.close();
    intake::AppConfig& cfg = intake::load_config(conf, true, false);
    intake::init_db(cfg);

    // case files of 8 MB of varied bytes, half in each root
    QByteArray chunk(8 << 20, Qt::Uninitialized);
    for (int i = 0; i < chunk.size(); ++i) chunk[i] = static_cast<char>((i * 2654435761u) >> 13);
    for (qint64 i = 0; i < mb / 8; ++i) {
        const QString root = i % 2 ? legal : general;
        const QString path = QStringLiteral("%1/VQ-%2/00_Request/f.bin").arg(root).arg(i);
        QDir().mkpath(QFileInfo(path).path());
        QFile f(path);
        f.open(QIODevice::WriteOnly);
        f.write(chunk);
    }

    const qint64 idle = std::max<qint64>(longest_gap({}, 1500), 1);
    ui::AdminJobSlot& job = ui::backup_job();
    const QString target = dir.filePath("out/full.zip");
    QDir().mkpath(QFileInfo(target).path());
    bool ok = false;
    job.start([&](const intake::ProgressCallback& cb) {
        ok = intake::create_backup(cfg, intake::MODE_FULL, target, "bench", std::nullopt, cb).success;
    }, [] {});
    const qint64 busy = longest_gap([&] { return !job.running(); }, 0);
    std::printf("idle longest gap %lld ms, during backup %lld ms, backup %s\n",
                static_cast<long long>(idle), static_cast<long long>(busy), ok ? "ok" : "FAILED");
    std::printf("ratio timer_gap_during_backup_vs_idle  %.2f  (target <= 5)\n",
                static_cast<double>(busy) / static_cast<double>(idle));
    return ok ? 0 : 1;
}
