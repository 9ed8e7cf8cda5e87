#!/usr/bin/env python3
"""Fails when a file includes a project folder its layer may not use.

Quoted includes with a folder ("models/catalog.h") must start with one of the
allowed folder prefixes; includes without a folder (a file beside it or a
generated one) and angle-bracket includes are not checked.
"""
import argparse
import pathlib
import re
import sys

INCLUDE = re.compile(rb'^\s*#\s*include\s*"([^"]+)"', re.MULTILINE)


def main() -> int:
    parser = argparse.ArgumentParser()
    parser.add_argument('--layer', required=True)
    parser.add_argument('--allowed', nargs='*', default=[])
    parser.add_argument('--stamp', required=True)
    parser.add_argument('files', nargs='*')
    args = parser.parse_args()
    allowed = tuple(a.rstrip('/') + '/' for a in args.allowed)
    problems = []
    for name in args.files:
        text = pathlib.Path(name).read_bytes()
        for match in INCLUDE.finditer(text):
            target = match.group(1).decode('utf-8', 'replace')
            if '/' in target and not target.startswith(allowed):
                line = text.count(b'\n', 0, match.start()) + 1
                problems.append(f'{name}:{line}: layer {args.layer} may not include "{target}"')
    if problems:
        print('\n'.join(problems), file=sys.stderr)
        print(f'layer {args.layer} may include only: {" ".join(allowed)}', file=sys.stderr)
        return 1
    pathlib.Path(args.stamp).write_text('ok\n')
    return 0


if __name__ == '__main__':
    sys.exit(main())
