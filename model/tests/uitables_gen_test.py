#!/usr/bin/env python3
"""The property-sheet generator refuses sources it must not turn into
model data: unbound or misplaced settings, unknown programs, kinds and
group sets, unused programs, repeated items, forced values without a
setting, and programs that would store into the public DEVMODE."""

import os
import sys
import unittest

sys.dont_write_bytecode = True  # keep the source tree clean
HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(os.path.dirname(HERE), 'gen'))
import gen_settings  # noqa: E402
import uitables_gen  # noqa: E402

TABLE = gen_settings.load()
with open(os.path.join(uitables_gen.DATA, uitables_gen.SOURCE), encoding='utf-8') as f:
    GOOD = f.read()


class GeneratorChecks(unittest.TestCase):
    def build(self, text):
        return uitables_gen.build(text, TABLE, 'test.txt')

    def test_good_source(self):
        files = self.build(GOOD)
        cpp = files['uitables.cpp']
        self.assertIn('const _TABLIST TabList = {8, Tabs, 0, 0, 0, 0, 0, 0};', cpp)
        self.assertIn('const _DIALOGLIST DialogList = {6, Dialogs, 0, nullptr};', cpp)
        self.assertIn('{depSelectPaperButton, {3500, 5, 4163, 3007,', cpp)
        # A store reaches the current block, which "changed" left on saved.
        self.assertTrue('UIDEP_STORE, UICB_iJFOption' in cpp)
        self.assertTrue('DEP_USE_SAVED, UICB_DummyJFRad, DEP_NE, DEP_USE_CURRENT, UICB_DummyJFRad' in cpp)
        self.assertEqual(cpp.count('.iType = '), 347)
        # An item offered only while its program holds carries the program.
        self.assertIn('{6040, DepNever}, {6041, nullptr}', cpp)

    def test_refused(self):
        cases = [
            # (replace, with, expected message part)
            ('1002 list iTJobType', '1002 list iTJobTyp', 'no setting iTJobTyp'),
            ('1517 counter ps.fEnableCharSubst', '1517 counter fEnableCharSubst', 'more than one area'),
            ('1002 list iTJobType', '1002 lists iTJobType', 'unknown control kind'),
            ('1002 list iTJobType', '1002 edit dmScale', 'not a text'),
            ('1008 list iPaperSize', '1008 list dmDeviceName', 'is not a number'),
            ('1002 list iTJobType', '1001 list iTJobType', 'item 1001 is twice'),
            ('hide depNOTDelayPrint', 'hide depNOTDelayPrinter', 'no program depNOTDelayPrinter'),
            ('1001 text hide depAlways', '1001 text hide depAlways=1', 'needs a setting'),
            ('groups zGrpPaperMimic\n', '', 'no group set zGrpPaperMimic'),
            ('program depJobTypeFax = iTJobType == 1\n',
             'program depJobTypeFax = iTJobType == 1\nprogram Spare = 1\n', 'Spare is not used'),
            ('set iJFOption =', 'set dmDuplex =', 'cannot be set by a program'),
            ('items 6010..6032', 'items 6032..6010', 'runs backwards'),
            ('items 6040 if DepNever', 'items 6040 if DepNevr', 'no program DepNevr'),
            ('items 6040 if DepNever', 'items 6040 if', 'names a program'),
            ('sheets document help 6100', 'sheets some help 6100', 'names its sheets'),
            ('1039 check iSecurePrintOnly count 2', '1039 list iSecurePrintOnly count 2', 'count is for'),
        ]
        for old, new, message in cases:
            with self.subTest(new=new):
                self.assertIn(old, GOOD)
                with self.assertRaises(uitables_gen.SourceError) as ctx:
                    self.build(GOOD.replace(old, new, 1))
                self.assertTrue(message in str(ctx.exception), str(ctx.exception))


if __name__ == '__main__':
    unittest.main()
