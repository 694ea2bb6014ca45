"""How the package finds the library, and the two ways it is installed:
pip (offline, no build isolation) and cmake --install. Each case runs in a
fresh interpreter, since a process loads the library once."""

import os
import shutil
import subprocess
import sys
import unittest
from fractions import Fraction

from support import TempDir, Video, HERE, tormel

PACKAGE = os.path.dirname(HERE)
LIBRARY = os.environ["TORMEL_LIBRARY"]
LIBRARY_DIR = LIBRARY if os.path.isdir(LIBRARY) else os.path.dirname(LIBRARY)

# Records three pictures into the file named by argv[1] and prints where
# the package came from.
RECORD = """
import sys, numpy as np, tormel
with tormel.Writer(sys.argv[1], fps=25) as w:
    for n in range(3):
        w.write(np.full((64, 96, 3), (40 * n, 128, 200), np.uint8))
print(tormel.__file__)
"""


def clean_environment(**extra):
    env = {k: v for k, v in os.environ.items() if k not in ("TORMEL_LIBRARY", "LD_LIBRARY_PATH", "PYTHONPATH")}
    env.update(extra)
    return env


class Loading(TempDir):
    def python(self, code, env, *args, cwd=None):
        return subprocess.run([sys.executable, "-c", code, *args], env=env, cwd=cwd or self.dir,
                              capture_output=True, text=True, timeout=300)

    def assertRecords(self, env, package_under, cwd=None):
        out = self.path("loaded.mp4")
        done = self.python(RECORD, env, out, cwd=cwd)
        self.assertEqual(done.returncode, 0, done.stderr)
        self.assertTrue(os.path.realpath(done.stdout.strip()).startswith(os.path.realpath(package_under)),
                        done.stdout)
        self.assertEqual(len(Video(out).pictures), 3)

    def test_found_through_the_variable_or_the_loader(self):
        cases = {
            "TORMEL_LIBRARY, the file": clean_environment(PYTHONPATH=PACKAGE, TORMEL_LIBRARY=LIBRARY),
            "TORMEL_LIBRARY, its folder": clean_environment(PYTHONPATH=PACKAGE, TORMEL_LIBRARY=LIBRARY_DIR),
            "the dynamic loader": clean_environment(PYTHONPATH=PACKAGE, LD_LIBRARY_PATH=LIBRARY_DIR),
        }
        for name, env in cases.items():
            with self.subTest(name):
                self.assertRecords(env, PACKAGE)

    def test_a_wrong_library_is_named(self):
        libm = subprocess.run([sys.executable, "-c", "import ctypes.util; print(ctypes.util.find_library('m'))"],
                              capture_output=True, text=True).stdout.strip()
        cases = {
            "no such file": ("/nonexistent/libtormel.so.7", ["TORMEL_LIBRARY", "/nonexistent/libtormel.so.7"]),
            "a folder without it": (self.dir, ["TORMEL_LIBRARY", "libtormel.so.7"]),
            "another library": (libm, ["has no tormel_open", "recorder interface"]),
        }
        code = ("import tormel\ntry:\n    tormel.Writer('x.mp4')\nexcept tormel.Error as e:\n"
                "    print(e.code, e)\n    raise SystemExit(3)")
        for name, (value, words) in cases.items():
            with self.subTest(name):
                done = self.python(code, clean_environment(PYTHONPATH=PACKAGE, TORMEL_LIBRARY=value,
                                                           LD_LIBRARY_PATH=LIBRARY_DIR))
                self.assertEqual(done.returncode, 3, done.stderr)
                for word in words:
                    self.assertIn(word, done.stdout)
                self.assertFalse(os.path.exists(self.path("x.mp4")))

    def test_import_needs_no_library(self):
        done = self.python("import tormel; print(tormel.Writer.__name__)",
                           clean_environment(PYTHONPATH=PACKAGE, TORMEL_LIBRARY="/nonexistent"))
        self.assertEqual((done.returncode, done.stdout.strip()), (0, "Writer"), done.stderr)

    def test_pip_installs_offline(self):
        target = self.path("site")
        source = self.path("source")
        shutil.copytree(PACKAGE, source, ignore=shutil.ignore_patterns("tests", "__pycache__", "*.egg-info",
                                                                     "build"))
        done = subprocess.run([sys.executable, "-m", "pip", "install", "--no-build-isolation", "--no-index",
                               "--no-deps", "--target", target, source], capture_output=True, text=True,
                              timeout=300, env=clean_environment(PIP_NO_INPUT="1"))
        self.assertEqual(done.returncode, 0, done.stdout + done.stderr)
        self.assertRecords(clean_environment(PYTHONPATH=target, LD_LIBRARY_PATH=LIBRARY_DIR), target)
        # The distribution's version is the package's.
        self.assertIn(f"tormel-{tormel.__version__}.dist-info", os.listdir(target))

    def test_pip_installs_into_a_fresh_venv(self):
        # python3 -m venv --system-site-packages, then a plain pip install of
        # the package's folder with no index to fetch from: the build runs
        # on the setuptools and wheel that are there.
        venv = self.path("venv")
        made = subprocess.run([sys.executable, "-m", "venv", "--system-site-packages", venv],
                              capture_output=True, text=True, timeout=300, env=clean_environment())
        if made.returncode != 0 and "ensurepip" in made.stdout + made.stderr:
            self.skipTest("venv cannot install pip here (Debian: python3-venv)")
        self.assertEqual(made.returncode, 0, made.stdout + made.stderr)
        source = self.path("source")
        shutil.copytree(PACKAGE, source, ignore=shutil.ignore_patterns("tests", "__pycache__", "*.egg-info",
                                                                     "build"))
        python = os.path.join(venv, "bin", "python")
        done = subprocess.run([python, "-m", "pip", "install", "--no-index", source], capture_output=True,
                              text=True, timeout=300, env=clean_environment(PIP_NO_INPUT="1"))
        self.assertEqual(done.returncode, 0, done.stdout + done.stderr)
        site = subprocess.run([python, "-c", "import sysconfig; print(sysconfig.get_path('purelib'))"],
                              capture_output=True, text=True, check=True).stdout.strip()
        libraries = {"the build tree's library": LIBRARY}
        build = os.environ.get("TORMEL_BUILD_DIR")
        if build:
            # A library that cmake --install put into a prefix, named with
            # TORMEL_LIBRARY as the prefix's library folder.
            prefix = self.path("prefix")
            installed = subprocess.run([os.environ.get("CMAKE_COMMAND", "cmake"), "--install", build,
                                        "--prefix", prefix, "--component", "library"],
                                       capture_output=True, text=True, timeout=300)
            self.assertEqual(installed.returncode, 0, installed.stdout + installed.stderr)
            found = [os.path.dirname(os.path.join(d, f)) for d, _, files in os.walk(prefix) for f in files
                     if f == "libtormel.so.7" or f.startswith("libtormel.so.7.")]
            self.assertTrue(found, os.listdir(prefix))
            libraries["a cmake --install prefix's library folder"] = found[0]
        for name, library in libraries.items():
            with self.subTest(name):
                out = self.path("venv.mp4")
                recorded = subprocess.run([python, "-c", RECORD, out], cwd=self.dir, capture_output=True,
                                          text=True, timeout=300, env=clean_environment(TORMEL_LIBRARY=library))
                self.assertEqual(recorded.returncode, 0, recorded.stderr)
                self.assertTrue(os.path.realpath(recorded.stdout.strip()).startswith(os.path.realpath(site)),
                                recorded.stdout)
                video = Video(out)
                self.assertEqual(video.times, [0, Fraction(1, 25), Fraction(2, 25)])
                for n, picture in enumerate(video.pictures):
                    self.assertLess(max(abs(picture.reshape(-1, 3).mean(0) - (40 * n, 128, 200))), 4)

    @unittest.skipUnless(os.environ.get("TORMEL_PROJECT_VERSION"), "TORMEL_PROJECT_VERSION names the version")
    def test_the_version_is_the_projects(self):
        self.assertEqual(tormel.__version__, os.environ["TORMEL_PROJECT_VERSION"])

    @unittest.skipUnless(os.environ.get("TORMEL_BUILD_DIR"), "TORMEL_BUILD_DIR names the build to install")
    def test_cmake_installs_beside_the_library(self):
        prefix = self.path("prefix")
        done = subprocess.run([os.environ.get("CMAKE_COMMAND", "cmake"), "--install", os.environ["TORMEL_BUILD_DIR"],
                               "--prefix", prefix], capture_output=True, text=True, timeout=300)
        self.assertEqual(done.returncode, 0, done.stdout + done.stderr)
        site = os.path.join(prefix, os.environ["TORMEL_PYTHON_DIR"])
        # Neither the variable nor the loader's path: the package finds the
        # library it was installed with.
        self.assertRecords(clean_environment(PYTHONPATH=site), site, cwd=self.dir)


if __name__ == "__main__":
    unittest.main()
