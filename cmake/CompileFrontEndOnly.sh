#!/usr/bin/env bash
# Compiler launcher for the test programs of a build that only checks warnings: runs the compile
# given as the arguments through the front end alone (-fsyntax-only: parsing, template
# instantiation and their diagnostics, no code generation, about half of a test source's compile)
# and leaves an empty object file, so that the build sees the step done and does not run it again
# until the source changes. The dependency file is still written. Nothing is ever linked from it.
set -euo pipefail
object=""
previous=""
for argument in "$@"; do
    if [ "$previous" = "-o" ]; then
        object="$argument"
    fi
    previous="$argument"
done
"$@" -fsyntax-only
if [ -n "$object" ]; then
    : >"$object"
fi
