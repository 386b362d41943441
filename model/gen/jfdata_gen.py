#!/usr/bin/env python3
"""Generates the printer's job-finishing data (the job-finishing records,
their maps and tables, the dependency programs and the per-printer array)
from model/data/jfdata.txt, after checking it.

    jfdata_gen.py                 write into model/generated/
    jfdata_gen.py --out DIR       write into DIR
    jfdata_gen.py --check DIR     generate into a temporary folder and
                                  compare with DIR (exit 1 on a difference)

Setting names are bound to the settings-block fields through
gen_settings.load(); programs are compiled as the job command lists'
conditions are (jobcmds_gen).

Checks: every record has all of its fields once (or takes the rest from
the record it is like), version 3 and size 144; every setting a record
names is a 32-bit number of the devmode area; every map, table and
program a record names exists and has the kind its field needs; a table
indexed by a setting is indexed by the setting that the record reads for
it; every value fits its field; images divide by their columns; every
table, extra block and program is used; the printer array names records.
"""

import os
import re
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
MODEL = os.path.dirname(HERE)
DATA = os.path.join(MODEL, 'data')
SOURCE = 'jfdata.txt'
sys.dont_write_bytecode = True  # keep the source tree clean
sys.path.insert(0, HERE)
import gen_settings  # noqa: E402
import genutil  # noqa: E402
import jobcmds_gen  # noqa: E402
from jobcmds_gen import SourceError, fail  # noqa: E402

JF_VERSION = 3
JF_SIZE = 144

# The fields of a job-finishing record in order: source key, C++ member,
# kind, comment.  Kinds: num, list (a model action list), dep (program),
# uicb (a devmode setting), and the table kinds.
FIELDS = [
    ('version', 'iVersion', 'num', 'JF_VERSION'),
    ('size', 'iSize', 'num', 'JF_SIZE (36 words)'),
    ('flags', 'dwFlags', 'num', 'JFF_*'),
    ('page_start_list', 'lpActPageStart', 'list', 'model action list at every page start'),
    ('page_end_list', 'lpActPageEnd', 'list', 'model action list at every page end'),
    ('dep_force', 'lpDepForceJobFinish', 'dep', 'force journaling'),
    ('dep_manual_duplex', 'lpDepManualDuplex', 'dep', "manual duplex needs the model's instruction"),
    ('arrangement', 'iArrangementUICB', 'uicb', 'arrangement setting'),
    ('layout_type', 'iLayoutTypeUICB', 'uicb', 'layout-type setting'),
    ('border', 'iBorderUICB', 'uicb', 'border setting'),
    ('booklet', 'iBookletUICB', 'uicb', 'booklet setting'),
    ('reserved11', 'iReserved11', 'num', '0'),
    ('page_order', 'iPageOrderUICB', 'uicb', 'page-order setting'),
    ('other_paper', 'iOtherPaperUICB', 'uicb', 'other-paper setting (fit-to-paper layouts)'),
    ('position', 'iPositionUICB', 'uicb', 'position setting'),
    ('scale', 'iScaleUICB', 'uicb', 'scale setting'),
    ('size_units', 'iSizeUnitsUICB', 'uicb', 'size-units setting'),
    ('page_change', 'iPageChangeUICB', 'uicb', 'page-change setting'),
    ('poster_overlap', 'iPosterOverlapUICB', 'uicb', 'poster-overlap setting'),
    ('arrangement_map', 'lpArrangementMap', 'map', 'by the arrangement setting'),
    ('layout_type_map', 'lpLayoutTypeMap', 'map', 'by the layout-type setting'),
    ('border_map', 'lpBorderMap', 'borders', 'by the border setting'),
    ('booklet_map', 'lpBookletMap', 'map', 'by the booklet setting'),
    ('booklet_sheets', 'lpBookletSheets', 'booklet', 'booklet sheet table'),
    ('images_table', 'lpMultipleImages', 'images', 'pages-per-sheet table'),
    ('page_order_map', 'lpPageOrderMap', 'map', 'by the page-order setting'),
    ('position_map', 'lpPositionMap', 'map', 'by the position setting'),
    ('page_change_map', 'lpPageChangeMap', 'map', 'by the page-change setting'),
    ('dep_ignore_resident', 'lpDepIgnoreResident', 'dep', 'ignore the resident TrueType list'),
    ('dep_scale_borders', 'lpDepScaleBorders', 'dep', 'scale borders'),
    ('dep_right_to_left', 'lpDepRightToLeft', 'dep', 'right to left'),
    ('dep_hw_duplex', 'lpDepHWDuplex', 'dep', 'hardware duplex unit (when JFF_HW_DUPLEX is clear)'),
    ('dep_hw_collator', 'lpDepHWCollator', 'dep', 'hardware collator (when JFF_HW_COLLATOR is clear)'),
    ('rotation', 'iRotationUICB', 'uicb', 'rotation setting'),
    ('rotation_map', 'lpRotationMap', 'rotation', 'by the rotation setting'),
    ('dep_hide_player', 'lpDepHidePlayer', 'dep', "keep the journal player's window hidden"),
]
FIELD_KIND = {f[0]: f[2] for f in FIELDS}
assert len(FIELDS) * 4 == JF_SIZE

