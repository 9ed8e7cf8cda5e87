#!/usr/bin/env python3
"""Picks the keys of a back-translation review: 10% of the message keys per
language, a different sample for each language, the same on every run.

Writes docs/l10n-review/<lang>-sample.txt with only the key names and the
language's own texts (never the English), so the reviewer translates back
without seeing the source first.

  python3 docs/l10n-review/pick_sample.py [repo root]
"""
import json
import os
import random
import sys

SEED = 1214
LANGUAGES = ['de', 'es', 'fr', 'it', 'nl', 'pt', 'pl', 'ru', 'tr', 'ar']


def main():
    root = sys.argv[1] if len(sys.argv) > 1 else os.getcwd()
    messages = os.path.join(root, 'app', 'l10n', 'messages')
    out_dir = os.path.join(root, 'docs', 'l10n-review')
    with open(os.path.join(messages, 'en.json'), encoding='utf-8') as f:
        keys = list(json.load(f))  # file order: the order the tables are written in
    count = round(len(keys) * 0.10)
    for lang in LANGUAGES:
        with open(os.path.join(messages, lang + '.json'), encoding='utf-8') as f:
            table = json.load(f)
        picked = random.Random(f'{SEED}{lang}').sample(keys, count)
        picked.sort(key=keys.index)
        with open(os.path.join(out_dir, lang + '-sample.txt'), 'w', encoding='utf-8') as f:
            for key in picked:
                f.write(key + ': ' + table[key].replace('\n', '\\n') + '\n')
        print(lang, len(picked))


if __name__ == '__main__':
    main()
