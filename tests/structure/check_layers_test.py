#!/usr/bin/env python3
"""scripts/check-layers on small trees built for each case in a temporary folder: what it lets
pass, what it reports, and with which exit status.

  check_layers_test.py CHECK_LAYERS LAYERS_TXT

LAYERS_TXT is the project's own rules file; the cases that use it check the rules themselves
(framed and block apart, sim only on the device link's seams), not today's tree.
"""

import os
import re
import subprocess
import sys
import tempfile
import unittest

CHECK_LAYERS = None
PROJECT_LAYERS = None

# A small stack for most cases: base <- device <- app, with a seam of device that tools may
# include alone, and ui/one and ui/two as layers of their own inside one folder.
STACK = """
base:
device: base
app: base device
ui/one: base device app
ui/two: base device app
tools: base device/seam.h
"""

# Fixed names for the sections of check-layers' output.
SECTIONS = {
    "files in no layer": "no layer",
    "includes the layers do not allow": "forbidden",
    "circles between files": "file circles",
    "circles between layers": "layer circles",
    "exceptions that excuse no include": "unused",
}


def run(layers, files, *options):
    """Builds src/ from FILES (path -> text) beside a layers file, runs check-layers on it and
    returns (exit status, output)."""
    with tempfile.TemporaryDirectory() as root:
        for path, text in files.items():
            full = os.path.join(root, "src", path)
            os.makedirs(os.path.dirname(full), exist_ok=True)
            with open(full, "w", encoding="utf-8") as f:
                f.write(text)
        os.makedirs(os.path.join(root, "src"), exist_ok=True)
        if layers is None:
            rules = PROJECT_LAYERS
        else:
            rules = os.path.join(root, "layers.txt")
            with open(rules, "w", encoding="utf-8") as f:
                f.write(layers)
        done = subprocess.run([sys.executable, CHECK_LAYERS, "--root", root, "--layers", rules,
                               *options], capture_output=True, text=True)
        return done.returncode, done.stdout + done.stderr


def sections(output):
    """The reported items of each section, as the sorted lines that name them: an include as
    FILE:LINE -> HEADER  (REASON), a circle as its chain, a file as its path."""
    found = {name: [] for name in SECTIONS.values()}
    current = None
    for line in output.splitlines():
        heading = re.fullmatch(r"(.+) \(\d+\):", line)
        if heading:
            current = SECTIONS[heading.group(1)]
            continue
        if current is None or not line.startswith("  "):
            current = None
            continue
        item = line.strip()
        if current.endswith("circles"):
            # Chains only: not a group's heading ("... include each other:") nor a step's
            # example include ("a -> b: src/...").
            if " -> " in item and ":" not in item:
                found[current].append(item)
        elif current == "unused":
            found[current].append(item.split(": ", 1)[1])
        else:
            found[current].append(item)
    return {name: sorted(items) for name, items in found.items()}


