#!/usr/bin/env bash
# Builds the Debian package from a build tree with cpack and checks what it holds: exactly the two
# programs, the DV audio module, their manual pages (zelmar-convert's matching its --help), the copyright
# file, and with the window the desktop entry, icons and AppStream metainfo; the control fields; that the
# programs do not link FFmpeg; and that the packaged batch tool runs and converts a raw DV stream and a
# type-1 AVI with the packaged module.
#   check-deb.sh BUILD_DIR CPACK ZELMAR_CONVERT DESKTOP(ON|OFF) "ICON;SIZES" ZELMAR_FIXTURE MODULE_PLACE
#                MAINTAINER METAINFO
# MODULE_PLACE: the DV audio module below the prefix (lib/<multiarch>/zelmar/dvaudio.so); MAINTAINER: the
# Maintainer field the build was configured with; METAINFO: the metainfo file's name.
set -euo pipefail
build=$1 cpack=$2 convert=$3 desktop=$4 sizes=${5:-} fixture=${6:?the fixture builder is needed}
module=usr/${7:?the module place is needed} maintainer=${8:?the Maintainer field is needed}
metainfo=usr/share/metainfo/${9:?the metainfo file is needed}
scratch=$(mktemp -d "${TMPDIR:-/tmp}/zelmar-deb-XXXXXX")
trap 'rm -rf "$scratch"' EXIT
failures=0
fail() { echo "check-deb: $*" >&2; failures=$((failures + 1)); }

if ! "$cpack" --config "$build/CPackConfig.cmake" -G DEB -B "$scratch/out" >"$scratch/cpack.log" 2>&1; then
    cat "$scratch/cpack.log" >&2
    echo "check-deb: cpack -G DEB failed" >&2
    exit 1
