#include "util/yaml_file.h"

#include <QDir>
#include <QFile>

#include "util/errors.h"

namespace varrow::util {

namespace {

// Counts the nodes as a reader sees them, an alias counting again each time it is used;
// stops at the cap, so a billion expanded values cost no more than the cap.
void count_nodes(const YAML::Node& node, qint64& left, const QString& name) {
    if (--left < 0)
        throw Error(QStringLiteral("%1: YAML の別名（エイリアス）を展開すると %2 個を超える値に"
                                   "なるため、読み込みを中止しました。")
                        .arg(name)
                        .arg(YAML_MAX_NODES));
    if (node.IsSequence()) {
        for (const auto& child : node) count_nodes(child, left, name);
    } else if (node.IsMap()) {
        for (const auto& kv : node) {
            count_nodes(kv.first, left, name);
            count_nodes(kv.second, left, name);
        }
    }
}

QString too_large(const QString& name) {
    return QStringLiteral("%1: ファイルが大きすぎます（上限 %2 バイト）。")
        .arg(name)
        .arg(YAML_MAX_FILE_BYTES);
}

}  // namespace

std::vector<YAML::Node> load_yaml_text(const QByteArray& text, const QString& name) {
    if (text.size() > YAML_MAX_FILE_BYTES) throw Error(too_large(name));
    // A syntax error leaves as the parser's own exception, as callers have always seen it.
    const std::vector<YAML::Node> docs = YAML::LoadAll(text.toStdString());
    qint64 left = YAML_MAX_NODES;
    for (const auto& doc : docs) count_nodes(doc, left, name);
    return docs;
}

std::vector<YAML::Node> load_yaml_file(const QString& path) {
    const QString name = QDir::toNativeSeparators(path);
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        throw Error(QStringLiteral("cannot open %1: %2").arg(name, f.errorString()));
    // Read one byte past the cap rather than trusting the size: a pipe or a device reports none.
    const QByteArray bytes = f.read(YAML_MAX_FILE_BYTES + 1);
    if (bytes.size() > YAML_MAX_FILE_BYTES) throw Error(too_large(name));
    if (f.error() != QFileDevice::NoError)
        throw Error(QStringLiteral("cannot read %1: %2").arg(name, f.errorString()));
    return load_yaml_text(bytes, name);
}

}  // namespace varrow::util
