// Rational arithmetic and frame-rate fitting.
#include <gtest/gtest.h>

#include <climits>
#include <cmath>

#include "rational.h"

using namespace tormel;

namespace {

bool Same(AVRational a, AVRational b) { return a.num == b.num && a.den == b.den; }

std::string Str(AVRational r) { return std::to_string(r.num) + "/" + std::to_string(r.den); }

#define EXPECT_Q(expected, actual) EXPECT_TRUE(Same(expected, actual)) << Str(actual) << " != " << Str(expected)

const AVRational kNtscList[] = {{24000, 1001}, {24, 1}, {25, 1}, {30000, 1001}, {30, 1}, {0, 0}};
const AVRational kTwoList[] = {{25, 1}, {30, 1}, {0, 0}};
const AVRational kEmptyList[] = {{0, 0}};

}  // namespace

TEST(Pgcd, Table) {
    // gcdSwapped is PGCD(b, a): the sign follows the argument that is not 0
    // when one of them is, so the order matters there.
    struct Row {
        int32_t a, b, gcd, gcdSwapped;
    } rows[] = {
        {0, -4, -4, 4},  {-4, 0, 4, -4},  {-12, 18, 6, 6},  {12, -18, 6, 6},  {0, 0, 0, 0},
        {7, 13, 1, 1},   {1001, 30000, 1, 1},   {INT_MAX, INT_MAX, INT_MAX, INT_MAX},
        {2997, 100, 1, 1},  {46, 69, 23, 23},
        // Quotients that sum to tens of thousands: fine with an iterative loop.
        {1, INT_MAX, 1, 1}, {299700000, 300000, 300000, 300000},
    };
    for (const Row &r : rows) {
        SCOPED_TRACE(std::to_string(r.a) + ", " + std::to_string(r.b));
        EXPECT_EQ(PGCD(r.a, r.b), r.gcd);
        EXPECT_EQ(PGCD(r.b, r.a), r.gcdSwapped) << "swapped";
    }
    // 0 first gives the other argument as it is; INT_MIN anywhere else has
    // no absolute value.
    EXPECT_EQ(PGCD(0, INT_MIN), INT_MIN);
    EXPECT_THROW(PGCD(INT_MIN, 0), EOverflow);
    EXPECT_THROW(PGCD(INT_MIN, 6), EOverflow);
    EXPECT_THROW(PGCD(6, INT_MIN), EOverflow);
}

TEST(RationalArithmetic, Table) {
    // The sum is the same both ways; swappedDifference is b - a, which is not
    // always -(a - b) written the same way: the signs stay where the
    // reduction leaves them.
    struct Row {
        AVRational a, b, sum, difference, swappedDifference;
    } rows[] = {
        {{1, 2}, {1, 3}, {5, 6}, {1, 6}, {-1, 6}},
        {{1, 2}, {1, 2}, {1, 1}, {0, 1}, {0, 1}},
        {{1, 0}, {1, 1}, {1, 0}, {1, 0}, {-1, 0}},
        {{1, 0}, {1, 0}, {0, 0}, {0, 0}, {0, 0}},
        {{2997, 100}, {30000, 1001}, {5999997, 100100}, {-3, 100100}, {3, 100100}},
        {{2, 4}, {2, 4}, {1, 1}, {0, 1}, {0, 1}},
        // Signs follow n and d: no normalisation of a negative denominator.
        {{-1, 2}, {1, -2}, {1, -1}, {0, 1}, {0, 1}},
        {{3, -4}, {1, 4}, {1, -2}, {1, -1}, {-1, -1}},
    };
    for (const Row &r : rows) {
        SCOPED_TRACE(Str(r.a) + " and " + Str(r.b));
        EXPECT_Q(r.sum, Additionner(r.a, r.b));
        EXPECT_Q(r.difference, Soustraire(r.a, r.b));
        EXPECT_Q(r.sum, Additionner(r.b, r.a)) << "swapped";
        EXPECT_Q(r.swappedDifference, Soustraire(r.b, r.a)) << "swapped";
    }
}

