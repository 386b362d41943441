#!/usr/bin/env python3
"""Generates the printer's property-sheet tables (the tab list, its pages,
the sub-dialogs, every control with its items, watch list and dependency
programs, the help tables and the warning lists) from
model/data/uitables.txt, after checking it.

    uitables_gen.py                 write into model/generated/
    uitables_gen.py --out DIR       write into DIR
    uitables_gen.py --check DIR     generate into a temporary folder and
                                    compare with DIR (exit 1 on a difference)

Setting names are bound to the settings-block fields through
gen_settings.load(); conditions are read as the job command lists' are
(jobcmds_gen), with two additions for the programs of the sheets: the
choice if(C, A, B) and the statement "set SETTING = EXPR", which stores
into the settings the sheet shows.

Checks: every setting a control, counter or program names exists (dm./
ps./ss. where a name is in more than one area); a control's kind is
known and its setting fits it (numbers for lists, buttons, boxes and
spin edits; texts for edits); forced values only on controls with a
setting; dialog item ids are unique within a page; every program and
image-map group set named is defined, and every one defined is used;
watch lists fit the UI core's bound; pages and dialogs have the fields
their records need.
"""

import os
import re
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
MODEL = os.path.dirname(HERE)
DATA = os.path.join(MODEL, 'data')
SOURCE = 'uitables.txt'
sys.dont_write_bytecode = True  # keep the source tree clean
sys.path.insert(0, HERE)
import gen_settings  # noqa: E402
import genutil  # noqa: E402
import jobcmds_gen  # noqa: E402
from jobcmds_gen import SourceError, fail  # noqa: E402

# Control kinds of the source and the built-in control types they are.
KINDS = {
    'text': 0, 'picture': 1, 'radio': 4, 'list': 5, 'combo': 5, 'check': 7, 'edit': 8,
    'spin': 9, 'scroll': 11, 'imagemap': 12, 'button': 19, 'counter': 24, 'piclist': 26,
    'piccombo': 27, 'spinlength': 31, 'spinwidth': 33, 'tabs': 36,
}
NUMERIC_KINDS = {'radio', 'list', 'combo', 'check', 'spin', 'scroll', 'imagemap', 'button',
                 'counter', 'piclist', 'piccombo', 'spinlength', 'spinwidth', 'tabs', 'picture'}
SHEETS = {'every': 0, 'device': 1, 'document': 3}
KIND_SUBDIALOG = 5
UI_MAX_WATCH = 1023        # entries a watch list holds before its end
STORE = 'UIDEP_STORE'      # the UI evaluator's store operator
NUMBER_CODES = (6, 7, 9, 10)


# ---------------------------------------------------------------- reading

TOKEN = re.compile(r'''
    (?P<ws>\s+)
  | (?P<num>-?0[xX][0-9A-Fa-f]+|-?\d+)
  | (?P<name>[A-Za-z_][\w]*(?:\.[A-Za-z_]\w*)?)
  | (?P<op>\.\.|==|!=|<=|>=|[<>(){},=&|^+\-*/%])
''', re.X)


def tokenize(text, where):
    out, pos = [], 0
    while pos < len(text):
        m = TOKEN.match(text, pos)
        if not m:
            fail(where, f'cannot read {text[pos:pos + 20]!r}')
        pos = m.end()
        if m.lastgroup != 'ws':
            out.append((m.lastgroup, m.group()))
    return out


def logical_lines(text, name):
    """(where, tokens): a line indented deeper than the one before it
    continues it unless that one opens a block."""
    out, indents = [], []
    for no, raw in enumerate(text.splitlines(), 1):
        line = raw.split('#', 1)[0]
        if not line.strip():
            continue
        where = f'{name}:{no}'
        indent = len(line) - len(line.lstrip(' '))
        toks = tokenize(line.strip(), where)
        if out and indent > indents[-1] and out[-1][1][-1] != ('op', '{'):
            out[-1] = (out[-1][0], out[-1][1] + toks)
            continue
        out.append((where, toks))
        indents.append(indent)
    return out


