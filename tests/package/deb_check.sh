#!/usr/bin/env bash
# deb_check.sh DEB: checks the Debian package as a whole: lintian checks it
# and finds no error, the package holds exactly the files it should with
# the right modes, Depends names exactly the packages of the libraries the
# program links (each with a version), Recommends names the package of Qt's
# Wayland platform plugin, and the desktop entry and the AppStream metadata
# pass their validators. Prints what it checks; exits 1 on a fault.
set -uo pipefail
deb=$1
faults=0
fault() { echo "FAULT: $*"; faults=$((faults + 1)); }
ok() { echo "ok: $*"; }

# --- lintian ------------------------------------------------------------------
# Kept on purpose (shown, not failing): see tests/package/lintian-kept.
# lintian exits 0 when it checked the package and found no error, 2 when it
# found one (--fail-on error) but also when it could not read the package,
# 1 on a run-time error: a status other than 0 without an E: line is a check
# that did not run.
lintian_out=$(lintian --pedantic --display-info --fail-on error "$deb" 2>&1)
lintian_status=$?
lintian_out=$(grep -v 'running with root privileges' <<<"$lintian_out")
# Each line prefixed: sed, since ${var//...} cannot anchor at every line.
# shellcheck disable=SC2001
[ -z "$lintian_out" ] || sed 's/^/lintian: /' <<<"$lintian_out"
lintian_faults=$faults
if grep -q '^E: ' <<<"$lintian_out"; then
  fault "lintian reports errors"
elif [ "$lintian_status" -ne 0 ]; then
  fault "lintian could not check the package (exit $lintian_status)"
fi
kept=$(dirname "${BASH_SOURCE[0]}")/lintian-kept
unexpected=$(grep -E '^[WEIP]: ' <<<"$lintian_out" | sed -E 's/^[WEIP]: [^:]+: ([^ ]+).*/\1/' |
  sort -u | grep -vxF -f <(grep -v '^#' "$kept" | cut -d' ' -f1 | grep .) || true)
if [ -n "$unexpected" ]; then
  fault "lintian tags not listed in lintian-kept: ${unexpected//$'\n'/ }"
elif [ "$faults" -eq "$lintian_faults" ]; then
  ok "lintian: no error, only the tags listed in lintian-kept"
fi

# --- contents ------------------------------------------------------------------
# type, mode, owner and path of every file and link (folders aside)
actual=$(dpkg-deb -c "$deb" | awk '$1 !~ /^d/ {print substr($1,1,10), $2, $6, $7, $8}' | sort)
expected=$(sort <<'LIST'
-rwxr-xr-x root/root ./usr/bin/xbtf-patch  
-rwxr-xr-x root/root ./usr/bin/xbtf-patch-open  
-rw-r--r-- root/root ./usr/share/applications/xbtf-patch.desktop  
-rw-r--r-- root/root ./usr/share/doc/xbtf-patch/changelog.gz  
-rw-r--r-- root/root ./usr/share/doc/xbtf-patch/copyright  
-rw-r--r-- root/root ./usr/share/icons/hicolor/48x48/apps/xbtf-patch.png  
-rw-r--r-- root/root ./usr/share/icons/hicolor/scalable/apps/xbtf-patch.svg  
lrwxrwxrwx root/root ./usr/share/man/man1/xbtf-patch-open.1.gz -> xbtf-patch.1.gz
-rw-r--r-- root/root ./usr/share/man/man1/xbtf-patch.1.gz  
-rw-r--r-- root/root ./usr/share/metainfo/io.github.xbtf_patch.metainfo.xml  
-rw-r--r-- root/root ./usr/share/mime/packages/xbtf-patch.xml  
LIST
)
if [ "$actual" != "$expected" ]; then
  fault "package contents differ (< expected, > actual):"
  diff <(echo "$expected") <(echo "$actual")
else
  ok "contents: $(echo "$actual" | wc -l) files, modes and owners as expected"
fi

tree=$(mktemp -d "${TMPDIR:-/tmp}/xbtf-deb.XXXXXX")
trap 'rm -rf "$tree"' EXIT
dpkg-deb -x "$deb" "$tree"

