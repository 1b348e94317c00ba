"""tools/check_layers.py against small source trees: it passes a clean one and names each bad include."""

import pathlib
import subprocess
import sys
import tempfile
import unittest

ROOT = pathlib.Path(__file__).resolve().parents[2]
CHECK = ROOT / "tools" / "check_layers.py"
LAYERS = (ROOT / "src" / "layers.txt").read_text()


def run_check(files: dict[str, str]) -> subprocess.CompletedProcess:
    with tempfile.TemporaryDirectory() as root:
        files = {"src/layers.txt": LAYERS, **files}
        for name, text in files.items():
            path = pathlib.Path(root, name)
            path.parent.mkdir(parents=True, exist_ok=True)
            path.write_text(text)
        return subprocess.run([sys.executable, str(CHECK), root], capture_output=True, text=True)


class CheckLayersTest(unittest.TestCase):
    def test_a_tree_that_keeps_its_layers_passes(self):
        result = run_check({
            "src/base/a.cc": '#include "base/a.h"\n#include <vector>\n',
            "src/agent/b.cc": '#include "agent/b.h"\n#include "base/a.h"\n#include "probe/probe.h"\n',
            "src/platform/linux/c.cc": '#include <gtk/gtk.h>\n#include "platform/platform.h"\n',
            "src/shell/d.cc": '#include "pill/pill_loop.h"\n#include "update/manifest.h"\n',
        })
        self.assertEqual(result.returncode, 0, result.stdout)

    def test_each_bad_include_is_named_and_fails_the_check(self):
        cases = [
            ("src/base/a.cc", '#include "agent/agent_home.h"\n', "a layer not below base"),
            ("src/agent/b.cc", '#include "update/manifest.h"\n', "a layer not below agent"),
            ("src/cockpit/c.cc", '#include <gtk/gtk.h>\n', "toolkit header"),
            ("src/pill/d.h", '#  include <glib-object.h>\n', "toolkit header"),
            ("src/update/e.cc", '#include <gio/gio.h>\n', "toolkit header"),
            ("src/url/f.cc", '#include <webkit2/webkit2.h>\n', "toolkit header"),
            ("src/shell/g.cc", '#include "platform/linux/app/gtk_app.h"\n', "reaches it only through platform/platform.h"),
            ("src/cockpit/g.cc", '#include "platform/headless/headless_app.h"\n', "the platform/headless backend"),
            ("src/platform/headless/g.cc", '#include "platform/linux/tray/linux_tray.h"\n', "the platform/linux backend"),
            ("src/platform/headless/h.cc", '#include <glib.h>\n', "toolkit header"),
            ("src/probe/h.cc", '#include "probe.h"\n', "names no area"),
            ("src/newarea/i.cc", '#include "base/a.h"\n', "in no layer"),
        ]
        for name, text, message in cases:
            with self.subTest(name=name):
                result = run_check({name: text})
                self.assertEqual(result.returncode, 1, result.stdout)
                self.assertIn(f"{name}:1:", result.stdout)
                self.assertIn(message, result.stdout)


if __name__ == "__main__":
    unittest.main()
