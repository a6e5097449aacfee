# Debian's setuptools reads pyproject.toml; this file lets older pips build
# too, and makes a wheel that carries the client library a wheel of its
# platform (the library is machine code; the Python code is for any Python 3).
from pathlib import Path

from setuptools import setup

cmdclass = {}
package = Path(__file__).resolve().parent / "corvano_client"
if any(package.glob("*.so*")) or any(package.glob("*.dll")):
    try:
        from wheel.bdist_wheel import bdist_wheel
    except ImportError:  # no wheel module: a source install needs none
        bdist_wheel = None
    if bdist_wheel is not None:
        class PlatformWheel(bdist_wheel):
            def finalize_options(self):
                super().finalize_options()
                self.root_is_pure = False

            def get_tag(self):
                _python, _abi, platform = super().get_tag()
                return "py3", "none", platform

        cmdclass["bdist_wheel"] = PlatformWheel

setup(cmdclass=cmdclass)
