// Convertir against the walk it stands for: the literal single-step walk,
// kept here as the reference, on tables of rates and precisions.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "rational.h"

using tormel::Convertir;
using tormel::EOverflow;

namespace {

const double Nan = std::numeric_limits<double>::quiet_NaN();
const double Inf = std::numeric_limits<double>::infinity();

// What a walk ended with: a fraction, an overflow, or (for the budgeted
// walk) no end yet.
struct Outcome {
    enum Kind { Fraction, Overflow, Unfinished } kind = Unfinished;
    int32_t num = 0, den = 0;
    int64_t steps = 0;  // steps taken
};

bool operator==(const Outcome &a, const Outcome &b) {
    return a.kind == b.kind && (a.kind != Outcome::Fraction || (a.num == b.num && a.den == b.den));
}

std::ostream &operator<<(std::ostream &os, const Outcome &o) {
    if (o.kind == Outcome::Overflow) return os << "overflow";
    if (o.kind == Outcome::Unfinished) return os << "unfinished after " << o.steps << " steps";
    return os << o.num << "/" << o.den;
}

// The walk by single steps, literally, with terms past MaxTerm an overflow;
// gives up after Budget steps.
Outcome Walk(double Nb, double Precision, int32_t MaxTerm, int64_t Budget = INT64_MAX) {
    Outcome o;
    int32_t num = 0, den = 1;
    double c = 0.0;
    while (std::fabs(c - Nb) > Precision) {
        if (o.steps == Budget) return o;
        ++o.steps;
        int32_t &term = std::fabs(c) > std::fabs(Nb) ? den : num;
        if (term == MaxTerm) {
            o.kind = Outcome::Overflow;
            return o;
        }
        ++term;
        c = static_cast<double>(num) / den;
    }
    o.kind = Outcome::Fraction;
    o.num = num;
    o.den = den;
    return o;
}

Outcome Fast(double Nb, double Precision, int32_t MaxTerm = INT32_MAX) {
    Outcome o;
    try {
        const AVRational r = Convertir(Nb, Precision, MaxTerm);
        o.kind = Outcome::Fraction;
        o.num = r.num;
        o.den = r.den;
    } catch (const EOverflow &) {
        o.kind = Outcome::Overflow;
    }
    return o;
}

std::string Describe(double Nb, double Precision, int32_t MaxTerm) {
    std::ostringstream s;
    s.precision(17);
    s << "Nb=" << Nb << " Precision=" << Precision << " MaxTerm=" << MaxTerm;
    return s.str();
}

// Compares Convertir with the walk. A walk that runs out of Budget still
// checks something: Convertir must not name a fraction the walk would have
// reached within those steps (it reaches num/den after num + den - 1).
void ExpectWalk(double Nb, double Precision, int32_t MaxTerm = INT32_MAX, int64_t Budget = INT64_MAX) {
    SCOPED_TRACE(Describe(Nb, Precision, MaxTerm));
    const Outcome walk = Walk(Nb, Precision, MaxTerm, Budget);
    const Outcome fast = Fast(Nb, Precision, MaxTerm);
    if (walk.kind == Outcome::Unfinished) {
        if (fast.kind == Outcome::Fraction) {
            EXPECT_GT(int64_t{fast.num} + fast.den - 1, Budget) << fast;
        }
        return;
    }
    EXPECT_EQ(fast, walk);
}

Outcome Frac(int32_t num, int32_t den) {
    Outcome o;
    o.kind = Outcome::Fraction;
    o.num = num;
    o.den = den;
    return o;
}

Outcome Over() {
    Outcome o;
    o.kind = Outcome::Overflow;
    return o;
}

}  // namespace

// The rates hosts ask for, at the precision the library opens files with.
TEST(ConvertirTest, CommonRatesGiveTheWalksFractions) {
    struct Case {
        double rate;
        int32_t num, den;
    };
    const Case cases[] = {
        {25.0, 25, 1},           {30.0, 30, 1},          {12.5, 25, 2},          {29.97, 2997, 100},
        {23.976, 2997, 125},     {59.94, 2997, 50},      {30000.0 / 1001, 30000, 1001},
        {24000.0 / 1001, 24000, 1001},                   {60000.0 / 1001, 60000, 1001},
        {0.5, 1, 2},             {0.000002, 1, 333334},  {1.0, 1, 1},            {0.000001, 0, 1},
        {1e-300, 0, 1},          {2147483647.0, 2147483647, 1},                  {2147483646.0, 2147483646, 1},
        {1073741823.5, 2147483647, 2},                   {2147483646.9999995, 2147483647, 1},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(Describe(c.rate, 1e-6, INT32_MAX));
        EXPECT_EQ(Fast(c.rate, 1e-6), Frac(c.num, c.den));
        // The literal walk is cheap enough below a few million steps.
        if (int64_t{c.num} + c.den < 4000000) {
            EXPECT_EQ(Walk(c.rate, 1e-6, INT32_MAX), Frac(c.num, c.den));
        }
    }
}

