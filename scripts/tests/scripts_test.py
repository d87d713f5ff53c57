#!/usr/bin/env python3
"""The project's commands run in a copy of its scripts, with setup, cmake, ctest, the package tools and
imbrast-sim replaced by programs that record their arguments: what scripts/test and scripts/demo build
and run for the options they are given, and that every command's --help and a bad option install, build
and remove nothing.

    scripts_test.py SCRIPTS_FOLDER [REAL_BUILD_FOLDER]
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


def write_program(path, text):
    os.makedirs(os.path.dirname(path), exist_ok=True)
    with open(path, "w") as f:
        f.write(text)
    os.chmod(path, stat.S_IRWXU)


class ScriptCase(unittest.TestCase):
    SCRIPT = None

    def setUp(self):
        self.dir = tempfile.mkdtemp(prefix="scripts-test-")
        self.root = os.path.join(self.dir, "root")
        self.log = os.path.join(self.dir, "calls.log")
        os.makedirs(os.path.join(self.root, "scripts"))
        for name in (self.SCRIPT, "test_programs.py"):
            shutil.copy(os.path.join(SCRIPTS, name), os.path.join(self.root, "scripts", name))
        # Installing packages is not what is tested here; its place in the order is.
        with open(os.path.join(self.root, "scripts", "setup"), "w") as f:
            f.write('echo "setup" >>"%s"\n' % self.log)
        fake_bin = os.path.join(self.dir, "bin")
        for tool in ("cmake", "ctest"):
            write_program(os.path.join(fake_bin, tool), RECORDER.format(log=self.log))
        self.env = dict(os.environ, PATH=fake_bin + os.pathsep + os.environ["PATH"], JOBS="3")

    def tearDown(self):
        shutil.rmtree(self.dir)

    def run_script(self, *args, status=0):
        done = subprocess.run(["bash", os.path.join(self.root, "scripts", self.SCRIPT), *args], env=self.env,
                              capture_output=True, text=True)
        self.assertEqual(done.returncode, status, done.stderr)
        self.stderr = done.stderr
        if not os.path.exists(self.log):
            return done.stdout, []
        with open(self.log) as f:
            calls = f.read().splitlines()
        os.remove(self.log)
        return done.stdout, calls


class TestScript(ScriptCase):
    SCRIPT = "test"

    def setUp(self):
        super().setUp()
        for mode in ("asan", "tsan"):
            build = os.path.join(self.root, "build", mode)
            os.makedirs(build)
            with open(os.path.join(build, "build.ninja"), "w") as f:
                f.write(BUILD_NINJA)
            with open(os.path.join(build, "CTestTestfile.cmake"), "w") as f:
                f.write(CTEST_FILE.format(b=build))

    def builds(self, calls):
        return [c.split()[1:] for c in calls if c.startswith("cmake --build")]

    def test_help_prints_its_own_usage_and_runs_nothing(self):
        for args in (["--help"], ["-h"], ["--release", "--help"], ["-R", "vexa", "--help"]):
            with self.subTest(args=args):
                out, calls = self.run_script(*args)
                self.assertTrue(out.startswith("usage: scripts/test"), out)
                self.assertIn("-R REGEX", out)
                self.assertEqual(calls, [])

    def test_help_is_asked_only_where_an_option_stands(self):
        for args in (["-R", "x", "-h"], ["--fuzz", "-h"], ["-j", "2", "--help"], ["--repeat", "until-fail:2", "-h"]):
            with self.subTest(args=args):
                out, calls = self.run_script(*args)
                self.assertTrue(out.startswith("usage: scripts/test"), out)
                self.assertEqual(calls, [])
        # As the value of an option, -h is that value.
        _, calls = self.run_script("-E", "-h", "--output-log", "--help")
        self.assertTrue(calls[-1].endswith(" -E -h --output-log --help"), calls)
        _, calls = self.run_script("-R", "-h", status=1)
        self.assertEqual(self.builds(calls), [])
        self.assertIn("no test of build/asan matches -R -h", self.stderr)

    def test_parallel_jobs_are_taken_as_ctest_takes_them(self):
        for args in (["-j4"], ["-j", "4"], ["--parallel", "4"], ["-j12", "-R", "plain"]):
            with self.subTest(args=args):
                _, calls = self.run_script(*args)
                self.assertTrue(calls[-1].endswith(" ".join(["--timeout", "900", *args])), calls)
        for args, line in ((["-jx"], "-j takes a whole number, not 'x'"), (["-j4x"], "not '4x'"),
                           (["--parallel=4"], "unknown option '--parallel=4'")):
            with self.subTest(args=args):
                out, calls = self.run_script(*args, status=2)
                self.assertEqual((out, calls), ("", []))
                self.assertIn(line, self.stderr)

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
            ([], [["--build", b, "-j", "3"]]),
            (["--output-on-failure"], [["--build", b, "-j", "3"]]),
            (["-j", "2", "--repeat", "until-fail:3", "-V", "--show-only=json-v1", "--output-junit", "j.xml"],
             [["--build", b, "-j", "3"]]),
        ]
        for args, expected in cases:
            with self.subTest(args=args):
                _, calls = self.run_script(*args)
                self.assertEqual(self.builds(calls), expected)
                ctest = [c for c in calls if c.startswith("ctest ")]
                self.assertEqual(len(ctest), 1, calls)
                self.assertIn(" --no-tests=error ", ctest[0])
                self.assertTrue(ctest[0].endswith(" ".join(["--timeout", "900", *args])), ctest[0])

    def test_a_filter_that_keeps_no_test_fails_with_one_line_before_building(self):
        cases = [
            (["-R", "no_such_test"], "no test of build/asan matches -R no_such_test"),
            (["-R", "t_", "-E", "t_"], "matches -R t_ -E t_"),
            (["-L", "threads", "-L", "nothing"], "matches -L threads -L nothing"),
            (["--tsan", "-R", "plain"], "no test of build/tsan matches -L ^threads$ -R plain"),
        ]
        for args, line in cases:
            with self.subTest(args=args):
                _, calls = self.run_script(*args, status=1)
                self.assertEqual(self.builds(calls), [])
                self.assertEqual([c for c in calls if c.startswith("ctest ")], [])
                self.assertEqual(len(self.stderr.splitlines()), 1, self.stderr)
                self.assertTrue(self.stderr.startswith("scripts/test: "), self.stderr)
                self.assertIn(line, self.stderr)

    def test_an_option_it_does_not_run_is_refused_before_anything(self):
        cases = [
            (["--bogus"], "unknown option '--bogus'"),
            (["-R", "x", "--bogus"], "unknown option '--bogus'"),
            (["--fuzz", "abc"], "--fuzz takes a whole number of seconds from 1, not 'abc'"),
            (["--fuzz", "0"], "not '0'"),
            (["--fuzz", "30", "-R", "x"], "--fuzz runs the fuzz targets, not ctest, so it takes no ctest option ('-R')"),
            (["--tsan", "--release"], "--tsan and --release do not go together"),
            (["--release", "--fuzz"], "--release and --fuzz do not go together"),
            (["--tsan", "--tsan"], "--tsan and --tsan do not go together"),
            (["-R"], "-R needs a regular expression"),
            (["-j", "abc"], "-j takes a whole number, not 'abc'"),
            (["--timeout"], "--timeout takes a whole number, not ''"),
            (["--repeat", "3"], "--repeat takes until-fail:N"),
            (["vexa"], "unexpected argument 'vexa'"),
            (["-D", "Experimental"], "unknown option '-D'"),
        ]
        for args, line in cases:
            with self.subTest(args=args):
                out, calls = self.run_script(*args, status=2)
                self.assertEqual((out, calls), ("", []))
                self.assertEqual(len(self.stderr.splitlines()), 1, self.stderr)
                self.assertTrue(self.stderr.startswith("scripts/test: "), self.stderr)
                self.assertIn(line, self.stderr)

    def test_threading_run_builds_the_threading_tests_programs(self):
        _, calls = self.run_script("--tsan")
        b = os.path.join(self.root, "build", "tsan")
        self.assertEqual(self.builds(calls), [["--build", b, "-j", "3", "--target", "prog_a", "prog_b"]])
        _, calls = self.run_script("--tsan", "-R", "other")
        self.assertEqual(self.builds(calls)[-1], ["--build", b, "-j", "3", "--target", "prog_b"])
        # Each label filter must match, as ctest reads several.
        _, calls = self.run_script("--tsan", "-L", "slow")
        self.assertEqual(self.builds(calls)[-1], ["--build", b, "-j", "3", "--target", "prog_b"])

    @unittest.skipUnless(REAL_BUILD, "no configured build given")
    def test_the_install_test_has_a_target_of_its_own(self):
        out = subprocess.run([sys.executable, os.path.join(SCRIPTS, "test_programs.py"), REAL_BUILD, "-R",
                              "^deliverables_install_test$"], check=True, capture_output=True, text=True).stdout
        self.assertEqual(out.split(), ["deliverables_install_test"])


class DemoScript(ScriptCase):
    SCRIPT = "demo"

    def setUp(self):
        super().setUp()
        sample = os.path.join(self.root, "halvyn", "samples", "panel")
        for name in ("settings.json", "www/index.html", "www-shared/default-page/index.html"):
            os.makedirs(os.path.dirname(os.path.join(sample, name)), exist_ok=True)
            open(os.path.join(sample, name), "w").close()
        self.build = os.path.join(self.root, "build", "release")
        for name in ("lib/Halvyn.so", "bin/Vantrel Halvyn Helper"):
            write_program(os.path.join(self.build, name), "")
        write_program(os.path.join(self.build, "bin", "imbrast-sim"), RECORDER.format(log=self.log))
        # A run that has ended, whose folder a new run removes.
        self.old_run = os.path.join(self.build, "runs", "20250101-000000-1")
        os.makedirs(self.old_run)

    def test_help_and_bad_options_end_before_anything_is_built_or_removed(self):
        cases = [
            (["--help"], 0, None),
            (["--bogus"], 2, "unknown option '--bogus'"),
            (["--log", "folder"], 2, "unknown option 'folder'"),
            (["--idle"], 2, "--idle needs a value"),
            (["--idle", "3x"], 2, "--idle takes a whole number from 0 to 1000000, not '3x'"),
            (["--run-ms", "600001"], 2, "--run-ms takes a whole number from 0 to 600000, not '600001'"),
            (["--timeout-ms", "-1"], 2, "--timeout-ms takes a whole number from 0 to 600000, not '-1'"),
            (["--start-timeout-ms", "0"], 2, "--start-timeout-ms takes a whole number from 1 to 600000, not '0'"),
            (["--click", "1,2,3"], 2, "--click takes a screen point X,Y of whole numbers, not '1,2,3'"),
            (["--click", "40000,1"], 2, "--click takes a screen point X,Y of whole numbers, not '40000,1'"),
            (["--click", "1,1"] * 6, 2, "at most 5 --click points"),
            (["--quiet", "--click", "1,1", "--help"], 0, None),
            (["--bogus", "-h"], 0, None),
            (["--click", "--help"], 2, "--click takes a screen point X,Y of whole numbers, not '--help'"),
            (["--idle", "-h"], 2, "--idle takes a whole number from 0 to 1000000, not '-h'"),
        ]
        for args, status, line in cases:
            with self.subTest(args=args):
                out, calls = self.run_script(*args, status=status)
                self.assertEqual(calls, [])
                self.assertTrue(os.path.isdir(self.old_run))
                if line is None:
                    self.assertTrue(out.startswith("usage: scripts/demo"), out)
                else:
                    self.assertEqual(out, "")
                    self.assertEqual(self.stderr.splitlines(), [self.stderr.strip()])
                    self.assertIn(line, self.stderr)

    def test_says_each_long_step_before_it_and_passes_its_options_on(self):
        out, calls = self.run_script("--log", "--idle", "07", "--click", "-5,9", "--run-ms", "0",
                                     "--start-timeout-ms", "600000")
        self.assertEqual([c.split()[0] for c in calls], ["setup", "cmake", "cmake", "imbrast-sim"])
        self.assertIn("--target Halvyn VantrelHalvynHelper imbrast-sim", calls[2])
        sim = calls[3].split()
        self.assertEqual(sim[1:8], ["--sample", "--click", "175,135", "--click", "700,600", "--click", "1240,400"])
        self.assertEqual(sim[8:-1], ["--log", "--idle", "07", "--click", "-5,9", "--run-ms", "0",
                                     "--start-timeout-ms", "600000"])
        self.assertTrue(os.path.isfile(os.path.join(sim[-1], "Halvyn.so")))
        self.assertFalse(os.path.exists(self.old_run))
        said = [line for line in out.splitlines() if line.startswith("demo: ")]
        self.assertEqual(len(said), 4, out)
        for line, word in zip(said, ("Debian packages", "configuring", "building", "running imbrast-sim")):
            self.assertIn(word, line)
        # A first configure says that it takes a while; the programs were there, so the build does not.
        self.assertIn("the first time", said[1])
        self.assertNotIn("the first time", said[2])
        open(os.path.join(self.build, "build.ninja"), "w").close()
        os.remove(os.path.join(self.build, "bin", "imbrast-sim"))
        out, _ = self.run_script(status=127)
        said = [line for line in out.splitlines() if line.startswith("demo: ")]
        self.assertNotIn("the first time", said[1])
        self.assertIn("the first time", said[2])

    def test_a_build_configured_as_the_demo_wants_is_not_configured_again(self):
        open(os.path.join(self.build, "build.ninja"), "w").close()
        cache = ["CMAKE_HOME_DIRECTORY:INTERNAL=" + self.root, "CMAKE_GENERATOR:INTERNAL=Ninja",
                 "CMAKE_BUILD_TYPE:STRING=RelWithDebInfo", "VX_SANITIZE:STRING=", "VX_WERROR:BOOL=ON"]
        # Any other folder, build type or sanitizer is configured again.
        for i, line in enumerate([None] + cache):
            with self.subTest(changed=line):
                with open(os.path.join(self.build, "CMakeCache.txt"), "w") as f:
                    f.write("\n".join(c + ("x" if c == line else "") for c in cache) + "\n")
                out, calls = self.run_script()
                configures = [c for c in calls if c.startswith("cmake -S")]
                self.assertEqual(len(configures), 0 if line is None else 1, calls)
                self.assertEqual(len([c for c in calls if c.startswith("cmake --build")]), 1, calls)
                if line is None:
                    self.assertIn("demo: the optimised build in build/release is configured already", out)


class SetupScript(unittest.TestCase):
    """scripts/setup with dpkg-query answering from a list and apt-get and sudo recording their calls."""

    DPKG_QUERY = """#!/bin/sh
