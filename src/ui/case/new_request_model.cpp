/*
 * Turns configuration and typed text into what the new-request form may show or accept. The
 * functions keep no state between calls and report problems as return values: an empty string
 * means accepted, an empty key means no match, and std::nullopt means no date. Labels are resolved
 * through the same list that supplies the choices, and the submission check hands its deadline
 * text to the date parser.
 */
#include "ui/case/new_request_model.h"

#include <QFileInfo>
#include <QRegularExpression>

#include "intake/folder_manager.h"
#include "intake/strings.h"

namespace varrow::ui {

using intake::S;

std::vector<std::pair<QString, QString>> NewRequestModel::type_choices(
    const intake::AppConfig& cfg) {
    std::vector<std::pair<QString, QString>> out;
    for (const QString& key : cfg.contract_type_keys()) {
        const QString label = cfg.contract_type_label(key);
        bool replaced = false;
        // A repeated label keeps its first position but changes its key: keys a and b that are
        // both labelled X give the single row (X, b), so a label never stands for two keys.
        for (auto& [l, k] : out)
            if (l == label) {
                k = key;
                replaced = true;
            }
        if (!replaced) out.emplace_back(label, key);
    }
    return out;
}

// Searches type_choices() rather than the configuration, so a duplicate label resolves to the same
// key the list offers. An unknown label gives an empty key, which validate() reports as a missing
// type.
QString NewRequestModel::key_of_label(const intake::AppConfig& cfg, const QString& label) {
    for (const auto& [l, k] : type_choices(cfg))
        if (l == label) return k;
    return {};
}

QString NewRequestModel::checklist_text(bool required, const QString& label) {
    return (required ? QStringLiteral("【必須】 ") : QStringLiteral("【任意】 ")) + label;
}

QString NewRequestModel::file_refusal(const intake::AppConfig& cfg, const QString& path) {
    const QFileInfo fi(path);
    const QString ext = intake::lower_extension(fi.fileName());
    // The match is exact, so the configured extensions have to be written in the form
    // lower_extension() returns.
    if (!cfg.accepted_extensions.contains(ext))
        return S::fmt(S::NEW_MSG_EXT_BLOCKED, {{QStringLiteral("ext"), ext}});
    // Floating-point division keeps fractions of a megabyte. With a limit of 10, a file of
    // 10485760 bytes gives 10.0 and is accepted; one byte more is refused.
    if (static_cast<double>(fi.size()) / 1048576.0 > cfg.max_file_size_mb)
        return S::fmt(S::NEW_MSG_SIZE_OVER,
                      {{QStringLiteral("max_mb"), QString::number(cfg.max_file_size_mb)},
                       {QStringLiteral("name"), fi.fileName()}});
    return {};
}

std::optional<QDate> NewRequestModel::parse_iso_date(const QString& text) {
    static const QRegularExpression cal(QStringLiteral("^(\\d{4})-?(\\d{2})-?(\\d{2})$"));
    static const QRegularExpression week(QStringLiteral("^(\\d{4})-?W(\\d{2})-?([1-7])$"));
    const QString t = text.trimmed();
    // Either both separators or none.
    const bool dashed = t.count(QLatin1Char('-')) > 0;
    if (auto m = cal.match(t); m.hasMatch()) {
        // Each hyphen is optional in the pattern, so 2024-0131 matches it; the count of one hyphen
        // refuses it here.
        if (dashed && t.count(QLatin1Char('-')) != 2) return std::nullopt;
        const QDate d(m.captured(1).toInt(), m.captured(2).toInt(), m.captured(3).toInt());
        // The pattern checks digits only; 2023-02-30 gets this far and is refused as no real day.
        if (d.isValid()) return d;
        return std::nullopt;
    }
    if (auto m = week.match(t); m.hasMatch()) {
        if (dashed && t.count(QLatin1Char('-')) != 2) return std::nullopt;
        const int year = m.captured(1).toInt(), w = m.captured(2).toInt(),
                  day = m.captured(3).toInt();
        // Week 1 holds 4 January; its Monday starts the ISO year.
        const QDate jan4(year, 1, 4);
        // For 2026, 4 January is a Sunday (day 7), so 1 - 7 steps back six days to Monday 29
        // December 2025, the start of week 1.
        const QDate monday = jan4.addDays(1 - jan4.dayOfWeek());
        const QDate d = monday.addDays((w - 1) * 7 + (day - 1));
        int wy = 0;
        // Converting back catches weeks the year does not have: 2025-W53-1 lands on 29 December
        // 2025, which belongs to week 1 of 2026, so it is refused.
        if (w < 1 || d.weekNumber(&wy) != w || wy != year) return std::nullopt;
        return d;
    }
    return std::nullopt;
}

// Stops at the first problem, unlike a check that gathers them all. The date is filled in only on
// success with a deadline given; a blank deadline is valid and stays empty.
NewRequestModel::Checked NewRequestModel::validate(const QString& type_key, const QString& title,
                                                   const QString& deadline_text) {
    if (type_key.isEmpty()) return {S::NEW_LABEL_TYPE + QStringLiteral(": ") + S::NEW_MSG_REQUIRED, {}};
    if (title.trimmed().isEmpty())
        return {S::NEW_LABEL_TITLE + QStringLiteral(": ") + S::NEW_MSG_REQUIRED, {}};
    if (!deadline_text.trimmed().isEmpty()) {
        const auto d = parse_iso_date(deadline_text);
        if (!d) return {MSG_DEADLINE_FORMAT, {}};
        return {{}, d};
    }
    return {};
}

}  // namespace varrow::ui