# name, why the expectation holds, layers (None: the project's), files, exit status, items by
# section (every other section empty).
CASES = [
    ("CleanTree",
     "every include goes down the stack or stays in its layer; a platform subfolder is its "
     "parent's layer, and a seam header is allowed on its own",
     STACK,
     {"base/text.h": "#pragma once\n",
      "base/posix/text.cpp": '#include "base/text.h"\n',
      "device/seam.h": '#include "base/text.h"\n',
      "device/linux/port.cpp": '#include "device/seam.h"\n#include <vector>\n',
      "app/dialog.cpp": '  #  include "device/seam.h"\n#include "base/text.h"\n',
      "ui/one/window.cpp": '#include "app/dialog.h"\n',
      "tools/probe.cpp": '#include "device/seam.h"\n'},
     0, {}),
    ("IncludeUpward",
     "base is the bottom; the report names the file and the line of the include, however the "
     "directive is spaced",
     STACK,
     {"base/text.cpp": '#include <string>\n\n  #  include "device/hid.h"\n',
      "device/hid.h": "#pragma once\n"},
     1, {"forbidden": ["src/base/text.cpp:3 -> device/hid.h  (base may not include device)"]}),
    ("PlatformSubfolderIsItsParent",
     "base/posix is base, so it may not include app either",
     STACK,
     {"base/posix/text.cpp": '#include "app/texts.h"\n', "app/texts.h": ""},
     1, {"forbidden": ["src/base/posix/text.cpp:1 -> app/texts.h  (base may not include app)"]}),
    ("SiblingUiLayers",
     "ui/one and ui/two are layers of their own, and neither lists the other",
     STACK,
     {"ui/one/window.cpp": '#include "ui/two/window.h"\n', "ui/two/window.h": ""},
     1, {"forbidden": [
         "src/ui/one/window.cpp:1 -> ui/two/window.h  (ui/one may not include ui/two)"]}),
    ("HeaderOutsideTheSeam",
     "tools may take device/seam.h from device, and no other header",
     STACK,
     {"tools/probe.cpp": '#include "device/seam.h"\n#include "device/hid.h"\n'},
     1, {"forbidden": [
         "src/tools/probe.cpp:2 -> device/hid.h"
         "  (tools may include only the named headers of device)"]}),
    ("HeaderInNoLayer",
     "an include is a path from src/; one beside its file is in no layer",
     STACK,
     {"app/dialog.cpp": '#include "dialog.h"\n', "app/dialog.h": ""},
     1, {"forbidden": ["src/app/dialog.cpp:1 -> dialog.h  (the header is in no layer)"]}),
    ("FileInNoLayer",
     "a folder that the layers file does not name cannot be checked",
     STACK,
     {"net/socket.cpp": "int x;\n"},
     1, {"no layer": ["src/net/socket.cpp"]}),
    ("TwoFileCircle",
     "both files are in base, so only the circle is wrong",
     STACK,
     {"base/a.h": '#include "base/b.h"\n', "base/b.h": '#pragma once\n#include "base/a.h"\n',
      "base/c.cpp": '#include "base/a.h"\n'},
     1, {"file circles": ["base/a.h -> base/b.h -> base/a.h"]}),
    ("SelfInclude",
     "a header that includes itself is a circle of one",
     STACK,
     {"base/a.h": '#include "base/a.h"\n'},
     1, {"file circles": ["base/a.h -> base/a.h"]}),
    ("LongerCircleAndItsShortcut",
     "a.h -> b.h -> c.h -> a.h with a shortcut c.h -> b.h: two chains pass every edge on a circle",
     STACK,
     {"base/a.h": '#include "base/b.h"\n', "base/b.h": '#include "base/c.h"\n',
      "base/c.h": '#include "base/a.h"\n#include "base/b.h"\n'},
     1, {"file circles": ["base/a.h -> base/b.h -> base/c.h -> base/a.h",
                          "base/c.h -> base/b.h -> base/c.h"]}),
    ("FolderCircle",
     "the rules let base and device include each other, and no file circle exists, but the "
     "folders still form one",
     "base: device\ndevice: base\n",
     {"base/log.cpp": '#include "device/hid.h"\n', "device/hid.h": "#pragma once\n",
      "device/hid.cpp": '#include "base/log.h"\n', "base/log.h": "#pragma once\n"},
     1, {"layer circles": ["base -> device -> base"]}),
    ("ForbiddenIncludeMakesAFolderCircle",
     "device may include base; base including device back is both forbidden and a circle",
     STACK,
     {"base/log.cpp": '#include "device/hid.h"\n', "device/hid.h": "#pragma once\n",
      "device/hid.cpp": '#include "base/log.h"\n', "base/log.h": "#pragma once\n"},
     1, {"forbidden": ["src/base/log.cpp:1 -> device/hid.h  (base may not include device)"],
         "layer circles": ["base -> device -> base"]}),
    ("Exception",
     "the one upward include is excepted, with its reason",
     STACK + "exception base/text.cpp -> app/texts.h: the strings move to base next\n",
     {"base/text.cpp": '#include "app/texts.h"\n', "app/texts.h": ""},
     0, {}),
    ("ExceptionForAnotherFile",
     "an exception excuses one file's include only, and is itself unused",
     STACK + "exception base/text.cpp -> app/texts.h: the strings move to base next\n",
     {"base/other.cpp": '#include "app/texts.h"\n', "app/texts.h": ""},
     1, {"forbidden": ["src/base/other.cpp:1 -> app/texts.h  (base may not include app)"],
         "unused": ["base/text.cpp -> app/texts.h"]}),
    ("ExceptionForAnAllowedInclude",
     "app may include base anyway, so the exception excuses nothing",
     STACK + "exception app/dialog.cpp -> base/text.h: no longer needed\n",
     {"app/dialog.cpp": '#include "base/text.h"\n', "base/text.h": ""},
     1, {"unused": ["app/dialog.cpp -> base/text.h"]}),
    ("ProjectLayersAllowed",
     "the project's rules: each include goes down the target layers, sim takes only the device "
     "link's seams, the front ends may set up simulated controllers",
     None,
     {"device/hid.cpp": '#include "base/debug_log.h"\n',
      "image/firmware_file.cpp": '#include "device/supported_devices.h"\n',
      "framed/frame_format.cpp": '#include "image/firmware_file.h"\n',
      "block/block_driver.cpp": '#include "device/hid.h"\n',
      "app/update_dlg.cpp": '#include "framed/frame_format.h"\n#include "block/block_info.h"\n',
      "cli/main.cpp": '#include "app/update_dlg.h"\n#include "sim/sim_device_setup.h"\n',
      "ui/common/window_arguments.cpp": '#include "sim/sim_device_setup.h"\n',
      "ui/qt/update_app.cpp": '#include "ui/common/window_arguments.h"\n',
      "ui/win32/update_app.cpp": '#include "ui/common/window_arguments.h"\n',
      "sim/sim_controller.cpp": '#include "device/hid_platform.h"\n'
                                '#include "device/device_change.h"\n#include "base/debug_log.h"\n',
      "sim/kernel/uhid_device.h": '#include "device/linux/unique_fd.h"\n'},
     0, {}),
    ("ProjectLayersForbidden",
     "the project's rules: framed and block are apart, sim shares no wire code with the host, "
     "nothing below app includes it, the two windows do not include each other, and nothing but "
     "a front end sets up simulated controllers",
     None,
     {"framed/receive_loop.cpp": '#include "block/block_info.h"\n',
      "block/block_driver.cpp": '#include "framed/frame_format.h"\n',
      "sim/sim_framed_model.h": '#include "framed/frame_format.h"\n',
      "sim/sim_echo_model.cpp": '#include "device/report_envelope.h"\n',
      "sim/kernel/bridge.cpp": '#include "app/update_dlg.h"\n',
      "image/app_serial.cpp": '#include "app/update_dlg.h"\n',
      "base/posix/string_resource.cpp": '#include "app/texts.h"\n',
      "ui/qt/update_app.cpp": '#include "ui/win32/update_app.h"\n',
      "app/update_dlg.cpp": '#include "sim/sim_device_setup.h"\n'},
     1, {"forbidden": [
         "src/app/update_dlg.cpp:1 -> sim/sim_device_setup.h  (app may not include sim)",
         "src/base/posix/string_resource.cpp:1 -> app/texts.h  (base may not include app)",
         "src/block/block_driver.cpp:1 -> framed/frame_format.h  (block may not include framed)",
         "src/framed/receive_loop.cpp:1 -> block/block_info.h  (framed may not include block)",
         "src/image/app_serial.cpp:1 -> app/update_dlg.h  (image may not include app)",
         "src/sim/kernel/bridge.cpp:1 -> app/update_dlg.h  (sim may not include app)",
         "src/sim/sim_echo_model.cpp:1 -> device/report_envelope.h"
         "  (sim may include only the named headers of device)",
         "src/sim/sim_framed_model.h:1 -> framed/frame_format.h  (sim may not include framed)",
         "src/ui/qt/update_app.cpp:1 -> ui/win32/update_app.h  (ui/qt may not include ui/win32)"],
         # Each pair is forbidden one way and allowed the other: the folders include each other.
         "layer circles": ["app -> sim -> app", "block -> framed -> block"]}),
]