echo "dpkg-query $*" >>"{log}"
status=0
for p in "$@"; do
  case $p in
    -*) ;;
    cmake) status=1 ;;
    ccache) echo "ccache deinstall ok config-files" ;;
    g++) echo "g++:amd64 install ok installed" ;;
    *) echo "$p install ok installed" ;;
  esac
done
exit $status
"""

    def test_installs_exactly_the_packages_not_installed_asking_once(self):
        with tempfile.TemporaryDirectory(prefix="scripts-setup-") as d:
            log = os.path.join(d, "calls.log")
            fake_bin = os.path.join(d, "bin")
            write_program(os.path.join(fake_bin, "dpkg-query"), self.DPKG_QUERY.format(log=log))
            for tool in ("apt-get", "sudo"):
                write_program(os.path.join(fake_bin, tool), RECORDER.format(log=log))
            env = dict(os.environ, PATH=fake_bin + os.pathsep + os.environ["PATH"])
            done = subprocess.run(["bash", os.path.join(SCRIPTS, "setup")], env=env, capture_output=True, text=True)
            self.assertEqual(done.returncode, 0, done.stderr)
            calls = open(log).read().splitlines()
            self.assertEqual(len([c for c in calls if c.startswith("dpkg-query")]), 1, calls)
            installs = [c for c in calls if "install -y" in c]
            self.assertEqual(len(installs), 1, calls)
            self.assertTrue(installs[0].endswith(" cmake ccache"), installs[0])
            self.assertIn("setup: installing cmake ccache", done.stdout)


class EveryCommand(unittest.TestCase):
    """Each command of the project, in a copy of the project's commands whose tools only record that they
    were called: --help prints its usage and a mistake one line, and neither installs, builds or removes
    anything."""

    COMMANDS = ["scripts/test", "scripts/bench", "scripts/install", "scripts/demo", "scripts/conformance",
                "scripts/setup", ".ci/run"]
    TOOLS = ["cmake", "ctest", "ninja", "dpkg-query", "apt-get", "sudo", "x86_64-w64-mingw32-g++-posix", "wine",
             "wine64", "wineserver", "imbrast-sim"]
    MISTAKES = {
        "scripts/test": [["--bogus"], ["--fuzz", "abc"], ["--tsan", "--release"], ["-R"], ["-j", "x"]],
        "scripts/bench": [["--bogus"], ["--benchmark_filter=x", "-v"]],
        "scripts/install": [["--bogus"], [], ["a", "b"], ["--", "a"]],
        "scripts/demo": [["--bogus"], ["--idle", "x"]],
        "scripts/conformance": [["--bogus"], ["x"]],
        "scripts/setup": [["--bogus"], ["--bench", "x"]],
        ".ci/run": [["--bogus"], ["--quiet"]],
    }

    def setUp(self):
        self.dir = tempfile.mkdtemp(prefix="scripts-every-")
        self.root = os.path.join(self.dir, "root")
        shutil.copytree(SCRIPTS, os.path.join(self.root, "scripts"), ignore=shutil.ignore_patterns("tests"))
        shutil.copytree(os.path.join(os.path.dirname(SCRIPTS), ".ci"), os.path.join(self.root, ".ci"))
        self.log = os.path.join(self.dir, "calls.log")
        fake_bin = os.path.join(self.dir, "bin")
        for tool in self.TOOLS:
            write_program(os.path.join(fake_bin, tool), RECORDER.format(log=self.log))
        self.env = dict(os.environ, PATH=fake_bin + os.pathsep + os.environ["PATH"], JOBS="1")

    def tearDown(self):
        shutil.rmtree(self.dir)

    def run_command(self, command, args):
        done = subprocess.run(["bash", os.path.join(self.root, command), *args], env=self.env, cwd=self.dir,
                              capture_output=True, text=True, timeout=60)
        calls = open(self.log).read().splitlines() if os.path.exists(self.log) else []
        self.assertEqual(calls, [], "it ran tools: " + done.stdout + done.stderr)
        self.assertEqual(sorted(os.listdir(self.root)), [".ci", "scripts"], done.stdout + done.stderr)
        return done

    def test_help_prints_the_usage_and_changes_nothing(self):
        for command in self.COMMANDS:
            for args in (["--help"], ["-h"], ["--bogus", "--help"]):
                with self.subTest(command=command, args=args):
                    done = self.run_command(command, args)
                    self.assertEqual(done.returncode, 0, done.stderr)
                    self.assertTrue(done.stdout.startswith("usage: " + command), done.stdout)
                    self.assertIn("--help", done.stdout)
                    self.assertEqual(done.stderr, "")

    def test_a_mistake_is_one_line_before_anything_is_done(self):
        for command, mistakes in self.MISTAKES.items():
            for args in mistakes:
                with self.subTest(command=command, args=args):
                    done = self.run_command(command, args)
                    self.assertEqual(done.returncode, 2, done.stdout + done.stderr)
                    self.assertEqual(done.stdout, "")
                    self.assertEqual(len(done.stderr.splitlines()), 1, done.stderr)
                    self.assertTrue(done.stderr.startswith(command + ": "), done.stderr)


if __name__ == "__main__":
    unittest.main(argv=sys.argv[:1], verbosity=2)
