// Masking a generated 200-page contract (about 300,000 characters). The baseline, measured in
// the same run by turns with the masking, is the bare global-match passes of the fast patterns
// over the same text. Then 50,000 characters of one script each (katakana, hiragana, kanji,
// Latin letters without blanks) against 50,000 characters of the contract, regex-only and with
// the analyzer: no script may cost more than three times the contract.
// Usage: bench_masking [runs]
#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <algorithm>
#include <cstdio>
#include <functional>
#include <vector>

#include "bench_timing.h"
#include "review/layer5_execution/masking_engine/analyzer_setup.h"
#include "review/layer5_execution/masking_engine/fast_regex.h"
#include "review/layer5_execution/masking_engine/masking_engine.h"
#include "review/layer5_execution/masking_engine/mecab_engine.h"

using namespace varrow::review;

namespace {

// Builds the text from a counter alone, with no random values, so each run of the program masks
// the same contract and figures can be compared.
QString contract_text() {
    const QStringList surnames{"山田", "佐藤", "鈴木", "高橋", "田中", "伊藤", "渡辺", "中村"};
    const QStringList given{"太郎", "花子", "一郎", "美咲", "健太", "陽子"};
    const QStringList places{"東京都千代田区丸の内1-1-1", "大阪府大阪市北区梅田2-4-9",
                             "神奈川県横浜市西区みなとみらい3-3", "北海道札幌市中央区北1条西2"};
    const QStringList companies{"株式会社ＡＢＣ商事", "合同会社みらい", "（株）テクノ", "東和物産株式会社"};
    QString text = QStringLiteral(
        "業務委託契約書\n株式会社ＡＢＣ商事（以下「甲」という。）と株式会社ＤＥＦ（以下「乙」という。）は、"
        "次のとおり契約を締結する。\n");
    int n = 0;
    // The length is tested only before a clause is added, so the text ends on a whole clause and
    // passes 300,000 characters by less than one clause.
    while (text.size() < 300000) {
        ++n;
        // The two lists have 8 and 6 entries, so the pairs repeat after 24 clauses. Clause 1 takes
        // index 1 of both and gives 佐藤花子.
        const QString name = surnames[n % surnames.size()] + given[n % given.size()];
        text += QStringLiteral("第%1条（業務の内容）\n").arg(n);
        // Clause 1 gets 100037 yen and the date 2025年2月2日. Days stay within 1 to 28, so the date
        // exists in every month.
        text += QStringLiteral("甲は乙に対し、本契約に基づく業務を委託し、乙はこれを受託する。"
                               "委託料は金%1円（税込）とし、%2年%3月%4日までに支払う。\n")
                    .arg(QString::number(100000 + n * 37))
                    .arg(2024 + n % 3)
                    .arg(1 + n % 12)
                    .arg(1 + n % 28);
        // The shift by 3 gives the contact another surname than the person in charge of the same
        // clause: 田中 beside 佐藤 in clause 1. Both number groups stay at four digits, here 1001 and
        // 5001.
        text += QStringLiteral("連絡窓口 担当：%1 電話 03-%2-%3 メール user%4@example.co.jp\n")
                    .arg(surnames[(n + 3) % surnames.size()])
                    .arg(1000 + n % 9000)
                    .arg(5000 + n % 5000)
                    .arg(n);
        // The three-string arg fills %1 to %3 in one pass and leaves %4 for the year, which runs
        // from 1 to 7.
        text += QStringLiteral("本件の責任者は%1とし、所在地は%2とする。再委託先は%3とする。"
                               "令和%4年度の報告書を提出する。\n")
                    .arg(name, places[n % places.size()], companies[n % companies.size()])
                    .arg(1 + n % 7);
        // Closing text without a name, number or place, so part of every clause is plain prose
        // that the patterns still have to scan.
        text += QStringLiteral("乙は、本契約の履行に関して知り得た甲の秘密情報を第三者に開示してはならない。"
                               "ただし、法令に基づく場合はこの限りでない。\n");
    }
    return text;
}

// `n` characters cycling through the code points [first, last].
QString one_script(char16_t first, char16_t last, int n) {
    QString out;
    out.reserve(n);
    // Wraps round at the end of the range. Katakana from 0x30A2 to 0x30F3 has 82 code points, so
    // character 82 is the first one again.
    for (int i = 0; i < n; ++i) out.append(QChar(static_cast<char16_t>(first + i % (last - first + 1))));
    return out;
}

// The name becomes part of the printed ratio's label. The work items refer to the text in place,
// so the vector holding these must stay unchanged while they run.
struct Script {
    const char* name;
    QString text;
};

// Each script's masking time against the contract's, by turns.
void script_ratios(int runs, const char* mode, MaskingEngine& engine, const QString& contract,
                   const std::vector<Script>& scripts) {
    // The contract goes first, so its time is ms[0] and script i is found at ms[i + 1].
    std::vector<std::function<void()>> work{[&] { engine.mask_text_with_report(contract); }};
    for (const Script& s : scripts)
        work.push_back([&engine, &s] { engine.mask_text_with_report(s.text); });
    const std::vector<double> ms = medians_by_turns_ms(runs, work);
    std::printf("%s, contract of %lld characters:   %8.1f ms\n", mode,
                static_cast<long long>(contract.size()), ms[0]);
    for (size_t i = 0; i < scripts.size(); ++i)
        std::printf("ratio %s_%s/contract  %.2f  (target <= 3)\n", scripts[i].name, mode,
                    ms[i + 1] / ms[0]);
}

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    // At least one run: an argument of 0, or one that is not a number and so reads as 0, becomes
    // 1.
    const int runs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 5;
    const QString text = contract_text();
    std::printf("text: %lld characters\n", static_cast<long long>(text.size()));

