#!/usr/bin/env python3
"""The model-fields check must refuse a field the driver writes that the
model neither names nor lists, through an alias or directly, and a listed
field the model names; a field named through a template parameter counts."""
import os
import subprocess
import sys
import tempfile

CHECK = os.path.join(os.path.dirname(__file__), "..", "..", "tools", "model_fields_check.py")

DEF = """#define INTEL_PAIR(F, word, a, b) \\
  F(word, a##_x, 0, 15, GALL) \\
  F(word, a##_y, 16, 31, GALL)
#define INTEL_LAYOUT_THING(F, L, V, C) \\
  F(1, width, 0, 7, GALL) \\
  INTEL_PAIR(F, 2, corner, c) \\
  L(1, GALL, "thing %s", V(width, dec))
#define INTEL_LAYOUT_OTHER(F, L, V, C) \\
  F(1, width, 0, 7, GALL) \\
  F(1, mode, 8, 9, GALL)
"""


def run(tmp, driver, model, listed=""):
    for folder in ("src/dri/intel", "src/dri/hx40", "platform/i915sim"):
        os.makedirs(os.path.join(tmp, folder), exist_ok=True)
    files = {"src/dri/intel/intel_packets.def": DEF, "src/dri/hx40/emit.cpp": driver,
             "src/dri/intel/intel_decode.cpp": "int d = PKT_OTHER::mode;\n",
             "platform/i915sim/model.cpp": model, "list.txt": listed}
    for name, text in files.items():
        with open(os.path.join(tmp, name), "w") as f:
            f.write(text)
    return subprocess.run([sys.executable, CHECK, tmp, "--list", os.path.join(tmp, "list.txt")],
                          capture_output=True, text=True)


DRIVER = "using t = PKT_THING;\nint w = intel_pack(t::width, 1) | intel_pack(t::corner_y, 2);\n"


def main():
    with tempfile.TemporaryDirectory() as tmp:
        cases = (
            # (driver, model, list, refused with)
            (DRIVER, "using P = PKT_THING;\nint a = P::width + P::corner_y;\n", "", None),
            (DRIVER, "template <class P> int f() { return P::width + P::corner_y; }\n", "", None),
            (DRIVER, "int a = PKT_THING::width + PKT_THING::corner_y;\n", "", None),
            (DRIVER, "using P = PKT_THING;\nint a = P::width;\n", "", "THING::corner_y: the driver writes it"),
            # The other packet's field of that name is not this one's.
            (DRIVER, "using P = PKT_OTHER;\nint a = P::width;\nusing Q = PKT_THING;\nint b = Q::corner_y;\n", "",
             "THING::width: the driver writes it"),
            (DRIVER, "using P = PKT_THING;\nint a = P::width;\n", "THING corner_y  read by position\n", None),
            (DRIVER, "using P = PKT_THING;\nint a = P::width + P::corner_y;\n", "THING corner_y  stale\n",
             "THING::corner_y: listed, but the model names it"),
            (DRIVER, "using P = PKT_THING;\nint a = P::width + P::corner_y;\n", "THING corner_x  never written\n",
             "THING::corner_x: listed, but the driver no longer writes it"),
        )
        for driver, model, listed, refused in cases:
            r = run(tmp, driver, model, listed)
            if refused is None and r.returncode != 0:
                print(f"refused a sound tree:\n{model}\n{r.stdout}")
                return 1
            if refused is not None and (r.returncode == 0 or refused not in r.stdout):
                print(f"not refused with '{refused}':\n{model}\n{r.stdout}")
                return 1
    return 0


if __name__ == "__main__":
    sys.exit(main())
