# Files an include must pass over without blocking or failing: a folder,
# a FIFO with no writer, a device that never ends, a missing file.
mkdir sub
mkfifo pipe
