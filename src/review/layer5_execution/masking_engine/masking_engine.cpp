/*
 * Masks one contract text and reports what was done with each region. The constructor loads the
 * policy and word lists and tries to build the analyzer; without one, later calls use the regex
 * patterns. A masking call gathers candidate spans, adds the caller's forced masks, joins overlaps
 * into disjoint regions in text order, drops those touching a keep span, and writes the output
 * from left to right. Positions count characters as CodeText does, not UTF-16 units. Runtime
 * overrides stay in force until they are set again, while label numbering starts afresh with each
 * call.
 */
#include "review/layer5_execution/masking_engine/masking_engine.h"

#include <QHash>
#include <QSet>
#include <algorithm>
#include <climits>
#include <cmath>
#include <optional>
#include <tuple>

#include "engine/layer3_rules/rule_file.h"
#include "review/layer5_execution/masking_engine/address_rules.h"
#include "review/layer5_execution/masking_engine/analyzer_setup.h"
#include "review/layer5_execution/masking_engine/date_rules.h"
#include "review/layer5_execution/masking_engine/dict_recognizer.h"
#include "review/layer5_execution/masking_engine/normalize.h"
#include "review/layer5_execution/masking_engine/party_extractor.h"
#include "review/layer5_execution/masking_engine/text_rules.h"
#include "util/errors.h"
#include "util/template_fill.h"

namespace varrow::review {

using util::Json;
using util::jstr;

// A detected or requested span, [start, end). The converters from analyzer and regex results leave
// priority at 0, so a caller must fill it in before candidates are ranked. A label that is not set
// means that a stable label is made later.
struct MaskingEngine::Candidate {
    int start = 0;
    int end = 0;
    QString entity_type;
    double score = 0.0;
    QString source = QStringLiteral("analyzer");
    QString pattern;
    bool forced = false;
    std::optional<QString> label;
    QString reason;
    int priority = 0;
    int length() const { return end - start; }
};

namespace {

using Candidate = MaskingEngine::Candidate;

// Commas go in from the right, so earlier positions stay valid: 1234567 becomes 1234,567 and then
// 1,234,567. The sign is added last, so that it is not counted as a digit.
QString with_commas(long long n) {
    QString digits = QString::number(n < 0 ? -n : n);
    for (int i = static_cast<int>(digits.size()) - 3; i > 0; i -= 3) digits.insert(i, u',');
    return n < 0 ? QStringLiteral("-") + digits : digits;
}

// Offsets given by a caller: whole numbers, decimals (cut to whole) and digit texts.
std::optional<long long> read_offset(const Json& v) {
    if (v.is_boolean()) return std::nullopt;
    if (v.is_number_integer()) return v.get<long long>();
    if (v.is_number_float()) {
        const double d = v.get<double>();
        // Up to 9.0e15 a double holds every whole number exactly, and the cast below is defined; a
        // NaN, an infinity or a huge value has no usable integer form.
        if (!std::isfinite(d) || std::fabs(d) > 9.0e15) return std::nullopt;
        // Cuts towards zero: 12.9 gives 12, and -0.5 gives 0, which read_span accepts as a start.
        return static_cast<long long>(std::trunc(d));
    }
    if (v.is_string()) {
        bool ok = false;
        // The whole trimmed text must be a decimal integer. " 12 " is read as 12, but the text
        // "12.5" is refused although the number 12.5 is accepted.
        const long long n = QString::fromStdString(v.get<std::string>()).trimmed().toLongLong(&ok);
        if (ok) return n;
    }
    return std::nullopt;
}

// A half-open span with 0 <= start < end, or nothing. The end is not checked against any text
// here, so the user of the span must clamp it.
std::optional<std::pair<long long, long long>> read_span(const Json& entry) {
    if (!entry.is_object()) return std::nullopt;
    const auto s = read_offset(engine::json_member(entry, "start"));
    const auto e = read_offset(engine::json_member(entry, "end"));
    if (!s || !e || *s < 0 || *s >= *e) return std::nullopt;
    return std::make_pair(*s, *e);
}

// A COMPANY hit whose text is exactly one of these has no name in it, and mask_text_with_report
// widens it over the name that follows.
const QStringList& legal_forms() {
    static const QStringList forms{QStringLiteral("株式会社"), QStringLiteral("有限会社"),
                                   QStringLiteral("合同会社"), QStringLiteral("合名会社"),
                                   QStringLiteral("合資会社"), QStringLiteral("(株)"),
                                   QStringLiteral("（株）")};
    return forms;
}

bool is_widening_boundary(char32_t c) {
    static const QString chars = QStringLiteral(
        " \t\r\n、。,.，．:：;；()（）[]［］{}｛｝<>＜＞《》【】「」『』\"'“”‘’・/\\|?!？！");
    // Characters beyond the 16-bit range are no boundary. Without the first test the cast would
    // cut U+1002E down to U+002E and take it for a full stop.
    return c < 0x10000 && chars.contains(QChar(static_cast<char16_t>(c)));
}

// The stable labels of one call.
class StableIdState {
  public:
    explicit StableIdState(const Json& formats) : formats_(formats) {}

