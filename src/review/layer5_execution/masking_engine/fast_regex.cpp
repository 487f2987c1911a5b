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
// The kanji of a name (see is_name_kanji).
#define VARROW_KANJI_SET                                                                           \
    "\\x{3400}-\\x{4DBF}\\x{4E00}-\\x{9FFF}\\x{F900}-\\x{FAFF}\\x{20000}-\\x{3134F}\\u3005\\u3006" \
    "\\u30F6"
#define VARROW_KANJI "[" VARROW_KANJI_SET "]"
#define VARROW_HIRAGANA "[\\u3041-\\u309F]"
#define VARROW_NAME_STOPS "\\s、。，．「」『』（）()【】"

namespace {

// The word lists, each written once with blanks between its words.
struct WordLists {
    QStringList prefectures, person_labels, name_titles, role_words, conjunctions, running_text,
        how_meant, legal_forms;
};

const WordLists& word_lists() {
    static const WordLists lists = [] {
        auto words = [](const QString& blank_parted) { return blank_parted.split(u' '); };
        WordLists w;
        w.prefectures =
            words(QStringLiteral("北海道 青森県 岩手県 宮城県 秋田県 山形県 福島県 茨城県 栃木県 "
                                 "群馬県 埼玉県 千葉県 東京都 "
                                 "神奈川県 新潟県 富山県 石川県 福井県 山梨県 長野県 岐阜県 静岡県 "
                                 "愛知県 三重県 滋賀県 京都府 "
                                 "大阪府 兵庫県 奈良県 和歌山県 鳥取県 島根県 岡山県 広島県 山口県 "
                                 "徳島県 香川県 愛媛県 高知県 "
                                 "福岡県 佐賀県 長崎県 熊本県 大分県 宮崎県 鹿児島県 沖縄県"));
        w.person_labels =
            words(QStringLiteral("氏名 名前 お名前 代表者 代表者名 代表取締役 代表社員 代表理事 "
                                 "担当者 担当者名 立会人 保証人 "
                                 "連帯保証人 署名 記名 署名者 記名者 本人氏名 契約者 申込者"));
        w.name_titles = words(QStringLiteral(
            "会長 社長 副社長 部長 次長 課長 係長 室長 所長 店長 理事 理事長 取締役 代表 専務 常務 "
            "監査役 "
            "主任 担当 顧問 院長 校長 園長 教授 様 殿 氏 君 本人 自身 各位 印 他 等 外 方"));
        w.role_words = words(QStringLiteral(
            "甲 乙 丙 貸主 借主 売主 買主 委託者 受託者 再委託先 保証人 連帯保証人 派遣元 派遣先"));
        w.conjunctions =
            words(QStringLiteral("及び および 並びに ならびに 又は または 若しくは もしくは"));
        w.running_text = words(QStringLiteral("いずれ ほか うち ため こと もの とおり"));
        w.how_meant = words(QStringLiteral("名義 所属 宛 御中"));
        w.legal_forms = words(QStringLiteral(
            "株式会社 有限会社 合同会社 合資会社 合名会社 相互会社 一般社団法人 一般財団法人 "
            "公益社団法人 公益財団法人 医療法人社団 医療法人財団 医療法人 学校法人 社会福祉法人 "
            "特定非営利活動法人 弁護士法人 監査法人 税理士法人 司法書士法人 行政書士法人 "
            "社会保険労務士法人 特許業務法人 土地家屋調査士法人 独立行政法人 地方独立行政法人 "
            "国立大学法人 宗教法人 有限責任事業組合 投資事業有限責任組合"));
        return w;
    }();
    return lists;
}

const QStringList& legal_forms() { return word_lists().legal_forms; }

}  // namespace

const QStringList& prefecture_names() { return word_lists().prefectures; }
const QStringList& person_labels() { return word_lists().person_labels; }
const QStringList& name_titles() { return word_lists().name_titles; }
const QStringList& role_words() { return word_lists().role_words; }
const QStringList& conjunctions() { return word_lists().conjunctions; }
const QStringList& running_text_words() { return word_lists().running_text; }
const QStringList& how_meant_words() { return word_lists().how_meant; }

bool is_name_kanji(char32_t c) {
    return (c >= 0x3400 && c <= 0x4DBF) || (c >= 0x4E00 && c <= 0x9FFF) ||
           (c >= 0xF900 && c <= 0xFAFF) || (c >= 0x20000 && c <= 0x3134F) || c == 0x3005 ||
           c == 0x3006 || c == 0x30F6;
}

