// Evaluations per second of the risk gateway over the shipped rule file: with the parsed rule
// file reused (the normal case) and with the file parsed for every evaluation.
// Usage: bench_gateway_evaluation [runs] [warm]
#include <QCoreApplication>
#include <QElapsedTimer>
#include <cstdio>

#include "engine/layer3_rules/gateway_runtime.h"
#include "engine/layer3_rules/rule_file.h"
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
    return 0;
}
