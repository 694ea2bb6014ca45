"""Encoder and muxer options in the library's "key=value:key2=value2" form."""


def _value_text(key, value):
    if isinstance(value, bool):  # before int: True is an int
        return "1" if value else "0"
    if isinstance(value, (str, int, float)):
        return str(value)
    raise TypeError(f"option {key!r}: a str, int, float or bool is needed, not {type(value).__name__}")


_WHITESPACE = " \n\t\r"  # what FFmpeg's tokeniser drops at either end of a value


def escape(value):
    """The value as FFmpeg's tokeniser gives it back: a backslash before each
    character that ends a value (':'), quotes ("'") or escapes ('\\'), and
    before the whitespace at either end, which it would drop."""
    start = len(value) - len(value.lstrip(_WHITESPACE))
    end = len(value.rstrip(_WHITESPACE))
    return "".join("\\" + c if c in "\\':" or not start <= i < end else c for i, c in enumerate(value))

def _value_bytes(key, value):
    """The value's bytes for the library. Text goes as UTF-8; what cannot be
    UTF-8 (bytes, the lone surrogates of names read with surrogateescape)
    goes as it is, for the library to refuse with its reason where it needs
    UTF-8 (the tags) rather than be mangled here."""
    if isinstance(value, (bytes, bytearray)):
        return bytes(value)
    text = _value_text(key, value)
    try:
        return text.encode("utf-8", "surrogateescape")
    except UnicodeEncodeError:
        return text.encode("utf-8", "surrogatepass")


def option_string(options):
    """The options (a mapping of names to values) as one string for
    tormel_open; b"" when there are none. Keys may not hold '=', ':', '\\'
    or be empty; values (str, int, float, bool, or bytes given as they are)
    may hold anything but a NUL."""
    parts = []
    for key, value in options.items():
        if not isinstance(key, str) or not key or any(c in key for c in "=:\\\0"):
            raise ValueError(f"option name {key!r} is not usable: a non-empty name without '=', ':' or '\\'")
        raw = _value_bytes(key, value)
        if b"\0" in raw:
            raise ValueError(f"option {key!r}: the value holds a NUL character")
        # Latin-1 maps each byte to one character and back: the escapes are
        # ASCII, so the bytes of a value pass through unchanged.
        parts.append(key.encode("utf-8") + b"=" + escape(raw.decode("latin-1")).encode("latin-1"))
    return b":".join(parts)


def merge(options, keywords):
    """One mapping of the `options` argument and the keyword options; a name
    given in both is refused rather than one silently winning."""
    merged = dict(options or {})
    for key, value in keywords.items():
        if key in merged:
            raise ValueError(f"option {key!r} given twice (as a keyword and in options)")
        merged[key] = value
    return merged
