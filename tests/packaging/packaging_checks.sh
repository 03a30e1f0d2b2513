#!/usr/bin/env bash
# Checks of the installed files and the Debian package. Exit 0: passed; 1: failed; 77: the tool
# it needs is missing (install them with `bash scripts/setup-deps.sh --package`).
#   packaging_checks.sh desktop-entry FILE.desktop
#   packaging_checks.sh metainfo FILE.metainfo.xml
#   packaging_checks.sh manpage FILE.1 OPTION...
#   packaging_checks.sh udev-rule FILE.rules
#   packaging_checks.sh install-tree BUILD_DIR EXPECTED_LIST SCRATCH_DIR
#   packaging_checks.sh deb BUILD_DIR SCRATCH_DIR UDEV_RULES_DIR_IN_PACKAGE
#   packaging_checks.sh release SOURCE_DIR BUILD_DIR SCRATCH_DIR
set -uo pipefail

fail() { echo "FAIL: $*" >&2; exit 1; }
need() {
    local tool
    for tool in "$@"; do
        command -v "$tool" >/dev/null 2>&1 || {
            echo "SKIP: $tool is missing (bash scripts/setup-deps.sh --package)" >&2
            exit 77
        }
    done
}
fresh_dir() { rm -rf "$1" && mkdir -p "$1" || fail "cannot make $1"; }

check_desktop_entry() {
    need desktop-file-validate
    local out
    out=$(desktop-file-validate "$1" 2>&1) || fail "desktop-file-validate: $out"
    # It passes hints with status 0; a clean entry has none.
    [ -z "$out" ] || fail "desktop-file-validate: $out"
    grep -Eq '^Exec=kelvora( |$)' "$1" || fail "the entry must start the program kelvora"
    local id
    id=$(basename "$1" .desktop)
    grep -qx "Icon=$id" "$1" || fail "the icon must be named after the entry ($id)"
}

check_metainfo() {
    need appstreamcli
    appstreamcli validate --no-net --explain "$1" || fail "appstreamcli validate"
    grep -q '<modalias>usb:v0C45p7403d\*</modalias>' "$1" ||
        fail "the metainfo must claim the foot switch's modalias"
}

# A manual page: clean for groff, and documenting every option named after the page.
check_manpage() {
    need groff
    local page=$1
    shift
    local warnings
    warnings=$(groff -man -ww -z "$page" 2>&1) || fail "groff: $warnings"
    [ -z "$warnings" ] || fail "groff warnings in $page: $warnings"
    local option
    for option in "$@"; do
        grep -q -- "${option//-/\\\\-}" "$page" || fail "$page does not document $option"
    done
}

check_udev_rule() {
    local active
    active=$(grep -v '^[[:space:]]*#' "$1" | grep -v '^[[:space:]]*$')
    local expected='KERNEL=="hidraw*", ATTRS{idVendor}=="0c45", ATTRS{idProduct}=="7403", TAG+="uaccess"'
    # Anything else (a MODE that lets others write, the group line left active as well) is a fault.
    [ "$active" = "$expected" ] || fail "the active rule must be exactly: $expected
found:
$active"
}

# Installs into SCRATCH with DESTDIR and prefix /usr, as a package build does, and compares the
# files with the expected list.
check_install_tree() {
    local build=$1 expected=$2 scratch=$3
    need file appstreamcli
    fresh_dir "$scratch"
    DESTDIR="$scratch/root" cmake --install "$build" --prefix /usr >"$scratch/install.log" 2>&1 ||
        fail "cmake --install failed: $(cat "$scratch/install.log")"
    # The page's keyboard layouts are one table for each layout this machine's XKB data knows:
    # the expected list names their index, and each layout the index lists must have its table.
    local layouts="$scratch/root/usr/share/kelvora/web/layouts" name
    if [ -f "$layouts/index.txt" ]; then
        while IFS=$'\t' read -r name _; do
            [ "$name" = us ] || [ -f "$layouts/$name.txt" ] || fail "the page's layout index lists $name, whose table is not installed"
        done <"$layouts/index.txt"
    fi
    (cd "$scratch/root" && find . \( -type f -o -type l \) | sed 's|^\./||' |
        awk '!/^usr\/share\/kelvora\/web\/layouts\// || /\/layouts\/index\.txt$/' | LC_ALL=C sort) \
        >"$scratch/installed.txt"
    LC_ALL=C sort "$expected" >"$scratch/expected.txt"
    diff -u "$scratch/expected.txt" "$scratch/installed.txt" >"$scratch/diff.txt" || {
        cat "$scratch/diff.txt" >&2
        fail "the installed files differ from $expected ('-' expected, '+' installed)"
    }

    # Each PNG icon has the size of the folder it is in.
    local icon size
    while IFS= read -r icon; do
        size=$(basename "$(dirname "$(dirname "$icon")")")
        file "$icon" | grep -q "PNG image data, ${size/x/ x }," ||
            fail "$icon is not a ${size} PNG: $(file -b "$icon")"
    done < <(find "$scratch/root" -path '*/hicolor/*x*/apps/*.png')

    # The desktop entry's icon is installed under its name.
    local entry=("$scratch"/root/usr/share/applications/*.desktop) name
    name=$(sed -n 's/^Icon=//p' "${entry[0]}")
    [ -n "$name" ] && [ -f "$scratch/root/usr/share/icons/hicolor/scalable/apps/$name.svg" ] ||
        fail "no scalable icon for Icon=$name of ${entry[0]##*/}"
    [ -f "$scratch/root/usr/share/icons/hicolor/48x48/apps/$name.png" ] ||
        fail "no 48x48 icon for Icon=$name of ${entry[0]##*/}"
    # The metainfo, its desktop entry and the rest as software centres see them together.
    appstreamcli validate-tree --no-net --strict "$scratch/root" || fail "appstreamcli validate-tree"

    [ -x "$scratch/root/usr/bin/kelvora" ] || fail "usr/bin/kelvora is not executable"
    local page
    for page in kelvora kelvora-virtual-footswitch; do
        gzip -t "$scratch/root/usr/share/man/man1/$page.1.gz" || fail "the manual page $page.1 is not gzip"
    done
}

