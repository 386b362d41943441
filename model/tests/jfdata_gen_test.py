#!/usr/bin/env python3
"""The job-finishing data generator refuses sources it must not turn into
model data: missing or unbound fields, tables indexed by another setting
than the record reads, values that do not fit, unused tables."""

import os
import sys
import unittest

sys.dont_write_bytecode = True  # keep the source tree clean
HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(os.path.dirname(HERE), 'gen'))
import gen_settings  # noqa: E402
import jfdata_gen  # noqa: E402

TABLE = gen_settings.load()
with open(os.path.join(jfdata_gen.DATA, jfdata_gen.SOURCE), encoding='utf-8') as f:
    GOOD = f.read()


class GeneratorChecks(unittest.TestCase):
    def build(self, text):
        return jfdata_gen.build(text, TABLE, 'test.txt')

    def test_good_source(self):
        files = self.build(GOOD)
        self.assertIn('const void *const aJFCoreData[] = {&JfData2, nullptr};', files['jfdata.cpp'])
        self.assertIn('UICB_DM_PrintOrder,', files['jfdata.cpp'])

    def test_refused(self):
        cases = [
            # (replace, with, expected message part)
            ('    version             3\n', '', 'lacks version'),
            ('version             3', 'version             4', 'the version is 3'),
            ('size                144', 'size                148', 'the size is 144'),
            ('    page_order          dm.PrintOrder', '    page_order          PrintOrder',
             'more than one area'),
            ('    scale               iScaleFactor', '    scale               iDuplexUnit',
             'not in the devmode area'),
            ('    position            iScalePosition', '    position            iPageChange',
             'PositionMap is indexed by iScalePosition'),
            ('map LayoutMap by iPageLayout', 'map LayoutMap by iJFOption', 'is indexed by'),
            ('    16  4\n', '    16  5\n', 'do not make rows'),
            ('    dep_hw_collator     DepHasHWCollator', '    dep_hw_collator     DepNone',
             'no program DepNone'),
            ('    1    0x04  21    2    1      0           -',
             '    1    0x104 21    2    1      0           -', 'does not fit 8 bits'),
            ('BorderArea1 = 20, 30, 20, 30', 'BorderArea1 = 20, 30, 20', 'four values'),
            ('extra BorderLP = 10, 10, 10, 10', 'extra BorderLP = 10, 10, 10, 10\n'
             'extra BorderXX = 1, 1, 1, 1', 'BorderXX is not used'),
            ('    booklet_sheets      BookletMap', '    booklet_sheets      BindMap',
             'names a table of kind booklet'),
            ('    260 1   9 2', '    260 3   9 2', 'orientations'),
            ('    page_start_list     none', '    page_start_list     ActStartPage',
             'no action lists'),
            ('printers aJFCoreData = JfData2', 'printers aJFCoreData = JfData9', 'no record JfData9'),
        ]
        for old, new, msg in cases:
            with self.subTest(msg=msg):
                self.assertIn(old, GOOD)
                with self.assertRaises(jfdata_gen.SourceError) as cm:
                    self.build(GOOD.replace(old, new, 1))
                self.assertIn(msg, str(cm.exception))


if __name__ == '__main__':
    unittest.main()
