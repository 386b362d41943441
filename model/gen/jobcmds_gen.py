#!/usr/bin/env python3
"""Generates the model's job command lists (action lists, command records
and dependency programs) from model/data/jobcmds.txt, after checking them.

    jobcmds_gen.py                 write into model/generated/
    jobcmds_gen.py --out DIR       write into DIR
    jobcmds_gen.py --check DIR     generate into a temporary folder and
                                   compare with DIR (exit 1 on a difference)

Setting names are bound to the settings-block fields of
model/data/settings_fields.txt through gen_settings.load().

Checks: every name bound (settings, lists, programs); every command line
well formed for its channel (PJL lines start with "@PJL" and end with a
line end, quotes pair up, escape sequences are complete), unless the
source marks the line !open; escape templates of three characters; every
table with rows; lists free of cycles, every list reachable from the
roles, sub-lists ending with a return and top lists with an end node,
top lists entered from another list only as its last step; every program
ending with the end operator and every node's opcode known.
"""

import os
import re
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
MODEL = os.path.dirname(HERE)
DATA = os.path.join(MODEL, 'data')
SOURCE = 'jobcmds.txt'
sys.dont_write_bytecode = True  # keep the source tree clean
sys.path.insert(0, HERE)
import gen_settings  # noqa: E402
import genutil  # noqa: E402

CHANNELS = {'PJL': 'PDL_PJL', 'PCL': 'PDL_PCL', 'HPGL': 'PDL_HPGL', 'LABEL': 'PDL_HPGL_LABEL'}
BYTE_WORDS = {'ESC': b'\x1b', 'LF': b'\n', 'CR': b'\r', 'CRLF': b'\r\n', 'FF': b'\f', 'QUOTE': b'"'}
UEL = b'\x1b%-12345X'

OPCODES = {
    0: 'ACT_RETURN', 1: 'ACT_END', 2: 'ACT_BRANCH', 5: 'ACT_COMMAND', 6: 'ACT_TABLE',
    7: 'ACT_NUMBER', 8: 'ACT_STRING', 9: 'ACT_ESCAPE', 10: 'ACT_PAGEFRAME',
    12: 'ACT_WRITECALL', 17: 'ACT_STREAM', 19: 'ACT_CALL', 20: 'ACT_COPYFLAGS',
}
OPCODE_BY_NAME = {v: k for k, v in OPCODES.items()}

DEP_OPS = {
    '==': 'DEP_EQ', '!=': 'DEP_NE', 'and': 'DEP_AND', 'or': 'DEP_OR', 'not': 'DEP_NOT',
    '>': 'DEP_GT', '<': 'DEP_LT', '>=': 'DEP_GE', '<=': 'DEP_LE',
    '&': 'DEP_BITAND', '|': 'DEP_BITOR', '^': 'DEP_BITXOR',
    '+': 'DEP_ADD', '-': 'DEP_SUB', '*': 'DEP_MUL', '/': 'DEP_DIV', '%': 'DEP_MOD',
}
DEP_CODES = {
    'DEP_EQ': -1, 'DEP_NE': -2, 'DEP_AND': -3, 'DEP_OR': -4, 'DEP_NOT': -5, 'DEP_GT': -6,
    'DEP_LT': -7, 'DEP_GE': -8, 'DEP_LE': -9, 'DEP_END': -10, 'DEP_USE_SAVED': -11,
    'DEP_USE_CURRENT': -12, 'DEP_BITAND': -14, 'DEP_BITOR': -15, 'DEP_BITXOR': -16,
    'DEP_ADD': -17, 'DEP_SUB': -18, 'DEP_MUL': -19, 'DEP_DIV': -20, 'DEP_MOD': -21,
    'DEP_PARAM': -31, 'DEP_LITERAL': -41, 'DEP_ZERO': -42,
}
PDEV_DOCNAME = ('VAR_PDEV', 'PDEV_DOCNAME', 160, 'docname')
STREAM_TYPES = set(range(0, 14)) - {7}


class SourceError(Exception):
    pass


def fail(where, msg):
    raise SourceError(f'{where}: {msg}')


# ---------------------------------------------------------------- reading

TOKEN = re.compile(r'''
    (?P<ws>\s+)
  | (?P<str>"[^"\n]*")
  | (?P<piece>\{\#?[A-Za-z_][\w.]*\})
  | (?P<num>-?\d+)
  | (?P<name>[A-Za-z_][\w.]*)
  | (?P<open>!open)
  | (?P<op>==|!=|<=|>=|[<>(){},=&|^+\-*/%])
''', re.X)


