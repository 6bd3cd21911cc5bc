# The source itself under another name.
ln -s doc.texi link.texi