namespace {

// The words as one alternation, the longer first, so that a word is never cut by a shorter one
// it begins with. The lists hold plain words, no expression characters.
QString any_of(QStringList words) {
    std::stable_sort(words.begin(), words.end(),
                     [](const QString& a, const QString& b) { return a.size() > b.size(); });
    return QStringLiteral("(?:") + words.join(u'|') + u')';
}

// A position inside one of the words: after its first characters and before its rest.
QString inside_any_of(const QStringList& words) {
    QStringList at;
    for (const QString& w : words)
        for (int i = 1; i < w.size(); ++i)
            at << QStringLiteral("(?<=%1)%2").arg(w.left(i), w.mid(i));
    return QStringLiteral("(?:") + at.join(u'|') + u')';
}

// The legal forms that hold another one after their start ("地方独立行政法人"): no name begins
// inside them.
QStringList forms_holding_a_form() {
    QStringList out;
    for (const QString& f : legal_forms())
        for (const QString& g : legal_forms())
            if (f != g && f.indexOf(g, 1) > 0 && !out.contains(f)) out << f;
    return out;
}

// The signs that stand for a legal form.
#define VARROW_FORM_SIGN "\\uFF08\\u682A\\uFF09|\\(\\u682A\\)|㈱|㈲|\\(有\\)|（有）"

// The parts of the company patterns.
struct CompanyParts {
    QString define;       // the end of a name, which the parts below call
    QString form;         // a legal form
    QString name_char;    // one character of a name
    QString name_before;  // a name written before its legal form
};

CompanyParts company_parts() {
    const QString form = any_of(legal_forms());
    // Japanese writes no blanks, so a company's name also ends where the sentence goes on: before a
    // particle (or two, "には") that a word not in hiragana or a word of running text follows, and
    // before a conjunction or a word that says how the company is meant. No more than two
    // particles are looked at, so that a long run of kana costs no more to read.
    const QString particle = QStringLiteral(
        "(?:から|まで|より|など|として|において|における|について|であり|である|です|"
        "[がはをにとのでへもや])");
    const QString name_end = QStringLiteral("(?:") + form + QStringLiteral("|㈱|㈲|") +
                             any_of(conjunctions()) + u'|' + any_of(how_meant_words()) + u'|' +
                             particle + particle + QStringLiteral("?(?:(?!" VARROW_HIRAGANA ")|") +
                             any_of(running_text_words()) + QStringLiteral("))");
    // The end is written once and called where it is read, so that the bounded repeats of a name
    // do not copy it.
    const QString define =
        QStringLiteral("(?(DEFINE)(?<name_end>") + name_end + QStringLiteral("))");
    const QString end = QStringLiteral("(?&name_end)");
    // One character of a name: no white space, punctuation or bracket, and never where the name
    // ends (the bracketed signs are excluded by their brackets), so that each legal form starts a
    // match of its own.
    const QString name_char =
        QStringLiteral("(?:(?!") + end + QStringLiteral(")[^" VARROW_NAME_STOPS "])");
    // A name written before its legal form begins after the words that call a party (貸主, 借主,
    // 甲 before a blank or a word not in kanji), never inside such a word or a conjunction, and
    // not inside a run of hiragana (the end of the words before it); it does not end in hiragana
    // (a verb or particle before the form), unless it is all hiragana after punctuation or the
    // start of a line.
    QStringList long_roles;
    for (const QString& w : role_words())
        if (w.size() > 1) long_roles << w;
    const QString not_inside = QStringLiteral("(?!") + any_of(long_roles) +
                               QStringLiteral("|[甲乙丙](?!" VARROW_KANJI ")|") +
                               inside_any_of(long_roles + conjunctions() + forms_holding_a_form()) +
                               u')';
    // A legal form or its sign begins within the name's length: a cheap look first, so that a long
    // run of one script is not read as a name at each of its characters.
    QString first_chars;
    for (const QString& f : legal_forms())
        if (!first_chars.contains(f.front())) first_chars += f.front();
    const QString no_form =
        QStringLiteral("[^" VARROW_NAME_STOPS) + first_chars + QStringLiteral("㈱㈲(（]");
    const QString form_ahead = QStringLiteral("(?=") + no_form + QStringLiteral("{0,29}+\\h*[") +
                               first_chars + QStringLiteral("㈱㈲(（])");
    // In a run of more than 30 such characters no name begins before its last 30: the search
    // moves on to them at once.
    const QString skip_run = QStringLiteral("|(?=") + no_form + QStringLiteral("{31})") + no_form +
                             QStringLiteral("+(?=") + no_form + QStringLiteral("{30})(*SKIP)(*F)");
    const QString name_before =
        QStringLiteral("(?:") + form_ahead + not_inside + QStringLiteral("(?:(?!") + end +
        QStringLiteral(")(?:(?<!" VARROW_HIRAGANA ")" VARROW_HIRAGANA "|[^" VARROW_NAME_STOPS
                       "\\u3041-\\u309F]))") +
        name_char +
        QStringLiteral("{0,29}(?<!" VARROW_HIRAGANA ")|(?<![^" VARROW_NAME_STOPS "])(?:(?!") + end +
        QStringLiteral(")" VARROW_HIRAGANA "){1,30}") + skip_run + u')';
    return {define, form, name_char, name_before};
}

// Kanji and katakana, as the names of towns and wards write them.
#define VARROW_KANJI_KATA "[" VARROW_KANJI_SET "\\u30A1-\\u30FA\\u30FC]"

// What follows the municipality: town names, 丁目, 番地, 番, 号, digits and hyphens, and a building
// with its room or floor written right after it.
QString street_part() {
    // A number of the street part: digits in either width, or kanji numerals before their unit.
    const QString unit = QStringLiteral("(?:丁目|番地|番|号|条|地割|線)");
    const QString number = QStringLiteral("(?:[0-9０-９]+") + unit +
                           QStringLiteral("?|[一二三四五六七八九十〇]+") + unit + u')';
    const QString numbers =
        number + QStringLiteral("(?:[" VARROW_DIGIT_SEP "の]?") + number + QStringLiteral(")*");
    // Town names between the numbers; only the first may be written in hiragana ("みなとみらい"),
    // so no later one reaches into the sentence after the address.
    const QString first_town =
        QStringLiteral("[" VARROW_KANJI_SET "\\u30A1-\\u30FA\\u30FC\\u3041-\\u3093]{0,12}?");
    const QString town = QStringLiteral(VARROW_KANJI_KATA "{0,8}?");
    // A building: its name and its floor or room, or the room number right after a word that
    // names a building ("…ハイツ301").
    const QString digits = QStringLiteral("[0-9０-９]+");
    const QString building =
        QStringLiteral("(?:[ \\u3000]?[" VARROW_KANJI_SET
                       "\\u30A1-\\u30FA\\u30FC\\u306EA-Za-zＡ-Ｚａ-ｚ・]{1,20}?(?:(?:") +
        digits +
        QStringLiteral(
            "(?:階|[FＦ]|号室))+|(?<=ビル|マンション|ハイツ|タワー|コーポ|レジデンス|"
            "ハウス|プラザ|荘|館|棟)") +
        digits + QStringLiteral("(?:号室|号)?))?");
    return first_town + numbers + QStringLiteral("(?:") + town + numbers + QStringLiteral(")*") +
           building;
}

// A ward written after its city ("大阪市北区").
#define VARROW_WARD "(?:" VARROW_KANJI_KATA "{1,4}?区)?"

// An address: a prefecture, its municipality (a county before it, a ward after a city), and the
// street part. It never takes punctuation, a bracket, a line end or the words after the address
// ("…9号所在の建物" ends at 号).
QString address_pattern() {
    const QString municipality = QStringLiteral(
        "(?:" VARROW_KANJI_KATA "{1,6}郡)?(?:" VARROW_KANJI_KATA "{1,9}?|" VARROW_HIRAGANA
        "{2,8})[市区町村]" VARROW_WARD);
    return QStringLiteral("(?:") + any_of(prefecture_names()) + u')' + municipality +
           QStringLiteral("(?:") + street_part() + QStringLiteral(")?");
}

// A person's name after its label in a table row or a signature block: a surname and a given
// name with a blank between them (the seal 印 after a blank is none), or two to six kanji before
// 印, a bracket or the line end.
QString labelled_name_pattern() {
    return QStringLiteral("(?m)") + any_of(person_labels()) +
           QStringLiteral("[:：\\t \\u3000][\\t \\u3000]*\\K(?:" VARROW_KANJI
                          "{1,4}[ \\u3000](?!印(?!" VARROW_KANJI "))" VARROW_KANJI
                          "{1,4}|" VARROW_KANJI "{2,6}(?=[ \\u3000]*(?:印|[（(【「]|$)))");
}

}  // namespace