class Parser(jobcmds_gen.ExprParser):
    """Conditions with if(C, A, B) and named expressions."""

    def __init__(self, toks, where, exprs):
        super().__init__(toks, where)
        self.exprs = exprs

    def atom(self):
        kind, text = self.peek()
        if kind == 'name' and text == 'if':
            self.take()
            self.take('(')
            c = self.orx()
            self.take(',')
            a = self.orx()
            self.take(',')
            b = self.orx()
            self.take(')')
            return ('if', c, a, b)
        if kind == 'name' and text in self.exprs:
            self.take()
            return self.exprs[text]
        return super().atom()


class Program:
    def __init__(self, name, where):
        self.name, self.where = name, where
        self.sets = []       # (where, setting name, expr)
        self.result = None
        self.used = False


class Control:
    def __init__(self, where, item, kind):
        self.where, self.item, self.kind = where, item, kind
        self.setting = None
        self.items = None    # list of (value, program or None)
        self.count = None
        self.groups = None
        self.callback = 0
        self.hover = -1
        self.help = 0
        self.disable = None  # (program, forced value)
        self.hide = None


class Page:
    def __init__(self, kind, name, where):
        self.kind, self.name, self.where = kind, name, where
        self.attrs = {}
        self.controls = []


class Source:
    def __init__(self):
        self.programs = {}
        self.exprs = {}
        self.groupsets = {}  # name -> [where, used]
        self.pages = []
        self.tablist = None
        self.warnings = []   # (name, where)


def parse_values(toks, where):
    """N, N..M, N,N..M, ..., each value or range with "if PROGRAM" when
    the item is offered only while the program holds; a list of (value,
    program or None)."""
    out, i = [], 0
    while i < len(toks):
        if toks[i][0] != 'num':
            fail(where, f'expected a number, not {toks[i][1]!r}')
        a = int(toks[i][1], 0)
        b = a
        i += 1
        if i < len(toks) and toks[i] == ('op', '..'):
            if i + 1 >= len(toks) or toks[i + 1][0] != 'num':
                fail(where, 'a range needs its end')
            b = int(toks[i + 1][1], 0)
            if b < a:
                fail(where, f'the range {a}..{b} runs backwards')
            i += 2
        program = None
        if i < len(toks) and toks[i] == ('name', 'if'):
            if i + 1 >= len(toks) or toks[i + 1][0] != 'name':
                fail(where, 'an item offered "if" names a program')
            program = toks[i + 1][1]
            i += 2
        out.extend((v, program) for v in range(a, b + 1))
        if i < len(toks):
            if toks[i] != ('op', ','):
                fail(where, f'expected "," in the items, not {toks[i][1]!r}')
            i += 1
    if not out:
        fail(where, 'no items')
    return out


CONTROL_WORDS = {'items', 'count', 'groups', 'callback', 'hover', 'help', 'disable', 'hide'}


def parse_control(where, toks):
    if len(toks) < 2 or toks[0][0] != 'num' or toks[1][0] != 'name':
        fail(where, 'a control is ITEM KIND [SETTING] [attributes]')
    kind = toks[1][1]
    if kind not in KINDS:
        fail(where, f'unknown control kind {kind}')
    c = Control(where, int(toks[0][1]), kind)
    i = 2
    if i < len(toks) and toks[i][0] == 'name' and toks[i][1] not in CONTROL_WORDS:
        c.setting = toks[i][1]
        i += 1
    while i < len(toks):
        word = toks[i][1]
        if word not in CONTROL_WORDS:
            fail(where, f'unexpected {word!r}')
        j = i + 1
        while j < len(toks) and toks[j][1] not in CONTROL_WORDS:
            j += 1
        arg = toks[i + 1:j]
        if not arg:
            fail(where, f'{word} needs a value')
        if word == 'items':
            c.items = parse_values(arg, where)
        elif word == 'groups':
            c.groups = arg[0][1]
        elif word in ('disable', 'hide'):
            forced = -1
            if len(arg) == 3 and arg[1] == ('op', '=') and arg[2][0] == 'num':
                forced = int(arg[2][1])
            elif len(arg) != 1:
                fail(where, f'{word} PROGRAM[=VALUE]')
            setattr(c, word, (arg[0][1], forced))
        else:
            if len(arg) != 1 or arg[0][0] != 'num':
                fail(where, f'{word} takes one number')
            setattr(c, word, int(arg[0][1]))
        i = j
    return c


