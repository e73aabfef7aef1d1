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

# Records each call as one line (with the printable bytes of the file WATCH,
# when set, as it was at that call) and keeps launchd's view of the job in files
# beside the record: a bootstrap loads it, a bootout unloads it. After a
# bootout the job goes on running for LINGER more `print`s, which answer
# "still there"; when it ends it deletes the file REMOVES_WHEN_GONE (as the
# service deletes a backup it restored). A bootstrap deletes the file
# RESTORES_AT_START (the start-up restore of a backup). While launchd still
# holds the label, bootstraps fail with status BUSY_STATUS (5 unless set):
# the first BOOTSTRAP_BUSY of them, or all for BOOTSTRAP_BUSY_SECONDS after
# the first. BOOTSTRAP_STATUS makes every bootstrap fail with that status.
STANDIN = """#!/bin/sh
line="$*"
if [ -n "${WATCH:-}" ]; then line="$line [$(tr -cd '[:print:]' 2>/dev/null <"$WATCH")]"; fi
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
    [ -e "$state.first-bootstrap" ] || date +%s >"$state.first-bootstrap"
    busy=0
    countdown "$state.busy" "${BOOTSTRAP_BUSY:-0}" || busy=1
    if [ -n "${BOOTSTRAP_BUSY_SECONDS:-}" ] &&
      [ "$(date +%s)" -lt $(($(cat "$state.first-bootstrap") + BOOTSTRAP_BUSY_SECONDS)) ]; then busy=1; fi
    if [ "$busy" = 1 ]; then
      echo "Bootstrap failed: ${BUSY_STATUS:-5}: Input/output error" >&2
      exit "${BUSY_STATUS:-5}"
    fi
    if [ "${BOOTSTRAP_STATUS:-0}" != 0 ]; then
      echo "Bootstrap failed: $BOOTSTRAP_STATUS" >&2
      exit "$BOOTSTRAP_STATUS"
    fi
    if [ -n "${RESTORES_AT_START:-}" ]; then rm -f "$RESTORES_AT_START"; fi
    touch "$state.loaded" ;;
esac
exit 0
"""

# orvelctl as the scripts use it: `hello` answers while launchd has the job
# loaded, unless NEVER_ANSWERS is set (a service that cannot start).
CTL_STANDIN = """#!/bin/sh
echo "$*" >>"$RECORD.ctl"
if [ -z "${NEVER_ANSWERS:-}" ] && [ -e "$RECORD.state.loaded" ]; then
  echo "orvel-service 2.0.4, core stopped"
  exit 0
fi
echo "orvelctl: cannot reach the service" >&2
exit 1
"""

# dscl on the local node, its records kept as folders of attribute files
# under DSCL_STATE: -read, -list (with an attribute: "name value" lines),
# -create and -delete, as the scripts use them.
DSCL_STANDIN = """#!/bin/sh
d=$DSCL_STATE
[ "$1" = . ] || exit 64
case $2 in
  -read)
    [ -d "$d$3" ] || { echo "DS Error: -14136 (eDSRecordNotFound)" >&2; exit 56; }
    if [ -n "${4:-}" ]; then [ -f "$d$3/$4" ] || exit 181; echo "$4: $(cat "$d$3/$4")"; fi ;;
  -list)
    for r in "$d$3"/*; do
      [ -f "$r/$4" ] || continue
      printf '%-24s %s\\n' "$(basename "$r")" "$(cat "$r/$4")"
    done ;;
  -create) mkdir -p "$d$3"; [ -z "${4:-}" ] || printf '%s' "$5" >"$d$3/$4" ;;
  -delete) [ -d "$d$3" ] || exit 56; rm -r "$d$3" ;;
  *) exit 64 ;;
esac
exit 0
"""