class CheckLayersTest(unittest.TestCase):
    def test_cases(self):
        for name, why, layers, files, status, expected in CASES:
            with self.subTest(name, why=why):
                code, output = run(layers, files)
                self.assertEqual(code, status, output)
                wanted = {section: sorted(expected.get(section, [])) for section in
                          SECTIONS.values()}
                self.assertEqual(sections(output), wanted, output)
                last = output.splitlines()[-1]
                self.assertTrue(last.startswith("check-layers: ok: " if status == 0 else
                                                "check-layers: FAILED: "), output)

    def test_clean_summary_counts_what_it_read(self):
        # Three files, two quoted includes (the angle-bracket one is not checked), and the five
        # layers STACK names plus tools: a check that read nothing would not say so.
        code, output = run(STACK, {"base/a.h": "#include <vector>\n",
                                   "device/b.cpp": '#include "base/a.h"\n#include "device/b.h"\n',
                                   "device/b.h": "",
                                   "device/notes.txt": '#include "app/x.h"\n'})
        self.assertEqual(code, 0, output)
        self.assertEqual(output.strip(), "check-layers: ok: 3 files, 2 includes, 6 layers, "
                                         "every include allowed, no circle")

    def test_list_prints_the_folder_graph(self):
        # An edge is allowed when all its includes are: probe's one seam header is, but of
        # tools' two includes of device only the seam is.
        code, output = run(STACK + "probe: device/seam.h\n",
                           {"app/a.cpp": '#include "base/x.h"\n#include "base/y.h"\n',
                            "base/x.cpp": '#include "app/a.h"\n',
                            "probe/p.cpp": '#include "device/seam.h"\n',
                            "tools/t.cpp": '#include "device/seam.h"\n#include "device/hid.h"\n'},
                           "--list")
        self.assertEqual(code, 0, output)  # --list shows the graph; it does not judge it
        self.assertEqual(output.splitlines(), [
            "app -> base (2)",
            "base -> app (1, not allowed)",
            "device -> (nothing)",
            "probe -> device (1)",
            "tools -> device (2, not allowed)",
            "ui/one -> (nothing)",
            "ui/two -> (nothing)",
        ])

    def test_unreadable_rules(self):
        rows = [
            ("exception without a reason", STACK + "exception base/a.cpp -> app/b.h:\n"),
            ("target that is no layer", "base:\napp: base net\n"),
            ("header in no layer", "base:\napp: net/socket.h\n"),
            ("layer given twice", "base:\nbase: \n"),
            ("line without a colon", "base\n"),
        ]
        for name, layers in rows:
            with self.subTest(name):
                code, output = run(layers, {"base/a.cpp": ""})
                self.assertEqual(code, 2, output)
                self.assertIn("layers.txt:", output)  # names the line to mend

    def test_project_layers_file_is_readable(self):
        code, output = run(None, {})
        self.assertEqual(code, 0, output)
        self.assertRegex(output, r"^check-layers: ok: 0 files, 0 includes, \d+ layers")


if __name__ == "__main__":
    if len(sys.argv) < 3:
        sys.exit("usage: check_layers_test.py CHECK_LAYERS LAYERS_TXT")
    CHECK_LAYERS = os.path.abspath(sys.argv[1])
    PROJECT_LAYERS = os.path.abspath(sys.argv[2])
    unittest.main(argv=sys.argv[:1] + sys.argv[3:], verbosity=2)
