/*
 * Loads YAML rule files into immutable JSON snapshots and keeps them in a process-wide cache. A
 * load compares the file's time and size with the cached stamp and reads again only when they
 * differ; a failed read becomes a snapshot that carries its error, so callers test for readability
 * instead of catching. Each snapshot also keeps the conditions compiled from its rules. Two
 * mutexes guard the shared state, one for the file cache and one per snapshot for its conditions.
 * The JSON lookup helpers at the end serve the readers of these documents.
 */
#include "engine/layer3_rules/rule_file.h"

#include <yaml-cpp/yaml.h>

#include <QDir>
#include <QFileInfo>
#include <QHash>
#include <QMutex>
#include <QRegularExpression>
#include <cstdio>
#include <filesystem>

#include "engine/layer3_rules/tag_condition.h"
#include "intake/config.h"
#include "util/errors.h"
#include "util/yaml_file.h"

namespace varrow::engine {

using util::Json;

namespace {

// Deeper YAML than this is refused rather than risking the stack on a hostile file.
constexpr int kMaxYamlDepth = 64;

const QString kStrTag = QStringLiteral("tag:yaml.org,2002:str");
const QString kIntTag = QStringLiteral("tag:yaml.org,2002:int");
const QString kFloatTag = QStringLiteral("tag:yaml.org,2002:float");
const QString kBoolTag = QStringLiteral("tag:yaml.org,2002:bool");
const QString kNullTag = QStringLiteral("tag:yaml.org,2002:null");

// Unquoted yes, no, on and off become booleans in any letter case, so a rule value meant as the
// text "yes" must be quoted in the file.
std::optional<bool> plain_bool(const QString& s) {
    const QString l = s.toLower();
    if (l == u"true" || l == u"yes" || l == u"on") return true;
    if (l == u"false" || l == u"no" || l == u"off") return false;
    return std::nullopt;
}

bool plain_null(const QString& s) {
    return s.isEmpty() || s == u"~" || s == u"null" || s == u"Null" || s == u"NULL";
}

// Digits are read as decimal even with leading zeros: 010 is 10, not 8. Forms such as 0x10 do not
// match and end up as text.
std::optional<Json> plain_int(const QString& s) {
    static const QRegularExpression re(QStringLiteral("^[-+]?[0-9]+$"));
    if (!re.match(s).hasMatch()) return std::nullopt;
    bool ok = false;
    const qlonglong v = s.toLongLong(&ok);
    if (ok) return Json(static_cast<std::int64_t>(v));
    return Json(s.toDouble());  // beyond 64 bits: keep the magnitude
}

std::optional<Json> plain_float(const QString& s) {
    static const QRegularExpression re(
        QStringLiteral("^[-+]?([0-9]+\\.[0-9]*|\\.[0-9]+|[0-9]+)([eE][-+]?[0-9]+)?$"));
    static const QRegularExpression inf(QStringLiteral("^[-+]?\\.(inf|Inf|INF)$"));
    static const QRegularExpression nan(QStringLiteral("^\\.(nan|NaN|NAN)$"));
    if (inf.match(s).hasMatch())
        return Json(s.startsWith(u'-') ? -std::numeric_limits<double>::infinity()
                                       : std::numeric_limits<double>::infinity());
    if (nan.match(s).hasMatch()) return Json(std::numeric_limits<double>::quiet_NaN());
    if (!re.match(s).hasMatch()) return std::nullopt;
    if (!s.contains(u'.') && !s.contains(u'e') && !s.contains(u'E')) return std::nullopt;
    bool ok = false;
    const double v = s.toDouble(&ok);
    if (!ok) return std::nullopt;
    return Json(v);
}

// The order matters: integers are tried before floats so that 40 stays whole and 40.0 becomes a
// decimal, a difference that score sums carry into their output.
Json resolve_plain(const QString& s) {
    if (plain_null(s)) return Json(nullptr);
    if (auto b = plain_bool(s)) return Json(*b);
    if (auto i = plain_int(s)) return *i;
    if (auto f = plain_float(s)) return *f;
    return Json(s.toStdString());
}

Json scalar_to_json(const YAML::Node& node) {
    const QString tag = QString::fromStdString(node.Tag());
    const QString text = QString::fromStdString(node.Scalar());
    // yaml-cpp gives quoted scalars the tag "!" and plain ones "?". Quoted text is therefore never
    // interpreted: "no" in quotes stays a text, while a bare no becomes false.
    if (tag == u"!" || tag == kStrTag) return Json(node.Scalar());
    if (tag.isEmpty() || tag == u"?") return resolve_plain(text);
    if (tag == kIntTag) {
        if (auto i = plain_int(text)) return *i;
    } else if (tag == kFloatTag) {
        if (auto f = plain_float(text)) return *f;
        // plain_float refuses bare digits, so a value tagged as float and written 5 is read as an
        // integer and widened to 5.0. The reverse is not done: 5.0 tagged as int throws below.
        if (auto i = plain_int(text)) return Json(i->get<double>());
    } else if (tag == kBoolTag) {
        if (auto b = plain_bool(text)) return Json(*b);
    } else if (tag == kNullTag) {
        if (plain_null(text)) return Json(nullptr);
    } else {
        throw util::Error(QStringLiteral("unsupported YAML tag %1").arg(tag));
    }
    throw util::Error(QStringLiteral("value %1 does not fit its tag %2").arg(text, tag));
}

// The root is at depth 0 and each list or map adds one, so a value at depth 64 is accepted and one
// at 65 throws.
Json to_json(const YAML::Node& node, int depth) {
    if (depth > kMaxYamlDepth) throw util::Error(QStringLiteral("YAML nested too deeply"));
    switch (node.Type()) {
        case YAML::NodeType::Undefined:
        case YAML::NodeType::Null:
            return Json(nullptr);
        case YAML::NodeType::Scalar:
            return scalar_to_json(node);
        case YAML::NodeType::Sequence: {
            Json out = Json::array();
            for (const auto& item : node) out.push_back(to_json(item, depth + 1));
            return out;
        }
        case YAML::NodeType::Map: {
            Json out = Json::object();
            for (const auto& kv : node) {
                // Keys are matched as written: a point map's `yes:` is the answer text "yes".
                if (!kv.first.IsScalar() && !kv.first.IsNull())
                    throw util::Error(QStringLiteral("YAML keys must be scalars"));
                // A null key becomes the empty text. When two keys have the same text, the later
                // value replaces the earlier one.
                out[kv.first.IsScalar() ? kv.first.Scalar() : std::string()] =
                    to_json(kv.second, depth + 1);
            }
            return out;
        }
    }
    return Json(nullptr);
}

// Two stamps of a missing file are equal, so its failure is cached as well and lasts until the
// file appears. An edit that keeps both time and size goes unnoticed; clear_rule_file_cache forces
// a new read.
struct Stamp {
    bool exists = false;
    std::int64_t mtime_ns = 0;
    std::int64_t size = -1;
    bool operator==(const Stamp&) const = default;
};

Stamp stamp_of(const QString& path) {
    Stamp s;
    std::error_code ec;
    const std::filesystem::path p(path.toStdU16String());
    const auto t = std::filesystem::last_write_time(p, ec);
    // `exists` is set only after both queries succeed, so a file that vanishes between them gives
    // the same stamp as a missing one.
    if (ec) return s;
    const auto size = std::filesystem::file_size(p, ec);
    if (ec) return s;
    s.exists = true;
    s.mtime_ns = std::chrono::duration_cast<std::chrono::nanoseconds>(t.time_since_epoch()).count();
    s.size = static_cast<std::int64_t>(size);
    return s;
}

struct CacheEntry {
    Stamp stamp;
    std::shared_ptr<const RuleFileSnapshot> snapshot;
};

// Must be held for each use of cache() and as long as an iterator into it is in use.
QMutex g_cache_mutex;
QHash<QString, CacheEntry>& cache() {
    static QHash<QString, CacheEntry> c;
    return c;
}

// An empty file gives null rather than an error, which lets readers tell "no rules" from an
// unreadable file.
Json single_document(const std::vector<YAML::Node>& docs) {
    if (docs.empty()) return Json(nullptr);
    if (docs.size() > 1) throw util::Error(QStringLiteral("expected a single YAML document"));
    return to_json(docs.front(), 0);
}

std::shared_ptr<const RuleFileSnapshot> read_snapshot(const QString& path) {
    try {
        return RuleFileSnapshot::parsed(single_document(util::load_yaml_file(path)));
    } catch (const std::exception& e) {
        return RuleFileSnapshot::unreadable(util::error_text(e));
    }
}

}  // namespace

// Filled on demand even though snapshots are handed out as const, and locked because several
// threads may share one snapshot.
struct RuleFileSnapshot::Conditions {
    QMutex mutex;
    QHash<QString, std::shared_ptr<const CompiledCondition>> by_text;
};

// Defined here because Conditions is complete only in this file, and destroying the pointer to it
// needs the full type.
RuleFileSnapshot::~RuleFileSnapshot() = default;

std::shared_ptr<const RuleFileSnapshot> RuleFileSnapshot::unreadable(const QString& error) {
    std::shared_ptr<RuleFileSnapshot> s(new RuleFileSnapshot);
    s->readable_ = false;
    s->error_ = error;
    // Created for an unreadable snapshot too, since condition() locks it without asking whether
    // the file could be read.
    s->conditions_ = std::make_unique<Conditions>();
    return s;
}

std::shared_ptr<const RuleFileSnapshot> RuleFileSnapshot::parsed(Json document) {
    std::shared_ptr<RuleFileSnapshot> s(new RuleFileSnapshot);
    s->readable_ = true;
    s->document_ = std::move(document);
    s->conditions_ = std::make_unique<Conditions>();
    return s;
}

std::shared_ptr<const CompiledCondition> RuleFileSnapshot::condition(const QString& when,
                                                                     UnreadablePart mode) const {
    // The mode is part of the key, so the same text compiled under two modes gives two entries.
    const QString key = QString::number(static_cast<int>(mode)) + u'|' + when;
    QMutexLocker lock(&conditions_->mutex);
    auto it = conditions_->by_text.constFind(key);
    if (it != conditions_->by_text.constEnd()) return it.value();
    // Compiled under the lock, so threads asking for the same text wait instead of compiling it
    // twice. compile_condition must not call back into this snapshot's condition(), as the mutex
    // is not recursive. If it throws, nothing is stored and the next call tries again.
    auto compiled = std::make_shared<const CompiledCondition>(compile_condition(when, mode));
    conditions_->by_text.insert(key, compiled);
    return compiled;
}

QString default_rules_path() {
    return QDir(intake::data_dir())
        .filePath(QStringLiteral("engine/config/risk_weight_rules.yaml"));
}

std::shared_ptr<const RuleFileSnapshot> load_rule_file(const QString& path) {
    const QString chosen = path.isEmpty() ? default_rules_path() : path;
    // Relative and absolute spellings of one path share an entry; a relative one is taken from the
    // current working directory.
    const QString key = QFileInfo(chosen).absoluteFilePath();
    const Stamp now = stamp_of(key);
    {
        QMutexLocker lock(&g_cache_mutex);
        auto it = cache().constFind(key);
        if (it != cache().constEnd() && it->stamp == now) return it->snapshot;
    }
    // Read without the lock so that a slow file does not hold up loads of others. Two threads may
    // then read the same file at once; the later insert stays and both snapshots remain valid.
    auto snapshot = read_snapshot(key);
    // A file changed while it was read carries a stamp that no longer matches; the next call
    // reads it again.
    QMutexLocker lock(&g_cache_mutex);
    cache().insert(key, CacheEntry{now, snapshot});
    return snapshot;
}

void clear_rule_file_cache() {
    QMutexLocker lock(&g_cache_mutex);
    // Snapshots already handed out live on with their holders; only later loads read the files
    // again.
    cache().clear();
}

void print_console_line(const QString& line) {
    const QByteArray bytes = line.toUtf8();
    // Written as UTF-8 bytes whatever the locale, and flushed so that the line shows at once even
    // when stdout is a pipe.
    std::fwrite(bytes.constData(), 1, static_cast<size_t>(bytes.size()), stdout);
    std::fputc('\n', stdout);
    std::fflush(stdout);
}

QString json_text_form(const Json& value) {
    if (value.is_string()) return QString::fromStdString(value.get<std::string>());
    if (value.is_null()) return {};
    if (value.is_boolean())
        return value.get<bool>() ? QStringLiteral("true") : QStringLiteral("false");
    // Numbers, lists and maps become compact JSON on one line, so 5 gives "5" and 5.0 gives "5.0".
    // Invalid UTF-8 inside is replaced, where the default handler would throw.
    return QString::fromStdString(value.dump(-1, ' ', false, Json::error_handler_t::replace));
}

bool json_is_number(const Json& value) { return value.is_number(); }

// A missing key and an explicit null look the same to callers. The static null lets the function
// return a reference in each case.
const Json& json_member(const Json& map, const std::string& key) {
    static const Json null_value;
    if (!map.is_object()) return null_value;
    auto it = map.find(key);
    return it == map.end() ? null_value : *it;
}

// Returns `value` itself or a shared empty map, never a copy, so the argument must outlive the
// result. A wrong type throws instead of counting as empty, so that a mistyped section does not
// pass for an absent one.
const Json& json_map_or_empty(const Json& value, const QString& what) {
    static const Json empty = Json::object();
    if (value.is_null()) return empty;
    if (!value.is_object()) throw util::Error(QStringLiteral("%1 must be a map").arg(what));
    return value;
}

const Json& json_list_or_empty(const Json& value, const QString& what) {
    static const Json empty = Json::array();
    if (value.is_null()) return empty;
    if (!value.is_array()) throw util::Error(QStringLiteral("%1 must be a list").arg(what));
    return value;
}

}  // namespace varrow::engine
