"""The Windows test bundle's runner (.ci/windows-bundle): runs every test the bundle lists, each
in a process of its own as ctest runs them, on a Windows machine or, to check the bundle on
Linux, under Wine.

    python3 windows_tests.py                     in the bundle (run-tests.sh starts it): the run
    python3 windows_tests.py --list CTEST.json   tests.txt from `ctest --show-only=json-v1`

The bundle holds Mozaikator.exe, tests/*.exe, fixtures/, bundle.txt ("machine i386" or
"machine x86-64") and tests.txt ("<program> <test>" a line, <test> the test's name as the
program knows it, its --gtest_filter).  Each test runs in a folder of its own, with the program
and the fixture files given to it through MOZAIKATOR_EXECUTABLE and MOZAIKATOR_FIXTURES.  Each
test program must list exactly the tests that tests.txt names for it.  The run fails on any
failed test, any test missing from a program or from the run, and any program that is not of
the bundle's machine type; skipped tests are listed with their reasons.

    MOZAIKATOR_BUNDLE_LAUNCHER   the Wine loader that starts the programs (unset on Windows)
    MOZAIKATOR_TEST_JOBS         tests run at once (default: the processors)
"""

import json
import os
import re
import shlex
import shutil
import struct
import subprocess
import sys
import tempfile
from concurrent.futures import ThreadPoolExecutor

TEST_SECONDS = 300
MACHINES = {0x014C: "i386", 0x8664: "x86-64"}


def machine_of(path):
    """The machine type in a program's PE header, as bundle.txt names it."""
    with open(path, "rb") as file:
        head = file.read(64)
        if len(head) < 64:
            return "not-a-program"
        (offset,) = struct.unpack_from("<I", head, 60)
        file.seek(offset)
        head = file.read(6)
    if len(head) < 6 or head[:4] != b"PE\0\0":
        return "not-a-program"
    (machine,) = struct.unpack_from("<H", head, 4)
    return MACHINES.get(machine, f"machine-{machine:04x}")


def read_test_list(text):
    """tests.txt's (program, test) pairs, in its order."""
    pairs = []
    for line in text.replace("\r", "").splitlines():
        if line.strip():
            program, _, name = line.strip().partition(" ")
            pairs.append((program, name.strip()))
    return pairs


def listed_tests(output):
    """The tests a program's --gtest_list_tests output names, disabled ones left out."""
    tests = set()
    suite = ""
    for line in output.replace("\r", "").splitlines():
        if re.match(r"[^ ]", line):
            suite = re.sub(r" *#.*", "", line)
        elif re.match(r"  [^ ]", line):
            name = suite + re.sub(r" *#.*", "", line[2:])
            if not re.search(r"(^|[./])DISABLED_", name):
                tests.add(name)
    return tests


def outcome(name, returncode, log):
    """passed, skipped or failed: a test's result from its exit code and its output."""
    if returncode == 0 and f"[       OK ] {name} (" in log:
        return "passed"
    if returncode == 0 and f"[  SKIPPED ] {name} (" in log:
        return "skipped"
    return "failed"


def skip_reason(log):
    """What a skipped test said: the lines between its start and its end, as one line."""
    lines = log.replace("\r", "").splitlines()
    start = next((i for i, line in enumerate(lines) if line.startswith("[ RUN      ]")), None)
    if start is None:
        return ""
    end = next((i for i in range(start + 1, len(lines)) if lines[i].startswith("[  SKIPPED ]")),
               len(lines))
    return " ".join(line for line in lines[start + 1:end] if not line.endswith(": Skipped"))


def tests_from_ctest(document):
    """tests.txt's lines for every test that ctest's JSON listing runs."""
    listed = []
    for test in document["tests"]:
        properties = {p["name"]: p["value"] for p in test.get("properties", [])}
        if properties.get("DISABLED"):
            continue
        command = test.get("command") or []
        program = next((os.path.basename(c) for c in command if c.endswith(".exe")), None)
        filters = [c[len("--gtest_filter="):] for c in command if c.startswith("--gtest_filter=")]
        if program is None or len(filters) != 1:
            raise ValueError("not a test of a test program: " + test["name"])
        listed.append(program + " " + filters[0])
    if not listed:
        raise ValueError("ctest runs no tests")
    return sorted(listed)


