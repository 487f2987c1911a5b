#pragma once
// The optional text analyzer for personal data: pattern recognizers in a registry, an NLP engine
// that finds named entities, and the analyzer that runs both over a text.
#include <QSet>
#include <QString>
#include <QStringList>
#include <memory>
#include <vector>

#include "review/layer5_execution/masking_engine/uregex.h"

namespace varrow::review {

struct Pattern {
    QString name;
    QString regex;
    double score = 0.0;
};

// One finding: offsets in code points into the analysed text, end exclusive.
struct RecognizerResult {
    int start = 0;
    int end = 0;
    QString entity_type;
    double score = 0.0;
    QString recognizer;
};

class EntityRecognizer {
  public:
    EntityRecognizer(QString entity_type, QString name, QString language);
    virtual ~EntityRecognizer() = default;
    const QString& entity_type() const { return entity_type_; }
    const QString& name() const { return name_; }
    const QString& language() const { return language_; }
    virtual const std::vector<Pattern>& patterns() const = 0;
    // Findings in the text, left to right per pattern; allow-list terms are not reported.
    virtual std::vector<RecognizerResult> analyze(const CodeText& text,
                                                  const QSet<QString>& allow_list) const = 0;

  private:
    QString entity_type_;
    QString name_;
    QString language_;
};

// Applies its expressions with the fast analyzer's matching rules. Compiles them once.
class PatternRecognizer : public EntityRecognizer {
  public:
    static inline const QString kDefaultName = QStringLiteral("PatternRecognizer");
    PatternRecognizer(QString entity_type, std::vector<Pattern> patterns, QString name = {},
                      QString language = QStringLiteral("ja"));
    const std::vector<Pattern>& patterns() const override { return patterns_; }
    std::vector<RecognizerResult> analyze(const CodeText& text,
                                          const QSet<QString>& allow_list) const override;

  private:
    std::vector<Pattern> patterns_;
    std::vector<URegex> compiled_;
};

class RecognizerRegistry {
  public:
    // Empty: none of the ready-made recognizers of other languages.
    explicit RecognizerRegistry(QStringList languages = {QStringLiteral("ja")});
    const QStringList& supported_languages() const { return languages_; }
    // Throws util::Error for a recognizer of a language the registry does not serve.
    void add_recognizer(std::shared_ptr<const EntityRecognizer> recognizer);
    const std::vector<std::shared_ptr<const EntityRecognizer>>& recognizers() const {
        return recognizers_;
    }

  private:
    QStringList languages_;
    std::vector<std::shared_ptr<const EntityRecognizer>> recognizers_;
};

// Named entities of a language model.
class NlpEngine {
  public:
    virtual ~NlpEngine() = default;
    virtual std::vector<RecognizerResult> entities(const CodeText& text) const = 0;
};

// What the masking engine asks of an analyzer; tests give the engine fakes of it.
class TextAnalyzer {
  public:
    virtual ~TextAnalyzer() = default;
    // Throws on failure. Results may overlap.
    virtual std::vector<RecognizerResult> analyze(const QString& text, const QString& language,
                                                  const QStringList& allow_list) const = 0;
};

class Analyzer : public TextAnalyzer {
  public:
    Analyzer(std::shared_ptr<const RecognizerRegistry> registry,
             std::shared_ptr<const NlpEngine> nlp_engine,
             QStringList languages = {QStringLiteral("ja")});
    std::vector<RecognizerResult> analyze(const QString& text, const QString& language,
                                          const QStringList& allow_list) const override;
    const RecognizerRegistry& registry() const { return *registry_; }

  private:
    std::shared_ptr<const RecognizerRegistry> registry_;
    std::shared_ptr<const NlpEngine> nlp_engine_;
    QStringList languages_;
};

}  // namespace varrow::review
