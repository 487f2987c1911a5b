#include "review/layer5_execution/masking_engine/fast_regex.h"

#include <algorithm>

#include "util/errors.h"

namespace varrow::review {

// Between digit groups: the hyphen and the long-vowel mark, and the full-width hyphen, the minus
// sign and the Unicode hyphen that Japanese text writes in their place.
#define VARROW_DIGIT_SEP "\\-\\u30FC\\uFF0D\\u2212\\u2010"
// Between the groups of a phone number, identifier numbers: those, or a blank (the ideographic
// one too, as text in full-width digits writes it).
#define VARROW_GROUP_SEP "[ \\u3000" VARROW_DIGIT_SEP "]"
// An amount: comma groups (ASCII or full-width commas) or plain digits, optional decimals.
#define VARROW_AMOUNT "(?:\\d{1,3}(?:[,\\uFF0C]\\d{3})+|\\d+)(?:\\.\\d+)?"
// The legal-form words of a company name.
#define VARROW_LEGAL_FORM                                                                                    \
    "\\u682A\\u5F0F\\u4F1A\\u793E|\\u6709\\u9650\\u4F1A\\u793E|\\u5408\\u540C\\u4F1A\\u793E|"                \
    "合資会社|合名会社|一般社団法人|一般財団法人|公益社団法人|公益財団法人|" \
    "医療法人(?:社団|財団)?|学校法人|社会福祉法人|特定非営利活動法人"
// The signs that stand for a legal form.
#define VARROW_FORM_SIGN "\\uFF08\\u682A\\uFF09|\\(\\u682A\\)|㈱|㈲|\\(有\\)|（有）"
#define VARROW_HIRAGANA "[\\u3041-\\u309F]"
#define VARROW_NAME_STOPS "\\s、。，．「」『』（）()【】"
// Japanese writes no blanks, so a company's name also ends where the sentence goes on: before a
// particle (or two, "には"; no more, so that a long run of kana costs no more to look at) that a
// word not in hiragana follows, and before a conjunction.
#define VARROW_PARTICLE                                                                            \
    "(?:から|まで|より|など|として|において|における|について|であり|である|です|"              \
    "[がはをにとのでへもや])"
#define VARROW_NAME_END                                                                            \
    "(?:" VARROW_LEGAL_FORM "|㈱|㈲|及び|並びに|又は|若しくは|" VARROW_PARTICLE VARROW_PARTICLE \
    "?(?!" VARROW_HIRAGANA "))"
// One character of a company's name: no white space, punctuation or bracket, and never where the
// name ends (the bracketed signs are excluded by their brackets), so that each legal form starts
// a match of its own.
#define VARROW_NAME_CHAR "(?:(?!" VARROW_NAME_END ")[^" VARROW_NAME_STOPS "])"
// A name written before its legal form: it does not begin inside a run of hiragana (the end of
// the words before it) and does not end in hiragana (a verb or particle before the form), unless
// it is all hiragana after punctuation or the start of a line.
#define VARROW_NAME_BEFORE_FORM                                                                    \
    "(?:(?:(?!" VARROW_NAME_END ")(?:(?<!" VARROW_HIRAGANA ")" VARROW_HIRAGANA                    \
    "|[^" VARROW_NAME_STOPS "\\u3041-\\u309F]))" VARROW_NAME_CHAR "{0,29}(?<!" VARROW_HIRAGANA  \
    ")|(?<![^" VARROW_NAME_STOPS "])(?:(?!" VARROW_NAME_END ")" VARROW_HIRAGANA "){1,30})"

const std::vector<FastPattern>& default_patterns() {
    // The e-mail boundaries exclude only ASCII word characters, hyphens and dots, so an address
    // written right next to kana or kanji is still found. The company patterns take horizontal
    // white space only, so no span reaches over a line break into the next line.
    static const std::vector<FastPattern> table{
        {QStringLiteral("EMAIL"), QStringLiteral("email_regex"),
         QStringLiteral("(?<![A-Za-z0-9_\\-\\.])([A-Za-z0-9._%+-]+@[A-Za-z0-9.-]+\\.[A-Za-z]{2,})"
                        "(?![A-Za-z0-9_\\-\\.])"),
         0.99},
        {QStringLiteral("PHONE"), QStringLiteral("phone_regex"),
         // The area code or the exchange may stand in brackets, ASCII or full-width; the leading
         // zero may be full-width as the other digits may. Blanks may part the groups. The
         // international form writes +81 (and perhaps "(0)") before the number without its 0.
         QStringLiteral("(?<!\\d)((?:[0０]\\d{1,4}|[(（][0０]\\d{1,4}[)）]|"
                        "[+＋]81" VARROW_GROUP_SEP "?(?:[(（][0０][)）]" VARROW_GROUP_SEP "?)?"
                        "\\d{1,4})"
                        "(?:" VARROW_GROUP_SEP "?\\d{1,4}" VARROW_GROUP_SEP "?"
                        "|[(（]\\d{1,4}[)）])\\d{3,4})(?!\\d)"),
         0.85},
        {QStringLiteral("ID"), QStringLiteral("jp_postal"),
         QStringLiteral("(?<!\\d)(\\d{3}[" VARROW_DIGIT_SEP "]?\\d{4})(?!\\d)"), 0.95},
        {QStringLiteral("ID"), QStringLiteral("compact_id"),
         // An era letter with a dotted date ("S51.8.2") is a date, not an identifier.
         QStringLiteral("(?<![A-Za-z0-9])(?![RHS]\\d{1,2}[.．]\\d{1,2}[.．]\\d{1,2}(?!\\d))"
                        "([A-Z]{1,3}\\d{2,6})(?![A-Za-z0-9])"),
         0.8},
        {QStringLiteral("ID"), QStringLiteral("hyphenated_id"),
         QStringLiteral(
             "(?<![A-Za-z0-9])([A-Z]{2,10}-\\d{2,4}(?:-[A-Z0-9]{1,6}){1,6})(?![A-Za-z0-9])"),
         0.85},
        {QStringLiteral("ID"), QStringLiteral("twelve_digit_id"),
         // Twelve digits in groups of four parted by blanks or hyphens, or run together: the
         // individual number, a driving licence number.
         QStringLiteral("(?<!\\d)(\\d{4}" VARROW_GROUP_SEP "?\\d{4}" VARROW_GROUP_SEP "?\\d{4})"
                        "(?!\\d)"),
         0.85},
        {QStringLiteral("ID"), QStringLiteral("insurance_number"),
         // Four and six digits, perhaps a check digit after them: the pension number and the
         // employment-insurance number.
         QStringLiteral("(?<!\\d)(\\d{4}" VARROW_GROUP_SEP "\\d{6}(?:" VARROW_GROUP_SEP "\\d)?)"
                        "(?!\\d)"),
         0.85},
        {QStringLiteral("PERSON"), QStringLiteral("jp_name_line_with_space"),
         QStringLiteral("(?m)^[\\t \\u3000]*[一-龥]{1,4}[\\t \\u0020\\u3000]+[一-龥]{1,4}"
                        "[\\t \\u3000]*$"),
         0.86},
        {QStringLiteral("PERSON"), QStringLiteral("tanto_single_surname"),
         QStringLiteral("(?<=担当[:：])[一-龥]{2,4}"), 0.82},
        {QStringLiteral("PERSON"), QStringLiteral("tanto_single_surname_paren"),
         QStringLiteral("(?<=\\(担当[:：])[一-龥]{2,4}(?=\\))"), 0.8},
        {QStringLiteral("PERSON"), QStringLiteral("tanto_single_surname_fwparen"),
         QStringLiteral("(?<=（担当[:：])[一-龥]{2,4}(?=）)"), 0.8},
        {QStringLiteral("ID"), QStringLiteral("age_after_colon"),
         QStringLiteral("(?<=年齢[:：])\\d{1,3}"), 0.75},
        {QStringLiteral("ID"), QStringLiteral("age_standalone_line_before_gender"),
         QStringLiteral("(?m)(?<=\\n)\\d{1,3}(?=\\n(?:男|女)\\n)"), 0.78},
        {QStringLiteral("MONEY"), QStringLiteral("money_amount"),
         // Before 円, an amount may be written with 億, and the amount after it with 万 or 千万
         // ("1億2,000万円", "3億5千万円").
         QStringLiteral("(?:(?:[¥￥]\\s*" VARROW_AMOUNT ")|"
                        "(?:" VARROW_AMOUNT "(?:\\s*億(?:\\s*" VARROW_AMOUNT "\\s*千?万)?)?\\s*"
                        "(?:円|万円|千円|百万円|千万円)))"),
         0.85},
        {QStringLiteral("DATE"), QStringLiteral("ymd"),
         QStringLiteral("\\d{4}[\\/\\." VARROW_DIGIT_SEP "\\u5E74]\\s*"
                        "\\d{1,2}[\\/\\." VARROW_DIGIT_SEP "\\u6708]\\s*"
                        "\\d{1,2}\\s*(\\u65E5)?"),
         0.8},
        {QStringLiteral("DATE"), QStringLiteral("wareki"),
         // The month and day that follow the era year belong to the date; the year, month and
         // day may also be parted by dots ("R7.4.28").
         QStringLiteral("(\\u4EE4\\u548C|\\u5E73\\u6210|\\u662D\\u548C|R|H|S)\\s*(\\d{1,2}|\\u5143)"
                        "(?:\\s*\\u5E74(?:\\h*\\d{1,2}\\h*\\u6708(?:\\h*\\d{1,2}\\h*\\u65E5)?)?"
                        "|[.．]\\d{1,2}[.．]\\d{1,2}(?!\\d))"),
         0.75},
        {QStringLiteral("ADDRESS"), QStringLiteral("addr_hint"),
         QStringLiteral("(..??[\\u90FD\\u9053\\u5E9C\\u770C].{1,30}?[\\u5E02\\u533A\\u753A\\u6751]"
                        ".{0,40})"),
         0.55},
        // A company: its legal form and its name, the name ending at punctuation, a bracket,
        // white space or the next legal form.
        {QStringLiteral("COMPANY"), QStringLiteral("kabushiki_1"),
         QStringLiteral("(" VARROW_LEGAL_FORM ")\\h*" VARROW_NAME_CHAR "{1,30}"), 0.7},
        // A blank between the name and its form only where no name follows the form: "派遣元　有限
        // 会社アサヒ" is a role and a company.
        {QStringLiteral("COMPANY"), QStringLiteral("kabushiki_2"),
         QStringLiteral(VARROW_NAME_BEFORE_FORM "(?:(" VARROW_LEGAL_FORM ")|\\h+(" VARROW_LEGAL_FORM
                        ")(?!\\h*" VARROW_NAME_CHAR "))"),
         0.7},
        // The sign before the name, or right after it ("サンプル㈱").
        {QStringLiteral("COMPANY"), QStringLiteral("abbr"),
         QStringLiteral("(" VARROW_FORM_SIGN ")\\h*" VARROW_NAME_CHAR "{1,30}|" VARROW_NAME_BEFORE_FORM
                        "(" VARROW_FORM_SIGN ")"),
         0.65},
        {QStringLiteral("PARTIES"), QStringLiteral("parties"),
         QStringLiteral("(?<!\\w)(\\u7532|\\u4E59|\\u4E19|\\u4E01)(?!\\w)"), 0.99},
    };
    return table;
}

#undef VARROW_NAME_BEFORE_FORM
#undef VARROW_NAME_CHAR
#undef VARROW_NAME_END
#undef VARROW_PARTICLE
#undef VARROW_NAME_STOPS
#undef VARROW_HIRAGANA
#undef VARROW_FORM_SIGN
#undef VARROW_LEGAL_FORM
#undef VARROW_AMOUNT
#undef VARROW_GROUP_SEP
#undef VARROW_DIGIT_SEP

const FastPattern& default_pattern(const QString& name) {
    for (const FastPattern& p : default_patterns())
        if (p.name == name) return p;
    throw util::Error(QStringLiteral("unknown fast pattern %1").arg(name));
}

void for_each_pattern_match(const URegex& re, const CodeText& text, const QSet<QString>& allow_list,
                            const std::function<void(int, int)>& on_match) {
    for (const UMatch& m : re.find_all(text)) {
        if (m.end <= m.start) continue;
        if (!allow_list.isEmpty() && allow_list.contains(text.mid(m.start, m.end))) continue;
        on_match(m.start, m.end);
    }
}

FastRegexAnalyzer::FastRegexAnalyzer(std::vector<FastPattern> patterns)
    : patterns_(patterns.empty() ? default_patterns() : std::move(patterns)) {
    compiled_.reserve(patterns_.size());
    for (const FastPattern& p : patterns_) compiled_.emplace_back(p.regex);
}

std::vector<FastResult> FastRegexAnalyzer::analyze(const CodeText& text,
                                                   const QStringList& allow_list) const {
    const QSet<QString> allow(allow_list.begin(), allow_list.end());
    std::vector<FastResult> out;
    for (size_t i = 0; i < patterns_.size(); ++i) {
        const FastPattern& p = patterns_[i];
        for_each_pattern_match(compiled_[i], text, allow, [&](int start, int end) {
            out.push_back(FastResult{start, end, p.entity_type, p.score, p.name});
        });
    }
    sort_by_start_longest(out);
    return out;
}

std::vector<FastResult> FastRegexAnalyzer::analyze(const QString& text,
                                                   const QStringList& allow_list) const {
    return analyze(CodeText(text), allow_list);
}

}  // namespace varrow::review
