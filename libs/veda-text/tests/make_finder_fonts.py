#!/usr/bin/env python3
"""Writes the small fonts the font-finder tests load into the folder given: one face per
family, mapping only the characters listed, some with a colour table."""
import os
import struct
import sys

from fontTools.fontBuilder import FontBuilder
from fontTools.pens.ttGlyphPen import TTGlyphPen
from fontTools.ttLib.tables.DefaultTable import DefaultTable

# file stem: (family, characters, colour table)
FONTS = {
    "HebrewSans": ("Hebrew Sans", [0x05D0, 0x05D1, 0x05E9, 0x05DC, 0x05D5, 0x05DD], False),
    "ArabicSans": ("Arabic Sans", [0x0628, 0x0627], False),
    "DevaSans": ("Deva Sans", [0x0915, 0x094D, 0x0937], False),
    "CourierNew": ("Courier New", [0x61, 0x05D0, 0x0628], False),
    "StixMath": ("STIX Two Math", [0x2211, 0x211D], False),
    "HeitiTC": ("Heiti TC", [0x4E00], False),
    "HiraginoGB": ("Hiragino Sans GB", [0x4E00], False),
    "HiraginoSans": ("Hiragino Sans", [0x3042, 0x4E00], False),
    "SDGothic": ("Apple SD Gothic Neo", [0xAC00], False),
    "PublicSans": ("Public Sans", [0x0E01], False),
    "Menlo": ("Menlo", [0x61], False),
    "ColorEmoji": ("Apple Color Emoji", [0x1F600, 0x2665], True),
    "PaintedSymbols": ("Painted Symbols", [0x2603], True),
    "PlainSymbols": ("Plain Symbols", [0x2602], False),
}


def glyph():
    pen = TTGlyphPen(None)
    pen.moveTo((50, 0))
    pen.lineTo((50, 500))
    pen.lineTo((450, 500))
    pen.lineTo((450, 0))
    pen.closePath()
    return pen.glyph()


def build(family, chars, colour):
    names = [".notdef"] + ["u%04X" % c for c in chars]
    fb = FontBuilder(1000, isTTF=True)
    fb.setupGlyphOrder(names)
    fb.setupCharacterMap({c: "u%04X" % c for c in chars})
    fb.setupGlyf({g: glyph() for g in names})
    fb.setupHorizontalMetrics({g: (500, 50) for g in names})
    fb.setupHorizontalHeader(ascent=800, descent=-200)
    fb.setupNameTable({"familyName": family, "styleName": "Regular"})
    fb.setupOS2(sTypoAscender=800, sTypoDescender=-200, usWinAscent=800, usWinDescent=200, usWeightClass=400)
    fb.setupPost()
    if colour:
        # A version 0 'COLR' with no glyphs: only its presence matters.
        t = DefaultTable("COLR")
        t.data = struct.pack(">HHIIH", 0, 0, 14, 14, 0)
        fb.font["COLR"] = t
    return fb.font


def main():
    out = sys.argv[1]
    os.makedirs(out, exist_ok=True)
    for stem, (family, chars, colour) in FONTS.items():
        build(family, chars, colour).save(os.path.join(out, stem + ".ttf"))


if __name__ == "__main__":
    main()
