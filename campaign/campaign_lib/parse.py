"""Reading what a solver prints, line by line as it arrives.

Two shapes: QUERN's output (a "# QUERN" line, then result lines "TRY 0 COST
BITS"), and MaxSAT Evaluation output ("o COST", "s STATUS", "v ..." with a
0/1 string or literals), which keystone, Trestle (through its exact stage)
and most other solvers print. The rules are those of the C++ reader
(common/solver_output.h), which keystone and wcnf-check use; the table
tests/fixtures/quern_result_lines.tsv is checked against both. Each parser
keeps only what the verdict needs: the lines that make the answer, as the
solver printed them (handed to wcnf-check), the last claimed cost, the
status word, and the times at which the cost improved."""

import re

QUERN_HEADER = b"# QUERN"
INT64_MIN, INT64_MAX = -(1 << 63), (1 << 63) - 1
QUERN_LINE = re.compile(rb"(-?[0-9]+) (-?[0-9]+) (-?[0-9]+) ([01]*)\r?")
COST_TEXT = re.compile(rb"[ \t]*(-?[0-9]+)[ \t]*")


def without_cr(line):
    return line[:-1] if line.endswith(b"\r") else line


def is_quern_header(line):
    return without_cr(line) == QUERN_HEADER


def quern_result_line(line):
    """(cost, bits) of a result line "TRY 0 COST BITS" (without its line
    feed), or None. Three decimal integers (an optional '-', digits, leading
    zeros allowed) in the signed 64-bit range, each followed by one blank,
    the second one zero; then '0' and '1' characters; one '\r' may end the
    line."""
    m = QUERN_LINE.fullmatch(line)
    if not m:
        return None
    values = [int(m.group(k)) for k in (1, 2, 3)]
    if any(v < INT64_MIN or v > INT64_MAX for v in values) or values[1] != 0:
        return None
    return values[2], m.group(4)


def cost_text(text):
    """The cost after "o" (blanks, an optional '-', digits in the signed
    64-bit range, blanks), or None."""
    m = COST_TEXT.fullmatch(text)
    if not m:
        return None
    value = int(m.group(1))
    return value if INT64_MIN <= value <= INT64_MAX else None


def error_line(line):
    """The text of a "c error..." comment line, or None."""
    if line[:7].lower() == b"c error":
        return line[2:200].decode("utf-8", "replace").strip()
    return None


class QuernOutput:
    def __init__(self):
        self.error = None       # the last "c error" line
        self.cost = None        # cost on the last result line
        self.bits = None        # assignment on the last result line
        self.status = None      # QUERN has no status line
        self.trace = []         # [seconds, cost] each time the cost went down
        self.lines = 0
        self.bad_o_line = None
        self._header = None     # the first line, when it is QUERN's header
        self._last = None       # the last result line, as printed

    def feed(self, seconds, line):
        self.lines += 1
        if self.lines == 1 and is_quern_header(line):
            self._header = line
            return
        result = quern_result_line(line) if self._header is not None else None
        if result is None:
            self.error = error_line(line) or self.error
            return
        cost, self.bits = result
        self.cost = cost
        self._last = line
        if not self.trace or cost < self.trace[-1][1]:
            self.trace.append([round(seconds, 4), cost])

    def answer_text(self):
        """The header and the last result line as QUERN printed them, or
        None without a result line."""
        if self._last is None:
            return None
        return self._header + b"\n" + self._last + b"\n"


class MseOutput:
    def __init__(self):
        self.error = None
        self.cost = None
        self.status = None
        self.trace = []
        self.lines = 0
        self.bad_o_line = None
        self._o_line = None     # the last readable o line, as printed
        self._s_lines = []
        self._v_lines = None    # the last block of v lines, as printed
        self._in_v_block = False

    def feed(self, seconds, line):
        self.lines += 1
        text = without_cr(line)
        if not text.strip(b" \t"):
            self._in_v_block = False
            return
        marked = len(text) == 1 or text[1:2] in (b" ", b"\t")
        kind = text[:1] if marked else b""
        if kind == b"v":
            if not self._in_v_block:
                self._v_lines = []
                self._in_v_block = True
            self._v_lines.append(line)
            return
        self._in_v_block = False
        if kind == b"o":
            cost = cost_text(text[2:])
            if cost is None:
                self.bad_o_line = text[:60].decode("ascii", "replace")
                return
            self.cost = cost
            self._o_line = line
            if not self.trace or cost < self.trace[-1][1]:
                self.trace.append([round(seconds, 4), cost])
        elif kind == b"s":
            self.status = text[2:].strip(b" \t").decode("ascii", "replace")
            self._s_lines.append(line)
        elif kind == b"c":
            self.error = error_line(text) or self.error

    @property
    def has_values(self):
        return self._v_lines is not None

    def answer_text(self):
        """The lines that make the answer, as the solver printed them: the
        last readable o line, the s lines and the last block of v lines; or
        None when there is none of them."""
        lines = ([self._o_line] if self._o_line is not None else []) + self._s_lines + (self._v_lines or [])
        return b"".join(line + b"\n" for line in lines) if lines else None


def parser_for(kind):
    return QuernOutput() if kind == "quern" else MseOutput()


class LineSplitter:
    """Cuts a byte stream into lines for a parser. A line longer than
    max_line is dropped (and counted) rather than held in memory."""

    def __init__(self, sink, max_line):
        self.sink = sink
        self.max_line = max_line
        self.pending = bytearray()
        self.skipping = False
        self.dropped = 0

    def feed(self, seconds, data):
        start = 0
        while True:
            nl = data.find(b"\n", start)
            if nl < 0:
                if not self.skipping:
                    self.pending += data[start:]
                    if len(self.pending) > self.max_line:
                        self.pending.clear()
                        self.skipping = True
                        self.dropped += 1
                return
            if self.skipping:
                self.skipping = False
            else:
                self.pending += data[start:nl]
                self.sink.feed(seconds, bytes(self.pending))
            self.pending.clear()
            start = nl + 1

    def close(self, seconds):
        if self.pending and not self.skipping:
            self.sink.feed(seconds, bytes(self.pending))
        self.pending.clear()