def tokenize(text, where):
    out, pos = [], 0
    while pos < len(text):
        m = TOKEN.match(text, pos)
        if not m:
            fail(where, f'cannot read {text[pos:pos + 20]!r}')
        pos = m.end()
        kind = m.lastgroup
        if kind != 'ws':
            out.append((kind, m.group()))
    return out


def strip_comment(line):
    in_str = False
    for i, c in enumerate(line):
        if c == '"':
            in_str = not in_str
        elif c == '#' and not in_str and (i == 0 or line[i - 1] in ' \t'):
            return line[:i]
    return line


def logical_lines(text, name=SOURCE):
    """(where, indent, tokens): a line that is indented deeper than the one
    before it and follows a line not ending a block opener continues it."""
    out = []
    for no, raw in enumerate(text.splitlines(), 1):
        where = f'{name}:{no}'
        line = strip_comment(raw)
        if not line.strip():
            continue
        indent = len(line) - len(line.lstrip(' '))
        toks = tokenize(line.strip(), where)
        if out:
            pwhere, pindent, ptoks = out[-1]
            opener = ptoks[-1] == ('op', '{')
            if indent > pindent and not opener:
                out[-1] = (pwhere, pindent, ptoks + toks)
                continue
        out.append((where, indent, toks))
    return out


# ---------------------------------------------------------------- model

class Line:
    """Bytes on a channel with variables in between: pieces are bytes,
    ('str', var) or ('num', var)."""

    def __init__(self, where, channel, pieces, open_):
        self.where, self.channel, self.pieces, self.open = where, channel, pieces, open_


class Step:
    def __init__(self, where, kind, **kw):
        self.where, self.kind = where, kind
        self.__dict__.update(kw)


class ActList:
    def __init__(self, where, name, kind, exported):
        self.where, self.name, self.kind, self.exported = where, name, kind, exported
        self.steps = []


class Source:
    def __init__(self):
        self.programs = {}   # name -> (where, expr)
        self.lists = {}      # name -> ActList (named and inline)
        self.order = []      # named lists in source order
        self.roots = []
        self.fontlists = []