# A table field and the record field naming the setting that indexes it.
INDEXED_BY = {
    'arrangement_map': 'arrangement', 'layout_type_map': 'layout_type',
    'border_map': 'border', 'booklet_map': 'booklet', 'page_order_map': 'page_order',
    'position_map': 'position', 'page_change_map': 'page_change', 'rotation_map': 'rotation',
}
# The pages-per-sheet table is indexed by iMultiImage, which the recorder
# asks for by its settings id, not through the record.
IMAGES_SETTING = 'iMultiImage'

TABLE_KINDS = {'map', 'images', 'booklet', 'borders', 'rotation'}
# Rotation row: (name, bits, signed).
ROTATION = [('dwMode', 32, False), ('wA', 16, False), ('wB', 16, False), ('dwC', 32, False),
            ('dwD', 32, False), ('iE', 32, True), ('wF', 16, False), ('wG', 16, False),
            ('wH', 16, False), ('wI', 16, False), ('dwJ', 32, False)]


def check_range(value, bits, signed, where, what):
    lo, hi = (-(1 << (bits - 1)), (1 << (bits - 1)) - 1) if signed else (0, (1 << bits) - 1)
    if not lo <= value <= hi:
        fail(where, f'{what} {value} does not fit {bits} bits')
    return value


class Table:
    def __init__(self, kind, name, where, setting=None):
        self.kind, self.name, self.where, self.setting = kind, name, where, setting
        self.rows = []
        self.used = False


class Record:
    def __init__(self, name, where, like):
        self.name, self.where, self.like = name, where, like
        self.values = {}   # key -> (where, token)


class Source:
    def __init__(self):
        self.programs = {}  # name -> (where, expr, used)
        self.tables = {}
        self.extras = {}    # name -> (where, values, used)
        self.records = {}
        self.printers = None
        self.order = []     # names in source order (all kinds)


# ---------------------------------------------------------------- reading

