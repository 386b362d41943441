#!/usr/bin/env python3
"""Generates the settings-block layout, default images, field dictionary
and settings-id table from model/data/settings_fields.txt and
model/data/settings_ids.txt, after checking the tables against themselves.

    gen_settings.py                 write into model/generated/
    gen_settings.py --out DIR       write into DIR
    gen_settings.py --check DIR     generate into a temporary folder and
                                    compare with DIR (exit 1 on a difference)

Other generators may import this file and call load() to resolve field
names to areas, offsets and UICB offsets.
"""

import os
import re
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
MODEL = os.path.dirname(HERE)
DATA = os.path.join(MODEL, 'data')
sys.dont_write_bytecode = True  # keep the source tree clean
sys.path.insert(0, HERE)
import genutil  # noqa: E402

# Areas in block order: key, C++ prefix, UICB tag, struct name.
AREAS = [
    ('devmode', 'DM', 2, 'DM_AREA'),
    ('ps', 'PS', 1, 'PS_AREA'),
    ('ss', 'SS', 3, 'SS_AREA'),
]
AREA_INDEX = {a[0]: i for i, a in enumerate(AREAS)}

# What the layout must come to; any change here is a change of a stored
# format and must be deliberate.
EXPECTED_SIZES = {'devmode': 2096, 'ps': 748, 'ss': 2216}
EXPECTED_FIELDS = 727
EXPECTED_IDS = 86
EXPECTED_GAPS = [('devmode', 'wRotation', 638, 2)]
PUBLIC_SIZE = 220

# Type code -> (dictionary name, allowed sizes, alignment, C++ member type).
TYPES = {
    6: ('MT_WORD', {2}, 2, 'WORD'),
    7: ('MT_BOOL', {4}, 4, 'BOOL'),
    9: ('MT_DWORD', {4}, 4, 'DWORD'),
    10: ('MT_INT', {4}, 4, 'LONG'),
    13: ('MT_PATH', {520}, 2, 'WCHAR'),
    14: ('MT_POINTER', {4}, 4, 'DWORD'),
    15: ('MT_COLORADJ', {24}, 2, 'COLORADJUSTMENT'),
    16: ('MT_HTINFO', {132}, 4, 'DEVHTINFO'),
    17: ('MT_FONTNAME', {80}, 2, 'WCHAR'),
    19: ('MT_WSTRING', {64, 240}, 2, 'WCHAR'),
}
STRING_TYPES = {13, 17, 19}
# Number of 16-bit (15) or 32-bit (16) words a record default lists.
RECORD_WORDS = {15: (12, 2), 16: (33, 4)}

# The public DEVMODEW member a public field is reached by, where the
# dictionary's name differs.
PUBLIC_MEMBER = {'dmBlank1': 'dmPanningWidth', 'dmBlank2': 'dmPanningHeight'}


class TableError(Exception):
    pass


class Group:
    """One source line: a single field or a run of int32 fields."""

    def __init__(self, area, line, offset, names, code, unit, count, default):
        self.area = area
        self.line = line
        self.offset = offset
        self.names = names
        self.code = code
        self.unit = unit
        self.count = count
        self.default = default   # bytes of the whole group, or None
        self.default_text = ''
        self.member = None       # C++ member name (runs: array)


class Field:
    def __init__(self, area, offset, name, code, size, group):
        self.area = area
        self.offset = offset
        self.name = name
        self.code = code
        self.size = size
        self.group = group
        self.cname = name        # qualified by area when the name repeats

    @property
    def uicb(self):
        return (AREAS[AREA_INDEX[self.area]][2] << 14) | self.offset


class Table:
    def __init__(self):
        self.groups = {a[0]: [] for a in AREAS}
        self.fields = []
        self.sizes = {}
        self.gaps = []
        self.ids = []            # (id, Field)

    def area_fields(self, area):
        return [f for f in self.fields if f.area == area]

    def find(self, area, name):
        for f in self.fields:
            if f.area == area and f.name == name:
                return f
        return None

    def resolve(self, name):
        """Field by plain name (unique across areas) or by AREA_name."""
        hits = [f for f in self.fields if f.cname == name]
        return hits[0] if len(hits) == 1 else None