class Parser:
    def __init__(self, lines):
        self.lines = lines
        self.i = 0
        self.src = Source()
        self.inline = 0

    def next(self):
        line = self.lines[self.i]
        self.i += 1
        return line

    def parse(self):
        while self.i < len(self.lines):
            where, _, toks = self.next()
            head = toks[0][1]
            if head == 'program':
                if len(toks) < 4 or toks[1][0] != 'name' or toks[2] != ('op', '='):
                    fail(where, 'program NAME = EXPR')
                name = toks[1][1]
                self.define(where, name)
                self.src.programs[name] = (where, ExprParser(toks[3:], where).parse())
            elif head == 'list':
                if len(toks) != 4 or toks[2][1] not in ('top', 'sub') or toks[3] != ('op', '{'):
                    fail(where, 'list NAME top|sub {')
                name = toks[1][1]
                self.define(where, name)
                lst = ActList(where, name, toks[2][1], True)
                self.src.lists[name] = lst
                self.src.order.append(name)
                self.body(lst)
            elif head in ('roots', 'fontlists'):
                getattr(self.src, head).extend(t[1] for t in toks[1:])
            else:
                fail(where, f'unexpected {head!r} at the top level')
        return self.src

    def define(self, where, name):
        if name in self.src.programs or name in self.src.lists:
            fail(where, f'{name} defined twice')

    def new_inline(self, where, parent, kind='sub'):
        self.inline += 1
        name = f'{parent.name}_{self.inline}'
        lst = ActList(where, name, kind, False)
        self.src.lists[name] = lst
        return lst

    def body(self, lst):
        """Steps up to the closing brace; returns the tokens after it."""
        while True:
            if self.i >= len(self.lines):
                fail(lst.where, f'list {lst.name} is not closed')
            where, _, toks = self.next()
            if toks[0] == ('op', '}'):
                return toks[1:]
            lst.steps.append(self.step(where, toks, lst))

    def step(self, where, toks, lst):
        head = toks[0][1]
        if toks[0][0] == 'name' and head in CHANNELS:
            pieces, open_ = self.pieces(toks[1:], where)
            return Step(where, 'line', line=Line(where, head, pieces, open_))
        if head == 'table':
            return self.table(where, toks)
        if head == 'escape':
            if len(toks) != 3 or toks[1][0] != 'str' or toks[2][0] != 'name':
                fail(where, 'escape "tXY" VAR')
            return Step(where, 'escape', template=toks[1][1][1:-1], var=toks[2][1])
        if head == 'frame' and len(toks) == 1:
            return Step(where, 'frame')
        if head == 'writecall':
            if len(toks) != 3 or toks[1][0] != 'num' or toks[2][0] != 'num':
                fail(where, 'writecall CODE ARG')
            return Step(where, 'writecall', code=int(toks[1][1]), arg=int(toks[2][1]))
        if head == 'call':
            if len(toks) != 2:
                fail(where, 'call LIST')
            return Step(where, 'call', target=toks[1][1])
        if head == 'copyflags':
            if len(toks) != 2 or toks[1][0] != 'num' or not 0 <= int(toks[1][1]) <= 7:
                fail(where, 'copyflags 0..7')
            return Step(where, 'copyflags', code=int(toks[1][1]))
        if head == 'stream':
            return self.stream(where, toks)
        if head == 'if':
            return self.branch(where, toks, lst)
        fail(where, f'unknown step {head!r}')

    def pieces(self, toks, where):
        pieces, open_ = [], False
        for kind, text in toks:
            if kind == 'open':
                open_ = True
            elif open_:
                fail(where, '!open ends the line')
            elif kind == 'str':
                pieces.append(text[1:-1].encode('ascii'))
            elif kind == 'name' and text in BYTE_WORDS:
                pieces.append(BYTE_WORDS[text])
            elif kind == 'piece':
                inner = text[1:-1]
                pieces.append(('num', inner[1:]) if inner.startswith('#') else ('str', inner))
            else:
                fail(where, f'unexpected {text!r} in a command line')
        merged = []
        for p in pieces:  # adjacent byte pieces form one command
            if isinstance(p, bytes) and merged and isinstance(merged[-1], bytes):
                merged[-1] += p
            else:
                merged.append(p)
        return merged, open_

    def table(self, where, toks):
        open_ = ('open', '!open') in toks
        toks = [t for t in toks if t[0] != 'open']
        if len(toks) != 4 or toks[1][0] != 'name' or toks[2][1] not in CHANNELS \
                or toks[3] != ('op', '{'):
            fail(where, 'table VAR CHANNEL [!open] {')
        rows = []
        while True:
            if self.i >= len(self.lines):
                fail(where, 'table is not closed')
            rwhere, _, rtoks = self.next()
            if rtoks == [('op', '}')]:
                break
            if rtoks == [('name', 'empty')]:
                rows.append(Line(rwhere, toks[2][1], [], True))
                continue
            pieces, row_open = self.pieces(rtoks, rwhere)
            if any(not isinstance(p, bytes) for p in pieces):
                fail(rwhere, 'table rows are bytes only')
            rows.append(Line(rwhere, toks[2][1], pieces, row_open or open_))
        if not rows:
            fail(where, 'a table needs rows')
        return Step(where, 'table', var=toks[1][1], channel=toks[2][1], rows=rows)

    def stream(self, where, toks):
        args = {}
        rest = toks[1:]
        while rest:
            if len(rest) < 3 or rest[0][0] != 'name' or rest[1] != ('op', '='):
                fail(where, 'stream type=N [var=V|pos=N] [value=N] [sub=LIST]')
            args[rest[0][1]] = rest[2]
            rest = rest[3:]
        if set(args) - {'type', 'var', 'pos', 'value', 'sub'} or 'type' not in args:
            fail(where, 'stream type=N [var=V|pos=N] [value=N] [sub=LIST]')
        if 'var' in args and 'pos' in args:
            fail(where, 'a stream action names a variable or a position, not both')
        num = lambda k: int(args[k][1]) if k in args else 0  # noqa: E731
        for k in ('type', 'pos', 'value'):
            if k in args and args[k][0] != 'num':
                fail(where, f'{k} takes a number')
        if num('type') not in STREAM_TYPES:
            fail(where, f'unknown stream type {num("type")}')
        return Step(where, 'stream', type=num('type'), var=args['var'][1] if 'var' in args else None,
                    pos=num('pos'), value=num('value'), sub=args['sub'][1] if 'sub' in args else None)

    def branch(self, where, toks, lst):
        # if EXPR then LIST [else LIST]  |  if EXPR {  ...  } [else {  ...  }]
        names = [t[1] for t in toks]
        if toks[-1] == ('op', '{'):
            expr = ExprParser(toks[1:-1], where).parse()
            then = self.new_inline(where, lst)
            after = self.body(then)
            other = 'ActListNull'
            if after:
                if after != [('name', 'else'), ('op', '{')]:
                    fail(where, 'a block closes with } or } else {')
                other_list = self.new_inline(where, lst)
                if self.body(other_list):
                    fail(where, 'nothing may follow the closing } of an else block')
                other = other_list.name
            return Step(where, 'if', expr=expr, then=then.name, other=other)
        if 'then' not in names:
            fail(where, 'if EXPR then LIST [else LIST], or if EXPR {')
        t = names.index('then')
        expr = ExprParser(toks[1:t], where).parse()
        tail = toks[t + 1:]
        if len(tail) == 1:
            return Step(where, 'if', expr=expr, then=tail[0][1], other='ActListNull')
        if len(tail) == 3 and tail[1] == ('name', 'else'):
            return Step(where, 'if', expr=expr, then=tail[0][1], other=tail[2][1])
        fail(where, 'if EXPR then LIST [else LIST]')


