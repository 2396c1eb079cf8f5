"""The compact song (song/compact_song.h) as the score writes it: the same
tokens, model and coder as song/compact_song_model.h, integer for integer, so
that the bytes are the ones the C++ encoder makes (a test holds them to it).
Standard library only."""

import struct

CONTEXT_DISTANCES = (0x001, 0x003, 0x010, 0x020, 0x011, 0x021, 0x210)
CONTEXTS = len(CONTEXT_DISTANCES)
TABLE_BITS = 16
HISTORY_BITS = 16
MATCH_BITS = 16
MATCH_MINIMUM = 4
MATCH_LENGTHS = 16
INPUTS = CONTEXTS
COUNT_LIMIT = 60
WEIGHT_LIMIT = 1 << 24
LEARNING_SHIFT = 9
M32 = 0xFFFFFFFF
HISTORY_MASK = (1 << HISTORY_BITS) - 1

POINTS = (1, 2, 3, 6, 10, 16, 27, 45, 73, 120, 194, 310, 488, 747, 1101, 1546, 2047,
          2549, 2994, 3348, 3607, 3785, 3901, 3975, 4022, 4050, 4068, 4079, 4085, 4089,
          4092, 4093, 4094)


def squash(d):
    if d > 2047:
        return 4095
    if d < -2047:
        return 0
    w = d & 127
    i = (d >> 7) + 16
    return (POINTS[i] * (128 - w) + POINTS[i + 1] * w + 64) >> 7


def _stretch_table():
    table = [0] * 4096
    nxt = 0
    for d in range(-2047, 2048):
        p = squash(d)
        while nxt <= p:
            table[nxt] = d
            nxt += 1
    while nxt < 4096:
        table[nxt] = 2047
        nxt += 1
    return table


