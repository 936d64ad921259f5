#!/bin/sh
# SPDX-FileCopyrightText: 2026 The Tamble authors
# SPDX-License-Identifier: MIT
# Checks that every file of the source tree names its copyright and licence the REUSE way.
# reuse reads the files that git tracks and does not ignore, so the build folders stay out; in a
# tree that is no git checkout (an unpacked source package, with its build folder inside) it
# would read those too, so there the test skips.
# Usage: reuse_lint.sh SOURCE_DIR
command -v reuse >/dev/null || { echo "reuse is not installed (see scripts/packages.sh)"; exit 77; }
command -v git >/dev/null || { echo "git is not installed (see scripts/packages.sh), which reuse asks for the source's files"; exit 77; }
git -C "$1" rev-parse --is-inside-work-tree >/dev/null 2>&1 ||
    { echo "$1 is no git checkout, whose files reuse could tell from the build's"; exit 77; }
reuse --version
cd "$1" && reuse lint
