/*
 * Wraps the masking engine for callers that send masked text out and need the original words back.
 * Masking is passed to the engine, with its log lines and failures written to one logging
 * category. Demasking is static and needs no engine: it works only from the hits it is given, so
 * the caller has to keep those of the masked text until the answer arrives.
 */
#include "review/layer5_execution/masking_service.h"

#include <QDir>
#include <QHash>
#include <QLoggingCategory>

#include "intake/config.h"
#include "util/errors.h"

namespace varrow::review {

Q_LOGGING_CATEGORY(lcMaskingService, "review.masking_service")

QString MaskingService::default_base_dir() {
    return QDir(intake::data_dir()).filePath(QStringLiteral("engine/layer5_execution/masking_engine"));
}

MaskingService::MaskingService() : MaskingService(default_base_dir()) {}

MaskingService::MaskingService(const QString& base_dir, AnalyzerFactory analyzer_factory) {
    // The policy is looked up below the same folder that the engine gets as its base, so another
    // base_dir switches both together.
    engine_ = std::make_unique<MaskingEngine>(
        QDir(base_dir).filePath(QStringLiteral("resources/masking_policy.yaml")), base_dir,
        [](const QString& line) { qCInfo(lcMaskingService).noquote() << line; },
        std::move(analyzer_factory));
    qCInfo(lcMaskingService) << "MaskingService initialized.";
}

MaskingResult MaskingService::mask_text(const QString& text, const QString& doc_id) {
    try {
        return engine_->mask_text_with_report(text, doc_id);
    } catch (const std::exception& e) {
        qCCritical(lcMaskingService).noquote()
            << QStringLiteral("Error during masking: %1").arg(util::error_text(e));
        // A bare throw keeps the exception's original type for the caller.
        throw;
    }
}

QString MaskingService::demask_text(const QString& masked_text,
                                    const std::vector<MaskingHit>& hits) {
    QHash<QString, QString> originals;
    for (const MaskingHit& h : hits) {
        // Either condition is enough; other hits are not undone and their replacements stay in the
        // answer.
        if (h.reason != u"mask:stable_id" && h.source != u"forced") continue;
        // The scan below stops only at "[", so a label that does not begin with one could never be
        // found.
        if (h.replacement.size() < 2 || !h.replacement.startsWith(u'[') ||
            !h.replacement.endsWith(u']'))
            continue;
        originals.insert(h.replacement, h.original);  // a later hit overwrites
    }
    if (originals.isEmpty()) return masked_text;
    // Labels may contain one another ("[A]" inside "[[A]]"); at a "[" the longest label that
    // fits wins, as replacing the labels one by one in map order would for ordinary labels.
    QList<QString> labels = originals.keys();
    // The first label that fits is taken, so the longer ones have to come first.
    std::sort(labels.begin(), labels.end(),
              [](const QString& a, const QString& b) { return a.size() > b.size(); });
    QString out;
    out.reserve(masked_text.size());
    const int n = static_cast<int>(masked_text.size());
    int i = 0;
    // Scanning goes on after the label in the input, not in the output: if "[A]" stands for
    // "x[B]", the result keeps "[B]" even when that is a label too.
    while (i < n) {
        const qsizetype open = masked_text.indexOf(u'[', i);
        if (open < 0) break;
        out.append(QStringView(masked_text).mid(i, open - i));
        const QStringView rest = QStringView(masked_text).mid(open);
        bool replaced = false;
        for (const QString& label : labels) {
            if (rest.startsWith(label)) {
                out.append(originals.value(label));
                i = static_cast<int>(open + label.size());
                replaced = true;
                break;
            }
        }
        if (!replaced) {
            // Only the bracket is copied, so a label starting right after it is still found: with
            // just "[A]" known, "[[A]]" becomes "[", the original and "]".
            out.append(u'[');
            i = static_cast<int>(open + 1);
        }
    }
    // Copies what follows the last bracket handled, or the whole text if it has none.
    if (i < n) out.append(QStringView(masked_text).mid(i));
    return out;
}

}  // namespace varrow::review
