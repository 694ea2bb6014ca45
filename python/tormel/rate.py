"""A rate given to Writer, as the library takes it: an exact fraction
(tormel_open) or a number to fit (tormel_open_fps)."""

import math
import numbers
from fractions import Fraction

INT32_MAX = 2**31 - 1


def rate(fps):
    """(numerator, denominator) for an int or a Fraction, (float, None) for
    any other real number. Raises TypeError or ValueError at once for what
    is not a positive finite rate."""
    if isinstance(fps, bool) or not isinstance(fps, numbers.Real):
        raise TypeError(f"fps {fps!r}: a number or a fractions.Fraction is needed")
    if isinstance(fps, numbers.Rational):
        exact = Fraction(fps)
        if exact <= 0:
            raise ValueError(f"fps {fps}: a positive rate is needed")
        if exact.numerator > INT32_MAX or exact.denominator > INT32_MAX:
            raise ValueError(f"fps {exact}: its numerator and denominator must each fit in 32 bits "
                             "(pass a float to have it fitted)")
        return exact.numerator, exact.denominator
    value = float(fps)
    if not math.isfinite(value) or value <= 0:
        raise ValueError(f"fps {fps}: a positive finite rate is needed")
    return value, None
