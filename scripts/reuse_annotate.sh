#!/usr/bin/env bash
# SPDX-FileCopyrightText: 2026 The Tamble authors
# SPDX-License-Identifier: MIT
# Gives every file of the source tree that names no licence yet Tamble's copyright and licence
# the REUSE way, so that `reuse lint` passes: a comment header where the file can hold one, a
# FILE.license beside it where it cannot (images, JSON, the Debian files whose format has no
# comments, and the test fixtures, whose bytes the tests compare). Run it from anywhere after
# adding files; a file that already carries a licence, in itself or beside it, is left alone, so
# running it again changes nothing. Written for both reuse 1.1 (Debian 12) and 5.x (Debian 13):
# it names the comment style itself wherever reuse 1.1 cannot tell it from the file's name.
set -euo pipefail
cd "$(dirname "$0")/.."
command -v reuse >/dev/null || { echo "reuse is not installed: apt-get install reuse" >&2; exit 1; }
command -v git >/dev/null || { echo "git is not installed: apt-get install git" >&2; exit 1; }

# The house header: the two lines, with no empty comment line between them as reuse's own
# template has. reuse reads templates from .reuse/templates only; this one lives there while the
# script runs.
template_dir=.reuse/templates
template=$template_dir/tamble-header.jinja2
made=()
[ -d .reuse ] || made+=(.reuse)
[ -d "$template_dir" ] || made+=("$template_dir")
cleanup() {
    rm -f "$template"
    for ((i = ${#made[@]} - 1; i >= 0; i--)); do rmdir "${made[i]}"; done
}
trap cleanup EXIT
mkdir -p "$template_dir"
# (reuse lint reads this file too: the markers keep the template's tag lines out of its reading.)
# REUSE-IgnoreStart
cat >"$template" <<'TEMPLATE'
{% for copyright_line in copyright_lines %}
{{ copyright_line }}
{% endfor %}
{% for expression in spdx_expressions %}
SPDX-License-Identifier: {{ expression }}
{% endfor %}
TEMPLATE
# REUSE-IgnoreEnd

# Which files need it is decided below, not by reuse's --skip-existing: that skips any file with
# a line that reads as a copyright notice, such as the About box's text in its layout and tests.
annotate() {
    reuse annotate --copyright="The Tamble authors" --year 2026 --license=MIT --template=tamble-header "$@" >/dev/null
}

# Line comments (//) for C++ and JavaScript: reuse 1.1's style "c" writes them, reuse 5 has them
# in its style "cpp" and keeps "c" for /* */.
slashes=c
if reuse annotate --help | grep -w cpp >/dev/null; then slashes=cpp; fi

header=() sidecar=() hash=() xml=() cxx=()
# The files git tracks or would add (new, not ignored): build folders stay out, as for reuse lint.
while IFS= read -r -d '' file; do
    [ -f "$file" ] || continue
    case "$file" in
        LICENSE | LICENSES/* | *.license) continue ;;
    esac
    # Already licensed, in the file or beside it (the tag's name is split so this line names none).
    if [ -e "$file.license" ] || grep -q "SPDX-License""-Identifier:" "$file"; then
        continue
    fi
    case "$file" in
        # Exact bytes, or a format without comments: the licence goes beside the file.
        *.png | *.bmp | *.ico | *.json | *.json.in | tests/settings/fixtures/* | tests/settings/fuzz/*corpus/* | \
            debian/changelog | debian/copyright | debian/source/format | man/*.1.in)
            sidecar+=("$file") ;;
        # Comments with "#" whose kind reuse 1.1 does not know from the name.
        run | test | .ci/run | debian/rules | debian/control | debian/tests/control | debian/*.lintian-overrides | \
            *.desktop.in | *.supp | .gitattributes | */.gitattributes | .gitignore | */.gitignore)
            hash+=("$file") ;;
        *.cpp | *.h | *.js)
            cxx+=("$file") ;;
        # XML and Markdown: Qt's layouts and resource lists, the AppStream file, the READMEs.
        *.ui | *.qrc | *.xml | *.md)
            xml+=("$file") ;;
        *)
            header+=("$file") ;;
    esac
done < <(git ls-files -z --cached --others --exclude-standard)

if [ ${#sidecar[@]} -gt 0 ]; then annotate --force-dot-license "${sidecar[@]}"; fi
if [ ${#hash[@]} -gt 0 ]; then annotate --style=python "${hash[@]}"; fi
if [ ${#xml[@]} -gt 0 ]; then annotate --style=html "${xml[@]}"; fi
if [ ${#cxx[@]} -gt 0 ]; then annotate --style="$slashes" "${cxx[@]}"; fi
# Python, shell, CMake: reuse knows their comments from the name.
if [ ${#header[@]} -gt 0 ]; then annotate "${header[@]}"; fi
echo "annotated: ${#cxx[@]} with a // header, $((${#header[@]} + ${#hash[@]})) with a # header, ${#xml[@]} with an XML comment," \
    "${#sidecar[@]} with a .license file"
