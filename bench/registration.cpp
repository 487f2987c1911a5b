// Registration and listing against baselines measured in the same run:
//   1. registering a request with one 512 MiB attachment, against a plain copy of that file;
//   2. a small registration while another process's registration copies a 1 GiB attachment,
//      against the same small registration on an idle database;
//   3. listing 10,000 requests with the visibility rules, against a bare SELECT of the same rows
//      on the same connection.
// Prints the figures and their ratios; it asserts nothing.
#include <unistd.h>

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QThread>
#include <algorithm>
#include <cstdio>
#include <functional>
#include <vector>

#include "access/auth_migration.h"
#include "access/auth_service.h"
#include "engine/core/database.h"
#include "intake/config.h"
#include "intake/db.h"
#include "intake/folder_manager.h"
#include "intake/migrate_db.h"
#include "intake/repository.h"
#include "intake/request_intake_service.h"
#include "intake/staging.h"
#include "platform/desktop.h"
#include "util/sql.h"

using namespace varrow;
using namespace varrow::intake;

namespace {

constexpr qint64 MiB = 1024 * 1024;

double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

// Milliseconds of one run; `prepare` runs first and is not timed.
double timed(const std::function<void()>& prepare, const std::function<void()>& run) {
    prepare();
    QElapsedTimer t;
    t.start();
    run();
    return static_cast<double>(t.nsecsElapsed()) / 1e6;
}

void write_random_file(const QString& path, qint64 size) {
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly)) qFatal("cannot write %s", qPrintable(path));
    std::vector<quint32> block(MiB / 4);
    for (qint64 done = 0; done < size; done += MiB) {
        QRandomGenerator::global()->fillRange(block.data(), block.size());
        f.write(reinterpret_cast<const char*>(block.data()), std::min<qint64>(MiB, size - done));
    }
}

// A copy the way a program without hashing would do it: read and write in 1 MiB chunks.
void chunked_copy(const QString& from, const QString& to) {
    QFile in(from), out(to);
    if (!in.open(QIODevice::ReadOnly | QIODevice::Unbuffered) ||
        !out.open(QIODevice::WriteOnly | QIODevice::Unbuffered))
        qFatal("copy failed");
    std::vector<char> buf(MiB);
    for (qint64 n; (n = in.read(buf.data(), MiB)) > 0;) out.write(buf.data(), n);
}

IntakeRequest bench_request(const QString& title, const QString& file) {
    IntakeRequest req;
    req.type_key = "nda";
    req.type_label = "秘密保持契約";
    req.title = title;
    req.counterparty = "ACME";
    req.attached_files = {file};
    return req;
}

void bench_registration(const AppConfig& cfg, const QString& work) {
    const QString src = QDir(work).filePath("attachment.pdf");
    write_random_file(src, 512 * MiB);
    const QString copy_target = QDir(work).filePath("plain_copy.pdf");

    std::vector<double> plain, chunked, sha_only, hashed, reg;
    QStringList folders;
    // Each run starts with the page cache flushed of dirty pages and the last copy deleted, so
    // the three operations meet the same conditions; the order rotates between runs.
    auto settle = [&] {
        QFile::remove(copy_target);
        for (const QString& f : folders) QDir(f).removeRecursively();
        folders.clear();
        ::sync();
    };
    for (int round = 0; round < 5; ++round) {
        plain.push_back(timed(settle, [&] { QFile::copy(src, copy_target); }));
        chunked.push_back(timed(settle, [&] { chunked_copy(src, copy_target); }));
        sha_only.push_back(timed(settle, [&] { compute_sha256(src); }));
        hashed.push_back(timed(settle, [&] {
            folders << QDir(work).filePath("hashed");
            copy_file_hashed(src, folders.back());
        }));
        reg.push_back(timed(settle, [&] {
            folders << register_request(bench_request("大きな添付", src), cfg, "bench").folder_path;
        }));
    }
    settle();
    const double p = median(plain), c = median(chunked), s = median(sha_only), h = median(hashed),
                 r = median(reg);
    std::printf("\n[registration with one 512 MiB attachment, median of 5]\n");
    std::printf("  plain copy (QFile::copy)          %8.1f ms\n", p);
    std::printf("  chunked read/write copy (1 MiB)   %8.1f ms\n", c);
    std::printf("  SHA-256 alone (compute_sha256)    %8.1f ms\n", s);
    std::printf("  copy with hashing (one read)      %8.1f ms\n", h);
    std::printf("  register_request                  %8.1f ms\n", r);
    std::printf("  ratio register / plain copy       %8.2f   (target <= 1.50)\n", r / p);
    std::printf("  ratio register / chunked copy     %8.2f\n", r / c);
}

// The size of the largest staged copy under the root, or -1 when none is there.
qint64 staged_bytes(const AppConfig& cfg) {
    const QDir staging(QDir(cfg.storage_root_general).filePath(STAGING_DIR_NAME));
    qint64 largest = -1;
    for (const QString& d : staging.entryList(QDir::Dirs | QDir::NoDotAndDotDot))
        for (const QFileInfo& f : QDir(staging.filePath(d)).entryInfoList(QDir::Files))
            largest = std::max(largest, f.size());
    return largest;
}

