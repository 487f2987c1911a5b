#pragma once
// Our YAML files (the configuration, the engine's rule files) are read within limits, so that a
// broken or hostile file is refused with an error naming it instead of hanging the start: a
// size cap before parsing, and a cap on the nodes that the document's aliases expand to (the
// tree is shared after parsing, but every reader of ours walks it expanded).
#include <yaml-cpp/yaml.h>

#include <QByteArray>
#include <QString>
#include <vector>

namespace varrow::util {

// Far above any real configuration or rule file (the shipped ones hold a few thousand nodes
// in some 25 KiB).
inline constexpr qint64 YAML_MAX_FILE_BYTES = 1024 * 1024;
inline constexpr qint64 YAML_MAX_NODES = 100000;

// Every document of the file. Throws util::Error naming the file when it cannot be opened, is
// larger than the size cap or expands to more nodes than the cap; text that is not valid YAML
// throws the parser's YAML::Exception.
std::vector<YAML::Node> load_yaml_file(const QString& path);

// The same for text already read; `name` is what the errors call it.
std::vector<YAML::Node> load_yaml_text(const QByteArray& text, const QString& name);

}  // namespace varrow::util
