#!/usr/bin/env python3
"""The system GL check must refuse a system GL header and a GL library."""
import os
import sys
import unittest

sys.path.insert(0, os.path.join(os.path.dirname(__file__), "..", "..", "tools"))
import system_gl_check as check  # noqa: E402


class SystemGlCheck(unittest.TestCase):
    def test_refuses_system_gl_header(self):
        deps = "src/main/context.o: ../src/main/context.cpp \\\n /usr/include/GL/gl.h /usr/include/stdio.h\n"
        self.assertEqual(check.forbidden_headers(deps), ["/usr/include/GL/gl.h"])

    def test_refuses_every_forbidden_directory(self):
        for d in check.FORBIDDEN_DIRS:
            self.assertTrue(check.forbidden_headers("x.o: %sfoo.h" % d), d)

    def test_accepts_project_headers(self):
        deps = "x.o: include/vorn_gl/vorn_gl.h /usr/include/stdint.h /usr/include/GLIBC/x.h\n"
        self.assertEqual(check.forbidden_headers(deps), [])

    def test_refuses_gl_library(self):
        listing = (" 0x0000000000000001 (NEEDED)             Shared library: [libdrm.so.2]\n"
                   " 0x0000000000000001 (NEEDED)             Shared library: [libGL.so.1]\n")
        self.assertEqual(check.forbidden_libraries(listing), ["libGL.so.1"])

    def test_refuses_every_forbidden_library(self):
        for lib in check.FORBIDDEN_LIBS:
            listing = " 0x1 (NEEDED)  Shared library: [%s.so.1]\n" % lib
            self.assertEqual(check.forbidden_libraries(listing), [lib + ".so.1"])

    def test_accepts_unrelated_libraries(self):
        listing = " 0x1 (NEEDED)  Shared library: [libGLEW_helper_not.so]\n 0x1 (NEEDED) Shared library: [libdrm_intel.so.1]\n"
        self.assertEqual(check.forbidden_libraries(listing), [])


if __name__ == "__main__":
    unittest.main()
