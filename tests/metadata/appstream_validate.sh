#!/bin/sh
# SPDX-FileCopyrightText: 2026 The Tamble authors
# SPDX-License-Identifier: MIT
# Validates the AppStream file as a software centre's indexer would, without the network: any
# error or warning fails; the infos are printed and pass.
# Usage: appstream_validate.sh METAINFO_FILE
command -v appstreamcli >/dev/null || { echo "appstreamcli is not installed (appstream, see scripts/packages.sh)"; exit 77; }
appstreamcli --version
out=$(appstreamcli validate --no-net "$1" 2>&1)
code=$?
printf '%s\n' "$out"
# The project has no homepage yet, and a made-up address would send users to a site nobody
# here controls; AppStream 1.0 warns of the missing one, which is the only warning let through.
if printf '%s\n' "$out" | grep '^[EW]:' | grep -qv 'url-homepage-missing' ||
    { [ "$code" -ne 0 ] && ! printf '%s\n' "$out" | grep -q 'url-homepage-missing'; }; then
    echo "FAIL: $1 has AppStream errors or warnings (exit $code)"
    exit 1
fi