def fail(where, msg):
    raise TableError(f'{where}: {msg}')


def run_names(first, last, count, where):
    """Names of a run: stem, stem1 ... or stem1, stem2 ..."""
    if count < 2:
        fail(where, 'a run needs at least 2 fields')
    if last == first + str(count - 1):
        return [first] + [first + str(i) for i in range(1, count)]
    m = re.fullmatch(r'(.*?)(\d+)', first)
    if m and m.group(2) == '1' and last == m.group(1) + str(count):
        return [m.group(1) + str(i) for i in range(1, count + 1)]
    fail(where, f'run {first}..{last} of {count} fields follows neither naming rule')


def parse_int(text, where):
    try:
        return int(text, 0)
    except ValueError:
        fail(where, f'not a number: {text!r}')


def pack_int(value, size, where):
    lo = -(1 << (size * 8 - 1))
    hi = (1 << (size * 8)) - 1
    if not lo <= value <= hi:
        fail(where, f'{value} does not fit {size} bytes')
    return (value & ((1 << (size * 8)) - 1)).to_bytes(size, 'little')


def parse_default(text, code, unit, count, where):
    size = unit * count
    if text == '-':
        return None
    if code in STRING_TYPES:
        m = re.fullmatch(r'"([^"]*)"', text)
        if not m:
            fail(where, f'string default expected, got {text!r}')
        data = m.group(1).encode('utf-16-le')
        if len(data) + 2 > size:
            fail(where, 'string default leaves no room for its terminator')
        return data + bytes(size - len(data))
    if code in RECORD_WORDS:
        m = re.fullmatch(r'\{(.*)\}', text)
        if not m:
            fail(where, f'record default {{...}} expected, got {text!r}')
        words, width = RECORD_WORDS[code]
        values = [parse_int(v.strip(), where) for v in m.group(1).split(',')]
        if len(values) != words:
            fail(where, f'{len(values)} words in a record of {words}')
        return b''.join(pack_int(v, width, where) for v in values)
    values = [parse_int(v.strip(), where) for v in text.split(',')]
    if len(values) == 1:
        values = values * count
    if len(values) != count:
        fail(where, f'{len(values)} defaults for {count} fields')
    return b''.join(pack_int(v, unit, where) for v in values)


def load_fields(path, table):
    area = None
    with open(path, encoding='utf-8') as f:
        for no, raw in enumerate(f, 1):
            where = f'{os.path.basename(path)}:{no}'
            line = raw.strip()
            if not line or line.startswith('#'):
                continue
            m = re.fullmatch(r'\[(\w+)\s+(\d+)\]', line)
            if m:
                area = m.group(1)
                if area not in AREA_INDEX:
                    fail(where, f'unknown area {area}')
                if area in table.sizes:
                    fail(where, f'area {area} given twice')
                table.sizes[area] = int(m.group(2))
                continue
            if area is None:
                fail(where, 'field before the first area header')
            cols = [c.strip() for c in line.split('|', 4)]
            if len(cols) != 5:
                fail(where, 'expected offset | field | code | bytes | default')
            offset = parse_int(cols[0], where)
            code = parse_int(cols[2], where)
            if code not in TYPES:
                fail(where, f'unknown type code {code}')
            m = re.fullmatch(r'(\w+)\.\.(\w+)', cols[1])
            mb = re.fullmatch(r'(\d+)x(\d+)', cols[3])
            if m:
                if not mb:
                    fail(where, 'a run gives its bytes as count x size')
                count, unit = int(mb.group(1)), int(mb.group(2))
                names = run_names(m.group(1), m.group(2), count, where)
            else:
                if mb:
                    fail(where, 'count x size given for a single field')
                if not re.fullmatch(r'[A-Za-z_]\w*', cols[1]):
                    fail(where, f'bad field name {cols[1]!r}')
                count, unit = 1, parse_int(cols[3], where)
                names = [cols[1]]
            if unit not in TYPES[code][1]:
                fail(where, f'size {unit} does not match type code {code}')
            if count > 1 and code not in (9, 10):
                fail(where, 'runs hold 32-bit numbers only')
            for n in names:
                if len(n) > 31:
                    fail(where, f'name {n} is longer than 31 characters')
            default = parse_default(cols[4], code, unit, count, where)
            g = Group(area, where, offset, names, code, unit, count, default)
            g.default_text = cols[4]
            table.groups[area].append(g)