// The other user: registers the 1 GiB file given, in a process of its own.
int run_big_registration(const AppConfig& cfg, const QString& file) {
    register_request(bench_request("大きな添付", file), cfg, "other");
    return 0;
}

void bench_registration_beside_a_large_copy(const AppConfig& cfg, const QString& work,
                                            const QString& exe) {
    const QString small = QDir(work).filePath("small.pdf");
    write_random_file(small, 64 * 1024);
    const QString big = QDir(work).filePath("big.pdf");
    write_random_file(big, 1024 * MiB);
    QStringList folders;
    ::sync();

    std::vector<double> idle;
    folders << register_request(bench_request("小さな添付", small), cfg, "bench").folder_path;
    for (int round = 0; round < 9; ++round)
        idle.push_back(timed([] {},
                             [&] {
                                 folders << register_request(bench_request("小さな添付", small),
                                                             cfg, "bench")
                                                .folder_path;
                             }));

    // The big registration runs in another process; the small ones are timed only while its
    // copy is under way (begun before and still unfinished after them).
    QProcess other;
    other.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    other.start(exe, {"--big-registration", work, big});
    if (!other.waitForStarted()) qFatal("cannot start the other registration");
    QElapsedTimer since;
    since.start();
    while (staged_bytes(cfg) < 64 * MiB && other.state() == QProcess::Running &&
           since.elapsed() < 60000)
        QThread::msleep(1);
    std::vector<double> during;
    while (other.state() == QProcess::Running && during.size() < 9) {
        const qint64 before = staged_bytes(cfg);
        const double ms =
            timed([] {},
                  [&] {
                      folders << register_request(bench_request("小さな添付", small), cfg, "bench")
                                     .folder_path;
                  });
        const qint64 after = staged_bytes(cfg);
        if (before >= 0 && after > before && after < 1024 * MiB) during.push_back(ms);
    }
    other.waitForFinished(600000);
    if (other.exitCode() != 0) qFatal("the other registration failed");
    const double big_ms = static_cast<double>(since.elapsed());
    QFile::remove(big);
    QFile::remove(small);
    for (const QString& f : folders) QDir(f).removeRecursively();
    for (const QString& f :
         QDir(cfg.storage_root_general).entryList(QDir::Dirs | QDir::NoDotAndDotDot))
        QDir(QDir(cfg.storage_root_general).filePath(f)).removeRecursively();
    if (during.empty()) {
        std::printf(
            "\n[small registration beside a 1 GiB registration] the copy ended before "
            "any small registration could be timed\n");
        return;
    }
    const double i = median(idle), d = median(during);
    std::printf("\n[small registration (64 KiB) beside a 1 GiB registration in another process]\n");
    std::printf("  idle database, median of %zu       %8.1f ms\n", idle.size(), i);
    std::printf("  during the 1 GiB copy, median of %zu %8.1f ms (slowest %.1f ms)\n",
                during.size(), d, *std::max_element(during.begin(), during.end()));
    std::printf("  the 1 GiB registration took about  %8.0f ms\n", big_ms);
    std::printf("  ratio beside a large copy / idle   %8.2f   (target <= 3.00)\n", d / i);
}