class ExprParser:
    """Precedence, loosest first: or, and, not, comparisons and `in`, |, ^,
    &, + -, * / %."""

    def __init__(self, toks, where):
        self.toks, self.i, self.where = toks, 0, where

    def peek(self):
        return self.toks[self.i] if self.i < len(self.toks) else (None, None)

    def take(self, text=None):
        tok = self.peek()
        if tok[0] is None or (text is not None and tok[1] != text):
            fail(self.where, f'expected {text or "more"} in the condition')
        self.i += 1
        return tok

    def parse(self):
        e = self.orx()
        if self.i != len(self.toks):
            fail(self.where, f'unexpected {self.peek()[1]!r} in the condition')
        return e

    def orx(self):
        e = self.andx()
        while self.peek() == ('name', 'or'):
            self.take()
            e = ('bin', 'or', e, self.andx())
        return e

    def andx(self):
        e = self.notx()
        while self.peek() == ('name', 'and'):
            self.take()
            e = ('bin', 'and', e, self.notx())
        return e

    def notx(self):
        if self.peek() == ('name', 'not'):
            self.take()
            return ('not', self.notx())
        return self.cmp()

    def cmp(self):
        e = self.bits(0)
        tok = self.peek()
        if tok[1] in ('==', '!=', '<', '>', '<=', '>='):
            self.take()
            return ('bin', tok[1], e, self.bits(0))
        if tok == ('name', 'in'):
            self.take()
            self.take('(')
            values = [self.bits(0)]
            while self.peek() == ('op', ','):
                self.take()
                values.append(self.bits(0))
            self.take(')')
            out = ('bin', '==', e, values[0])
            for v in values[1:]:
                out = ('bin', 'or', out, ('bin', '==', e, v))
            return out
        return e

    LEVELS = [('|',), ('^',), ('&',), ('+', '-'), ('*', '/', '%')]

    def bits(self, level):
        if level == len(self.LEVELS):
            return self.atom()
        e = self.bits(level + 1)
        while self.peek()[0] == 'op' and self.peek()[1] in self.LEVELS[level]:
            op = self.take()[1]
            e = ('bin', op, e, self.bits(level + 1))
        return e

    def atom(self):
        kind, text = self.take()
        if kind == 'num':
            return ('num', int(text))
        if text == '(':
            e = self.orx()
            self.take(')')
            return e
        if kind == 'name' and text in ('changed', 'saved'):
            self.take('(')
            name = self.take()[1]
            self.take(')')
            return (text, name)
        if kind == 'name':
            return ('name', text)
        fail(self.where, f'unexpected {text!r} in the condition')


# ---------------------------------------------------------------- binding

class Binder:
    def __init__(self, table):
        self.table = table

    def field(self, name, where):
        m = re.fullmatch(r'(dm|ps|ss)\.(\w+)', name)
        if m:
            area = {'dm': 'devmode', 'ps': 'ps', 'ss': 'ss'}[m.group(1)]
            f = self.table.find(area, m.group(2))
        else:
            f = self.table.resolve(name)
            if f is None and any(x.name == name for x in self.table.fields):
                fail(where, f'{name} is in more than one area: write dm./ps./ss.{name}')
        if f is None:
            fail(where, f'no setting {name}')
        return f

    def variable(self, name, where):
        """(area constant, position expression, bytes to the end of the
        field's run, readable name)."""
        if name == 'docname':
            return PDEV_DOCNAME
        f = self.field(name, where)
        g = f.group
        if f.area == 'devmode' and f.offset < gen_settings.PUBLIC_SIZE:
            fail(where, f'{name} is a public DEVMODE field, not a variable')
        struct, area = {'devmode': ('DM_AREA', 'VAR_BLOCK'), 'ps': ('PS_AREA', 'VAR_PS'),
                        'ss': ('SS_AREA', 'VAR_SS')}[f.area]
        k = (f.offset - g.offset) // g.unit
        pos = f'offsetof({struct}, {g.member})' + (f' + {k * g.unit}' if k else '')
        room = g.offset + g.unit * g.count - f.offset
        return (area, pos, room, name)


