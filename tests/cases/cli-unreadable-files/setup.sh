mkdir dir.texi dir.man
