#!/usr/bin/env python3
"""The macOS package: the LaunchDaemon property list, and install.sh and
uninstall.sh run under /bin/sh against a temporary root, with a stand-in
for launchctl that records how it was called.

Usage: packaging_test.py PACKAGING_DIR
"""
import os
import plistlib
import shutil
import stat
import subprocess
import sys
import tempfile
import unittest

PACKAGING = os.path.abspath(sys.argv.pop(1) if len(sys.argv) > 1 else
                            os.path.join(os.path.dirname(__file__), "..", "..", "packaging", "macos"))
LABEL = "com.orvel.service"
PLIST = os.path.join(PACKAGING, LABEL + ".plist")
DATA = "Library/Application Support/Orvel"
IS_ROOT = os.geteuid() == 0

# Records each call as one line; "bootout" fails like launchctl does for a
# job that is not loaded unless BOOTOUT_LOADED is set, and may delete a
# file (as the service does when its restore succeeds).
STANDIN = """#!/bin/sh
echo "$*" >>"$RECORD"
if [ "$1" = bootout ]; then
  if [ -n "${BOOTOUT_REMOVES:-}" ]; then rm -f "$BOOTOUT_REMOVES"; fi
  if [ -z "${BOOTOUT_LOADED:-}" ]; then
    echo "Boot-out failed: 3: No such process" >&2
    exit 3
  fi
fi
exit "${LAUNCHCTL_STATUS:-0}"
"""


def mode_of(path):
    return stat.S_IMODE(os.stat(path).st_mode)


class PropertyList(unittest.TestCase):
    def test_structure(self):
        with open(PLIST, "rb") as f:
            p = plistlib.load(f)
        self.assertEqual(set(p), {"Label", "ProgramArguments", "RunAtLoad", "KeepAlive", "ExitTimeOut", "StandardErrorPath"})
        self.assertIsInstance(p["ExitTimeOut"], int)
        self.assertGreaterEqual(p["ExitTimeOut"], 30)
        self.assertEqual(p["Label"], LABEL)
        self.assertIs(p["RunAtLoad"], True)
        self.assertIs(p["KeepAlive"], True)
        self.assertEqual(p["StandardErrorPath"], "/Library/Logs/orvel-service.log")
        args = p["ProgramArguments"]
        self.assertIsInstance(args, list)
        self.assertTrue(all(isinstance(a, str) for a in args), args)
        self.assertEqual(args[0], "/Library/PrivilegedHelperTools/orvel-service")
        # Every option once, each followed by its value as its own argument.
        options = dict(zip(args[1::2], args[2::2]))
        self.assertEqual(len(args), 9, args)
        self.assertEqual(options, {
            "-socket": "/var/run/orvel-core.sock",
            "-owner": "__OWNER_UID__",
            "-dir": "/Library/Application Support/Orvel",
            "-networksetup": "/usr/sbin/networksetup",
        })


