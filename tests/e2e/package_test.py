"""The Debian package CPack builds: its files, its control fields, lintian's
verdict, and the door run from the unpacked tree. Nothing is installed on
this machine unless ZANTIVO_TEST_INSTALL=1 is set (as root), and then only
when no zantivo package is installed already; the package is purged again
afterwards."""

import glob
import os
import re
import shutil
import subprocess
import sys
import unittest

sys.path.insert(0, os.path.dirname(__file__))
import door_driver  # noqa: E402
import fake_clock  # noqa: E402

BUILD = os.path.abspath(sys.argv.pop(1)) if len(sys.argv) > 1 else "build"
SOURCE = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..")
# What the README links, installed beside it: every page and picture of docs/.
DOCS = sorted("./usr/share/doc/zantivo/docs/" + name
              for name in os.listdir(os.path.join(SOURCE, "docs"))
              if name.endswith((".md", ".png")))

FILES = [
    "./usr/bin/zantivo", "./usr/bin/zantivo-node", "./usr/bin/zantivo-ledger",
    "./usr/bin/zantivo-console",
    "./usr/share/man/man6/zantivo.6.gz", "./usr/share/man/man1/zantivo-node.1.gz",
    "./usr/share/man/man1/zantivo-ledger.1.gz", "./usr/share/man/man1/zantivo-console.1.gz",
    "./usr/share/doc/zantivo/copyright", "./usr/share/doc/zantivo/changelog.gz",
    "./usr/share/doc/zantivo/README.md",
    "./usr/share/doc/zantivo/examples/pkr.cfg", "./usr/share/doc/zantivo/examples/caller.txt",
    "./usr/share/doc/zantivo/examples/magicka-socket.sh",
    "./usr/share/doc/zantivo/examples/magicka-stdio.sh",
    "./usr/share/doc/zantivo/examples/daydream.sh",
    "./usr/share/doc/zantivo/examples/inetd.conf",
    "./usr/share/doc/zantivo/examples/xinetd.zantivo",
    "./usr/share/doc/zantivo/examples/guest.txt",
    "./usr/lib/systemd/system/zantivo.socket",
    "./usr/lib/systemd/system/zantivo@.service",
    "./usr/lib/systemd/system/zantivo-rlogin.socket",
    "./usr/lib/systemd/system/zantivo-rlogin@.service",
    "./usr/lib/sysusers.d/zantivo.conf", "./usr/lib/tmpfiles.d/zantivo.conf",
]
FILES += DOCS


def run(*command, **kwargs):
    return subprocess.run(list(command), check=True, capture_output=True, text=True,
                          **kwargs).stdout


def installed_state():
    """What dpkg says of zantivo on this machine, to compare before and after."""
    return subprocess.run(["dpkg-query", "-W", "-f=${Status} ${Version}", "zantivo"],
                          capture_output=True, text=True).stdout


def play_one_hand(binary, test):
    folder = door_driver.make_folder()
    door = door_driver.Door(binary, folder, env=fake_clock.fast())
    door_driver.visit(door, "Pipe", 1)
    test.assertEqual(door.finish(), 0)
    return os.path.join(folder, "pkr.dat")


