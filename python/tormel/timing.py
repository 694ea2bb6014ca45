"""Pictures timed in seconds (Writer(time_base=...), write(frame, t=...)):
the library's option time_base=N/D, under which the number of each picture
is its time in that unit."""

import numbers
from fractions import Fraction

INT32_MAX = 2**31 - 1


def time_base(value):
    """The unit as an exact Fraction of a second: a Fraction, an int, or text
    "N/D" ("1/1000"). Raises TypeError or ValueError at once for what is not
    a positive unit of 32-bit terms."""
    if isinstance(value, str):
        try:
            value = Fraction(value)
        except (ValueError, ZeroDivisionError):
            raise ValueError(f"time_base {value!r}: a fraction of a second such as '1/1000' is needed") from None
    if isinstance(value, bool) or not isinstance(value, numbers.Rational):
        raise TypeError(f"time_base {value!r}: a fractions.Fraction, an int or 'N/D' is needed "
                        "(a float is not exact)")
    unit = Fraction(value)
    if unit <= 0 or unit.numerator > INT32_MAX or unit.denominator > INT32_MAX:
        raise ValueError(f"time_base {unit}: a positive fraction of 32-bit terms is needed")
    return unit


def option_text(unit):
    return f"{unit.numerator}/{unit.denominator}"


def units(t, unit):
    """The time t (seconds: an int, a float or a Fraction) in whole units,
    the nearest one (exact for a Fraction; a float as the binary number it
    is)."""
    if isinstance(t, bool) or not isinstance(t, numbers.Real):
        raise TypeError(f"t {t!r}: a time in seconds (a number or a fractions.Fraction) is needed")
    try:
        exact = Fraction(t)
    except (ValueError, OverflowError):
        raise ValueError(f"t {t!r}: a finite time is needed") from None
    return round(exact / unit)