PAGE_WORDS = {'template', 'caption', 'sheets', 'opens', 'help', 'callback', 'counter', 'helptable', 'order'}


def parse(text, name=SOURCE):
    src = Source()
    lines = logical_lines(text, name)
    names = set()

    def declare(nm, where):
        if nm in names:
            fail(where, f'{nm} is defined twice')
        names.add(nm)

    def block(i):
        where, rows, i = lines[i][0], [], i + 1
        while i < len(lines):
            if lines[i][1] == [('op', '}')]:
                return rows, i + 1
            rows.append(lines[i])
            i += 1
        fail(where, 'the block is not closed')

    i = 0
    while i < len(lines):
        where, toks = lines[i]
        head = toks[0][1]
        if head == 'expr':
            if len(toks) < 4 or toks[2] != ('op', '='):
                fail(where, 'expr NAME = EXPR')
            declare(toks[1][1], where)
            src.exprs[toks[1][1]] = Parser(toks[3:], where, src.exprs).parse()
            i += 1
        elif head == 'program':
            if len(toks) < 3 or toks[1][0] != 'name':
                fail(where, 'program NAME = EXPR, or program NAME { ... }')
            p = Program(toks[1][1], where)
            declare(p.name, where)
            if toks[2] == ('op', '=') and len(toks) > 3:
                p.result = Parser(toks[3:], where, src.exprs).parse()
                i += 1
            elif toks[2:] == [('op', '{')]:
                rows, i = block(i)
                for w, t in rows:
                    if t[0] == ('name', 'set') and len(t) > 3 and t[2] == ('op', '='):
                        if p.result is not None:
                            fail(w, 'a set after the result would not run')
                        p.sets.append((w, t[1][1], Parser(t[3:], w, src.exprs).parse()))
                    elif t[0] == ('name', 'result') and len(t) > 1:
                        p.result = Parser(t[1:], w, src.exprs).parse()
                    else:
                        fail(w, 'set SETTING = EXPR or result EXPR')
                if p.result is None:
                    fail(where, 'the program has no result')
            else:
                fail(where, 'program NAME = EXPR, or program NAME { ... }')
            src.programs[p.name] = p
        elif head == 'groups':
            if len(toks) != 2:
                fail(where, 'groups NAME')
            declare(toks[1][1], where)
            src.groupsets[toks[1][1]] = [where, False]
            i += 1
        elif head == 'tablist':
            if len(toks) != 2 or src.tablist:
                fail(where, 'one tablist NAME')
            src.tablist = (toks[1][1], where)
            i += 1
        elif head == 'warnings':
            if len(toks) != 2:
                fail(where, 'warnings NAME')
            declare(toks[1][1], where)
            src.warnings.append((toks[1][1], where))
            i += 1
        elif head in ('page', 'dialog'):
            if len(toks) < 3 or toks[-1] != ('op', '{'):
                fail(where, f'{head} NAME attributes {{')
            pg = Page(head, toks[1][1], where)
            declare(pg.name, where)
            attrs = toks[2:-1]
            for k in range(0, len(attrs), 2):
                key = attrs[k][1]
                if key not in PAGE_WORDS or k + 1 >= len(attrs) or key in pg.attrs:
                    fail(where, f'unexpected {key!r} in the {head}')
                pg.attrs[key] = attrs[k + 1][1]
            rows, i = block(i)
            pg.controls = [parse_control(w, t) for w, t in rows]
            src.pages.append(pg)
        else:
            fail(where, f'unexpected {head!r}')
    if not src.tablist:
        fail(name, 'no tablist')
    return src


# ---------------------------------------------------------------- checks