# ---------------------------------------------------------------- programs

def compile_expr(expr, binder, where):
    """Postfix words: ints, operator names, ('ref', field)."""
    words = []
    state = ['current']

    def ref(name, block):
        f = binder.field(name, where)
        if f.code not in (6, 7, 9, 10) and f.code not in gen_settings.STRING_TYPES:
            fail(where, f'{name} is not a number')
        if block != state[0]:
            words.append('DEP_USE_SAVED' if block == 'saved' else 'DEP_USE_CURRENT')
            state[0] = block
        words.append(('ref', f))

    def emit(e):
        kind = e[0]
        if kind == 'num':
            n = e[1]
            if n >= 0 and n & 0xC000 == 0:
                words.append(n)
            else:
                words.extend(['DEP_LITERAL', n])
        elif kind == 'name':
            if e[1] == 'page':
                words.append('DEP_PARAM')
            else:
                ref(e[1], 'current')
        elif kind == 'saved':
            ref(e[1], 'saved')
        elif kind == 'changed':
            # The live value read with -12, the sent one with -11.
            words.append('DEP_USE_CURRENT')
            state[0] = 'current'
            ref(e[1], 'current')
            ref(e[1], 'saved')
            words.append('DEP_NE')
        elif kind == 'not':
            emit(e[1])
            words.append('DEP_NOT')
        elif kind == 'bin':
            emit(e[2])
            emit(e[3])
            words.append(DEP_OPS[e[1]])
        else:
            fail(where, f'cannot compile {e!r}')

    emit(expr)
    words.append('DEP_END')
    return words


def expr_text(e):
    kind = e[0]
    if kind == 'num':
        return str(e[1])
    if kind == 'name':
        return e[1]
    if kind in ('saved', 'changed'):
        return f'{kind}({e[1]})'
    if kind == 'not':
        return f'not {expr_text(e[1])}'
    return f'({expr_text(e[2])} {e[1]} {expr_text(e[3])})'


# ---------------------------------------------------------------- checks

def check_line(line):
    """A command line (pieces with placeholders) must be complete."""
    where = line.where
    data = b''.join(p if isinstance(p, bytes) else b'0' for p in line.pieces)
    for i, c in enumerate(data):
        if c == 0x0D and data[i + 1:i + 2] != b'\n':
            fail(where, 'CR without LF')
        if not (0x20 <= c < 0x7F or c in (0x1B, 0x0A, 0x0D, 0x0C)):
            fail(where, f'byte 0x{c:02X} in a command')
    if not data:
        return
    if line.channel == 'PJL':
        if data == UEL:
            return
        if b'\x1b' in data or b'\x0c' in data:
            fail(where, 'ESC or FF inside a PJL line')
        if line.open:
            return
        if not data.startswith(b'@PJL'):
            fail(where, 'a PJL line starts with @PJL')
        if not data.endswith(b'\n') or b'\n' in data[:-1]:
            fail(where, 'a PJL line ends with its line end, and only there')
        if data.count(b'"') % 2:
            fail(where, 'a quote of a PJL line is not closed')
    elif line.channel == 'PCL':
        if data == b'\x0c':
            return
        if not data.startswith(b'\x1b'):
            fail(where, 'a PCL line starts with ESC')
        for seq in data.split(b'\x1b')[1:]:
            if not seq or not 0x21 <= seq[0] <= 0x7E:
                fail(where, 'ESC without its command')
            if len(seq) > 1 and not 0x40 <= seq[-1] <= 0x5E:
                fail(where, f'escape sequence {seq!r} has no terminating letter')
    else:
        if any(c in (0x1B, 0x0A, 0x0D, 0x0C) for c in data):
            fail(where, 'control bytes in HP-GL/2')
        if not line.open and data.count(b'"') % 2:
            fail(where, 'a quote of an HP-GL/2 line is not closed')


def check_template(step):
    t = step.template
    if len(t) != 3 or t[0] not in '&*()%' or not t[2].isupper():
        fail(step.where, f'escape template {t!r}: three characters, ending in a capital')


def references(src, lst):
    """(step, list name, how) for every list a list enters."""
    out = []
    for s in lst.steps:
        if s.kind == 'call':
            out.append((s, s.target, 'call'))
        elif s.kind == 'if':
            out.append((s, s.then, 'branch'))
            out.append((s, s.other, 'branch'))
        elif s.kind == 'stream' and s.sub:
            out.append((s, s.sub, 'sub'))
    return out