fi
debs=("$scratch"/out/*.deb)
[ ${#debs[@]} -eq 1 ] && [ -f "${debs[0]}" ] || { echo "check-deb: expected one .deb, found: ${debs[*]}" >&2; exit 1; }
deb=${debs[0]}
version=$("$convert" --version | awk '{print $2}')
arch=$(dpkg --print-architecture)
[ "$(basename "$deb")" = "zelmar_${version}_${arch}.deb" ] || fail "file name $(basename "$deb")"

# The files, exactly.
expected=(./usr/bin/zelmar ./usr/bin/zelmar-convert "./$module" ./usr/share/man/man1/zelmar.1.gz
          ./usr/share/man/man1/zelmar-convert.1.gz ./usr/share/doc/zelmar/copyright)
if [ "$desktop" = ON ]; then
    expected+=(./usr/share/applications/zelmar.desktop ./usr/share/icons/hicolor/scalable/apps/zelmar.svg
               "./$metainfo")
    IFS=';' read -r -a iconSizes <<<"$sizes"
    [ ${#iconSizes[@]} -gt 0 ] || fail "no icon sizes given"
    for size in "${iconSizes[@]}"; do expected+=("./usr/share/icons/hicolor/${size}x${size}/apps/zelmar.png"); done
fi
dpkg-deb --fsys-tarfile "$deb" | tar -t | grep -v '/$' | sort >"$scratch/files"
printf '%s\n' "${expected[@]}" | sort >"$scratch/expected"
diff -u "$scratch/expected" "$scratch/files" >&2 || fail "the package holds other files than expected (diff above)"
mkdir "$scratch/root"
dpkg-deb -x "$deb" "$scratch/root"
root=$scratch/root

# Control fields.
field() { dpkg-deb -f "$deb" "$1"; }
[ "$(field Package)" = zelmar ] || fail "Package: $(field Package)"
[ "$(field Version)" = "$version" ] || fail "Version: $(field Version), not $version"
[ "$(field Architecture)" = "$arch" ] || fail "Architecture: $(field Architecture)"
[ "$(field Section)" = video ] || fail "Section: $(field Section)"
depends=$(field Depends)
[[ $depends == *libc6* ]] || fail "Depends lacks the C library (no shared-library scan?): $depends"
# The DV module reads DV audio and decodes pictures through FFmpeg's libraries.
[[ $depends == *libavformat* ]] || fail "Depends lacks libavformat: $depends"
[[ $depends == *libswscale* ]] || fail "Depends lacks libswscale: $depends"
if [ "$desktop" = ON ]; then
    for package in libqt6widgets6 qt6-qpa-plugins; do
        [[ $depends == *"$package"* ]] || fail "Depends lacks $package: $depends"
    done
fi
[ "$(field Maintainer)" = "$maintainer" ] || fail "Maintainer: $(field Maintainer), not $maintainer"
[ -n "$(field Description)" ] || fail "no Description"

# The programs are executable and the batch tool runs from the package.
for program in zelmar zelmar-convert; do
    [ -x "$root/usr/bin/$program" ] || fail "usr/bin/$program is not executable"
done
[ "$("$root/usr/bin/zelmar-convert" --version)" = "zelmar-convert $version" ] || fail "the packaged zelmar-convert does not run"

# FFmpeg is the module's alone: the programs load it only for a DV source's audio, and the batch tool
# never loads Qt.
for program in zelmar zelmar-convert; do
    if objdump -p "$root/usr/bin/$program" | grep -E '^ +NEEDED +lib(av|sw)' >&2; then
        fail "usr/bin/$program links FFmpeg (above)"
    fi
done
objdump -p "$root/usr/bin/zelmar-convert" | grep -qE '^ +NEEDED +libQt' && fail "usr/bin/zelmar-convert links Qt"
# libcrypto gives the batch tool its digests (--framemd5, --verify); the window takes none.
objdump -p "$root/usr/bin/zelmar" | grep -qE '^ +NEEDED +libcrypto' && fail "usr/bin/zelmar links libcrypto"
objdump -p "$root/$module" | grep -qE '^ +NEEDED +libavformat' || fail "$module does not link libavformat"
# The module is no public library: no maintainer script runs ldconfig for it.
for script in postinst postrm; do
    dpkg-deb -I "$deb" "$script" >/dev/null 2>&1 && fail "the package has a $script script"
done

# The packaged tool converts DV whose audio lies inside the frames, through the packaged module: the
# target holds every frame, and all of the audio (12 PAL frames: 23040 stereo 16-bit samples).
for layout in raw type1; do
    source=$scratch/source-$layout.dv target=$scratch/target-$layout.avi
    "$fixture" --layout "$layout" --frames 12 "$source" >/dev/null
    if ! "$root/usr/bin/zelmar-convert" --quiet -t 4 -o "$target" "$source" >"$scratch/convert.out" 2>&1; then
        cat "$scratch/convert.out" >&2
        fail "the packaged zelmar-convert does not convert a $layout DV source"
    elif [ ! -s "$target" ]; then
        fail "the packaged zelmar-convert wrote no $layout target"
    elif command -v ffprobe >/dev/null; then
        frames=$(ffprobe -v error -select_streams v -count_frames -show_entries stream=nb_read_frames -of csv=p=0 "$target")
        audio=$(ffprobe -v error -select_streams a -show_entries packet=size -of csv=p=0 "$target" | awk '{ n += $1 } END { print n + 0 }')
        [ "$frames" = 12 ] && [ "$audio" = 92160 ] ||
            fail "the $layout target holds $frames frames and $audio bytes of audio, not 12 and 92160"
    fi
done

# Manual pages: readable roff, and every option of the help text in zelmar-convert's page.
for page in zelmar zelmar-convert; do
    gzip -dc "$root/usr/share/man/man1/$page.1.gz" >"$scratch/$page.1" || fail "$page.1.gz is not gzip"
    grep -q '^\.TH ' "$scratch/$page.1" || fail "$page.1 has no .TH line"
    grep -qF "$version" "$scratch/$page.1" || fail "$page.1 does not name version $version"
    if command -v groff >/dev/null; then
        warnings=$(groff -man -ww -z "$scratch/$page.1" 2>&1)
        [ -z "$warnings" ] || fail "groff warns on $page.1: $warnings"
    fi
done
options=$("$convert" --help | sed -n 's/^  \{1,\}\(--[a-z0-9-]*\).*/\1/p')
[ -n "$options" ] || fail "no options found in zelmar-convert --help"
for option in $options; do
    grep -qF "\\fB${option//-/\\-}\\fR" "$scratch/zelmar-convert.1" || fail "zelmar-convert.1 lacks $option"
done
"$convert" --help | head -1 | sed 's/^usage: [^ ]* //' >"$scratch/synopsis"
grep -qxF "$(sed 's/-/\\-/g' "$scratch/synopsis")" "$scratch/zelmar-convert.1" || fail "zelmar-convert.1 lacks the synopsis"

# The desktop entry: the window, its icon, and the AVI and DV types it opens.
if [ "$desktop" = ON ]; then
    entry=$root/usr/share/applications/zelmar.desktop
    grep -qx 'Exec=zelmar %F' "$entry" || fail "desktop entry: Exec"
    grep -qx 'Icon=zelmar' "$entry" || fail "desktop entry: Icon"
    mime=$(sed -n 's/^MimeType=//p' "$entry")
    for type in video/x-msvideo video/vnd.avi video/avi video/msvideo video/x-avi video/dv video/x-dv; do
        [[ ";$mime" == *";$type;"* ]] || fail "desktop entry: MimeType lacks $type ($mime)"
    done
    if command -v desktop-file-validate >/dev/null; then
        desktop-file-validate "$entry" >&2 || fail "desktop-file-validate refuses the entry"
    fi
fi

# The copyright file, in Debian's machine-readable format: every file under GPL-2+, whose text is given.
copyright=$root/usr/share/doc/zelmar/copyright
if [ -f "$copyright" ]; then
    [ "$(head -1 "$copyright")" = "Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/" ] ||
        fail "copyright: no machine-readable Format line"
    awk -v RS= '/^Files: \*\n/ && /\nCopyright: / && /\nLicense: GPL-2\+(\n|$)/ { files = 1 }
                /^License: GPL-2\+\n .*either version 2 of the License, or\n .*any later version/ { text = 1 }
                END { exit !(files && text) }' "$copyright" ||
        fail "copyright: no 'Files: *' paragraph under GPL-2+, or no GPL-2+ license paragraph"
fi

# The AppStream metainfo: valid, for the packaged desktop entry, of this version.
if [ "$desktop" = ON ] && [ -f "$root/$metainfo" ]; then
    if ! command -v appstreamcli >/dev/null; then
        fail "appstreamcli is missing: the metainfo is not validated (scripts/setup installs appstream)"
    else
        appstreamcli validate --no-net --explain "$root/$metainfo" >&2 || fail "appstreamcli refuses $metainfo"
        appstreamcli validate-tree --no-net "$root" >&2 || fail "appstreamcli validate-tree refuses the package's tree"
    fi
    launchable=$(sed -n 's|.*<launchable type="desktop-id">\(.*\)</launchable>.*|\1|p' "$root/$metainfo")
    [ -f "$root/usr/share/applications/$launchable" ] || fail "metainfo: launchable '$launchable' is no packaged desktop entry"
    release=$(sed -n 's|.*<release version="\([^"]*\)".*|\1|p' "$root/$metainfo" | head -1)
    [ "$release" = "$version" ] || fail "metainfo: newest release $release, not $version"
    grep -qF '<project_license>GPL-2.0-or-later</project_license>' "$root/$metainfo" || fail "metainfo: project_license"
fi

if [ $failures -ne 0 ]; then
    echo "check-deb: $failures problem(s) in $(basename "$deb")" >&2
    exit 1
fi
echo "check-deb: $(basename "$deb") holds ${#expected[@]} files as expected"
