# The Python package's documentation: this folder's pages and the reference pages the
# interface compiler writes from the type libraries (build/python/reference), built together
# by tests/python/build_docs.sh.
project = "kavroqx"
author = "the kavroqx developers"
extensions = []
html_theme = "alabaster"
exclude_patterns = ["_build"]
nitpicky = True