@door_driver.needs_tools("dpkg-deb", "cpack")
class PackageTest(unittest.TestCase):
    package = None

    @classmethod
    def setUpClass(cls):
        for old in glob.glob(os.path.join(BUILD, "zantivo_*.deb")):
            os.remove(old)
        subprocess.run(["cpack", "-G", "DEB"], cwd=BUILD, check=True,
                       stdout=subprocess.DEVNULL)
        cls.package, = glob.glob(os.path.join(BUILD, "zantivo_*.deb"))
        cls.tree = door_driver.temp_folder(prefix="zantivo-deb-")
        run("dpkg-deb", "-x", cls.package, cls.tree)

    @classmethod
    def tearDownClass(cls):
        shutil.rmtree(cls.tree, ignore_errors=True)

    def test_files_and_control_fields(self):
        listed = [line.split()[-1] for line in run("dpkg-deb", "-c", self.package).splitlines()]
        for path in FILES:
            self.assertIn(path, listed)
        # Only what the package owns: nothing of the build or the tests.
        self.assertEqual(sorted(p for p in listed if not p.endswith("/")), sorted(FILES))

        fields = dict(line.split(": ", 1) for line in
                      run("dpkg-deb", "-f", self.package, "Package", "Version", "Architecture",
                          "Section", "Maintainer", "Depends").splitlines())
        self.assertEqual(fields["Package"], "zantivo")
        self.assertEqual(fields["Version"], "1.0")
        self.assertEqual(fields["Architecture"], run("dpkg", "--print-architecture").strip())
        self.assertEqual(fields["Section"], "net")
        self.assertRegex(fields["Maintainer"], r"^[^<>]+ <[^@<>]+@[^@<>]+>$")
        depends = [d.split()[0] for d in fields["Depends"].split(", ")]
        for library in ("libc6", "libncurses6", "libtelnet2", "libstdc++6"):
            self.assertIn(library, depends)
        description = run("dpkg-deb", "-f", self.package, "Description")
        self.assertGreater(len(description.splitlines()), 2, "an extended description")

        unit = run("sh", "-c", 'dpkg-deb --fsys-tarfile "$1" | tar -xO '
                   "./usr/lib/systemd/system/zantivo@.service", "sh", self.package)
        self.assertIn("ExecStart=/usr/bin/zantivo-node --serve telnet /var/lib/zantivo\n", unit)
        self.assertIn("User=zantivo\n", unit)

    @door_driver.needs_tools("lintian")
    def test_lintian_finds_no_error_and_every_program_hardened(self):
        checked = subprocess.run(["lintian", "--pedantic", "-I", "--tag-display-limit", "0",
                                  self.package], capture_output=True, text=True)
        tags = checked.stdout.splitlines()
        for tag in tags:
            print(tag)  # warnings stay visible in the test's output
        self.assertEqual([t for t in tags if t.startswith("E:")], [], checked.stdout)
        # hardening-no-bindnow, -no-fortify-functions, -no-relro, -no-pie.
        self.assertEqual([t for t in tags if ": hardening-" in t], [], checked.stdout)
        self.assertEqual(checked.returncode, 0, checked.stderr)

    def test_every_relative_link_of_the_docs_resolves_in_the_package(self):
        docs = os.path.join(self.tree, "usr/share/doc/zantivo")
        pages = [os.path.join(folder, name) for folder, _, names in os.walk(docs)
                 for name in names if name.endswith(".md")]
        self.assertIn(os.path.join(docs, "README.md"), pages)
        for page in pages:
            with open(page, encoding="utf-8") as f:
                text = f.read()
            targets = (re.findall(r"\]\(<?([^)>\s]+)", text) +
                       re.findall(r"^\[[^\]]+\]:\s*<?([^>\s]+)", text, re.M) +
                       re.findall(r"(?:src|href)=\"([^\"]+)\"", text))
            for target in targets:
                if re.match(r"[a-z][a-z0-9+.-]*:|#", target):
                    continue  # an address of its own, or a heading of this page
                path = os.path.normpath(os.path.join(os.path.dirname(page),
                                                     target.split("#")[0]))
                self.assertTrue(os.path.exists(path), "%s links %s, which the package lacks"
                                % (os.path.relpath(page, self.tree), target))

    def test_the_unpacked_door_plays_a_visit(self):
        ledger = play_one_hand(os.path.join(self.tree, "usr/bin/zantivo"), self)
        listed = run(os.path.join(self.tree, "usr/bin/zantivo-ledger"), "list", ledger)
        self.assertTrue(listed.startswith("Pipe Caller"), listed)

    @unittest.skipUnless(os.environ.get("ZANTIVO_TEST_INSTALL") == "1",
                         "installing on this machine needs ZANTIVO_TEST_INSTALL=1")
    def test_installed_package_plays_a_visit(self):
        if os.geteuid() != 0:
            self.skipTest("installing a package needs root")
        before = installed_state()
        if before:
            self.skipTest("dpkg knows a zantivo package already: %s" % before)
        run("dpkg", "-i", self.package)
        try:
            ledger = play_one_hand("/usr/bin/zantivo", self)
            listed = run("/usr/bin/zantivo-ledger", "list", ledger)
            self.assertTrue(listed.startswith("Pipe Caller"), listed)
        finally:
            subprocess.run(["dpkg", "--purge", "zantivo"], stdout=subprocess.DEVNULL)
        self.assertEqual(installed_state(), before)


if __name__ == "__main__":
    door_driver.main()
