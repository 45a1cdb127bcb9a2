"""Reading what a solver prints, line by line as it arrives.

Two shapes: QUERN's result lines ("TRY 0 COST BITS"), and MaxSAT Evaluation
output ("o COST", "s STATUS", "v ..." with a 0/1 string or literals), which
keystone, Trestle (through its exact stage) and most other solvers print.
Each parser keeps only what the verdict needs: the last claimed cost, the
status word, the last assignment, and the times at which the cost improved."""

import re

QUERN_LINE = re.compile(rb"^(\d+) 0 (-?\d+) ([01]*)$")


def error_line(line):
    """The text of a "c error..." comment line, or None."""
    if line[:8].lower() == b"c error:" or line[:7].lower() == b"c error":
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

    def feed(self, seconds, line):
        self.lines += 1
        m = QUERN_LINE.match(line.rstrip(b"\r"))
        if not m:
            self.error = error_line(line) or self.error
            return
        cost = int(m.group(2))
        self.cost = cost
        self.bits = m.group(3)
        if not self.trace or cost < self.trace[-1][1]:
            self.trace.append([round(seconds, 4), cost])

    def assignment_text(self):
        return None if self.bits is None else self.bits.decode("ascii") + "\n"


class MseOutput:
    def __init__(self):
        self.error = None
        self.cost = None
        self.status = None
        self.trace = []
        self.lines = 0
        self._v_words = None    # words of the last block of v lines
        self._in_v_block = False
        self.bad_o_line = None

    def feed(self, seconds, line):
        self.lines += 1
        line = line.rstrip(b"\r")
        kind = line[:2]
        if kind == b"v " or line == b"v":
            words = line[1:].split()
            if not self._in_v_block:
                self._v_words = []
                self._in_v_block = True
            self._v_words.extend(words)
            return
        self._in_v_block = False
        if kind == b"o ":
            try:
                cost = int(line[2:].strip())
            except ValueError:
                self.bad_o_line = line[:60].decode("ascii", "replace")
                return
            self.cost = cost
            if not self.trace or cost < self.trace[-1][1]:
                self.trace.append([round(seconds, 4), cost])
        elif kind == b"s ":
            self.status = line[2:].strip().decode("ascii", "replace").upper()
        elif kind == b"c ":
            self.error = error_line(line) or self.error

    @property
    def bits(self):
        return self._v_words

    def assignment_text(self):
        if self._v_words is None:
            return None
        return b" ".join(self._v_words).decode("ascii", "replace") + "\n"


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
