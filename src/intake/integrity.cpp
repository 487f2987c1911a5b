/*
 * Detects changes to the files directly in a case's request area by comparing fresh SHA-256 hashes
 * with a stored JSON baseline. check_integrity loads the baseline first, and only when there is
 * one scans the folder and diffs the two name-to-hash maps. Both maps share one code-point
 * ordering, which also fixes the order of names in the result. Nothing here writes the baseline.
 */
#include "intake/integrity.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLoggingCategory>

#include "intake/folder_manager.h"
#include "util/errors.h"
#include "util/json_text.h"

Q_LOGGING_CATEGORY(lcIntegrity, "integrity")

namespace varrow::intake {

namespace {

// UTF-16 units moved so that comparing them orders by code point: surrogates go above the
// units U+E000..U+FFFF.
char16_t code_point_rank(char16_t u) {
    // The two ranges trade places without collisions: surrogates land on F800..FFFF and E000..FFFF
    // on D800..F7FF. U+FF5E becomes F75E while D83D, the lead surrogate of U+1F600, becomes F83D,
    // so the emoji sorts last as its code point demands.
    if (u >= 0xD800 && u <= 0xDFFF) return static_cast<char16_t>(u + 0x2000);
    if (u >= 0xE000) return static_cast<char16_t>(u - 0x800);
    return u;
}

}  // namespace

bool CodePointLess::operator()(const QString& a, const QString& b) const {
    const qsizetype n = std::min(a.size(), b.size());
    for (qsizetype i = 0; i < n; ++i) {
        const char16_t x = a.at(i).unicode();
        const char16_t y = b.at(i).unicode();
        if (x != y) return code_point_rank(x) < code_point_rank(y);
    }
    // When one name is a prefix of the other the shorter sorts first; equal names give false both
    // ways, which std::map needs to treat them as one key.
    return a.size() < b.size();
}

QString IntegrityDiff::summary() const {
    QStringList lines;
    for (const QString& n : added) lines << QStringLiteral("追加: ") + n;
    for (const QString& n : removed) lines << QStringLiteral("削除: ") + n;
    for (const QString& n : modified) lines << QStringLiteral("変更: ") + n;
    return lines.join(u'\n');
}

FileHashes scan_area(const QString& area_path, const std::vector<KnownHash>& known) {
    FileHashes out;
    const QDir dir(area_path);
    if (!dir.exists()) return out;
    const QFileInfoList entries = dir.entryInfoList(QDir::Files | QDir::Hidden, QDir::Name);
    for (const QFileInfo& fi : entries) {
        const QString name = fi.fileName();
        auto hit = std::find_if(known.begin(), known.end(), [&](const KnownHash& k) {
            return k.name == name && k.size == fi.size() && k.modified == fi.lastModified();
        });
        if (hit != known.end()) {
            out[name] = hit->sha256;
            continue;
        }
        // One failing file does not stop the scan. It is absent from the map, so a diff lists it
        // as removed if the baseline has it.
        try {
            out[name] = compute_sha256(fi.filePath());
        } catch (const std::exception& e) {
            qCWarning(lcIntegrity).noquote() << QStringLiteral("SHA256 計算失敗: %1 – %2")
                                                    .arg(fi.filePath(), util::error_text(e));
        }
    }
    return out;
}

std::optional<FileHashes> load_snapshot(const QString& log_dir) {
    const QString path = QDir(log_dir).filePath(SNAPSHOT_FILENAME);
    if (!QFileInfo(path).isFile()) return std::nullopt;
    auto fail = [&](const QString& why) -> std::optional<FileHashes> {
        qCWarning(lcIntegrity).noquote()
            << QStringLiteral("スナップショット読み込み失敗: %1 – %2").arg(path, why);
        return std::nullopt;
    };
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly)) return fail(f.errorString());
    util::Json doc;
    try {
        doc = util::Json::parse(f.readAll().toStdString());
    } catch (const std::exception& e) {
        return fail(QString::fromUtf8(e.what()));
    }
    if (!doc.is_object()) return fail(QStringLiteral("top level is not an object"));
    FileHashes out;
    const auto files = doc.find("files");
    // An object without "files" is an empty baseline, not a missing one, so each file found later
    // counts as added.
    if (files == doc.end()) return out;
    if (!files->is_object()) return fail(QStringLiteral("\"files\" is not an object"));
    for (auto it = files->begin(); it != files->end(); ++it) {
        // A non-string value is kept as its JSON text: null becomes "null", which equals no hash,
        // so the file shows as modified.
        const QString value = it->is_string() ? QString::fromStdString(it->get<std::string>())
                                              : QString::fromStdString(it->dump());
        out[QString::fromStdString(it.key())] = value;
    }
    return out;
}

// FileHashes iterates in code-point order, so the lists come out sorted.
IntegrityDiff diff_snapshots(const FileHashes& old_map, const FileHashes& new_map) {
    IntegrityDiff d;
    // A renamed file appears twice, its new name under added and its old one under removed.
    for (const auto& [name, hash] : new_map) {
        const auto it = old_map.find(name);
        if (it == old_map.end())
            d.added << name;
        else if (it->second != hash)
            d.modified << name;
    }
    for (const auto& [name, hash] : old_map)
        if (!new_map.count(name)) d.removed << name;
    return d;
}

std::optional<IntegrityDiff> check_integrity(const QString& folder_path) {
    const std::optional<FileHashes> baseline = load_snapshot(get_area_path(folder_path, AREA_LOG));
    if (!baseline) return std::nullopt;
    // No known hashes are passed, so each file is read again and an edit that kept size and time
    // is still found.
    const FileHashes current = scan_area(get_area_path(folder_path, AREA_REQUEST));
    IntegrityDiff d = diff_snapshots(*baseline, current);
    if (d.has_changes()) {
        qCWarning(lcIntegrity).noquote()
            << QStringLiteral("改ざん検知 [%1]: added=%2, removed=%3, modified=%4")
                   .arg(folder_path, QString::number(d.added.size()),
                        QString::number(d.removed.size()), QString::number(d.modified.size()));
    }
    return d;
}

}  // namespace varrow::intake
