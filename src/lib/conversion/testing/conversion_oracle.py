"""Independent expectations for the conversion tests, computed with Python's decimal and struct modules.

Reads one case per line (tab-separated, the kind first) from standard input and writes one answer line per
case to standard output, in the same order.
"""

import struct
import sys
from decimal import ROUND_DOWN, Decimal, getcontext

getcontext().prec = 400


def decimal_to_numeric(text, precision, scale):
    """Text to SQL_NUMERIC_STRUCT with the target precision and scale: state, sign, magnitude, warning."""
    stripped = text.strip()
    value = Decimal(stripped)
    negative = stripped.startswith("-")
    magnitude = abs(value)
    kept = magnitude.quantize(Decimal(1).scaleb(-scale), rounding=ROUND_DOWN)
    warning = kept != magnitude
    integer_part = int(kept)
    integer_digits = len(str(integer_part)) if integer_part else 0
    if integer_digits and integer_digits + scale > precision:
        return ["22003"]
    # A value kept as zero is a positive zero.
    return ["", "0" if negative and kept != 0 else "1", str(int(kept.scaleb(scale))), "1" if warning else "0"]


def numeric_to_string(magnitude, scale, sign):
    value = Decimal(magnitude).scaleb(-scale)
    text = format(value, "f") if scale > 0 else str(magnitude * 10 ** (-scale))
    return ("-" if sign == 0 else "") + text


def numeric_to_int64(magnitude, scale, sign):
    lost = False
    if scale > 0:
        lost = magnitude % 10**scale != 0
        magnitude //= 10**scale
    if magnitude >= 2**64:
        return ["22003"]
    for _ in range(-scale):
        if magnitude > 1844674407370955161:
            return ["22003"]
        magnitude *= 10
    negative = sign == 0 and magnitude != 0
    if magnitude > (2**63 if negative else 2**63 - 1):
        return ["22003"]
    return ["", str(-magnitude if negative else magnitude), "1" if lost else "0"]


class Wkt:
    """A reader of the canonical well-known text, written apart from the driver's."""

    KINDS = ["POINT", "LINESTRING", "POLYGON", "MULTIPOINT", "MULTILINESTRING", "MULTIPOLYGON",
             "GEOMETRYCOLLECTION"]

    def __init__(self, text):
        self.text = text
        self.at = 0
        self.out = bytearray()

    def take(self, token):
        if self.text.startswith(token, self.at):
            self.at += len(token)
            return True
        return False

    def need(self, token):
        if not self.take(token):
            raise ValueError(token)

    def header(self, code):
        self.out += struct.pack("<BI", 1, code)

    def count_list(self, member):
        self.need("(")
        at = len(self.out)
        self.out += b"\0\0\0\0"
        count = 0
        while True:
            member()
            count += 1
            if not self.take(", "):
                break
        self.need(")")
        self.out[at:at + 4] = struct.pack("<I", count)

    def number(self):
        end = self.at
        while end < len(self.text) and self.text[end] not in " ),":
            end += 1
        token = self.text[self.at:end]
        self.at = end
        return float(token)

    def point(self, ordinates):
        for i in range(ordinates):
            if i:
                self.need(" ")
            self.out += struct.pack("<d", self.number())

    def line(self, ordinates):
        if self.take("EMPTY"):
            self.out += struct.pack("<I", 0)
        else:
            self.count_list(lambda: self.point(ordinates))

    def polygon(self, ordinates):
        self.count_list(lambda: self.line(ordinates))

    def geometry(self, inherited):
        end = self.at
        while end < len(self.text) and "A" <= self.text[end] <= "Z":
            end += 1
        kind = self.KINDS.index(self.text[self.at:end]) + 1
        self.at = end
        self.need(" ")
        offset = inherited
        for token, value in (("ZM ", 3000), ("Z ", 1000), ("M ", 2000)):
            if self.take(token):
                offset = value
                break
        ordinates = {0: 2, 1000: 3, 2000: 3, 3000: 4}[offset]
        self.header(kind + offset)
        if self.take("EMPTY"):
            if kind == 1:
                self.out += struct.pack("<Q", 0x7FF8000000000000) * ordinates
            else:
                self.out += struct.pack("<I", 0)
            return
        if kind == 1:
            self.need("(")
            self.point(ordinates)
            self.need(")")
        elif kind == 2:
            self.line(ordinates)
        elif kind == 3:
            self.polygon(ordinates)
        elif kind == 4:
            self.count_list(lambda: (self.header(1 + offset), self.point(ordinates)))
        elif kind == 5:
            self.count_list(lambda: (self.header(2 + offset), self.line(ordinates)))
        elif kind == 6:
            self.count_list(lambda: (self.header(3 + offset), self.polygon(ordinates)))
        else:
            self.count_list(lambda: self.geometry(offset))


def to_float32(value):
    return struct.unpack("<f", struct.pack("<f", value))[0]


def shortest_text(value, most_digits, read_back):
    """The fewest significant digits that read back as the value, laid out as %g lays out that many: plain
    from 1e-4 to below 10**most_digits, else "d.ddde+XX"."""
    if value != value or value in (float("inf"), float("-inf")) or value == 0:
        return {"inf": "inf", "-inf": "-inf", "0.0": "0", "-0.0": "-0"}.get(repr(value), "nan")
    for count in range(1, most_digits + 1):
        scientific = "%.*e" % (count - 1, value)
        if read_back(float(scientific)) == value:
            break
    mantissa, exponent = scientific.split("e")
    exponent = int(exponent)
    sign = "-" if mantissa.startswith("-") else ""
    digits = mantissa.lstrip("-").replace(".", "").rstrip("0") or "0"
    if exponent < -4 or exponent >= most_digits:
        fraction = "." + digits[1:] if len(digits) > 1 else ""
        return "%s%s%se%s%02d" % (sign, digits[0], fraction, "-" if exponent < 0 else "+", abs(exponent))
    if exponent < 0:
        return sign + "0." + "0" * (-exponent - 1) + digits
    whole = digits[:exponent + 1].ljust(exponent + 1, "0")
    fraction = digits[exponent + 1:]
    return sign + whole + ("." + fraction if fraction else "")


def answer(fields):
    kind = fields[0]
    if kind == "decimal":
        return decimal_to_numeric(fields[1], int(fields[2]), int(fields[3]))
    if kind == "numstr":
        return [numeric_to_string(int(fields[1]), int(fields[2]), int(fields[3]))]
    if kind == "numint":
        return numeric_to_int64(int(fields[1]), int(fields[2]), int(fields[3]))
    if kind == "float64":
        return [shortest_text(struct.unpack("<d", bytes.fromhex(fields[1]))[0], 17, float)]
    if kind == "float32":
        return [shortest_text(struct.unpack("<f", bytes.fromhex(fields[1]))[0], 9, to_float32)]
    if kind == "wkt":
        reader = Wkt(fields[1])
        reader.geometry(0)
        return [reader.out.hex().upper()]
    raise ValueError(kind)


def main():
    for line in sys.stdin:
        fields = line.rstrip("\n").split("\t")
        sys.stdout.write("\t".join(answer(fields)) + "\n")


if __name__ == "__main__":
    main()
