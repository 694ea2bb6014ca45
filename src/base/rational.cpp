#include "rational.h"

#include <algorithm>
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

// How the walk sees num/den: within Precision of Nb, or short of it, or past
// it. The same expressions as the walk, so the same rounding.
namespace {
enum class Side { Below, Inside, Above };

Side Classify(int64_t Num, int64_t Den, double Nb, double Precision) {
    const double c = static_cast<double>(Num) / static_cast<double>(Den);
    if (!(std::fabs(c - Nb) > Precision)) return Side::Inside;
    return c > Nb ? Side::Above : Side::Below;
}

// The fractions Base + j * Step for j = 1, 2, ...: the first j whose fraction
// is no longer on the side Along, or 0 when every fraction whose terms stay
// within MaxTerm is. The sides along the run change once at most (its values
// move monotonically), so doubling then halving finds it.
int64_t RunLength(int64_t BaseNum, int64_t BaseDen, int64_t StepNum, int64_t StepDen, Side Along, double Nb,
                  double Precision, int64_t MaxTerm) {
    int64_t jmax = INT64_MAX;
    if (StepNum > 0) jmax = std::min(jmax, (MaxTerm - BaseNum) / StepNum);
    if (StepDen > 0) jmax = std::min(jmax, (MaxTerm - BaseDen) / StepDen);
    auto leaves = [&](int64_t j) {
        return Classify(BaseNum + j * StepNum, BaseDen + j * StepDen, Nb, Precision) != Along;
    };
    int64_t lo = 0, hi = 0;  // lo: on the side (0 stands for Base); hi: left it
    for (int64_t step = 1;; step *= 2) {
        hi = std::min(lo + step, jmax);
        if (hi <= lo) return 0;
        if (leaves(hi)) break;
        lo = hi;
    }
    while (hi - lo > 1) {
        const int64_t mid = lo + (hi - lo) / 2;
        (leaves(mid) ? hi : lo) = mid;
    }
    return hi;
}
}  // namespace

// The walk moves num up while num/den <= Nb and den up while num/den > Nb, so
// it follows the lower edge of the line num = Nb * den and meets each
// denominator once, taking its numerators in increasing order. The first
// fraction it finds within Precision therefore has the smallest denominator
// of all fractions in that (convex) range, and the smallest numerator for
// it: the simplest fraction of the range in the Stern-Brocot tree. That tree
// is descended here one run of equal turns at a time, with the walk's own
// floating-point tests, so the answer is the walk's to the bit. Every state
// the walk passes has terms no larger than the answer's, so it overflows
// exactly when one of the answer's terms is past MaxTerm.
AVRational Convertir(double Nb, double Precision, int32_t MaxTerm) {
    if (!(std::fabs(0.0 - Nb) > Precision)) return Rational(0, 1);
    // A negative or infinite rate, or a negative precision: the walk never
    // gets within reach and ends in an overflow.
    if (!(Nb > 0) || !std::isfinite(Nb) || !(Precision >= 0)) throw EOverflow();

    int64_t lNum = 0, lDen = 1, rNum = 1, rDen = 0;  // bounds 0/1 and 1/0
    for (;;) {
        const int64_t num = lNum + rNum, den = lDen + rDen;
        if (num > MaxTerm || den > MaxTerm) throw EOverflow();
        const Side side = Classify(num, den, Nb, Precision);
        if (side == Side::Inside) {
            return Rational(static_cast<int32_t>(num), static_cast<int32_t>(den));
        }
        if (side == Side::Below) {  // move the lower bound up towards the upper one
            const int64_t j = RunLength(lNum, lDen, rNum, rDen, side, Nb, Precision, MaxTerm);
            if (j == 0) throw EOverflow();
            lNum += (j - 1) * rNum;
            lDen += (j - 1) * rDen;
        } else {  // move the upper bound down towards the lower one
            const int64_t j = RunLength(rNum, rDen, lNum, lDen, side, Nb, Precision, MaxTerm);
            if (j == 0) throw EOverflow();
            rNum += (j - 1) * lNum;
            rDen += (j - 1) * lDen;
        }
    }
}

AVRational GetSupportedFramerate(const AVRational *Supported, AVRational FramerateRational) {
    if (!Supported) return FramerateRational;
    for (const AVRational *e = Supported; e->den != 0; ++e)
        if (av_cmp_q(*e, FramerateRational) == 0) return FramerateRational;

    AVRational nearest = Rational(0, 0);
    AVRational smallestError = Rational(2147483647, 1);
    for (const AVRational *e = Supported; e->den != 0; ++e) {
        AVRational error = ValeurAbsolue(Soustraire(FramerateRational, *e));
        if (av_cmp_q(error, smallestError) <= 0) {
            smallestError = error;
            nearest = *e;
        }
    }
    return nearest;
}

}  // namespace tormel
