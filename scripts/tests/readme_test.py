#!/usr/bin/env python3
"""The README's "Your own panel" commands, run as written (with this build's folder for build/release) in
an empty folder: the panel they make runs to "ok" and the page's document reaches the editor.

    readme_test.py README BUILD_FOLDER
"""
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
            self.assertTrue(os.path.isfile(os.path.join(work, "my-panel", "host-logs", "frame-panel.png")))
        finally:
            shutil.rmtree(work)


if __name__ == "__main__":
    unittest.main(argv=sys.argv[:1], verbosity=2)
