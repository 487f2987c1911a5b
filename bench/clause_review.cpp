// Clause splitting and the clause-by-clause review of a generated contract of 600 clauses
// (about 300,000 characters). The splitting baseline, measured in the same run, is one bare
// global-match pass of the split pattern over the same text; the review, against an in-process
// transport that answers at once, is shown per clause and against masking every clause once
// with one masking service (the review builds a fresh gateway, service and engine per clause).
// Usage: bench_clause_review [runs]
#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QLoggingCategory>
#include <QRegularExpression>
#include <algorithm>
#include <cstdio>
#include <vector>

#include "bench_timing.h"
#include "review/layer4_reasoning/contract_review_agent.h"

using namespace varrow::review;

namespace {

QString contract_text() {
    const QStringList surnames{"山田", "佐藤", "鈴木", "高橋", "田中", "伊藤", "渡辺", "中村"};
    QString text = QStringLiteral(
        "業務委託契約書\n株式会社ＡＢＣ商事（以下「甲」という。）と株式会社ＤＥＦ（以下「乙」という。）は、"
        "次のとおり契約を締結する。\n");
    for (int n = 1; n <= 600; ++n) {
        QString clause = QStringLiteral("第%1条（業務の内容その%1）\n").arg(n);
        clause += QStringLiteral("甲は乙に対し、本契約に基づく業務を委託し、乙はこれを受託する。委託料は金%1円とする。"
                                 "連絡窓口 担当：%2 電話 03-%3-%4。\n")
                      .arg(100000 + n * 37)
                      .arg(surnames[n % surnames.size()])
                      .arg(1000 + n % 9000)
                      .arg(5000 + n % 5000);
        while (clause.size() < 499)
            clause += QStringLiteral("乙は、本契約の履行に関して知り得た甲の秘密情報を第三者に開示してはならない。");
        text += clause.left(499) + u'\n';
    }
    return text;
}

// Answers every clause at once with the same usable object.
class InstantTransport : public ChatTransport {
  public:
    QString complete(const ChatRequest&) override {
        return QStringLiteral("{\"severity\": \"LOW\", \"reasoning\": \"軽微\", \"risk_flag\": \"\"}");
    }
};

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    // The pipeline's per-clause log lines would dominate the figures.
    QLoggingCategory::setFilterRules(QStringLiteral("review.*=false\n"));
    const int runs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 5;
    const QString text = contract_text();
    std::printf("text: %lld characters\n", static_cast<long long>(text.size()));

    const QRegularExpression bare(
        QStringLiteral(R"((?=(?:第\s*\d+\s*条|Article\s+\d+|Section\s+\d+)))"),
        QRegularExpression::CaseInsensitiveOption | QRegularExpression::UseUnicodePropertiesOption);
    long long matches = 0;
    const double baseline = median_ms(runs, [&] {
        matches = 0;
        auto it = bare.globalMatch(text);
        while (it.hasNext()) {
            it.next();
            ++matches;
        }
    });
    std::printf("baseline (one global-match pass, %lld matches): %8.2f ms\n", matches, baseline);

    std::vector<Clause> clauses;
    const double split = median_ms(runs, [&] { clauses = ClauseSplitter().split(text); });
    std::printf("ClauseSplitter::split (%zu clauses):            %8.2f ms\n", clauses.size(), split);
    std::printf("ratio split/baseline  %.2f  (target <= 2)\n", split / baseline);

    // Masking every clause once with one service: what the per-clause review cannot beat.
    MaskingService one_service;
    const double masking = median_ms(1, [&] {
        for (const Clause& c : clauses) one_service.mask_text(c.text);
    });
    std::printf("masking every clause with one service:          %8.1f ms (%.2f ms per clause)\n",
                masking, masking / static_cast<double>(clauses.size()));

    qputenv("OPENAI_API_KEY", "bench-key-not-sent-anywhere");
    ContractReviewAgent agent({}, {}, [] {
        return std::make_unique<LLMGateway>(
            [](const QString&) { return std::make_unique<InstantTransport>(); });
    });
    size_t items = 0;
    const double review = median_ms(1, [&] { items = agent.review(text).clause_items.size(); });
    std::printf("review with an instant transport (%zu items):   %8.1f ms (%.2f ms per clause)\n", items,
                review, review / static_cast<double>(clauses.size()));
    std::printf("ratio review/masking_with_one_service  %.2f  (no target)\n", review / masking);
    return 0;
}
