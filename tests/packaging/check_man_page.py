#!/usr/bin/env python3
"""Checks a manual page made by help2man from a program's --help.

usage: check_man_page.py PAGE PROGRAM SECTION...

The page must render with man(1) without a warning, have a NAME line that
lexgrog (and so whatis and apropos) can read, hold each SECTION, and list
the whole usage line of `PROGRAM --help` as its synopsis, and every option
of --help as an entry of its own whose tag is only option names and value
placeholders. An option line of --help whose
description is not set off by two spaces runs into the tag, which this
catches.
"""
import os
import re
import shutil
import subprocess
import sys

SKIP = 77


def fail(message):
    print("FAIL: " + message)
    sys.exit(1)


def main():
    page, program, sections = sys.argv[1], sys.argv[2], sys.argv[3:]
    for tool in ("man", "lexgrog"):
        if not shutil.which(tool):
            print("SKIP: %s is not installed (scripts/bootstrap.sh installs man-db)" % tool)
            return SKIP

    env = dict(os.environ, LC_ALL="C.UTF-8", MANWIDTH="80", MAN_KEEP_FORMATTING="")
    shown = subprocess.run(["man", "--warnings", "--nh", "--nj", "-E", "UTF-8", "-l", page],
                           capture_output=True, text=True, env=env)
    if shown.returncode != 0 or shown.stderr.strip():
        fail("man reports: %s" % shown.stderr.strip())
    if subprocess.run(["lexgrog", page], capture_output=True).returncode != 0:
        fail("lexgrog cannot read the NAME section")

    text = shown.stdout
    # Rendered text may carry overstrike (bold) sequences.
    text = re.sub(r".\x08", "", text)
    headings = set(re.findall(r"^([A-Z][A-Z ]+)$", text, re.M))
    for section in sections:
        if section not in headings:
            fail("no section %s (sections: %s)" % (section, ", ".join(sorted(headings))))

    help_text = subprocess.run([program, "--help"], capture_output=True, text=True).stdout
    # The synopsis shows the whole usage of --help (help2man reads only its
    # first line).
    usage = re.search(r"^Usage: (.*?)(\n\n|\Z)", help_text, re.S | re.M)
    synopsis = re.search(r"^SYNOPSIS\n(.*?)\n\n", text, re.S | re.M)
    if not usage or not synopsis:
        fail("no usage in --help or no SYNOPSIS on the page")
    if usage.group(1).split() != synopsis.group(1).split():
        fail("the synopsis %r is not the usage %r" % (synopsis.group(1), usage.group(1)))

    roff = open(page, encoding="utf-8").read()
    tags = re.findall(r"^\.TP\n(.*)$", roff, re.M)
    tags = [re.sub(r"\\f[BIRP]", "", t).replace("\\-", "-") for t in tags]
    options = re.findall(r"^  (-[^\s,]+)", help_text, re.M)
    if not options:
        fail("no options found in %s --help" % program)
    tag_word = re.compile(r"^(--?[A-Za-z0-9][A-Za-z0-9-]*,?|[A-Z][A-Z_]*(\.\.\.)?)$")
    for option in options:
        tag = next((t for t in tags if option in re.split(r"[\s,]+", t)), None)
        if tag is None:
            fail("option %s of --help is not an entry of the page" % option)
        extra = [w for w in tag.split() if not tag_word.match(w)]
        if extra:
            fail("the entry of %s runs into its description: %r" % (option, tag))
    print("ok: %s (%d options)" % (page, len(options)))
    return 0


if __name__ == "__main__":
    sys.exit(main())