# Builds the .deb with CPack and looks inside.
check_deb() {
    local build=$1 scratch=$2 rulesdir=$3
    need dpkg-deb dpkg-shlibdeps dpkg-parsechangelog file lintian
    fresh_dir "$scratch"
    cpack -G DEB --config "$build/CPackConfig.cmake" -B "$scratch" >"$scratch/cpack.log" 2>&1 ||
        fail "cpack failed: $(cat "$scratch/cpack.log")"
    local debs=("$scratch"/*.deb)
    [ ${#debs[@]} -eq 1 ] && [ -f "${debs[0]}" ] || fail "expected one .deb in $scratch"
    local deb=${debs[0]}

    local contents
    contents=$(dpkg-deb --contents "$deb") || fail "dpkg-deb --contents"
    local path
    for path in "./usr/bin/kelvora" "./$rulesdir/70-kelvora.rules" \
                "./usr/share/applications/io.github.kelvora.Kelvora.desktop" \
                "./usr/share/metainfo/io.github.kelvora.Kelvora.metainfo.xml" \
                "./usr/share/icons/hicolor/scalable/apps/io.github.kelvora.Kelvora.svg" \
                "./usr/share/man/man1/kelvora.1.gz" "./usr/bin/kelvoractl" \
                "./usr/share/man/man1/kelvoractl.1.gz" \
                "./usr/share/bash-completion/completions/kelvoractl" \
                "./usr/share/man/man1/kelvora-virtual-footswitch.1.gz" \
                "./usr/share/doc/kelvora/copyright" "./usr/share/doc/kelvora/changelog.gz"; do
        grep -q " ${path}\$" <<<"$contents" || fail "the package lacks $path:
$contents"
    done
    grep -q '^-rwxr-xr-x .* ./usr/bin/kelvora$' <<<"$contents" ||
        fail "usr/bin/kelvora must be installed rwxr-xr-x"

    local depends
    depends=$(dpkg-deb --field "$deb" Depends)
    for path in libhidapi-hidraw0 libqt6widgets6 qt6-qpa-plugins libxkbcommon0 libxkbregistry0 xkb-data; do
        grep -Eq "(^|, )$path( |,|$)" <<<"$depends" || fail "Depends lacks $path: $depends"
    done

    # A description written as a CMake list would carry its semicolons into the package.
    local description
    description=$(dpkg-deb --field "$deb" Description)
    [[ "$description" != *";"* ]] || fail "the description has stray semicolons: $description"

    # A maintainer is a name and an address.
    local maintainer
    maintainer=$(dpkg-deb --field "$deb" Maintainer)
    grep -Eq '^[^<>]+ <[^<>@ ]+@[^<>@ ]+>$' <<<"$maintainer" ||
        fail "the Maintainer field needs a name and an address: '$maintainer'"

    # The copyright in Debian's machine-readable format, and a changelog dpkg can read, for this
    # version.
    mkdir -p "$scratch/files" && dpkg-deb --extract "$deb" "$scratch/files" || fail "dpkg-deb --extract"
    local doc="$scratch/files/usr/share/doc/kelvora"
    head -n 1 "$doc/copyright" |
        grep -qx 'Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/' ||
        fail "usr/share/doc/kelvora/copyright is not in the machine-readable format"
    grep -q '^Files: \*$' "$doc/copyright" || fail "the copyright does not cover every file (Files: *)"
    gzip -dc "$doc/changelog.gz" >"$scratch/changelog" || fail "changelog.gz is not gzip"
    local logged
    logged=$(dpkg-parsechangelog -l "$scratch/changelog" -S Version 2>&1) || fail "dpkg-parsechangelog: $logged"
    [ "$logged" = "$(dpkg-deb --field "$deb" Version)" ] ||
        fail "the changelog's version $logged is not the package's"

    # Debian's own checks: no error and no warning. A tag that does not apply is overridden,
    # with its reason, in packaging/debian/lintian-overrides.
    local report
    report=$(lintian --fail-on error,warning "$deb" 2>&1)
    local status=$?
    report=$(grep -v '^running with root privileges' <<<"$report")
    [ $status -eq 0 ] && ! grep -Eq '^[EW]: ' <<<"$report" || fail "lintian:
$report"
    echo "lintian: ${report:-no tags}"

    mkdir -p "$scratch/control" && dpkg-deb --control "$deb" "$scratch/control" ||
        fail "dpkg-deb --control"
    [ -x "$scratch/control/postinst" ] || fail "the package has no executable postinst"
    grep -q 'udevadm control --reload-rules' "$scratch/control/postinst" ||
        fail "postinst does not reload the udev rules"
    grep -q 'udevadm trigger --subsystem-match=hidraw' "$scratch/control/postinst" ||
        fail "postinst does not apply the rule to a foot switch already plugged in"
    sh -n "$scratch/control/postinst" || fail "postinst is not valid sh"
    # The script must not fail the installation where udev is not running (containers, chroots).
    (cd "$scratch" && PATH="$scratch/fake-bin:$PATH" sh -c '
        mkdir -p fake-bin && printf "#!/bin/sh\nexit 1\n" > fake-bin/udevadm && chmod +x fake-bin/udevadm
        sh control/postinst configure') || fail "postinst fails when udevadm does"
}

# scripts/package-release.sh, without the Debian package (packaging_deb checks that): every file
# of the release is listed in SHA256SUMS, no more, and matches it; the one file is the build's;
# the zip unpacks to the build's site, file for file.
check_release() {
    local source=$1 build=$2 scratch=$3
    need sha256sum python3
    [ -f "$build/web/kelvora.html" ] || { echo "SKIP: the page is not built (KELVORA_BUILD_WEB=OFF)" >&2; exit 77; }
    fresh_dir "$scratch"
    bash "$source/scripts/package-release.sh" --build "$build" --out "$scratch/dist" --no-build --no-deb \
        >"$scratch/release.log" 2>&1 || fail "package-release.sh failed: $(cat "$scratch/release.log")"
    local dist=$scratch/dist
    [ -f "$dist/SHA256SUMS" ] || fail "the release has no SHA256SUMS"
    (cd "$dist" && sha256sum --strict -c SHA256SUMS >"$scratch/sums.log" 2>&1) ||
        fail "the release does not match its SHA256SUMS: $(cat "$scratch/sums.log")"
    local listed present
    listed=$(sed 's/^[0-9a-f]\{64\}  //' "$dist/SHA256SUMS" | LC_ALL=C sort)
    present=$(cd "$dist" && LC_ALL=C ls -A | grep -vx SHA256SUMS)
    [ "$listed" = "$present" ] || fail "SHA256SUMS lists
$listed
but the release holds
$present"
    local html zip
    html=$(ls "$dist"/kelvora-*.html) && zip=$(ls "$dist"/kelvora-*-site.zip) ||
        fail "the release lacks the one-file page or the site's zip: $present"
    cmp -s "$html" "$build/web/kelvora.html" || fail "$(basename "$html") is not the build's web/kelvora.html"
    mkdir -p "$scratch/unzipped"
    python3 -m zipfile -e "$zip" "$scratch/unzipped" || fail "$(basename "$zip") does not unpack"
    local folder
    folder=$(basename "$zip" .zip)
    diff -r "$scratch/unzipped/$folder" "$build/web/site" >"$scratch/diff.txt" ||
        fail "the site in $(basename "$zip") differs from the build's: $(head -20 "$scratch/diff.txt")"
}

case "${1:-}" in
desktop-entry) check_desktop_entry "$2" ;;
metainfo) check_metainfo "$2" ;;
manpage) check_manpage "${@:2}" ;;
completion)
    bash -n "$2" || fail "$2 is not valid bash"
    ( source /usr/share/bash-completion/bash_completion 2>/dev/null; source "$2"; complete -p kelvoractl ) \
        >/dev/null || fail "$2 does not register a completion for kelvoractl" ;;
udev-rule) check_udev_rule "$2" ;;
install-tree) check_install_tree "$2" "$3" "$4" ;;
deb) check_deb "$2" "$3" "$4" ;;
release) check_release "$2" "$3" "$4" ;;
*) echo "usage: $0 desktop-entry|metainfo|manpage|udev-rule|install-tree|deb|release ARGS..." >&2; exit 2 ;;
esac
echo "PASS: $1"
