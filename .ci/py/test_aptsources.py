import os
import tempfile
import unittest

import aptsources
from aptsources import Entry

DEB822 = """\
Types: deb
# a snapshot of the archive, in a comment
URIs: http://archive.example/debian http://mirror.example/debian
Suites: bookworm bookworm-updates
Components: main contrib
Signed-By: /usr/share/keyrings/debian-archive-keyring.gpg

Types: deb
URIs: http://archive.example/debian-security
Suites: bookworm-security
Components: main

Types: deb-src
URIs: http://sources.example/debian
Suites: bookworm
Components: main
\t
Types: deb deb-src
URIs: http://both.example/debian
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
            Entry(["http://archive.example/debian", "http://mirror.example/debian"], "bookworm",
                  ["main", "contrib"], "/usr/share/keyrings/debian-archive-keyring.gpg"),
            # A key given in place is not a file name to point at.
            Entry(["http://both.example/debian"], "bookworm", ["main"], ""),
        ])

    def test_a_suite_is_a_whole_word(self):
        self.assertEqual(aptsources.deb822_entries(DEB822, "bookworm-security"),
                         [Entry(["http://archive.example/debian-security"], "bookworm-security",
                                ["main"])])
        self.assertEqual(aptsources.deb822_entries(DEB822, "book"), [])

    def test_no_entry_without_an_archive_or_a_type(self):
        self.assertEqual(aptsources.deb822_entries("Types: deb\nSuites: bookworm\n", "bookworm"), [])
        self.assertEqual(aptsources.deb822_entries("URIs: http://a.example\nSuites: bookworm\n",
                                                   "bookworm"), [])


class OneLine(unittest.TestCase):
    def test_entries_with_and_without_options(self):
        text = """\
# deb http://commented.example/debian bookworm main
deb http://archive.example/debian bookworm main non-free-firmware
deb-src http://sources.example/debian bookworm main
deb [arch=amd64 signed-by=/etc/apt/keyrings/a.gpg] http://signed.example/debian bookworm main
deb [ arch=amd64 ] http://spaced.example/debian bookworm contrib
deb http://archive.example/debian bookworm-updates main
deb https://packages.example/apt cloud-bookworm main
"""
        self.assertEqual(aptsources.one_line_entries(text, "bookworm"), [
            Entry(["http://archive.example/debian"], "bookworm", ["main", "non-free-firmware"]),
            Entry(["http://signed.example/debian"], "bookworm", ["main"], "/etc/apt/keyrings/a.gpg"),
            Entry(["http://spaced.example/debian"], "bookworm", ["contrib"]),
        ])

    def test_broken_lines_name_nothing(self):
        self.assertEqual(aptsources.one_line_entries("deb\ndeb [arch=amd64\ndeb http://a.example\n",
                                                     "bookworm"), [])


class Machine(unittest.TestCase):
    def test_deb822_files_first_then_one_line_files_in_order(self):
        with tempfile.TemporaryDirectory() as etc:
            os.mkdir(os.path.join(etc, "sources.list.d"))
            files = {
                "sources.list": "deb http://main-list.example/debian bookworm main\n",
                "sources.list.d/b.list": "deb http://b-list.example/debian bookworm main\n",
                "sources.list.d/a.list": "deb http://a-list.example/debian bookworm main\n",
                "sources.list.d/z.sources": "Types: deb\nURIs: http://z.example/debian\nSuites: bookworm\n",
                "sources.list.d/y.sources": "Types: deb\nURIs: http://y.example/debian\nSuites: bookworm\n",
            }
            for name, text in files.items():
                with open(os.path.join(etc, name), "w", encoding="utf-8") as file:
                    file.write(text)
            uris = [entry.uris[0] for entry in aptsources.machine_entries("bookworm", etc)]
        self.assertEqual(uris, ["http://y.example/debian", "http://z.example/debian",
                                "http://main-list.example/debian", "http://a-list.example/debian",
                                "http://b-list.example/debian"])

    def test_no_files_no_entries(self):
        with tempfile.TemporaryDirectory() as etc:
            self.assertEqual(aptsources.machine_entries("bookworm", etc), [])


class DebSrc(unittest.TestCase):
    def test_one_deb822_stanza_for_each_entry(self):
        entries = [Entry(["http://a.example/debian", "http://b.example/debian"], "bookworm",
                         ["main", "contrib"], "/usr/share/keyrings/k.gpg"),
                   Entry(["http://c.example/debian"], "bookworm", ["main"])]
        self.assertEqual(aptsources.deb_src_text(entries), """\
Types: deb-src
URIs: http://a.example/debian http://b.example/debian
Suites: bookworm
Components: main contrib
Signed-By: /usr/share/keyrings/k.gpg

Types: deb-src
URIs: http://c.example/debian
Suites: bookworm
Components: main
""")

    def test_what_apt_reads_back(self):
        entries = [Entry(["http://a.example/debian"], "bookworm", ["main"], "/k.gpg")]
        text = aptsources.deb_src_text(entries).replace("Types: deb-src", "Types: deb")
        self.assertEqual(aptsources.deb822_entries(text, "bookworm"), entries)


if __name__ == "__main__":
    unittest.main()
