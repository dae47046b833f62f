import json
import os
import struct
import sys
import tempfile
import textwrap
import unittest
from unittest import mock

import windows_tests


def pe_header(machine, offset=0x80):
    """The start of a Windows program: the MZ header pointing to a PE header at offset."""
    head = bytearray(offset + 24)
    head[0:2] = b"MZ"
    struct.pack_into("<I", head, 60, offset)
    head[offset:offset + 4] = b"PE\0\0"
    struct.pack_into("<H", head, offset + 4, machine)
    return bytes(head)


class MachineOf(unittest.TestCase):
    def test_the_machine_types(self):
        cases = [
            (pe_header(0x014C), "i386"),
            (pe_header(0x8664), "x86-64"),
            (pe_header(0xAA64, offset=0x100), "machine-aa64"),
            (pe_header(0x014C)[:0x82], "not-a-program"),  # cut inside the PE header
            (b"MZ" + bytes(40), "not-a-program"),
            (b"\x7fELF" + bytes(200), "not-a-program"),
            (b"", "not-a-program"),
        ]
        with tempfile.TemporaryDirectory() as folder:
            for number, (content, kind) in enumerate(cases):
                with self.subTest(kind=kind, number=number):
                    path = os.path.join(folder, f"{number}.exe")
                    with open(path, "wb") as file:
                        file.write(content)
                    self.assertEqual(windows_tests.machine_of(path), kind)


class Listing(unittest.TestCase):
    def test_the_tests_a_program_lists(self):
        output = ("Running main() from gtest_main.cc\r\n"
                  "Png.\r\n  Reads\r\n  DISABLED_Slow\r\n"
                  "Table/Bmp.  # TypeParam = int\r\n  Rows/0  # GetParam() = 1\r\n"
                  "DISABLED_Suite.\r\n  Anything\r\n")
        self.assertEqual(windows_tests.listed_tests(output), {"Png.Reads", "Table/Bmp.Rows/0"})

    def test_the_list_file(self):
        self.assertEqual(windows_tests.read_test_list("a.exe S.One\r\n\r\nb.exe T.Two/0\n"),
                         [("a.exe", "S.One"), ("b.exe", "T.Two/0")])

    def test_the_list_from_ctest(self):
        document = {"tests": [
            {"name": "S.B", "command": ["/usr/bin/wine", "/b/tests/b.exe", "--gtest_filter=S.B"]},
            {"name": "S.A", "command": ["/b/tests/a.exe", "--gtest_filter=S.A"]},
            {"name": "S.Off", "command": ["/b/tests/a.exe", "--gtest_filter=S.Off"],
             "properties": [{"name": "DISABLED", "value": True}]},
        ]}
        self.assertEqual(windows_tests.tests_from_ctest(document), ["a.exe S.A", "b.exe S.B"])
        for bad in ({"tests": []}, {"tests": [{"name": "x", "command": ["/bin/sh", "x"]}]}):
            with self.subTest(bad=bad), self.assertRaises(ValueError):
                windows_tests.tests_from_ctest(bad)


class Outcome(unittest.TestCase):
    def test_outcomes(self):
        cases = [
            (0, "[ RUN      ] S.A\n[       OK ] S.A (3 ms)\n", "passed"),
            (0, "[ RUN      ] S.A\n[  SKIPPED ] S.A (0 ms)\n", "skipped"),
            (1, "[ RUN      ] S.A\n[       OK ] S.A (3 ms)\n", "failed"),  # failed after
            (0, "[ RUN      ] S.AB\n[       OK ] S.AB (3 ms)\n", "failed"),  # another test
            (0, "", "failed"),
            (None, "[       OK ] S.A (3 ms)\n", "failed"),  # no end within the limit
        ]
        for returncode, log, kind in cases:
            with self.subTest(returncode=returncode, log=log):
                self.assertEqual(windows_tests.outcome("S.A", returncode, log), kind)

    def test_the_reason_a_test_gave_for_skipping(self):
        log = ("Note: filter\r\n[ RUN      ] S.A\r\ntests/a.cpp(12): Skipped\r\n"
               "no de_DE locale\r\non this machine\r\n[  SKIPPED ] S.A (0 ms)\r\n[  PASSED  ] 0\r\n")
        self.assertEqual(windows_tests.skip_reason(log), "no de_DE locale on this machine")
        self.assertEqual(windows_tests.skip_reason("nothing ran"), "")


