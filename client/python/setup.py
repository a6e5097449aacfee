# Debian's setuptools reads pyproject.toml; this file lets older pips build too.
from setuptools import setup

setup()