# The first bytes of an arm64 Mach-O executable: magic, CPU type arm64,
# subtype, file type MH_EXECUTE.
MACHO_ARM64 = bytes.fromhex("cffaedfe0c000001000000000200000000")
MACHO_X86_64 = bytes.fromhex("cffaedfe07000001030000000200000000")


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
        self.assertEqual(len(args), 11, args)
        self.assertEqual(options, {
            "-socket": "/var/run/orvel-core.sock",
            "-owner": "__OWNER_UID__",
            "-dir": "/Library/Application Support/Orvel",
            "-networksetup": "/usr/sbin/networksetup",
            "-core-user": "_orvelcore",
        })

    def test_rotation_entry_names_the_log(self):
        with open(PLIST, "rb") as f:
            log = plistlib.load(f)["StandardErrorPath"]
        with open(os.path.join(PACKAGING, LABEL + ".newsyslog.conf")) as f:
            entries = [line.split() for line in f if line.strip() and not line.startswith("#")]
        self.assertEqual(len(entries), 1, entries)
        name, owner, mode, count, size, when, flags = entries[0]
        self.assertEqual((name, owner, mode), (log, "root:wheel", "644"))
        # No signal to send, and no compression of a file still written.
        self.assertEqual(flags, "N")


class Scripts(unittest.TestCase):
    def setUp(self):
        self.tmp = tempfile.mkdtemp(prefix="orvel-pkg-")
        self.root = os.path.join(self.tmp, "root")
        os.mkdir(self.root)
        self.record = os.path.join(self.tmp, "launchctl.log")
        self.launchctl = self.make_program("launchctl", STANDIN)
        self.dscl = self.make_program("dscl", DSCL_STANDIN)
        self.dscl_state = os.path.join(self.tmp, "directory")
        # Accounts a Mac has: the lowest free system id is 203.
        for kind, key, name, number in (("Users", "UniqueID", "root", 0), ("Users", "UniqueID", "_www", 70),
                                        ("Users", "UniqueID", "_a", 200), ("Users", "UniqueID", "_b", 201),
                                        ("Groups", "PrimaryGroupID", "_c", 202), ("Users", "UniqueID", "me", 501)):
            os.makedirs(os.path.join(self.dscl_state, kind, name))
            with open(os.path.join(self.dscl_state, kind, name, key), "w") as f:
                f.write(str(number))
        self.files = os.path.join(self.tmp, "files")
        os.mkdir(self.files)
        self.binary = self.make_file("orvel-service", MACHO_ARM64 + b"service v1")
        self.ctl = self.make_file("orvelctl", CTL_STANDIN.encode())
        self.xray = self.make_file("xray", b"xray core")
        self.geoip = self.make_file("geoip.dat", b"geoip")
        self.geosite = self.make_file("geosite.dat", b"geosite")

    def tearDown(self):
        shutil.rmtree(self.tmp)

    def make_program(self, name, text):
        path = os.path.join(self.tmp, name)
        with open(path, "w") as f:
            f.write(text)
        os.chmod(path, 0o755)
        return path

    def make_file(self, name, data):
        path = os.path.join(self.files, name)
        with open(path, "wb") as f:
            f.write(data)
        os.chmod(path, 0o600)  # the installed modes must not depend on these
        return path

    def path(self, rel):
        return os.path.join(self.root, rel)

    def run_script(self, script, args=(), shell=("/bin/sh",), **env):
        full = dict(os.environ, ROOT=self.root, LAUNCHCTL=self.launchctl, RECORD=self.record, LABEL=LABEL,
                    DSCL=self.dscl, DSCL_STATE=self.dscl_state, POLL_SECONDS="0.05")
        if IS_ROOT:
            full["OWNER"] = "0:0"  # there is no group wheel here
        full.update(env)
        return subprocess.run([*shell, os.path.join(PACKAGING, script), *args], env=full,
                              capture_output=True, text=True, timeout=60)

    def install(self, *extra, **env):
        r = self.run_script("install.sh", ["-u", "501", *extra], **env)
        self.assertEqual(r.returncode, 0, r.stderr)
        return r

    def forget_launchd_state(self):
        for name in os.listdir(self.tmp):
            if name.startswith("launchctl.log.state."):
                os.remove(os.path.join(self.tmp, name))

    def files_left(self):
        """Every file under the root (the system's folders stay)."""
        return [os.path.join(d, n) for d, _, names in os.walk(self.root) for n in names]

    def account(self):
        """The core account's user and group attributes, {} when absent."""
        found = {}
        for kind in ("Users", "Groups"):
            folder = os.path.join(self.dscl_state, kind, "_orvelcore")
            if os.path.isdir(folder):
                for key in os.listdir(folder):
                    with open(os.path.join(folder, key)) as f:
                        found[kind + "/" + key] = f.read()
        return found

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
            self.assertEqual(f.read(), MACHO_ARM64 + b"service v1")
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
            f.write(MACHO_ARM64 + b"service v2")
        plist = self.plist_path()
        self.install(self.binary, self.geoip)
        self.assertEqual(self.calls(), ["print system/" + LABEL, "bootout system/" + LABEL, "print system/" + LABEL,
                                        "enable system/" + LABEL, "bootstrap system " + plist])
        with open(self.path("Library/PrivilegedHelperTools/orvel-service"), "rb") as f:
            self.assertEqual(f.read(), MACHO_ARM64 + b"service v2")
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
            f.write(MACHO_ARM64 + b"service v2")
        # launchd answers "still there" three times after the bootout.
        self.install(self.binary, LINGER="3", WATCH=self.installed_binary())
        v1, v2 = "[service v1]", "[service v2]"
        self.assertEqual(self.calls(), [
            "print system/%s %s" % (LABEL, v1), "bootout system/%s %s" % (LABEL, v1),
            *["print system/%s %s" % (LABEL, v1)] * 4,  # three "still there", then gone
            "enable system/%s %s" % (LABEL, v2), "bootstrap system %s %s" % (self.plist_path(), v2)])

    def test_install_changes_nothing_while_the_old_job_does_not_end(self):
        self.install(self.binary, self.xray)
        self.calls()
        with open(self.binary, "wb") as f:
            f.write(MACHO_ARM64 + b"service v2")
        r = self.run_script("install.sh", ["-u", "501", self.binary], LINGER="100", JOB_GONE_SECONDS="1")
        self.assertEqual(r.returncode, 1, r.stderr)
        self.assertIn("still running", r.stderr)
        with open(self.installed_binary(), "rb") as f:
            self.assertEqual(f.read(), MACHO_ARM64 + b"service v1")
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

    def test_bootstrap_held_for_seconds_after_the_bootout_still_installs(self):
        # launchd answers 37 for a few seconds after a bootout returned, even
        # once `print` no longer lists the job.
        self.install(self.binary, self.xray)
        self.calls()
        r = self.install(self.binary, BUSY_STATUS="37", BOOTSTRAP_BUSY_SECONDS="6")
        self.assertIn("installed", r.stdout)
        bootstraps = [c for c in self.calls() if c.startswith("bootstrap")]
        self.assertGreater(len(bootstraps), 2)
        self.assertTrue(os.path.exists(self.path("Library/LaunchDaemons/%s.plist" % LABEL)))

    def test_bootstrap_failure_is_an_error(self):
        # Another failure at once; "busy" (5 or 37) until the retries end.
        for env, retried in (({"BOOTSTRAP_STATUS": "78"}, False), ({"BOOTSTRAP_BUSY": "1000"}, True),
                             ({"BOOTSTRAP_BUSY": "1000", "BUSY_STATUS": "37"}, True)):
            with self.subTest(env=env):
                r = self.run_script("install.sh", ["-u", "501", self.binary], BOOTSTRAP_SECONDS="1", **env)
                self.assertEqual(r.returncode, 1)
                self.assertIn("bootstrap", r.stderr)
                self.assertNotIn("installed", r.stdout)
                tries = len([c for c in self.calls() if c.startswith("bootstrap")])
                self.assertEqual(tries > 1, retried, tries)
                self.forget_launchd_state()

    def test_a_service_that_never_answers_fails_the_install_with_its_log(self):
        logs = self.path("Library/Logs")
        os.makedirs(logs)
        with open(os.path.join(logs, "orvel-service.log"), "w") as f:
            f.write("".join("2026/01/01 10:00:%02d line %d\n" % (i, i) for i in range(30)))
            f.write("2026/01/01 10:00:30 orvel-service: listen unix /var/run/orvel-core.sock: address in use\n")
        r = self.run_script("install.sh", ["-u", "501", self.binary], NEVER_ANSWERS="1", READY_SECONDS="1")
        self.assertEqual(r.returncode, 1, r.stderr)
        self.assertNotIn("installed", r.stdout)
        self.assertIn("does not answer on /var/run/orvel-core.sock", r.stderr)
        self.assertIn("address in use", r.stderr)  # the end of the log, not its start
        self.assertNotIn("line 0\n", r.stderr)
        with open(self.record + ".ctl") as f:
            self.assertIn("-socket /var/run/orvel-core.sock hello", f.read())

    def test_install_refuses_what_is_not_an_arm64_mac_program(self):
        for name, data in (("linux", b"\x7fELF\x02\x01\x01service"), ("intel", MACHO_X86_64 + b"service"),
                           ("script", b"#!/bin/sh\n")):
            with self.subTest(name):
                binary = self.make_file(name, data)
                r = self.run_script("install.sh", ["-u", "501", "-c", self.ctl, binary])
                self.assertEqual(r.returncode, 1, r.stderr)
                self.assertIn("not an arm64 Mach-O", r.stderr)
                self.assertEqual(self.calls(), [])
                self.assertEqual(os.listdir(self.root), [])

    def test_client_rotation_and_core_account_come_and_go_with_the_package(self):
        ctl = self.path("usr/local/bin/orvelctl")
        rotation = self.path("etc/newsyslog.d/%s.conf" % LABEL)
        self.install(self.binary, self.xray)
        with open(ctl) as f:
            self.assertEqual(f.read(), CTL_STANDIN)
        self.assertEqual(mode_of(ctl), 0o755)
        with open(rotation) as f, open(os.path.join(PACKAGING, LABEL + ".newsyslog.conf")) as g:
            self.assertEqual(f.read(), g.read())
        self.assertEqual(mode_of(rotation), 0o644)
        expected = {"Users/UniqueID": "203", "Users/PrimaryGroupID": "203", "Users/UserShell": "/usr/bin/false",
                    "Users/NFSHomeDirectory": "/var/empty", "Users/Password": "*", "Users/IsHidden": "1",
                    "Users/RealName": "Orvel proxy core", "Groups/PrimaryGroupID": "203",
                    "Groups/Password": "*", "Groups/RealName": "Orvel proxy core"}
        self.assertEqual(self.account(), expected)
        # A second install keeps the account as it is.
        os.makedirs(os.path.join(self.dscl_state, "Users", "_d"))
        with open(os.path.join(self.dscl_state, "Users", "_d", "UniqueID"), "w") as f:
            f.write("199")
        self.install(self.binary)
        self.assertEqual(self.account(), expected)

        logs = self.path("Library/Logs")
        os.makedirs(logs)
        for name in ("orvel-service.log", "orvel-service.log.0", "orvel-service.log.1", "other.log"):
            with open(os.path.join(logs, name), "w") as f:
                f.write("x\n")
        r = self.run_script("uninstall.sh")
        self.assertEqual(r.returncode, 0, r.stderr)
        for p in (ctl, rotation):
            self.assertFalse(os.path.exists(p), p)
        self.assertEqual(os.listdir(logs), ["other.log"])
        self.assertEqual(self.account(), {})
        self.assertTrue(os.path.isdir(os.path.join(self.dscl_state, "Users", "_www")))

    def test_install_and_uninstall_under_bash(self):
        # macOS's /bin/sh is bash 3.2 in POSIX mode.
        bash = shutil.which("bash")
        if bash is None:
            self.skipTest("no bash here")
        r = self.run_script("install.sh", ["-u", "501", self.binary, self.xray], shell=(bash, "--posix"))
        self.assertEqual(r.returncode, 0, r.stderr)
        self.assertEqual(self.account()["Users/UniqueID"], "203")
        r = self.run_script("uninstall.sh", shell=(bash, "--posix"))
        self.assertEqual(r.returncode, 0, r.stderr)
        self.assertEqual(self.files_left(), [])

    def test_files_are_copied_without_extended_attributes(self):
        quarantine = "0081;5f000000;Safari;"
        if hasattr(os, "setxattr"):  # Linux: user attributes only
            try:
                os.setxattr(self.xray, "user.com.apple.quarantine", quarantine.encode())
            except OSError as e:
                if e.errno in (errno.ENOTSUP, errno.EOPNOTSUPP):
                    self.skipTest("this file system keeps no extended attributes: the copy cannot be checked here")
                raise

            def names(path):
                return os.listxattr(path)
        elif shutil.which("xattr"):  # macOS
            subprocess.run(["xattr", "-w", "com.apple.quarantine", quarantine, self.xray], check=True)

            def names(path):
                return subprocess.run(["xattr", path], capture_output=True, text=True, check=True).stdout.split()
        else:
            self.skipTest("no way to set extended attributes here")
        self.assertNotEqual(names(self.xray), [])
        self.install(self.binary, self.xray)
        self.assertEqual(names(os.path.join(self.path(DATA), "xray")), [])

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
        r = self.run_script("uninstall.sh", LINGER="100", JOB_GONE_SECONDS="1")
        self.assertEqual(r.returncode, 1, r.stderr)
        self.assertIn("still running", r.stderr)
        for p in (self.installed_binary(), self.plist_path(), os.path.join(self.path(DATA), "xray")):
            self.assertTrue(os.path.exists(p), p)

    def test_uninstall_with_a_backup_left_keeps_everything_and_fails(self):
        # The restore on the way out failed, and fails again when the job is
        # started once more: the program that can restore must stay.
        for backup in ("proxy.json", "dns.json"):
            with self.subTest(backup=backup):
                self.install(self.binary, self.xray, self.geoip)
                self.calls()
                data = self.path(DATA)
                with open(os.path.join(data, backup), "w") as f:
                    f.write('[{"service":"Wi-Fi"}]')
                r = self.run_script("uninstall.sh")
                self.assertEqual(r.returncode, 1, r.stderr)
                self.assertEqual(self.calls(), [
                    "print system/" + LABEL, "bootout system/" + LABEL, "print system/" + LABEL,
                    "enable system/" + LABEL, "bootstrap system " + self.plist_path(),
                    "print system/" + LABEL, "bootout system/" + LABEL, "print system/" + LABEL])
                for p in (self.installed_binary(), self.plist_path(), self.path("usr/local/bin/orvelctl"),
                          self.path("etc/newsyslog.d/%s.conf" % LABEL)):
                    self.assertTrue(os.path.exists(p), p)
                self.assertEqual(sorted(os.listdir(data)), sorted([".installed-files", backup, "geoip.dat", "xray"]))
                self.assertNotEqual(self.account(), {})
                self.assertIn("nothing was removed: " + data, r.stderr)
                self.assertIn(backup, r.stderr)
                self.assertIn("launchctl bootstrap system " + self.plist_path(), r.stderr)
                os.remove(os.path.join(data, backup))

    def test_uninstall_restarts_the_service_to_restore_a_backup_then_removes_everything(self):
        self.install(self.binary, self.xray)
        proxy = os.path.join(self.path(DATA), "proxy.json")
        with open(proxy, "w") as f:
            f.write("[]")
        r = self.run_script("uninstall.sh", RESTORES_AT_START=proxy)
        self.assertEqual(r.returncode, 0, r.stderr)
        self.assertEqual(self.files_left(), [])
        with open(self.record + ".ctl") as f:
            self.assertEqual(f.read().splitlines(), ["-socket /var/run/orvel-core.sock hello"] * 2)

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
