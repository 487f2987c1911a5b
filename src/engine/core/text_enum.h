#pragma once
// Enumerations of text codes: each member is stored and sent as its code and built back from it.
// A specialised CodeTable<E> lists the members with their codes and labels; the helpers below
// look codes and labels up, falling back to the code itself where a label is missing.
#include <QString>
#include <QStringList>
#include <optional>

namespace varrow::engine {

template <typename E>
struct CodeEntry {
    E value;
    const char* code;
    const char* label;  // nullptr: the member has no label
};

// Specialised per enumeration with `static constexpr CodeEntry<E> entries[]`.
template <typename E>
struct CodeTable;

template <typename E>
QString code(E value) {
    for (const auto& e : CodeTable<E>::entries)
        if (e.value == value) return QString::fromUtf8(e.code);
    return {};
}

// The member with this code; nullopt for any other text.
template <typename E>
std::optional<E> from_code(const QString& text) {
    for (const auto& e : CodeTable<E>::entries)
        if (text == QLatin1String(e.code)) return e.value;
    return std::nullopt;
}

template <typename E>
E from_code_or(const QString& text, E fallback) {
    return from_code<E>(text).value_or(fallback);
}

// The member's label, or its code when it has none.
template <typename E>
QString label(E value) {
    for (const auto& e : CodeTable<E>::entries)
        if (e.value == value) return QString::fromUtf8(e.label ? e.label : e.code);
    return {};
}

// The label of a code; the text itself for an unknown code.
template <typename E>
QString label_of_code(const QString& text) {
    const auto v = from_code<E>(text);
    return v ? label(*v) : text;
}

template <typename E>
QStringList all_codes() {
    QStringList out;
    for (const auto& e : CodeTable<E>::entries) out << QString::fromUtf8(e.code);
    return out;
}

}  // namespace varrow::engine