def lay_out(table):
    for key, _, _, _ in AREAS:
        if key not in table.sizes:
            raise TableError(f'area {key} missing')
        pos = 0
        prev = None
        for g in table.groups[key]:
            align = TYPES[g.code][2]
            start = (pos + align - 1) // align * align
            if start != pos:
                table.gaps.append((key, prev.names[-1], pos, start - pos))
            if g.offset != start:
                fail(g.line, f'offset {g.offset}, the running sizes give {start}')
            for i, n in enumerate(g.names):
                table.fields.append(Field(key, start + i * g.unit, n, g.code, g.unit, g))
            pos = start + g.unit * g.count
            prev = g
        if pos != table.sizes[key]:
            raise TableError(f'area {key} ends at {pos}, its header says {table.sizes[key]}')


def check(table):
    for key, size in EXPECTED_SIZES.items():
        if table.sizes[key] != size:
            raise TableError(f'area {key} is {table.sizes[key]} bytes, not {size}')
    if len(table.fields) != EXPECTED_FIELDS:
        raise TableError(f'{len(table.fields)} fields, not {EXPECTED_FIELDS}')
    if table.gaps != EXPECTED_GAPS:
        raise TableError(f'layout gaps {table.gaps}, expected {EXPECTED_GAPS}')
    seen_in = {}
    for f in table.fields:
        per_area = seen_in.setdefault(f.name, set())
        if f.area in per_area:
            raise TableError(f'{f.name} twice in area {f.area}')
        per_area.add(f.area)
        if f.offset > 0x3FFF:
            raise TableError(f'{f.name}: offset {f.offset} does not fit a UICB offset')
    for f in table.fields:
        if len(seen_in[f.name]) > 1:
            f.cname = AREAS[AREA_INDEX[f.area]][1] + '_' + f.name
    cnames = [f.cname for f in table.fields]
    if len(set(cnames)) != len(cnames):
        raise TableError('qualified names collide')
    # Public DEVMODEW part: exactly 220 bytes of fields that end on it.
    ends = {f.offset + f.size for f in table.area_fields('devmode')}
    if PUBLIC_SIZE not in ends:
        raise TableError('no field ends at the end of the public DEVMODEW')
    for key, _, _, _ in AREAS:
        groups = table.groups[key]
        if key == 'ss':
            if any(g.default is not None for g in groups):
                raise TableError('the SS area has no default image')
        elif any(g.default is None for g in groups):
            raise TableError(f'a field of area {key} lacks its default')
    # Members: single fields by name, runs by the first name (stem,
    # stem1 ...) or by the stem (stem1, stem2 ...).
    for key, _, _, _ in AREAS:
        members = set()
        for g in table.groups[key]:
            if g.count == 1 or g.names[1] == g.names[0] + '1':
                g.member = g.names[0]
            else:
                g.member = re.fullmatch(r'(.*?)\d+', g.names[0]).group(1)
            if g.member in members:
                raise TableError(f'member {g.member} twice in {key}')
            members.add(g.member)


def load_ids(path, table):
    with open(path, encoding='utf-8') as f:
        for no, raw in enumerate(f, 1):
            where = f'{os.path.basename(path)}:{no}'
            line = raw.strip()
            if not line or line.startswith('#'):
                continue
            cols = [c.strip() for c in line.split('|')]
            if len(cols) != 4:
                fail(where, 'expected id | area | field | offset')
            sid = parse_int(cols[0], where)
            area, name, offset = cols[1], cols[2], parse_int(cols[3], where)
            if area not in AREA_INDEX:
                fail(where, f'unknown area {area}')
            fld = table.find(area, name)
            if fld is None:
                fail(where, f'no field {name} in area {area}')
            if fld.offset != offset:
                fail(where, f'{name} is at {fld.offset}, not {offset}')
            if not 0 < sid < 0x10000:
                fail(where, f'id {sid} out of range')
            table.ids.append((sid, fld))
    ids = [i for i, _ in table.ids]
    if len(set(ids)) != len(ids):
        raise TableError('a settings id is given twice')
    if len(ids) != EXPECTED_IDS:
        raise TableError(f'{len(ids)} settings ids, not {EXPECTED_IDS}')
    table.ids.sort(key=lambda t: t[0])


