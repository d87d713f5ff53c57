#!/usr/bin/env python3
"""scripts/test run in a copy of the scripts folder, with setup, cmake and ctest replaced by programs that
record their arguments: what it builds for each filter, and that --help builds nothing.

    test_script_test.py SCRIPTS_FOLDER [REAL_BUILD_FOLDER]
"""
import os
import shutil
import stat
import subprocess
import sys
import tempfile
import unittest

SCRIPTS = sys.argv[1] if len(sys.argv) > 1 else os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
REAL_BUILD = sys.argv[2] if len(sys.argv) > 2 else None

# A configured build in miniature: the targets ninja knows and ctest's entries.
BUILD_NINJA = """
rule touch
  command = touch $out
build bin/prog_a: touch
build bin/prog_b: touch
build prog_a: phony bin/prog_a
build prog_b: phony bin/prog_b
build t_script: phony
build all: phony prog_a prog_b
default all
"""
CTEST_FILE = """
add_test([=[t_plain]=] "{b}/bin/prog_a")
set_tests_properties([=[t_plain]=] PROPERTIES  ENVIRONMENT "X=1" LABELS "" _BACKTRACE_TRIPLES "x")
add_test([=[t_entry]=] "{b}/bin/prog_a" "--gtest_filter=A.B")
set_tests_properties([=[t_entry]=] PROPERTIES  ENVIRONMENT "X=1" LABELS "threads" _BACKTRACE_TRIPLES "x")
add_test([=[t_other]=] "{b}/bin/prog_b")
set_tests_properties([=[t_other]=] PROPERTIES  ENVIRONMENT "X=1" LABELS "threads;slow" _BACKTRACE_TRIPLES "x")
add_test([=[t_script]=] "/usr/bin/cmake" "-P" "x.cmake")
set_tests_properties([=[t_script]=] PROPERTIES  ENVIRONMENT "X=1" _BACKTRACE_TRIPLES "x")
add_test([=[t_orphan]=] "/usr/bin/cmake" "-P" "y.cmake")
set_tests_properties([=[t_orphan]=] PROPERTIES  ENVIRONMENT "X=1" _BACKTRACE_TRIPLES "x")
"""
RECORDER = """#!/bin/sh
echo "$(basename "$0") $*" >>"{log}"
"""


class ScriptsTest(unittest.TestCase):
    def setUp(self):
        self.dir = tempfile.mkdtemp(prefix="scripts-test-")
        self.root = os.path.join(self.dir, "root")
        self.log = os.path.join(self.dir, "calls.log")
        os.makedirs(os.path.join(self.root, "scripts"))
        for name in ("test", "test_programs.py"):
            shutil.copy(os.path.join(SCRIPTS, name), os.path.join(self.root, "scripts", name))
        # Installing packages is not what is tested here; its place in the order is.
        with open(os.path.join(self.root, "scripts", "setup"), "w") as f:
            f.write('echo "setup" >>"%s"\n' % self.log)
        fake_bin = os.path.join(self.dir, "bin")
        os.makedirs(fake_bin)
        for tool in ("cmake", "ctest"):
            path = os.path.join(fake_bin, tool)
            with open(path, "w") as f:
                f.write(RECORDER.format(log=self.log))
            os.chmod(path, stat.S_IRWXU)
        for mode in ("asan", "tsan"):
            build = os.path.join(self.root, "build", mode)
            os.makedirs(build)
            with open(os.path.join(build, "build.ninja"), "w") as f:
                f.write(BUILD_NINJA)
            with open(os.path.join(build, "CTestTestfile.cmake"), "w") as f:
                f.write(CTEST_FILE.format(b=build))
        self.env = dict(os.environ, PATH=fake_bin + os.pathsep + os.environ["PATH"], JOBS="3")

    def tearDown(self):
        shutil.rmtree(self.dir)

    def run_script(self, *args):
        done = subprocess.run(["bash", os.path.join(self.root, "scripts", "test"), *args], env=self.env,
                              capture_output=True, text=True)
        self.assertEqual(done.returncode, 0, done.stderr)
        if not os.path.exists(self.log):
            return done.stdout, []
        with open(self.log) as f:
            return done.stdout, f.read().splitlines()

    def builds(self, calls):
        return [c.split()[1:] for c in calls if c.startswith("cmake --build")]

    def test_help_prints_its_own_usage_and_runs_nothing(self):
        for args in (["--help"], ["-h"], ["--release", "--help"], ["-R", "vexa", "--help"]):
            with self.subTest(args=args):
                out, calls = self.run_script(*args)
                self.assertTrue(out.startswith("usage: scripts/test"), out)
                self.assertIn("-R REGEX", out)
                self.assertEqual(calls, [])

    def test_a_filter_builds_only_the_programs_of_its_tests(self):
        b = os.path.join(self.root, "build", "asan")
        cases = [
            (["-R", "^t_plain$"], [["--build", b, "-j", "3", "--target", "prog_a"]]),
            (["-R", "t_(plain|entry)"], [["--build", b, "-j", "3", "--target", "prog_a"]]),
            (["--tests-regex", "other"], [["--build", b, "-j", "3", "--target", "prog_b"]]),
            (["-R", "t_", "-E", "script|orphan|other"], [["--build", b, "-j", "3", "--target", "prog_a"]]),
            (["-L", "slow"], [["--build", b, "-j", "3", "--target", "prog_b"]]),
            (["-LE", "threads", "-R", "plain|script"], [["--build", b, "-j", "3", "--target", "prog_a", "t_script"]]),
            # A test whose command is no target and has none of its name needs the whole build.
            (["-R", "orphan"], [["--build", b, "-j", "3", "--target", "all"]]),
            (["-R", "no_such_test"], []),
            ([], [["--build", b, "-j", "3"]]),
            (["--output-on-failure"], [["--build", b, "-j", "3"]]),
        ]
        for args, expected in cases:
            with self.subTest(args=args):
                if os.path.exists(self.log):
                    os.remove(self.log)
                _, calls = self.run_script(*args)
                self.assertEqual(self.builds(calls), expected)
                ctest = [c for c in calls if c.startswith("ctest ")]
                self.assertEqual(len(ctest), 1, calls)
                self.assertTrue(ctest[0].endswith(" ".join(["--timeout", "900", *args])), ctest[0])

    def test_threading_run_builds_the_threading_tests_programs(self):
        _, calls = self.run_script("--tsan")
        b = os.path.join(self.root, "build", "tsan")
        self.assertEqual(self.builds(calls), [["--build", b, "-j", "3", "--target", "prog_a", "prog_b"]])
        _, calls = self.run_script("--tsan", "-R", "other")
        self.assertEqual(self.builds(calls)[-1], ["--build", b, "-j", "3", "--target", "prog_b"])

    @unittest.skipUnless(REAL_BUILD, "no configured build given")
    def test_the_install_test_has_a_target_of_its_own(self):
        out = subprocess.run([sys.executable, os.path.join(SCRIPTS, "test_programs.py"), REAL_BUILD, "-R",
                              "^deliverables_install_test$"], check=True, capture_output=True, text=True).stdout
        self.assertEqual(out.split(), ["deliverables_install_test"])


if __name__ == "__main__":
    unittest.main(argv=sys.argv[:1], verbosity=2)
