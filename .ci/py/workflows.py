"""The hosted CI's workflows checked as far as a machine off GitHub can check them: the actions
they use and their versions, the apt packages their jobs install, and what the jobs do.

    python3 .ci/py/workflows.py CODENAME yes|no SERVER WORKFLOW.yml...

CODENAME is this machine's Debian release; yes, with SERVER the server the actions come from
(GITHUB_SERVER_URL), when that server can be reached and the actions' versions are checked
there.  Prints a line for each check ("ok   ..." or "FAIL ..."), and fails if any failed.
"""

import os
import re
import shlex
import subprocess
import sys
import tempfile

# The actions the workflows may use, each at its current major version (all run on Node 24).
MAJORS = {
    "actions/checkout": "v7",
    "actions/upload-artifact": "v7",
    "actions/download-artifact": "v8",
    "softprops/action-gh-release": "v3",
}
# Package managers whose packages this machine cannot look up.
UNCHECKED = re.compile(r"\b(pacman|msys2|choco|winget|scoop|brew|snap|pip3?)\b", re.I)
OPERATORS = set("&|;()<>")


def apt_packages(script):
    """The packages of every apt/apt-get install command in a step's script."""
    packages = []
    for line in script.replace("\\\n", " ").splitlines():
        lexer = shlex.shlex(line, posix=True, punctuation_chars=True)
        lexer.whitespace_split = True
        try:
            tokens = list(lexer)
        except ValueError:  # an unclosed quote: a line of a longer quoted text
            continue
        command = []
        for token in tokens + [";"]:
            if token and set(token) <= OPERATORS:
                words = command
                while words and ("=" in words[0] or words[0] in ("sudo", "env")):
                    words = words[1:]
                if len(words) > 1 and words[0] in ("apt-get", "apt") and "install" in words:
                    rest = words[words.index("install") + 1:]
                    packages += [w for w in rest if not w.startswith("-")]
                command = []
            else:
                command.append(token)
    return packages


def apt_candidate(package):
    """Whether apt on this machine can install package."""
    policy = subprocess.run(["apt-cache", "policy", package], capture_output=True, text=True,
                            check=False).stdout
    found = re.search(r"Candidate: (\S+)", policy)
    return found is not None and found.group(1) != "(none)"


def needs(job):
    value = job.get("needs", [])
    return {value} if isinstance(value, str) else set(value)


def runs(job, text):
    return any(text in step.get("run", "") for step in job.get("steps", []))


class Checks:
    """The checks of a set of workflows, each said as it is made; failures counted."""

    def __init__(self, codename, has_candidate=apt_candidate, say=print):
        self.codename = codename
        self.has_candidate = has_candidate
        self.say = say
        self.failures = []
        self.jobs = {}
        self.used = set()

    def fail(self, text):
        self.failures.append(text)
        self.say("FAIL " + text)

    def workflow(self, path, workflow):
        """The steps of each job of one workflow (its parsed YAML)."""
        for name, job in workflow["jobs"].items():
            where = f"{path}: job {name}"
            self.jobs[name] = (where, job)
            container = job.get("container")
            image = container.get("image") if isinstance(container, dict) else container
            for step in job.get("steps", []):
                self.step(where, image, step)

    def step(self, where, image, step):
        uses = step.get("uses")
        if uses:
            action, _, ref = uses.partition("@")
            if action not in MAJORS:
                self.fail(f"{where}: {uses}: not one of the actions these checks know")
            elif ref != MAJORS[action]:
                self.fail(f"{where}: {uses}: not pinned by its major version {MAJORS[action]}")
            self.used.add(f"{action}@{ref}")
            if "msys2" in action.lower():
                self.fail(f"{where}: {uses}: MSYS2 packages cannot be checked here")
        script = step.get("run", "")
        if UNCHECKED.search(script):
            self.fail(f"{where}: installs packages that cannot be checked here: {script.strip()}")
        packages = apt_packages(script)
        if packages and image != f"debian:{self.codename}":
            self.fail(f"{where}: apt packages outside a debian:{self.codename} container: {packages}")
            return
        for package in packages:
            if self.has_candidate(package):
                self.say(f"ok   {where}: apt package {package} (debian:{self.codename})")
            else:
                self.fail(f"{where}: no apt package {package} in Debian {self.codename}")

    def job(self, name):
        if name not in self.jobs:
            self.fail(f"no job {name}")
            return None, {}
        return self.jobs[name]

    def roles(self):
        """The jobs do what the README says of them."""
        where, linux = self.job("linux")
        if linux:
            container = linux.get("container") or {}
            if not (isinstance(container, dict) and "--privileged" in container.get("options", "")):
                self.fail(f"{where}: not in a privileged container (the fresh-machine stage mounts)")
            if not runs(linux, "bash .ci/run"):
                self.fail(f"{where}: does not run .ci/run")
        where, windows = self.job("windows")
        if windows:
            if not str(windows.get("runs-on", "")).startswith("windows-"):
                self.fail(f"{where}: not on a Windows runner")
            if "bundle" not in needs(windows) or not runs(windows, "run-tests.sh"):
                self.fail(f"{where}: does not run the tests of the bundle job's bundle")
        where, release = self.job("release")
        if release:
            if not {"linux", "windows"} <= needs(release):
                self.fail(f"{where}: does not need the linux and windows jobs")
            if not runs(release, '"v$version" = "$GITHUB_REF_NAME"'):
                self.fail(f"{where}: does not check that the tag names the project's version")

    def actions(self, server, load_yaml):
        """Each action's version exists on the server, and runs on Node 24."""
        for uses in sorted(self.used):
            action, _, ref = uses.partition("@")
            with tempfile.TemporaryDirectory() as clone:
                got = subprocess.run(["git", "clone", "-q", "--depth", "1", "--branch", ref,
                                      f"{server}/{action}", clone], capture_output=True,
                                     check=False)
                meta = os.path.join(clone, "action.yml")
                if got.returncode != 0 or not os.path.exists(meta):
                    self.fail(f"{uses}: no such version")
                    continue
                with open(meta, encoding="utf-8") as file:
                    using = (load_yaml(file).get("runs") or {}).get("using")
                if using == "node24":
                    self.say(f"ok   {uses} runs on {using}")
                else:
                    self.fail(f"{uses} runs on {using}, not node24")


def main(arguments):
    import yaml  # python3-yaml; only the run needs it, not the unit tests

    codename, github, server, files = arguments[0], arguments[1] == "yes", arguments[2], arguments[3:]
    checks = Checks(codename)
    for path in files:
        with open(path, encoding="utf-8") as file:
            checks.workflow(path, yaml.safe_load(file))
    checks.roles()
    if github:
        checks.actions(server, yaml.safe_load)
    else:
        print("(no reachable GITHUB_SERVER_URL: whether " + ", ".join(sorted(checks.used)) +
              " exist and run on Node 24 is not checked here)")
    if checks.failures:
        sys.exit(f"{len(checks.failures)} workflow checks failed")


if __name__ == "__main__":
    main(sys.argv[1:])