class Scripts(unittest.TestCase):
    def setUp(self):
        self.tmp = tempfile.mkdtemp(prefix="orvel-pkg-")
        self.root = os.path.join(self.tmp, "root")
        os.mkdir(self.root)
        self.record = os.path.join(self.tmp, "launchctl.log")
        self.launchctl = os.path.join(self.tmp, "launchctl")
        with open(self.launchctl, "w") as f:
            f.write(STANDIN)
        os.chmod(self.launchctl, 0o755)
        self.files = os.path.join(self.tmp, "files")
        os.mkdir(self.files)
        self.binary = self.make_file("orvel-service", b"\x7fELF service v1")
        self.xray = self.make_file("xray", b"xray core")
        self.geoip = self.make_file("geoip.dat", b"geoip")
        self.geosite = self.make_file("geosite.dat", b"geosite")

    def tearDown(self):
        shutil.rmtree(self.tmp)

    def make_file(self, name, data):
        path = os.path.join(self.files, name)
        with open(path, "wb") as f:
            f.write(data)
        os.chmod(path, 0o600)  # the installed modes must not depend on these
        return path

    def path(self, rel):
        return os.path.join(self.root, rel)

    def run_script(self, script, args=(), **env):
        full = dict(os.environ, ROOT=self.root, LAUNCHCTL=self.launchctl, RECORD=self.record)
        if IS_ROOT:
            full["OWNER"] = "0:0"  # there is no group wheel here
        full.update(env)
        return subprocess.run(["/bin/sh", os.path.join(PACKAGING, script), *args], env=full,
                              capture_output=True, text=True, timeout=60)

    def install(self, *extra, **env):
        r = self.run_script("install.sh", ["-u", "501", *extra], **env)
        self.assertEqual(r.returncode, 0, r.stderr)
        return r

    def calls(self):
        if not os.path.exists(self.record):
            return []
        with open(self.record) as f:
            lines = f.read().splitlines()
        os.remove(self.record)
        return lines

    def assert_root_owned(self, path):
        if IS_ROOT:
            st = os.stat(path)
            self.assertEqual((st.st_uid, st.st_gid), (0, 0), path)

    def test_install_places_everything_with_safe_modes(self):
        plist = self.path("Library/LaunchDaemons/%s.plist" % LABEL)
        self.install(self.binary, self.xray, self.geoip, self.geosite)
        # Booted out first (not loaded: ignored), then bootstrapped.
        self.assertEqual(self.calls(), ["bootout system/" + LABEL, "bootstrap system " + plist])

        binary = self.path("Library/PrivilegedHelperTools/orvel-service")
        with open(binary, "rb") as f:
            self.assertEqual(f.read(), b"\x7fELF service v1")
        self.assertEqual(mode_of(binary), 0o755)
        self.assertEqual(mode_of(plist), 0o644)
        with open(plist, "rb") as f:
            args = plistlib.load(f)["ProgramArguments"]
        self.assertEqual(args[args.index("-owner") + 1], "501")
        data = self.path(DATA)
        self.assertEqual(mode_of(data), 0o755)
        self.assertEqual(mode_of(os.path.join(data, "xray")), 0o755)
        self.assertEqual(mode_of(os.path.join(data, "geoip.dat")), 0o644)
        self.assertEqual(mode_of(os.path.join(data, "geosite.dat")), 0o644)
        for p in (binary, plist, data, os.path.join(data, "xray"), os.path.join(data, "geoip.dat")):
            self.assert_root_owned(p)
        # No temporary files left behind.
        for d in (os.path.dirname(binary), os.path.dirname(plist), data):
            self.assertEqual([n for n in os.listdir(d) if n.endswith(".new")], [], d)

    def test_reinstall_stops_the_loaded_service_first_and_fixes_the_data_folder(self):
        self.install(self.binary, self.xray)
        self.calls()
        data = self.path(DATA)
        # A folder someone made writable for all, with a foreign owner.
        os.chmod(data, 0o777)
        if IS_ROOT:
            os.chown(data, 1234, 1234)
        with open(self.binary, "wb") as f:
            f.write(b"\x7fELF service v2")
        plist = self.path("Library/LaunchDaemons/%s.plist" % LABEL)
        self.install(self.binary, self.geoip, BOOTOUT_LOADED="1")
        self.assertEqual(self.calls(), ["bootout system/" + LABEL, "bootstrap system " + plist])
        with open(self.path("Library/PrivilegedHelperTools/orvel-service"), "rb") as f:
            self.assertEqual(f.read(), b"\x7fELF service v2")
        self.assertEqual(mode_of(data), 0o755)
        self.assert_root_owned(data)
        # Files from both installs are known to the uninstaller.
        with open(os.path.join(data, ".installed-files")) as f:
            self.assertEqual(f.read().split(), ["geoip.dat", "xray"])

    def test_install_refuses_bad_arguments_without_touching_anything(self):
        cases = [
            (["-u", "abc", self.binary], 1, "numeric uid"),
            (["-u", "-5", self.binary], 1, "numeric uid"),
            (["-u", "501", os.path.join(self.files, "missing")], 1, "no service binary"),
            (["-u", "501", self.binary, os.path.join(self.files, "missing")], 1, "no file at"),
            (["-u", "501"], 2, "usage"),
            (["-x", self.binary], 2, "usage"),
        ]
        for args, status, text in cases:
            with self.subTest(args=args):
                r = self.run_script("install.sh", args)
                self.assertEqual(r.returncode, status, r.stderr)
                self.assertIn(text, r.stderr)
                self.assertEqual(self.calls(), [])
                self.assertEqual(os.listdir(self.root), [])

    def test_bootstrap_failure_is_an_error(self):
        r = self.run_script("install.sh", ["-u", "501", self.binary], LAUNCHCTL_STATUS="5", BOOTOUT_LOADED="1")
        self.assertNotEqual(r.returncode, 0)
        self.assertIn("bootstrap", r.stderr)

    def test_uninstall_removes_what_was_installed(self):
        self.install(self.binary, self.xray, self.geoip)
        self.calls()
        r = self.run_script("uninstall.sh", BOOTOUT_LOADED="1")
        self.assertEqual(r.returncode, 0, r.stderr)
        self.assertEqual(self.calls(), ["bootout system/" + LABEL])
        self.assertFalse(os.path.exists(self.path("Library/PrivilegedHelperTools/orvel-service")))
        self.assertFalse(os.path.exists(self.path("Library/LaunchDaemons/%s.plist" % LABEL)))
        self.assertFalse(os.path.exists(self.path(DATA)))
        # Running it again, with nothing loaded or installed, is fine.
        r = self.run_script("uninstall.sh")
        self.assertEqual(r.returncode, 0, r.stderr)

    def test_uninstall_removes_backups_the_service_restored_on_the_way_out(self):
        self.install(self.binary, self.xray)
        proxy = os.path.join(self.path(DATA), "proxy.json")
        with open(proxy, "w") as f:
            f.write("[]")
        # The service deletes the backup when its restore succeeds during bootout.
        r = self.run_script("uninstall.sh", BOOTOUT_LOADED="1", BOOTOUT_REMOVES=proxy)
        self.assertEqual(r.returncode, 0, r.stderr)
        self.assertFalse(os.path.exists(self.path(DATA)))

    def test_uninstall_keeps_the_data_folder_while_a_backup_remains(self):
        for backup in ("proxy.json", "dns.json"):
            with self.subTest(backup=backup):
                self.install(self.binary, self.xray, self.geoip)
                data = self.path(DATA)
                with open(os.path.join(data, backup), "w") as f:
                    f.write('[{"service":"Wi-Fi"}]')
                r = self.run_script("uninstall.sh", BOOTOUT_LOADED="1")
                self.assertEqual(r.returncode, 0, r.stderr)
                self.assertFalse(os.path.exists(self.path("Library/PrivilegedHelperTools/orvel-service")))
                self.assertFalse(os.path.exists(self.path("Library/LaunchDaemons/%s.plist" % LABEL)))
                self.assertEqual(sorted(os.listdir(data)), sorted([".installed-files", backup, "geoip.dat", "xray"]))
                self.assertIn("kept " + data, r.stderr)
                self.assertIn(backup, r.stderr)
                os.remove(os.path.join(data, backup))

    def test_uninstall_leaves_files_it_did_not_install(self):
        self.install(self.binary, self.xray)
        data = self.path(DATA)
        with open(os.path.join(data, "notes.txt"), "w") as f:
            f.write("mine")
        r = self.run_script("uninstall.sh", BOOTOUT_LOADED="1")
        self.assertEqual(r.returncode, 0, r.stderr)
        self.assertEqual(os.listdir(data), ["notes.txt"])
        self.assertIn("left " + data, r.stderr)


if __name__ == "__main__":
    unittest.main(verbosity=2)