def check_graph(src):
    for where, name in [(None, n) for n in src.roots + src.fontlists]:
        if name not in src.lists or not src.lists[name].exported:
            fail('roots', f'no list {name}')
    if len(src.roots) != 5 or len(src.fontlists) != 7:
        fail('roots', 'five root lists and seven soft-font lists')
    entered = {}  # list -> [(parent, step, how)]
    for lst in src.lists.values():
        for step, target, how in references(src, lst):
            if target not in src.lists:
                fail(step.where, f'no list {target}')
            entered.setdefault(target, []).append((lst, step, how))
    # No cycles, every list reachable.
    state = {}

    def visit(name, path):
        if state.get(name) == 'done':
            return
        if state.get(name) == 'active':
            fail(src.lists[name].where, 'lists enter each other in a cycle: ' + ' > '.join(path + [name]))
        state[name] = 'active'
        for _, target, _ in references(src, src.lists[name]):
            visit(target, path + [name])
        state[name] = 'done'

    for name in src.roots + src.fontlists:
        visit(name, [])
    for name, lst in src.lists.items():
        if name not in state:
            fail(lst.where, f'list {name} is never used')
    # A stream sub-list runs on its own: it must end with an end node.
    # A top list entered by a call or branch ends the whole run, so that
    # may only happen where nothing would follow anyway.

    def in_tail(parent, step, seen=()):
        if parent.steps[-1] is not step:
            return False
        if parent.kind == 'top':
            return True
        if parent.name in seen:
            return False
        return all(how != 'sub' and in_tail(pp, ps, seen + (parent.name,))
                   for pp, ps, how in entered.get(parent.name, []))

    for name, uses in entered.items():
        lst = src.lists[name]
        for parent, step, how in uses:
            if how == 'sub' and lst.kind != 'top':
                fail(step.where, f'the sub-list {name} of a stream action must be a top list')
            if how != 'sub' and lst.kind == 'top' and not in_tail(parent, step):
                fail(step.where, f'{name} ends the whole run; enter it only as a last step')


# ---------------------------------------------------------------- output

BANNER = ('// Generated by model/gen/jobcmds_gen.py from model/data/jobcmds.txt.\n'
          '// Do not edit; change the source and run the generator again.\n')


def c_bytes(data):
    """A C++ string literal; a hex escape never swallows the next character."""
    out, hex_open = '"', False
    for c in data:
        ch = chr(c)
        if c == 0x1B or c < 0x20 and c not in (0x0A, 0x0D, 0x0C) or c >= 0x7F:
            out += f'\\x{c:02x}'
            hex_open = True
            continue
        if hex_open and ch in '0123456789abcdefABCDEF':
            out += '" "'
        hex_open = False
        out += {'"': '\\"', '\\': '\\\\', '\n': '\\n', '\r': '\\r', '\f': '\\f'}.get(ch, ch)
    return out + '"'


def readable(pieces):
    parts = []
    for p in pieces:
        if isinstance(p, bytes):
            parts.append(p.decode('ascii').replace('\x1b', '<ESC>').replace('\r', '<CR>')
                         .replace('\n', '<LF>').replace('\f', '<FF>'))
        else:
            parts.append('{' + ('#' if p[0] == 'num' else '') + p[1] + '}')
    return ''.join(parts)


