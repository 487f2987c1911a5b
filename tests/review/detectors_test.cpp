// The fast patterns, the dictionaries and the address, date and text rules.
#include <gtest/gtest.h>

#include <QRandomGenerator>

#include "masking_fixture.h"
#include "review/layer5_execution/masking_engine/address_rules.h"
#include "review/layer5_execution/masking_engine/analyzer_setup.h"
#include "review/layer5_execution/masking_engine/date_rules.h"
#include "review/layer5_execution/masking_engine/dict_recognizer.h"
#include "review/layer5_execution/masking_engine/fast_regex.h"
#include "review/layer5_execution/masking_engine/mecab_engine.h"
#include "review/layer5_execution/masking_engine/recognizers.h"
#include "review/layer5_execution/masking_engine/text_rules.h"
#include "util/errors.h"

namespace varrow::review {
namespace {

using testing::EngineDir;
using testing::write_file;

TEST(URegexTest, OffsetsAreCodePointsAndEscapesAreUnicode) {
    const URegex re(QStringLiteral("\\u7532|\\d+"));
    const CodeText text(QStringLiteral("🔰甲１２x🔰34"));
    const auto found = re.find_all(text);
    ASSERT_EQ(found.size(), 3u);
    EXPECT_EQ(std::make_pair(found[0].start, found[0].end), std::make_pair(1, 2));
    EXPECT_EQ(std::make_pair(found[1].start, found[1].end), std::make_pair(2, 4));  // full-width digits
    EXPECT_EQ(std::make_pair(found[2].start, found[2].end), std::make_pair(6, 8));
    EXPECT_EQ(text.size(), 8);
    EXPECT_EQ(text.mid(5, 6), QStringLiteral("🔰"));
    // An escaped backslash before "u" is no code point escape.
    EXPECT_EQ(URegex::translate(QStringLiteral("\\\\u1234\\u3000")),
              QStringLiteral("\\\\u1234\\x{3000}"));
    EXPECT_THROW(URegex(QStringLiteral("(unclosed")), util::Error);
}

TEST(URegexTest, LineRulesAreThoseOfALineFeed) {
    // "." stops only at a line feed; "(?m)^" and "$" work at every line feed.
    EXPECT_EQ(URegex(QStringLiteral("a.b")).find_all(CodeText(QStringLiteral("a\rb a\nb"))).size(), 1u);
    const auto lines = URegex(QStringLiteral("(?m)^x+$")).find_all(CodeText(QStringLiteral("x\nxx\r\nxxx")));
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[0].end, 1);
    EXPECT_EQ(lines[1].start, 6);  // "xx\r" is no line of x alone
    EXPECT_TRUE(URegex(QStringLiteral("^\\s$")).search(CodeText(QStringLiteral("\u3000"))).has_value());
}

TEST(URegexTest, LoneSurrogatesAreMatchedAsReplacementCharacters) {
    QString s = QStringLiteral("a");
    s.append(QChar(0xD800));
    s.append(QStringLiteral("03-1234-5678"));
    const CodeText text(s);
    EXPECT_EQ(text.size(), 14);
    const auto found = FastRegexAnalyzer().analyze(text);
    ASSERT_FALSE(found.empty());
    EXPECT_EQ(found.front().start, 2);
    EXPECT_EQ(found.front().entity_type, QStringLiteral("PHONE"));
}

TEST(FastAnalyzerTest, AnAddressWithoutItsPrefectureBeginsAtAMunicipalityOfTheList) {
    EXPECT_FALSE(municipality_address_pattern({}));
    const auto p = municipality_address_pattern(
        {QStringLiteral("神奈川県横浜市"), QStringLiteral("大阪府大阪市"), QStringLiteral("東京都港区")});
    ASSERT_TRUE(p);
    const QString text = QStringLiteral(
        "作業場は横浜市中区山下町1番地とし、大阪市内の倉庫及び新港区画、港区の施設も使う。");
    QStringList found;
    for (const FastResult& r : FastRegexAnalyzer({*p}).analyze(text))
        found << CodeText(text).mid(r.start, r.end) + u'|' + r.entity_type;
    // A city's name alone, or inside a longer word, is no address.
    EXPECT_EQ(found, QStringList{QStringLiteral("横浜市中区山下町1番地|ADDRESS")});
}

struct FastCase {
    const char* name;
    const char* text;
    // Every fast result as "text|type|pattern|score", in result order.
    std::vector<const char*> expected;
    std::vector<const char*> allow = {};
};

void PrintTo(const FastCase& c, std::ostream* os) { *os << c.name; }

class FastAnalyzerTest : public ::testing::TestWithParam<FastCase> {};

TEST_P(FastAnalyzerTest, FindsExactlyTheseSpans) {
    const FastCase& c = GetParam();
    const QString text = QString::fromUtf8(c.text);
    QStringList allow;
    for (const char* a : c.allow) allow << QString::fromUtf8(a);
    QStringList got;
    for (const FastResult& r : FastRegexAnalyzer().analyze(text, allow)) {
        EXPECT_EQ(r.source, QStringLiteral("fast_regex"));
        got << QStringLiteral("%1|%2|%3|%4")
                   .arg(CodeText(text).mid(r.start, r.end), r.entity_type, r.pattern)
                   .arg(r.score);
    }
    QStringList want;
    for (const char* e : c.expected) want << QString::fromUtf8(e);
    EXPECT_EQ(got, want);
}

INSTANTIATE_TEST_SUITE_P(
    Patterns, FastAnalyzerTest,
    ::testing::Values(
        FastCase{"postal_code", "〒100-0001", {"100-0001|ID|jp_postal|0.95"}},
        FastCase{"phone", "03-1234-5678", {"03-1234-5678|PHONE|phone_regex|0.85"}},
        FastCase{"tanto_surname", "担当：木村です", {"木村|PERSON|tanto_single_surname|0.82"}},
        FastCase{"parties_in_brackets", "（甲）", {"甲|PARTIES|parties|0.99"}},
        FastCase{"parties_next_to_kana", "甲は乙に対し", {}},
        FastCase{"allow_list_exact", "03-1234-5678", {}, {"03-1234-5678"}},
        FastCase{"allow_list_not_normalised",
                 "03-1234-5678",
                 {"03-1234-5678|PHONE|phone_regex|0.85"},
                 {"０３-１２３４-５６７８"}},
        FastCase{"email_after_and_before_kana",
                 "連絡はtaro.yamada@example.co.jpまで",
                 {"taro.yamada@example.co.jp|EMAIL|email_regex|0.99"}},
        FastCase{"email_joined_to_underscore", "x@example.com_1", {}},
        FastCase{"name_line",
                 "氏名\n山田　太郎\n",
                 {"山田　太郎|PERSON|jp_name_line_with_space|0.86"}},
        FastCase{"age_before_gender",
                 "年齢\n35\n男\n",
                 {"35|ID|age_standalone_line_before_gender|0.78"}},
        FastCase{"money_and_date",
                 "2024年4月1日に￥1,000,000",
                 {"2024年4月1日|DATE|ymd|0.8", "￥1,000,000|MONEY|money_amount|0.85"}},
        FastCase{"ids", "AB12 と XYZ-123-A1", {"AB12|ID|compact_id|0.8", "XYZ-123-A1|ID|hyphenated_id|0.85"}},
        FastCase{"outside_bmp_before_match", "🔰〒100-0001", {"100-0001|ID|jp_postal|0.95"}},
        // A particle is no name: the legal form of a name written first takes no name after it.
        FastCase{"companies",
                 "ＡＢＣ株式会社と（株）ＸＹ",
                 {"ＡＢＣ株式会社|COMPANY|kabushiki_2|0.7", "（株）ＸＹ|COMPANY|abbr|0.65"}},
        // A company is its legal form and its name: the name ends at punctuation and brackets,
        // and the next legal form starts a match of its own.
        FastCase{"company_definitions",
                 "株式会社Ａ商事（以下「甲」という。）、北斗物産株式会社（以下「乙」という。）",
                 {"株式会社Ａ商事|COMPANY|kabushiki_1|0.7", "甲|PARTIES|parties|0.99",
                  "北斗物産株式会社|COMPANY|kabushiki_2|0.7", "乙|PARTIES|parties|0.99"}},
        // Japanese writes no blanks: the name ends at a particle or conjunction and begins after
        // the words before it, so only the legal form and the name are taken.
        FastCase{"company_names_in_running_text",
                 "研修は一般社団法人ハルカ協会が行う。再委託先として東和物産株式会社を承諾する。"
                 "作業を委託する合同会社サクラに、学校法人白樺学園及び公益財団法人カエデ財団の",
                 {"一般社団法人ハルカ協会|COMPANY|kabushiki_1|0.7",
                  "東和物産株式会社|COMPANY|kabushiki_2|0.7",
                  "合同会社サクラ|COMPANY|kabushiki_1|0.7", "学校法人白樺学園|COMPANY|kabushiki_1|0.7",
                  "公益財団法人カエデ財団|COMPANY|kabushiki_1|0.7"}},
        FastCase{"company_names_in_hiragana",
                 "入力を有限会社やまびこに委託し、ことぶき株式会社、ひまわり証券株式会社であり",
                 {"有限会社やまびこ|COMPANY|kabushiki_1|0.7", "ことぶき株式会社|COMPANY|kabushiki_2|0.7",
                  "ひまわり証券株式会社|COMPANY|kabushiki_2|0.7"}},
        // A blank between a name and its form, only where no name follows the form.
        FastCase{"role_blank_company",
                 "派遣元　有限会社アサヒ人材（乙）と北斗物産　株式会社（丙）",
                 {"有限会社アサヒ人材|COMPANY|kabushiki_1|0.7", "乙|PARTIES|parties|0.99",
                  "北斗物産　株式会社|COMPANY|kabushiki_2|0.7", "丙|PARTIES|parties|0.99"}},
        FastCase{"legal_form_sign_after_the_name",
                 "サンプル㈱、テクノ（株）と",
                 {"サンプル㈱|COMPANY|abbr|0.65", "テクノ（株）|COMPANY|abbr|0.65"}},
        FastCase{"companies_in_a_row",
                 "合同会社Ｘ、株式会社　Ｙ、有限会社Ｚ。",
                 {"合同会社Ｘ|COMPANY|kabushiki_1|0.7", "株式会社　Ｙ|COMPANY|kabushiki_1|0.7",
                  "有限会社Ｚ|COMPANY|kabushiki_1|0.7"}},
        FastCase{"other_legal_forms",
                 "合資会社サンプル商店、サンプル合名会社、一般社団法人サンプル協会、一般財団法人Ａ、"
                 "公益社団法人Ｂ、公益財団法人Ｃ、医療法人社団サンプル会、医療法人財団Ｄ、医療法人Ｅ、"
                 "学校法人Ｆ学園、社会福祉法人Ｇ会、特定非営利活動法人Ｈ",
                 {"合資会社サンプル商店|COMPANY|kabushiki_1|0.7",
                  "サンプル合名会社|COMPANY|kabushiki_2|0.7",
                  "一般社団法人サンプル協会|COMPANY|kabushiki_1|0.7",
                  "一般財団法人Ａ|COMPANY|kabushiki_1|0.7", "公益社団法人Ｂ|COMPANY|kabushiki_1|0.7",
                  "公益財団法人Ｃ|COMPANY|kabushiki_1|0.7",
                  "医療法人社団サンプル会|COMPANY|kabushiki_1|0.7",
                  "医療法人財団Ｄ|COMPANY|kabushiki_1|0.7", "医療法人Ｅ|COMPANY|kabushiki_1|0.7",
                  "学校法人Ｆ学園|COMPANY|kabushiki_1|0.7", "社会福祉法人Ｇ会|COMPANY|kabushiki_1|0.7",
                  "特定非営利活動法人Ｈ|COMPANY|kabushiki_1|0.7"}},
        FastCase{"legal_form_signs",
                 "㈱サンプル、(有)サンプル工務店、（有）Ｊ、㈲Ｋ",
                 {"㈱サンプル|COMPANY|abbr|0.65", "(有)サンプル工務店|COMPANY|abbr|0.65",
                  "（有）Ｊ|COMPANY|abbr|0.65", "㈲Ｋ|COMPANY|abbr|0.65"}},
        FastCase{"international_and_blank_parted_phones",
                 "+81-3-6427-1180、+81 90 6621 0835、+81(0)3-6427-1181、(03) 6427-1182、03 3712 4581、"
                 "０３　３７１２　４５８２",
                 {"+81-3-6427-1180|PHONE|phone_regex|0.85", "+81 90 6621 0835|PHONE|phone_regex|0.85",
                  "+81(0)3-6427-1181|PHONE|phone_regex|0.85",
                  "(03) 6427-1182|PHONE|phone_regex|0.85", "03 3712 4581|PHONE|phone_regex|0.85",
                  "０３　３７１２　４５８２|PHONE|phone_regex|0.85"}},
        FastCase{"money_with_full_width_commas_and_units",
                 "金１，５００，０００円、1億円、1億2,000万円、3億円、3億5千万円、5千万円",
                 {"１，５００，０００円|MONEY|money_amount|0.85", "1億円|MONEY|money_amount|0.85",
                  "1億2,000万円|MONEY|money_amount|0.85", "3億円|MONEY|money_amount|0.85",
                  "3億5千万円|MONEY|money_amount|0.85", "5千万円|MONEY|money_amount|0.85"}},
        // A dotted era date is a date, not an identifier of a capital letter and digits.
        FastCase{"dotted_era_dates",
                 "R7.4.28、S51.8.2、令和7.4.28、S51、S５１．８．２",
                 {"R7.4.28|DATE|wareki|0.75", "S51.8.2|DATE|wareki|0.75",
                  "令和7.4.28|DATE|wareki|0.75", "S51|ID|compact_id|0.8",
                  "S５１．８．２|DATE|wareki|0.75"}},
        FastCase{"insurance_and_twelve_digit_numbers",
                 "1111 2222 3333、1111-2222-3334、111122223335、1234-567890、5013-274816-3、"
                 "12345678901、１１１１　２２２２　３３３６",
                 {"1111 2222 3333|ID|twelve_digit_id|0.85", "1111-2222-3334|ID|twelve_digit_id|0.85",
                  "111122223335|ID|twelve_digit_id|0.85", "1234-567890|ID|insurance_number|0.85",
                  "5013-274816-3|ID|insurance_number|0.85",
                  "１１１１　２２２２　３３３６|ID|twelve_digit_id|0.85"}},
        // Digit groups may be parted by the full-width hyphen, the minus sign or the Unicode
        // hyphen, and the digits may be full-width.
        FastCase{"postal_full_width_hyphen", "〒100－0005", {"100－0005|ID|jp_postal|0.95"}},
        FastCase{"phones_with_other_hyphens",
                 "０３－１２３４－５６７８、06−6345−7890、092‐711‐4321、0120－987－654",
                 {"０３－１２３４－５６７８|PHONE|phone_regex|0.85",
                  "06−6345−7890|PHONE|phone_regex|0.85", "092‐711‐4321|PHONE|phone_regex|0.85",
                  "711‐4321|ID|jp_postal|0.95", "0120－987－654|PHONE|phone_regex|0.85"}},
        FastCase{"ymd_full_width_hyphen", "2025－05－31まで", {"2025－05－31|DATE|ymd|0.8"}},
        // The area code or the exchange in brackets, ASCII or full-width.
        FastCase{"phones_with_brackets",
                 "03(3214)5678 ０３（５６７８）１２３４",
                 {"03(3214)5678|PHONE|phone_regex|0.85",
                  "０３（５６７８）１２３４|PHONE|phone_regex|0.85"}},
        FastCase{"phone_area_code_in_brackets",
                 "（045）123-4567",
                 {"（045）123-4567|PHONE|phone_regex|0.85", "123-4567|ID|jp_postal|0.95"}},
        FastCase{"brackets_without_a_number", "第(1)条(03)", {}},
        // Company white space is horizontal only: no match reaches into the next line.
        // A name after its label at the line end is a person's, as a signature block writes it.
        FastCase{"company_before_a_line_break",
                 "北辰システム株式会社\n　　代表取締役　木下",
                 {"北辰システム株式会社|COMPANY|kabushiki_2|0.7",
                  "木下|PERSON|person_after_label|0.86"}},
        FastCase{"company_name_after_blanks",
                 "株式会社\u3000ＡＢＣ",
                 {"株式会社\u3000ＡＢＣ|COMPANY|kabushiki_1|0.7"}},
        // An address ends with its street part (and a building with its floor): the words after
        // it stay, and an era's 都 or 道 inside a word begins no address.
        FastCase{"address_ends_at_its_street_part",
                 "千葉県船橋市本町四丁目1番9号所在の建物）に、東京都千代田区丸の内１－１－１　丸の内ビル５階、"
                 "大阪府大阪市北区梅田2-4-9にて",
                 {"千葉県船橋市本町四丁目1番9号|ADDRESS|addr_hint|0.55",
                  "東京都千代田区丸の内１－１－１　丸の内ビル５階|ADDRESS|addr_hint|0.55",
                  "大阪府大阪市北区梅田2-4-9|ADDRESS|addr_hint|0.55"}},
        FastCase{"no_address_without_a_prefecture_and_municipality",
                 "作業の都度、作業区分ごとに、東京都知事(3)第91234号、北海道産の品",
                 {}},
        // A name's kanji include 々, the compatibility and the extension ideographs.
        FastCase{"name_line_with_other_kanji",
                 "佐々木　健\n山﨑　𠮷男\n\t 名称\t所在地",
                 {"佐々木　健|PERSON|jp_name_line_with_space|0.86",
                  "山﨑　𠮷男|PERSON|jp_name_line_with_space|0.86"}},
        FastCase{"names_after_their_labels",
                 "氏名\t桐生　美咲\n連帯保証人\t大曽根　勝\n立会人　氷室　和真　印\n代表取締役：真柴遼一\n"
                 "保証人は、署名の上",
                 {"桐生　美咲|PERSON|person_after_label|0.86",
                  "大曽根　勝|PERSON|person_after_label|0.86",
                  "氷室　和真|PERSON|person_after_label|0.86",
                  "真柴遼一|PERSON|person_after_label|0.86"}},
        // A company span is its legal form and its name: it ends before a conjunction, a particle
        // with running text after it and the words that say how it is meant, and begins after a
        // role word.
        FastCase{"company_names_between_conjunctions",
                 "ミカゲ物産株式会社及びミカゲ債権回収株式会社と、株式会社アオイおよび株式会社ハルカ、"
                 "合同会社ミナトまたは合同会社コダマ",
                 {"ミカゲ物産株式会社|COMPANY|kabushiki_2|0.7",
                  "ミカゲ債権回収株式会社|COMPANY|kabushiki_2|0.7",
                  "株式会社アオイ|COMPANY|kabushiki_1|0.7", "株式会社ハルカ|COMPANY|kabushiki_1|0.7",
                  "合同会社ミナト|COMPANY|kabushiki_1|0.7", "合同会社コダマ|COMPANY|kabushiki_1|0.7"}},
        FastCase{"company_names_after_roles_and_before_words_of_the_sentence",
                 "貸主株式会社ミカゲ商事、借主有限会社ツバキ工房、(有)コハク印刷のいずれか、"
                 "㈲ツバキ工房名義、株式会社ナギサ設計事務所所属の者",
                 {"株式会社ミカゲ商事|COMPANY|kabushiki_1|0.7",
                  "有限会社ツバキ工房|COMPANY|kabushiki_1|0.7", "(有)コハク印刷|COMPANY|abbr|0.65",
                  "㈲ツバキ工房|COMPANY|abbr|0.65",
                  "株式会社ナギサ設計事務所|COMPANY|kabushiki_1|0.7"}},
        FastCase{"professional_corporations",
                 "弁護士法人ミナミ総合法律事務所、あずさ監査法人、地方独立行政法人ヒノキ病院機構",
                 {"弁護士法人ミナミ総合法律事務所|COMPANY|kabushiki_1|0.7",
                  "あずさ監査法人|COMPANY|kabushiki_2|0.7",
                  "地方独立行政法人ヒノキ病院機構|COMPANY|kabushiki_1|0.7"}},
        FastCase{"full_width_dotted_era_date", "令和９．３．３１まで", {"令和９．３．３１|DATE|wareki|0.75"}},
        // An era date takes the month and day after its year.
        FastCase{"wareki_with_month_and_day",
                 "平成2年8月20日生、令和６年５月分、R6年7月1日",
                 {"平成2年8月20日|DATE|wareki|0.75", "令和６年５月|DATE|wareki|0.75",
                  "R6年7月1日|DATE|wareki|0.75"}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(FastAnalyzerTest, SortsByStartLongerFirstAndReportsCodePointOffsets) {
    const auto found = FastRegexAnalyzer().analyze(QStringLiteral("🔰東京都千代田区丸の内1-1-1"));
    ASSERT_FALSE(found.empty());
    EXPECT_EQ(found.front().entity_type, QStringLiteral("ADDRESS"));
    EXPECT_EQ(found.front().start, 1);
    EXPECT_EQ(found.front().end, 16);
    for (size_t i = 1; i < found.size(); ++i) EXPECT_LE(found[i - 1].start, found[i].start);
}

TEST(RecognizersTest, ElevenRecognizersCarryTheTablePatterns) {
    const auto all = make_pattern_recognizers();
    QStringList types;
    int patterns = 0;
    for (const auto& r : all) {
        types << r->entity_type();
        EXPECT_EQ(r->name(), PatternRecognizer::kDefaultName);
        EXPECT_EQ(r->language(), QStringLiteral("ja"));
        for (const Pattern& p : r->patterns()) {
            EXPECT_EQ(p.regex, default_pattern(p.name).regex);
            ++patterns;
        }
    }
    EXPECT_EQ(types.join(u','), QStringLiteral("EMAIL,PHONE,ID,ID,PERSON,ID,MONEY,DATE,ADDRESS,"
                                               "COMPANY,PARTIES"));
    EXPECT_EQ(patterns, static_cast<int>(default_patterns().size()));
    // The same matching rules as the fast analyzer.
    const auto found = make_phone_recognizer()->analyze(CodeText(QStringLiteral("🔰03-1234-5678")), {});
    ASSERT_EQ(found.size(), 1u);
    EXPECT_EQ(found[0].start, 1);
    EXPECT_EQ(found[0].end, 13);
}

TEST(AnalyzerTest, APersonFoundOnceIsFoundWhereverTheNameStandsAgain) {
    auto registry = std::make_shared<RecognizerRegistry>();
    registry->add_recognizer(make_person_name_recognizer());
    const Analyzer analyzer(registry, nullptr);
    const QString text = QStringLiteral("部長の松本（担当：松本）。松本市の松本と木村");
    QStringList found;
    for (const RecognizerResult& r : analyzer.analyze(text, QStringLiteral("ja"), {}))
        found << QStringLiteral("%1@%2|%3")
                     .arg(text.mid(r.start, r.end - r.start))
                     .arg(r.start)
                     .arg(r.score);
    found.sort();
    // Found by two patterns at 9; the better score stands for the name elsewhere.
    EXPECT_EQ(found, (QStringList{"松本@13|0.82", "松本@17|0.82", "松本@3|0.82", "松本@9|0.8",
                                  "松本@9|0.82"}));
    // A name on the allow list is found nowhere.
    EXPECT_TRUE(analyzer.analyze(text, QStringLiteral("ja"), {QStringLiteral("松本")}).empty());
}

// The language model's person spans grow to the whole name they stand in: a run of one to three
// kanji on either side, a blank between at most, unless the run is a title, a label, a role, a
// department or the start of a conjunction.
class OneSpanEngine : public NlpEngine {
  public:
    explicit OneSpanEngine(QString name) : name_(std::move(name)) {}
    std::vector<RecognizerResult> entities(const CodeText& text) const override {
        const qsizetype at = text.str().indexOf(name_);
        if (at < 0) return {};
        const int start = text.to_cp(static_cast<int>(at));
        const int end = text.to_cp(static_cast<int>(at + name_.size()));
        return {RecognizerResult{start, end, QStringLiteral("PERSON"), 0.7, QStringLiteral("fake")}};
    }

  private:
    QString name_;
};

TEST(AnalyzerTest, APersonTheModelFindsGrowsToTheWholeName) {
    const struct {
        const char* text;
        const char* found;     // what the model reads as the person
        const char* expected;  // the person's span after growing
    } cases[] = {
        {"真柴遼一は", "真柴遼", "真柴遼一"},              // the given name's last kanji
        {"立会人の氷室　和真が", "和真", "氷室　和真"},    // the surname before a blank
        {"山﨑里奈様", "里奈", "山﨑里奈"},                 // a compatibility ideograph, an honorific
        {"佐々木健一本人", "健一", "佐々木健一"},          // 々 is a kanji; 本人 is no part
        {"営業部長　鬼頭健太", "鬼頭健太", "鬼頭健太"},    // a title before the name
        {"人事部　清水恵", "清水恵", "清水恵"},            // a department before the name
        {"真柴遼一及び大曽根", "真柴遼", "真柴遼一"},      // a conjunction after the name
        {"代表取締役社長山田", "山田", "山田"},            // a longer run stays as it is
        {"甲　山田太郎", "山田太郎", "山田太郎"},          // a role word
    };
    for (const auto& c : cases) {
        auto registry = std::make_shared<RecognizerRegistry>();
        const Analyzer analyzer(registry,
                                std::make_shared<OneSpanEngine>(QString::fromUtf8(c.found)));
        const CodeText text{QString::fromUtf8(c.text)};
        const auto found = analyzer.analyze(text.str(), QStringLiteral("ja"), {});
        ASSERT_EQ(found.size(), 1u) << c.text;
        EXPECT_EQ(text.mid(found[0].start, found[0].end), QString::fromUtf8(c.expected)) << c.text;
    }
}

// How MeCab's tokens become persons: text -> the person spans, in order.
TEST(MecabEngineTest, NamePartsMakeOnePerson) {
    if (!mecab_available()) GTEST_SKIP() << "built without MeCab";
    QTemporaryDir logs;
    ModelSearch search = ModelSearch::from_build();
    search.env_dicdir.reset();
    search.log_dir = logs.path();
    const auto mecab = open_mecab_engine(resolve_model(search));
    const struct {
        const char* name;
        const char* text;
        std::vector<const char*> persons;
    } cases[] = {
        {"ideographic_space_between", "代表社員　佐藤　花子", {"佐藤　花子"}},
        {"surname_read_as_a_place", "営業部　岡田　修｜", {"岡田　修"}},
        {"surname_read_as_an_organisation", "人事部　清水　恵｜", {"清水　恵"}},
        {"given_name_not_in_the_dictionary", "中村　健一\t甲", {"中村　健一"}},
        {"no_given_name_of_more_than_three", "山田　代表取締役", {"山田"}},
        {"a_tab_parts_table_cells", "佐藤\t花子", {"佐藤", "花子"}},
        // The kanji right before a given name, three at most, are its surname.
        {"surname_not_read_as_a_name", "無限責任社員　湊　正之", {"湊　正之"}},
        {"surname_not_read_as_a_name_without_a_blank", "保証人の湊正之が", {"湊正之"}},
        {"a_title_is_no_surname", "乙の会長正之は", {"正之"}},
    };
    for (const auto& c : cases) {
        const CodeText text(QString::fromUtf8(c.text));
        QStringList got, want;
        for (const RecognizerResult& r : mecab->entities(text)) {
            if (r.entity_type == u"PERSON")
                got << text.mid(r.start, r.end);
            else
                ADD_FAILURE() << c.name << ": " << r.entity_type << " " << text.mid(r.start, r.end);
        }
        for (const char* p : c.persons) want << QString::fromUtf8(p);
        EXPECT_EQ(got, want) << c.name;
    }
}

QStringList dict_hits(const DictRecognizer& r, const QString& text) {
    QStringList out;
    const CodeText ct(text);
    for (const auto& h : r.analyze(ct, {})) out << ct.mid(h.start, h.end);
    return out;
}

TEST(DictRecognizerTest, BoundariesAndLongestTermFirst) {
    EngineDir dir;
    write_file(dir.dict(QStringLiteral("custom_companies.txt")),
               "\xEF\xBB\xBF# companies\n\n  テスト商事  \nテスト\n");
    write_file(dir.dict(QStringLiteral("custom_keywords.txt")), "秘密\n");
    const auto recognizers = build_custom_dict_recognizers(dir.base() + "/resources/dict");
    ASSERT_EQ(recognizers.size(), 2u);
    const DictRecognizer& company = *recognizers[0];
    const DictRecognizer& keyword = *recognizers[1];
    EXPECT_EQ(company.name(), QStringLiteral("CUSTOM_COMPANY_DICT"));
    EXPECT_EQ(company.patterns().front().name, QStringLiteral("dict_COMPANY"));
    EXPECT_EQ(company.patterns().front().score, 0.995);
    EXPECT_EQ(company.terms(), (QStringList{QStringLiteral("テスト商事"), QStringLiteral("テスト")}));
    EXPECT_EQ(dict_hits(company, QStringLiteral("、テスト商事、")), QStringList{"テスト商事"});
    EXPECT_TRUE(dict_hits(company, QStringLiteral("テスト商事は")).isEmpty());
    EXPECT_EQ(keyword.entity_type(), QStringLiteral("KEYWORD"));
    EXPECT_EQ(dict_hits(keyword, QStringLiteral("極秘密文書")), QStringList{"秘密"});
}

// The trie must find what the alternation of the terms, longest first, finds.
TEST(DictRecognizerTest, TrieAgreesWithTheAlternation) {
    const QStringList terms{"ab", "abc", "b", "bc", "c", "甲乙", "乙", "🔰x"};
    const QString alphabet = QStringLiteral("abc甲乙 、🔰x_");
    QRandomGenerator rng(7);
    for (bool boundaries : {true, false}) {
        const DictRecognizer trie(QStringLiteral("COMPANY"), terms, 0.9, {}, boundaries);
        const URegex alternation(dict_expression(trie.terms(), boundaries));
        for (int round = 0; round < 300; ++round) {
            QString text;
            const int len = rng.bounded(1, 14);
            for (int i = 0; i < len; ++i) {
                const int k = rng.bounded(alphabet.size());
                text.append(alphabet.at(k));
                if (alphabet.at(k).isHighSurrogate()) text.append(alphabet.at(k + 1));
            }
            const CodeText ct(text);
            std::vector<std::pair<int, int>> want, got;
            for (const auto& m : alternation.find_all(ct)) want.emplace_back(m.start, m.end);
            for (const auto& h : trie.analyze(ct, {})) got.emplace_back(h.start, h.end);
            ASSERT_EQ(got, want) << text << (boundaries ? " with boundaries" : " without");
        }
    }
}

TEST(DictRecognizerTest, FilesWithoutTermsAndTheTermCap) {
    EngineDir dir;
    const QString path = dir.dict(QStringLiteral("custom_companies.txt"));
    write_file(path, "# only\n  # comments\n\n");
    EXPECT_EQ(make_dict_recognizer(QStringLiteral("COMPANY"), path), nullptr);
    EXPECT_EQ(make_dict_recognizer(QStringLiteral("COMPANY"), dir.dict("missing.txt")), nullptr);
    EXPECT_TRUE(build_custom_dict_recognizers(dir.base() + "/no_such_folder").empty());
    QByteArray many;
    for (int i = 0; i < kMaxDictTerms + 5; ++i) many += "社" + QByteArray::number(i) + "\n";
    write_file(path, many);
    const auto r = make_dict_recognizer(QStringLiteral("COMPANY"), path);
    ASSERT_NE(r, nullptr);
    EXPECT_EQ(r->terms().size(), kMaxDictTerms);
    EXPECT_FALSE(r->terms().contains(QStringLiteral("社50000")));
    // A folder where a list should be is a read error, not an empty list.
    EXPECT_THROW(load_list(dir.base() + "/resources"), util::Error);
}

struct AddressCase {
    const char* name;
    const char* text;
    const char* granularity;
    std::vector<const char*> municipalities;
    const char* expected;
};
void PrintTo(const AddressCase& c, std::ostream* os) { *os << c.name; }
class AddressRulesTest : public ::testing::TestWithParam<AddressCase> {};

TEST_P(AddressRulesTest, Coarsens) {
    const AddressCase& c = GetParam();
    QStringList munis;
    for (const char* m : c.municipalities) munis << QString::fromUtf8(m);
    EXPECT_EQ(mask_address_granular(QString::fromUtf8(c.text), QString::fromUtf8(c.granularity),
                                    {}, munis),
              QString::fromUtf8(c.expected));
}

INSTANTIATE_TEST_SUITE_P(
    Cases, AddressRulesTest,
    ::testing::Values(
        AddressCase{"until_pref", "大阪府大阪市北区梅田1-1", "UNTIL_PREF", {}, "大阪府"},
        AddressCase{"until_city", "大阪府大阪市北区梅田1-1", "UNTIL_CITY", {}, "大阪府大阪市"},
        AddressCase{"other_value_as_city", "大阪府大阪市北区梅田1-1", "CITY", {}, "大阪府大阪市"},
        AddressCase{"three_chars_before_ken", "神奈川県横浜市中区", "UNTIL_CITY", {}, "[ADDRESS]"},
        AddressCase{"full_mask", "どこか", "FULL_MASK", {}, "[ADDRESS]"},
        AddressCase{"blank_stays", "   ", "FULL_MASK", {}, ""},
        AddressCase{"first_fit_wins",
                    "北海道札幌市中央区北1条",
                    "UNTIL_CITY",
                    {"北海道札幌市", "北海道札幌市中央区"},
                    "北海道札幌市"},
        AddressCase{"no_city", "東京都のどこか", "UNTIL_CITY", {}, "東京都"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(AddressRulesTest, PrefectureListComesBeforeTheExpression) {
    const QStringList prefs{QStringLiteral("神奈川県")};
    EXPECT_EQ(mask_address_granular(QStringLiteral("神奈川県横浜市中区"), QStringLiteral("UNTIL_CITY"),
                                    prefs, {}),
              QStringLiteral("神奈川県横浜市"));
    // An entry that does not begin with the prefecture found serves no address.
    EXPECT_EQ(mask_address_granular(QStringLiteral("東京都府中市1-1"), QStringLiteral("UNTIL_CITY"),
                                    {QStringLiteral("東京都")}, {QStringLiteral("東京")}),
              QStringLiteral("東京都府中市"));
    EXPECT_EQ(longest_prefix_match(QStringLiteral("東京都"), {}), QString());
}

TEST(DateRulesTest, Coarsens) {
    const struct {
        const char* text;
        const char* mode;
        const char* expected;
    } cases[] = {
        {"2024/04/01", "YEAR", "2024年"}, {"2024/04/01", "YM", "2024年4月"},
        {"平成元年5月", "YEAR", "平成元年"}, {"R 6 年", "YEAR", "R6年"},
        {"4月1日", "YEAR", "[DATE]"},       {"2024/04/01", "FULL_MASK", "[DATE]"},
        {"2024/04/01", "DAY", "[DATE]"},    {"令和6年4月1日", "YM", "令和6年"},
        {"2025－05－31", "YEAR", "2025年"},   {"2025−05−31", "YM", "2025年5月"},
        {"平成2年8月20日", "YEAR", "平成2年"}, {"R7.4.28", "YEAR", "R7年"},
        {"令和９．３．３１", "YEAR", "令和９年"},
        {"令和7.4.28", "YM", "令和7年"},     {"S51.8.2", "YEAR", "S51年"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(date_granular(QString::fromUtf8(c.text), QString::fromUtf8(c.mode)),
                  QString::fromUtf8(c.expected))
            << c.text << " " << c.mode;
}

TEST(TextRulesTest, MoneyContextAndAllowlist) {
    EXPECT_TRUE(has_money_context(QStringLiteral("合計 1,000"), 3, 8));
    EXPECT_FALSE(has_money_context(QStringLiteral("番号 1,000"), 3, 8));
    // The window is twelve code points on either side.
    const QString far = QStringLiteral("報酬") + QString(12, u'x') + QStringLiteral("1,000");
    EXPECT_FALSE(has_money_context(far, 14, 19));
    EXPECT_TRUE(has_money_context(far, 14, 19, 14));
    EXPECT_TRUE(in_list(QStringLiteral("ＡＢＣ"), {QStringLiteral("ABC")}));
    EXPECT_TRUE(in_list(QStringLiteral("株式会社　ＡＢＣ"), {QStringLiteral("株式会社 ABC")}));
    EXPECT_FALSE(in_list(QStringLiteral("   "), {QStringLiteral(" ")}));
    EXPECT_FALSE(in_list(QStringLiteral("ABD"), {QStringLiteral("ABC")}));
}

}  // namespace
}  // namespace varrow::review
