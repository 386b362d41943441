"""What every model generator does with its output: write the generated
files into a folder, or generate them into a temporary one and compare
with the committed copies (the build's "generated current" tests).

A generator hands run() its load function, which returns the files as a
dict of file name -> text, in the order they are written and compared.
"""

import argparse
import difflib
import os
import sys
import tempfile


def write_all(files, out_dir):
    os.makedirs(out_dir, exist_ok=True)
    for name, text in files.items():
        with open(os.path.join(out_dir, name), 'w', encoding='utf-8', newline='\n') as f:
            f.write(text)


def compare(new_dir, old_dir, names):
    """True when every named file in new_dir matches its copy in old_dir;
    prints a unified diff (or the missing name) for each that does not."""
    same = True
    for name in names:
        with open(os.path.join(new_dir, name), encoding='utf-8') as f:
            new = f.read().splitlines(keepends=True)
        try:
            with open(os.path.join(old_dir, name), encoding='utf-8') as f:
                old = f.read().splitlines(keepends=True)
        except OSError:
            print(f'{name}: missing in {old_dir}')
            same = False
            continue
        if new != old:
            same = False
            sys.stdout.writelines(difflib.unified_diff(old, new, f'committed/{name}', f'generated/{name}'))
    return same


def run(doc, load, errors, what, data_dir, out_dir, source='source'):
    """The command line shared by the generators: [--data DIR] [--out DIR]
    [--check DIR].  load(data_dir) returns the files or raises one of
    errors, reported as "what: message"; source names what the committed
    files are generated from in the --check failure message.  Returns the
    exit code."""
    ap = argparse.ArgumentParser(description=doc.split('\n')[0])
    ap.add_argument('--data', default=data_dir)
    ap.add_argument('--out', default=out_dir)
    ap.add_argument('--check', metavar='DIR')
    args = ap.parse_args()
    try:
        files = load(args.data)
    except errors as e:
        print(f'{what}: {e}', file=sys.stderr)
        return 1
    if args.check:
        with tempfile.TemporaryDirectory() as tmp:
            write_all(files, tmp)
            if not compare(tmp, args.check, files):
                print(f'the committed generated files differ from the {source}', file=sys.stderr)
                return 1
        return 0
    write_all(files, args.out)
    return 0
