#!/usr/bin/env bash
# Every folder that is a target includes only itself and the folders of the
# targets it links: nothing reaches a layer above its own.
#   layers_test.sh SOURCE_DIR
set -uo pipefail
cd "$1" || exit 2

# folder -> the folders its units may include
declare -A allowed=(
  [platform]="platform"
  [library/global]="platform library/global"
  [library]="platform library/global library"
  [engine]="platform engine"
  [engine/dialogs]="platform library/global library engine engine/dialogs"
  [app/analysis]="platform engine app/analysis"
  [app]="platform library/global library engine engine/dialogs app/analysis app"
  [toolbox]="platform library/global library engine engine/dialogs app/analysis app toolbox"
  [printing]="platform library/global library engine engine/dialogs app/analysis app toolbox printing"
  [app/startup]="platform library/global library engine engine/dialogs app/analysis app toolbox printing app/startup"
  [regtool]="platform library/global regtool"
)

status=0
for folder in "${!allowed[@]}"; do
  for file in "$folder"/*.cpp "$folder"/*.h; do
    [ -f "$file" ] || continue
    while IFS= read -r line; do
      inc=${line#*\"}; inc=${inc%%\"*}
      if [[ $inc != */* || $inc == ../* || $inc == ./* ]]; then
        # A bare name is the unit's own folder or a generated layout; a
        # relative climb is never allowed.
        [[ $inc == ../* ]] && { echo "$file: $inc climbs out of its folder"; status=1; }
        continue
      fi
      target=${inc%/*}
      ok=0
      for a in ${allowed[$folder]}; do [ "$target" = "$a" ] && ok=1; done
      if [ $ok -eq 0 ]; then
        echo "$file: includes $inc, a folder it does not link"; status=1
      fi
    done < <(grep -E '^[[:space:]]*#[[:space:]]*include[[:space:]]*"' "$file")
  done
done
# Every source folder of the program is in the table above.
for dir in $(find platform library engine app toolbox printing regtool -type f \( -name '*.cpp' -o -name '*.h' \) -printf '%h\n' | sort -u); do
  [ -n "${allowed[$dir]+x}" ] || { echo "$dir: folder missing from the layer table"; status=1; }
done
[ $status -eq 0 ] && echo "every folder includes only the folders it links"
exit $status
