import os
import tempfile
import unittest

import aptsources
from aptsources import Entry

DEB822 = """\
Types: deb
# a snapshot of the archive, in a comment
URIs: archive-main/debian archive-mirror/debian
Suites: bookworm bookworm-updates
Components: main contrib
Signed-By: /usr/share/keyrings/debian-archive-keyring.gpg

Types: deb
URIs: archive-main/debian-security
Suites: bookworm-security
Components: main

Types: deb-src
URIs: archive-sources/debian
Suites: bookworm
Components: main
\t
Types: deb deb-src
URIs: archive-both/debian
Suites: bookworm
Components: main
Signed-By:
 -----BEGIN PGP PUBLIC KEY BLOCK-----
 .
 -----END PGP PUBLIC KEY BLOCK-----
"""


class Deb822(unittest.TestCase):
    def test_entries_for_the_release_only(self):
        self.assertEqual(aptsources.deb822_entries(DEB822, "bookworm"), [
            Entry(["archive-main/debian", "archive-mirror/debian"], "bookworm",
                  ["main", "contrib"], "/usr/share/keyrings/debian-archive-keyring.gpg"),
            # A key given in place is not a file name to point at.
            Entry(["archive-both/debian"], "bookworm", ["main"], ""),
        ])

    def test_a_suite_is_a_whole_word(self):
        self.assertEqual(aptsources.deb822_entries(DEB822, "bookworm-security"),
                         [Entry(["archive-main/debian-security"], "bookworm-security",
                                ["main"])])
        self.assertEqual(aptsources.deb822_entries(DEB822, "book"), [])

    def test_no_entry_without_an_archive_or_a_type(self):
        self.assertEqual(aptsources.deb822_entries("Types: deb\nSuites: bookworm\n", "bookworm"), [])
        self.assertEqual(aptsources.deb822_entries("URIs: archive-a\nSuites: bookworm\n",
                                                   "bookworm"), [])


class OneLine(unittest.TestCase):
    def test_entries_with_and_without_options(self):
        text = """\
# deb archive-commented/debian bookworm main
deb archive-main/debian bookworm main non-free-firmware
deb-src archive-sources/debian bookworm main
deb [arch=amd64 signed-by=/etc/apt/keyrings/a.gpg] archive-signed/debian bookworm main
deb [ arch=amd64 ] archive-spaced/debian bookworm contrib
deb archive-main/debian bookworm-updates main
deb archive-packages/apt cloud-bookworm main
"""
        self.assertEqual(aptsources.one_line_entries(text, "bookworm"), [
            Entry(["archive-main/debian"], "bookworm", ["main", "non-free-firmware"]),
            Entry(["archive-signed/debian"], "bookworm", ["main"], "/etc/apt/keyrings/a.gpg"),
            Entry(["archive-spaced/debian"], "bookworm", ["contrib"]),
        ])

    def test_broken_lines_name_nothing(self):
        self.assertEqual(aptsources.one_line_entries("deb\ndeb [arch=amd64\ndeb archive-a\n",
                                                     "bookworm"), [])


class Machine(unittest.TestCase):
    def test_deb822_files_first_then_one_line_files_in_order(self):
        with tempfile.TemporaryDirectory() as etc:
            os.mkdir(os.path.join(etc, "sources.list.d"))
            files = {
                "sources.list": "deb archive-main-list/debian bookworm main\n",
                "sources.list.d/b.list": "deb archive-b-list/debian bookworm main\n",
                "sources.list.d/a.list": "deb archive-a-list/debian bookworm main\n",
                "sources.list.d/z.sources": "Types: deb\nURIs: archive-z/debian\nSuites: bookworm\n",
                "sources.list.d/y.sources": "Types: deb\nURIs: archive-y/debian\nSuites: bookworm\n",
            }
            for name, text in files.items():
                with open(os.path.join(etc, name), "w", encoding="utf-8") as file:
                    file.write(text)
            uris = [entry.uris[0] for entry in aptsources.machine_entries("bookworm", etc)]
        self.assertEqual(uris, ["archive-y/debian", "archive-z/debian",
                                "archive-main-list/debian", "archive-a-list/debian",
                                "archive-b-list/debian"])

    def test_no_files_no_entries(self):
        with tempfile.TemporaryDirectory() as etc:
            self.assertEqual(aptsources.machine_entries("bookworm", etc), [])


class DebSrc(unittest.TestCase):
    def test_one_deb822_stanza_for_each_entry(self):
        entries = [Entry(["archive-a/debian", "archive-b/debian"], "bookworm",
                         ["main", "contrib"], "/usr/share/keyrings/k.gpg"),
                   Entry(["archive-c/debian"], "bookworm", ["main"])]
        self.assertEqual(aptsources.deb_src_text(entries), """\
Types: deb-src
URIs: archive-a/debian archive-b/debian
Suites: bookworm
Components: main contrib
Signed-By: /usr/share/keyrings/k.gpg

Types: deb-src
URIs: archive-c/debian
Suites: bookworm
Components: main
""")

    def test_what_apt_reads_back(self):
        entries = [Entry(["archive-a/debian"], "bookworm", ["main"], "/k.gpg")]
        text = aptsources.deb_src_text(entries).replace("Types: deb-src", "Types: deb")
        self.assertEqual(aptsources.deb822_entries(text, "bookworm"), entries)


if __name__ == "__main__":
    unittest.main()