    // One label per entity type and normalised text, numbered per type in order of first request.
    // Two different COMPANY texts give [COMPANY_01] and [COMPANY_02] when the policy has no format
    // for the type, and a repeat of the first gives [COMPANY_01] again.
    QString get_label(const QString& entity_type, const QString& span_text) {
        // The separator keeps type and text apart; without it the type AB with text C and the type
        // A with text BC would share a key.
        const QString key = entity_type + QChar(0x1F) + normalize_term(span_text);
        auto it = mapping_.constFind(key);
        if (it != mapping_.constEnd()) return it.value();
        const int n = ++counters_[entity_type];
        QString label;
        const Json& format = engine::json_member(formats_, entity_type.toStdString());
        if (format.is_null()) {
            // Two digits are the least width, not a limit: 7 is written as 07 and 100 as 100.
            label = QStringLiteral("[%1_%2]").arg(entity_type).arg(n, 2, 10, QChar(u'0'));
        } else if (format.is_string()) {
            try {
                label = fill_label_format(QString::fromStdString(format.get<std::string>()), n);
            } catch (const util::Error& e) {
                throw util::Error(
                    QStringLiteral("label_format for %1: %2").arg(entity_type, e.message()));
            }
        } else {
            throw util::Error(QStringLiteral("label_format for %1 is not text").arg(entity_type));
        }
        mapping_.insert(key, label);
        return label;
    }

