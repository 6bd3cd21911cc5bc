mkdir dir.texi