class Emitter:
    def __init__(self, src, binder):
        self.src, self.binder = src, binder
        self.out = []
        self.commands = {}   # (channel, bytes) -> name
        self.tables = {}     # (channel, rows) -> name
        self.programs = {}   # name -> C name (named programs)
        self.records = 0
        self.record_names = {}
        self.anon_programs = 0
        self.emitted_lists = set()
        self.node_opcodes = []

    def w(self, line=''):
        self.out.append(line)

    def command(self, channel, data):
        key = (channel, data)
        if key not in self.commands:
            name = f'kCmd{len(self.commands) + 1}'
            self.commands[key] = name
            self.w(f'constexpr CommandRecord {name}{{0, {c_bytes(data)}, {len(data)}, '
                   f'{CHANNELS[channel]}}};')
        return self.commands[key]

    def table(self, channel, rows):
        datas = tuple(b''.join(r.pieces) for r in rows)
        key = (channel, datas)
        if key not in self.tables:
            name = f'kTable{len(self.tables) + 1}'
            self.tables[key] = name
            self.w(f'constexpr CommandRecord {name}[] = {{')
            for d in datas:
                self.w(f'    {{0, {c_bytes(d)}, {len(d)}, {CHANNELS[channel]}}},')
            self.w('};')
        return self.tables[key]

    def record(self, ctype, init):
        key = (ctype, init)
        if key not in self.record_names:
            self.records += 1
            name = f'kRec{self.records}'
            self.record_names[key] = name
            self.w(f'constexpr {ctype} {name}{{{init}}};')
        return self.record_names[key]

    def program(self, expr, where, name=None):
        if expr[0] == 'name' and expr[1] in self.src.programs:
            return self.named_program(expr[1])
        words = compile_expr(expr, self.binder, where)
        if words[-1] != 'DEP_END':
            fail(where, 'a program must end with the end operator')
        if not name:
            self.anon_programs += 1
        cname = name or f'kProg{self.anon_programs}'
        parts = []
        for wd in words:
            if isinstance(wd, tuple):
                parts.append(f'UICB_{wd[1].cname}')
            else:
                parts.append(str(wd))
        decl = 'const int32_t' if name else 'constexpr int32_t'
        self.w(f'// {expr_text(expr)}')
        self.w(f'{decl} {cname}[] = {{{", ".join(parts)}}};')
        return cname

    def named_program(self, name):
        if name not in self.programs:
            where, expr = self.src.programs[name]
            if expr[0] == 'name' and expr[1] in self.src.programs:
                fail(where, 'a program is an expression, not another program')
            self.programs[name] = self.program(expr, where, name)
        return self.programs[name]

    def var(self, name, where, numeric):
        area, pos, room, label = self.binder.variable(name, where)
        if numeric and name == 'docname':
            fail(where, 'the document name is not a number')
        if numeric:
            f = self.binder.field(name, where)
            if f.code not in (7, 9, 10):
                fail(where, f'{name} is not a 32-bit number')
        return area, pos, room

    def list_(self, name):
        if name in self.emitted_lists:
            return
        lst = self.src.lists[name]
        nodes = []   # (opcode name, code, record expression, comment)
        for s in lst.steps:
            nodes.extend(self.step(s, lst))
        if lst.kind == 'top':
            nodes.append(('ACT_END', 0, 'nullptr', ''))
        else:
            nodes.append(('ACT_RETURN', 0, 'nullptr', ''))
        self.emitted_lists.add(name)
        decl = 'const ActionNode' if lst.exported else 'constexpr ActionNode'
        self.w(f'{decl} {name}[] = {{')
        for op, code, rec, comment in nodes:
            if op not in OPCODE_BY_NAME:
                fail(lst.where, f'unknown opcode {op}')
            self.node_opcodes.append(op)
            tail = f'  // {comment}' if comment else ''
            self.w(f'    {{{op}, {code}, {rec}}},{tail}')
        self.w('};')
        self.w()

    def step(self, s, lst):
        if s.kind == 'line':
            return self.line_nodes(s.line)
        if s.kind == 'table':
            for r in s.rows:
                check_line(r)
            area, pos, _ = self.var(s.var, s.where, True)
            t = self.table(s.channel, s.rows)
            rec = self.record('ActionRecord', f'{t}, {area}, {pos}, {len(s.rows)}')
            return [('ACT_TABLE', 0, f'&{rec}', f'table of {s.var} ({len(s.rows)} rows)')]
        if s.kind == 'escape':
            check_template(s)
            area, pos, _ = self.var(s.var, s.where, True)
            cmd = self.command('PCL', s.template.encode('ascii'))
            rec = self.record('ActionRecord', f'&{cmd}, {area}, {pos}, 0')
            return [('ACT_ESCAPE', 0, f'&{rec}', f'<ESC>{s.template[:2]}{{#{s.var}}}{s.template[2]}')]
        if s.kind == 'frame':
            return [('ACT_PAGEFRAME', 0, 'nullptr', 'picture frame')]
        if s.kind == 'writecall':
            rec = self.record('WriteCallRecord', f'0, {s.code}, {s.arg}')
            return [('ACT_WRITECALL', 0, f'&{rec}', f'model write callback {s.code}')]
        if s.kind == 'call':
            self.list_(s.target)
            return [('ACT_CALL', 0, s.target, f'call {s.target}')]
        if s.kind == 'copyflags':
            return [('ACT_COPYFLAGS', s.code, 'nullptr', '')]
        if s.kind == 'stream':
            if s.var:
                area, pos, _ = self.var(s.var, s.where, False)
            else:
                area, pos = 'VAR_PDEV', str(s.pos)
            sub = 'nullptr'
            if s.sub:
                self.list_(s.sub)
                sub = s.sub
            rec = self.record('StreamAction', f'{s.type}, {area}, {pos}, {s.value}, {sub}')
            return [('ACT_STREAM', 0, f'&{rec}', f'stream action {s.type}')]
        if s.kind == 'if':
            prog = self.program(s.expr, s.where)
            self.list_(s.then)
            self.list_(s.other)
            rec = self.record('ConditionalAction', f'{prog}, {s.then}, {s.other}')
            return [('ACT_BRANCH', 0, f'&{rec}', f'if {expr_text(s.expr)}')]
        fail(s.where, f'cannot emit {s.kind}')

    def line_nodes(self, line):
        check_line(line)
        nodes = []
        if not line.pieces:
            cmd = self.command(line.channel, b'')
            rec = self.record('ActionRecord', f'&{cmd}, 0, 0, 0')
            return [('ACT_COMMAND', 0, f'&{rec}', f'{line.channel}: switch only')]
        carrier = None
        for p in line.pieces:
            if isinstance(p, bytes):
                cmd = self.command(line.channel, p)
                rec = self.record('ActionRecord', f'&{cmd}, 0, 0, 0')
                nodes.append(('ACT_COMMAND', 0, f'&{rec}', f'{line.channel} {readable([p])}'))
                continue
            kind, var = p
            if carrier is None:
                carrier = self.command(line.channel, b'')
            area, pos, room = self.var(var, line.where, kind == 'num')
            if kind == 'num':
                rec = self.record('ActionRecord', f'&{carrier}, {area}, {pos}, 0')
                nodes.append(('ACT_NUMBER', 0, f'&{rec}', f'{line.channel} {{#{var}}}'))
            else:
                rec = self.record('ActionRecord', f'&{carrier}, {area}, {pos}, {room}')
                nodes.append(('ACT_STRING', 0, f'&{rec}', f'{line.channel} {{{var}}}'))
        return nodes


