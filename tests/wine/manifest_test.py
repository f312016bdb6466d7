#!/usr/bin/env python3
"""A Windows program carries its application manifest: read from the .exe's
resources (RT_MANIFEST, id 1) with icoutils' wrestool, as Windows would find it.
Usage: manifest_test.py WRESTOOL PROGRAM.exe"""
import subprocess
import sys
import unittest
import xml.etree.ElementTree as ET

WRESTOOL, PROGRAM = sys.argv.pop(1), sys.argv.pop(1)
ASM1 = "{urn:schemas-microsoft-com:asm.v1}"
ASM3 = "{urn:schemas-microsoft-com:asm.v3}"
COMPAT = "{urn:schemas-microsoft-com:compatibility.v1}"
WINDOWS_10_AND_11 = "{8e0f7a12-bfb3-4fe8-b9a5-48fd50a15a9a}"


class Manifest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        raw = subprocess.run([WRESTOOL, "--extract", "--raw", "--type=24", "--name=1", PROGRAM],
                             capture_output=True, check=True).stdout
        cls.root = ET.fromstring(raw)

    def setting(self, name, year):
        ns = "{http://schemas.microsoft.com/SMI/%d/WindowsSettings}" % year
        found = self.root.findall(f"{ASM3}application/{ASM3}windowsSettings/{ns}{name}")
        self.assertEqual(len(found), 1, name)
        return found[0].text

    def test_windows_settings(self):
        for name, year, value in [("dpiAwareness", 2016, "PerMonitorV2"),
                                  ("dpiAware", 2005, "true/pm"),
                                  ("longPathAware", 2016, "true"),
                                  ("activeCodePage", 2019, "UTF-8")]:
            with self.subTest(name):
                self.assertEqual(self.setting(name, year), value)

    def test_supported_os_is_windows_10_and_11(self):
        ids = [e.get("Id") for e in self.root.iter(f"{COMPAT}supportedOS")]
        self.assertEqual(ids, [WINDOWS_10_AND_11])

    def test_runs_as_invoker(self):
        levels = [e.get("level") for e in self.root.iter(f"{ASM3}requestedExecutionLevel")]
        self.assertEqual(levels, ["asInvoker"])

    def test_common_controls_6(self):
        deps = [(e.get("name"), e.get("version"))
                for e in self.root.findall(f"{ASM1}dependency/{ASM1}dependentAssembly/"
                                           f"{ASM1}assemblyIdentity")]
        self.assertEqual(deps, [("Microsoft.Windows.Common-Controls", "6.0.0.0")])


if __name__ == "__main__":
    unittest.main()
