#!/usr/bin/env python3
"""The job command list generator refuses sources it must not turn into
model data: unbound names, incomplete command lines, broken list graphs."""

import os
import sys
import unittest

sys.dont_write_bytecode = True  # keep the source tree clean
HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(os.path.dirname(HERE), 'gen'))
import gen_settings  # noqa: E402
import jobcmds_gen  # noqa: E402

TABLE = gen_settings.load()


def source(body, extra=''):
    body = '\n'.join('    ' + line.strip() for line in body.strip().splitlines())
    return f'''
list A top {{
    if iCopies == 1 {{
        PJL "@PJL COMMENT OK" LF
    }}
{body}
}}
list ActListNull sub {{
}}
{extra}
roots A A A A A
fontlists A A A A A A A
'''


class GeneratorChecks(unittest.TestCase):
    def build(self, body, extra=''):
        return jobcmds_gen.build(source(body, extra), TABLE, 'test.txt')

    def test_good_source(self):
        files = self.build('''
    PJL "@PJL SET COPIES=" {#iCopies} CRLF
    PCL ESC "&l" {#iDuplexUnit} "S"
    escape "*cD" iSoftFontID
    table iResolution PJL {
        "@PJL SET RESOLUTION=1200" LF
        empty
    }
    if changed(ps.fUseHPGLText) or iPaperSize in (2, 16) then ActListNull''')
        cpp = files['jobcmds.cpp']
        self.assertIn('offsetof(DM_AREA, iCopies)', cpp)
        self.assertIn('offsetof(PS_AREA, iDuplexUnit)', cpp)
        self.assertIn('offsetof(SS_AREA, iSoftFontID)', cpp)
        self.assertIn('{kTable1, VAR_BLOCK, offsetof(DM_AREA, iResolution), 2}', cpp)
        self.assertIn('DEP_USE_CURRENT, UICB_PS_fUseHPGLText, DEP_USE_SAVED, '
                      'UICB_PS_fUseHPGLText, DEP_NE', cpp)
        self.assertIn('{ACT_END, 0, nullptr}', cpp)
        self.assertIn('extern const ActionNode A[];', files['jobcmds.h'])

    def test_refused(self):
        cases = [
            ('PJL "@PJL SET COPIES=" {#iCopiez} CRLF', 'no setting iCopiez'),
            ('if Foo == 1 then ActListNull', 'no setting Foo'),
            ('table fUseHPGLText PJL {\n"@PJL A" LF\n}', 'more than one area'),
            ('PJL "@PJL X=" {#docname} LF', 'not a number'),
            ('PJL "@PJL COMMENT X=" QUOTE LF', 'quote of a PJL line'),
            ('PJL "@PJL COMMENT X"', 'line end'),
            ('PJL "@PJL COMMENT X" LF "@PJL Y" LF', 'line end'),
            ('PJL "SET X" LF', 'starts with @PJL'),
            ('PJL "@PJL X" ESC "E" LF', 'ESC or FF inside a PJL line'),
            ('PJL "@PJL X" CR', 'CR without LF'),
            ('PCL ESC "&l0"', 'terminating letter'),
            ('PCL "E"', 'starts with ESC'),
            ('HPGL "CO" QUOTE "x"', 'quote of an HP-GL/2 line'),
            ('HPGL "SP1" LF', 'control bytes'),
            ('PJL "@PJL X" LF !open "y"', '!open ends the line'),
            ('escape "&f" iMacroID', 'escape template'),
            ('table iCopies PJL {\n}', 'needs rows'),
            ('stream type=7', 'unknown stream type'),
            ('frobnicate', 'unknown step'),
            ('call Nowhere', 'no list Nowhere'),
            ('if page == 0 then A\n    PJL "@PJL X" LF', 'cycle'),
        ]
        for body, message in cases:
            with self.subTest(body=body):
                with self.assertRaises(jobcmds_gen.SourceError) as cm:
                    self.build(body)
                self.assertIn(message, str(cm.exception))

    def test_list_graph(self):
        cases = [
            ('call B', 'list B top {\n    PJL "@PJL X" LF\n}', None),
            ('call B\n    PJL "@PJL Y" LF', 'list B top {\n}', 'ends the whole run'),
            ('call B', 'list B sub {\n    call C\n}\nlist C sub {\n    call B\n}', 'cycle'),
            ('', 'list B sub {\n}', 'never used'),
            ('stream type=5 var=szMacro sub=ActListNull', '', 'must be a top list'),
        ]
        for body, extra, message in cases:
            with self.subTest(body=body, extra=extra):
                if message is None:
                    self.build(body, extra)
                    continue
                with self.assertRaises(jobcmds_gen.SourceError) as cm:
                    self.build(body, extra)
                self.assertIn(message, str(cm.exception))


if __name__ == '__main__':
    unittest.main()
