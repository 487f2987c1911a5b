// Evaluations per second of the risk gateway over the shipped rule file: with the parsed rule
// file reused (the normal case) and with the file parsed for every evaluation. Then the cost of
// reading a condition wrapped in many parentheses, which must grow linearly with the text.
// Usage: bench_gateway_evaluation [runs] [warm]
#include <QCoreApplication>
#include <QElapsedTimer>
#include <algorithm>
#include <cstdio>

#include "engine/layer3_rules/gateway_runtime.h"
#include "engine/layer3_rules/rule_file.h"
#include "engine/layer3_rules/tag_condition.h"
#include "util/json_text.h"

using namespace varrow::engine;
using varrow::util::Json;

namespace {

Json sample_answers() {
    return build_gateway_answers(
        "service", "client",
        Json::parse(R"({"template_owner": "theirs", "counterparty_power": "they_stronger",
            "signing_urgency": "within_3_business_days", "deal_value_band": "ge_30m",
            "unknown_exists": "yes"})"),
        Json::parse(R"({"service_subcontracting": "yes", "service_system_access": "yes",
            "service_data_handling": "unknown"})"));
}

double per_second(int runs, bool parse_each_time, const Json& answers) {
    QElapsedTimer timer;
    timer.start();
    for (int n = 0; n < runs; ++n) {
        if (parse_each_time) clear_rule_file_cache();
        const Json r = evaluate_gateway_answers(answers);
        if (r["score"].is_null()) {
            std::fprintf(stderr, "evaluation failed\n");
            return 0;
        }
    }
    const double secs = static_cast<double>(timer.nsecsElapsed()) / 1e9;
    return runs / secs;
}

// Seconds to compile a comparison wrapped in `layers` pairs of parentheses (best of 5).
double wrapped_compile_seconds(int layers) {
    const QString text = QString(layers, u'(') + "x == '1'" + QString(layers, u')');
    double best = 1e9;
    for (int n = 0; n < 5; ++n) {
        QElapsedTimer timer;
        timer.start();
        const CompiledCondition c = compile_condition(text);
        best = std::min(best, static_cast<double>(timer.nsecsElapsed()) / 1e9);
        if (c.valid()) std::fprintf(stderr, "a condition beyond the nesting limit was accepted\n");
    }
    return best;
}

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    const int runs = argc > 1 ? std::atoi(argv[1]) : 2000;
    const Json answers = sample_answers();
    std::printf("rule file: %s\n", default_rules_path().toUtf8().constData());
    per_second(50, false, answers);  // warm up
    std::printf("warm cache:        %10.0f evaluations/s\n", per_second(runs, false, answers));
    if (argc > 2 && qstrcmp(argv[2], "warm") == 0) return 0;  // profiling the warm path alone
    std::printf("parse every time:  %10.0f evaluations/s\n", per_second(runs, true, answers));

    // Ten times the text should cost about ten times as much; a quadratic read costs 100 times.
    const double small = wrapped_compile_seconds(10000);
    const double large = wrapped_compile_seconds(100000);
    std::printf("condition in 10000 parentheses:   %8.3f ms\n", small * 1e3);
    std::printf("condition in 100000 parentheses:  %8.3f ms\n", large * 1e3);
    std::printf("ratio 100000 / 10000 parentheses  %6.2f  (target <= 20)\n", large / small);
    return 0;
}
