#!/usr/bin/env python3
"""Writes the table that decides which OpenGL entry points a context offers, from the Khronos gl.xml.

For every command of the desktop API: the feature versions that hold it, per profile (compatibility
and core, removals applied), and the extensions that bring it. The output is sorted by name.
"""
import sys
import xml.etree.ElementTree as ET

VERSIONS = ["1.0", "1.1", "1.2", "1.3", "1.4", "1.5", "2.0", "2.1", "3.0", "3.1", "3.2", "3.3",
            "4.0", "4.1", "4.2", "4.3", "4.4", "4.5", "4.6"]


def profile_applies(elem, profile):
    p = elem.get("profile")
    return p is None or p == profile


def main(registry, out_path):
    root = ET.parse(registry).getroot()
    features = [f for f in root.iter("feature") if f.get("api") == "gl"]
    features.sort(key=lambda f: VERSIONS.index(f.get("number")))

    masks = {}  # name -> [compat mask, core mask]
    for profile_index, profile in enumerate(("compatibility", "core")):
        present = set()
        for f in features:
            for req in f.findall("require"):
                if profile_applies(req, profile):
                    present.update(c.get("name") for c in req.findall("command"))
            for rem in f.findall("remove"):
                if profile_applies(rem, profile):
                    present.difference_update(c.get("name") for c in rem.findall("command"))
            bit = 1 << VERSIONS.index(f.get("number"))
            for name in present:
                masks.setdefault(name, [0, 0])[profile_index] |= bit

    extension_names = []
    by_command = {}
    for ext in root.iter("extension"):
        supported = ext.get("supported", "").split("|")
        if "gl" not in supported and "glcore" not in supported:
            continue
        commands = set()
        for req in ext.findall("require"):
            if req.get("api") not in (None, "gl"):
                continue
            commands.update(c.get("name") for c in req.findall("command"))
        if not commands:
            continue
        index = len(extension_names)
        extension_names.append(ext.get("name"))
        for name in commands:
            by_command.setdefault(name, []).append(index)

    names = sorted(set(masks) | set(by_command))
    ext_refs = []
    lines = []
    for name in names:
        compat, core = masks.get(name, [0, 0])
        refs = sorted(by_command.get(name, []))
        lines.append('    {"%s", 0x%05x, 0x%05x, %d, %d},' % (name, compat, core, len(ext_refs), len(refs)))
        ext_refs.extend(refs)

    with open(out_path, "w") as out:
        out.write("// Generated from the Khronos OpenGL registry by gl_registry.py; do not edit.\n")
        out.write('#include "gl_registry.h"\n\nnamespace vxgl::registry {\n\n')
        out.write("const char* const kVersionNames[] = {%s};\n" % ", ".join('"%s"' % v for v in VERSIONS))
        out.write("const unsigned kVersionCount = %d;\n\n" % len(VERSIONS))
        out.write("const char* const kExtensionNames[] = {\n")
        out.writelines('    "%s",\n' % e for e in extension_names)
        out.write("};\n\nconst unsigned short kExtensionRefs[] = {\n")
        for i in range(0, len(ext_refs), 16):
            out.write("    " + ", ".join(str(r) for r in ext_refs[i:i + 16]) + ",\n")
        out.write("};\n\nconst Command kCommands[] = {\n")
        out.write("\n".join(lines))
        out.write("\n};\nconst unsigned kCommandCount = %d;\n\n}  // namespace vxgl::registry\n" % len(names))


if __name__ == "__main__":
    main(sys.argv[1], sys.argv[2])