    // Baseline: the bare passes, compiled once.
    std::vector<QRegularExpression> bare;
    // One expression for each default pattern. The Unicode option widens classes such as \d to
    // full-width digits.
    for (const FastPattern& p : default_patterns())
        bare.emplace_back(URegex::translate(p.regex), QRegularExpression::UseUnicodePropertiesOption);
    long long matches = 0;
    const auto bare_passes = [&] {
        // Reset on each call, so the printed count is that of one round, not the sum over all
        // runs.
        matches = 0;
        for (const QRegularExpression& re : bare) {
            // The iterator searches as it advances, so it must be drained for the time to cover
            // the whole text.
            auto it = re.globalMatch(text);
            while (it.hasNext()) {
                it.next();
                ++matches;
            }
        }
    };

    // Holds the policy file and the logs for both engines. It is declared before them and so is
    // deleted after them.
    QTemporaryDir tmp;
    QDir(tmp.path()).mkpath(QStringLiteral("resources/dict"));
    const QString policy = tmp.filePath(QStringLiteral("resources/masking_policy.yaml"));
    {
        // The inner block closes the file, which writes out its buffer, before an engine is given
        // the path.
        QFile f(policy);
        if (!f.open(QIODevice::WriteOnly)) return 1;
        f.write("performance: {force_fast: false}\n");
    }
    // Throws instead of supplying an analyzer. The return type has to be spelled out, because a
    // lambda that returns nothing would be deduced as void and would not fit the factory type.
    const auto no_analyzer = [](const QString&) -> std::unique_ptr<TextAnalyzer> {
        throw std::runtime_error("regex-only");
    };
    MaskingEngine regex_only(policy, tmp.path(), {}, no_analyzer);
    size_t hits = 0;
    const auto regex_mask = [&] { hits = regex_only.mask_text_with_report(text).report.hits.size(); };

    // The MeCab side, when it is built and has a dictionary.
    std::shared_ptr<NlpEngine> mecab;
    // Stays null when MeCab cannot be used; the later steps test this pointer, and no_mecab keeps
    // the reason for the final message.
    std::unique_ptr<MaskingEngine> chunked;
    ModelSearch search = ModelSearch::from_build();
    search.log_dir = tmp.path();
    QString no_mecab;
    if (!mecab_available()) {
        no_mecab = QStringLiteral("MeCab not built");
    } else {
        try {
            // Opened directly as well, since the plain parse timed below needs an engine of its
            // own. If this throws, the masking engine is not built.
            mecab = open_mecab_engine(resolve_model(search));
            chunked = std::make_unique<MaskingEngine>(
                policy, tmp.path(), MaskingLog{},
                [&](const QString& d) -> std::unique_ptr<TextAnalyzer> { return build_analyzer(d, search); });
        } catch (const std::exception& e) {
            no_mecab = QStringLiteral("no MeCab dictionary (%1)").arg(QString::fromUtf8(e.what()));
        }
    }
    size_t chunked_hits = 0;
    // The order fixes the indices read below: 0 for the bare passes, 1 for regex-only, then 2 for
    // the plain parse and 3 for the MeCab masking, the last two present only together.
    std::vector<std::function<void()>> work = {bare_passes, regex_mask};
    if (chunked) {
        work.push_back([&] { mecab_parse_only(*mecab, text); });
        work.push_back([&] { chunked_hits = chunked->mask_text_with_report(text).report.hits.size(); });
    }
    // By turns, so a slow spell of the machine falls on every figure of a ratio alike.
    const std::vector<double> ms = medians_by_turns_ms(runs, work);
    const double baseline = ms[0], fast = ms[1];
    std::printf("baseline (%zu global-match passes, %lld matches): %8.1f ms\n", bare.size(), matches,
                baseline);
    std::printf("mask_text_with_report, regex-only (%zu hits):   %8.1f ms\n", hits, fast);
    std::printf("ratio regex_only/baseline  %.2f  (target <= 1.5)\n", fast / baseline);

    // Contract and scripts have the same length, so each ratio compares the cost of equal numbers
    // of characters.
    constexpr int kScriptLength = 50000;
    const QString contract = text.left(kScriptLength);
    const std::vector<Script> scripts{{"katakana", one_script(0x30A2, 0x30F3, kScriptLength)},
                                      {"hiragana", one_script(0x3042, 0x3093, kScriptLength)},
                                      {"kanji", one_script(0x4E00, 0x4FFF, kScriptLength)},
                                      {"latin", one_script(u'a', u'z', kScriptLength)}};
    script_ratios(runs, "regex_only", regex_only, contract, scripts);
    // The regex-only figures are already printed at this point. A missing MeCab ends the program
    // normally, and ms[2] and ms[3] exist only past this check.
    if (!chunked) {
        std::printf("%s: chunked mode not measured\n", qPrintable(no_mecab));
        return 0;
    }
    const double parse = ms[2], nlp = ms[3];
    std::printf("one plain MeCab parse:                      %8.1f ms\n", parse);
    std::printf("mask_text_with_report, chunked MeCab (%zu hits): %8.1f ms\n", chunked_hits, nlp);
    // The allowance is three baselines plus one parse. With a baseline of 100 ms and a parse of
    // 200 ms it is 500 ms, so a masking time of 450 ms prints 0.90.
    std::printf("ratio chunked/(3*baseline+mecab_parse)  %.2f  (target <= 1.0)\n",
                nlp / (3 * baseline + parse));
    script_ratios(runs, "analyzer", *chunked, contract, scripts);
    return 0;
}