class Checker:
    def __init__(self, src, table):
        self.src = src
        self.binder = jobcmds_gen.Binder(table)

    def field(self, name, where):
        return self.binder.field(name, where)

    def program(self, name, where):
        p = self.src.programs.get(name)
        if p is None:
            fail(where, f'no program {name}')
        p.used = True
        return p

    def number(self, pg, key, where):
        v = pg.attrs.get(key)
        if v is None:
            fail(where, f'the {pg.kind} has no {key}')
        try:
            return int(v, 0)
        except ValueError:
            fail(where, f'{key} {v!r} is not a number')

    def run(self):
        for pg in self.src.pages:
            for key in ('template', 'help', 'counter', 'helptable', 'order'):
                if key not in pg.attrs:
                    fail(pg.where, f'the {pg.kind} has no {key}')
            if pg.kind == 'page':
                if pg.attrs.get('sheets') not in SHEETS or 'opens' in pg.attrs:
                    fail(pg.where, 'a page names its sheets (every, device, document) and opens nothing')
            else:
                if 'sheets' in pg.attrs or 'opens' not in pg.attrs:
                    fail(pg.where, 'a dialog names the program that opens it, and no sheets')
                self.program(pg.attrs['opens'], pg.where)
            self.field(pg.attrs['counter'], pg.where)
            seen = set()
            for c in pg.controls:
                if c.item in seen:
                    fail(c.where, f'item {c.item} is twice on the {pg.kind}')
                seen.add(c.item)
                self.control(c)
        for p in self.src.programs.values():
            if not p.used:
                fail(p.where, f'program {p.name} is not used')
        for nm, (where, used) in self.src.groupsets.items():
            if not used:
                fail(where, f'group set {nm} is not used')

    def control(self, c):
        if c.setting:
            f = self.field(c.setting, c.where)
            if c.kind in NUMERIC_KINDS and f.code not in NUMBER_CODES:
                fail(c.where, f'{c.setting} is not a number')
            if c.kind == 'edit' and f.code in (6, 7, 9) :
                fail(c.where, f'{c.setting} is not a text')
        else:
            for word in ('disable', 'hide'):
                v = getattr(c, word)
                if v and v[1] != -1:
                    fail(c.where, f'a value forced when {word}d needs a setting')
        if c.count is not None and c.kind not in ('check', 'radio'):
            fail(c.where, 'count is for check boxes and radio groups')
        if c.count is not None and c.items is not None:
            fail(c.where, 'count or items, not both')
        if (c.kind == 'imagemap') != (c.groups is not None):
            fail(c.where, 'image maps, and only they, name their group set')
        if c.groups:
            if c.groups not in self.src.groupsets:
                fail(c.where, f'no group set {c.groups}')
            self.src.groupsets[c.groups][1] = True
        for word in ('disable', 'hide'):
            v = getattr(c, word)
            if v:
                self.program(v[0], c.where)
        for _, program in c.items or []:
            if program:
                self.program(program, c.where)


# ---------------------------------------------------------------- programs

class Compiler:
    """Postfix words of a program: ints, operator names, ('ref', field)."""

    def __init__(self, binder, where):
        self.binder, self.where = binder, where
        self.words = []
        self.block = 'current'

    def select(self, block):
        if block != self.block:
            self.words.append('DEP_USE_SAVED' if block == 'saved' else 'DEP_USE_CURRENT')
            self.block = block

    def ref(self, name, block):
        f = self.binder.field(name, self.where)
        if f.code not in NUMBER_CODES:
            fail(self.where, f'{name} is not a number')
        self.select(block)
        self.words.append(('ref', f))

    def emit(self, e):
        kind = e[0]
        if kind == 'num':
            n = e[1]
            if 0 <= n and n & 0xC000 == 0:
                self.words.append(n)
            else:
                self.words.extend(['DEP_LITERAL', n])
        elif kind == 'name':
            self.ref(e[1], 'current')
        elif kind == 'saved':
            self.ref(e[1], 'saved')
        elif kind == 'changed':
            self.ref(e[1], 'current')
            self.ref(e[1], 'saved')
            self.words.append('DEP_NE')
        elif kind == 'not':
            self.emit(e[1])
            self.words.append('DEP_NOT')
        elif kind == 'if':
            # (C != 0) x A + (C == 0) x B: both sides are read, one counts.
            self.emit(e[1])
            self.words.extend([0, 'DEP_NE'])
            self.emit(e[2])
            self.words.append('DEP_MUL')
            self.emit(e[1])
            self.words.extend([0, 'DEP_EQ'])
            self.emit(e[3])
            self.words.extend(['DEP_MUL', 'DEP_ADD'])
        elif kind == 'bin':
            self.emit(e[2])
            self.emit(e[3])
            self.words.append(jobcmds_gen.DEP_OPS[e[1]])
        else:
            fail(self.where, f'cannot compile {e!r}')

    def store(self, name, expr):
        f = self.binder.field(name, self.where)
        if f.code not in NUMBER_CODES or f.area == 'devmode' and f.offset < gen_settings.PUBLIC_SIZE:
            fail(self.where, f'{name} cannot be set by a program')
        self.emit(expr)
        self.select('current')
        self.words.extend([STORE, ('ref', f)])