std::optional<FastPattern> municipality_address_pattern(const QStringList& municipalities) {
    QStringList names;
    for (const QString& m : municipalities) {
        QString name = m;
        for (const QString& p : prefecture_names())
            if (name.startsWith(p)) {
                name = name.mid(p.size());
                break;
            }
        if (!name.isEmpty() && !names.contains(name)) names << name;
    }
    if (names.isEmpty()) return std::nullopt;
    // Names from a file: only the expression characters are escaped.
    for (QString& n : names) n = QRegularExpression::escape(n);
    // Without its prefecture a city's name alone is no address: the street part must follow.
    return FastPattern{QStringLiteral("ADDRESS"), QStringLiteral("addr_municipality"),
                       QStringLiteral("(?<!" VARROW_KANJI ")") + any_of(names) +
                           QStringLiteral(VARROW_WARD) + street_part(),
                       0.55};
}

const std::vector<FastPattern>& default_patterns() {
    // The e-mail boundaries exclude only ASCII word characters, hyphens and dots, so an address
    // written right next to kana or kanji is still found. The company patterns take horizontal
    // white space only, so no span reaches over a line break into the next line.
    static const CompanyParts company = company_parts();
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
        // The span is the name without the blanks around it; a tab parts the cells of a table row
        // ("名称\t所在地"), not the parts of a name.
        {QStringLiteral("PERSON"), QStringLiteral("jp_name_line_with_space"),
         QStringLiteral("(?m)^[\\t \\u3000]*\\K" VARROW_KANJI "{1,4}[\\u0020\\u3000]+" VARROW_KANJI
                        "{1,4}(?=[\\t \\u3000]*$)"),
         0.86},
        {QStringLiteral("PERSON"), QStringLiteral("person_after_label"), labelled_name_pattern(),
         0.86},
        {QStringLiteral("PERSON"), QStringLiteral("tanto_single_surname"),
         QStringLiteral("(?<=担当[:：])" VARROW_KANJI "{2,4}"), 0.82},
        {QStringLiteral("PERSON"), QStringLiteral("tanto_single_surname_paren"),
         QStringLiteral("(?<=\\(担当[:：])" VARROW_KANJI "{2,4}(?=\\))"), 0.8},
        {QStringLiteral("PERSON"), QStringLiteral("tanto_single_surname_fwparen"),
         QStringLiteral("(?<=（担当[:：])" VARROW_KANJI "{2,4}(?=）)"), 0.8},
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
        {QStringLiteral("ADDRESS"), QStringLiteral("addr_hint"), address_pattern(), 0.55},
        // A company: its legal form and its name alone, the name ending at punctuation, a
        // bracket, white space, the next legal form or where the sentence goes on (see
        // company_parts).
        {QStringLiteral("COMPANY"), QStringLiteral("kabushiki_1"),
         company.define + u'(' + company.form + QStringLiteral(")\\h*") + company.name_char +
             QStringLiteral("{1,30}"),
         0.7},
        // A blank between the name and its form only where no name follows the form: "派遣元　有限
        // 会社アサヒ" is a role and a company.
        {QStringLiteral("COMPANY"), QStringLiteral("kabushiki_2"),
         company.define + company.name_before + QStringLiteral("(?:(") + company.form +
             QStringLiteral(")|\\h+(") + company.form + QStringLiteral(")(?!\\h*") +
             company.name_char + QStringLiteral("))"),
         0.7},
        // The sign before the name, or right after it ("サンプル㈱").
        {QStringLiteral("COMPANY"), QStringLiteral("abbr"),
         company.define + u'(' + QStringLiteral(VARROW_FORM_SIGN) + QStringLiteral(")\\h*") + company.name_char +
             QStringLiteral("{1,30}|") + company.name_before + u'(' + QStringLiteral(VARROW_FORM_SIGN) + u')',
         0.65},
        {QStringLiteral("PARTIES"), QStringLiteral("parties"),
         QStringLiteral("(?<!\\w)(\\u7532|\\u4E59|\\u4E19|\\u4E01)(?!\\w)"), 0.99},
    };
    return table;
}

#undef VARROW_FORM_SIGN
#undef VARROW_WARD
#undef VARROW_KANJI_KATA
#undef VARROW_NAME_STOPS
#undef VARROW_HIRAGANA
#undef VARROW_KANJI
#undef VARROW_KANJI_SET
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
