# In the working folder, dir.texi is a folder (the search goes on) and
# fifo.texi a FIFO (the search stops there, with the message).
mkdir dir.texi
mkfifo fifo.texi
