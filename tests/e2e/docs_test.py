"""The README and the documents in docs/: every link lands on a file of the
tree and, with a #fragment, on a heading of that file; and every link stays
among the documents the package installs beside the README (README.md and
docs/), so it also resolves in /usr/share/doc/zantivo; and no table row
has more or fewer cells than its heading (a stray | breaks the row)."""

import os
import re
import sys
import unittest

sys.argv.pop(1) if len(sys.argv) > 1 else None  # the door, not needed here
sys.path.insert(0, os.path.dirname(__file__))
import door_driver  # noqa: E402

TOP = os.path.abspath(os.path.join(os.path.dirname(__file__), "..", ".."))
INSTALLED = re.compile(r"^(README\.md|docs/[^/]+\.(md|png))$")
FENCE = re.compile(r"^```.*?^```", re.S | re.M)
CODE = re.compile(r"`[^`\n]*`")
LINK = re.compile(r"!?\[[^\]]*\]\(([^)\s]+)\)")


def documents():
    names = ["README.md"] + sorted(
        "docs/" + n for n in os.listdir(os.path.join(TOP, "docs")) if n.endswith(".md"))
    return names


def read(name):
    with open(os.path.join(TOP, name), encoding="utf-8") as f:
        return f.read()


def anchors(text):
    """The fragments a renderer gives the headings, as GitHub makes them."""
    made, seen = set(), {}
    for heading in re.findall(r"^#+ +(.+?) *$", FENCE.sub("", text), re.M):
        slug = re.sub(r"[^\w\- ]", "", heading.lower()).replace(" ", "-")
        n = seen.get(slug, 0)
        seen[slug] = n + 1
        made.add(slug if n == 0 else "%s-%d" % (slug, n))
    return made


def links(text):
    return LINK.findall(CODE.sub("", FENCE.sub("", text)))


class DocumentLinksTest(unittest.TestCase):
    def test_every_link_resolves_in_the_tree_and_the_package(self):
        checked = 0
        for name in documents():
            for target in links(read(name)):
                if re.match(r"^[a-z]+:", target):
                    self.fail("%s links outside the tree: %s" % (name, target))
                path, _, fragment = target.partition("#")
                landed = (os.path.normpath(os.path.join(os.path.dirname(name), path))
                          if path else name)
                with self.subTest(document=name, link=target):
                    self.assertTrue(os.path.isfile(os.path.join(TOP, landed)),
                                    "no such file")
                    self.assertRegex(landed, INSTALLED,
                                     "the package does not install it beside the README")
                    if fragment:
                        self.assertIn(fragment, anchors(read(landed)), "no such heading")
                checked += 1
        self.assertGreater(checked, 0)

    def test_every_table_row_has_its_headings_cells(self):
        for name in documents():
            cells = None
            for line in FENCE.sub("", read(name)).split("\n"):
                if not line.startswith("|"):
                    cells = None
                    continue
                count = len(CODE.sub("x", line).split("|"))
                if cells is None:
                    cells = count
                with self.subTest(document=name, row=line[:60]):
                    self.assertEqual(count, cells)

    def test_the_anchor_rule_on_the_headings_the_guide_uses(self):
        made = anchors("## ENiGMA½, io: stdio\n## The caller's line: `ZANTIVO_LINE`\n"
                       "## The launcher and --check\n## Files\n## Files\n"
                       "```\n## not a heading\n```\n")
        self.assertEqual(made, {"enigma½-io-stdio", "the-callers-line-zantivo_line",
                                "the-launcher-and---check", "files", "files-1"})


if __name__ == "__main__":
    door_driver.main()
