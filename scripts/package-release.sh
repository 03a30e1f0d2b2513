#!/usr/bin/env bash
# Writes a release into dist/: the browser page as one file (opens from disk), the page's site as
# a zip (for any HTTPS static host, or localhost), the Debian package, and SHA256SUMS of them.
#   scripts/package-release.sh                build build/default, write dist/
#   scripts/package-release.sh --build DIR    a build folder other than build/default
#   scripts/package-release.sh --out DIR      a folder other than dist/
#   scripts/package-release.sh --no-build     take the build as it is (built before)
#   scripts/package-release.sh --no-deb       the page alone, without the Debian package
set -euo pipefail
cd "$(dirname "$0")/.."

build=build/default
out=dist
run_build=yes
with_deb=yes
while [ $# -gt 0 ]; do
    case "$1" in
        --build) build="${2:?--build needs a folder}"; shift 2 ;;
        --out) out="${2:?--out needs a folder}"; shift 2 ;;
        --no-build) run_build=no; shift ;;
        --no-deb) with_deb=no; shift ;;
        -h|--help) sed -n '2,9p' "$0"; exit 0 ;;
        *) echo "package-release.sh: unknown option $1 (see --help)" >&2; exit 2 ;;
    esac
done
fail() { echo "package-release.sh: $*" >&2; exit 1; }

if [ "$run_build" = yes ]; then
    if [ "$build" = build/default ]; then
        bash scripts/setup-deps.sh --package
        cmake --preset default -DKELVORA_BUILD_WEB=ON >/dev/null
    fi
    cmake --build "$build"
fi
[ -f "$build/CMakeCache.txt" ] || fail "$build is not a build folder (no CMakeCache.txt)"
version=$(sed -n 's/^CMAKE_PROJECT_VERSION:STATIC=//p' "$build/CMakeCache.txt")
[ -n "$version" ] || fail "$build/CMakeCache.txt names no project version"
site="$build/web/site"
one_file="$build/web/kelvora.html"
for file in "$one_file" "$site/index.html" "$site/kelvora-core.wasm" "$site/service-worker.js"; do
    [ -f "$file" ] || fail "$file is missing: the page is built only with KELVORA_BUILD_WEB=ON"
done

# The folder holds one release and nothing else: what is there from an earlier one is replaced,
# anything else stops the script rather than being deleted or listed.
mkdir -p "$out"
for file in "$out"/* "$out"/.[!.]*; do
    [ -e "$file" ] || continue
    case "$(basename "$file")" in
        kelvora-*.html|kelvora-*-site.zip|kelvora_*.deb|SHA256SUMS) rm -f "$file" ;;
        *) fail "$out holds $(basename "$file"), which is not part of a release: move it away or use --out" ;;
    esac
done

scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT

cp "$one_file" "$out/kelvora-$version.html"

# The zip holds one folder, kelvora-VERSION-site/, with the site's files; its entries are sorted
# and dated 1980-01-01, so that the same build gives the same zip.
python3 - "$site" "$out/kelvora-$version-site.zip" "kelvora-$version-site" <<'EOF'
import os, sys, zipfile
site, zip_path, folder = sys.argv[1:]
names = []
for root, dirs, files in os.walk(site):
    names += [os.path.relpath(os.path.join(root, f), site) for f in files]
with zipfile.ZipFile(zip_path, 'w', zipfile.ZIP_DEFLATED, compresslevel=9) as archive:
    for name in sorted(names):
        entry = zipfile.ZipInfo(folder + '/' + name.replace(os.sep, '/'), date_time=(1980, 1, 1, 0, 0, 0))
        entry.external_attr = 0o644 << 16
        entry.compress_type = zipfile.ZIP_DEFLATED
        with open(os.path.join(site, name), 'rb') as source:
            archive.writestr(entry, source.read())
EOF

if [ "$with_deb" = yes ]; then
    cpack -G DEB --config "$build/CPackConfig.cmake" -B "$scratch/deb" >"$scratch/cpack.log" 2>&1 ||
        fail "cpack failed: $(cat "$scratch/cpack.log")"
    debs=("$scratch"/deb/*.deb)
    [ ${#debs[@]} -eq 1 ] && [ -f "${debs[0]}" ] || fail "cpack made no single .deb in $scratch/deb"
    cp "${debs[0]}" "$out/"
fi

# The sums in the format of sha256sum -c (on Windows: certutil -hashfile FILE SHA256).
(cd "$out" && LC_ALL=C sha256sum -- $(LC_ALL=C ls | grep -vx SHA256SUMS) >"$scratch/SHA256SUMS")
mv "$scratch/SHA256SUMS" "$out/SHA256SUMS"
(cd "$out" && sha256sum --strict --quiet -c SHA256SUMS) || fail "the release in $out does not match its own sums"

echo "Release $version in $out:"
(cd "$out" && ls -l)