class Run:
    """One run of a bundle's tests."""

    def __init__(self, bundle, launcher, jobs, say=print):
        self.bundle = bundle
        self.launcher = launcher
        self.jobs = jobs
        self.say = say
        self.problems = 0

    def problem(self, text):
        self.say("FAIL " + text)
        self.problems += 1

    def native_path(self, path):
        """The path as the test programs see it."""
        if self.launcher:
            got = subprocess.run(self.launcher + ["winepath.exe", "-w", path], capture_output=True,
                                 text=True, check=False, stdin=subprocess.DEVNULL)
            return got.stdout.replace("\r", "").strip()
        if os.name != "nt" and shutil.which("cygpath"):
            return subprocess.run(["cygpath", "-w", path], capture_output=True, text=True,
                                  check=True).stdout.strip()
        return path

    def start(self, program, arguments, folder, log):
        """A test program run in folder: its exit code (None: it did not end in time) and its
        output, stdout and stderr, kept in the file log: not a pipe, which a program that the
        test started and left running could hold open."""
        with open(log, "wb") as output:
            try:
                returncode = subprocess.run(
                    self.launcher + [os.path.join(self.bundle, "tests", program)] + arguments,
                    cwd=folder, stdin=subprocess.DEVNULL, stdout=output, stderr=subprocess.STDOUT,
                    timeout=TEST_SECONDS, check=False).returncode
            except subprocess.TimeoutExpired:
                returncode = None
        with open(log, "rb") as output:
            text = output.read().decode("utf-8", "replace")
        if returncode is None:
            text += f"\n(no end within {TEST_SECONDS} s)\n"
        return returncode, text

    def run_one(self, work, number, program, name):
        folder = os.path.join(work, str(number))
        os.mkdir(folder)
        arguments = [f"--gtest_filter={name}", "--gtest_color=no"]
        log = os.path.join(work, f"{number}.log")
        returncode, output = self.start(program, arguments, folder, log)
        # Under Wine, a program now and then is not started at all (no output, exit code 1):
        # that is tried once more, and said.
        if self.launcher and returncode != 0 and not output:
            self.say(f"(Wine did not start {program} for {name}: once more)")
            returncode, output = self.start(program, arguments, folder, log)
        shutil.rmtree(folder, ignore_errors=True)
        return returncode, output

    def __call__(self):
        if not os.path.isfile(os.path.join(self.bundle, "tests.txt")):
            raise SystemExit(f"run-tests: no tests.txt in {self.bundle}")
        with open(os.path.join(self.bundle, "tests.txt"), encoding="utf-8") as file:
            tests = read_test_list(file.read())
        machine = ""
        with open(os.path.join(self.bundle, "bundle.txt"), encoding="utf-8") as file:
            for line in file.read().replace("\r", "").splitlines():
                if line.startswith("machine "):
                    machine = line[len("machine "):]
        if not machine:
            raise SystemExit("run-tests: bundle.txt names no machine type")
        executable = os.path.join(self.bundle, "Mozaikator.exe")
        if not os.path.isfile(executable):
            raise SystemExit("run-tests: no Mozaikator.exe in the bundle")
        # Scratch space inside the bundle, where its programs can reach it whatever drives
        # they see.
        work = tempfile.mkdtemp(prefix="run.", dir=self.bundle)
        try:
            return self.run(tests, machine, executable, work)
        finally:
            shutil.rmtree(work, ignore_errors=True)

    def run(self, tests, machine, executable, work):
        os.environ["MOZAIKATOR_EXECUTABLE"] = self.native_path(executable)
        os.environ["MOZAIKATOR_FIXTURES"] = self.native_path(os.path.join(self.bundle, "fixtures"))
        self.say("program:  " + os.environ["MOZAIKATOR_EXECUTABLE"])
        self.say("fixtures: " + os.environ["MOZAIKATOR_FIXTURES"])

        programs = sorted({program for program, _ in tests})
        present = set()
        for program in ["Mozaikator.exe"] + programs:
            path = executable if program == "Mozaikator.exe" else os.path.join(self.bundle, "tests", program)
            if not os.path.isfile(path):
                self.problem(f"{program} is missing from the bundle")
                continue
            present.add(program)
            kind = machine_of(path)
            if kind != machine:
                self.problem(f"{program} is {kind}, not {machine}")
        self.say(f"{len(tests)} tests expected from {len(programs)} test programs ({machine})")

        # Each program lists the tests it holds; they must be the ones expected of it.
        for program in programs:
            if program not in present:
                continue
            _, output = self.start(program, ["--gtest_list_tests"], work,
                                   os.path.join(work, program + ".list"))
            listed = listed_tests(output)
            expected = {name for p, name in tests if p == program}
            if listed != expected:
                self.problem(f"{program} does not hold the expected tests (- expected, + listed):")
                for name in sorted(expected - listed):
                    self.say("  -" + name)
                for name in sorted(listed - expected):
                    self.say("  +" + name)

        with ThreadPoolExecutor(max_workers=self.jobs) as pool:
            futures = [pool.submit(self.run_one, work, number, program, name)
                       if program in present else None
                       for number, (program, name) in enumerate(tests)]
            results = [future.result() if future else None for future in futures]

        passed = 0
        skipped = []
        for (program, name), result in zip(tests, results):
            if result is None:
                self.problem(f"{program} {name} did not run")
                continue
            returncode, log = result
            kind = outcome(name, returncode, log)
            if kind == "passed":
                passed += 1
            elif kind == "skipped":
                skipped.append(f"{program} {name}: {skip_reason(log)}")
            else:
                code = "no end" if returncode is None else f"exit code {returncode}"
                self.problem(f"{program} {name} ({code})")
                for line in log.replace("\r", "").splitlines():
                    self.say("    " + line)

        self.say(f"== {passed} passed, {len(skipped)} skipped, {self.problems} failed or missing")
        if skipped:
            self.say("skipped (GTEST_SKIP):")
            for line in skipped:
                self.say("  " + line)
        return self.problems == 0 and passed + len(skipped) == len(tests)


def main(arguments):
    if arguments[:1] == ["--list"] and len(arguments) == 2:
        with open(arguments[1], encoding="utf-8") as file:
            try:
                print("\n".join(tests_from_ctest(json.load(file))))
            except ValueError as error:
                sys.exit(str(error))
        return
    if arguments:
        sys.exit("usage: windows_tests.py [--list CTEST.json]")
    bundle = os.path.dirname(os.path.abspath(__file__))
    launcher = shlex.split(os.environ.get("MOZAIKATOR_BUNDLE_LAUNCHER", ""))
    jobs = int(os.environ.get("MOZAIKATOR_TEST_JOBS") or os.cpu_count() or 2)
    sys.stdout.reconfigure(line_buffering=True)
    sys.exit(0 if Run(bundle, launcher, jobs)() else 1)


if __name__ == "__main__":
    main(sys.argv[1:])
