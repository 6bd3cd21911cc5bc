mkdir folder.texi
