"""The machine's own apt sources, read as apt reads them: the archives it installs Debian from.

    python3 .ci/py/aptsources.py mirror RELEASE    the first archive with deb entries for RELEASE
    python3 .ci/py/aptsources.py deb-src RELEASE   deb-src entries (deb822) made from the deb
                                                   entries for RELEASE

Both forms are read: deb822 files (/etc/apt/sources.list.d/*.sources: "Types: deb", "URIs:",
"Suites:", ...) first, then one-line files (sources.list and *.list: "deb [options] URI suite
component..."), each in the order apt reads them.
"""

import glob
import os
import re
import sys
from dataclasses import dataclass, field


@dataclass
class Entry:
    """One deb entry: its archives, the release it names, its components and key."""

    uris: list
    suite: str
    components: list = field(default_factory=list)
    signed_by: str = ""


def deb822_entries(text, release):
    """The deb entries for release in a deb822 file's text."""
    entries = []
    for stanza in re.split(r"\n[ \t]*\n", text):
        fields = {}
        for line in stanza.splitlines():
            if line.startswith("#") or line[:1].isspace() or ":" not in line:
                continue  # comments, and continued values (a key block given in place)
            name, _, value = line.partition(":")
            fields[name.strip().lower()] = value.strip()
        suites = fields.get("suites", "").split()
        uris = fields.get("uris", "").split()
        if "deb" in fields.get("types", "").split() and release in suites and uris:
            entries.append(Entry(uris, release, fields.get("components", "").split(),
                                 fields.get("signed-by", "")))
    return entries


def one_line_entries(text, release):
    """The deb entries for release in a one-line file's text."""
    entries = []
    for line in text.splitlines():
        words = line.split()
        if not words or words[0] != "deb":
            continue
        signed_by = ""
        rest = line.split(None, 1)[1] if len(words) > 1 else ""
        if rest.startswith("["):
            options, _, rest = rest[1:].partition("]")
            for option in options.split():
                if option.startswith("signed-by="):
                    signed_by = option[len("signed-by="):]
        words = rest.split()
        if len(words) >= 2 and words[1] == release:
            entries.append(Entry([words[0]], release, words[2:], signed_by))
    return entries


def machine_entries(release, etc="/etc/apt"):
    """The machine's deb entries for release, in the order apt reads its files."""
    entries = []
    for path in sorted(glob.glob(os.path.join(etc, "sources.list.d", "*.sources"))):
        with open(path, encoding="utf-8") as file:
            entries += deb822_entries(file.read(), release)
    lists = [os.path.join(etc, "sources.list")]
    lists += sorted(glob.glob(os.path.join(etc, "sources.list.d", "*.list")))
    for path in lists:
        if os.path.isfile(path):
            with open(path, encoding="utf-8") as file:
                entries += one_line_entries(file.read(), release)
    return entries


def deb_src_text(entries):
    """deb-src entries in deb822 form, one stanza for each deb entry."""
    stanzas = []
    for entry in entries:
        lines = ["Types: deb-src", "URIs: " + " ".join(entry.uris), "Suites: " + entry.suite,
                 "Components: " + " ".join(entry.components)]
        if entry.signed_by:
            lines.append("Signed-By: " + entry.signed_by)
        stanzas.append("\n".join(lines) + "\n")
    return "\n".join(stanzas)


def main(arguments):
    if len(arguments) != 2 or arguments[0] not in ("mirror", "deb-src"):
        sys.exit("usage: aptsources.py mirror|deb-src RELEASE")
    command, release = arguments
    entries = machine_entries(release)
    if not entries:
        sys.exit(f"no deb entry for {release} in this machine's apt sources")
    if command == "mirror":
        print(entries[0].uris[0])
    else:
        sys.stdout.write(deb_src_text(entries))


if __name__ == "__main__":
    main(sys.argv[1:])