# --- Depends -------------------------------------------------------------------
# The packages that hold the libraries the program needs, found without
# dpkg-shlibdeps: through the dynamic section and dpkg's file lists.
depends=$(dpkg-deb -f "$deb" Depends)
echo "Depends: $depends"
mapfile -t needed < <(objdump -p "$tree/usr/bin/xbtf-patch" | awk '$1 == "NEEDED" {print $2}')
owners=()
for lib in "${needed[@]}"; do
  path=$(ldconfig -p | awk -v l="$lib" '$1 == l && /x86-64/ && !found {print $NF; found = 1}')
  [ -n "$path" ] || { fault "library $lib is not on this machine"; continue; }
  owner=$(dpkg -S "$(readlink -f "$path")" 2>/dev/null | awk -F: 'NR == 1 {print $1}')
  [ -n "$owner" ] || owner=$(dpkg -S "$path" 2>/dev/null | awk -F: 'NR == 1 {print $1}')
  [ -n "$owner" ] || { fault "no package owns $path"; continue; }
  owners+=("$owner")
done
want=$(printf '%s\n' "${owners[@]}" | sort -u)
have=$(echo "$depends" | tr ',' '\n' | sed -E 's/^ *([^ (]+).*/\1/' | sort -u)
if [ "$want" != "$have" ]; then
  fault "Depends names ${have//$'\n'/ }, the libraries come from ${want//$'\n'/ }"
else
  ok "Depends names exactly the packages of the ${#needed[@]} linked libraries: ${have//$'\n'/ }"
fi
unversioned=$(tr ',' '\n' <<<"$depends" | grep -v '(>= ')
if [ -n "$unversioned" ]; then
  fault "a dependency has no version: $depends"
else
  ok "every dependency has a minimum version"
fi
for p in libqt6widgets6 libqt6gui6 libqt6core6; do
  grep -qx "$p" <<<"$have" || fault "Depends lacks $p"
done

# --- Recommends ----------------------------------------------------------------
# The package that holds Qt 6's Wayland platform plugin on this machine, found
# through dpkg's file lists: the program needs it to run natively on Wayland.
recommends=$(dpkg-deb -f "$deb" Recommends)
echo "Recommends: $recommends"
plugin_owner=$(dpkg -S '*/qt6/plugins/platforms/libqwayland-generic.so' 2>/dev/null)
plugin_owner=${plugin_owner%%:*}
if [ -z "$plugin_owner" ]; then
  fault "no package on this machine holds Qt 6's Wayland platform plugin (scripts/setup package installs it)"
elif [[ ",${recommends// /}," != *",$plugin_owner,"* ]]; then
  fault "Recommends lacks $plugin_owner, the package of Qt 6's Wayland platform plugin"
else
  ok "Recommends names $plugin_owner, the package of Qt 6's Wayland platform plugin"
fi

# --- desktop entry, AppStream metadata, MIME type ---------------------------------
if desktop-file-validate "$tree/usr/share/applications/xbtf-patch.desktop"; then
  ok "desktop-file-validate"
else
  fault "desktop-file-validate failed"
fi
if appstreamcli validate --no-net --pedantic "$tree"/usr/share/metainfo/*.metainfo.xml; then
  ok "appstreamcli validate"
else
  fault "appstreamcli validate failed"
fi
version=$(dpkg-deb -f "$deb" Version)
grep -q "<release version=\"$version\"" "$tree"/usr/share/metainfo/*.metainfo.xml ||
  fault "the AppStream release is not the package version $version"
changelog_top=$(zcat "$tree/usr/share/doc/xbtf-patch/changelog.gz" | sed -n 1p)
[[ $changelog_top == *"xbtf-patch ($version)"* ]] ||
  fault "the changelog does not start with version $version"
share=$tree/mime-check
mkdir -p "$share/mime/packages"
cp "$tree/usr/share/mime/packages/xbtf-patch.xml" "$share/mime/packages/"
complaints=$(XDG_DATA_DIRS=$share update-mime-database "$share/mime" 2>&1)
if [ -n "$complaints" ] || [ ! -s "$share/mime/application/x-xbtf-save.xml" ]; then
  fault "update-mime-database does not take the MIME type: $complaints"
else
  ok "update-mime-database takes the MIME type application/x-xbtf-save"
fi

echo "deb_check: $faults fault(s)"
[ "$faults" -eq 0 ]