// Inputs the walk never finishes and ends in an overflow, or does not start.
TEST(ConvertirTest, OutOfReachOverflowsAndNoWalkGivesZero) {
    struct Case {
        double rate, precision;
        Outcome expected;
    };
    const Case cases[] = {
        {2147483647.5, 1e-6, Over()},  // numerators run out at denominator 1
        {2147483648.0, 1e-6, Over()},
        {1073741824.5, 1e-6, Over()},  // 2147483649/2
        {1e300, 1e-6, Over()},
        {Inf, 1e-6, Over()},
        {-Inf, 1e-6, Over()},
        {-25.0, 1e-6, Over()},         // the walk only moves up
        {25.0, -1.0, Over()},          // nothing is close enough
        {0.0, -1.0, Over()},
        {0.1, 0.0, Frac(1, 10)},       // exact: the double nearest 1/10
        {Nan, 1e-6, Frac(0, 1)},
        {25.0, Nan, Frac(0, 1)},
        {25.0, Inf, Frac(0, 1)},
        {Inf, Inf, Frac(0, 1)},
        {0.0, 0.0, Frac(0, 1)},
        {-0.0, 0.0, Frac(0, 1)},
        {-0.5, 0.5, Frac(0, 1)},
        {25.0, 25.0, Frac(0, 1)},
        {25.0, 24.9, Frac(1, 1)},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(Describe(c.rate, c.precision, INT32_MAX));
        EXPECT_EQ(Fast(c.rate, c.precision), c.expected);
    }
}

// Precisions other than the library's, on rates whose walks are short.
TEST(ConvertirTest, MatchesTheWalkAtOtherPrecisions) {
    const double rates[] = {25.0,   29.97,  23.976, 59.94,   30000.0 / 1001, 24000.0 / 1001, 0.5, 1.0 / 3,
                            2.0 / 3, std::acos(-1.0), std::exp(1.0),    std::sqrt(2.0), 0.001, 0.0123, 7.5, 119.88, 1000.5};
    const double precisions[] = {0.5, 0.1, 1e-2, 1e-3, 1e-4, 1e-5, 1e-6, 1e-7, 1e-8, 0.0};
    for (double rate : rates)
        for (double precision : precisions) ExpectWalk(rate, precision, INT32_MAX, 20000000);
}

// Rates in the thousands to the millions, where the walk is long.
TEST(ConvertirTest, MatchesTheWalkOnLargeRates) {
    const double rates[] = {1234.5678, 99999.99, 123456.789, 1000000.5, 1234567.25, 3999999.999999};
    for (double rate : rates) ExpectWalk(rate, 1e-6, INT32_MAX, 20000000);
}

// Random rates and precisions over many magnitudes.
TEST(ConvertirTest, MatchesTheWalkOnRandomRates) {
    std::mt19937_64 gen(20240611);
    std::uniform_real_distribution<double> unit(1.0, 2.0);
    for (int i = 0; i < 3000; ++i) {
        const double rate = std::ldexp(unit(gen), static_cast<int>(gen() % 22) - 12);
        const double precision = i % 2 ? 1e-6 : std::ldexp(1.0, -static_cast<int>(gen() % 30));
        ExpectWalk(rate, precision, INT32_MAX, 200000);
    }
}

// With a small largest term the walk reaches its overflow quickly, so the
// boundary between answering and overflowing can be probed everywhere: rates
// near the limit, near fractions, just off them, and precisions that fall on
// a fraction's distance exactly.
TEST(ConvertirTest, MatchesTheWalkUpToASmallLargestTerm) {
    std::mt19937_64 gen(7);
    for (int i = 0; i < 40000; ++i) {
        const int32_t maxTerm = 1 + static_cast<int32_t>(gen() % 3000);
        const double a = static_cast<double>(gen() % (maxTerm + 2)) / static_cast<double>(1 + gen() % (maxTerm + 2));
        double rate;
        switch (i % 5) {
            case 0: rate = a; break;
            case 1: rate = std::nextafter(a, i % 2 ? Inf : 0.0); break;
            case 2: rate = std::uniform_real_distribution<double>(0.0, maxTerm * 1.1)(gen); break;
            case 3: rate = std::ldexp(1.0, -static_cast<int>(gen() % 16)) * 3; break;
            default: rate = maxTerm - std::ldexp(static_cast<double>(gen() % 4), -static_cast<int>(gen() % 24)); break;
        }
        double precision;
        switch (gen() % 4) {
            case 0: precision = 1e-6; break;
            case 1: precision = 0.0; break;
            case 2: precision = std::ldexp(1.0, -static_cast<int>(gen() % 50)); break;
            default: {
                // The distance to another fraction, or the double just below it.
                const double b = static_cast<double>(gen() % (maxTerm + 1)) / static_cast<double>(1 + gen() % maxTerm);
                precision = std::fabs(b - rate);
                if (gen() % 2) precision = std::nextafter(precision, 0.0);
            }
        }
        ExpectWalk(rate, precision, maxTerm);
    }
}
