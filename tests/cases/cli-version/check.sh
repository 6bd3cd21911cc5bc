# The version is defined once, in the project() line of the top-level
# CMakeLists.txt; find it through the build folder that holds the binary.
dir=$(dirname "$MANFILL")
while [ ! -f "$dir/CMakeCache.txt" ] && [ "$dir" != / ]; do dir=$(dirname "$dir"); done
src=$(sed -n 's/^CMAKE_HOME_DIRECTORY:INTERNAL=//p' "$dir/CMakeCache.txt")
version=$(sed -n 's/^project(manfill VERSION \([0-9][0-9.]*\).*/\1/p' "$src/CMakeLists.txt")
[ -n "$version" ] || { echo "no version in $src/CMakeLists.txt"; exit 1; }
printf 'manfill %s\n' "$version" | cmp - "$OUT"