TEST(RationalArithmetic, OverflowIsReportedNotWrapped) {
    EXPECT_THROW(Additionner({65536, 65537}, {65535, 65539}), EOverflow);   // cross products > INT32_MAX
    EXPECT_THROW(Additionner({INT_MAX, 1}, {1, 1}), EOverflow);             // sum
    EXPECT_THROW(Additionner({1, 65536}, {1, 65536}), EOverflow);           // denominator product
    EXPECT_THROW(Additionner({65535, 65539}, {65536, 65537}), EOverflow);   // the same, swapped
    EXPECT_THROW(Additionner({1, 1}, {INT_MAX, 1}), EOverflow);
    EXPECT_THROW(Soustraire({0, 1}, {INT_MIN, 1}), EOverflow);              // negation
    EXPECT_THROW(Soustraire({INT_MIN, 1}, {0, 1}), EOverflow);              // no absolute value to reduce with
    EXPECT_THROW(Soustraire({1, 65536}, {1, 65536}), EOverflow);            // denominator product, either way
    EXPECT_THROW(ValeurAbsolue({INT_MIN, 1}), EOverflow);
    EXPECT_THROW(ValeurAbsolue({1, INT_MIN}), EOverflow);
    EXPECT_Q(AVRational({INT_MAX, INT_MAX}), ValeurAbsolue({-INT_MAX, INT_MAX}));
    EXPECT_Q(AVRational({3, 4}), ValeurAbsolue({-3, -4}));
    EXPECT_Q(AVRational({1001, 30000}), Swap({30000, 1001}));
    EXPECT_Q(AVRational({7, -2}), Rational(7, -2));
}

TEST(Convertir, RatesAtTheOpeningPrecision) {
    struct Row {
        double rate;
        AVRational expected;
    } rows[] = {
        {25.0, {25, 1}},          {30.0, {30, 1}},           {12.5, {25, 2}},
        {29.97, {2997, 100}},     {23.976, {2997, 125}},     {59.94, {2997, 50}},
        {30000.0 / 1001, {30000, 1001}}, {24000.0 / 1001, {24000, 1001}}, {0.5, {1, 2}},
        {0.000002, {1, 333334}},  {0.000001, {0, 1}},        {0.0, {0, 1}},
        {std::nan(""), {0, 1}},   {1.0, {1, 1}},             {120.0, {120, 1}},
    };
    for (const Row &r : rows) {
        SCOPED_TRACE(r.rate);
        EXPECT_Q(r.expected, Convertir(r.rate, 0.000001));
    }
}

TEST(Convertir, OverflowFailsInsteadOfWrapping) {
    // The numerator would have to pass INT32_MAX to get within the precision.
    EXPECT_THROW(Convertir(1e10, 0.000001), EOverflow);
    EXPECT_THROW(Convertir(INFINITY, 0.000001), EOverflow);
}

TEST(GetSupportedFramerate, Table) {
    struct Row {
        const char *name;
        const AVRational *list;
        AVRational request, expected;
    } rows[] = {
        {"no list: any rate", nullptr, {2997, 100}, {2997, 100}},
        {"no list keeps 0/1", nullptr, {0, 1}, {0, 1}},
        {"nearest NTSC rate", kNtscList, {2997, 100}, {30000, 1001}},
        {"exact entry", kNtscList, {25, 1}, {25, 1}},
        // Compares equal to 25/1: the request itself comes back, not the entry.
        {"equal in another form", kNtscList, {50, 2}, {50, 2}},
        {"tie goes to the later entry", kTwoList, {55, 2}, {30, 1}},
        {"below the list", kNtscList, {1, 1}, {24000, 1001}},
        {"above the list", kNtscList, {120, 1}, {30, 1}},
        {"zero rate: smallest listed", kNtscList, {0, 1}, {24000, 1001}},
        {"empty list", kEmptyList, {25, 1}, {0, 0}},
    };
    for (const Row &r : rows) {
        SCOPED_TRACE(r.name);
        EXPECT_Q(r.expected, GetSupportedFramerate(r.list, r.request));
    }
    // 1/333334 against 24000/1001: the cross products overflow.
    EXPECT_THROW(GetSupportedFramerate(kNtscList, AVRational{1, 333334}), EOverflow);
}