def load(data_dir=DATA):
    """Reads and checks both tables; raises TableError on any fault."""
    table = Table()
    load_fields(os.path.join(data_dir, 'settings_fields.txt'), table)
    lay_out(table)
    check(table)
    load_ids(os.path.join(data_dir, 'settings_ids.txt'), table)
    return table


# ---------------------------------------------------------------- output

BANNER = ('// Generated by model/gen/gen_settings.py from model/data/settings_fields.txt\n'
          '// and model/data/settings_ids.txt.  Do not edit; change the tables and\n'
          '// run the generator again.\n')


def member_decl(g):
    ctype = TYPES[g.code][3]
    if g.count > 1:
        return f'{ctype} {g.member}[{g.count}];'
    if ctype == 'WCHAR':
        return f'WCHAR {g.member}[{g.unit // 2}];'
    return f'{ctype} {g.member};'


def gen_fields_header(table):
    out = [BANNER, '#pragma once', '',
           '#include <cstddef>', '',
           '#include "plat/devmode.h"',
           '#include "plat/halftone.h"',
           '#include "plat/types.h"', '']
    for key, size in EXPECTED_SIZES.items():
        out.append(f'constexpr DWORD {AREAS[AREA_INDEX[key]][1]}_AREA_SIZE = {size};')
    out.append(f'constexpr DWORD SETTINGS_BLOCK_SIZE = {sum(EXPECTED_SIZES.values())};')
    out.append(f'constexpr DWORD SETTINGS_FIELD_COUNT = {EXPECTED_FIELDS};')
    out.append('')
    titles = {
        'devmode': 'The devmode area: the public DEVMODEW, then the private fields.',
        'ps': 'The printer-sticky area, stored per printer.',
        'ss': 'The run-time job state area, never stored.',
    }
    for key, prefix, _, struct in AREAS:
        out.append(f'// {titles[key]}')
        out.append(f'struct {struct} {{')
        pos = 0
        for g in table.groups[key]:
            if key == 'devmode' and g.offset < PUBLIC_SIZE:
                if g.offset == 0:
                    out.append(f'    {"DEVMODEW dm;":<40}  // 0')
                    pos = PUBLIC_SIZE
                continue
            if g.offset != pos:
                gap = f'BYTE gap{pos}[{g.offset - pos}];'
                out.append(f'    {gap:<40}  // {pos}, layout gap')
            out.append(f'    {member_decl(g):<40}  // {g.offset}')
            pos = g.offset + g.unit * g.count
        out.append('};')
        out.append('')
    for key, prefix, _, struct in AREAS:
        out.append(f'static_assert(sizeof({struct}) == {prefix}_AREA_SIZE);')
    out.append('static_assert(offsetof(DM_AREA, dm) == 0);')
    for key, prefix, _, struct in AREAS:
        for g in table.groups[key]:
            if key == 'devmode' and g.offset < PUBLIC_SIZE:
                for i, n in enumerate(g.names):
                    member = PUBLIC_MEMBER.get(n, n)
                    out.append(f'static_assert(offsetof(DEVMODEW, {member}) == {g.offset + i * g.unit});')
            else:
                out.append(f'static_assert(offsetof({struct}, {g.member}) == {g.offset});')
    out.append('')
    out.append('// UICB offsets of every field (area tag in bits 14-15, byte offset in')
    out.append('// bits 0-13).  Names that occur in more than one area carry the area.')
    out.append('enum SETTINGS_UICB : WORD {')
    for f in table.fields:
        tag = AREAS[AREA_INDEX[f.area]][2]
        out.append(f'    UICB_{f.cname} = 0x{tag << 14:04X} + {f.offset},')
    out.append('};')
    out.append('')
    out.append('extern const BYTE DocStickyInitial0[DM_AREA_SIZE];')
    out.append('extern const BYTE PrtStickyInitial[PS_AREA_SIZE];')
    out.append('')
    return '\n'.join(out)


