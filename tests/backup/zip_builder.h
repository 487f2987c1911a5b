#pragma once
// Builds archives member by member with libzip, for archives our own writer never makes.
#include <zip.h>

#include <QByteArray>
#include <QFile>
#include <QString>
#include <vector>

namespace varrow::testing {

struct Member {
    QString name;
    QByteArray bytes;
    bool link = false;    // marked as a Unix symbolic link
    bool stored = false;  // not compressed, so its bytes appear as they are in the file
};

inline bool build_zip(const QString& path, const std::vector<Member>& members) {
    int code = 0;
    zip_t* za = zip_open(QFile::encodeName(path).constData(), ZIP_CREATE | ZIP_TRUNCATE, &code);
    if (!za) return false;
    for (const Member& m : members) {
        zip_source_t* src = zip_source_buffer(za, m.bytes.constData(),
                                              static_cast<zip_uint64_t>(m.bytes.size()), 0);
        const zip_int64_t i = zip_file_add(za, m.name.toUtf8().constData(), src, ZIP_FL_ENC_UTF_8);
        if (i < 0) {
            zip_source_free(src);
            zip_discard(za);
            return false;
        }
        zip_set_file_compression(za, static_cast<zip_uint64_t>(i), m.stored ? ZIP_CM_STORE : ZIP_CM_DEFLATE, 0);
        if (m.link)
            zip_file_set_external_attributes(za, static_cast<zip_uint64_t>(i), 0, ZIP_OPSYS_UNIX,
                                             static_cast<zip_uint32_t>(0120777) << 16);
    }
    return zip_close(za) == 0;
}

inline QByteArray manifest_json(const QByteArray& schema_version = "1", const QByteArray& mode = "\"light\"",
                                const QByteArray& extra = {}) {
    return "{\n  \"schema_version\": " + schema_version + ",\n  \"app_version\": \"1.0.5\",\n  \"mode\": " +
           mode + extra + "\n}";
}

}  // namespace varrow::testing