def compile_program(p, binder):
    comp = Compiler(binder, p.where)
    for where, name, expr in p.sets:
        comp.where = where
        comp.store(name, expr)
    comp.where = p.where
    comp.emit(p.result)
    comp.words.append('DEP_END')
    return comp.words


def program_text(p):
    parts = [f'set {n} = {expr_text(e)}' for _, n, e in p.sets]
    parts.append(expr_text(p.result))
    return '; '.join(parts)


def expr_text(e):
    if e[0] == 'if':
        return f'if({expr_text(e[1])}, {expr_text(e[2])}, {expr_text(e[3])})'
    if e[0] == 'not':
        return f'not {expr_text(e[1])}'
    if e[0] == 'bin':
        return f'({expr_text(e[2])} {e[1]} {expr_text(e[3])})'
    return jobcmds_gen.expr_text(e)


def reads(words):
    """UICB offsets a compiled program reads or stores, in order."""
    return [w[1].uicb for w in words if isinstance(w, tuple)]


# ---------------------------------------------------------------- output

BANNER = ('// Generated by model/gen/uitables_gen.py from model/data/uitables.txt.\n'
          '// Do not edit; change the source and run the generator again.\n')


def word_text(w):
    return f'UICB_{w[1].cname}' if isinstance(w, tuple) else str(w)


def uicb_name(f):
    return f'UICB_{f.cname}'


