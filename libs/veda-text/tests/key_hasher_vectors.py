#!/usr/bin/env python3
"""Computes the KeyHasher vectors of key_hasher_test.cpp from the hasher's definition,
independently of the C++ code. Run it and paste the printed table into the test."""

M = (1 << 64) - 1
S1, S2 = 0x243F6A8885A308D3, 0x13198A2E03707344
P, K = 0xA4093822299F31D0, 0xF1357AEA2E62A9C5
G = 0x9E3779B97F4A7C15


def fm(x, y):
    p = x * y
    return (p >> 64) ^ (p & M)


def le(b):
    return int.from_bytes(b, "little")


def rotl(x, r):
    return ((x << r) | (x >> (64 - r))) & M


class Hasher:
    def __init__(self):
        self.state = 0

    def word(self, v):
        self.state = fm(self.state ^ S1 ^ v, G)

    def bytes(self, d):
        n = len(d)
        if n > 16:
            b, c, r = S2, S1, n - 1
            off = 0
            while True:
                r -= 16
                a = fm(le(d[off + 8:off + 16]) ^ P, c ^ le(d[off:off + 8]))
                if r <= 15:
                    break
                c, b = b, a
                off += 16
            a ^= le(d[n - 8:])
            b ^= le(d[n - 16:n - 8])
        elif n >= 8:
            a, b = le(d[n - 8:]) ^ S2, le(d[:8]) ^ S1
        elif n >= 4:
            a, b = le(d[n - 4:]) ^ S2, le(d[:4]) ^ S1
        elif n >= 1:
            a, b = (d[n - 1] * 256 + d[n // 2]) ^ S2, d[0] ^ S1
        else:
            a, b = S2, S1
        h = ((fm(a, b) ^ n) * K) & M
        self.word(n ^ rotl(h, 26))

    def text(self, t):
        self.bytes(t.encode())
        self.word(0xFF)


TEXTS = ["", "a", "abc", "abcd", "abcdefg", "abcdefgh", "0123456789abcdef", "0123456789abcdefg",
         "0123456789abcdef0123456789abcdef", "0123456789abcdef0123456789abcdef0123456789abcdef!"]

if __name__ == "__main__":
    for t in TEXTS:
        h = Hasher()
        h.text(t)
        print('      {"%s", 0x%016Xull},' % (t, h.state))
    h = Hasher()
    h.word(7)
    h.word(0xFFFFFFFFFFFFFFFF)
    print("      // words 7, 2^64-1: 0x%016Xull" % h.state)
