/*
 * Does rate arithmetic on 32-bit fractions, throwing EOverflow where a result does not fit instead
 * of letting it wrap. The checked integer steps carry that rule into the sums, differences and
 * absolute values built on them. A double becomes a fraction first, and the fraction is then
 * measured against an encoder's list, so a caller of either step must expect the exception.
 */
#include "rational.h"

#include <cmath>

namespace tormel {

int32_t CheckedAdd(int32_t a, int32_t b) {
    int32_t r;
    if (__builtin_add_overflow(a, b, &r)) throw EOverflow();
    return r;
}

int32_t CheckedSub(int32_t a, int32_t b) {
    int32_t r;
    if (__builtin_sub_overflow(a, b, &r)) throw EOverflow();
    return r;
}

int32_t CheckedMul(int32_t a, int32_t b) {
    int32_t r;
    if (__builtin_mul_overflow(a, b, &r)) throw EOverflow();
    return r;
}

// The lowest int32_t has no positive counterpart, so negating it throws.
int32_t CheckedNeg(int32_t a) { return CheckedSub(0, a); }

int32_t CheckedAbs(int32_t a) { return a < 0 ? CheckedNeg(a) : a; }

AVRational Rational(int32_t ANum, int32_t ADen) { return AVRational{ANum, ADen}; }

int32_t PGCD(int32_t Nb1, int32_t Nb2) {
    if (Nb1 == 0) return Nb2;
    int32_t a = CheckedAbs(Nb1);
    if (Nb2 == 0) return a;
    int32_t b = CheckedAbs(Nb2);
    while (b != 0) {
        int32_t r = a % b;
        a = b;
        b = r;
    }
    return a;
}

AVRational Additionner(AVRational R1, AVRational R2) {
    // The products are formed before reducing, so this can throw although the reduced sum would
    // fit. 30000/1001 + -30/1 gives (30000 - 30030)/1001 = -30/1001.
    int32_t n = CheckedAdd(CheckedMul(R1.num, R2.den), CheckedMul(R1.den, R2.num));
    int32_t d = CheckedMul(R1.den, R2.den);
    int32_t g = PGCD(n, d);
    if (g == 0) return Rational(0, 0);
    return Rational(n / g, d / g);
}

AVRational Soustraire(AVRational R1, AVRational R2) {
    return Additionner(R1, Rational(CheckedNeg(R2.num), R2.den));
}

AVRational ValeurAbsolue(AVRational R) { return Rational(CheckedAbs(R.num), CheckedAbs(R.den)); }

AVRational Swap(AVRational R) { return Rational(R.den, R.num); }

AVRational Convertir(double Nb, double Precision) {
    int32_t num = 0, den = 1;
    double c = 0.0;
    // Raises the numerator while the fraction is too small and the denominator while it is too
    // large: 1.5 goes 1/1, 2/1, 2/2, 3/2.
    while (std::fabs(c - Nb) > Precision) {
        if (std::fabs(c) > std::fabs(Nb))
            den = CheckedAdd(den, 1);
        else
            num = CheckedAdd(num, 1);
        c = static_cast<double>(num) / den;
    }
    return Rational(num, den);
}

AVRational GetSupportedFramerate(const AVRational *Supported, AVRational FramerateRational) {
    if (!Supported) return FramerateRational;
    // An exact match returns before any subtraction that could overflow. The list ends at a zero
    // denominator.
    for (const AVRational *e = Supported; e->den != 0; ++e)
        if (av_cmp_q(*e, FramerateRational) == 0) return FramerateRational;

    AVRational nearest = Rational(0, 0);
    AVRational smallestError = Rational(2147483647, 1);
    for (const AVRational *e = Supported; e->den != 0; ++e) {
        AVRational error = ValeurAbsolue(Soustraire(FramerateRational, *e));
        // With <= a tie goes to the later entry: for 27/1, a list of 24/1 then 30/1 gives 30/1.
        if (av_cmp_q(error, smallestError) <= 0) {
            smallestError = error;
            nearest = *e;
        }
    }
    return nearest;
}

}  // namespace tormel