STRETCH = _stretch_table()
RECIPROCAL = [131072 // (2 * n + 3) for n in range(COUNT_LIMIT + 1)]


class Model:
    """song/compact_song_model.h's Model. A counter is kept as (chance, count)."""

    def __init__(self):
        self.counters = {}
        self.match_places = {}
        self.flag_counters = {}
        self.weights = [19661] * (16 * INPUTS)
        self.history = bytearray(1 << HISTORY_BITS)
        self.position = 0
        self.match_pointer = 0
        self.match_length = 0
        self.predicted = 0
        self.refused = 0
        self.groups = [0] * CONTEXTS
        self.places = [0] * CONTEXTS
        self.inputs = [0] * INPUTS
        self.start_byte()

    def back(self, distance):
        if distance > self.position:
            return 0
        return self.history[(self.position - distance) & HISTORY_MASK]

    @staticmethod
    def learn(table, key, bit):
        p, n = table.get(key, (32768, 0))
        p += (((bit << 16) - p) * RECIPROCAL[n]) >> 16
        table[key] = (p, n + 1 if n < COUNT_LIMIT else n)

    def predict(self):
        if self.bits_done in (0, 4):
            for k in range(CONTEXTS):
                self.groups[k] = (k << TABLE_BITS) + (
                    (((self.hashes[k] + self.node) * 0x9E3779B1) & M32) >> (32 - TABLE_BITS + 4) << 4)
        counters = self.counters
        for k in range(CONTEXTS):
            place = self.groups[k] + self.half
            self.places[k] = place
            self.inputs[k] = STRETCH[counters.get(place, (32768, 0))[0] >> 4]
        base = (self.refused * 8 + self.bits_done) * INPUTS
        self.base = base
        dot = 0
        for i in range(INPUTS):
            dot += self.weights[base + i] * self.inputs[i]
        d = max(-2047, min(2047, dot >> 16))
        self.chance = max(1, min(4095, squash(d)))
        return self.chance

    def update(self, bit):
        error = (bit << 12) - self.chance
        base = self.base
        for i in range(INPUTS):
            w = self.weights[base + i] + ((self.inputs[i] * error) >> LEARNING_SHIFT)
            self.weights[base + i] = max(-WEIGHT_LIMIT, min(WEIGHT_LIMIT, w))
        for k in range(CONTEXTS):
            self.learn(self.counters, self.places[k], bit)
        self.node = self.node * 2 + bit
        self.half = self.half * 2 + bit
        self.bits_done += 1
        if self.bits_done == 4:
            self.half = 1
        if self.bits_done == 8:
            self.end_byte()

    def matched(self):
        return self.match_length > 0

    def flag_chance(self):
        self.flag_key = (min(self.match_length, MATCH_LENGTHS - 1) << 8) | self.back(1)
        p = self.flag_counters.get(self.flag_key, (32768, 0))[0] >> 4
        return max(1, min(4095, p))

    def flag(self, bit):
        self.learn(self.flag_counters, self.flag_key, bit)
        if bit:
            self.node = self.predicted | 256
            self.end_byte()
        else:
            self.match_length = 0
            self.refused = 1

    def end_byte(self):
        self.history[self.position & HISTORY_MASK] = self.node & 255
        self.position += 1
        if self.match_length > 0:
            self.match_length += 1
            self.match_pointer += 1
        self.refused = 0
        self.start_byte()

    def start_byte(self):
        self.node = 1
        self.half = 1
        self.bits_done = 0
        self.hashes = []
        for k, mask in enumerate(CONTEXT_DISTANCES):
            h = ((k + 1) * 0x2545F491) & M32
            for d in range(1, 13):
                if mask >> (d - 1) & 1:
                    h = ((h + self.back(d) + 1) * 0x6F4F2A35) & M32
            self.hashes.append(h)
        if self.position >= MATCH_MINIMUM:
            h = 0
            for d in range(1, MATCH_MINIMUM + 1):
                h = ((h + self.back(d) + 1) * 0x6F4F2A35) & M32
            slot = h >> (32 - MATCH_BITS)
            place = self.match_places.get(slot, 0)
            if self.match_length == 0 and place != 0 and self.position - place < (1 << HISTORY_BITS):
                self.match_pointer = place
                self.match_length = 1
            self.match_places[slot] = self.position
        if self.match_length > 0:
            self.predicted = self.history[self.match_pointer & HISTORY_MASK]


def tokens(bits):
    """The token bytes of one float, given as its 32 bits."""
    value = struct.unpack("<f", struct.pack("<I", bits))[0]
    if -16.0 <= value <= 238.0:
        whole = int(value)
        if struct.unpack("<I", struct.pack("<f", float(whole)))[0] == bits:
            return [whole + 16]
    return [255, bits >> 24, bits >> 16 & 255, bits >> 8 & 255, bits & 255]


def encode(floats):
    """The compact bytes of a stream, given as a list of floats (each the
    nearest 32-bit float's value, as struct gives them)."""
    words = struct.unpack("<%dI" % len(floats), struct.pack("<%df" % len(floats), *floats))
    out = bytearray(struct.pack("<I", len(words)))
    model = Model()
    low, high = 0, M32

    def write_bit(bit, chance):
        nonlocal low, high
        middle = low + ((high - low) >> 12) * chance
        if bit:
            high = middle
        else:
            low = middle + 1
        while (low ^ high) & 0xFF000000 == 0:
            out.append(high >> 24)
            low = (low << 8) & M32
            high = ((high << 8) & M32) | 255

    for word in words:
        for token in tokens(word):
            if model.matched():
                same = 1 if token == model.predicted else 0
                write_bit(same, model.flag_chance())
                model.flag(same)
                if same:
                    continue
            for k in range(7, -1, -1):
                bit = token >> k & 1
                write_bit(bit, model.predict())
                model.update(bit)
    out += struct.pack(">I", low)
    return bytes(out)


if __name__ == "__main__":
    import sys
    with open(sys.argv[1], "rb") as fh:
        data = fh.read()
    floats = struct.unpack("<%df" % (len(data) // 4), data)
    sys.stdout.buffer.write(encode(floats))
