#pragma once
// Contracts of our own with planted personal and company data (tests/review/data/contracts),
// and the check that finds what a masking left of them in clear.
#include <gtest/gtest.h>

#include <QFile>
#include <QRegularExpression>
#include <QStringList>
#include <stdexcept>
#include <vector>

#include "review/layer5_execution/masking_engine/analyzer_setup.h"
#include "review/layer5_execution/masking_engine/masking_engine.h"

namespace varrow::review::testing {

struct PlantedItem {
    QString kind;
    QString text;
    bool analyzer_only = false;  // regex-only may miss it (see `note`)
    QString context;             // the text around it, where the item alone is not unique
    QString note;
    QString describe() const {
        return QStringLiteral("%1 「%2」").arg(kind, text) +
               (context.isEmpty() ? QString()
                                  : QStringLiteral(" in 「%1」")
                                        .arg(QString(context)
                                                 .replace(u'\n', QStringLiteral("\\n"))
                                                 .replace(u'\t', QStringLiteral("\\t"))));
    }
};

struct PlantedContract {
    QString name;
    QString text;
    std::vector<PlantedItem> items;
};

// The engine folder of the delivered policy and word lists.
inline QString delivered_engine_dir() {
    return QStringLiteral(VARROW_SOURCE_DATA_DIR "/engine/layer5_execution/masking_engine");
}

// The real analyzer, its resolution log written into `log_dir`.
inline AnalyzerFactory real_analyzer(const QString& log_dir) {
    return [log_dir](const QString& dict_dir) -> std::unique_ptr<TextAnalyzer> {
        ModelSearch s = ModelSearch::from_build();
        s.env_dicdir.reset();
        s.log_dir = log_dir;
        return build_analyzer(dict_dir, s);
    };
}

inline QString read_utf8(const QString& path) {
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly)) throw std::runtime_error("cannot read " + path.toStdString());
    return QString::fromUtf8(f.readAll());
}

// "<name>.txt" and its items "<name>.items.tsv": kind, item, "both" or "analyzer", context
// ("\n" and "\t" escaped), note.
inline PlantedContract load_planted_contract(const QString& name) {
    const QString dir = QStringLiteral(VARROW_TEST_DATA_DIR "/contracts/");
    PlantedContract c;
    c.name = name;
    c.text = read_utf8(dir + name + QStringLiteral(".txt"));
    const QStringList lines = read_utf8(dir + name + QStringLiteral(".items.tsv")).split(u'\n');
    for (const QString& line : lines) {
        if (line.trimmed().isEmpty() || line.startsWith(u'#')) continue;
        const QStringList f = line.split(u'\t');
        if (f.size() < 3 || (f[2] != u"both" && f[2] != u"analyzer"))
            throw std::runtime_error("malformed item line: " + line.toStdString());
        PlantedItem item;
        item.kind = f[0];
        item.text = f[1];
        item.analyzer_only = f[2] == u"analyzer";
        item.context = f.value(3)
                           .replace(QStringLiteral("\\n"), QStringLiteral("\n"))
                           .replace(QStringLiteral("\\t"), QStringLiteral("\t"));
        item.note = f.value(4);
        if (!item.context.isEmpty() && !item.context.contains(item.text))
            throw std::runtime_error("context without its item: " + line.toStdString());
        c.items.push_back(item);
    }
    return c;
}

// Code point ranges of every place where the item stands.
inline std::vector<std::pair<int, int>> item_places(const PlantedContract& c,
                                                    const PlantedItem& item) {
    const CodeText text(c.text);
    const QString needle = item.context.isEmpty() ? item.text : item.context;
    const qsizetype inner = needle.indexOf(item.text);
    std::vector<std::pair<int, int>> places;
    for (qsizetype at = c.text.indexOf(needle); at >= 0; at = c.text.indexOf(needle, at + 1)) {
        const int from = static_cast<int>(at + inner);
        places.emplace_back(text.to_cp(from),
                            text.to_cp(from + static_cast<int>(item.text.size())));
    }
    return places;
}