# A stand-in for Wine and the test programs: each "program" is a PE header followed by the
# outcome of each of its tests, as JSON.
LAUNCHER = textwrap.dedent("""\
    import json, os, sys
    program, arguments = sys.argv[1], sys.argv[2:]
    if os.path.basename(program) == "winepath.exe":
        print("Z:" + arguments[1].replace("/", "\\\\"))
        sys.exit(0)
    spec = json.loads(open(program, "rb").read().split(b"--spec--")[1])
    if arguments == ["--gtest_list_tests"]:
        for suite, tests in spec.items():
            print(suite + ".")
            for test in tests:
                print("  " + test)
        sys.exit(0)
    name = arguments[0][len("--gtest_filter="):]
    suite, test = name.split(".")
    assert os.environ["MOZAIKATOR_EXECUTABLE"].startswith("Z:") and not os.listdir(".")
    print("[ RUN      ] " + name)
    kind = spec[suite][test]
    if kind == "pass":
        print("[       OK ] %s (0 ms)" % name)
    elif kind == "hang":
        import time
        time.sleep(60)
    elif kind == "skip":
        print("a.cpp(1): Skipped\\nno such locale\\n[  SKIPPED ] %s (0 ms)" % name)
    else:
        print("a.cpp(2): Failure\\n[  FAILED  ] %s (0 ms)" % name)
        sys.exit(1)
""")


class WholeRun(unittest.TestCase):
    def bundle(self, folder, programs, tests, machine="x86-64"):
        os.makedirs(os.path.join(folder, "tests"))
        os.makedirs(os.path.join(folder, "fixtures"))
        with open(os.path.join(folder, "Mozaikator.exe"), "wb") as file:
            file.write(pe_header(0x8664))
        for name, (kind, spec) in programs.items():
            with open(os.path.join(folder, "tests", name), "wb") as file:
                file.write(pe_header(kind) + b"--spec--" + json.dumps(spec).encode())
        with open(os.path.join(folder, "tests.txt"), "w", encoding="utf-8") as file:
            file.write("".join(f"{p} {t}\r\n" for p, t in tests))
        with open(os.path.join(folder, "bundle.txt"), "w", encoding="utf-8") as file:
            file.write(f"machine {machine}\nsource 0000\n")

    def run_bundle(self, programs, tests):
        with tempfile.TemporaryDirectory() as folder, mock.patch.dict(os.environ):
            launcher = os.path.join(folder, "launcher.py")
            with open(launcher, "w", encoding="utf-8") as file:
                file.write(LAUNCHER)
            bundle = os.path.join(folder, "bundle")
            self.bundle(bundle, programs, tests)
            said = []
            passed = windows_tests.Run(bundle, [sys.executable, launcher], 3, said.append)()
            # Its scratch space is gone.
            self.assertEqual(sorted(os.listdir(bundle)),
                             ["Mozaikator.exe", "bundle.txt", "fixtures", "tests", "tests.txt"])
            return passed, said

    GOOD = {"a.exe": (0x8664, {"S": {"One": "pass", "Two": "pass"}}),
            "b.exe": (0x8664, {"T": {"Skips": "skip"}})}
    TESTS = [("a.exe", "S.One"), ("a.exe", "S.Two"), ("b.exe", "T.Skips")]

    def test_every_test_passes_or_is_skipped(self):
        passed, said = self.run_bundle(self.GOOD, self.TESTS)
        self.assertTrue(passed, said)
        self.assertIn("== 2 passed, 1 skipped, 0 failed or missing", said)
        self.assertIn("  b.exe T.Skips: no such locale", said)

    def test_each_fault_fails_the_run(self):
        cases = [
            ({**self.GOOD, "a.exe": (0x8664, {"S": {"One": "pass", "Two": "fail"}})}, self.TESTS,
             "FAIL a.exe S.Two (exit code 1)"),
            ({**self.GOOD, "a.exe": (0x014C, {"S": {"One": "pass", "Two": "pass"}})}, self.TESTS,
             "FAIL a.exe is i386, not x86-64"),
            ({**self.GOOD, "a.exe": (0x8664, {"S": {"One": "pass", "Two": "pass", "New": "pass"}})},
             self.TESTS, "FAIL a.exe does not hold the expected tests (- expected, + listed):"),
            (self.GOOD, self.TESTS + [("c.exe", "U.Gone")], "FAIL c.exe U.Gone did not run"),
            ({**self.GOOD, "a.exe": (0x8664, {"S": {"One": "pass", "Two": "hang"}})}, self.TESTS,
             "FAIL a.exe S.Two (no end)"),
        ]
        for programs, tests, failure in cases:
            with self.subTest(failure=failure), mock.patch.object(windows_tests, "TEST_SECONDS", 2):
                passed, said = self.run_bundle(programs, tests)
                self.assertFalse(passed)
                self.assertIn(failure, said)


if __name__ == "__main__":
    unittest.main()
