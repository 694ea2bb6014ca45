// Exact 32-bit rational arithmetic with overflow detection, and the fitting
// of a floating-point frame rate to what an encoder accepts.
#ifndef TORMEL_RATIONAL_H
#define TORMEL_RATIONAL_H

#include <cstdint>
#include <exception>

extern "C" {
#include <libavutil/rational.h>
}

namespace tormel {

// A 32-bit signed operation overflowed.
struct EOverflow : std::exception {
    const char *what() const noexcept override { return ""; }
};

// Checked 32-bit operations: throw EOverflow instead of wrapping.
int32_t CheckedAdd(int32_t a, int32_t b);
int32_t CheckedSub(int32_t a, int32_t b);
int32_t CheckedMul(int32_t a, int32_t b);
int32_t CheckedNeg(int32_t a);
int32_t CheckedAbs(int32_t a);

// {ANum, ADen}, unreduced.
AVRational Rational(int32_t ANum, int32_t ADen);

// Greatest common divisor: Nb2 when Nb1 is 0 (sign kept), |Nb1| when Nb2 is 0,
// otherwise the positive divisor of |Nb1| and |Nb2|.
int32_t PGCD(int32_t Nb1, int32_t Nb2);

// Reduced sum; {0, 0} when numerator and denominator are both 0.
AVRational Additionner(AVRational R1, AVRational R2);

// Reduced difference R1 - R2.
AVRational Soustraire(AVRational R1, AVRational R2);

// {|num|, |den|}.
AVRational ValeurAbsolue(AVRational R);

// {den, num}.
AVRational Swap(AVRational R);

// The fraction that a walk by single steps reaches first within Precision of
// Nb: from 0/1, while |num/den - Nb| > Precision (in double), den is increased
// by one when |num/den| > |Nb| and num otherwise. 0/1 when |Nb| <= Precision
// or either is NaN. Throws EOverflow when the walk would take a term past
// MaxTerm (a negative or infinite Nb, a negative Precision, or a fraction out
// of 32-bit reach). The result is computed in time that does not grow with
// its terms; MaxTerm other than INT32_MAX serves the tests.
AVRational Convertir(double Nb, double Precision, int32_t MaxTerm = INT32_MAX);

// FramerateRational itself when the list is null or holds an equal rate,
// otherwise the nearest entry of the list (the later one on a tie); {0, 0}
// for an empty list. The list ends at the first entry whose den is 0.
AVRational GetSupportedFramerate(const AVRational *Supported, AVRational FramerateRational);

}  // namespace tormel

#endif
