#pragma once
// Wall times of a few runs of a piece of work, in milliseconds: their median, or the best run.
#include <QElapsedTimer>
#include <algorithm>
#include <cstdio>
#include <string>
#include <functional>
#include <utility>
#include <vector>

template <class F>
double median_ms(int runs, F&& f) {
    std::vector<double> ms;
    for (int i = 0; i < runs; ++i) {
        QElapsedTimer t;
        t.start();
        f();
        ms.push_back(static_cast<double>(t.nsecsElapsed()) / 1e6);
    }
    std::sort(ms.begin(), ms.end());
    return ms[ms.size() / 2];
}

// The fastest run; `untimed_after` (clean-up between runs) is left out of the time.
template <class F, class G = void (*)()>
double best_ms(int runs, F&& f, G&& untimed_after = [] {}) {
    double best = 1e18;
    for (int i = 0; i < runs; ++i) {
        QElapsedTimer t;
        t.start();
        f();
        best = std::min(best, static_cast<double>(t.nsecsElapsed()) / 1e6);
        untimed_after();
    }
    return best;
}

// The fastest run of each of two pieces of work, timed by turns, so a slow spell of the machine
// falls on both and not on one of them; `untimed_after` follows each run of the second.
template <class F, class G, class H = void (*)()>
std::pair<double, double> best_by_turns_ms(int runs, F&& first, G&& second, H&& untimed_after = [] {}) {
    double a = 1e18, b = 1e18;
    for (int i = 0; i < runs; ++i) {
        a = std::min(a, best_ms(1, first));
        b = std::min(b, best_ms(1, second, untimed_after));
    }
    return {a, b};
}

// The median wall time of each piece of work, the pieces run by turns.
inline std::vector<double> medians_by_turns_ms(int runs, const std::vector<std::function<void()>>& work) {
    std::vector<std::vector<double>> ms(work.size());
    for (int i = 0; i < runs; ++i)
        for (size_t w = 0; w < work.size(); ++w) ms[w].push_back(median_ms(1, work[w]));
    std::vector<double> out;
    for (auto& m : ms) {
        std::sort(m.begin(), m.end());
        out.push_back(m[m.size() / 2]);
    }
    return out;
}

// One target's line, as every benchmark prints it: `ratio <what>  <value>  (target <= <limit>)`.
inline void print_ratio(const std::string& what, double value, double limit) {
    std::printf("ratio %s  %.2f  (target <= %g)\n", what.c_str(), value, limit);
}
