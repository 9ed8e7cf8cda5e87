#!/usr/bin/env python3
"""Prints, for each key of a language's sample, the back-translation next to
the English text and its notes, for the comparison step of the review.

  python3 docs/l10n-review/compare.py <lang> [repo root]
"""
import json
import os
import sys


def main():
    lang = sys.argv[1]
    root = sys.argv[2] if len(sys.argv) > 2 else os.getcwd()
    here = os.path.join(root, 'docs', 'l10n-review')
    with open(os.path.join(root, 'app', 'l10n', 'messages', 'en.json'), encoding='utf-8') as f:
        en = json.load(f)
    with open(os.path.join(root, 'app', 'l10n', 'messages', lang + '.json'), encoding='utf-8') as f:
        table = json.load(f)
    with open(os.path.join(here, lang + '-back.txt'), encoding='utf-8') as f:
        back = dict(line.rstrip('\n').split(': ', 1) for line in f if ': ' in line)
    for key, text in back.items():
        entry = en[key]
        print(f'== {key}')
        print(f'  {lang}:   {table[key]!r}')
        print(f'  back: {text}')
        print(f'  en:   {entry["text"]!r}')
        if entry.get('notes'):
            print(f'  note: {entry["notes"]}')


if __name__ == '__main__':
    main()
