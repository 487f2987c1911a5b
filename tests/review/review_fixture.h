#pragma once
// Shared pieces of the document tests: a fixed clock, a temporary folder with small data files,
// and an engine case.
#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include "engine/core/tables.h"
#include "review/layer5_execution/document_inputs.h"
#include "support/docx_inspect.h"
#include "util/errors.h"
#include "util/json_text.h"

namespace varrow::test {

inline QDateTime fixed_now() { return QDateTime(QDate(2026, 12, 26), QTime(9, 5, 7)); }

inline void write_text(const QString& path, const QString& text) {
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile f(path);
    if (f.open(QIODevice::WriteOnly | QIODevice::Truncate)) f.write(text.toUtf8());
}

inline util::Json json(const char* text) { return util::Json::parse(text); }

inline engine::Case make_case(const QString& id, const QString& name) {
    engine::Case c;
    c.case_id = id;
    c.case_name = name;
    return c;
}

// A tag dictionary for two tags.
inline const QString RULES_YAML = QStringLiteral(
    "tag_dictionary:\n"
    "  k1:\n    description: 辞書の説明1\n    recommendation: 辞書の推奨1\n"
    "  template_theirs:\n    description: 相手方ひな形の説明\n    recommendation: 当社ひな形と突き合わせる\n");

}  // namespace varrow::test
