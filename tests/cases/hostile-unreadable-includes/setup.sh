# Files an include must pass over without blocking or failing: a folder and
# a missing file silently, a FIFO with no writer and a device that never
# ends with a message.
mkdir sub
mkfifo pipe