def setting_words(f):
    """The field's size in 32-bit words: a run counts all its fields."""
    g = f.group
    if g.count > 1:
        return g.count - (f.offset - g.offset) // g.unit
    return max(1, f.size // 4)


def generate(src, checker):
    compiled = {n: compile_program(p, checker.binder) for n, p in src.programs.items()}
    tabs = [p for p in src.pages if p.kind == 'page']
    dialogs = [p for p in src.pages if p.kind == 'dialog']

    h = [BANNER, '#pragma once', '', '#include <cstdint>', '', '#include "uicore/records.h"', '',
         '// The sheet (model root id 17), the warning lists (ids 18 and 19) and the',
         '// sub-dialogs (id 22).',
         f'extern const _TABLIST {src.tablist[0]};']
    h.extend(f'extern const _WARNINGLIST {n};' for n, _ in src.warnings)
    h.append('extern const _DIALOGLIST DialogList;')
    h.append('')
    h.append('// Dependency programs.')
    h.extend(f'extern const int32_t {n}[];' for n in src.programs)
    h_text = '\n'.join(h) + '\n'

    c = [BANNER, '#include "generated/uitables.h"', '', '#include <cstddef>', '', '#include "pcl/actionfmt.h"',
         '#include "settings_fields.h"', '', '// clang-format off', '',
         f'// The UI evaluator stores with this operator; the PCL core has none.',
         f'constexpr int32_t {STORE} = -22;', '', '// Dependency programs.']
    for n, p in src.programs.items():
        c.append(f'// {program_text(p)}')
        c.append(f'const int32_t {n}[] = {{{", ".join(word_text(w) for w in compiled[n])}}};')
    c.append('')
    for nm in src.groupsets:
        c.append(f'// Image-map groups {nm}: none yet; the maps show their background.')
    c.append('')

    def emit_page(pg):
        helpt = pg.attrs['helptable']
        c.append(f'// {pg.kind.capitalize()} {pg.name}: template {pg.attrs["template"]}'
                 + (f', caption string {pg.attrs["caption"]}' if 'caption' in pg.attrs else '') + '.')
        c.append(f'static const _HELPPAIR {helpt}[] = {{{{{pg.attrs["template"]}, {pg.attrs["help"]}}}, {{0, 0}}}};')
        rows = []
        for ctl in pg.controls:
            base = f'{pg.name}_{ctl.item}'
            values = ctl.items if ctl.items is not None else [(v, None) for v in range(ctl.count or 0)]
            if values:
                c.append(f'static const _Setting {base}_items[] = {{'
                         + ', '.join(f'{{{v}, {p or "nullptr"}}}' for v, p in values) + '};')
            watch = []
            f = checker.field(ctl.setting, ctl.where) if ctl.setting else None
            if f:
                words = setting_words(f)
                watch.extend(f.uicb + 4 * k for k in range(words) if f.offset + 4 * k < 0x4000)
            for word in ('hide', 'disable'):
                v = getattr(ctl, word)
                if v:
                    watch.extend(reads(compiled[v[0]]))
            for _, program in values:
                if program:
                    watch.extend(reads(compiled[program]))
            seen = []
            for w in watch:
                if w not in seen:
                    seen.append(w)
            if len(seen) > UI_MAX_WATCH:
                fail(ctl.where, 'the watch list is too long')
            if seen:
                c.append(f'static const LONG {base}_watch[] = {{'
                         + ', '.join(f'0x{w:04X}' for w in seen) + ', -1};')

            def prog(v):
                return v[0] if v else 'nullptr'

            def forced(v):
                return str(v[1]) if v else '-1'
            field = [
                f'.iType = {KINDS[ctl.kind]}', f'.idItem = {ctl.item}', f'.idHoverText = {ctl.hover}',
                f'.idHelpContext = {ctl.help}', f'.idCallback = {ctl.callback}',
                f'.cItems = {len(values)}',
                (f'.pSettings = {base}_items' if values else '.pSettings = nullptr'),
                f'.pWatch = {base + "_watch" if seen else "nullptr"}',
                f'.pDisable = {prog(ctl.disable)}', f'.iDisabledValue = {forced(ctl.disable)}',
                f'.pHide = {prog(ctl.hide)}', f'.iHiddenValue = {forced(ctl.hide)}',
                f'.fRestore = {1 if f else 0}', f'.cSettingWords = {setting_words(f) if f else 0}',
                f'.uicbSetting = {uicb_name(f) if f else "UI_NONE"}',
            ]
            rows.append('    {' + ', '.join(field) + '},')
        c.append(f'static const _CONTROL {pg.name}Controls[] = {{')
        c.extend(rows)
        c.append('};')
        c.append('')

    def tab_init(pg, kind):
        counter = uicb_name(checker.field(pg.attrs['counter'], pg.where))
        cb = pg.attrs.get('callback', '0')
        return (f'{{{pg.attrs["template"]}, {kind}, {pg.attrs["help"]}, {cb}, {counter}, {pg.attrs["helptable"]}, '
                f'{len(pg.controls)}, {pg.name}Controls, 0, {pg.attrs["order"]}, {{0, 0}}}}')

    for pg in src.pages:
        emit_page(pg)
    c.append('static const _TAB Tabs[] = {')
    c.extend(f'    {tab_init(pg, SHEETS[pg.attrs["sheets"]])},' for pg in tabs)
    c.append('};')
    c.append(f'const _TABLIST {src.tablist[0]} = {{{len(tabs)}, Tabs, 0, 0, 0, 0, 0, 0}};')
    c.append('')
    c.append('static const _DIALOG Dialogs[] = {')
    c.extend(f'    {{{pg.attrs["opens"]}, {tab_init(pg, KIND_SUBDIALOG)}}},' for pg in dialogs)
    c.append('};')
    c.append(f'const _DIALOGLIST DialogList = {{{len(dialogs)}, Dialogs, 0, nullptr}};')
    c.append('')
    c.append('// The model shows no warnings.')
    c.extend(f'const _WARNINGLIST {n} = {{0, nullptr}};' for n, _ in src.warnings)
    c.append('// clang-format on')
    c_text = '\n'.join(c) + '\n'
    return {'uitables.h': h_text, 'uitables.cpp': c_text}


def build(text, table, name=SOURCE):
    """The generated files for a source text; raises SourceError."""
    src = parse(text, name)
    checker = Checker(src, table)
    checker.run()
    return generate(src, checker)


def load(data_dir=DATA):
    table = gen_settings.load(data_dir)
    with open(os.path.join(data_dir, SOURCE), encoding='utf-8') as f:
        return build(f.read(), table)


def main():
    return genutil.run(__doc__, load, (SourceError, gen_settings.TableError),
                       'property-sheet tables', DATA, os.path.join(MODEL, 'generated'))


if __name__ == '__main__':
    sys.exit(main())
