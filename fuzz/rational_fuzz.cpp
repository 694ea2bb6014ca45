// Fuzzes the rational routines against exact 128-bit arithmetic, and the rate
// approximation against the precision it is asked for. A routine either
// returns the exact, reduced value or reports EOverflow, and it reports
// EOverflow only when a 32-bit step really overflows.
#include <fuzzer/FuzzedDataProvider.h>

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "rational.h"

using namespace tormel;

namespace {

using i128 = __int128;

void Require(bool Ok) {
    if (!Ok) __builtin_trap();
}

bool Fits(i128 V) { return V >= INT32_MIN && V <= INT32_MAX; }

i128 Abs(i128 V) { return V < 0 ? -V : V; }

i128 Gcd(i128 A, i128 B) {
    A = Abs(A), B = Abs(B);
    while (B != 0) {
        i128 r = A % B;
        A = B;
        B = r;
    }
    return A;
}

// Runs F; true with its result, false when it reported EOverflow. Any other
// exception escapes and ends the run as a crash.
template <class T, class F>
bool Run(F Fn, T &Out) {
    try {
        Out = Fn();
        return true;
    } catch (const EOverflow &) {
        return false;
    }
}

// A 32-bit value where overflows hide: small, near a limit, near a power of
// two (whose products just fit or just do not), or any.
int32_t PickInt(FuzzedDataProvider &In) {
    const int32_t small = In.ConsumeIntegralInRange<int32_t>(-16, 16);
    switch (In.ConsumeIntegralInRange<int>(0, 4)) {
        case 0:
            return small;
        case 1:
            return small <= 0 ? INT32_MAX + small : INT32_MIN + small - 1;
        case 2: {
            const int64_t v = (int64_t{1} << In.ConsumeIntegralInRange<int>(0, 31)) + small;
            const int64_t signedV = In.ConsumeBool() ? -v : v;
            return static_cast<int32_t>(signedV < INT32_MIN ? INT32_MIN : signedV > INT32_MAX ? INT32_MAX : signedV);
        }
        default:
            return In.ConsumeIntegral<int32_t>();
    }
}

int32_t PickPositive(FuzzedDataProvider &In) {
    const int32_t v = PickInt(In);
    return v == INT32_MIN || v == 0 ? 1 : v < 0 ? -v : v;
}

bool Same(AVRational A, AVRational B) { return A.num == B.num && A.den == B.den; }

// The greatest common divisor by the documented rules, or false where a
// step takes the absolute value of -2147483648.
bool ExactPGCD(i128 A, i128 B, i128 &Out) {
    if (A == 0) return Out = B, true;
    if (A == INT32_MIN) return false;
    if (B == 0) return Out = Abs(A), true;
    if (B == INT32_MIN) return false;
    return Out = Gcd(A, B), true;
}

// A + B with every product and sum exact, reduced by the rules of PGCD; false
// where a 32-bit step would overflow.
bool ExactSum(AVRational A, AVRational B, AVRational &Out) {
    const i128 p1 = static_cast<i128>(A.num) * B.den, p2 = static_cast<i128>(A.den) * B.num;
    const i128 n = p1 + p2, d = static_cast<i128>(A.den) * B.den;
    if (!Fits(p1) || !Fits(p2) || !Fits(n) || !Fits(d)) return false;
    i128 g;
    if (!ExactPGCD(n, d, g)) return false;
    Out = g == 0 ? AVRational{0, 0} : AVRational{static_cast<int32_t>(n / g), static_cast<int32_t>(d / g)};
    return true;
}

void CheckChecked(int32_t A, int32_t B) {
    int32_t r;
    const i128 a = A, b = B;
    Require(Run([&] { return CheckedAdd(A, B); }, r) == Fits(a + b) && (!Fits(a + b) || r == a + b));
    Require(Run([&] { return CheckedSub(A, B); }, r) == Fits(a - b) && (!Fits(a - b) || r == a - b));
    Require(Run([&] { return CheckedMul(A, B); }, r) == Fits(a * b) && (!Fits(a * b) || r == a * b));
    Require(Run([&] { return CheckedNeg(A); }, r) == Fits(-a) && (!Fits(-a) || r == -a));
    Require(Run([&] { return CheckedAbs(A); }, r) == Fits(Abs(a)) && (!Fits(Abs(a)) || r == Abs(a)));
    i128 g;
    const bool ok = ExactPGCD(a, b, g);
    Require(Run([&] { return PGCD(A, B); }, r) == ok && (!ok || r == g));
}

void CheckSums(AVRational A, AVRational B) {
    AVRational got, want;
    bool ok = ExactSum(A, B, want);
    Require(Run([&] { return Additionner(A, B); }, got) == ok && (!ok || Same(got, want)));
    if (ok) {
        // The result has the exact value of the sum.
        const i128 n = static_cast<i128>(A.num) * B.den + static_cast<i128>(A.den) * B.num;
        const i128 d = static_cast<i128>(A.den) * B.den;
        Require(static_cast<i128>(got.num) * d == n * got.den);
    }
    ok = B.num != INT32_MIN && ExactSum(A, AVRational{-B.num, B.den}, want);
    Require(Run([&] { return Soustraire(A, B); }, got) == ok && (!ok || Same(got, want)));

    ok = A.num != INT32_MIN && A.den != INT32_MIN;
    Require(Run([&] { return ValeurAbsolue(A); }, got) == ok &&
            (!ok || Same(got, AVRational{std::abs(A.num), std::abs(A.den)})));
    Require(Same(Swap(A), AVRational{A.den, A.num}));
}

// |A - E| as an exact fraction with a positive denominator (both dens > 0).
struct Distance {
    i128 num, den;
};
Distance DistanceOf(AVRational A, AVRational E) {
    return {Abs(static_cast<i128>(A.num) * E.den - static_cast<i128>(E.num) * A.den),
            static_cast<i128>(A.den) * E.den};
}
int Compare(Distance X, Distance Y) {
    const i128 l = X.num * Y.den, r = Y.num * X.den;  // below 2^126
    return l < r ? -1 : l > r ? 1 : 0;
}

// The request and the list entries have positive denominators, as they have
// when a file is opened.
void CheckSupported(FuzzedDataProvider &In) {
    const AVRational rate{PickInt(In), PickPositive(In)};
    std::vector<AVRational> list;
    const size_t count = In.ConsumeIntegralInRange<size_t>(0, 6);
    for (size_t i = 0; i < count; ++i)
        list.push_back({PickInt(In), PickPositive(In)});
    list.push_back({0, 0});

    Require(Same(GetSupportedFramerate(nullptr, rate), rate));
    AVRational got;
    if (!Run([&] { return GetSupportedFramerate(list.data(), rate); }, got)) {
        // Only a difference that leaves 32 bits may overflow.
        bool overflows = false;
        for (size_t i = 0; i < count; ++i) {
            AVRational d;
            overflows |= list[i].num == INT32_MIN || !ExactSum(rate, AVRational{-list[i].num, list[i].den}, d) ||
                         d.num == INT32_MIN || d.den == INT32_MIN;
        }
        Require(overflows);
        return;
    }
    bool equal = false;
    for (size_t i = 0; i < count; ++i) equal |= Compare(DistanceOf(rate, list[i]), {0, 1}) == 0;
    if (equal || count == 0) {
        Require(equal ? Same(got, rate) : Same(got, AVRational{0, 0}));
        return;
    }
    // The nearest entry; of equally near ones the last.
    size_t best = 0;
    for (size_t i = 1; i < count; ++i)
        if (Compare(DistanceOf(rate, list[i]), DistanceOf(rate, list[best])) <= 0) best = i;
    Require(Same(got, list[best]));
}

// Rates hosts use, and any finite double (negative ones included).
void CheckConvertir(FuzzedDataProvider &In) {
    const double nb = In.ConsumeBool() ? In.ConsumeFloatingPointInRange<double>(0.0, 1000.0)
                                       : In.ConsumeFloatingPoint<double>();
    const double precision = In.ConsumeFloatingPointInRange<double>(1e-9, 1.0);
    AVRational got;
    if (!Run([&] { return Convertir(nb, precision); }, got)) return;  // reported, never wrapped
    if (!(std::fabs(nb) > precision)) {
        Require(Same(got, AVRational{0, 1}));
        return;
    }
    Require(got.num >= 0 && got.den >= 1);
    Require(!(std::fabs(static_cast<double>(got.num) / got.den - nb) > precision));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *Data, size_t Size) {
    FuzzedDataProvider in(Data, Size);
    switch (in.ConsumeIntegralInRange<int>(0, 3)) {
        case 0:
            CheckChecked(PickInt(in), PickInt(in));
            break;
        case 1: {
            const AVRational a{PickInt(in), PickInt(in)};
            const AVRational b{PickInt(in), PickInt(in)};
            CheckSums(a, b);
            break;
        }
        case 2:
            CheckSupported(in);
            break;
        default:
            CheckConvertir(in);
    }
    return 0;
}