def generate(src, binder):
    e = Emitter(src, binder)
    for name in src.programs:
        e.named_program(name)
    for name in src.order:
        e.list_(name)
    for name in src.lists:
        if name not in e.emitted_lists:
            fail(src.lists[name].where, f'list {name} was not emitted')
    unknown = set(e.node_opcodes) - set(OPCODE_BY_NAME)
    if unknown:
        raise SourceError(f'unknown opcodes {unknown}')

    body = '\n'.join(e.out)
    cpp = [BANNER, '#include "generated/jobcmds.h"', '', '#include <cstddef>', '',
           '#include "settings_fields.h"', '',
           '// Every setting a list reads is bound by name to its field:',
           '// dependency programs use the UICB offsets of the settings tables,',
           '// variables the offsets of the area layouts.', '',
           '// clang-format off', body]
    cpp.append('const ActionNode *const JobRootLists[JOB_ROOT_LISTS] = {')
    cpp.extend(f'    {n},' for n in src.roots)
    cpp.append('};')
    cpp.append('')
    cpp.append('const ActionNode *const SoftFontLists[SOFTFONT_LISTS] = {')
    cpp.extend(f'    {n},' for n in src.fontlists)
    cpp.append('};')
    cpp.append('// clang-format on')
    cpp_text = '\n'.join(cpp) + '\n'

    h = [BANNER, '#pragma once', '', '#include <cstdint>', '', '#include "pcl/actionfmt.h"', '',
         '// Dependency programs with names of their own.']
    h.extend(f'extern const int32_t {n}[];' for n in src.programs)
    h.append('')
    h.append('// Action lists.')
    h.extend(f'extern const ActionNode {n}[];' for n in src.order)
    h.append('')
    h.append('// The lists of the model root, by role: start of job, end of job, abort,')
    h.append('// start of page, end of page.')
    h.append('constexpr int JOB_ROOT_LISTS = 5;')
    h.append('extern const ActionNode *const JobRootLists[JOB_ROOT_LISTS];')
    h.append('')
    h.append('// The lists of the soft-font record: start of document, header start,')
    h.append('// header end, character start, character end, end, delete.')
    h.append('constexpr int SOFTFONT_LISTS = 7;')
    h.append('extern const ActionNode *const SoftFontLists[SOFTFONT_LISTS];')
    h_text = '\n'.join(h) + '\n'
    return {'jobcmds.h': h_text, 'jobcmds.cpp': cpp_text}


def build(text, table, name=SOURCE):
    """The generated files for a source text; raises SourceError."""
    src = Parser(logical_lines(text, name)).parse()
    check_graph(src)
    return generate(src, Binder(table))


def load(data_dir=DATA):
    table = gen_settings.load(data_dir)
    with open(os.path.join(data_dir, SOURCE), encoding='utf-8') as f:
        return build(f.read(), table)


def main():
    return genutil.run(__doc__, load, (SourceError, gen_settings.TableError),
                       'job command lists', DATA, os.path.join(MODEL, 'generated'))


if __name__ == '__main__':
    sys.exit(main())
