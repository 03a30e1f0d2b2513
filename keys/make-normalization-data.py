#!/usr/bin/env python3
"""Writes keys/NormalizationData.inc: the Unicode data that canonical composition (NFC) needs,
taken from Python's unicodedata, so that the tables are made by a program rather than copied by
hand. Run it again with a newer Python to follow a newer Unicode version:

    python3 keys/make-normalization-data.py > keys/NormalizationData.inc
"""
import sys
import unicodedata

HANGUL = range(0xAC00, 0xD7A4)  # composed and decomposed by rule, not by table


def canonical_decomposition(code):
    text = unicodedata.decomposition(chr(code))
    if not text or text.startswith('<'):
        return None
    return [int(part, 16) for part in text.split()]


def main():
    combining = []  # [first, last, class]: runs of code points of one class
    decompositions = []
    compositions = []
    for code in range(sys.maxunicode + 1):
        if 0xD800 <= code <= 0xDFFF or code in HANGUL:
            continue
        character = chr(code)
        ccc = unicodedata.combining(character)
        if ccc and combining and combining[-1][1] == code - 1 and combining[-1][2] == ccc:
            combining[-1][1] = code
        elif ccc:
            combining.append([code, code, ccc])
        parts = canonical_decomposition(code)
        if parts is None:
            continue
        decompositions.append((code, parts + [0] * (2 - len(parts))))
        # A primary composite: two parts, the first a starter, and not excluded from composition
        # (an excluded character does not come back from NFC).
        if (len(parts) == 2 and unicodedata.combining(chr(parts[0])) == 0
                and unicodedata.normalize('NFC', character) == character):
            compositions.append((parts[0], parts[1], code))
    compositions.sort()
    out = sys.stdout

    def table(entries):
        """Entries several to a line, as far as 120 columns."""
        line = '   '
        for entry in entries:
            if len(line) + len(entry) + 2 > 120:
                out.write(line + '\n')
                line = '   '
            line += ' ' + entry + ','
        out.write(line + '\n')

    out.write('// Made by keys/make-normalization-data.py from Unicode %s: do not edit.\n'
              % unicodedata.unidata_version)
    out.write('// Canonical combining classes other than 0: runs of code points, first and last, and their class.\n')
    out.write('constexpr CombiningClass kCombiningClasses[] = {\n')
    table('{0x%X,0x%X,%d}' % tuple(entry) for entry in combining)
    out.write('};\n')
    out.write('// Canonical decompositions (one or two characters, 0 for none), by code point.\n')
    out.write('constexpr Decomposition kDecompositions[] = {\n')
    table('{0x%X,0x%X,0x%X}' % (code, first, second) for code, (first, second) in decompositions)
    out.write('};\n')
    out.write('// Primary composites, by their two parts.\n')
    out.write('constexpr Composition kCompositions[] = {\n')
    table('{0x%X,0x%X,0x%X}' % entry for entry in compositions)
    out.write('};\n')


if __name__ == '__main__':
    main()