# The tokens of the job command lists, with hexadecimal numbers.
TOKEN = re.compile(r'''
    (?P<ws>\s+)
  | (?P<num>-?0[xX][0-9A-Fa-f]+|-?\d+)
  | (?P<name>[A-Za-z_][\w.]*)
  | (?P<op>==|!=|<=|>=|[<>(){},=&|^+\-*/%])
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
    out = []
    indents = []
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

def numbers(toks, where, what):
    """A comma-separated list of numbers."""
    out = []
    expect_num = True
    for kind, text in toks:
        if expect_num:
            if kind != 'num':
                fail(where, f'expected a number in {what}, not {text!r}')
            out.append(parse_num(text, where))
        elif (kind, text) != ('op', ','):
            fail(where, f'expected "," in {what}')
        expect_num = not expect_num
    if expect_num:
        fail(where, f'{what} ends without a number')
    return out


def parse_num(text, where):
    try:
        return int(text, 0)
    except ValueError:
        fail(where, f'{text!r} is not a number')


def row_values(toks, where):
    out = []
    for kind, text in toks:
        if kind == 'num':
            out.append(parse_num(text, where))
        elif kind == 'name' or (kind, text) == ('op', '-'):
            out.append(text)
        else:
            fail(where, f'unexpected {text!r} in a row')
    return out


def name_tok(tok, where, what):
    if tok[0] != 'name':
        fail(where, f'expected {what}, not {tok[1]!r}')
    return tok[1]


def parse(text, name=SOURCE):
    src = Source()
    lines = logical_lines(text, name)
    i = 0

    def declare(nm, where):
        if nm in src.order:
            fail(where, f'{nm} is defined twice')
        src.order.append(nm)

    def block(i):
        """Rows of a { ... } block that starts on line i; (rows, next i)."""
        where = lines[i][0]
        rows = []
        i += 1
        while i < len(lines):
            w, toks = lines[i]
            if toks == [('op', '}')]:
                return rows, i + 1
            rows.append((w, toks))
            i += 1
        fail(where, 'the block is not closed')

    while i < len(lines):
        where, toks = lines[i]
        head = toks[0][1]
        if head == 'program':
            if len(toks) < 4 or toks[2] != ('op', '='):
                fail(where, 'program NAME = EXPR')
            nm = name_tok(toks[1], where, 'a program name')
            declare(nm, where)
            expr = jobcmds_gen.ExprParser(toks[3:], where).parse()
            src.programs[nm] = [where, expr, False]
            i += 1
        elif head == 'map':
            if len(toks) < 6 or toks[2] != ('name', 'by') or toks[4] != ('op', '='):
                fail(where, 'map NAME by SETTING = N, ...')
            nm = name_tok(toks[1], where, 'a map name')
            declare(nm, where)
            t = Table('map', nm, where, name_tok(toks[3], where, 'a setting'))
            t.rows = [check_range(v, 32, False, where, 'entry')
                      for v in numbers(toks[5:], where, 'the map')]
            src.tables[nm] = t
            i += 1
        elif head == 'extra':
            if len(toks) < 4 or toks[2] != ('op', '='):
                fail(where, 'extra NAME = N, N, N, N')
            nm = name_tok(toks[1], where, 'an extra block name')
            declare(nm, where)
            vals = [check_range(v, 16, False, where, 'value')
                    for v in numbers(toks[3:], where, 'the extra block')]
            if len(vals) != 4:
                fail(where, 'an extra block has four values')
            src.extras[nm] = [where, vals, False]
            i += 1
        elif head in ('images', 'borders', 'rotation', 'booklet'):
            if head == 'booklet':
                if len(toks) != 3 or toks[2] != ('op', '{'):
                    fail(where, 'booklet NAME {')
                setting = None
            else:
                if len(toks) != 5 or toks[2] != ('name', 'by') or toks[4] != ('op', '{'):
                    fail(where, f'{head} NAME by SETTING {{')
                setting = name_tok(toks[3], where, 'a setting')
            nm = name_tok(toks[1], where, 'a table name')
            declare(nm, where)
            t = Table(head, nm, where, setting)
            rows, i = block(i)
            t.rows = [(w, row_values(r, w)) for w, r in rows]
            if not t.rows:
                fail(where, f'{nm} has no rows')
            src.tables[nm] = t
        elif head == 'record':
            like = None
            if len(toks) == 5 and toks[2] == ('name', 'like') and toks[4] == ('op', '{'):
                like = name_tok(toks[3], where, 'a record name')
            elif len(toks) != 3 or toks[2] != ('op', '{'):
                fail(where, 'record NAME [like OTHER] {')
            nm = name_tok(toks[1], where, 'a record name')
            declare(nm, where)
            rec = Record(nm, where, like)
            rows, i = block(i)
            for w, r in rows:
                if len(r) != 2:
                    fail(w, 'FIELD VALUE')
                key = name_tok(r[0], w, 'a field')
                if key not in FIELD_KIND:
                    fail(w, f'no field {key}')
                if key in rec.values:
                    fail(w, f'{key} is given twice')
                rec.values[key] = (w, r[1])
            src.records[nm] = rec
        elif head == 'printers':
            if len(toks) < 4 or toks[2] != ('op', '=') or src.printers is not None:
                fail(where, 'one line: printers NAME = RECORD, ...')
            nm = name_tok(toks[1], where, 'an array name')
            declare(nm, where)
            recs = [name_tok(t, where, 'a record') for t in toks[3::2]]
            if any(t != ('op', ',') for t in toks[4::2]):
                fail(where, 'records are separated by ","')
            src.printers = (where, nm, recs)
            i += 1
        else:
            fail(where, f'unknown statement {head!r}')
    return src


# ---------------------------------------------------------------- checks

class Checker:
    def __init__(self, src, table):
        self.src, self.table = src, table
        self.binder = jobcmds_gen.Binder(table)

    def setting(self, name, where):
        f = self.binder.field(name, where)
        if f.area != 'devmode':
            fail(where, f'{name} is not in the devmode area')
        if f.code not in (7, 9, 10):
            fail(where, f'{name} is not a 32-bit number')
        return f

    def tables(self):
        for t in self.src.tables.values():
            if t.setting is not None:
                t.field = self.setting(t.setting, t.where)
            getattr(self, 'rows_' + t.kind)(t)

    def rows_map(self, t):
        if not t.rows:
            fail(t.where, f'{t.name} has no entries')

    def rows_images(self, t):
        if t.field.name != IMAGES_SETTING:
            fail(t.where, f'{t.name} is indexed by {IMAGES_SETTING}')
        out = []
        for w, r in t.rows:
            if len(r) != 2 or not all(isinstance(v, int) for v in r):
                fail(w, 'IMAGES COLUMNS')
            images, columns = r
            if images <= 0 or columns <= 0 or images % columns:
                fail(w, f'{images} images do not make rows of {columns} columns')
            out.append((check_range(images, 31, False, w, 'images'), columns))
        t.rows = out

    def rows_booklet(self, t):
        out = []
        for w, r in t.rows:
            if len(r) != 4 or not all(isinstance(v, int) for v in r):
                fail(w, 'PAGEPAPER PAGEORIENT SHEETPAPER SHEETORIENT')
            if r[1] not in (1, 2) or r[3] not in (1, 2):
                fail(w, 'orientations are 1 (portrait) or 2 (landscape)')
            for v in (r[0], r[2]):
                if not 0 < v < 0xFFFF:
                    fail(w, f'paper {v} is not a paper code')
            out.append(tuple(r))
        t.rows = out

    def rows_borders(self, t):
        out = []
        for w, r in t.rows:
            if len(r) != 7 or not all(isinstance(v, int) for v in r[:6]):
                fail(w, 'KIND FLAGS VALUE LINE VALUE2 WORD3 EXTRA')
            kind, flags, value, line, value2, word3, extra = r
            check_range(kind, 8, False, w, 'kind')
            check_range(flags, 8, False, w, 'flags')
            check_range(value, 16, False, w, 'value')
            check_range(line, 16, True, w, 'line')
            check_range(value2, 16, False, w, 'value2')
            check_range(word3, 32, False, w, 'word 3')
            if extra != '-':
                if extra not in self.src.extras:
                    fail(w, f'no extra block {extra}')
                self.src.extras[extra][2] = True
            out.append((kind | flags << 8 | value << 16, 0, (line & 0xFFFF) | value2 << 16,
                        word3, None if extra == '-' else extra))
        t.rows = out

    def rows_rotation(self, t):
        out = []
        for w, r in t.rows:
            if len(r) != len(ROTATION) or not all(isinstance(v, int) for v in r):
                fail(w, 'MODE A B C D E F G H I J')
            for v, (nm, bits, signed) in zip(r, ROTATION):
                check_range(v, bits, signed, w, nm)
            out.append(tuple(r))
        t.rows = out

    def records(self):
        recs = self.src.records
        self.resolved = {}
        for rec in recs.values():
            values = {}
            if rec.like:
                if rec.like not in self.resolved:
                    fail(rec.where, f'{rec.like} must be defined before {rec.name}')
                values.update(self.resolved[rec.like])
            values.update(rec.values)
            missing = [k for k, *_ in FIELDS if k not in values]
            if missing:
                fail(rec.where, f'{rec.name} lacks {", ".join(missing)}')
            self.resolved[rec.name] = values
            self.check_record(rec, values)

    def check_record(self, rec, values):
        for key, (w, tok) in values.items():
            kind = FIELD_KIND[key]
            ttype, text = tok
            if kind == 'num':
                if ttype != 'num':
                    fail(w, f'{key} is a number')
                check_range(parse_num(text, w), 32, False, w, key)
            elif text == 'none':
                if kind == 'uicb':
                    fail(w, f'{key} names a setting')
            elif kind == 'list':
                fail(w, f'{key}: the model has no action lists for page boundaries')
            elif kind == 'dep':
                if text not in self.src.programs:
                    fail(w, f'no program {text}')
                self.src.programs[text][2] = True
            elif kind == 'uicb':
                self.setting(text, w)
            else:
                t = self.src.tables.get(text)
                if t is None or t.kind != kind:
                    fail(w, f'{key} names a table of kind {kind}, not {text}')
                t.used = True
                by = INDEXED_BY.get(key)
                if by:
                    bw, btok = values[by]
                    if btok[1] == 'none' or self.setting(btok[1], bw) is not t.field:
                        fail(w, f'{text} is indexed by {t.setting}, but {by} reads {btok[1]}')
        if parse_num(values['version'][1][1], rec.where) != JF_VERSION:
            fail(values['version'][0], f'the version is {JF_VERSION}')
        if parse_num(values['size'][1][1], rec.where) != JF_SIZE:
            fail(values['size'][0], f'the size is {JF_SIZE}')
        if parse_num(values['reserved11'][1][1], rec.where) != 0:
            fail(values['reserved11'][0], 'the reserved field is 0')

    def printers(self):
        if self.src.printers is None:
            fail(SOURCE, 'no printers line')
        where, _, recs = self.src.printers
        for r in recs:
            if r not in self.src.records:
                fail(where, f'no record {r}')

    def unused(self):
        for t in self.src.tables.values():
            if not t.used:
                fail(t.where, f'{t.name} is not used by any record')
        for nm, (w, _, used) in self.src.extras.items():
            if not used:
                fail(w, f'{nm} is not used by any border row')
        for nm, (w, _, used) in self.src.programs.items():
            if not used:
                fail(w, f'{nm} is not used by any record')

    def run(self):
        self.tables()
        self.records()
        self.printers()
        self.unused()


# ---------------------------------------------------------------- output

BANNER = ('// Generated by model/gen/jfdata_gen.py from model/data/jfdata.txt.\n'
          '// Do not edit; change the source and run the generator again.\n')

HEADER_TYPES = '''\
// The job-finishing data of a printer: which settings describe host
// finishing, the maps from their values to the codes of the journal's
// finishing record, the booklet, pages-per-sheet, border and rotation
// tables, and the dependency programs of the yes-or-no questions.  Static
// model data, read and never written.
//
// In-memory records in the machine's natural layout: `iVersion` and
// `iSize` are version tags (JF_VERSION, JF_SIZE: 36 words), not sizes.
// Tables indexed by a setting's value carry their row count; the
// pages-per-sheet and booklet tables end with their end rows.  Reach rows
// through the bounded lookups below, since the values come from DEVMODEs.

#pragma once

#include <cstdint>

#include "model_tables.h"
#include "pcl/actionfmt.h"
#include "plat/types.h"

constexpr uint32_t JF_VERSION = 3;
constexpr uint32_t JF_SIZE = 144;

// `dwFlags`: what the printer has in hardware.
constexpr uint32_t JFF_HW_DUPLEX = 0x1;
constexpr uint32_t JFF_HW_COLLATOR = 0x2;

// u32 entries indexed by a setting's value.
struct JFMAP {
    uint32_t nEntries;
    const uint32_t *lpEntries;
};

// A row of the pages-per-sheet table (index: iMultiImage - 1); the end
// row is {-1, 0}.
struct JFIMAGES {
    int32_t iImages;
    uint32_t nColumns;  // rows = images / columns
};

// A row of the booklet sheet table: a page of this paper (dmPaperSize
// code) and orientation (1 portrait, 2 landscape) goes on a sheet of that
// paper and orientation; the end row holds 0xFFFF in every field.
struct JFBOOKLET {
    uint16_t wPagePaper;
    uint16_t wPageOrientation;
    uint16_t wSheetPaper;
    uint16_t wSheetOrientation;
};
constexpr uint16_t JF_BOOKLET_END = 0xFFFF;

// A border row: word 0 kind (bits 0-7), flags (8-15) and a value (16-31);
// word 1 0; word 2 the signed border line value (low half) and a value
// (high half); word 3; and an extra block of four u16, or null.
struct JFBORDER {
    uint32_t dwWord0;
    uint32_t dwWord1;
    uint32_t dwWord2;
    uint32_t dwWord3;
    const uint16_t *lpExtra;
};
struct JFBORDERMAP {
    uint32_t nRows;
    const JFBORDER *lpRows;
};

// A rotation row, 32 bytes as the journal recorder converts it.
struct JFROTATION {
    uint32_t dwMode;
    uint16_t wA, wB;
    uint32_t dwC, dwD;
    int32_t iE;
    uint16_t wF, wG, wH, wI;
    uint32_t dwJ;
};
static_assert(sizeof(JFROTATION) == 32);
struct JFROTATIONMAP {
    uint32_t nRows;
    const JFROTATION *lpRows;
};
'''

HEADER_LOOKUPS = '''
// The job-finishing record of a printer index; null when the printer has
// none (its jobs are never journaled).
inline const JFDATA *JfDataForPrinter(uint32_t printerIndex) {
    for (uint32_t i = 0; aJFCoreData[i] != nullptr; ++i) {
        if (i == printerIndex) return static_cast<const JFDATA *>(aJFCoreData[i]);
    }
    return nullptr;
}

// The entry of `map` at `value`; false when the map is missing or the
// value has no entry.
inline bool JfMapEntry(const JFMAP *map, int32_t value, uint32_t *entry) {
    if (map == nullptr || value < 0 || static_cast<uint32_t>(value) >= map->nEntries) return false;
    *entry = map->lpEntries[value];
    return true;
}

// The pages-per-sheet row of an iMultiImage value (1 the first row); null
// for 0, negative values and values past the last row.
inline const JFIMAGES *JfImagesRow(const JFIMAGES *table, int32_t multiImage) {
    if (table == nullptr || multiImage < 1) return nullptr;
    for (int32_t i = 0; table[i].nColumns != 0; ++i) {
        if (i == multiImage - 1) return &table[i];
    }
    return nullptr;
}

// The booklet row of a page's paper and orientation; null when the table
// has none.
inline const JFBOOKLET *JfBookletRow(const JFBOOKLET *table, uint32_t paper,
                                     uint32_t orientation) {
    if (table == nullptr) return nullptr;
    for (; table->wPagePaper != JF_BOOKLET_END; ++table) {
        if (table->wPagePaper == paper && table->wPageOrientation == orientation) return table;
    }
    return nullptr;
}

inline const JFBORDER *JfBorderRow(const JFBORDERMAP *map, int32_t value) {
    if (map == nullptr || value < 0 || static_cast<uint32_t>(value) >= map->nRows) return nullptr;
    return &map->lpRows[value];
}

inline const JFROTATION *JfRotationRow(const JFROTATIONMAP *map, int32_t value) {
    if (map == nullptr || value < 0 || static_cast<uint32_t>(value) >= map->nRows) return nullptr;
    return &map->lpRows[value];
}
'''

C_TYPES = {'num': 'uint32_t', 'uicb': 'uint32_t', 'list': 'const ActionNode *',
           'dep': 'DEPPROG', 'map': 'const JFMAP *', 'images': 'const JFIMAGES *',
           'booklet': 'const JFBOOKLET *', 'borders': 'const JFBORDERMAP *',
           'rotation': 'const JFROTATIONMAP *'}
# Tables a record points at directly (their first row) or through a
# counted map record.
DIRECT = {'images', 'booklet'}


def hex_or_dec(v):
    return f'0x{v:X}' if v > 9 else str(v)


def generate(src, checker):
    h = [BANNER, HEADER_TYPES]
    h.append('// The job-finishing record: 36 fields.')
    h.append('struct JFDATA {')
    for n, (key, member, kind, comment) in enumerate(FIELDS):
        ctype = C_TYPES[kind]
        decl = f'    {ctype}{"" if ctype.endswith("*") else " "}{member};'
        h.append(f'{decl:<44}// {n}: {comment}')
    h.append('};')
    h.append('')
    h.append('// Per printer index, ended by null (the data of module row 8).')
    h.append('extern const void *const aJFCoreData[];')
    h.append('')
    h.append('// Records.')
    h.extend(f'extern const JFDATA {r};' for r in src.records)
    h.append('')
    h.append('// Dependency programs.')
    h.extend(f'extern const int32_t {p}[];' for p in src.programs)
    h.append('')
    h.append('// Tables.')
    for t in src.tables.values():
        if t.kind in DIRECT:
            h.append(f'extern const {C_TYPES[t.kind][6:-2]} {t.name}[];')
        else:
            h.append(f'extern const {C_TYPES[t.kind][6:-2]} {t.name};')
    h.append(HEADER_LOOKUPS.rstrip('\n'))
    h_text = '\n'.join(h) + '\n'

    c = [BANNER, '#include "generated/jfdata.h"', '', '#include "settings_fields.h"', '',
         '// clang-format off', '', '// Dependency programs.']
    for nm, (where, expr, _) in src.programs.items():
        words = compile_expr_words(expr, checker.binder, where)
        c.append(f'// {jobcmds_gen.expr_text(expr)}')
        c.append(f'const int32_t {nm}[] = {{{", ".join(words)}}};')
    c.append('')
    c.append('// Extra blocks of border rows.')
    for nm, (_, vals, _) in src.extras.items():
        c.append(f'static const uint16_t {nm}[4] = {{{", ".join(map(str, vals))}}};')
    c.append('')
    for t in src.tables.values():
        c.extend(emit_table(t))
        c.append('')
    for rec in src.records.values():
        c.extend(emit_record(rec, checker.resolved[rec.name], checker))
        c.append('')
    _, arr, recs = src.printers
    c.append(f'const void *const {arr}[] = {{{", ".join("&" + r for r in recs)}, nullptr}};')
    c.append('// clang-format on')
    c_text = '\n'.join(c) + '\n'
    return {'jfdata.h': h_text, 'jfdata.cpp': c_text}


def compile_expr_words(expr, binder, where):
    out = []
    for wd in jobcmds_gen.compile_expr(expr, binder, where):
        if isinstance(wd, tuple):
            out.append(f'UICB_{wd[1].cname}')
        else:
            out.append(str(wd))
    if out[-1] != 'DEP_END':
        fail(where, 'a program must end with the end operator')
    return out


def emit_table(t):
    out = []
    if t.kind == 'map':
        out.append(f'// By {t.setting}.')
        out.append(f'static const uint32_t {t.name}Entries[] = '
                   f'{{{", ".join(hex_or_dec(v) for v in t.rows)}}};')
        out.append(f'const JFMAP {t.name} = {{{len(t.rows)}, {t.name}Entries}};')
    elif t.kind == 'images':
        out.append(f'// By {t.setting} - 1: images per sheet, columns.')
        out.append(f'const JFIMAGES {t.name}[] = {{')
        out.extend(f'    {{{a}, {b}}},' for a, b in t.rows)
        out.append('    {-1, 0},')
        out.append('};')
    elif t.kind == 'booklet':
        out.append('// Page paper, page orientation, sheet paper, sheet orientation.')
        out.append(f'const JFBOOKLET {t.name}[] = {{')
        out.extend(f'    {{{a}, {b}, {s}, {o}}},' for a, b, s, o in t.rows)
        out.append('    {JF_BOOKLET_END, JF_BOOKLET_END, JF_BOOKLET_END, JF_BOOKLET_END},')
        out.append('};')
    elif t.kind == 'borders':
        out.append(f'// By {t.setting}.')
        out.append(f'static const JFBORDER {t.name}Rows[] = {{')
        for w0, w1, w2, w3, extra in t.rows:
            out.append(f'    {{0x{w0:08X}, {w1}, 0x{w2:08X}, 0x{w3:08X}, {extra or "nullptr"}}},')
        out.append('};')
        out.append(f'const JFBORDERMAP {t.name} = {{{len(t.rows)}, {t.name}Rows}};')
    elif t.kind == 'rotation':
        out.append(f'// By {t.setting}: {", ".join(n for n, *_ in ROTATION)}.')
        out.append(f'static const JFROTATION {t.name}Rows[] = {{')
        out.extend(f'    {{{", ".join(map(str, r))}}},' for r in t.rows)
        out.append('};')
        out.append(f'const JFROTATIONMAP {t.name} = {{{len(t.rows)}, {t.name}Rows}};')
    return out


def emit_record(rec, values, checker):
    out = [f'const JFDATA {rec.name} = {{']
    for key, member, kind, _ in FIELDS:
        text = values[key][1][1]
        if kind == 'num':
            v = str(parse_num(text, rec.where))
        elif text == 'none':
            v = 'nullptr'
        elif kind == 'uicb':
            v = f'UICB_{checker.setting(text, values[key][0]).cname}'
        elif kind == 'dep' or kind in DIRECT:
            v = text
        else:
            v = f'&{text}'
        out.append(f'    {v + ",":<24}// {member}')
    out.append('};')
    return out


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
                       'job-finishing data', DATA, os.path.join(MODEL, 'generated'))


if __name__ == '__main__':
    sys.exit(main())
