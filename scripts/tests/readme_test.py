#!/usr/bin/env python3
"""The README's "Your own panel" commands, run as written (with this build's folder for build/release) in
an empty folder: the panel they make runs to "ok" and the page's document reaches the editor. A page in
that folder then checks what the README says a page does not have, and that batch play without its
options argument throws what the README says.

    readme_test.py README BUILD_FOLDER
"""
import json
import os
import re
import shutil
import subprocess
import sys
import tempfile
import unittest

README, BUILD = sys.argv[1], os.path.abspath(sys.argv[2])


def own_panel_commands():
    with open(README) as f:
        text = f.read()
    section = text[text.index("## Your own panel"):]
    section = section[:section.index("\n## ", 1)]
    return re.search(r"```sh\n(.*?)```", section, re.S).group(1)


def undefined_names():
    """The names the README's limits say a page does not have: the backquoted names of its "No network"
    item."""
    with open(README) as f:
        text = f.read()
    item = text[text.index("\n- No network:"):]
    item = item[:item.index("\n- ", 1)]
    # The item also names the error a page gets.
    return [n for n in re.findall(r"`([A-Za-z]+)`", item) if n != "ReferenceError"]


PROBE = """<!doctype html>
<body style="background: #204060"><script>
  console.log("defined: " + %s.filter(function (n) { return typeof window[n] !== "undefined"; }).join(" ") + ".");
  try {
    _halvyn.ib.descriptor.batchPlay([], function () {});
    console.log("batchPlay without options: no exception");
  } catch (e) {
    console.log("batchPlay without options: " + e.message);
  }
</script></body>
"""


class OwnPanel(unittest.TestCase):
    def test_the_readme_commands_make_a_panel_that_runs(self):
        commands = own_panel_commands().replace("build/release/", BUILD.rstrip("/") + "/")
        work = tempfile.mkdtemp(prefix="readme-own-panel-")
        try:
            done = subprocess.run(["bash", "-e", "-c", commands], cwd=work, capture_output=True, text=True,
                                  timeout=600)
            story = done.stdout
            self.assertEqual(done.returncode, 0, story + done.stderr)
            self.assertEqual(story.splitlines()[-1], "ok", story)
            self.assertIn("page: made document 1", story)
            self.assertIn('document 1 "Mine" (current)', story)
            panel = os.path.join(work, "build", "my-panel")
            self.assertTrue(os.path.isfile(os.path.join(panel, "host-logs", "frame-panel.png")))

            names = undefined_names()
            self.assertLessEqual({"fetch", "XMLHttpRequest", "localStorage"}, set(names))
            with open(os.path.join(panel, "www", "index.html"), "w") as f:
                f.write(PROBE % json.dumps(names))
            done = subprocess.run([os.path.join(BUILD, "bin", "imbrast-sim"), "--run-ms", "500", panel],
                                  capture_output=True, text=True, timeout=600)
            self.assertIn("page: defined: .\n", done.stdout, done.stdout + done.stderr)
            self.assertIn("page: batchPlay without options: Async native function invoked without a notifier as "
                          "the last argument", done.stdout)
        finally:
            shutil.rmtree(work)


if __name__ == "__main__":
    unittest.main(argv=sys.argv[:1], verbosity=2)