def gen_ids_header(table):
    out = [BANNER, '#pragma once', '',
           '#include "plat/types.h"', '',
           f'constexpr DWORD SETTINGS_ID_COUNT = {len(table.ids)};', '',
           '// Settings ids: the numbers by which code names a setting.',
           'enum SETTINGS_ID : DWORD {']
    for sid, f in table.ids:
        out.append(f'    SID_{f.cname} = {sid},')
    out.append('};')
    out.append('')
    out.append('struct SETTINGS_ID_ENTRY {')
    out.append('    DWORD id;')
    out.append('    WORD uicb;')
    out.append('};')
    out.append('')
    out.append('// Sorted by id.')
    out.append('extern const SETTINGS_ID_ENTRY SettingsIdTable[SETTINGS_ID_COUNT];')
    out.append('')
    return '\n'.join(out)


def image_lines(groups, name, size):
    out = [f'alignas(4) const BYTE {name}[{size}] = {{']
    for g in groups:
        label = g.names[0] if g.count == 1 else f'{g.names[0]}..{g.names[-1]}'
        shown = f' = {g.default_text}' if g.default_text and len(g.default_text) <= 40 else ''
        out.append(f'    // {g.offset} {label}{shown}')
        data = g.default
        for i in range(0, len(data), 16):
            out.append('    ' + ' '.join(f'0x{b:02X},' for b in data[i:i + 16]))
    out.append('};')
    return out


def image_with_gaps(table, key, name):
    groups = []
    pos = 0
    for g in table.groups[key]:
        if g.offset != pos:
            gap = Group(key, '', pos, ['layout gap'], 6, g.offset - pos, 1, bytes(g.offset - pos))
            groups.append(gap)
        groups.append(g)
        pos = g.offset + g.unit * g.count
    return image_lines(groups, name, table.sizes[key])


def gen_data_source(table):
    out = [BANNER,
           '#include "settings_fields.h"',
           '#include "settings_ids.h"', '']
    out.append('// Default image of the devmode area (dmPaperSize 0: the default block')
    out.append('// picks Letter or A4 by the user\'s country).')
    out += image_with_gaps(table, 'devmode', 'DocStickyInitial0')
    out.append('')
    out.append('// Default image of the printer-sticky area.')
    out += image_with_gaps(table, 'ps', 'PrtStickyInitial')
    out.append('')
    out.append('// The field dictionary, in layout order.')
    out.append('const MEANING Meanings[SETTINGS_FIELD_COUNT] = {')
    for f in table.fields:
        out.append(f'    {{{TYPES[f.code][0]}, {f.size}, "{f.name}"}},')
    out.append('};')
    out.append('')
    out.append('const SETTINGS_ID_ENTRY SettingsIdTable[SETTINGS_ID_COUNT] = {')
    for sid, f in table.ids:
        out.append(f'    {{SID_{f.cname}, UICB_{f.cname}}},')
    out.append('};')
    out.append('')
    for sid, f in table.ids:
        key, prefix, tag, struct = AREAS[AREA_INDEX[f.area]]
        g = f.group
        if key == 'devmode' and f.offset < PUBLIC_SIZE:
            where = f'offsetof(DEVMODEW, {PUBLIC_MEMBER.get(f.name, f.name)})'
        else:
            where = f'offsetof({struct}, {g.member})'
            if f.offset != g.offset:
                where = f'({where} + {f.offset - g.offset})'
        out.append(f'static_assert(UICB_{f.cname} == (0x{tag << 14:04X} | {where}));')
    out.append('')
    return '\n'.join(out)


OUTPUTS = {
    'settings_fields_gen.h': gen_fields_header,
    'settings_ids_gen.h': gen_ids_header,
    'settings_data_gen.cpp': gen_data_source,
}


def generate_all(table):
    return {name: fn(table) for name, fn in OUTPUTS.items()}


def main():
    return genutil.run(__doc__, lambda data_dir: generate_all(load(data_dir)), TableError,
                       'settings tables', DATA, os.path.join(MODEL, 'generated'), source='tables')


if __name__ == '__main__':
    sys.exit(main())
