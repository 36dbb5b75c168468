#!/bin/bash
# For each feature of server/feature_list/feature_list.txt: the device interfaces its line hands
# it, how many members those hold, and how many of them the feature's own sources call.
# Usage: tools/lint/feature_interface_members.sh [SOURCE_DIR]
set -eu
cd "${1:-.}"
list=server/feature_list/feature_list.txt
# The words and classes of the list's own table ("#   word  Class  what it holds").
declare -A class_of
while read -r word cls; do class_of[$word]=$cls; done < <(grep -oP '^#\s+\K[a-z]+\s+[A-Z]\w+' "$list")
members() {
  local header
  header=$(grep -lP "^class $1\b" server/device/*.h | head -1)
  # The class's own pure virtual members, up to its end.
  sed -n "/^class $1\b/,/^};/p" "$header" | grep -oP 'virtual [^(]*?\b\K\w+(?=\([^)]*\)[^;]*= 0;)' | sort -u
}
# The two laser features share a folder: each counts the files of its own part.
sources() {
  case $2 in
    SerialLaserFeature) ls server/laser/serial_laser_feature.* server/laser/serial_exchange.* ;;
    MicroscopeLaserFeature) ls server/laser/microscope_laser_* server/laser/aom_* server/laser/polling_* \
                               server/laser/serial_laser_link.* server/laser/serial_exchange.* ;;
    *) find "server/$1" -maxdepth 1 -name '*.h' -o -maxdepth 1 -name '*.cpp' ;;
  esac
}
# The shared helpers of server/device/device_calls.h count as calls of the members they call.
helpers='s/\bReadText\(/.GetString(/g; s/\bReadLong\(/.GetLong(/g; s/\bSend\(/.SendString(/g;
  s/\bStatus(Value|IsTrue)\(/.GetStatus(/g; s/\bReadZPosition\(/.GetString(/g;
  s/\bLatestPage\((\w+\.)?pages/.StoredPage(.CheckPage(.LatestPage(/g;
  s/\bPauseUntilClose\(/.IsPortOpen(.Pause(/g; s/\bLogDevice\(/.Slot(/g'
printf '%-24s %-4s %7s %6s  %s\n' feature n handed called interfaces
grep -v '^#' "$list" | while read -r folder cls _ takes; do
  [ -n "$folder" ] || continue
  text=$(cat $(sources "$folder" "$cls") | sed -E "$helpers")
  handed=0 called=0 n=0 names=""
  for word in $takes; do
    [ -n "${class_of[$word]:-}" ] || continue
    n=$((n + 1)) names="$names ${class_of[$word]}"
    for m in $(members "${class_of[$word]}"); do
      handed=$((handed + 1))
      if grep -qP "(\.|->)$m\(" <<<"$text"; then called=$((called + 1)); fi
    done
  done
  printf '%-24s %-4s %7d %6d %s\n' "$cls" "$n" "$handed" "$called" "$names"
done
