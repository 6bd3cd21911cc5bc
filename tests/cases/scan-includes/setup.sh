# An included name that is a directory is passed over like a missing file.
mkdir subdir