void bench_listing(const AppConfig& cfg) {
    auto db = get_connection(cfg);
    db->exec("BEGIN IMMEDIATE");
    for (int i = 0; i < 10000; ++i) {
        Request r;
        r.request_id = QStringLiteral("VQ-2025-%1").arg(i + 1, 6, 10, QLatin1Char('0'));
        r.title = QStringLiteral("業務委託契約の確認 %1").arg(i);
        r.contract_type = "outsource_contract";
        r.counterparty = QStringLiteral("株式会社サンプル%1").arg(i % 97);
        r.requester_name = QStringLiteral("担当者%1").arg(i % 40);
        r.requester_dept = "営業部";
        r.status = Status::ALL[i % Status::ALL.size()];
        r.eta_date = QDate(2026, 1, 1).addDays(i % 300);
        r.external_deadline = QDate(2026, 3, 1).addDays(i % 200);
        r.is_sensitive = i % 10 == 0;
        r.folder_path = QStringLiteral("/storage/general/VQ-2025-%1").arg(i);
        r.note = "備考";
        RequestRepo::insert(*db, r);
        // A quarter without a recorded filer, the rest spread over 40 users and 8 departments.
        std::optional<qint64> filer, dept;
        if (i % 4) {
            filer = i % 40 + 1;
            dept = i % 8 + 1;
        }
        RequestRepo::set_owner(*db, r.request_id, filer, dept);
        util::exec(*db, "UPDATE requests SET updated_at = ? WHERE request_id = ?",
                   QDateTime(QDate(2025, 1, 1), QTime(8, 0))
                       .addSecs(i * 61)
                       .toString("yyyy-MM-dd HH:mm:ss"),
                   r.request_id);
    }
    db->exec("COMMIT");

    // A plain requester: both filters are in force.
    access::UserSession s;
    s.user_id = 7;
    s.login_id = "sales7";
    s.role_codes = {access::RoleCode::REQUESTER};
    s.primary_role = access::RoleCode::REQUESTER;
    s.department_ids = {3, 5};
    access::set_current_session(s);

    const SqlFilter vis = request_visibility_filter(false, &s);
    const std::string sql =
        ("SELECT * FROM requests WHERE 1 = 1" + vis.sql + " ORDER BY updated_at DESC, id DESC")
            .toStdString();
    size_t rows_bare = 0, rows_listed = 0;
    auto bare = [&] {
        SQLite::Statement st(*db, sql);
        int i = 1;
        for (const auto& a : vis.args) {
            if (const QString* t = std::get_if<QString>(&a))
                util::bind_value(st, i++, *t);
            else
                util::bind_value(st, i++, static_cast<long long>(std::get<qint64>(a)));
        }
        rows_bare = 0;
        const int cols = st.getColumnCount();
        volatile size_t sink = 0;
        while (st.executeStep()) {
            // Every column read as the value SQLite holds, nothing built from it.
            for (int c = 0; c < cols; ++c) {
                const SQLite::Column col = st.getColumn(c);
                sink = sink + (col.isInteger() ? static_cast<size_t>(col.getInt64())
                                               : static_cast<size_t>(col.getBytes()));
            }
            ++rows_bare;
        }
    };
    auto listed = [&] { rows_listed = RequestRepo::list_all(*db, false).size(); };
    for (int warm = 0; warm < 2; ++warm) {
        bare();
        listed();
    }
    std::vector<double> b, l;
    const int rounds = qEnvironmentVariableIntValue("VARROW_BENCH_LISTING_ROUNDS") > 0
                           ? qEnvironmentVariableIntValue("VARROW_BENCH_LISTING_ROUNDS")
                           : 15;
    for (int round = 0; round < rounds; ++round) {
        b.push_back(timed([] {}, bare));
        l.push_back(timed([] {}, listed));
    }
    // The same listing with the zone file re-checked on every local time (TZ unset).
    std::vector<double> l_unpinned;
    const QByteArray tz = qgetenv("TZ");
    qunsetenv("TZ");
    for (int round = 0; round < rounds; ++round) l_unpinned.push_back(timed([] {}, listed));
    if (!tz.isNull()) qputenv("TZ", tz);
    access::clear_current_session();
    const double mb = median(b), ml = median(l), mu = median(l_unpinned);
    std::printf("\n[listing 10,000 requests as a plain requester, median of %d]\n", rounds);
    std::printf("  rows visible                      %8zu (bare) %zu (list_all)\n", rows_bare,
                rows_listed);
    std::printf("  bare SELECT, same rows            %8.2f ms\n", mb);
    std::printf("  RequestRepo::list_all             %8.2f ms\n", ml);
    std::printf("  ratio list_all / bare SELECT      %8.2f   (target <= 3.00)\n", ml / mb);
    std::printf("  list_all with TZ unset            %8.2f ms (ratio %.2f; the start-up pins TZ)\n",
                mu, mu / mb);
}

}  // namespace

int main(int argc, char** argv) {
    platform::pin_local_time_zone();  // as the application's start does
    QCoreApplication app(argc, argv);
    QTemporaryDir dir;
    if (!dir.isValid()) qFatal("no temporary folder");
    qputenv("APP_ENV", "bench");
    // Only warnings: the per-file log lines would otherwise drown the figures.
    qputenv("QT_LOGGING_RULES", "*.info=false;*.debug=false");

    AppConfig cfg;
    cfg.storage_root_general = QDir(dir.path()).filePath("general");
    cfg.storage_root_legal_only = QDir(dir.path()).filePath("legal_only");
    cfg.db_path = QDir(dir.path()).filePath("db/tamblin.db");
    cfg.legal_users = {"legal1"};
    cfg.contract_types = builtin_contract_types();
    cfg.max_file_size_mb = 1024;
    // The other user of the 1 GiB registration, started by the benchmark itself.
    if (argc == 4 && QByteArray(argv[1]) == "--big-registration") {
        cfg.storage_root_general = QDir(argv[2]).filePath("general");
        cfg.storage_root_legal_only = QDir(argv[2]).filePath("legal_only");
        cfg.db_path = QDir(argv[2]).filePath("db/tamblin.db");
        return run_big_registration(cfg, QString::fromLocal8Bit(argv[3]));
    }
    QDir().mkpath(cfg.storage_root_general);
    QDir().mkpath(cfg.storage_root_legal_only);
    init_db(cfg);
    run_migration(cfg);
    access::run_auth_migration(cfg);
    engine::init_engine_database(cfg);

    std::printf("bench_registration (work folder %s)\n", qPrintable(dir.path()));
    // VARROW_BENCH_LISTING_ONLY=1 leaves out the 512 MiB part (for profiling the listing).
    if (qEnvironmentVariableIntValue("VARROW_BENCH_LISTING_ONLY") != 1) {
        bench_registration(cfg, dir.path());
        bench_registration_beside_a_large_copy(cfg, dir.path(),
                                               QCoreApplication::applicationFilePath());
    }
    bench_listing(cfg);
    return 0;
}
