#pragma once
// Builds the optional analyzer: the pattern recognizers, the dictionaries, and a MeCab
// dictionary found at run time.
#include <QString>
#include <QStringList>
#include <memory>
#include <optional>

#include "review/layer5_execution/masking_engine/text_analyzer.h"

namespace varrow::review {

// The environment variable that names a MeCab dictionary folder.
inline constexpr const char* kNerDicdirVariable = "VARROW_NER_DICDIR";
// Preferred and standard dictionary names under the system dictionary root.
inline const QString kPreferredModel = QStringLiteral("ipadic-utf8");
inline const QString kStandardModel = QStringLiteral("debian");
// Folders searched inside a packaged application.
inline const QString kModelsFolder = QStringLiteral("models");
inline const QString kStandardModelFolder = QStringLiteral("mecab-dic");
inline const QString kResolutionLogName = QStringLiteral("ner_model_resolution.log");

// Where the search looks. from_build() gives the running program's values; tests set their own.
struct ModelSearch {
    bool packaged = false;
    QString unpack_dir;  // the packaged application's data folder
    QString exe_dir;
    QString log_dir;  // where the resolution log is written
    QString dic_root;  // the system dictionary root
    std::optional<QString> env_dicdir;  // the variable's value, when set

    static ModelSearch from_build();
};

// The dictionary folder or name to open, after writing the resolution log. In a packaged
// application without any loadable dictionary it throws util::Error; elsewhere it then returns
// the standard dictionary's folder, which fails to open later.
QString resolve_model(const ModelSearch& search);

// The analyzer over `dict_dir`'s dictionaries (none when empty). Throws when any step fails.
std::unique_ptr<Analyzer> build_analyzer(const QString& dict_dir,
                                         const ModelSearch& search = ModelSearch::from_build());

}  // namespace varrow::review