// How many leading code points a masking may leave in clear: a date's year, an address's
// prefecture and municipality.
inline int may_stay(const PlantedItem& item) {
    static const QRegularExpression year(
        QStringLiteral("^(?:(?:令和|平成|昭和|R|H|S)\\s*(?:\\d{1,2}|元)\\s*年|\\d{4})"),
        QRegularExpression::UseUnicodePropertiesOption);
    static const QRegularExpression municipality(
        QStringLiteral("^(?:東京都|北海道|京都府|大阪府|.{2,3}?県).{1,10}?[市区町村]"));
    const QRegularExpression* re = item.kind == u"DATE"      ? &year
                                   : item.kind == u"ADDRESS" ? &municipality
                                                             : nullptr;
    if (!re) return 0;
    const auto m = re->match(item.text);
    return m.hasMatch() ? CodeText(m.captured(0)).size() : 0;
}

struct Survivor {
    const PlantedItem* item;
    QString in_clear;  // the characters of the item that no masking hit covers
};

// Every item of which some character stands in clear: at one of its places (after what may stay)
// a character other than white space is not covered by a hit that masks, or the masked text
// still holds the item whole.
inline std::vector<Survivor> planted_survivors(const PlantedContract& c, const MaskingResult& r) {
    const CodeText text(c.text);
    std::vector<bool> masked(static_cast<size_t>(text.size()), false);
    for (const MaskingHit& h : r.report.hits) {
        if (!h.reason.startsWith(QStringLiteral("mask:")) && h.source != u"forced") continue;
        for (int i = std::max(0, h.start); i < std::min(h.end, text.size()); ++i) masked[i] = true;
    }
    std::vector<Survivor> out;
    for (const PlantedItem& item : c.items) {
        QString in_clear;
        const int stay = may_stay(item);
        for (const auto& [start, end] : item_places(c, item)) {
            for (int i = start + stay; i < end; ++i)
                if (!masked[i] && !QChar::isSpace(text.at(i))) in_clear += text.mid(i, i + 1);
            if (!in_clear.isEmpty()) break;
        }
        if (in_clear.isEmpty() &&
            r.masked_text.contains(item.context.isEmpty() ? item.text : item.context))
            in_clear = item.text;
        if (!in_clear.isEmpty()) out.push_back(Survivor{&item, in_clear});
    }
    return out;
}

inline bool masks(const MaskingHit& h) {
    return h.reason.startsWith(QStringLiteral("mask:")) || h.source == u"forced";
}

// A masked span of a company, a person or an address that reaches beyond the planted item (legal
// form and name, the name, the address) it covers.
struct LongSpan {
    const PlantedItem* item;
    QString span;
};

inline std::vector<LongSpan> long_spans(const PlantedContract& c, const MaskingResult& r) {
    std::vector<LongSpan> out;
    for (const PlantedItem& item : c.items) {
        if (item.kind != u"COMPANY" && item.kind != u"PERSON" && item.kind != u"ADDRESS") continue;
        for (const auto& [start, end] : item_places(c, item)) {
            for (const MaskingHit& h : r.report.hits) {
                if (h.entity_type != item.kind || !masks(h) || h.end <= start || h.start >= end ||
                    (h.start >= start && h.end <= end))
                    continue;
                out.push_back(LongSpan{&item, h.original});
            }
        }
    }
    return out;
}

// Text that is no planted item and was masked all the same: each run of such characters (white
// space aside), with the span it belongs to.
struct MaskedOutside {
    QString text;
    QString span;
};

inline std::vector<MaskedOutside> masked_outside_items(const PlantedContract& c,
                                                       const MaskingResult& r) {
    const CodeText text(c.text);
    std::vector<bool> planted(static_cast<size_t>(text.size()), false);
    for (const PlantedItem& item : c.items)
        for (const auto& [start, end] : item_places(c, item))
            for (int i = start; i < end; ++i) planted[i] = true;
    std::vector<MaskedOutside> out;
    for (const MaskingHit& h : r.report.hits) {
        if (!masks(h)) continue;
        QString run;
        auto flush = [&] {
            if (!run.isEmpty()) out.push_back(MaskedOutside{run, h.original});
            run.clear();
        };
        for (int i = std::max(0, h.start); i < std::min(h.end, text.size()); ++i) {
            if (planted[i] || QChar::isSpace(text.at(i)))
                flush();
            else
                run += text.mid(i, i + 1);
        }
        flush();
    }
    return out;
}

}  // namespace varrow::review::testing