  private:
    // Held by reference, so the formats must outlive this object; the engine passes a member of
    // its own settings.
    const Json& formats_;
    QHash<QString, int> counters_;
    QHash<QString, QString> mapping_;
};

// Cuts the text into overlapping [start, end) pieces, so that a span broken at one border can be
// found whole in the next piece. With size 100, overlap 10 and 250 characters without line breaks
// the pieces are [0,100), [90,190) and [180,250).
std::vector<std::pair<int, int>> split_chunks(const CodeText& text, int size, int overlap) {
    std::vector<std::pair<int, int>> chunks;
    const int len = text.size();
    if (len <= size) {
        chunks.emplace_back(0, len);
        return chunks;
    }
    int pos = 0;
    for (;;) {
        // The sum is taken in 64 bits because near the end of a very long text pos + size could
        // pass the range of int.
        int end = static_cast<int>(std::min<long long>(static_cast<long long>(pos) + size, len));
        if (end < len) {
            // A line break is looked for in the second half only, so a piece is never cut shorter
            // than half the size. In a first piece of size 100 with its last break at 79, the
            // piece ends at 80 and the break stays inside it.
            const int from = pos + size / 2;
            if (from < end) {
                // The search runs on UTF-16 units, where a character such as 𠮷 takes two, so both
                // borders are converted before it and the result is converted back.
                const int a = text.to_u16(from);
                const qsizetype i = QStringView(text.str()).mid(a, text.to_u16(end) - a)
                                        .lastIndexOf(u'\n');
                if (i >= 0) end = text.to_cp(static_cast<int>(a + i)) + 1;
            }
        }
        chunks.emplace_back(pos, end);
        if (end >= len) break;
        const int next = end - overlap;
        // If the overlap is as long as the piece, stepping back would not advance and the loop
        // would never end. A piece [0,60) with overlap 60 is therefore followed by one that starts
        // at 60.
        pos = next > pos ? next : end;
    }
    return chunks;
}

// Walks candidates sorted by start. One that begins before the end of the region so far joins
// it: the region grows to the union of its members, so no character of a detected span stays in
// clear, and takes the entity of the member that `better` prefers (compared by the members' own
// offsets). One that begins at or after that end opens the next region.
template <class Better>
std::vector<Candidate> resolve_overlaps(std::vector<Candidate>& sorted, Better better) {
    std::vector<Candidate> kept;
    int region_start = 0;
    int region_end = 0;
    // The union is written only when the region is complete. Until then kept.back() has the
    // winner's own offsets, which the comparison by length relies on. Overlaps chain: [0,10),
    // [8,15) and [14,20) become one region [0,20), though the first and last do not touch.
    auto close_region = [&] {
        if (kept.empty()) return;
        kept.back().start = region_start;
        kept.back().end = region_end;
    };
    for (Candidate& c : sorted) {
        if (kept.empty() || c.start >= region_end) {
            close_region();
            region_start = c.start;
            region_end = c.end;
            kept.push_back(std::move(c));
        } else {
            region_end = std::max(region_end, c.end);
            if (better(c, kept.back())) kept.back() = std::move(c);
        }
    }
    close_region();
    return kept;
}

// The offset moves positions inside a chunk to positions in the whole text; it is 0 when the whole
// text was analysed.
std::vector<Candidate> from_fast(const std::vector<FastResult>& results, int offset) {
    std::vector<Candidate> out;
    out.reserve(results.size());
    for (const FastResult& r : results) {
        Candidate c;
        c.start = r.start + offset;
        c.end = r.end + offset;
        c.entity_type = r.entity_type;
        c.score = r.score;
        c.pattern = r.pattern;
        out.push_back(std::move(c));
    }
    return out;
}

}  // namespace

QString fill_label_format(const QString& format, int number) {
    // The width is one or two digits and only a minimum: with {n:03d} the number 7 becomes 007 and
    // 1234 stays as it is.
    static const QRegularExpression spec(QStringLiteral("^n:0([0-9]{1,2})d$"));
    return util::fill_template(
        format,
        [number](const QString& name) -> std::optional<QString> {
            if (name == u"n") return QString::number(number);
            const auto m = spec.match(name);
            if (!m.hasMatch()) return std::nullopt;
            return QStringLiteral("%1").arg(number, m.captured(1).toInt(), 10, QChar(u'0'));
        },
        QStringLiteral("{n} or {n:0Wd}"));
}

// The entry carries the original text in clear, so a stored report needs the same care as the
// unmasked contract.
Json MaskingHit::to_json(bool review_entry) const {
    Json j = Json::object();
    j["doc_id"] = jstr(doc_id);
    j["entity_type"] = jstr(entity_type);
    j["start"] = start;
    j["end"] = end;
    j["score"] = score;
    j["original"] = jstr(original);
    j["replacement"] = jstr(replacement);
    j["reason"] = jstr(reason);
    j["source"] = jstr(source);
    if (review_entry) j["review_flag"] = true;
    return j;
}

Json MaskingReport::to_json() const {
    auto list = [](const QStringList& l) {
        Json a = Json::array();
        for (const QString& s : l) a.push_back(jstr(s));
        return a;
    };
    Json j = Json::object();
    j["doc_id"] = jstr(doc_id);
    j["party_auto"] = Json{{"self_names", list(self_names)}, {"counter_names", list(counter_names)}};
    Json by = Json::object();
    for (const auto& [type, count] : by_entity) by[type.toStdString()] = count;
    // total_hits also counts regions left in clear under a "keep:" reason. Review entries are
    // copies of hits, so they are counted in both figures.
    j["summary"] = Json{{"total_hits", hits.size()},
                        {"review_hits", review.size()},
                        {"by_entity", by}};
    Json h = Json::array();
    for (const MaskingHit& hit : hits) h.push_back(hit.to_json());
    j["hits"] = h;
    Json r = Json::array();
    for (const MaskingHit& hit : review) r.push_back(hit.to_json(true));
    j["review"] = r;
    j["review_threshold"] = review_threshold;
    j["runtime_overrides"] = runtime_overrides;
    return j;
}

// A policy that cannot be loaded ends the construction with the exception. A missing word list or
// a failing analyzer is only logged, and the engine goes on with less.
MaskingEngine::MaskingEngine(const QString& policy_path, const QString& base_dir, MaskingLog log,
                             AnalyzerFactory analyzer_factory)
    : log_(std::move(log)) {
    policy_ = load_policy(policy_path);
    // The parameter named log hides the method and has already been moved from, hence the explicit
    // this.
    settings_ = read_masking_settings(policy_, [this](const QString& l) { this->log(l); });
    dict_dir_ = settings_.dict_dir.value_or(base_dir + QStringLiteral("/resources/dict"));
    // Each list has its own try block, so a failure leaves that list empty and the other is still
    // read.
    for (auto [name, list] : {std::pair{QStringLiteral("prefectures.txt"), &prefectures_},
                              std::pair{QStringLiteral("municipalities.txt"), &municipalities_}}) {
        try {
            *list = load_list(dict_dir_ + u'/' + name);
        } catch (const std::exception& e) {
            this->log(QStringLiteral("WARNING: word list not read: %1").arg(util::error_text(e)));
        }
    }
    // An address written without its prefecture begins at a municipality of the list.
    if (const auto p = municipality_address_pattern(municipalities_)) {
        // A non-empty table given to the analyzer replaces the default one, so the defaults are
        // copied and the new pattern is added behind them.
        std::vector<FastPattern> patterns = default_patterns();
        patterns.push_back(*p);
        fast_ = FastRegexAnalyzer(std::move(patterns));
    }
    if (!analyzer_factory)
        analyzer_factory = [](const QString& dir) -> std::unique_ptr<TextAnalyzer> {
            return build_analyzer(dir);
        };
    try {
        analyzer_ = analyzer_factory(dict_dir_);
        // A factory that returns null is handled like one that throws, so both end in the same
        // warning and fallback.
        if (!analyzer_) throw util::Error(QStringLiteral("no analyzer was built"));
        this->log(QStringLiteral("NLP engine loaded (named-entity recognition with MeCab)"));
    } catch (const std::exception& e) {
        // A null analyzer_ is the sign by which mask_text_with_report chooses the regex-only mode.
        analyzer_.reset();
        this->log(QStringLiteral("WARNING: NLP engine failed: %1").arg(util::error_text(e)));
        this->log(QStringLiteral("Falling back to regex-only mode (reduced accuracy)"));
    }
}

MaskingEngine::~MaskingEngine() = default;

void MaskingEngine::log(const QString& line) const {
    if (log_) log_(line);
}

int MaskingEngine::priority(const QString& entity_type) const {
    // A type without a priority in the settings ranks as 0.
    return settings_.priorities.value(entity_type, 0);
}

// Replaces all three overrides at once; an argument left out clears its override. Forced masks are
// stored as given, because checking them needs the text length, which is known only in the masking
// call.
void MaskingEngine::set_runtime_overrides(const QStringList& once_allowlist,
                                          const Json& forced_masks, const Json& keep_spans) {
    once_allowlist_ = once_allowlist;
    forced_masks_ = forced_masks.is_array() ? forced_masks : Json::array();
    keep_spans_ = Json::array();
    if (!keep_spans.is_array()) return;
    for (const Json& k : keep_spans) {
        // Stores plain integers, so the later reading as long long cannot fail on a decimal or a
        // digit text.
        if (const auto span = read_span(k))
            keep_spans_.push_back(Json{{"start", span->first}, {"end", span->second}});
    }
}

// Joins overlapping candidates, whose priorities must be set. The higher priority names the
// region, then the longer span, then the higher score, and the earlier one wins a full tie. At
// equal priority [0,4) and [2,9) become [0,9) with the entity of the second, as 7 is longer than
// 4.
std::vector<Candidate> MaskingEngine::merge(std::vector<Candidate> items) const {
    sort_by_start_longest(items);
    auto key = [](const Candidate& c) { return std::make_tuple(c.priority, c.length(), c.score); };
    return resolve_overlaps(
        items, [&](const Candidate& c, const Candidate& w) { return key(c) > key(w); });
}

namespace {
// Results of the analyzer as candidates inside [0, length), moved by `offset`.
std::vector<Candidate> from_analyzer(const std::vector<RecognizerResult>& results, int length,
                                     int offset) {
    std::vector<Candidate> out;
    out.reserve(results.size());
    for (const RecognizerResult& r : results) {
        // Results are fitted into the analysed text: for length 100, [95,120) becomes [95,100),
        // while [100,120) becomes empty and is dropped.
        const int s = std::clamp(r.start, 0, length);
        const int e = std::clamp(r.end, 0, length);
        if (e <= s) continue;
        Candidate c;
        c.start = s + offset;
        c.end = e + offset;
        c.entity_type = r.entity_type;
        // A NaN compares false with everything and would break the ordering that sorting and
        // ranking depend on.
        c.score = std::isfinite(r.score) ? r.score : 0.0;
        out.push_back(std::move(c));
    }
    return out;
}
}  // namespace

std::vector<Candidate> MaskingEngine::analyze_full(const QString& text,
                                                   const QStringList& allow) const {
    // Needs a built analyzer. An exception from it is not caught here and ends the masking call,
    // unlike in analyze_chunked. The length is measured with CodeText so that clamping uses the
    // same unit as the rest of the engine.
    auto found = from_analyzer(analyzer_->analyze(text, QStringLiteral("ja"), allow),
                               CodeText(text).size(), 0);
    for (Candidate& c : found) c.priority = priority(c.entity_type);
    return merge(std::move(found));
}

std::vector<Candidate> MaskingEngine::analyze_chunked(const CodeText& text,
                                                      const QStringList& allow) const {
    const auto chunks = split_chunks(text, settings_.chunk_size, settings_.chunk_overlap);
    log(QStringLiteral("chunked NLP: %1 chunks (%2 chars)")
            .arg(chunks.size())
            .arg(with_commas(text.size())));
    std::vector<Candidate> all;
    int number = 0;
    for (const auto& [start, end] : chunks) {
        ++number;
        log(QStringLiteral("  chunk %1/%2 (offset=%3, len=%4)")
                .arg(number)
                .arg(chunks.size())
                .arg(with_commas(start), with_commas(end - start)));
        const QString chunk = text.mid(start, end);
        std::vector<Candidate> found;
        try {
            // Clamping uses the chunk's own length, and only then are positions moved: a hit at
            // [5,12) in the chunk starting at 90 becomes [95,102).
            found = from_analyzer(analyzer_->analyze(chunk, QStringLiteral("ja"), allow),
                                  end - start, start);
            for (Candidate& c : found) c.priority = priority(c.entity_type);
            found = merge(std::move(found));
        } catch (...) {
            try {
                // The regex pass stands in for this chunk alone; the next chunk tries the analyzer
                // again.
                found = from_fast(fast_.analyze(chunk, allow), start);
                for (Candidate& c : found) c.priority = priority(c.entity_type);
            } catch (...) {
                found.clear();
            }
        }
        all.insert(all.end(), std::make_move_iterator(found.begin()),
                   std::make_move_iterator(found.end()));
    }
    // A span in the overlap of two chunks can be found twice, or cut short in one of them; this
    // merge over all chunks makes it one region.
    return merge(std::move(all));
}

MaskingResult MaskingEngine::mask_text_with_report(const QString& input, const QString& doc_id) {
    const CodeText text(input);
    const int length = text.size();
    // Created per call, so the same name can carry different numbers in two documents.
    StableIdState labels(settings_.label_format);

    // Our own names join the allow list below, while the counterparty's names only go into the
    // report.
    const PartyExtractionResult parties = extract_parties_full(text.str());

    QStringList allow;
    {
        // Joins the four sources without repeats, keeping the first occurrence of each term in its
        // place.
        QSet<QString> seen;
        const std::initializer_list<const QStringList*> parts{
            &settings_.allow_terms, &parties.self_names, &parties.allowlist_labels,
            &once_allowlist_};
        for (const QStringList* part : parts) {
            for (const QString& t : *part)
                if (!seen.contains(t)) {
                    seen.insert(t);
                    allow.append(t);
                }
        }
    }

    std::vector<Candidate> candidates;
    // The regex limit is tested before the chunk size, so a text over both goes to the regex mode.
    // A text exactly as long as chunk_size takes the chunked path with a single chunk, and so has
    // its fallback.
    if (settings_.force_fast || !analyzer_ || length >= settings_.fast_threshold) {
        if (!analyzer_)
            log(QStringLiteral("analysis: regex-only mode (NLP engine not available)"));
        else
            log(QStringLiteral("analysis: regex-only mode (%1 chars >= %2 threshold)")
                    .arg(with_commas(length), with_commas(settings_.fast_threshold)));
        candidates = from_fast(fast_.analyze(text, allow), 0);
    } else if (length >= settings_.chunk_size) {
        log(QStringLiteral("analysis: chunked NLP mode (%1 chars)").arg(with_commas(length)));
        candidates = analyze_chunked(text, allow);
    } else {
        log(QStringLiteral("analysis: full NLP mode (%1 chars)").arg(with_commas(length)));
        candidates = analyze_full(text.str(), allow);
    }
    // Regex candidates arrive without priorities; for the other two paths this sets the same
    // values again.
    for (Candidate& c : candidates) c.priority = priority(c.entity_type);

    // Forced masks, as normalised for this call.
    Json forced_used = Json::array();
    for (const Json& f : forced_masks_) {
        const auto span = read_span(f);
        if (!span || span->first >= length) continue;  // a mask past the text has nothing to cover
        const Json& type = engine::json_member(f, "entity_type");
        const Json& label = engine::json_member(f, "label");
        const Json& reason = engine::json_member(f, "reason");
        Candidate c;
        c.start = static_cast<int>(span->first);
        // The start is already known to lie inside the text, so only the end is cut. In a text of
        // 100 characters a mask from 90 to 500 covers [90,100), while the overrides in the report
        // still show 500.
        c.end = static_cast<int>(std::min<long long>(span->second, length));
        c.entity_type =
            type.is_null() ? QStringLiteral("CUSTOM") : engine::json_text_form(type);
        c.score = 1.0;
        c.source = QStringLiteral("forced");
        c.forced = true;
        if (!label.is_null()) c.label = engine::json_text_form(label);
        c.reason = reason.is_null() ? QStringLiteral("forced:mask_once")
                                    : engine::json_text_form(reason);
        c.priority = priority(c.entity_type);
        forced_used.push_back(Json{{"start", span->first},
                                   {"end", span->second},
                                   {"entity_type", jstr(c.entity_type)},
                                   {"label", c.label ? jstr(*c.label) : Json(nullptr)},
                                   {"reason", jstr(c.reason)}});
        candidates.push_back(std::move(c));
    }

    // Overlaps: forced first, then priority, length, score; the earlier at equal keys. The masked
    // region is the union of the overlapping spans.
    auto rank = [](const Candidate& c) {
        // The smaller tuple wins, hence the minus signs. A forced mask of length 3 and priority 0
        // gives (0, 0, -3, -1) and beats a detected span of priority 9, whose tuple begins with
        // (1, -9).
        return std::make_tuple(c.forced ? 0 : 1, -c.priority, -c.length(), -c.score);
    };
    std::stable_sort(candidates.begin(), candidates.end(),
                     [&](const Candidate& a, const Candidate& b) {
                         if (a.start != b.start) return a.start < b.start;
                         return rank(a) < rank(b);
                     });
    // A forced mask that meets a detected span takes over the whole union: forced [5,8) and
    // detected [0,6) become one region [0,8) with the forced type and label.
    std::vector<Candidate> kept = resolve_overlaps(
        candidates, [&](const Candidate& c, const Candidate& w) { return rank(c) < rank(w); });

    std::vector<std::pair<long long, long long>> keep;
    for (const Json& k : keep_spans_)
        keep.emplace_back(k["start"].get<long long>(), k["end"].get<long long>());
    if (!keep.empty()) {
        // One shared character is enough to drop a whole region, forced ones included: keeping
        // [28,40) leaves all of [10,30) in clear. Spans that only touch do not overlap, so [10,28)
        // would still be masked.
        std::erase_if(kept, [&](const Candidate& c) {
            return std::any_of(keep.begin(), keep.end(), [&](const auto& k) {
                return c.start < k.second && k.first < c.end;
            });
        });
    }

    // The regex pass skips a match only when its own text is a term. Regions have been joined
    // since then and may be widened below, so the list is asked again about their final text.
    const NormalizedList allowlist(allow);
    MaskingResult result;
    MaskingReport& report = result.report;
    report.doc_id = doc_id;
    report.self_names = parties.self_names;
    report.counter_names = parties.counter_names;
    report.review_threshold = settings_.review_threshold;
    const bool black = settings_.mode == u"BLACK";
    // Short spans are filled up to the minimum so that their length does not show: with a minimum
    // of 4, two characters give four squares and seven give seven.
    auto squares = [&](int n) { return kBlackChar.repeated(std::max(settings_.black_min_len, n)); };

    QString& out = result.masked_text;
    out.reserve(text.str().size());
    // The end of the input copied so far. The regions are sorted and disjoint, so the next one
    // never starts before it.
    int pos = 0;
    for (size_t i = 0; i < kept.size(); ++i) {
        Candidate& c = kept[i];
        if (c.entity_type == u"COMPANY" && !c.forced &&
            legal_forms().contains(text.view(c.start, c.end).toString())) {
            // Widening stops at the next region, which keeps the regions disjoint; otherwise the
            // text there would be replaced twice.
            const int limit = i + 1 < kept.size() ? kept[i + 1].start : length;
            int e = c.end;
            while (e < limit) {
                const char32_t ch = text.at(e);
                if (ch != U' ' && ch != U'\t' && ch != U'\r' && ch != U'\n') break;
                ++e;
            }
            // Takes at most 80 characters of the name, up to a boundary. In 株式会社 ABC、 the hit
            // [0,4) first passes the space and then grows to [0,8), leaving the comma outside.
            for (int k = 0; k < 80 && e < limit && !is_widening_boundary(text.at(e)); ++k) ++e;
            c.end = e;
        }
        const QString original = text.mid(c.start, c.end);
        QString replacement;
        QString reason;
        // The order of these branches decides. Forced masks come first, so neither the allow list
        // nor a keep rule can undo them.
        if (c.forced) {
            reason = c.reason;
            // In black mode the squares take precedence even over a label the caller gave.
            replacement = black  ? squares(c.length())
                          : c.label ? *c.label
                                    : labels.get_label(c.entity_type, original);
        } else if (c.entity_type == u"PARTIES") {
            reason = QStringLiteral("keep:parties");
            replacement = original;
        } else if (allowlist.contains(original)) {
            reason = QStringLiteral("keep:allowlist");
            replacement = original;
        } else if (c.entity_type == u"MONEY" && !has_money_context(text, c.start, c.end)) {
            // The sum stays readable, but this reason sends the hit to the review list below.
            reason = QStringLiteral("keep:money_no_context");
            replacement = original;
        } else if (black) {
            // Placed after the keep rules, which therefore hold in black mode too, and before
            // dates and addresses, which are then covered completely instead of being coarsened.
            reason = QStringLiteral("mask:black");
            replacement = squares(c.length());
        } else if (c.entity_type == u"DATE") {
            reason = QStringLiteral("mask:date_granular");
            replacement = date_granular(original, QStringLiteral("YEAR"));
        } else if (c.entity_type == u"ADDRESS") {
            reason = QStringLiteral("mask:address_granular");
            replacement = mask_address_granular(original, settings_.granularity, prefectures_,
                                                municipalities_);
        } else {
            reason = QStringLiteral("mask:stable_id");
            replacement = labels.get_label(c.entity_type, original);
        }
        out.append(text.view(pos, c.start));
        out.append(replacement);
        pos = c.end;

        // The offsets refer to the input, after joining and widening, not to the masked text,
        // whose length differs.
        MaskingHit hit{doc_id,   c.entity_type, c.start, c.end,   c.score,
                       original, replacement,   reason,  c.source};
        // Only the count uses this substitute name; the hit itself keeps its empty type.
        const QString type = c.entity_type.isEmpty() ? QStringLiteral("UNKNOWN") : c.entity_type;
        auto it = std::find_if(report.by_entity.begin(), report.by_entity.end(),
                               [&](const auto& p) { return p.first == type; });
        if (it == report.by_entity.end())
            report.by_entity.emplace_back(type, 1);
        else
            ++it->second;
        // A score of exactly 0 does not count as low, and from_analyzer also gives it to results
        // without a finite score. With a threshold of 0.8 a score of 0.79 is reviewed and 0.8 is
        // not. Forced masks are reviewed despite their score of 1.0.
        const bool review = (c.score != 0.0 && c.score < settings_.review_threshold) ||
                            reason == u"keep:money_no_context" || c.forced;
        // The copy for review must come before the move into hits, which empties the hit.
        if (review) report.review.push_back(hit);
        report.hits.push_back(std::move(hit));
    }
    // The rest after the last region, or the whole text when nothing was kept.
    out.append(text.view(pos, length));

    Json once = Json::array();
    for (const QString& t : once_allowlist_) once.push_back(jstr(t));
    // Lists the forced masks that started inside the text, including those a keep span cancelled
    // afterwards.
    report.runtime_overrides =
        Json{{"once_allowlist", once}, {"forced_masks", forced_used}, {"keep_spans", keep_spans_}};
    return result;
}

}  // namespace varrow::review
