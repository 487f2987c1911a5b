// Comparing two saved 5,000-clause audit packs and hashing the result. The baseline, measured
// in the same run: parsing the two stored JSON texts.
// Usage: bench_audit_pack_compare [clauses]
#include <QCoreApplication>
#include <QElapsedTimer>
#include <cstdio>

#include "bench_timing.h"
#include "engine/layer5_execution/audit_pack_builder.h"
#include "engine/layer5_execution/audit_pack_diff.h"
#include "platform/desktop.h"

using namespace varrow;

namespace {

// A pack of n clauses; `shift` changes severities, actions and reasons of some of them and
// renames a few, so the comparison finds added, removed and changed clauses.
QString stored_pack(int n, int shift) {
    // The clauses are built from the index alone, so two calls with the same n differ only where
    // shift comes in, and the comparison finds the same differences on each run.
    util::Json clauses = util::Json::array();
    const char* sev[] = {"HIGH", "MEDIUM", "LOW", "NONE"};
    const char* act[] = {"open", "reviewing", "revise", "accepted", "pending"};
    for (int i = 0; i < n; ++i) {
        // A renamed clause has an id the other pack lacks, so c97 against n97 should count as one
        // removed and one added. With 5,000 clauses that concerns 52 of them, indexes 0, 97 and so
        // on up to 4947. A shift of 0 renames none.
        const bool renamed = shift && i % 97 == 0;
        util::Json reasons = util::Json::array();
        // In clauses whose index is a multiple of 7 the reason text moves with shift: clause 7
        // goes from number 7 to 8, and clause 21 wraps from 10 to 0.
        for (int r = 0; r < 3; ++r)
            reasons.push_back({{"rule_id", "R" + std::to_string(r)}, {"severity", sev[r]}, {"source", "llm"},
                               {"reason", "理由" + std::to_string((i + (i % 7 == 0 ? shift : 0)) % 11)},
                               {"evidence_span", "根拠"}});
        // Severity moves in every fifth clause and action in every third. With shift 1, clause 5
        // goes from MEDIUM to LOW and clause 3 from accepted to pending, while clause 1 stays the
        // same in both packs.
        clauses.push_back({{"clause_id", (renamed ? "n" : "c") + std::to_string(i)},
                           {"clause_title", "第" + std::to_string(i) + "条 見出し"},
                           {"severity", sev[(i + (i % 5 == 0 ? shift : 0)) % 4]},
                           {"reasoning", "判定の根拠"},
                           {"clause_text", std::string(120, 'x')},
                           {"reasons", reasons},
                           {"action_status", act[(i + (i % 3 == 0 ? shift : 0)) % 5]}});
    }
    // The ruleset version, the open count and the approval status also depend on shift, so the
    // packs differ outside their clauses too.
    util::Json pack = {{"audit_target", {{"review_log_id", 1}}},
                       {"review_execution", {{"ruleset_version", shift ? "2.0" : "1.0"}}},
                       {"clause_details", clauses},
                       {"selection_mode", "auto"},
                       {"action_summary", {{"open", 3 + shift}}},
                       {"approval_summary", {{"approval_status", shift ? "approved" : "conditional"}}},
                       {"generated_at", "2026-05-01T09:00:00"}};
    return engine::pack_json_text(pack);
}

}  // namespace

int main(int argc, char** argv) {
    platform::pin_local_time_zone();
    QCoreApplication app(argc, argv);
    const int n = argc > 1 ? std::max(1, atoi(argv[1])) : 5000;
    // Both texts are made before any clock starts, so building and serialising them is in neither
    // figure.
    const QString text_a = stored_pack(n, 0), text_b = stored_pack(n, 1);
    size_t sink = 0;
    const double base = best_ms(5, [&] {
        sink += util::json_parse(text_a).size() + util::json_parse(text_b).size();
    });
    // Parsed once more outside the timing: the second figure covers comparing and hashing only,
    // and the parse cost stays on the baseline's side.
    const util::Json a = util::json_parse(text_a), b = util::json_parse(text_b);
    const util::Json meta_a = {{"id", 1}}, meta_b = {{"id", 2}};
    // Declared outside the timed lambda so that the last run's result is still there for the
    // printout.
    util::Json diff;
    QString hash;
    const double ours = best_ms(5, [&] {
        diff = engine::compare_audit_packs(a, b, meta_a, meta_b);
        hash = engine::compute_diff_hash(diff);
    });
    // A reference into diff, so diff must not be reassigned while the counts are read.
    const util::Json& s = diff["summary"];
    std::printf("clauses %d  added %d  removed %d  changed %d  hash %s  (sink %zu)\n", n,
                s["clause_added"].get<int>(), s["clause_removed"].get<int>(), s["clause_changed"].get<int>(),
                qPrintable(hash.left(12)), sink);
    std::printf("baseline  parsing the two stored JSON texts  %.1f ms\n", base);
    std::printf("compare_audit_packs + compute_diff_hash  %.1f ms\n", ours);
    // Parsing in 40 ms and comparing in 80 ms would print 2.00. The value does not affect the exit
    // code.
    std::printf("ratio audit_pack_compare_and_hash  %.2f  (target <= 3)\n", ours / base);
    return 0;
}
