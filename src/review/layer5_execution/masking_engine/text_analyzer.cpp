#include "review/layer5_execution/masking_engine/text_analyzer.h"

#include <QHash>
#include <algorithm>

#include "review/layer5_execution/masking_engine/fast_regex.h"
#include "util/errors.h"

namespace varrow::review {

EntityRecognizer::EntityRecognizer(QString entity_type, QString name, QString language)
    : entity_type_(std::move(entity_type)), name_(std::move(name)), language_(std::move(language)) {}

PatternRecognizer::PatternRecognizer(QString entity_type, std::vector<Pattern> patterns,
                                     QString name, QString language)
    : EntityRecognizer(std::move(entity_type), name.isEmpty() ? kDefaultName : std::move(name),
                       std::move(language)),
      patterns_(std::move(patterns)) {
    compiled_.reserve(patterns_.size());
    for (const Pattern& p : patterns_) compiled_.emplace_back(p.regex);
}

std::vector<RecognizerResult> PatternRecognizer::analyze(const CodeText& text,
                                                         const QSet<QString>& allow_list) const {
    std::vector<RecognizerResult> out;
    for (size_t i = 0; i < patterns_.size(); ++i) {
        for_each_pattern_match(compiled_[i], text, allow_list, [&](int start, int end) {
            out.push_back(RecognizerResult{start, end, entity_type(), patterns_[i].score, name()});
        });
    }
    return out;
}

RecognizerRegistry::RecognizerRegistry(QStringList languages) : languages_(std::move(languages)) {}

void RecognizerRegistry::add_recognizer(std::shared_ptr<const EntityRecognizer> recognizer) {
    if (!recognizer) throw util::Error(QStringLiteral("no recognizer given"));
    if (!languages_.contains(recognizer->language()))
        throw util::Error(QStringLiteral("recognizer %1 serves language %2, not one of %3")
                              .arg(recognizer->name(), recognizer->language(),
                                   languages_.join(QStringLiteral(", "))));
    recognizers_.push_back(std::move(recognizer));
}

namespace {

// Words next to a name that are no part of it: titles and honorifics, labels, the parties' roles
// and the words that say how a name is meant.
bool beside_a_name(const QString& run) {
    static const QSet<QString> words = [] {
        QSet<QString> w;
        for (const QStringList* list :
             {&name_titles(), &person_labels(), &role_words(), &how_meant_words()})
            for (const QString& word : *list) w.insert(word);
        return w;
    }();
    if (words.contains(run)) return true;
    // A department: two kanji and its unit ("人事部　清水").
    static const QString units = QStringLiteral("部課室局係");
    return run.size() == 3 && units.contains(run.back());
}

// The run of one to three kanji that joins the span on one side (`step` -1: before it, +1: after
// it), with at most one blank between; the span's edge when there is none, the run is longer or
// it is a word that stands beside a name.
int name_edge(const CodeText& text, int edge, int step) {
    auto at = [&](int i) { return step < 0 ? text.at(i - 1) : text.at(i); };
    auto inside = [&](int i) { return step < 0 ? i > 0 : i < text.size(); };
    int i = edge;
    if (inside(i) && (at(i) == U' ' || at(i) == U'\u3000')) i += step;
    const int run_from = i;
    // A conjunction after the name ("真柴遼一及び") begins with a kanji too: the run ends there.
    auto conjunction_at = [&](int k) {
        if (step < 0) return false;
        const QStringView rest = text.view(k, std::min(text.size(), k + 4));
        return std::any_of(conjunctions().begin(), conjunctions().end(),
                           [&](const QString& c) { return rest.startsWith(c); });
    };
    int n = 0;
    while (inside(i) && is_name_kanji(at(i)) && !conjunction_at(i) && n < 4) {
        i += step;
        ++n;
    }
    if (n == 0 || n > 3) return edge;
    const QString run = step < 0 ? text.mid(i, run_from) : text.mid(run_from, i);
    return beside_a_name(run) ? edge : i;
}

// A person the language model found stands in a whole name: a surname or the last kanji of a
// given name that the model read as a word of its own belongs to it ("真柴遼" and "一").
void grow_to_whole_names(const CodeText& text, std::vector<RecognizerResult>& found) {
    for (RecognizerResult& r : found) {
        if (r.entity_type != u"PERSON") continue;
        r.start = name_edge(text, r.start, -1);
        r.end = name_edge(text, r.end, +1);
    }
}

// Every other place where a person's name found in the text stands again, as a further result of
// the same kind.
void add_repeated_names(const CodeText& text, std::vector<RecognizerResult>& results) {
    // A person found once stands for the same name wherever else it is written in the text: a
    // surname that the language model reads as a place ("松本") is still found where a pattern
    // or the model found it once. One code point alone is too common a word to follow.
    QHash<QString, const RecognizerResult*> names;
    for (const RecognizerResult& r : results) {
        if (r.entity_type != u"PERSON" || r.end - r.start < 2) continue;
        const RecognizerResult*& best = names[text.mid(r.start, r.end)];
        if (!best || r.score > best->score) best = &r;
    }
    std::vector<RecognizerResult> again;
    for (auto it = names.cbegin(); it != names.cend(); ++it) {
        const QString& name = it.key();
        for (qsizetype at = text.str().indexOf(name); at >= 0;
             at = text.str().indexOf(name, at + name.size())) {
            const int start = text.to_cp(static_cast<int>(at));
            const int end = text.to_cp(static_cast<int>(at + name.size()));
            if (start == it.value()->start) continue;
            RecognizerResult r = *it.value();
            r.start = start;
            r.end = end;
            again.push_back(std::move(r));
        }
    }
    results.insert(results.end(), std::make_move_iterator(again.begin()),
                   std::make_move_iterator(again.end()));
}

}  // namespace

Analyzer::Analyzer(std::shared_ptr<const RecognizerRegistry> registry,
                   std::shared_ptr<const NlpEngine> nlp_engine, QStringList languages)
    : registry_(std::move(registry)),
      nlp_engine_(std::move(nlp_engine)),
      languages_(std::move(languages)) {
    if (!registry_) throw util::Error(QStringLiteral("analyzer without a recognizer registry"));
}

std::vector<RecognizerResult> Analyzer::analyze(const QString& text, const QString& language,
                                                const QStringList& allow_list) const {
    if (!languages_.contains(language))
        throw util::Error(QStringLiteral("language %1 is not supported").arg(language));
    const CodeText ct(text);
    const QSet<QString> allow(allow_list.begin(), allow_list.end());
    std::vector<RecognizerResult> out;
    for (const auto& r : registry_->recognizers()) {
        if (r->language() != language) continue;
        auto found = r->analyze(ct, allow);
        out.insert(out.end(), found.begin(), found.end());
    }
    if (nlp_engine_) {
        std::vector<RecognizerResult> entities = nlp_engine_->entities(ct);
        grow_to_whole_names(ct, entities);
        const size_t from_patterns = out.size();
        for (RecognizerResult& e : entities) {
            if (e.end <= e.start) continue;
            // A word the model reads across the edge of another kind of span is a misreading
            // ("日生" in "3日生"): the pattern knows where that span ends.
            if (std::any_of(out.begin(), out.begin() + from_patterns, [&](const RecognizerResult& p) {
                    return p.entity_type != e.entity_type && p.start < e.end && e.start < p.end &&
                           (e.start < p.start || e.end > p.end) &&
                           !(p.start >= e.start && p.end <= e.end);
                }))
                continue;
            if (!allow.isEmpty() && allow.contains(ct.mid(e.start, e.end))) continue;
            out.push_back(std::move(e));
        }
    }
    add_repeated_names(ct, out);
    return out;
}

}  // namespace varrow::review
