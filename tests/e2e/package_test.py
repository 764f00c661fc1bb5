"""The Debian package CPack builds installs on this machine and its door
runs from the installed path."""

import glob
import os
import shutil
import subprocess
import sys
import unittest

sys.path.insert(0, os.path.dirname(__file__))
import door_driver  # noqa: E402

BUILD = os.path.abspath(sys.argv.pop(1)) if len(sys.argv) > 1 else "build"


@unittest.skipUnless(os.geteuid() == 0 and shutil.which("dpkg"),
                     "installing a package needs root and dpkg")
class PackageTest(unittest.TestCase):
    def test_package_installs_and_runs(self):
        for old in glob.glob(os.path.join(BUILD, "zantivo_*.deb")):
            os.remove(old)
        subprocess.run(["cpack", "-G", "DEB"], cwd=BUILD, check=True,
                       stdout=subprocess.DEVNULL)
        package, = glob.glob(os.path.join(BUILD, "zantivo_*.deb"))
        contents = subprocess.run(["dpkg-deb", "-c", package], check=True,
                                  capture_output=True, text=True).stdout
        for path in ("./usr/bin/zantivo", "./usr/bin/zantivo-node",
                     "./usr/bin/zantivo-ledger", "./usr/share/man/man6/zantivo.6",
                     "./usr/share/man/man1/zantivo-ledger.1",
                     "./usr/lib/systemd/system/zantivo.socket",
                     "./usr/lib/systemd/system/zantivo@.service"):
            self.assertIn(path, contents)
        unit = subprocess.run(["sh", "-c", "dpkg-deb --fsys-tarfile %s | tar -xO "
                               "./usr/lib/systemd/system/zantivo@.service" % package],
                              check=True, capture_output=True, text=True).stdout
        self.assertIn("ExecStart=/usr/bin/zantivo\n", unit)
        self.assertIn("/usr/share/zantivo/telnet/pkr.cfg", unit)
        subprocess.run(["dpkg", "-i", package], check=True, stdout=subprocess.DEVNULL)
        try:
            folder = door_driver.make_folder()
            door = door_driver.Door("/usr/bin/zantivo", folder)
            door_driver.visit(door, "Pipe", 1)
            self.assertEqual(door.finish(), 0)
            listed = subprocess.run(["/usr/bin/zantivo-ledger", "list",
                                     os.path.join(folder, "pkr.dat")],
                                    capture_output=True, text=True, check=True)
            self.assertTrue(listed.stdout.startswith("Pipe Caller"))
        finally:
            subprocess.run(["dpkg", "-r", "zantivo"], stdout=subprocess.DEVNULL)


if __name__ == "__main__":
    unittest.main()
