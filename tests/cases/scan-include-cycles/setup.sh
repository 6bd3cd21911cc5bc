# The source itself under a second name.
ln -s doc.texi link.texi
