"""The Debian package CPack builds: its files, its control fields, lintian's
verdict, and the door run from the unpacked tree. Nothing is installed on
this machine unless ZANTIVO_TEST_INSTALL=1 is set (as root), and then only
when no zantivo package is installed already; the package is purged again
afterwards."""

import glob
import os
import shutil
import subprocess
import sys
import unittest

sys.path.insert(0, os.path.dirname(__file__))
import door_driver  # noqa: E402
import fake_clock  # noqa: E402

BUILD = os.path.abspath(sys.argv.pop(1)) if len(sys.argv) > 1 else "build"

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


@unittest.skipUnless(shutil.which("dpkg-deb") and shutil.which("cpack"),
                     "building the package needs dpkg-deb and cpack")
class PackageTest(unittest.TestCase):
    package = None

    @classmethod
    def setUpClass(cls):
        for old in glob.glob(os.path.join(BUILD, "zantivo_*.deb")):
            os.remove(old)
        subprocess.run(["cpack", "-G", "DEB"], cwd=BUILD, check=True,
                       stdout=subprocess.DEVNULL)
        cls.package, = glob.glob(os.path.join(BUILD, "zantivo_*.deb"))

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

    @unittest.skipUnless(shutil.which("lintian"), "lintian is not installed")
    def test_lintian_finds_no_error(self):
        checked = subprocess.run(["lintian", "--no-tag-display-limit", self.package],
                                 capture_output=True, text=True)
        tags = checked.stdout.splitlines()
        for tag in tags:
            print(tag)  # warnings stay visible in the test's output
        self.assertEqual([t for t in tags if t.startswith("E:")], [], checked.stdout)
        self.assertEqual(checked.returncode, 0, checked.stderr)

    def test_the_unpacked_door_plays_a_visit(self):
        tree = door_driver.temp_folder(prefix="zantivo-deb-")
        run("dpkg-deb", "-x", self.package, tree)
        ledger = play_one_hand(os.path.join(tree, "usr/bin/zantivo"), self)
        listed = run(os.path.join(tree, "usr/bin/zantivo-ledger"), "list", ledger)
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
