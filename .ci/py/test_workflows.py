import unittest

import workflows


class AptPackages(unittest.TestCase):
    def test_the_packages_of_each_install_command(self):
        cases = [
            ("apt-get install -y git ca-certificates", ["git", "ca-certificates"]),
            ("apt-get update && apt-get install -y --no-install-recommends git", ["git"]),
            ("sudo env DEBIAN_FRONTEND=noninteractive apt install -y cmake", ["cmake"]),
            ("DEBIAN_FRONTEND=noninteractive apt-get install -y g++ | tee log", ["g++"]),
            ("apt-get install -y \\\n  make \\\n  pkg-config", ["make", "pkg-config"]),
            ("(apt-get install -y a); apt-get install -y b", ["a", "b"]),
            ("apt-get update\napt-get install -y first\necho install x", ["first"]),
            ("apt-get remove -y git", []),
            ("echo 'apt-get install -y quoted'", []),
            ("bash .ci/run", []),
            ("echo 'an unclosed\napt-get install -y after", ["after"]),
        ]
        for script, packages in cases:
            with self.subTest(script=script):
                self.assertEqual(workflows.apt_packages(script), packages)


def workflow(**jobs):
    return {"jobs": jobs}


LINUX = {"runs-on": "ubuntu-latest",
         "container": {"image": "debian:bookworm", "options": "--privileged"},
         "steps": [{"uses": "actions/checkout@v7"},
                   {"run": "apt-get update && apt-get install -y git"},
                   {"run": "bash .ci/run"}]}
WINDOWS = {"runs-on": "windows-latest", "needs": "bundle",
           "steps": [{"uses": "actions/download-artifact@v8"},
                     {"run": "bash test-bundle/run-tests.sh"}]}
RELEASE = {"needs": ["linux", "windows"],
           "steps": [{"run": 'test "v$version" = "$GITHUB_REF_NAME"'}]}


class Checks(unittest.TestCase):
    def check(self, document, known=("git",)):
        said = []
        checks = workflows.Checks("bookworm", has_candidate=lambda p: p in known, say=said.append)
        checks.workflow("ci.yml", document)
        checks.roles()
        return checks.failures, said

    def test_a_workflow_that_does_what_the_readme_says(self):
        failures, said = self.check(workflow(linux=LINUX, windows=WINDOWS, release=RELEASE))
        self.assertEqual(failures, [])
        self.assertIn("ok   ci.yml: job linux: apt package git (debian:bookworm)", said)

    def test_each_fault_is_named(self):
        cases = [
            ({"steps": [{"uses": "actions/checkout@v4"}]},
             "ci.yml: job linux: actions/checkout@v4: not pinned by its major version v7"),
            ({"steps": [{"uses": "someone/else@v1"}]},
             "ci.yml: job linux: someone/else@v1: not one of the actions these checks know"),
            ({"container": "debian:bookworm", "steps": [{"run": "apt-get install -y nothing"}]},
             "ci.yml: job linux: no apt package nothing in Debian bookworm"),
            ({"container": "ubuntu:24.04", "steps": [{"run": "apt-get install -y git"}]},
             "ci.yml: job linux: apt packages outside a debian:bookworm container: ['git']"),
            ({"steps": [{"run": "pacman -S mingw-w64-x86_64-gcc"}]},
             "ci.yml: job linux: installs packages that cannot be checked here: pacman -S mingw-w64-x86_64-gcc"),
            ({"container": {"image": "debian:bookworm"}, "steps": [{"run": "bash .ci/run"}]},
             "ci.yml: job linux: not in a privileged container (the fresh-machine stage mounts)"),
            ({"container": {"image": "debian:bookworm", "options": "--privileged"}, "steps": []},
             "ci.yml: job linux: does not run .ci/run"),
        ]
        for linux, failure in cases:
            with self.subTest(failure=failure):
                failures, _ = self.check(workflow(linux=linux, windows=WINDOWS, release=RELEASE))
                self.assertIn(failure, failures)

    def test_the_jobs_around_the_windows_bundle(self):
        cases = [
            ({**WINDOWS, "runs-on": "ubuntu-latest"}, RELEASE, "ci.yml: job windows: not on a Windows runner"),
            ({**WINDOWS, "needs": []}, RELEASE,
             "ci.yml: job windows: does not run the tests of the bundle job's bundle"),
            (WINDOWS, {**RELEASE, "needs": "linux"},
             "ci.yml: job release: does not need the linux and windows jobs"),
            (WINDOWS, {**RELEASE, "steps": []},
             "ci.yml: job release: does not check that the tag names the project's version"),
        ]
        for windows, release, failure in cases:
            with self.subTest(failure=failure):
                failures, _ = self.check(workflow(linux=LINUX, windows=windows, release=release))
                self.assertEqual(failures, [failure])

    def test_missing_jobs(self):
        failures, _ = self.check(workflow(linux=LINUX))
        self.assertEqual(failures, ["no job windows", "no job release"])


if __name__ == "__main__":
    unittest.main()
