#!/usr/bin/env python3
"""The macOS package: the LaunchDaemon property list, and install.sh and
uninstall.sh run under /bin/sh against a temporary root, with a stand-in
for launchctl that records how it was called.

Usage: packaging_test.py PACKAGING_DIR
"""
import errno
import os
import plistlib
import re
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

# Records each call as one line (with the content of the file WATCH, when
# set, as it was at that call) and keeps launchd's view of the job in files
# beside the record: a bootstrap loads it, a bootout unloads it. After a
# bootout the job goes on running for LINGER more `print`s, which answer
# "still there"; when it ends it deletes the file REMOVES_WHEN_GONE (as the
# service deletes a backup it restored). The first BOOTSTRAP_BUSY bootstraps
# fail with status 5, as while launchd still holds the label, and
# BOOTSTRAP_STATUS makes every bootstrap fail with that status.
STANDIN = """#!/bin/sh
line="$*"
if [ -n "${WATCH:-}" ]; then line="$line [$(cat "$WATCH" 2>/dev/null)]"; fi
echo "$line" >>"$RECORD"
state=$RECORD.state
ended() {
  if [ -n "${REMOVES_WHEN_GONE:-}" ]; then rm -f "$REMOVES_WHEN_GONE"; fi
}
countdown() {  # countdown FILE START: 0 when FILE (or START) was already 0, else 1 after counting down
  n=$(cat "$1" 2>/dev/null || echo "$2")
  [ "$n" -gt 0 ] || return 0
  echo $((n - 1)) >"$1"
  return 1
}
case $1 in
  print)
    [ ! -e "$state.loaded" ] || exit 0
    if [ -e "$state.lingering" ]; then
      if ! countdown "$state.lingering" 0; then exit 0; fi
      rm -f "$state.lingering"
      ended
    fi
    echo "Could not find service \"$LABEL\" in domain for system" >&2
    exit 113 ;;
  bootout)
    if [ ! -e "$state.loaded" ]; then
      echo "Boot-out failed: 3: No such process" >&2
      exit 3
    fi
    rm -f "$state.loaded"
    if [ "${LINGER:-0}" -gt 0 ]; then echo "$LINGER" >"$state.lingering"; else ended; fi ;;
  bootstrap)
    if ! countdown "$state.busy" "${BOOTSTRAP_BUSY:-0}"; then
      echo "Bootstrap failed: 5: Input/output error" >&2
      exit 5
    fi
    if [ "${BOOTSTRAP_STATUS:-0}" != 0 ]; then
      echo "Bootstrap failed: $BOOTSTRAP_STATUS" >&2
      exit "$BOOTSTRAP_STATUS"
    fi
    touch "$state.loaded" ;;
esac
exit 0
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
        full = dict(os.environ, ROOT=self.root, LAUNCHCTL=self.launchctl, RECORD=self.record, LABEL=LABEL)
        if IS_ROOT:
            full["OWNER"] = "0:0"  # there is no group wheel here
        full.update(env)
        return subprocess.run(["/bin/sh", os.path.join(PACKAGING, script), *args], env=full,
                              capture_output=True, text=True, timeout=60)

    def install(self, *extra, **env):
        r = self.run_script("install.sh", ["-u", "501", *extra], **env)
        self.assertEqual(r.returncode, 0, r.stderr)
        return r

    def forget_launchd_state(self):
        for name in os.listdir(self.tmp):
            if name.startswith("launchctl.log.state."):
                os.remove(os.path.join(self.tmp, name))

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

    def installed_binary(self):
        return self.path("Library/PrivilegedHelperTools/orvel-service")

    def plist_path(self):
        return self.path("Library/LaunchDaemons/%s.plist" % LABEL)

    def test_install_places_everything_with_safe_modes(self):
        plist = self.plist_path()
        self.install(self.binary, self.xray, self.geoip, self.geosite)
        # Nothing loaded: no bootout; enabled, then bootstrapped.
        self.assertEqual(self.calls(), ["print system/" + LABEL, "enable system/" + LABEL, "bootstrap system " + plist])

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
        plist = self.plist_path()
        self.install(self.binary, self.geoip)
        self.assertEqual(self.calls(), ["print system/" + LABEL, "bootout system/" + LABEL, "print system/" + LABEL,
                                        "enable system/" + LABEL, "bootstrap system " + plist])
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

    def test_reinstall_waits_until_the_old_job_has_ended(self):
        self.install(self.binary, self.xray)
        self.calls()
        with open(self.binary, "wb") as f:
            f.write(b"\x7fELF service v2")
        # launchd answers "still there" three times after the bootout.
        self.install(self.binary, LINGER="3", WATCH=self.installed_binary())
        v1, v2 = "[\x7fELF service v1]", "[\x7fELF service v2]"
        self.assertEqual(self.calls(), [
            "print system/%s %s" % (LABEL, v1), "bootout system/%s %s" % (LABEL, v1),
            *["print system/%s %s" % (LABEL, v1)] * 4,  # three "still there", then gone
            "enable system/%s %s" % (LABEL, v2), "bootstrap system %s %s" % (self.plist_path(), v2)])

    def test_install_changes_nothing_while_the_old_job_does_not_end(self):
        self.install(self.binary, self.xray)
        self.calls()
        with open(self.binary, "wb") as f:
            f.write(b"\x7fELF service v2")
        r = self.run_script("install.sh", ["-u", "501", self.binary], LINGER="100", JOB_GONE_SECONDS="2")
        self.assertEqual(r.returncode, 1, r.stderr)
        self.assertIn("still running", r.stderr)
        with open(self.installed_binary(), "rb") as f:
            self.assertEqual(f.read(), b"\x7fELF service v1")
        self.assertNotIn("bootstrap", " ".join(self.calls()))

    def test_the_wait_outlasts_the_exit_timeout(self):
        with open(PLIST, "rb") as f:
            exit_timeout = plistlib.load(f)["ExitTimeOut"]
        with open(os.path.join(PACKAGING, "launchd-job.sh")) as f:
            limit = int(re.search(r"JOB_GONE_SECONDS:-(\d+)", f.read()).group(1))
        self.assertGreater(limit, exit_timeout)

    def test_bootstrap_is_retried_while_launchd_holds_the_label(self):
        self.install(self.binary, BOOTSTRAP_BUSY="2")
        self.assertEqual([c for c in self.calls() if c.startswith("bootstrap")],
                         ["bootstrap system " + self.plist_path()] * 3)

    def test_bootstrap_failure_is_an_error(self):
        for status, tries in (("78", 1), ("5", 5)):  # another failure at once; "busy" after a few tries
            with self.subTest(status=status):
                r = self.run_script("install.sh", ["-u", "501", self.binary], BOOTSTRAP_STATUS=status,
                                    BOOTSTRAP_BUSY="100" if status == "5" else "0")
                self.assertEqual(r.returncode, 1)
                self.assertIn("bootstrap", r.stderr)
                self.assertEqual(len([c for c in self.calls() if c.startswith("bootstrap")]), tries)
                self.forget_launchd_state()

    def test_files_are_copied_without_extended_attributes(self):
        try:
            os.setxattr(self.xray, "user.com.apple.quarantine", b"0081;5f000000;Safari;")
        except OSError as e:
            if e.errno in (errno.ENOTSUP, errno.EOPNOTSUPP):
                self.skipTest("this file system keeps no extended attributes: the copy cannot be checked here")
            raise
        self.install(self.binary, self.xray)
        self.assertEqual(os.listxattr(os.path.join(self.path(DATA), "xray")), [])

    def test_uninstall_removes_what_was_installed(self):
        self.install(self.binary, self.xray, self.geoip)
        self.calls()
        r = self.run_script("uninstall.sh")
        self.assertEqual(r.returncode, 0, r.stderr)
        self.assertEqual(self.calls(), ["print system/" + LABEL, "bootout system/" + LABEL, "print system/" + LABEL])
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
        # The service deletes the backup when its restore has succeeded, on
        # its way out: at once, or after launchd still listed it a while.
        for linger in ("0", "2"):
            with self.subTest(linger=linger):
                self.install(self.binary, self.xray)
                with open(proxy, "w") as f:
                    f.write("[]")
                r = self.run_script("uninstall.sh", LINGER=linger, REMOVES_WHEN_GONE=proxy)
                self.assertEqual(r.returncode, 0, r.stderr)
                self.assertFalse(os.path.exists(self.path(DATA)))

    def test_uninstall_removes_nothing_while_the_job_does_not_end(self):
        self.install(self.binary, self.xray)
        r = self.run_script("uninstall.sh", LINGER="100", JOB_GONE_SECONDS="2")
        self.assertEqual(r.returncode, 1, r.stderr)
        self.assertIn("still running", r.stderr)
        for p in (self.installed_binary(), self.plist_path(), os.path.join(self.path(DATA), "xray")):
            self.assertTrue(os.path.exists(p), p)

    def test_uninstall_keeps_the_data_folder_while_a_backup_remains(self):
        for backup in ("proxy.json", "dns.json"):
            with self.subTest(backup=backup):
                self.install(self.binary, self.xray, self.geoip)
                data = self.path(DATA)
                with open(os.path.join(data, backup), "w") as f:
                    f.write('[{"service":"Wi-Fi"}]')
                r = self.run_script("uninstall.sh")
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
        r = self.run_script("uninstall.sh")
        self.assertEqual(r.returncode, 0, r.stderr)
        self.assertEqual(os.listdir(data), ["notes.txt"])
        self.assertIn("left " + data, r.stderr)


if __name__ == "__main__":
    unittest.main(verbosity=2)
